// What the API hook objects call in an API's DLL, bound only once that DLL
// is in the process: the universal library imports no graphics DLL, and the
// objects, compiled for the API's own library, call through the import
// slots the linker finds here instead.
#pragma once

#include <windows.h>

// Fills the slots of module (a DLL name as late_imports.cpp lists them)
// from the process's loaded copy. True when every one was found (or module
// has none); false when the module is not loaded or lacks one, and then the
// API's hooks must not be placed.
bool BindLateImports(const wchar_t* module);
