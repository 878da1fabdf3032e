// UTF-8 and UTF-16 for the starter's paths: its folders (the documents
// folder above all) may bear names that no ANSI code page holds.
#pragma once

#include <string>

std::wstring Widen(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
