// The embedded shader bytecode is what the system's compiler makes of the
// HLSL beside it: an edit to one without the other fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxgi_frame_shaders.h"
#include "dxgi_shader_compile.h"

namespace {

TEST(DxgiFrameShaders, EmbeddedBytecodeIsTheSourceCompiled) {
  const struct {
    const char* entry;
    const char* profile;
    ShaderBytes embedded;
  } shaders[] = {{kFrameTextVertexEntry, kFrameTextVertexProfile, FrameTextVertexShader()},
                 {kFrameTextPixelEntry, kFrameTextPixelProfile, FrameTextPixelShader()},
                 {kFrameTextPixelEntry12, kFrameTextPixelProfile, FrameTextPixelShader12()}};
  for (const auto& shader : shaders) {
    SCOPED_TRACE(shader.entry);
    std::string error;
    const std::vector<uint8_t> compiled = CompileFrameTextShader(shader.entry, shader.profile, error);
    ASSERT_FALSE(compiled.empty()) << error;
    EXPECT_EQ(compiled, std::vector<uint8_t>(shader.embedded.data, shader.embedded.data + shader.embedded.size))
        << "regenerate src/dxgi/dxgi_frame_shaders.inc with dxgi_shader_bytes.exe";
  }
}

}  // namespace
