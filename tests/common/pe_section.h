// The sections of an image mapped in this process, found by name: how tests
// reach a hook library's shared record through its own section.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

// The header of module's section called name (at most 8 characters), or null.
inline const IMAGE_SECTION_HEADER* FindSection(HMODULE module, const char* name) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
    if (std::strncmp(reinterpret_cast<const char*>(section->Name), name, IMAGE_SIZEOF_SHORT_NAME) == 0) return section;
  return nullptr;
}

// Where module's section called name lies in memory, when it holds at least size bytes; null otherwise.
inline void* SectionData(HMODULE module, const char* name, size_t size) {
  const IMAGE_SECTION_HEADER* section = FindSection(module, name);
  if (section == nullptr || section->Misc.VirtualSize < size) return nullptr;
  return reinterpret_cast<BYTE*>(module) + section->VirtualAddress;
}
