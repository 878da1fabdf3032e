// The demo game's settings, read from environment variables (it takes no
// command line, because the launcher gives it none).
#pragma once

#include <string>

#include "pacemark_renderers.h"

// The graphics API the demo game draws and presents with: one for each demo
// renderer of the build's list of renderers (kD3D9, kOGL, ...).
#define PACEMARK_DEMO_ENUMERATOR(Name, optionKey, displayName, libraryFile) k##Name,
enum class DemoRenderer { PACEMARK_DEMO_RENDERERS(PACEMARK_DEMO_ENUMERATOR) };
#undef PACEMARK_DEMO_ENUMERATOR
constexpr DemoRenderer kDefaultDemoRenderer = static_cast<DemoRenderer>(kDefaultDemoRendererIndex);

// How the OpenGL renderer presents a frame.
enum class GlSwap {
  kWgl,    // opengl32's wglSwapBuffers
  kGdi,    // gdi32's SwapBuffers
  kLayer,  // opengl32's wglSwapLayerBuffers(WGL_SWAP_MAIN_PLANE)
};

// How the Direct3D 10 and 11 renderers create their swap chains.
enum class DxgiPath {
  kChain,     // D3D1xCreateDeviceAndSwapChain
  kFactory,   // CreateDXGIFactory, a device on its first adapter, IDXGIFactory::CreateSwapChain
  kFactory1,  // the same through CreateDXGIFactory1
  kHwnd,      // CreateDXGIFactory1, IDXGIFactory2::CreateSwapChainForHwnd, IDXGISwapChain1::Present1
};

// How the Direct3D 8 and 9 renderers show a frame.
enum class D3DPresent {
  kDevice,      // IDirect3DDevice9/8::Present
  kChain,       // Direct3D 9: the implicit swap chain's Present (GetSwapChain(0))
  kAdditional,  // one device, and a swap chain of its own for each window (CreateAdditionalSwapChain)
  kEx,          // Direct3D 9Ex: Direct3DCreate9Ex, CreateDeviceEx with D3DSWAPEFFECT_FLIPEX, PresentEx
};

// How the Vulkan renderer reaches its swap chain functions and vkQueuePresentKHR.
enum class VkPath {
  kDevice,    // vkGetDeviceProcAddr, as engines do
  kInstance,  // vkGetInstanceProcAddr
  kExport,    // vulkan-1.dll's exports (GetProcAddress)
};

constexpr int kNoFrame = -1;  // an "at frame" setting that is not set

struct DemoSettings {
  double seconds = 10;         // PACEMARK_DEMO_SECONDS
  double workMs = 0;           // PACEMARK_DEMO_WORK_MS: busy work per frame
  double warmupSeconds = 0;    // PACEMARK_DEMO_WARMUP_SECONDS: frames left out of the statistics
  unsigned long exitCode = 0;  // PACEMARK_DEMO_EXIT_CODE
  int devices = 1;             // PACEMARK_DEMO_DEVICES: 1 or 2 windows, each with its own device
  bool countPixels = false;    // PACEMARK_DEMO_COUNT_PIXELS
  bool createTwice = false;    // PACEMARK_DEMO_CREATE_TWICE: two Direct3DCreate9/8 calls, or two DXGI factories
  bool failFirstDevice =
      false;               // PACEMARK_DEMO_FAIL_FIRST_DEVICE: a device/context/swap chain creation that fails first
  std::string reportPath;  // PACEMARK_DEMO_REPORT
  // PACEMARK_DEMO_RENDERER: D3D9, D3D8, OGL, D3D10, D3D11, D3D12, VK; unset, the one the loaded hook library serves.
  DemoRenderer renderer = kDefaultDemoRenderer;
  bool rendererGiven = false;                   // PACEMARK_DEMO_RENDERER was set
  GlSwap glSwap = GlSwap::kWgl;                 // PACEMARK_DEMO_GL_SWAP: wgl, gdi, layer
  bool glCore = false;  // PACEMARK_DEMO_GL_CORE: a 3.3 core-profile context from wglCreateContextAttribsARB
  DxgiPath dxgiPath = DxgiPath::kChain;         // PACEMARK_DEMO_DXGI_PATH: chain, factory, factory1, hwnd
  VkPath vkPath = VkPath::kDevice;              // PACEMARK_DEMO_VK_PATH: device, instance, export
  D3DPresent d3dPresent = D3DPresent::kDevice;  // PACEMARK_DEMO_D3D_PRESENT: device, chain, additional, ex
  bool vkJointPresent = false;  // PACEMARK_DEMO_VK_JOINT_PRESENT: both windows' swap chains in one vkQueuePresentKHR
  // Each counts the frames of one window from 0; the action is taken before that frame is drawn.
  int resetAtFrame = kNoFrame;  // PACEMARK_DEMO_RESET_AT_FRAME: Direct3D 8/9 device Reset
  // PACEMARK_DEMO_FAIL_RESET: that Reset made while a default-pool resource of the game's is alive, so that it fails
  // and the device stays lost
  bool failReset = false;
  // PACEMARK_DEMO_LEAK_AT_EXIT: the game ends with its renderer's objects (devices, swap chains, the API's modules)
  // never released, as many games do
  bool leakAtExit = false;
  // PACEMARK_DEMO_RESIZE_AT_FRAME: window resized, then DXGI ResizeBuffers or a Vulkan swap chain made from the old
  int resizeAtFrame = kNoFrame;
  // PACEMARK_DEMO_RECREATE_AT_FRAME: DXGI swap chain (Direct3D 12: device too) or Vulkan device and swap chains
  // destroyed and made again
  int recreateAtFrame = kNoFrame;
};

// Reads the settings through lookup (name -> value, or null when unset).
// False with the offending variable named in error when a value is malformed.
bool ReadDemoSettings(const char* (*lookup)(const char* name), DemoSettings& settings, std::string& error);

// The renderer's name as PACEMARK_DEMO_RENDERER spells it ("D3D9", "OGL", ...).
const char* RendererName(DemoRenderer renderer);
// The hook library that serves the renderer ("Pacemark_D3D10.dll" for Direct3D 10 and 11).
const wchar_t* HookLibraryName(DemoRenderer renderer);
// The first renderer whose hook library hookLoaded (by renderer) marks; otherwise when none is.
DemoRenderer RendererOfLoadedHook(const bool (&hookLoaded)[kDemoRendererCount], DemoRenderer otherwise);
// The value names of PACEMARK_DEMO_GL_SWAP, PACEMARK_DEMO_DXGI_PATH and PACEMARK_DEMO_VK_PATH.
const char* GlSwapName(GlSwap swap);
const char* DxgiPathName(DxgiPath path);
const char* VkPathName(VkPath path);
const char* D3DPresentName(D3DPresent present);
