// Pointing kit frames: set a frame's world matrix, turn its at vector toward
// a direction, or rebuild its orientation around a direction.
#pragma once

#include "kit/matrix.h"

namespace kit {
class Frame;
}

// Makes the frame's world matrix equal to m. With a parent, the modelling
// matrix becomes m times the inverse of the parent's world matrix (a parent
// whose world matrix cannot be inverted leaves the frame unchanged); a root
// frame takes m whole, flags included.
void BkFrameSetWorldMatrix(kit::Frame* frame, const kit::Matrix& m);
// Turns the frame (pre-concatenated) so that its at vector points along the
// world-space direction d.
void BkFrameTurnAtToward(kit::Frame* frame, const kit::V3d& d);
// Turns the frame about a vertical world axis so that the horizontal part of
// its at vector points along the horizontal part of d.
void BkFrameTurnAtTowardFlat(kit::Frame* frame, const kit::V3d& d);
// As BkFrameTurnAtToward, with both vectors flattened in the frame's own space.
void BkFrameTurnAtTowardFlatLocal(kit::Frame* frame, const kit::V3d& d);
// Rebuilds the frame's orientation with at = d and a horizontal right vector,
// keeping its position. A direction of length 0.01 or less changes nothing.
void BkFrameSetAtDirection(kit::Frame* frame, const kit::V3d& d);
// The same with d flattened: at horizontal, up = (0, 1, 0).
void BkFrameSetAtDirectionFlat(kit::Frame* frame, const kit::V3d& d);
