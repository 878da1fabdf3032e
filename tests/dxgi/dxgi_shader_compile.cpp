#include "dxgi_shader_compile.h"

#include <windows.h>
#include <d3dcompiler.h>

#include <cstdio>

#include "dxgi_frame_shaders.h"

std::vector<uint8_t> CompileFrameTextShader(const char* entry, const char* profile, std::string& error) {
  using CompileFn = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                     const char*, const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);
  HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
  if (!compiler) {
    error = "no d3dcompiler_47.dll";
    return {};
  }
  auto compile = reinterpret_cast<CompileFn>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")));
  std::vector<uint8_t> bytes;
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  const HRESULT hr = compile ? compile(kFrameTextHlsl, sizeof kFrameTextHlsl - 1, "frame_text.hlsl", nullptr, nullptr,
                                       entry, profile, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages)
                             : E_NOINTERFACE;
  if (SUCCEEDED(hr) && code) {
    const auto* data = static_cast<const uint8_t*>(code->GetBufferPointer());
    bytes.assign(data, data + code->GetBufferSize());
  } else {
    char text[64];
    snprintf(text, sizeof text, "hr=0x%08lx ", static_cast<unsigned long>(hr));
    error = text;
    if (messages) error.append(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
  }
  if (code) code->Release();
  if (messages) messages->Release();
  FreeLibrary(compiler);
  return bytes;
}
