/*
 * Draws additive beams in immediate mode and changes the textures, colours, filters and flags of
 * atomics in place. A beam takes its vertices from the frame vertex pool, sets the states it
 * needs, draws, and leaves one fixed blend and cull state behind, so a caller that wants other
 * states sets them again. The setters go from the atomic to its geometry and on to the materials,
 * so another atomic using the same geometry, material or texture changes too.
 */
#include "w3drenderutils.h"

#include "bklink.h"
#include "w3drenderstate.h"
#include "w3dscenehooks.h"

#include "kit/atomic.h"
#include "kit/geometry.h"
#include "kit/immediate.h"
#include "kit/material.h"
#include "kit/renderstate.h"
#include "kit/texture.h"

#include <cmath>
#include <cstdint>

BK_LINK_HOOK(w3drenderutils)

namespace {

// A real channel value truncated to an integer and kept to 8 bits; values no
// integer holds (huge or not a number) give 0.
BkUInt8 LowByte(float value)
{
    // Written as a negated comparison so that a NaN, which compares false with everything, also
    // gives 0; casting it or an out-of-range value to an integer would be undefined.
    if (!(std::fabs(value) < 2147483648.0f))
        return 0;
    // Truncates toward zero and wraps instead of clamping: 127.5 gives 127, 256 gives 0 and -1
    // gives 255.
    return BkUInt8(BkUInt32(BkInt32(value)) & 0xFFu);
}

kit::V3d Cross(const kit::V3d& a, const kit::V3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

kit::V3d Normalised(const kit::V3d& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector too short to divide by comes back as zero instead of as infinities.
    if (length < kit::kNormaliseEpsilon)
        return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

bool OutsideUnit(float u) { return u < 0.0f || u > 1.0f; }

}  // namespace

void W3dSetBeamVertex(kit::Im3DVertex& v, const kit::V3d& p, BkUInt32 argb, float u, float tv)
{
    // Clears the whole vertex first, so the fields not set below do not keep what the pool memory
    // held.
    v = kit::Im3DVertex{};
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.argb = argb;
    v.u = u;
    v.v = tv;
}

void W3dLerpColor(kit::Rgba& out, const kit::Rgba& a, const kit::Rgba& b, float t)
{
    // t is not clamped. Channels 100 and 200 give 125 at t = 0.25, but 300 at t = 2, which wraps
    // to 44.
    const float s = 1.0f - t;
    out.r = LowByte(s * float(a.r) + t * float(b.r));
    out.g = LowByte(s * float(a.g) + t * float(b.g));
    out.b = LowByte(s * float(a.b) + t * float(b.b));
    out.a = LowByte(s * float(a.a) + t * float(b.a));
}

BkInt32 W3dDrawCrossQuadBeam(const kit::V3d& start, const kit::V3d& direction, float halfWidth, kit::Raster* raster,
                             kit::Rgba colour, const kit::Matrix* matrix, float uStart, float uLength)
{
    // The two sides across the beam; a vertical beam takes fixed ones.
    kit::V3d s1{direction.z, 0.0f, -direction.x};
    kit::V3d s2;
    // s1 is level and at right angles to the beam. A beam along (0, 0, 10) gets s1 = (1, 0, 0) and
    // s2 = (0, 1, 0), so one quad lies flat and the other stands upright.
    if (std::fabs(s1.x) > 0.01f || std::fabs(s1.z) > 0.01f) {
        s1 = Normalised(s1);
        s2 = Normalised(Cross(direction, s1));
    } else {
        s1 = {1, 0, 0};
        s2 = {0, 0, 1};
    }
    s1 = s1 * halfWidth;
    s2 = s2 * halfWidth;
    const kit::V3d end = start + direction;

    // Taken before any state is touched, so a short pool returns with the device unchanged.
    auto* v = static_cast<kit::Im3DVertex*>(W3dAllocFrameVertices(8));
    if (!v)
        return 0;
    const BkUInt32 argb = W3dPackArgb(colour);
    const float uEnd = uStart + uLength;
    const kit::V3d sides[2] = {s2, s1};
    // Each quad is laid out in strip order, start and end on one side and then on the other, with
    // u along the beam and v across it.
    for (int q = 0; q < 2; ++q) {
        kit::Im3DVertex* quad = v + 4 * q;
        W3dSetBeamVertex(quad[0], start + sides[q], argb, uStart, 1.0f);
        W3dSetBeamVertex(quad[1], end + sides[q], argb, uEnd, 1.0f);
        W3dSetBeamVertex(quad[2], start - sides[q], argb, uStart, 0.0f);
        W3dSetBeamVertex(quad[3], end - sides[q], argb, uEnd, 0.0f);
    }

    kit::DeviceStateSet(kit::kDeviceStateCullMode, kit::CullNone);
    if (raster) {
        W3dSetRenderState(kit::rsTextureRaster, reinterpret_cast<intptr_t>(raster));
        W3dSetRenderState(kit::rsTextureFilter, kit::FilterLinear);
    } else {
        W3dSetRenderState(kit::rsTextureRaster, 0);
    }
    // Clamped along the beam unless the u range leaves the texture.
    W3dSetRenderState(kit::rsTextureAddressU,
                      OutsideUnit(uStart) || OutsideUnit(uEnd) ? kit::AddressWrap : kit::AddressClamp);
    W3dSetRenderState(kit::rsTextureAddressV, kit::AddressClamp);
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendOne);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendOne);

    // Im3DEnd belongs to a successful transform only; after a failed one the draws are skipped,
    // but the states below are still put back.
    if (kit::Im3DTransform(v, 8, matrix, kit::Im3DVertexUV)) {
        static const uint16_t first[] = {0, 1, 2, 3};
        static const uint16_t second[] = {4, 5, 6, 7};
        kit::Im3DRenderIndexedPrimitive(kit::PrimType::TriStrip, first, 4);
        kit::Im3DRenderIndexedPrimitive(kit::PrimType::TriStrip, second, 4);
        kit::Im3DEnd();
    }

    // Fixed states afterwards, not the ones in force before.
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendInvSrcAlpha);
    return W3dSetBackfaceCulling(1);
}

void W3dSetAtomicTexture(kit::Texture* texture, kit::Atomic* atomic)
{
    kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
    if (kit::Material* material = geometry ? geometry->GetMaterial(0) : nullptr)
        material->SetTexture(texture);
}

void W3dSetAtomicColor(kit::Rgba colour, kit::Atomic* atomic)
{
    // The colour lives in the materials, which drawing reads each time: no
    // vertex array changes, so the geometry is not locked (an unlock would
    // count as a change and have the device's copy of the mesh built and
    // uploaded again). Only turning the modulation flag on is a change.
    kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
    if (!geometry)
        return;
    for (int i = 0; i < geometry->MaterialCount(); ++i)
        if (kit::Material* material = geometry->GetMaterial(i))
            material->SetColor(colour);
    if (!(geometry->GetFlags() & kit::GeometryModulateMaterialColor))
        geometry->SetFlags(geometry->GetFlags() | kit::GeometryModulateMaterialColor);
}

void W3dSetAtomicTextureFilter(BkUInt32 filter, kit::Atomic* atomic)
{
    kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
    if (!geometry)
        return;
    for (int i = 0; i < geometry->MaterialCount(); ++i) {
        kit::Material* material = geometry->GetMaterial(i);
        if (kit::Texture* texture = material ? material->GetTexture() : nullptr)
            texture->SetFilterMode(filter);
    }
}

kit::Atomic* W3dAtomicClearCollisionTest(kit::Atomic* atomic, void*)
{
    if (atomic)
        atomic->SetFlags(atomic->GetFlags() & ~kit::AtomicCollisionTest);
    return atomic;
}

BkInt32 W3dSetBackfaceCulling(BkInt32 on)
{
    // The cull mode is a device state, not a kit render state, so it does not go through
    // W3dSetRenderState.
    return kit::DeviceStateSet(kit::kDeviceStateCullMode, on ? kit::CullClockwise : kit::CullNone) ? 1 : 0;
}
