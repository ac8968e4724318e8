/*
 * Builds a gunshot's visual effect from several parts and animates it over a few tenths of a
 * second. The constructor loads the nodes, a family's Setup passes its impact row and spark scale
 * to SetupFirearm, which hangs them on the shot's frame, and Update then moves, fades and switches
 * them off by the shot's age. Setup has to run before AddToWorld, or there is no flame to show.
 * The two families share all of this and differ in their settings and in ParticlesOffset, which
 * gives Update the path of the flying object.
 */
#include "sfx/w3dshootparticles.h"

#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"

#include "bklink.h"
#include "bkstopwatch.h"
#include "gractor.h"
#include "grprojectedsprite.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3dparticlesemitter.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"

#include "kit/frame.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

BK_LINK_HOOK(w3dshootparticles)

BK_IMPLEMENT_CLASS(W3dShootPerforating, W3dShoot)
BK_IMPLEMENT_CLASS(W3dShootPerforatingGun, W3dShootPerforating)
BK_IMPLEMENT_CLASS(W3dShootPerforatingRifle, W3dShootPerforating)
BK_IMPLEMENT_CLASS(W3dShootProjectile, W3dShoot)
BK_IMPLEMENT_CLASS(W3dShootProjectileGun, W3dShootProjectile)
BK_IMPLEMENT_CLASS(W3dShootProjectileRifle, W3dShootProjectile)

namespace {

constexpr const char* kSparkObject = "TI_SHOOT_SPARK_W3DOBJECT";
constexpr const char* kSmokeTexture = "TI_WEAPON_SMOKE_TEX";

W3dNode* LoadNode(const char* id) { return KeFxLoadNode(id); }


}  // namespace

W3dShootFirearm::W3dShootFirearm(const char* particlesId) : W3dShoot(0.3)
{
    m_smoke = KeFxHeld(W3dSmokeParticlesEmitter::Create());
    m_particles = LoadNode(particlesId);
    m_spark = LoadNode(kSparkObject);
}

W3dShootFirearm::~W3dShootFirearm()
{
    // The flame is a plain owned object and is deleted, while the three nodes are reference
    // counted and lose this object's reference.
    delete m_flame;
    m_flame = nullptr;
    KeFxDrop(m_smoke);
    KeFxDrop(m_particles);
    KeFxDrop(m_spark);
}

void W3dShootFirearm::SetupFirearm(const char* flameTexture, BkInt32 hitKind, const kit::V3d& start,
                                   const kit::V3d& end, const kit::V3d& normal, const ImpactRow& row,
                                   float sparkScale)
{
    SetupCommon(hitKind, start, end, normal);
    kit::Frame* frame = GetFrame();
    // The shot's frame stands at the middle of the line with z along it, so the muzzle lies half a
    // length back: a shot 400 long puts the smoke at z = -200.
    const float half = m_length * 0.5f;
    if (m_smoke) {
        // The record carries only the vector's address, so the vector is static and stays valid
        // after this call.
        static const std::vector<std::string> textures{kSmokeTexture};
        W3dSmokeEmitterParams smoke;
        smoke.rate = 30.0f;
        smoke.lifetime = KeFxTicks(1.0);
        smoke.rise = 50.0f;
        smoke.swayAmplitude = 20.0f;
        smoke.swayFrequency = 0.6f;
        smoke.size = 8.0f;
        smoke.growth = 50.0f;
        smoke.colourStart = {255, 255, 255, 255};
        smoke.colourEnd = {255, 255, 255, 0};
        smoke.textures = &textures;
        m_smoke->SetParameters(smoke);
        AddChild(m_smoke, frame);
        if (kit::Frame* f = m_smoke->GetFrame())
            f->Translate({0.0f, 0.0f, -half}, kit::Combine::Postcombine);
    }
    if (m_particles)
        AddChild(m_particles, frame);
    if (m_spark) {
        // An effect's atomics stay out of collision: the spark stands across
        // the line of fire, where the next shot's ray would stop on it.
        m_spark->ForAllAtomics(
            [](W3dNode*, kit::Atomic* atomic, void*) -> BkInt32 {
                W3dAtomicClearCollisionTest(atomic);
                return 1;
            },
            nullptr);
        AddChild(m_spark, frame);
        // The spark stays dark until an Update finds the age still below its limit.
        m_spark->m_enabled = 0;
        if (kit::Frame* f = m_spark->GetFrame()) {
            // Each precombined step acts before those already in the frame. The scale, added last,
            // is applied first and so does not shrink the offset, and the quarter turn about x
            // carries local -y to -z, which brings the spark to the muzzle.
            f->Rotate({1.0f, 0.0f, 0.0f}, 90.0f, kit::Combine::Precombine);
            f->Translate({0.0f, -half, 0.0f}, kit::Combine::Precombine);
            if (sparkScale != 1.0f)
                f->Scale({sparkScale, sparkScale, sparkScale}, kit::Combine::Precombine);
        }
    }
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* cameraActor = spy ? spy->GetCamera() : nullptr;
    auto* camera = BkCast<W3dCamera>(cameraActor ? cameraActor->GetNode() : nullptr);
    // Made at most once, and only when there is a camera to project through; the other methods
    // test m_flame because it can stay null.
    if (camera && !m_flame)
        m_flame = new (std::nothrow) GrProjectedSprite(W3dPackArgb({255, 255, 255, 255}), flameTexture, 0.0f, camera);
    SetupImpact(row);
}

void W3dShootFirearm::AddToWorld()
{
    // The flame is not added as a child node, so it is switched on here and off again by Update.
    if (m_flame)
        m_flame->SetVisible(1);
    if (m_smoke)
        m_smoke->SetEmitting(1);
    EnterWorld();
    TurnAlongShot();
}

void W3dShootFirearm::RemoveFromWorld()
{
    LeaveWorld();
    if (m_smoke)
        m_smoke->SetEmitting(0);
}

void W3dShootFirearm::Update()
{
    if (UpdateElapsed())
        return;
    const BkInt64 e = m_elapsed;
    const double f = double(BkCounterFrequency);
    if (kit::Frame* frame = m_particles ? m_particles->GetFrame() : nullptr) {
        // The frame is rebuilt from identity each time, so the offset is absolute and does not add
        // up over frames. The offset acts before the half turn, which flips its x and z: with a
        // length of 100, z = 40 at the start lands at -40, and -70 at the end lands at +70.
        frame->SetIdentity();
        frame->Rotate({0.0f, 1.0f, 0.0f}, 180.0f, kit::Combine::Postcombine);
        frame->Translate(ParticlesOffset(f > 0.0 ? double(e) / f : 0.0, Fraction()), kit::Combine::Precombine);
    }
    const BkInt64 flameTime = BkInt64(0.2 * f);
    if (m_flame) {
        // The strict test keeps the divisor above zero for any age from 0 up and the alpha below
        // 255. At 0.1 s the size is 0.025 and the alpha 127.
        if (e < flameTime) {
            // The position applies the size and colour stored last time.
            m_flame->SetPosition(m_startPoint);
            m_flame->SetSize(float(0.05 * double(e) / double(flameTime)));
            const BkUInt8 a = BkUInt8(BkInt32(double(e) * 255.0 / double(flameTime)) & 0xFF);
            m_flame->SetColour(W3dPackArgb({255, 255, 255, a}));
        } else {
            m_flame->SetVisible(0);
        }
    }
    if (m_spark) {
        m_spark->m_enabled = e < BkInt64(0.15 * f) ? 1 : 0;
        // Its flash over, the spark leaves the world (we keep our reference).
        if (!m_spark->m_enabled && m_spark->GetParent() == this)
            RemoveChild(m_spark);
    }
    if (m_smoke && e > flameTime)
        m_smoke->SetEmitting(0);
}

// --- perforating -----------------------------------------------------------------

void W3dShootPerforating::Setup(const char* flameTexture, BkInt32 hitKind, const kit::V3d& start,
                                const kit::V3d& end, const kit::V3d& normal)
{
    static const ImpactRow kRow{10000.0f, 0.3f, 6.0f, 3.5f, 0, nullptr, nullptr};
    SetupFirearm(flameTexture, hitKind, start, end, normal, kRow, 1.0f);
}

kit::V3d W3dShootPerforating::ParticlesOffset(double seconds, float fraction) const
{
    // The angle grows by 30 radians a second, so an age of 0.1 s gives 3 radians. Halfway through
    // the lifetime the radius is 10 and z is -0.15 of the length, which Update's half turn makes
    // 0.15 ahead of the middle.
    const double r = fraction;
    return {float(20.0 * r * std::cos(30.0 * seconds)), float(20.0 * r * std::sin(30.0 * seconds)),
            float((0.4 - 1.1 * r) * double(m_length))};
}

W3dShootPerforatingGun* W3dShootPerforatingGun::Create() { return W3dFinishShoot(new (std::nothrow) W3dShootPerforatingGun()); }

// --- projectile ------------------------------------------------------------------

void W3dShootProjectile::Setup(const char* flameTexture, BkInt32 hitKind, const kit::V3d& start,
                               const kit::V3d& end, const kit::V3d& normal)
{
    static const ImpactRow kRow{15000.0f, 0.3f, 6.0f, 2.0f, 1, nullptr, nullptr};
    // The projectiles' spark is drawn at half size; the perforating shots pass 1, which skips the
    // scaling step.
    SetupFirearm(flameTexture, hitKind, start, end, normal, kRow, 0.5f);
}

kit::V3d W3dShootProjectile::ParticlesOffset(double, float fraction) const
{
    // The same z as the spiral with no sideways part, so the age is not needed. The object passes
    // the middle of the line at 4/11 of the lifetime.
    return {0.0f, 0.0f, float((0.4 - 1.1 * double(fraction)) * double(m_length))};
}

W3dShootProjectileGun* W3dShootProjectileGun::Create() { return W3dFinishShoot(new (std::nothrow) W3dShootProjectileGun()); }

W3dShootProjectileRifle* W3dShootProjectileRifle::Create()
{
    return W3dFinishShoot(new (std::nothrow) W3dShootProjectileRifle());
}
