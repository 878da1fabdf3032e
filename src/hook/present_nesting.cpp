#include "present_nesting.h"

namespace {

// Per process, not shared.
DWORD depthSlot = TLS_OUT_OF_INDEXES;

}  // namespace

bool PresentNesting::Open() {
  if (depthSlot == TLS_OUT_OF_INDEXES) depthSlot = TlsAlloc();
  return Ready();
}

bool PresentNesting::Ready() { return depthSlot != TLS_OUT_OF_INDEXES; }

void PresentNesting::Close() {
  if (depthSlot != TLS_OUT_OF_INDEXES) TlsFree(depthSlot);
  depthSlot = TLS_OUT_OF_INDEXES;
}

PresentNesting::PresentNesting() : depth_(reinterpret_cast<UINT_PTR>(TlsGetValue(depthSlot))) {
  TlsSetValue(depthSlot, reinterpret_cast<void*>(depth_ + 1));
}

// TlsSetValue leaves the thread's last error alone, which the game may read
// after the present.
PresentNesting::~PresentNesting() { TlsSetValue(depthSlot, reinterpret_cast<void*>(depth_)); }
