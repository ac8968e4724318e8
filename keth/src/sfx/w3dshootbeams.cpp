/*
 * Draws two kinds of shot directly as textured beams and quads, with brightness and size computed
 * from the elapsed time on each Render. Each Setup hands a constant row to the base class, which
 * derives the impact and lifetime from it and calls the small functions below to adjust the
 * impact. The laser stands still and changes width and brightness, while the Vexel's Update moves
 * a head along the line and its Render draws from that head. Textures are taken in the
 * constructors and released in the destructors.
 */
#include "sfx/w3dshootbeams.h"

#include "sfx/kefxresources.h"
#include "sfx/w3dimpact.h"

#include "bklink.h"
#include "bkstopwatch.h"
#include "w3drenderstate.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"

#include "kit/device.h"
#include "kit/immediate.h"
#include "kit/renderstate.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(w3dshootbeams)

BK_IMPLEMENT_CLASS(W3dLaserShoot, W3dShoot)
BK_IMPLEMENT_CLASS(W3dShootVexel, W3dShoot)

namespace {

// Passed in an ImpactRow and called by SetupImpact just before the impact is set up; switches not
// named here keep the value the params started with.
void NoSmokeNoFragments(ImpactOnActorParams& p)
{
    p.withSmoke = 0;
    p.withFragments = 0;
}

void LaserOnWall(ImpactOnWallParams& p)
{
    p.withSmoke = 0;
    p.withFragments = 0;
    p.markScaled = 0;
}

void VexelOnWall(ImpactOnWallParams& p)
{
    p.smokeTexture = "IM_ACTOR_SMOKE_TEX";
    p.withSparks = 0;
    p.withFragments = 0;
    p.markScaled = 0;
}

void VexelOnActor(ImpactOnActorParams& p)
{
    p.withSmoke = 1;
    p.withSparks = 0;
    p.withFragments = 0;
}

// The three lines of a Vexel shot: at the point and 10 below it, 10 to
// either side along world z.
void DrawThreeLines(const kit::V3d& from, const kit::V3d& along, float halfWidth, kit::Texture* texture,
                    kit::Rgba colour)
{
    static const kit::V3d kOffsets[3] = {{0, 0, 0}, {0, -10, -10}, {0, -10, 10}};
    for (const kit::V3d& offset : kOffsets)
        W3dDrawCrossQuadBeam(from + offset, along, halfWidth, KeFxRaster(texture), colour, nullptr, 0.0f, 1.0f);
}

// Drops the fraction and keeps the low eight bits, so 191.25 gives 191 but 256 would wrap to 0.
// Callers must stay within 0 to 255.
BkUInt8 Byte(double value) { return BkUInt8(BkInt32(value) & 0xFF); }

}  // namespace

void W3dDrawLaserRibbon(const kit::V3d& start, const kit::V3d& vector, float width, kit::Texture* texture,
                        kit::Rgba colour, const kit::Matrix* matrix)
{
    // Swapping x and z with one sign changed gives a horizontal vector at right angles to the
    // shot: (0, 0, 100) yields (100, 0, 0), and with width 40 the sides lie at +40 and -40 along
    // x.
    kit::V3d side{vector.z, 0.0f, -vector.x};
    // A nearly vertical shot leaves almost nothing to normalise, so a fixed direction is used.
    if (std::fabs(side.x) > 0.01f || std::fabs(side.z) > 0.01f)
        kit::V3dNormalize(&side, side);
    else
        side = {1.0f, 0.0f, 0.0f};
    side = side * width;
    // The vertices are fetched before any render state changes, so the early return has nothing to
    // restore.
    auto* v = static_cast<kit::Im3DVertex*>(W3dAllocFrameVertices(4));
    if (!v)
        return;
    const BkUInt32 argb = W3dPackArgb(colour);
    const kit::V3d end = start + vector;
    // The order suits a triangle strip: 0-1-2 and 1-2-3 share the edge between the far +side and
    // near -side corners. The texture's u runs along the shot and v across it.
    W3dSetBeamVertex(v[0], start + side, argb, 0.0f, 1.0f);
    W3dSetBeamVertex(v[1], end + side, argb, 1.0f, 1.0f);
    W3dSetBeamVertex(v[2], start - side, argb, 0.0f, 0.0f);
    W3dSetBeamVertex(v[3], end - side, argb, 1.0f, 0.0f);

    W3dSetBackfaceCulling(0);
    kit::Raster* raster = KeFxRaster(texture);
    W3dSetRenderState(kit::rsTextureRaster, reinterpret_cast<intptr_t>(raster));
    if (raster)
        W3dSetRenderState(kit::rsTextureFilter, kit::FilterLinear);
    W3dSetRenderState(kit::rsTextureAddressU, kit::AddressClamp);
    W3dSetRenderState(kit::rsTextureAddressV, kit::AddressClamp);
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendOne);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendOne);
    // Im3DEnd belongs only to a transform that succeeded; the states below are restored either
    // way.
    if (kit::Im3DTransform(v, 4, matrix, kit::Im3DVertexUV)) {
        static const uint16_t strip[] = {0, 1, 2, 3};
        kit::Im3DRenderIndexedPrimitive(kit::PrimType::TriStrip, strip, 4);
        kit::Im3DEnd();
    }
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendInvSrcAlpha);
    W3dSetBackfaceCulling(1);
}

// --- laser -----------------------------------------------------------------------

W3dLaserShoot::W3dLaserShoot() : W3dShoot(1.0)
{
    m_beam = KeFxTexture(kBeamTexture);
    m_ribbon = KeFxTexture(kRibbonTexture);
}

W3dLaserShoot* W3dLaserShoot::Create() { return W3dFinishShoot(new (std::nothrow) W3dLaserShoot()); }

W3dLaserShoot::~W3dLaserShoot()
{
    // This also runs when Init fails in Create, so the references taken in the constructor are
    // given back then too.
    KeFxRelease(m_beam);
    KeFxRelease(m_ribbon);
}

void W3dLaserShoot::Setup(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal)
{
    SetupCommon(hitKind, start, end, normal);
    // Speed 0 means no travel time: a wall impact comes at once and the shot keeps the 1 s from
    // its constructor.
    static const ImpactRow kRow{0.0f, 0.0f, 6.0f, 2.4f, 0, LaserOnWall, NoSmokeNoFragments};
    SetupImpact(kRow);
}

void W3dLaserShoot::Update() { UpdateElapsed(); }

void W3dLaserShoot::Render()
{
    const BkInt64 e = m_elapsed;
    const BkInt64 f = BkCounterFrequency;
    // Depth writes are off so that the glowing quads don't hide what is drawn after them; the last
    // line of the method turns them on again.
    W3dSetRenderState(kit::rsZWriteEnable, 0);
    // Counter ticks, like m_elapsed: the frequency is ticks per second. After 0.1 s the beam is
    // half gone, with half-width 5.
    const BkInt64 beam = BkInt64(0.2 * double(f));
    if (e < beam)
        W3dDrawCrossQuadBeam(m_drawnStart, m_vector, float((1.0 - double(e) / double(beam)) * 10.0),
                             KeFxRaster(m_beam), {255, 255, 255, 255}, nullptr, 0.0f, 1.0f);
    const BkInt64 ribbon = BkInt64(0.4 * double(f));
    if (e < ribbon) {
        // With additive blending, darkening the colour is what fades the ribbon. After 0.1 of its
        // 0.4 s, g is 0.75 x 255 = 191 and the width is 10. Past 0.4 s nothing more is drawn,
        // though the node lives on.
        const BkUInt8 g = Byte((1.0 - double(e) / double(ribbon)) * 255.0);
        W3dDrawLaserRibbon(m_drawnStart, m_vector, float(double(e) * 40.0 / double(ribbon)), m_ribbon, {g, g, g, g},
                           nullptr);
    }
    W3dSetRenderState(kit::rsZWriteEnable, 1);
}

// --- Vexel -----------------------------------------------------------------------

W3dShootVexel::W3dShootVexel() : W3dShoot(0.3)
{
    m_path = KeFxTexture(kPathTexture);
    m_projectile = KeFxTexture(kProjectileTexture);
}

W3dShootVexel* W3dShootVexel::Create() { return W3dFinishShoot(new (std::nothrow) W3dShootVexel()); }

W3dShootVexel::~W3dShootVexel()
{
    KeFxRelease(m_path);
    KeFxRelease(m_projectile);
}

void W3dShootVexel::Setup(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal)
{
    SetupCommon(hitKind, start, end, normal);
    m_head = start;
    m_streak = m_vector * 0.1f;
    // The 1 makes a shot that hits nothing last its travel time too, so the streak keeps the same
    // speed as against a wall.
    static const ImpactRow kRow{20000.0f, 0.3f, 6.0f, 2.2f, 1, VexelOnWall, VexelOnActor};
    SetupImpact(kRow);
}

void W3dShootVexel::AddToWorld()
{
    EnterWorld();
    // Turning needs the frame and length that Setup provided.
    TurnAlongShot();
}

void W3dShootVexel::Update()
{
    // The shot may have been deleted by now, so no member may be touched after a 1.
    if (UpdateElapsed())
        return;
    // The head covers only nine tenths because the streak adds the last tenth in front of it. On a
    // shot of 1000 units the head is at 450 at half time and the front at 550; at the end they are
    // at 900 and 1000.
    m_trail = m_vector * (0.9f * Fraction());
    m_head = m_drawnStart + m_trail;
}

void W3dShootVexel::Render()
{
    // Also guards the division below: a wall shot of length 0 has lifetime 0 and returns here.
    if (m_elapsed >= m_lifetime)
        return;
    if (m_projectile)
        DrawThreeLines(m_head, m_streak, 4.0f, m_projectile, {120, 120, 120, 255});
    if (m_path) {
        // The path fades from grey 90 to black, passing 45 at half time.
        const BkUInt8 g = Byte((1.0 - double(m_elapsed) / double(m_lifetime)) * 90.0);
        DrawThreeLines(m_drawnStart, m_trail, 2.0f, m_path, {g, g, g, 255});
    }
}
