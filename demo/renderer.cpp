#include "renderer.h"

namespace {

using Factory = std::unique_ptr<Renderer> (*)(const DemoSettings& settings);
// By renderer, in the enumeration's order.
#define PACEMARK_DEMO_FACTORY_ROW(Name, optionKey, displayName, libraryFile) Make##Name##Renderer,
constexpr Factory kFactories[] = {PACEMARK_DEMO_RENDERERS(PACEMARK_DEMO_FACTORY_ROW)};
#undef PACEMARK_DEMO_FACTORY_ROW

}  // namespace

std::unique_ptr<Renderer> MakeRenderer(const DemoSettings& settings) {
  const int index = static_cast<int>(settings.renderer);
  return kFactories[index >= 0 && index < kDemoRendererCount ? index : kDefaultDemoRendererIndex](settings);
}

void ResizeClientArea(HWND window, int width, int height) {
  RECT frame = {0, 0, width, height};
  AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
