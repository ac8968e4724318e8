// The visibility clump of nodes that draw themselves without kit geometry
// (particle emitters, crossed quads): one clump with its own frame and one
// atomic without geometry whose bounding sphere is the node's. The atomic has
// the render flag only (queries never meet it) and names the node as owner,
// so the world render marks the node visible when the sphere's sectors are
// in view.
#pragma once

#include "kit/types.h"

namespace kit {
class Clump;
}
class W3dBase;

// Null when the kit cannot make it.
kit::Clump* W3dCreateVisibilityClump(W3dBase* owner, const kit::Sphere& sphere);
// Out of its world; the clump, its atomic and its frame destroyed (children
// frames are detached first). Nothing for null.
void W3dDestroyVisibilityClump(kit::Clump* clump);
