#include "renderer_names.h"

#include <cstring>

#include "command_line.h"

namespace {

struct Alias {
  const char* name;
  const char* rendererKey;
};

// Direct3D 11 and 12 present through DXGI, which the D3D10 library hooks.
constexpr Alias kAliases[] = {
    {"D3D11", "D3D10"},
    {"D3D12", "D3D10"},
};

}  // namespace

int32_t RendererRowForKey(const char* key) {
  for (int row = 0; row < kRendererCount; ++row) {
    if (std::strcmp(key, rendererTable[row].optionKey) == 0) return row;
  }
  return -1;
}

bool ReadRendererAlias(const char* value, int32_t& rendererIndex) {
  for (const Alias& alias : kAliases) {
    if (std::strcmp(value, alias.name) != 0) continue;
    const int32_t row = RendererRowForKey(alias.rendererKey);
    if (row < 0) return false;
    rendererIndex = row;
    return true;
  }
  return false;
}
