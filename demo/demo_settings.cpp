#include "demo_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Value>
struct Named {
  const char* name;
  Value value;
};

#define PACEMARK_DEMO_NAMED(Name, optionKey, displayName, libraryFile) {#Name, DemoRenderer::k##Name},
constexpr Named<DemoRenderer> kRenderers[] = {PACEMARK_DEMO_RENDERERS(PACEMARK_DEMO_NAMED)};
#undef PACEMARK_DEMO_NAMED
// By renderer, in the enumeration's order.
#define PACEMARK_DEMO_LIBRARY(Name, optionKey, displayName, libraryFile) L"" libraryFile,
constexpr const wchar_t* kHookLibraries[] = {PACEMARK_DEMO_RENDERERS(PACEMARK_DEMO_LIBRARY)};
#undef PACEMARK_DEMO_LIBRARY
constexpr Named<GlSwap> kGlSwaps[] = {{"wgl", GlSwap::kWgl}, {"gdi", GlSwap::kGdi}, {"layer", GlSwap::kLayer}};
constexpr Named<DxgiPath> kDxgiPaths[] = {{"chain", DxgiPath::kChain},
                                          {"factory", DxgiPath::kFactory},
                                          {"factory1", DxgiPath::kFactory1},
                                          {"hwnd", DxgiPath::kHwnd}};
constexpr Named<D3DPresent> kD3DPresents[] = {{"device", D3DPresent::kDevice},
                                              {"chain", D3DPresent::kChain},
                                              {"additional", D3DPresent::kAdditional},
                                              {"ex", D3DPresent::kEx}};
constexpr Named<VkPath> kVkPaths[] = {
    {"device", VkPath::kDevice}, {"instance", VkPath::kInstance}, {"export", VkPath::kExport}};

// Exact, case-sensitive names: the values are few and documented.
template <typename Value, size_t count>
bool ParseName(const char* text, const Named<Value> (&names)[count], Value& out) {
  for (const auto& entry : names) {
    if (strcmp(text, entry.name) == 0) {
      out = entry.value;
      return true;
    }
  }
  return false;
}

template <typename Value, size_t count>
const char* NameOf(Value value, const Named<Value> (&names)[count]) {
  for (const auto& entry : names) {
    if (entry.value == value) return entry.name;
  }
  return "?";
}

// A frame number: decimal digits only, at most a billion.
bool ParseFrame(const char* text, int& out) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || value > 1000000000L) return false;
  out = static_cast<int>(value);
  return true;
}

bool ParseDouble(const char* text, double low, double high, double& out) {
  char* end = nullptr;
  errno = 0;
  const double value = strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !(value >= low && value <= high)) return false;
  out = value;
  return true;
}

bool ParseFlag(const char* text, bool& out) {
  if ((text[0] != '0' && text[0] != '1') || text[1] != '\0') return false;
  out = text[0] == '1';
  return true;
}

}  // namespace

bool ReadDemoSettings(const char* (*lookup)(const char* name), DemoSettings& settings, std::string& error) {
  auto fail = [&](const char* name) {
    error = std::string("bad value of ") + name;
    return false;
  };
  if (const char* v = lookup("PACEMARK_DEMO_SECONDS"); v && !ParseDouble(v, 0, 86400, settings.seconds)) {
    return fail("PACEMARK_DEMO_SECONDS");
  }
  if (const char* v = lookup("PACEMARK_DEMO_WORK_MS"); v && !ParseDouble(v, 0, 10000, settings.workMs)) {
    return fail("PACEMARK_DEMO_WORK_MS");
  }
  if (const char* v = lookup("PACEMARK_DEMO_WARMUP_SECONDS"); v && !ParseDouble(v, 0, 86400, settings.warmupSeconds)) {
    return fail("PACEMARK_DEMO_WARMUP_SECONDS");
  }
  if (const char* v = lookup("PACEMARK_DEMO_EXIT_CODE")) {
    // Any 32-bit exit code, given as unsigned or as a negative signed number.
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(v, &end, 10);
    if (end == v || *end != '\0' || errno != 0 || value < -2147483648LL || value > 4294967295LL) {
      return fail("PACEMARK_DEMO_EXIT_CODE");
    }
    settings.exitCode = static_cast<unsigned long>(static_cast<unsigned long long>(value) & 0xFFFFFFFFull);
  }
  if (const char* v = lookup("PACEMARK_DEMO_DEVICES")) {
    if ((v[0] != '1' && v[0] != '2') || v[1] != '\0') return fail("PACEMARK_DEMO_DEVICES");
    settings.devices = v[0] - '0';
  }
  if (const char* v = lookup("PACEMARK_DEMO_COUNT_PIXELS"); v && !ParseFlag(v, settings.countPixels)) {
    return fail("PACEMARK_DEMO_COUNT_PIXELS");
  }
  if (const char* v = lookup("PACEMARK_DEMO_CREATE_TWICE"); v && !ParseFlag(v, settings.createTwice)) {
    return fail("PACEMARK_DEMO_CREATE_TWICE");
  }
  if (const char* v = lookup("PACEMARK_DEMO_FAIL_FIRST_DEVICE"); v && !ParseFlag(v, settings.failFirstDevice)) {
    return fail("PACEMARK_DEMO_FAIL_FIRST_DEVICE");
  }
  if (const char* v = lookup("PACEMARK_DEMO_REPORT")) settings.reportPath = v;
  if (const char* v = lookup("PACEMARK_DEMO_RENDERER")) {
    if (!ParseName(v, kRenderers, settings.renderer)) return fail("PACEMARK_DEMO_RENDERER");
    settings.rendererGiven = true;
  }
  if (const char* v = lookup("PACEMARK_DEMO_GL_SWAP"); v && !ParseName(v, kGlSwaps, settings.glSwap)) {
    return fail("PACEMARK_DEMO_GL_SWAP");
  }
  if (const char* v = lookup("PACEMARK_DEMO_GL_CORE"); v && !ParseFlag(v, settings.glCore)) {
    return fail("PACEMARK_DEMO_GL_CORE");
  }
  if (const char* v = lookup("PACEMARK_DEMO_DXGI_PATH"); v && !ParseName(v, kDxgiPaths, settings.dxgiPath)) {
    return fail("PACEMARK_DEMO_DXGI_PATH");
  }
  if (const char* v = lookup("PACEMARK_DEMO_VK_PATH"); v && !ParseName(v, kVkPaths, settings.vkPath)) {
    return fail("PACEMARK_DEMO_VK_PATH");
  }
  if (const char* v = lookup("PACEMARK_DEMO_D3D_PRESENT"); v && !ParseName(v, kD3DPresents, settings.d3dPresent)) {
    return fail("PACEMARK_DEMO_D3D_PRESENT");
  }
  if (const char* v = lookup("PACEMARK_DEMO_VK_JOINT_PRESENT"); v && !ParseFlag(v, settings.vkJointPresent)) {
    return fail("PACEMARK_DEMO_VK_JOINT_PRESENT");
  }
  if (const char* v = lookup("PACEMARK_DEMO_RESET_AT_FRAME"); v && !ParseFrame(v, settings.resetAtFrame)) {
    return fail("PACEMARK_DEMO_RESET_AT_FRAME");
  }
  if (const char* v = lookup("PACEMARK_DEMO_FAIL_RESET"); v && !ParseFlag(v, settings.failReset)) {
    return fail("PACEMARK_DEMO_FAIL_RESET");
  }
  if (const char* v = lookup("PACEMARK_DEMO_LEAK_AT_EXIT"); v && !ParseFlag(v, settings.leakAtExit)) {
    return fail("PACEMARK_DEMO_LEAK_AT_EXIT");
  }
  if (const char* v = lookup("PACEMARK_DEMO_RESIZE_AT_FRAME"); v && !ParseFrame(v, settings.resizeAtFrame)) {
    return fail("PACEMARK_DEMO_RESIZE_AT_FRAME");
  }
  if (const char* v = lookup("PACEMARK_DEMO_RECREATE_AT_FRAME"); v && !ParseFrame(v, settings.recreateAtFrame)) {
    return fail("PACEMARK_DEMO_RECREATE_AT_FRAME");
  }
  return true;
}

const char* RendererName(DemoRenderer renderer) { return NameOf(renderer, kRenderers); }

const wchar_t* HookLibraryName(DemoRenderer renderer) {
  const int index = static_cast<int>(renderer);
  return index >= 0 && index < kDemoRendererCount ? kHookLibraries[index] : L"";
}

DemoRenderer RendererOfLoadedHook(const bool (&hookLoaded)[kDemoRendererCount], DemoRenderer otherwise) {
  for (int i = 0; i < kDemoRendererCount; ++i) {
    if (hookLoaded[i]) return static_cast<DemoRenderer>(i);
  }
  return otherwise;
}

const char* GlSwapName(GlSwap swap) { return NameOf(swap, kGlSwaps); }

const char* DxgiPathName(DxgiPath path) { return NameOf(path, kDxgiPaths); }

const char* VkPathName(VkPath path) { return NameOf(path, kVkPaths); }

const char* D3DPresentName(D3DPresent present) { return NameOf(present, kD3DPresents); }
