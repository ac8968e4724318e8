// Small render helpers shared by effects, emitters and debug nodes: colour
// interpolation, the crossed-quad beam drawn in immediate mode, per-atomic
// texture, colour and filter setters, and the back-face culling switch. The
// render-state wrappers are in w3drenderstate.h.
#pragma once

#include "bktypes.h"
#include "kit/types.h"

namespace kit {
struct Im3DVertex;
class Atomic;
class Raster;
class Texture;
struct Matrix;
}  // namespace kit

// out = (1 - t) a + t b per channel, truncated to an integer and kept to its
// low 8 bits.
void W3dLerpColor(kit::Rgba& out, const kit::Rgba& a, const kit::Rgba& b, float t);

// An immediate-mode vertex of a beam: the point, the packed colour and (u, v).
void W3dSetBeamVertex(kit::Im3DVertex& v, const kit::V3d& p, BkUInt32 argb, float u, float tv);

// Two crossed quads from start to start + direction, halfWidth to each side,
// textured with the raster (null: untextured) over u from uStart to uStart +
// uLength (v 0 to 1), drawn additively without culling and placed by the
// matrix (null: world space). 8 vertices from the frame vertex pool: 0 when
// the pool is short; otherwise the result of restoring the cull mode (1 when
// set). The blends are then back at source alpha / inverse source alpha and
// culling at clockwise, whatever they were before.
BkInt32 W3dDrawCrossQuadBeam(const kit::V3d& start, const kit::V3d& direction, float halfWidth, kit::Raster* raster,
                             kit::Rgba colour, const kit::Matrix* matrix, float uStart, float uLength);

// Gives material 0 of the atomic's geometry the texture (nothing without one).
void W3dSetAtomicTexture(kit::Texture* texture, kit::Atomic* atomic);
// With the geometry locked: every material takes the colour, and the geometry
// modulates by the material colour (format flag 0x40).
void W3dSetAtomicColor(kit::Rgba colour, kit::Atomic* atomic);
// Sets the filter mode of every texture of the atomic's geometry's materials.
void W3dSetAtomicTextureFilter(BkUInt32 filter, kit::Atomic* atomic);
// Clears the atomic's collision-test flag and returns it, so that it serves as
// an atomic iteration callback that never stops the walk.
kit::Atomic* W3dAtomicClearCollisionTest(kit::Atomic* atomic, void* data = nullptr);
// The device cull mode: clockwise when on, none when off; 1 when set.
BkInt32 W3dSetBackfaceCulling(BkInt32 on);
