#include "pacing_state.h"

bool PacingState::KeyPressedOnce(uint32_t) { return false; }
void PacingState::UpdateOverlay(HDC) {}
