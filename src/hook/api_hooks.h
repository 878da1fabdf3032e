// Each API's first hooks, on that API's DLLs as the process has them now:
// what an API's own library places at load (its PlaceLoadHooks), and what
// the universal library places whenever one of the API's DLLs comes in. A
// DLL that is not loaded is passed over, never loaded; a stage placed
// already stays as it is, so each may be called again.
#pragma once

void PlaceD3D8Hooks();
void PlaceD3D9Hooks();
void PlaceDxgiHooks();  // Direct3D 10, 11 and 12
void PlaceOglHooks();
void PlaceVkHooks();
