// OpenGL: the window of the swapped DC, asked on every frame.
#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "chain_harness.h"
#include "window_scene.h"

namespace {

constexpr char kOglHookLibrary[] = "Pacemark_OGL.dll";

bool SetFormat(HWND window) {
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  const bool set = SetPixelFormat(dc, ChoosePixelFormat(dc, &format), &format);
  ReleaseDC(window, dc);
  return set;
}

struct GlCase {
  const char* name;
  UINT classStyle;  // CS_OWNDC: one DC per window for good; 0: the common cache's
};
void PrintTo(const GlCase& c, std::ostream* out) { *out << c.name; }

class PresentWindowGl : public ::testing::TestWithParam<GlCase> {};

// Two windows, one context made current on each in turn; swapped through
// gdi32 and opengl32 alike. With DCs from the common cache one DC may serve
// both windows, one after the other.
TEST_P(PresentWindowGl, EachFrameOnItsOwnWindow) {
  ForegroundHolder holder;
  ASSERT_TRUE(holder.ok()) << "no window of another process in front";
  const std::vector<HWND> windows = {MakeSceneWindow(0, GetParam().classStyle),
                                     MakeSceneWindow(1, GetParam().classStyle)};
  for (HWND window : windows) ASSERT_TRUE(SetFormat(window));
  GameFolder folder(kOglHookLibrary);
  ASSERT_TRUE(folder.ok());
  HookLibrary hook(folder.HookPath());
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);
  auto wglSwap = reinterpret_cast<BOOL(WINAPI*)(HDC)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"opengl32.dll"), "wglSwapBuffers")));
  ASSERT_NE(wglSwap, nullptr);

  HDC firstDc = GetDC(windows[0]);
  HGLRC context = wglCreateContext(firstDc);
  ReleaseDC(windows[0], firstDc);
  ASSERT_NE(context, nullptr);
  int frame = 0;
  auto present = [&](int window) {
    HDC dc = GetDC(windows[window]);
    if (!wglMakeCurrent(dc, context)) return false;
    glClearColor(0.1f, 0.1f, 0.35f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const BOOL swapped = ++frame % 4 >= 2 ? wglSwap(dc) : SwapBuffers(dc);
    wglMakeCurrent(nullptr, nullptr);
    ReleaseDC(windows[window], dc);
    return swapped != FALSE;
  };
  const TurnResult result = PresentInTurn(windows, Alternating(16), present, holder, hook.record(), 4, 10);

  EXPECT_EQ(result.failedPresents, 0);
  EXPECT_EQ(result.holderNotInFront, 0) << "the test's windows took the foreground";
  EXPECT_EQ(result.counterOnPresented, result.frames);
  EXPECT_EQ(result.counterElsewhere, 0);
  wglDeleteContext(context);
  for (HWND window : windows) DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Dcs, PresentWindowGl, ::testing::Values(GlCase{"OwnDc", CS_OWNDC}, GlCase{"CommonDc", 0}),
                         [](const ::testing::TestParamInfo<GlCase>& info) { return std::string(info.param.name); });

}  // namespace
