/*
 * Animates a ring of vertical jets around a fixed centre for a set time, in a drinking and an
 * eating form. Setup sizes the per-jet arrays and must come before Start, which draws new random
 * values and starts the clock. Update then advances each jet's phase and lets the subclass's
 * MoveJet place it, and Render draws one crossed beam per jet until the duration has passed. The
 * console commands at the end hang such a ring under the hero's node.
 */
#include "sfx/kedrinkwater.h"

#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"

#include "bkcommand.h"
#include "bklink.h"
#include "bkrandom.h"
#include "gractor.h"
#include "grspy.h"
#include "w3dobject.h"
#include "w3drenderutils.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"

#include "kit/clump.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(kedrinkwater)

BK_IMPLEMENT_CLASS(SfxJetRing, W3dNode)
BK_IMPLEMENT_CLASS(SfxDrinkWater, SfxJetRing)
BK_IMPLEMENT_CLASS(SfxEatDust, SfxJetRing)

namespace {

// A fresh angle offset of the ring.
float DrawOffset() { return (0.5f - BkRandom::DrawUniform()) * 45.0f; }

}  // namespace

SfxJetRing::SfxJetRing()
{
    m_renderPass = 1;
    m_clump = W3dCreateVisibilityClump(this, m_sphere);
}

SfxJetRing::~SfxJetRing()
{
    KeFxRelease(m_texture);
    RemoveAllChildren();
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

kit::Frame* SfxJetRing::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void SfxJetRing::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
}

void SfxJetRing::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

kit::V3d SfxJetRing::RingPoint(size_t i, float angle, float y) const
{
    // The jet's offset also varies its distance from the centre: an offset of 20 puts a jet 6
    // units outside the radius.
    const float rho = 0.3f * m_offsets[i] + m_radius;
    return {m_centre.x + rho * std::cos(angle), y, m_centre.z + rho * std::sin(angle)};
}

float SfxJetRing::GetJetHeight(size_t i) const { return JetHeight(i); }

void SfxJetRing::Setup(const kit::V3d& centre, BkUInt8 jetCount, float radius, float durationSeconds,
                       const char* texture, BkInt32 spin, float spinSpeed)
{
    // Jets are placed from this stored centre and not from the node, so the ring stays put when
    // its node moves.
    m_centre = centre;
    m_jetCount = jetCount;
    m_radius = radius;
    m_duration = KeFxTicks(double(durationSeconds));
    m_spin = spin;
    m_spinSpeed = spinSpeed;
    KeFxRelease(m_texture);
    m_texture = KeFxTexture(texture);
    const size_t n = jetCount;
    // All four arrays get the same length, which lets the other methods use one index for them.
    // With no jets the loop below is skipped, and with it the division by n.
    m_phases.assign(n, 0.0f);
    m_offsets.assign(n, 0.0f);
    m_points.assign(n, kit::V3d{});
    m_heights.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // Drawn first, because RingPoint reads it.
        m_offsets[i] = DrawOffset();
        const float angle = float(i) * 360.0f / float(n) + m_offsets[i];
        m_points[i] = RingPoint(i, angle, centre.y - BaseDrop());
        m_phases[i] = DrawPhase();
    }
}

void SfxJetRing::Start()
{
    m_running = true;
    m_start = W3dGameNow();
    // Makes the first Update's step count from this moment rather than from an earlier run.
    m_elapsed = 0;
    for (size_t i = 0; i < m_phases.size(); ++i) {
        m_phases[i] = DrawPhase();
        m_offsets[i] = DrawOffset();
        m_heights[i] = 0.0f;
    }
}

void SfxJetRing::Update()
{
    const BkInt64 before = m_elapsed;
    // Kept current even while stopped; the difference from the previous value is the step that
    // moves the phases.
    m_elapsed = W3dGameNow() - m_start;
    if (!m_running)
        return;
    // A jet is still moved at exactly the full duration. After that the ring stays stopped until
    // the next Start.
    if (m_elapsed > m_duration) {
        m_running = false;
        return;
    }
    m_alwaysVisible = 1;
    const float step = float(W3dTicksToSeconds(m_elapsed - before));
    const float seconds = float(W3dTicksToSeconds(m_elapsed));
    const size_t n = m_phases.size();
    for (size_t i = 0; i < n; ++i) {
        // Phases start at random values and advance equally, so the jets stay out of step with one
        // another.
        m_phases[i] += step;
        float angle = float(i) * 360.0f / float(n);
        // Without spin a jet keeps its even share of the circle, and its offset changes only its
        // distance from the centre.
        if (m_spin)
            angle += seconds * m_spinSpeed + m_offsets[i];
        MoveJet(i, angle);
    }
}

void SfxJetRing::Render()
{
    if (!m_running || m_elapsed > m_duration || !m_texture)
        return;
    const kit::Rgba colour = JetColour();
    kit::Raster* raster = KeFxRaster(m_texture);
    for (size_t i = 0; i < m_points.size(); ++i) {
        // A fresh width every frame: the jets flicker.
        const float halfWidth = (0.5f - BkRandom::DrawUniform()) * 11.0f + 6.0f;
        W3dDrawCrossQuadBeam(m_points[i], {0.0f, JetHeight(i), 0.0f}, halfWidth, raster, colour, nullptr, 0.0f,
                             1.0f);
    }
}

// --- drinking ---------------------------------------------------------------------

SfxDrinkWater* SfxDrinkWater::Create()
{
    auto* drink = new (std::nothrow) SfxDrinkWater();
    if (!drink)
        return nullptr;
    if (!drink->m_clump || !drink->Init()) {
        delete drink;
        return nullptr;
    }
    return drink;
}

// The spread sets the starting heights: phase 0 puts the base 150 below the centre, phase 1.2 puts
// it 42 above.
float SfxDrinkWater::DrawPhase() const { return BkRandom::DrawUniform() * 1.2f; }

void SfxDrinkWater::MoveJet(size_t i, float angle)
{
    // The base climbs 160 units a second from the jet's own height.
    m_points[i] = RingPoint(i, angle, m_centre.y + 160.0f * m_phases[i] - 150.0f);
}

BkUInt8 SfxDrinkWater::Grey() const
{
    // A ring without duration is already at its end: fully faded.
    if (m_duration <= 0)
        return 0;
    // Worked out in reals, then truncated (250 - 62.5 gives 187).
    const double grey = 250.0 - double(m_elapsed) * 250.0 / double(m_duration);
    // Limited before the conversion, since turning a real outside the byte's range into a byte is
    // undefined. Halfway through, the grey is 125.
    return BkUInt8(grey < 0.0 ? 0.0 : grey > 250.0 ? 250.0 : grey);
}

kit::Rgba SfxDrinkWater::JetColour() const
{
    // The fade is in the colour alone; alpha stays full.
    const BkUInt8 g = Grey();
    return {g, g, g, 255};
}

// --- eating -----------------------------------------------------------------------

SfxEatDust* SfxEatDust::Make()
{
    auto* eat = new (std::nothrow) SfxEatDust();
    if (!eat)
        return nullptr;
    if (!eat->m_clump || !eat->Init()) {
        delete eat;
        return nullptr;
    }
    return eat;
}

float SfxEatDust::DrawPhase() const { return BkRandom::DrawUniform() * 3.0f; }

float SfxEatDust::BounceHeight(float seconds) { return std::fabs(std::sin(6.0f * seconds) * 900.0f / std::exp(seconds)); }

void SfxEatDust::MoveJet(size_t i, float angle)
{
    // Here the base stays 80 below the centre and the height changes, whereas a drinking jet's
    // base climbs.
    m_points[i] = RingPoint(i, angle, m_centre.y - 80.0f);
    m_heights[i] = BounceHeight(m_phases[i]);
}

// --- the console's rings ----------------------------------------------------------

namespace {

constexpr BkUInt8 kCommandJets = 25;
constexpr float kCommandRadius = 60.0f;
constexpr float kCommandSpinSpeed = 20.0f;

// Sets the ring up around the hero, hangs it under the hero's node and starts
// it; 0 (nothing made) without a hero.
BkInt32 RingOnHero(SfxJetRing* (*make)(), float seconds, const char* texture)
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    if (!heroNode)
        return 0;
    SfxJetRing* ring = make();
    if (!ring)
        return 0;
    kit::V3d centre{};
    heroNode->GetWorldPosition(&centre);
    ring->Setup(centre, kCommandJets, kCommandRadius, seconds, texture, 0, kCommandSpinSpeed);
    if (!heroNode->AddChild(ring, heroNode->GetFrame())) {
        // The ring has no holder yet, so taking one reference and giving it back frees it.
        BkRefCounted::AddRef(ring);
        BkRefCounted::Release(ring);
        return 0;
    }
    ring->Start();
    return 1;
}

}  // namespace

BK_COMMAND(CmdDrink, "drink", "drink water SFX")
{
    // Create returns the derived type, so its address does not fit the parameter; the lambda
    // converts the pointer it returns.
    return RingOnHero([]() -> SfxJetRing* { return SfxDrinkWater::Create(); }, 2.0f, SfxDrinkWater::kTexture);
}

BK_COMMAND(CmdEat, "eat", "eat dust SFX")
{
    return RingOnHero([]() -> SfxJetRing* { return SfxEatDust::Make(); }, 3.5f, SfxEatDust::kTexture);
}
