#include "dxgi_frame_shaders.h"

namespace {
#include "dxgi_frame_shaders.inc"
}  // namespace

ShaderBytes FrameTextVertexShader() { return {kVertexShader, sizeof kVertexShader}; }
ShaderBytes FrameTextPixelShader() { return {kPixelShader, sizeof kPixelShader}; }
ShaderBytes FrameTextPixelShader12() { return {kPixelShader12, sizeof kPixelShader12}; }
