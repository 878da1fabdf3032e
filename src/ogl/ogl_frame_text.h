// The counter's lines drawn into an OpenGL frame just before its swap, on
// the context current at the swap: the atlas as one texture per context
// (made at the context's first drawn frame), textured quads in window
// pixels, the game's state saved before and restored after.
#pragma once

#include <windows.h>

#include "counter_api.h"

// Draws text into the back buffer of window (the swapped DC's window, or
// null) with the context current on this thread. False, with the context as
// it was, when it cannot: no context current or one current on another
// window, an OpenGL ES 2 or desktop 1.x/2.x context without immediate
// mode, a pixel format without an RGBA back buffer, a full attribute or
// matrix stack, a display list being compiled, or no atlas. A context
// without immediate mode (core, forward-compatible, ES 3) is drawn on with a
// program of our own (ogl_frame_text_core.h).
bool DrawOglFrameText(HWND window, const CounterText& text);

// Right after the real swap of a frame on the current context (drawn: the
// text went into it; swapped: the swap's result): the back buffer that
// comes back gets the game's pixels under the text again.
void OglFramePresented(bool drawn, bool swapped);

// Before wglDeleteContext(context): deletes the context's texture when the
// context is current on this thread (a later frame on it makes it again).
void ReleaseOglFrameText(HGLRC context);

// After wglDeleteContext(context) succeeded: forgets the context, so that a
// new context with the same handle starts afresh.
void ForgetOglFrameText(HGLRC context);
