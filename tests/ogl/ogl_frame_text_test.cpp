// Pacemark_OGL.dll loaded into the test, the counter drawn into the frames
// the test's own contexts swap: what reaches the screen is the game's frame
// with the atlas's green text over it and nothing else, the back buffer
// after the swap holds the game's pixels alone, and every piece of the
// game's state is what the game set.
#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/wglext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "chain_harness.h"
#include "gl_frame.h"
#include "gl_window.h"
#include "hook_probe.h"

namespace {

constexpr const char* kLibrary = "Pacemark_OGL.dll";
constexpr int kMeasured = 1234, kRate = 57;
// Large enough for the rate line ("New FPS: 57") and the counter.
constexpr int kWindowWidth = 480, kWindowHeight = 200;

template <typename Fn>
Fn Gl(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

enum class Path { kWgl, kGdi, kLayer };
struct PathCase {
  const char* label;
  Path path;
};
constexpr PathCase kPaths[] = {{"wglSwapBuffers", Path::kWgl},
                               {"gdi32 SwapBuffers", Path::kGdi},
                               {"wglSwapLayerBuffers(WGL_SWAP_MAIN_PLANE)", Path::kLayer}};

// The hook library in the test with pacing off; the counter shown at
// kMeasured with the rate line at kRate, or nothing due at all. With pacing
// off the pacing clock stands still, so the record's clock says which.
struct FrameTextScene {
  GameFolder folder{kLibrary};
  HookLibrary hook{folder.HookPath()};
  GlEntries gl{GetModuleHandleW(L"opengl32.dll")};
  BOOL(WINAPI* wglSwap)
  (HDC) = reinterpret_cast<BOOL(WINAPI*)(HDC)>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"opengl32.dll"),
                                                                                      "wglSwapBuffers")));
  FrameTextScene() {
    if (!ok()) return;
    hook.Command(CMD_PACING_OFF);
    hook.Command(CMD_SET_RATE, kRate);
    Show(true);
  }
  bool ok() const { return folder.ok() && hook.ok() && gl.ok() && wglSwap; }
  void Show(bool shown) const {
    hook.Command(shown ? CMD_DISPLAY_ON : CMD_DISPLAY_OFF);
    hook.record()->measuredFps = kMeasured;
    hook.record()->rateChangedAtMs = 0;
    hook.record()->clockMs = shown ? 0 : 5000;  // the rate line's time over when hidden
    // The measuring window never closes: framesInWindow counts every frame.
    hook.record()->windowStartMs = hook.record()->clockMs;
  }
  BOOL Swap(HDC dc, Path path = Path::kWgl) const {
    switch (path) {
      case Path::kWgl:
        return wglSwap(dc);
      case Path::kGdi:
        return SwapBuffers(dc);
      case Path::kLayer:
        return wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE);
    }
    return FALSE;
  }
  int32_t frames() const { return hook.record()->framesInWindow; }
};

GlWindowShape Shape(int x = 0, int y = 0) {
  GlWindowShape shape;
  shape.x = x;
  shape.y = y;
  shape.width = kWindowWidth;
  shape.height = kWindowHeight;
  return shape;
}

// One frame of the game on window's current context: the back buffer as
// the game left it, what the swap presented (on the screen) and the back
// buffer after the swap (empty when not read).
struct Frame {
  GlImage before, after, kept;
  BOOL swapped = FALSE;
};

// The screen over window's client area as a GlImage.
GlImage ScreenImage(HWND window) {
  GlImage image;
  const std::vector<uint32_t> pixels = ScreenPixels(window, &image.width, &image.height);
  image.pixels.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = pixels[i];
    image.pixels[i] = 0xff000000u | (p & 0xff) << 16 | (p & 0xff00) | (p >> 16 & 0xff);
  }
  return image;
}

// After frame's swap: the back buffer, and the screen once the frame has
// reached it there (its rows below the text's lines are the game's; up to
// two seconds).
void ReadPresented(Frame& frame, HWND window) {
  frame.kept = ReadBackBuffer(frame.before.width, frame.before.height);
  const RECT lines{0, 0, frame.before.width, 150};
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (attempt) Sleep(20);
    frame.after = ScreenImage(window);
    if (frame.after.width == frame.before.width && frame.after.height == frame.before.height &&
        Compare(frame.before, frame.after, 8, &lines).count == 0) {
      break;
    }
  }
}

Frame PresentFrame(const FrameTextScene& scene, const GlWindow& window, int number, Path path = Path::kWgl) {
  const SIZE size = ClientSize(window.window());
  glViewport(0, 0, size.cx, size.cy);
  DrawGameFrame(number);
  Frame frame;
  frame.before = ReadBackBuffer(size.cx, size.cy);
  frame.swapped = scene.Swap(window.dc(), path);
  ReadPresented(frame, window.window());
  return frame;
}

// The presented frame is the game's with the counter's lines blended over
// it (text) or the game's alone (none); outside the text's box not one
// pixel differs.
void ExpectFrameCarries(const Frame& frame, const CounterText* text, int tolerance = 2) {
  ASSERT_TRUE(frame.swapped);
  if (!frame.kept.pixels.empty()) {
    const ImageDifference kept = Compare(frame.before, frame.kept, 0);
    EXPECT_EQ(kept.count, 0) << "the back buffer after the swap is not the game's, first at " << kept.first.x << ","
                             << kept.first.y;
  }
  if (!text) {
    const ImageDifference d = Compare(frame.before, frame.after, 0);
    EXPECT_EQ(d.count, 0) << "pixels changed with nothing due, first at " << d.first.x << "," << d.first.y;
    return;
  }
  const RECT box = TextBox(*text);
  const ImageDifference outside = Compare(frame.before, frame.after, 0, &box);
  EXPECT_EQ(outside.count, 0) << "game pixels changed outside the text, first at " << outside.first.x << ","
                              << outside.first.y;
  const ImageDifference inside = Compare(WithText(frame.before, *text), frame.after, tolerance);
  EXPECT_EQ(inside.count, 0) << "text pixels not the atlas's, first at " << inside.first.x << "," << inside.first.y;
}

// The game's pixels under the counter change with it shown, and the frames
// with nothing due come out exactly as the game drew them; through every
// swap path, and again once the context has its texture.
TEST(OglFrameText, FrameCarriesTheAtlasTextOverTheGamesPixels) {
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindow window(&scene.gl, Shape());
  ASSERT_TRUE(window.hasContext());
  const CounterText text = CounterTextOf(kMeasured, kRate);
  int number = 0;
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.label);
    for (bool shown : {true, false, true}) {
      SCOPED_TRACE(shown ? "shown" : "hidden");
      scene.Show(shown);
      const int32_t before = scene.frames();
      ExpectFrameCarries(PresentFrame(scene, window, number++, c.path), shown ? &text : nullptr);
      EXPECT_EQ(scene.frames() - before, 1);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }
  // The counter alone, the rate line's time over.
  scene.Show(true);
  scene.hook.record()->clockMs = scene.hook.record()->windowStartMs = 5000;
  CounterText counter = text;
  counter.count = 1;
  ExpectFrameCarries(PresentFrame(scene, window, number++), &counter);
}

// A game that draws its frame once and then only swaps, never clearing:
// each swap shows the text, and the back buffer the game would go on
// drawing over holds its own pixels, however many swaps went by.
TEST(OglFrameText, GameThatDoesNotClearKeepsItsOwnPixels) {
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindow window(&scene.gl, Shape());
  ASSERT_TRUE(window.hasContext());
  const SIZE size = ClientSize(window.window());
  glViewport(0, 0, size.cx, size.cy);
  DrawGameFrame(2);
  const GlImage game = ReadBackBuffer(size.cx, size.cy);
  const CounterText text = CounterTextOf(kMeasured, kRate);
  for (int swap = 0; swap < 5; ++swap) {
    SCOPED_TRACE("swap " + std::to_string(swap));
    Frame frame;
    frame.before = game;
    frame.swapped = scene.Swap(window.dc(), kPaths[swap % 3].path);
    ReadPresented(frame, window.window());
    ExpectFrameCarries(frame, &text);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// --- The game's state read back ---------------------------------------------

// The entries beyond OpenGL 1.1 the state tests set state with.
struct GlCalls {
  PFNGLACTIVETEXTUREPROC activeTexture = Gl<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
  PFNGLCLIENTACTIVETEXTUREPROC clientActiveTexture = Gl<PFNGLCLIENTACTIVETEXTUREPROC>("glClientActiveTexture");
  PFNGLBLENDFUNCSEPARATEPROC blendFuncSeparate = Gl<PFNGLBLENDFUNCSEPARATEPROC>("glBlendFuncSeparate");
  PFNGLBLENDEQUATIONPROC blendEquation = Gl<PFNGLBLENDEQUATIONPROC>("glBlendEquation");
  PFNGLBLENDCOLORPROC blendColor = Gl<PFNGLBLENDCOLORPROC>("glBlendColor");
  PFNGLCREATESHADERPROC createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
  PFNGLSHADERSOURCEPROC shaderSource = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
  PFNGLCOMPILESHADERPROC compileShader = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
  PFNGLCREATEPROGRAMPROC createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  PFNGLATTACHSHADERPROC attachShader = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
  PFNGLLINKPROGRAMPROC linkProgram = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  PFNGLGETPROGRAMIVPROC getProgramiv = Gl<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  PFNGLUSEPROGRAMPROC useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = Gl<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = Gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = Gl<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = Gl<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = Gl<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer =
      Gl<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
  PFNGLGENBUFFERSPROC genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
  PFNGLBINDBUFFERPROC bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  PFNGLBUFFERDATAPROC bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
  PFNGLGENVERTEXARRAYSPROC genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  PFNGLBINDVERTEXARRAYPROC bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  PFNGLGENSAMPLERSPROC genSamplers = Gl<PFNGLGENSAMPLERSPROC>("glGenSamplers");
  PFNGLBINDSAMPLERPROC bindSampler = Gl<PFNGLBINDSAMPLERPROC>("glBindSampler");
  PFNGLSAMPLERPARAMETERIPROC samplerParameteri = Gl<PFNGLSAMPLERPARAMETERIPROC>("glSamplerParameteri");
  bool ok() const {
    return activeTexture && clientActiveTexture && blendFuncSeparate && blendEquation && blendColor && createShader &&
           shaderSource && compileShader && createProgram && attachShader && linkProgram && getProgramiv &&
           useProgram && genFramebuffers && bindFramebuffer && genRenderbuffers && bindRenderbuffer &&
           renderbufferStorage && framebufferRenderbuffer && genBuffers && bindBuffer && bufferData &&
           genVertexArrays && bindVertexArray && genSamplers && bindSampler && samplerParameteri;
  }
};

using GlState = std::vector<std::pair<std::string, std::vector<double>>>;

struct Query {
  const char* name;
  GLenum value;
  int count;
};
#define Q(name, count) \
  { #name, name, count }
// Queried with glGetDoublev on the active unit as the game left it.
constexpr Query kQueries[] = {Q(GL_ACTIVE_TEXTURE, 1),
                              Q(GL_CLIENT_ACTIVE_TEXTURE, 1),
                              Q(GL_MATRIX_MODE, 1),
                              Q(GL_VIEWPORT, 4),
                              Q(GL_DEPTH_RANGE, 2),
                              Q(GL_SCISSOR_BOX, 4),
                              Q(GL_BLEND_SRC_RGB, 1),
                              Q(GL_BLEND_DST_RGB, 1),
                              Q(GL_BLEND_SRC_ALPHA, 1),
                              Q(GL_BLEND_DST_ALPHA, 1),
                              Q(GL_BLEND_EQUATION_RGB, 1),
                              Q(GL_BLEND_EQUATION_ALPHA, 1),
                              Q(GL_BLEND_COLOR, 4),
                              Q(GL_DEPTH_FUNC, 1),
                              Q(GL_DEPTH_WRITEMASK, 1),
                              Q(GL_COLOR_WRITEMASK, 4),
                              Q(GL_POLYGON_MODE, 2),
                              Q(GL_CULL_FACE_MODE, 1),
                              Q(GL_FRONT_FACE, 1),
                              Q(GL_SHADE_MODEL, 1),
                              Q(GL_LINE_WIDTH, 1),
                              Q(GL_POINT_SIZE, 1),
                              Q(GL_ALPHA_TEST_FUNC, 1),
                              Q(GL_ALPHA_TEST_REF, 1),
                              Q(GL_STENCIL_FUNC, 1),
                              Q(GL_STENCIL_REF, 1),
                              Q(GL_LOGIC_OP_MODE, 1),
                              Q(GL_FOG_MODE, 1),
                              Q(GL_CURRENT_COLOR, 4),
                              Q(GL_CURRENT_TEXTURE_COORDS, 4),
                              Q(GL_MODELVIEW_MATRIX, 16),
                              Q(GL_PROJECTION_MATRIX, 16),
                              Q(GL_MODELVIEW_STACK_DEPTH, 1),
                              Q(GL_PROJECTION_STACK_DEPTH, 1),
                              Q(GL_ATTRIB_STACK_DEPTH, 1),
                              Q(GL_CLIENT_ATTRIB_STACK_DEPTH, 1),
                              Q(GL_CURRENT_PROGRAM, 1),
                              Q(GL_DRAW_FRAMEBUFFER_BINDING, 1),
                              Q(GL_READ_FRAMEBUFFER_BINDING, 1),
                              Q(GL_DRAW_BUFFER, 1),
                              Q(GL_READ_BUFFER, 1),
                              Q(GL_PIXEL_UNPACK_BUFFER_BINDING, 1),
                              Q(GL_ARRAY_BUFFER_BINDING, 1),
                              Q(GL_VERTEX_ARRAY_BINDING, 1),
                              Q(GL_VERTEX_ARRAY_SIZE, 1),
                              Q(GL_VERTEX_ARRAY_STRIDE, 1),
                              Q(GL_UNPACK_ALIGNMENT, 1),
                              Q(GL_UNPACK_ROW_LENGTH, 1),
                              Q(GL_UNPACK_SKIP_PIXELS, 1),
                              Q(GL_UNPACK_SKIP_ROWS, 1),
                              Q(GL_UNPACK_SWAP_BYTES, 1),
                              Q(GL_ALPHA_SCALE, 1),
                              Q(GL_ALPHA_BIAS, 1),
                              Q(GL_LIST_BASE, 1)};
// Enables with glIsEnabled (the texture ones per unit, below).
constexpr Query kEnables[] = {Q(GL_BLEND, 1),
                              Q(GL_DEPTH_TEST, 1),
                              Q(GL_SCISSOR_TEST, 1),
                              Q(GL_CULL_FACE, 1),
                              Q(GL_ALPHA_TEST, 1),
                              Q(GL_STENCIL_TEST, 1),
                              Q(GL_LIGHTING, 1),
                              Q(GL_FOG, 1),
                              Q(GL_COLOR_LOGIC_OP, 1),
                              Q(GL_CLIP_PLANE0, 1),
                              Q(GL_POLYGON_STIPPLE, 1),
                              Q(GL_DITHER, 1),
                              Q(GL_FRAMEBUFFER_SRGB, 1),
                              Q(GL_VERTEX_ARRAY, 1),
                              Q(GL_COLOR_ARRAY, 1),
                              Q(GL_TEXTURE_COORD_ARRAY, 1)};
constexpr Query kUnitQueries[] = {Q(GL_TEXTURE_BINDING_2D, 1), Q(GL_TEXTURE_BINDING_CUBE_MAP, 1),
                                  Q(GL_TEXTURE_MATRIX, 16), Q(GL_TEXTURE_STACK_DEPTH, 1), Q(GL_SAMPLER_BINDING, 1)};
constexpr Query kUnitEnables[] = {Q(GL_TEXTURE_1D, 1), Q(GL_TEXTURE_2D, 1), Q(GL_TEXTURE_3D, 1),
                                  Q(GL_TEXTURE_CUBE_MAP, 1), Q(GL_TEXTURE_GEN_S, 1)};
#undef Q
constexpr int kUnitsRead = 3;

// Every value above, each texture unit's own, and the current unit's
// texture's filter; the active unit set back afterwards.
GlState ReadState(const GlCalls& calls) {
  GlState state;
  for (const Query& q : kQueries) {
    std::vector<double> values(16);
    glGetDoublev(q.value, values.data());
    values.resize(q.count);
    state.emplace_back(q.name, values);
  }
  for (const Query& q : kEnables) state.emplace_back(q.name, std::vector<double>{double(glIsEnabled(q.value))});
  GLint texture = 0, filter = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  if (texture) glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  state.emplace_back("bound texture's GL_TEXTURE_MIN_FILTER", std::vector<double>{double(filter)});
  GLvoid* pointer = nullptr;
  glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
  state.emplace_back("GL_VERTEX_ARRAY_POINTER", std::vector<double>{double(reinterpret_cast<uintptr_t>(pointer))});
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  for (int unit = 0; unit < kUnitsRead; ++unit) {
    calls.activeTexture(GL_TEXTURE0 + unit);
    const std::string prefix = "unit " + std::to_string(unit) + " ";
    for (const Query& q : kUnitQueries) {
      std::vector<double> values(16);
      glGetDoublev(q.value, values.data());
      values.resize(q.count);
      state.emplace_back(prefix + q.name, values);
    }
    for (const Query& q : kUnitEnables) {
      state.emplace_back(prefix + q.name, std::vector<double>{double(glIsEnabled(q.value))});
    }
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    state.emplace_back(prefix + "GL_TEXTURE_ENV_MODE", std::vector<double>{double(mode)});
  }
  calls.activeTexture(static_cast<GLenum>(active));
  return state;
}

void ExpectSameState(const GlState& before, const GlState& after) {
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].second, after[i].second) << before[i].first;
}

GLuint GameTexture(GLint minFilter) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  return texture;
}

GLuint GameProgram(const GlCalls& calls) {
  const char* vertex = "void main() { gl_Position = ftransform(); }";
  const char* fragment = "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }";
  const GLuint program = calls.createProgram();
  for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
    const GLuint shader = calls.createShader(type);
    calls.shaderSource(shader, 1, &source, nullptr);
    calls.compileShader(shader);
    calls.attachShader(program, shader);
  }
  calls.linkProgram(program);
  GLint linked = 0;
  calls.getProgramiv(program, GL_LINK_STATUS, &linked);
  return linked ? program : 0;
}

// State a game may leave at its swap, each piece one the frame text must
// set aside or would be upset by: the draw framebuffer an object of the
// game's (and the default one's draw buffer the front), a program current,
// a sampler with mipmaps on unit 0, a cube map outranking 2D textures,
// texturing on unit 1, an unpack buffer too small for an upload, unpack and
// pixel-transfer state that would garble one, clip planes, logic op.
void SetGameState(const GlCalls& calls) {
  static const GLfloat vertices[8] = {};
  glDrawBuffer(GL_FRONT);  // the default framebuffer's, kept under the game's object
  GLuint framebuffer = 0, renderbuffer = 0;
  calls.genFramebuffers(1, &framebuffer);
  calls.genRenderbuffers(1, &renderbuffer);
  calls.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  calls.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
  calls.bindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  calls.framebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  calls.useProgram(GameProgram(calls));

  glViewport(13, 17, 101, 77);
  glDepthRange(0.25, 0.75);
  glScissor(5, 6, 70, 40);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  calls.blendFuncSeparate(GL_ONE, GL_ONE, GL_DST_COLOR, GL_ZERO);
  calls.blendEquation(GL_FUNC_REVERSE_SUBTRACT);
  calls.blendColor(0.1f, 0.2f, 0.3f, 0.4f);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_GREATER);
  glDepthMask(GL_FALSE);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT);
  glFrontFace(GL_CW);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glShadeModel(GL_FLAT);
  glLineWidth(3.0f);
  glPointSize(5.0f);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, 0.75f);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_NEVER, 3, 0xFF);
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_XOR);
  glEnable(GL_LIGHTING);
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  const GLdouble plane[4] = {1, 0, 0, -1000};
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  glEnable(GL_POLYGON_STIPPLE);
  glDisable(GL_DITHER);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glColor4f(0.25f, 0.5f, 0.75f, 0.125f);
  glTexCoord4f(0.1f, 0.2f, 0.3f, 0.4f);
  glListBase(7);

  // Unit 0: the game's texture under a mipmapped sampler, a cube map
  // enabled above it, texture generation, its own environment.
  calls.activeTexture(GL_TEXTURE0);
  GameTexture(GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_CUBE_MAP);
  glEnable(GL_TEXTURE_GEN_S);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  GLuint sampler = 0;
  calls.genSamplers(1, &sampler);
  calls.samplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  calls.bindSampler(0, sampler);
  glMatrixMode(GL_TEXTURE);
  glScalef(2.0f, 3.0f, 1.0f);
  // Unit 1 active at the swap, textured, its texture matrix the current one.
  calls.activeTexture(GL_TEXTURE1);
  GameTexture(GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glPushMatrix();
  glRotatef(30.0f, 0, 0, 1);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-3, 5, -2, 7, -1, 9);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(4.0f, 5.0f, 6.0f);
  glMatrixMode(GL_TEXTURE);

  // Client and pixel state.
  GLuint vertexArray = 0, arrayBuffer = 0, unpackBuffer = 0;
  calls.genVertexArrays(1, &vertexArray);
  calls.bindVertexArray(vertexArray);
  calls.genBuffers(1, &arrayBuffer);
  calls.bindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
  calls.bufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 8, reinterpret_cast<const void*>(4));
  calls.clientActiveTexture(GL_TEXTURE1);
  calls.genBuffers(1, &unpackBuffer);
  calls.bindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
  calls.bufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
  glPixelTransferf(GL_ALPHA_SCALE, 0.25f);
  glPixelTransferf(GL_ALPHA_BIAS, 0.5f);
}

// The first shown frame of a context (the atlas uploaded then) with all of
// the game's state above: every value reads back as the game set it, the
// game's pending error is the one it reads, and the text went to the
// default framebuffer's back buffer, the one the swap presents.
TEST(OglFrameText, GamesStateIsWhatItSetAfterTheSwap) {
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindow window(&scene.gl, Shape());
  ASSERT_TRUE(window.hasContext());
  const GlCalls calls;
  ASSERT_TRUE(calls.ok()) << glGetString(GL_VERSION);
  const SIZE size = ClientSize(window.window());
  glViewport(0, 0, size.cx, size.cy);
  DrawGameFrame(0);
  const GlImage game = ReadBackBuffer(size.cx, size.cy);
  SetGameState(calls);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the test's own state";
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  ASSERT_NE(program, 0) << "the game's program did not link";
  const GlState before = ReadState(calls);

  // The first frame uploads the atlas; the second comes with an error of
  // the game's pending (one error flag is kept: ours would hide behind it,
  // so the first frame shows that none is raised).
  for (bool pendingError : {false, true}) {
    SCOPED_TRACE(pendingError ? "the game's error pending" : "no error pending");
    if (pendingError) glLineWidth(-1.0f);  // GL_INVALID_VALUE
    const int32_t frames = scene.frames();
    ASSERT_TRUE(scene.Swap(window.dc()));
    EXPECT_EQ(scene.frames() - frames, 1);
    if (pendingError) EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ExpectSameState(before, ReadState(calls));
  }
  calls.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  GLint defaultDrawBuffer = 0;
  glGetIntegerv(GL_DRAW_BUFFER, &defaultDrawBuffer);
  EXPECT_EQ(defaultDrawBuffer, GL_FRONT) << "the default framebuffer's draw buffer";

  // What the default back buffer presented: the text over the game's frame.
  calls.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
  glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
  // The last frame shown: the text over the game's frame, which the back
  // buffer holds again.
  const CounterText text = CounterTextOf(kMeasured, kRate);
  Frame frame;
  frame.before = game;
  ReadPresented(frame, window.window());
  frame.swapped = TRUE;
  ExpectFrameCarries(frame, &text);
}

// A game that sets another viewport, scissor and blending on every frame
// (as one drawing its scene in passes does): each frame carries the text in
// the same place over the whole window, and the state of each is kept.
TEST(OglFrameText, StateChangingEveryFrameIsKeptAndTheTextStaysPut) {
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindow window(&scene.gl, Shape());
  ASSERT_TRUE(window.hasContext());
  const GlCalls calls;
  ASSERT_TRUE(calls.ok());
  const SIZE size = ClientSize(window.window());
  const CounterText text = CounterTextOf(kMeasured, kRate);
  const GLenum factors[][2] = {{GL_ONE, GL_ZERO},
                               {GL_SRC_ALPHA, GL_ONE},
                               {GL_ZERO, GL_SRC_COLOR},
                               {GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA}};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    glViewport(0, 0, size.cx, size.cy);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    DrawGameFrame(i);
    glViewport(i * 7, i * 3, size.cx - i * 11, size.cy - i * 5);
    glScissor(i, 2 * i, size.cx / 2, size.cy / 2);
    if (i % 3 == 0) glEnable(GL_SCISSOR_TEST);
    if (i % 2) glEnable(GL_BLEND);
    glBlendFunc(factors[i % 4][0], factors[i % 4][1]);
    calls.blendEquation(i % 4 == 3 ? GL_FUNC_SUBTRACT : GL_FUNC_ADD);
    glColor4ub(255, 255, 255, 128);
    glBegin(GL_TRIANGLES);  // the game's last pass, in its own viewport
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    Frame frame;
    frame.before = ReadBackBuffer(size.cx, size.cy);
    const GlState before = ReadState(calls);
    frame.swapped = scene.Swap(window.dc(), kPaths[i % 3].path);
    ExpectSameState(before, ReadState(calls));
    ReadPresented(frame, window.window());
    ExpectFrameCarries(frame, &text);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// --- Contexts and pixel formats ---------------------------------------------

struct ShareCase {
  const char* label;
  bool shared;
};

class OglFrameTextContexts : public ::testing::TestWithParam<ShareCase> {};

// Two windows, each with its own context, presenting in turn; then a third
// context on the second window, deleted while current and followed by a
// fourth (which may get the third's handle): every frame of every context
// carries the text, whichever texture names the contexts share.
TEST_P(OglFrameTextContexts, EachContextsFramesCarryTheText) {
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindow first(&scene.gl, Shape(0, 0));
  GlWindow second(&scene.gl, Shape(kWindowWidth + 20, 0));
  ASSERT_TRUE(first.hasContext() && second.hasContext());
  // Under wine a context shares only before it was first current: the
  // second window's is made here.
  wglMakeCurrent(first.dc(), first.context());
  const HGLRC secondContext = wglCreateContext(second.dc());
  ASSERT_NE(secondContext, nullptr);
  if (GetParam().shared) ASSERT_TRUE(wglShareLists(first.context(), secondContext));
  const CounterText text = CounterTextOf(kMeasured, kRate);
  int number = 0;
  auto present = [&](const GlWindow& window, HGLRC context, const char* label) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(wglMakeCurrent(window.dc(), context));
    const Path path = kPaths[number % 3].path;
    ExpectFrameCarries(PresentFrame(scene, window, number++, path), &text);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  };
  for (int round = 0; round < 3; ++round) {
    present(first, first.context(), "first window's context");
    present(second, secondContext, "second window's context");
  }
  for (const char* label : {"a third context on the second window", "a fourth, after the third was deleted"}) {
    const HGLRC extra = wglCreateContext(second.dc());
    ASSERT_NE(extra, nullptr);
    if (GetParam().shared) ASSERT_TRUE(wglShareLists(first.context(), extra));
    for (int round = 0; round < 2; ++round) {
      present(second, extra, label);
      present(first, first.context(), "first window's context");
    }
    ASSERT_TRUE(wglMakeCurrent(second.dc(), extra));
    EXPECT_TRUE(wglDeleteContext(extra));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
  }
  present(second, secondContext, "second window's context again");
  wglMakeCurrent(first.dc(), first.context());
  EXPECT_TRUE(wglDeleteContext(secondContext));
}

INSTANTIATE_TEST_SUITE_P(Contexts, OglFrameTextContexts,
                         ::testing::Values(ShareCase{"Separate", false}, ShareCase{"SharingTextures", true}),
                         [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.label); });

// A context current on another window than the one swapped: that context's
// window is not the frame's, so nothing is drawn into it (the GDI text
// stands in) and its back buffer keeps the game's pixels.
TEST(OglFrameText, ContextCurrentOnAnotherWindowDrawsNothing) {
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindow drawn(&scene.gl, Shape(0, 0));
  GlWindow swapped(&scene.gl, Shape(kWindowWidth + 20, 0));
  ASSERT_TRUE(drawn.hasContext() && swapped.hasContext());
  ASSERT_TRUE(wglMakeCurrent(drawn.dc(), drawn.context()));
  const SIZE size = ClientSize(drawn.window());
  glViewport(0, 0, size.cx, size.cy);
  DrawGameFrame(1);
  Frame frame;
  frame.before = ReadBackBuffer(size.cx, size.cy);
  const int32_t frames = scene.frames();
  frame.swapped = scene.Swap(swapped.dc());
  frame.after = ReadBackBuffer(size.cx, size.cy);
  EXPECT_EQ(scene.frames() - frames, 1);
  ExpectFrameCarries(frame, nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct FormatCase {
  const char* label;
  BYTE colorBits, alphaBits, depthBits, stencilBits;
};

class OglFrameTextFormats : public ::testing::TestWithParam<FormatCase> {};

// The text over the game's frame whatever the pixel format's colour depth,
// alpha or depth and stencil; a format of fewer bits rounds more.
TEST_P(OglFrameTextFormats, FramesCarryTheText) {
  const FormatCase& c = GetParam();
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindowShape shape = Shape();
  shape.colorBits = c.colorBits;
  shape.alphaBits = c.alphaBits;
  shape.depthBits = c.depthBits;
  shape.stencilBits = c.stencilBits;
  GlWindow window(&scene.gl, shape);
  ASSERT_TRUE(window.hasContext());
  const PIXELFORMATDESCRIPTOR format = window.format();
  SCOPED_TRACE("format: colour " + std::to_string(format.cColorBits) + " (red " + std::to_string(format.cRedBits) +
               ", green " + std::to_string(format.cGreenBits) + ") alpha " + std::to_string(format.cAlphaBits) +
               " depth " + std::to_string(format.cDepthBits) + " stencil " + std::to_string(format.cStencilBits));
  const int fewestBits = std::min({format.cRedBits, format.cGreenBits, format.cBlueBits});
  const int tolerance = 2 + 255 / ((1 << fewestBits) - 1);
  const CounterText text = CounterTextOf(kMeasured, kRate);
  glEnable(GL_DEPTH_TEST);  // the game's, over a depth buffer where there is one
  for (int i = 0; i < 3; ++i) {
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    ExpectFrameCarries(PresentFrame(scene, window, i), &text, tolerance);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, OglFrameTextFormats,
                         ::testing::Values(FormatCase{"Rgba32", 32, 8, 0, 0}, FormatCase{"Rgb24NoAlpha", 24, 0, 0, 0},
                                           FormatCase{"Rgb16", 16, 0, 16, 0},
                                           FormatCase{"DepthAndStencil", 32, 8, 24, 8}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.label);
                         });

// No back buffer to draw into: the frame is paced, with the GDI text, and
// the context sees no call of ours (no error, no pixel changed).
TEST(OglFrameText, SingleBufferedFormatIsLeftAlone) {
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindowShape shape = Shape();
  shape.doubleBuffered = false;
  GlWindow window(&scene.gl, shape);
  ASSERT_TRUE(window.hasContext());
  ASSERT_EQ(window.format().dwFlags & PFD_DOUBLEBUFFER, 0u);
  const int32_t frames = scene.frames();
  DrawGameFrame(0);
  scene.Swap(window.dc());
  EXPECT_EQ(scene.frames() - frames, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// What a context without immediate mode gives the game to set, and reads
// back: the calls beyond OpenGL 1.1.
struct CoreCalls {
  PFNGLGENVERTEXARRAYSPROC genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  PFNGLBINDVERTEXARRAYPROC bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  PFNGLGENBUFFERSPROC genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
  PFNGLBINDBUFFERPROC bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  PFNGLACTIVETEXTUREPROC activeTexture = Gl<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
  PFNGLGENSAMPLERSPROC genSamplers = Gl<PFNGLGENSAMPLERSPROC>("glGenSamplers");
  PFNGLBINDSAMPLERPROC bindSampler = Gl<PFNGLBINDSAMPLERPROC>("glBindSampler");
  PFNGLBLENDFUNCSEPARATEPROC blendFuncSeparate = Gl<PFNGLBLENDFUNCSEPARATEPROC>("glBlendFuncSeparate");
  PFNGLBLENDEQUATIONSEPARATEPROC blendEquationSeparate = Gl<PFNGLBLENDEQUATIONSEPARATEPROC>("glBlendEquationSeparate");
  PFNGLCREATESHADERPROC createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
  PFNGLSHADERSOURCEPROC shaderSource = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
  PFNGLCOMPILESHADERPROC compileShader = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
  PFNGLCREATEPROGRAMPROC createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  PFNGLATTACHSHADERPROC attachShader = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
  PFNGLLINKPROGRAMPROC linkProgram = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  PFNGLUSEPROGRAMPROC useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
  bool ok() const {
    return genVertexArrays && bindVertexArray && genBuffers && bindBuffer && activeTexture && blendFuncSeparate &&
           blendEquationSeparate && createShader && shaderSource && compileShader && createProgram && attachShader &&
           linkProgram && useProgram;
  }
};

// Every piece of state the core path sets aside, as text.
std::string CoreState(bool es, bool samplers) {
  std::string text;
  auto integer = [&](const char* name, GLenum e) {
    GLint v = 0;
    glGetIntegerv(e, &v);
    text += std::string(" ") + name + "=" + std::to_string(v);
  };
  auto enabled = [&](const char* name, GLenum e) {
    text += std::string(" ") + name + "=" + (glIsEnabled(e) ? "on" : "off");
  };
  integer("program", GL_CURRENT_PROGRAM);
  integer("vao", GL_VERTEX_ARRAY_BINDING);
  integer("arrayBuffer", GL_ARRAY_BUFFER_BINDING);
  integer("activeTexture", GL_ACTIVE_TEXTURE);
  integer("texture2d(active)", GL_TEXTURE_BINDING_2D);
  if (samplers) integer("sampler(active)", GL_SAMPLER_BINDING);
  integer("drawFramebuffer", GL_DRAW_FRAMEBUFFER_BINDING);
  integer("drawBuffer", GL_DRAW_BUFFER0);
  integer("unpackBuffer", GL_PIXEL_UNPACK_BUFFER_BINDING);
  integer("unpackAlignment", GL_UNPACK_ALIGNMENT);
  integer("unpackRowLength", GL_UNPACK_ROW_LENGTH);
  integer("unpackSkipRows", GL_UNPACK_SKIP_ROWS);
  integer("unpackSkipPixels", GL_UNPACK_SKIP_PIXELS);
  integer("blendSrcRgb", GL_BLEND_SRC_RGB);
  integer("blendDstRgb", GL_BLEND_DST_RGB);
  integer("blendSrcAlpha", GL_BLEND_SRC_ALPHA);
  integer("blendDstAlpha", GL_BLEND_DST_ALPHA);
  integer("blendEquationRgb", GL_BLEND_EQUATION_RGB);
  integer("blendEquationAlpha", GL_BLEND_EQUATION_ALPHA);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  text += " viewport=" + std::to_string(viewport[0]) + "," + std::to_string(viewport[1]) + "," +
          std::to_string(viewport[2]) + "," + std::to_string(viewport[3]);
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  text += std::string(" colorMask=") + (mask[0] ? "r" : "-") + (mask[1] ? "g" : "-") + (mask[2] ? "b" : "-") +
          (mask[3] ? "a" : "-");
  if (!es) {
    GLint mode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    text += " polygonMode=" + std::to_string(mode[0]);
    enabled("srgb", GL_FRAMEBUFFER_SRGB);
  }
  enabled("blend", GL_BLEND);
  enabled("depth", GL_DEPTH_TEST);
  enabled("stencil", GL_STENCIL_TEST);
  enabled("cull", GL_CULL_FACE);
  enabled("scissor", GL_SCISSOR_TEST);
  enabled("discard", GL_RASTERIZER_DISCARD);
  return text;
}

struct CoreContextCase {
  const char* label;
  int major, minor;
  int profile;  // WGL_CONTEXT_PROFILE_MASK_ARB
  int flags;    // WGL_CONTEXT_FLAGS_ARB
};
void PrintTo(const CoreContextCase& c, std::ostream* out) { *out << c.label; }

class OglCoreFrameText : public ::testing::TestWithParam<CoreContextCase> {};

// A context without immediate mode, made the common way, and a game that
// draws its picture once and then only swaps: the counter is in the
// presented frame, nothing outside its lines changed, the back buffer after
// each swap is the game's picture, and every piece of the game's state (set
// to values no default has) reads back as the game set it, frame after frame.
TEST_P(OglCoreFrameText, DrawsTheCounterAndKeepsEveryState) {
  const CoreContextCase& c = GetParam();
  FrameTextScene scene;
  ASSERT_TRUE(scene.ok());
  GlWindow window(&scene.gl, Shape());
  ASSERT_TRUE(window.hasContext());
  const auto createContextAttribs = Gl<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
  ASSERT_NE(createContextAttribs, nullptr);
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                            c.major,
                            WGL_CONTEXT_MINOR_VERSION_ARB,
                            c.minor,
                            WGL_CONTEXT_PROFILE_MASK_ARB,
                            c.profile,
                            WGL_CONTEXT_FLAGS_ARB,
                            c.flags,
                            0};
  const HGLRC context = createContextAttribs(window.dc(), nullptr, attributes);
  const bool es = c.profile == WGL_CONTEXT_ES2_PROFILE_BIT_EXT;
  if (!context && es) GTEST_SKIP() << "no OpenGL ES context here";
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(wglMakeCurrent(window.dc(), context));
  const CoreCalls calls;
  ASSERT_TRUE(calls.ok());
  const bool samplers = calls.bindSampler && calls.genSamplers && (es || c.major > 3 || c.minor >= 3);

  // The game's own objects and state.
  const char* version = es ? "#version 300 es\nprecision mediump float;\n" : "#version 150\n";
  const char* vs[] = {version, "in vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }\n"};
  const char* fs[] = {version, "out vec4 c; void main() { c = vec4(1.0); }\n"};
  const GLuint program = calls.createProgram();
  for (auto* source : {vs, fs}) {
    const GLuint shader = calls.createShader(source == vs ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    calls.shaderSource(shader, 2, source, nullptr);
    calls.compileShader(shader);
    calls.attachShader(program, shader);
  }
  calls.linkProgram(program);
  GLuint vao = 0, buffers[2] = {}, textures[2] = {}, sampler = 0;
  calls.genVertexArrays(1, &vao);
  calls.genBuffers(2, buffers);
  glGenTextures(2, textures);
  if (samplers) calls.genSamplers(1, &sampler);
  const SIZE size = ClientSize(window.window());
    const CounterText text = CounterTextOf(kMeasured, kRate);
  // The game draws its picture once and then only swaps (it keeps its image).
  glViewport(0, 0, size.cx, size.cy);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(10, 20, 30, 140);
  glClearColor(0.9f, 0.1f, 0.3f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  const GlImage game = ReadBackBuffer(size.cx, size.cy);
  for (int swap = 0; swap < 3; ++swap) {
    SCOPED_TRACE("swap " + std::to_string(swap));
    Frame frame;
    frame.before = game;
    calls.useProgram(program);
    calls.bindVertexArray(vao);
    calls.bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    calls.bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
    calls.activeTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    if (samplers) calls.bindSampler(0, sampler);
    calls.activeTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7 + swap);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
    glEnable(GL_BLEND);
    calls.blendFuncSeparate(GL_ONE, GL_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_ZERO);
    calls.blendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
    for (GLenum capability : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST}) glEnable(capability);
    glScissor(1, 2, 3, 4);
    glViewport(5 + swap, 6, 70, 80);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    if (!es) {
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      glEnable(GL_FRAMEBUFFER_SRGB);
    }
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the test's own state";
    const std::string before = CoreState(es, samplers);
    const int32_t frames = scene.frames();
    frame.swapped = scene.Swap(window.dc());
    EXPECT_EQ(scene.frames() - frames, 1);
    EXPECT_EQ(CoreState(es, samplers), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Read as the game would: its own state set aside.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    calls.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    ReadPresented(frame, window.window());
    ExpectFrameCarries(frame, &text);
  }
  wglMakeCurrent(window.dc(), window.context());
  EXPECT_TRUE(wglDeleteContext(context));
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, OglCoreFrameText,
    ::testing::Values(CoreContextCase{"Core33", 3, 3, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0},
                      CoreContextCase{"Core45", 4, 5, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0},
                      CoreContextCase{"ForwardCompatibleCore33", 3, 3, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                                      WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB},
                      CoreContextCase{"Es30", 3, 0, WGL_CONTEXT_ES2_PROFILE_BIT_EXT, 0}),
    [](const ::testing::TestParamInfo<CoreContextCase>& info) { return std::string(info.param.label); });

}  // namespace
