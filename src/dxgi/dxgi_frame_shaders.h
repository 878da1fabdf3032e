// The frame text's two shaders: the HLSL, and its bytecode as wine's
// D3DCompile gives it, embedded so that the library needs no shader
// compiler at run time (Windows 7 may have no d3dcompiler_47). Regenerate
// dxgi_frame_shaders.inc after any change to the source, under wine:
//   wine build/test-bin/dxgi_shader_bytes.exe > src/dxgi/dxgi_frame_shaders.inc
// dxgi_frame_shaders_tests fails while the two disagree.
#pragma once

#include <cstddef>
#include <cstdint>

// Positions come in clip space, so neither shader needs a constant buffer;
// the atlas holds coverage in its red channel, the colour is the counter's.
constexpr char kFrameTextHlsl[] = R"(
Texture2D atlas : register(t0);
SamplerState atlasSampler : register(s0);
struct Corner { float4 position : SV_Position; float2 uv : TEXCOORD0; };
Corner VsMain(float2 position : POSITION, float2 uv : TEXCOORD0) {
  Corner corner;
  corner.position = float4(position, 0.0, 1.0);
  corner.uv = uv;
  return corner;
}
float4 PsMain(Corner corner) : SV_Target {
  return float4(0.0, 1.0, 0.0, atlas.Sample(atlasSampler, corner.uv).r);
}
float4 PsMain12(Corner corner) : SV_Target {
  return float4(0.0, 1.0, 0.0, corner.uv.x);
}
)";

struct ShaderBytes {
  const uint8_t* data;
  size_t size;
};

// Shader model 4_0: feature level 10 and above. A device on 9.x hardware
// needs 4_0_level_9_x bytecode with its shader model 2 part, which wine's
// compiler does not write; such a device gets the GDI text.
constexpr const char kFrameTextVertexProfile[] = "vs_4_0";
constexpr const char kFrameTextPixelProfile[] = "ps_4_0";
constexpr const char kFrameTextVertexEntry[] = "VsMain";
constexpr const char kFrameTextPixelEntry[] = "PsMain";

ShaderBytes FrameTextVertexShader();
ShaderBytes FrameTextPixelShader();

// Direct3D 12 draws the coverage as geometry, each run of equal coverage a
// quad whose u is its alpha: wine's vkd3d refuses to bind descriptor tables
// (so no texture), and its compiler has no structured buffers or indexing
// by a computed offset (so no atlas in a buffer either).
constexpr const char kFrameTextPixelEntry12[] = "PsMain12";
ShaderBytes FrameTextPixelShader12();
