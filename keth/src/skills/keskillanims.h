// The animation library as the skills read it.
#pragma once

#include "bktypes.h"

class RdAnim;

// The animation of that name from the animation library, or null (no
// library, no such animation, or one without frames).
RdAnim* KeLibraryAnimation(const BkString& name);
