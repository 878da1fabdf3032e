// The API a wrapper fixture draws the game's frames through.
#pragma once

// Once, at the game's first device.
void MakeLayer();

// One frame through the layer, from inside the game's present; true when it presented.
bool PresentLayer();
