// Clumps that the effects change per copy.
#pragma once

namespace kit {
class Clump;
}

// Gives every atomic of the clump a copy of its own of its geometry and
// materials: a kit copy of a clump shares them with its source, so a colour
// or texture set on the copy would show on the source and every other copy.
// False when a geometry cannot be copied (the atomics done so far keep their
// own copies).
bool KeFxOwnGeometries(kit::Clump* clump);

class W3dNode;

// The same for every clump of the node: a loaded copy of a resource shares
// them with the resource and its other copies.
bool KeFxOwnNodeGeometries(W3dNode* node);

// Takes every atomic of the node's out of line and sphere queries: an
// effect's geometry (a loaded 3D object answers them by default) must not
// stop shots, hide lens flares or take the ground marks.
void KeFxNoCollision(W3dNode* node);
