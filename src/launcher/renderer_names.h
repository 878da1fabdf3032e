// Names /r: takes beside the renderer table's own keys.
#pragma once

#include <cstdint>

// The renderer table's row whose key is key exactly; -1 when none.
int32_t RendererRowForKey(const char* key);

// D3D11 and D3D12 (names players try for the DXGI library): true,
// with rendererIndex set, when value is one of them and its row exists.
bool ReadRendererAlias(const char* value, int32_t& rendererIndex);
