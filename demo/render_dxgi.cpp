// Direct3D 10 and 11 through DXGI: not written yet, so creation fails.
#include "renderer.h"

namespace {

class DxgiRenderer : public Renderer {
 public:
  bool Create(const HWND*, int) override {
    report_.createResult = E_NOTIMPL;
    return false;
  }
  bool DrawAndPresent(int, double, int) override { return false; }
};

}  // namespace

std::unique_ptr<Renderer> MakeDxgiRenderer(const DemoSettings&, bool) { return std::make_unique<DxgiRenderer>(); }
