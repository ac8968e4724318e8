/*
 * Manages six particle sprays and a dust emitter, holding one reference to each from construction
 * to destruction. Start() attaches four sprays around the set and makes it active; until then
 * Update() neither moves nor emits anything. SetMode() records the old and new distances and the
 * time of the change, from which Update() moves the sprays step by step and later releases the
 * dust. StartEmerge() and StopEmerge() handle the other two sprays, which hang on an actor's node
 * instead of this one. The console commands work on the set created last.
 */
#include "sfx/w3dburrowerparticles.h"

#include "sfx/kefxplace.h"
#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"
#include "sfx/kelasteffect.h"
#include "sfx/w3dsmokegravityemitter.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bklink.h"
#include "gractor.h"
#include "w3dobject.h"
#include "w3dvisibilityclump.h"
#include "wanimatedtexture.h"

#include "kit/clump.h"
#include "kit/frame.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

BK_LINK_HOOK(w3dburrowerparticles)

BK_IMPLEMENT_CLASS(W3dBurrowerParticlesSet, W3dNode)

namespace {

// In the order of the Spray enum, which indexes it: two sides, front, top, two emerge sprays.
// Equal ids still give each slot a node reference of its own.
constexpr const char* kSprayIds[W3dBurrowerParticlesSet::kSprayCount] = {
    "WO_PC_PART_W3DPARTICLES",      "WO_PC_PART_W3DPARTICLES",      "WO_PC_PART_FRONT_W3DPARTICLES",
    "WO_PC_PART_TOP_W3DPARTICLES",  "WO_PC_PART_FALL_W3DPARTICLES", "WO_PC_PART_FALL_W3DPARTICLES",
};
constexpr const char* kDustTexture = "WO_DEEPSAND_SMOKE_TEX";
constexpr float kLower = 100.0f;            // SetPosition's drop
constexpr double kDustDelay = 0.5;          // seconds after the mode change
constexpr float kEmergeSink = 100.0f;       // per frame of a transition
constexpr float kSprayTilt = -135.0f;       // degrees about x

// Indexed by mode. Each row holds lateral, sideZ, frontZ and topZ, then the transition in seconds,
// the dust flag and the place of the dust relative to the set.
const W3dBurrowerParticlesSet::Mode kModes[W3dBurrowerParticlesSet::kModeCount] = {
    {{1000.0f, 2700.0f, -1500.0f, -2000.0f}, 0.5f, false, {}},
    {{300.0f, 3000.0f, -1500.0f, -1000.0f}, 0.5f, true, {0.0f, 300.0f, 700.0f}},
    {{150.0f, 10000.0f, 11000.0f, 9500.0f}, 1.3f, false, {}},
    {{100.0f, 11000.0f, 12000.0f, 9100.0f}, 0.5f, false, {}},
    {{100.0f, 8500.0f, 9000.0f, 7000.0f}, 0.5f, false, {}},
    {{200.0f, 9000.0f, 10000.0f, 2000.0f}, 0.5f, true, {0.0f, 300.0f, 7000.0f}},
};

// The dust cloud of modes 1 (the break-out) and 5 (the dive).
W3dSmokeGravityEmitterParams DustCloud(BkUInt8 mode, const std::vector<std::string>* textures)
{
    // Any mode but 5 gets the break-out values, so a new dust row in kModes would use them unless
    // it is told apart here.
    const bool dive = mode == 5;
    W3dSmokeGravityEmitterParams p;
    p.rate = dive ? 12.0f : 10.0f;
    p.boxA = {-1000.0f, 100.0f, -1000.0f};
    p.boxB = {1000.0f, 0.0f, 1000.0f};
    p.lifetime = KeFxTicks(dive ? 3.5 : 4.5);
    p.rise = dive ? 2200.0f : 4000.0f;
    p.swayAmplitude = 1000.0f;
    p.swayFrequency = 0.5f;
    p.size = 1000.0f;
    p.growth = dive ? 700.0f : 2100.0f;
    p.colourStart = {240, 220, 170, 220};
    p.colourEnd = {205, 200, 100, 100};
    p.textures = textures;
    p.duration = KeFxTicks(dive ? 1.5 : 2.0);
    p.gravity = -9.81f;
    p.fallScale = dive ? 180.0f : 200.0f;
    return p;
}

}  // namespace

const W3dBurrowerParticlesSet::Mode& W3dBurrowerParticlesSet::ModeTable(BkUInt8 mode)
{
    // An unknown mode reads row 0 here, whereas SetMode() ignores it.
    return kModes[mode < kModeCount ? mode : 0];
}

W3dBurrowerParticlesSet* W3dBurrowerParticlesSet::Create()
{
    auto* set = new (std::nothrow) W3dBurrowerParticlesSet();
    if (!set)
        return nullptr;
    // The constructor cannot report a failure, so a missing clump is detected here. Missing sprays
    // do not count as one.
    if (!set->m_clump || !set->Init()) {
        delete set;
        return nullptr;
    }
    return set;
}

W3dBurrowerParticlesSet::W3dBurrowerParticlesSet()
{
    m_clump = W3dCreateVisibilityClump(this, m_sphere);
    for (int i = 0; i < kSprayCount; ++i)
        m_sprays[i] = KeFxLoadNode(kSprayIds[i]);
    m_dust = KeFxHeld(W3dSmokeGravityParticlesEmitterAutoStop::Create());
    SetMode(0);
    // SetMode(0) has just left zero distances in m_previous. Start() already places the sprays at
    // the mode's distances, so a glide up from zero would be added on top of that.
    m_previous = m_current;  // no glide at the start
    m_renderPass = 1;
}

W3dBurrowerParticlesSet::~W3dBurrowerParticlesSet()
{
    // The emerge sprays may hang on the creature's body.
    StopEmerge();
    // The children come off while the clump and its frame still exist; then the set gives back its
    // own references, and the clump goes last.
    RemoveAllChildren();
    for (W3dNode*& spray : m_sprays)
        KeFxDrop(spray);
    KeFxDrop(m_dust);
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

kit::Frame* W3dBurrowerParticlesSet::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dBurrowerParticlesSet::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
    // Update() counts its elapsed time from here, so entering the world again restarts the count.
    m_startTime = WGameTicks();
}

void W3dBurrowerParticlesSet::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

void W3dBurrowerParticlesSet::SetPosition(const kit::V3d& point) { m_position = {point.x, point.y - kLower, point.z}; }

void W3dBurrowerParticlesSet::SetMode(BkUInt8 mode)
{
    if (mode >= kModeCount)
        return;
    // Setting the mode already in force makes both sets of distances equal: the sprays stay put,
    // but modes 1 and 5 still drop their dust again.
    m_previous = m_current;
    m_modeChange = WGameTicks();
    const Mode& row = kModes[mode];
    m_current = row.offsets;
    m_transition = row.transition;
    if (row.dust && m_dust) {
        // The parameters keep only a pointer to this list, so it is static and lives on after the
        // call.
        static const std::vector<std::string> kTextures{kDustTexture};
        m_dust->SetParameters(DustCloud(mode, &kTextures));
        // Lets Update() release the dust once more for this mode change.
        m_fall = 0;
    }
    m_mode = mode;
}

void W3dBurrowerParticlesSet::PlaceSpray(Spray which, const kit::V3d& turn, const kit::V3d& offset, kit::V3d* placed)
{
    W3dNode* spray = m_sprays[which];
    if (!spray)
        return;
    // Attached first, so that the world position read further down is the one the spray has under
    // the set.
    AddChild(spray, GetFrame());
    kit::Frame* frame = spray->GetFrame();
    if (!frame)
        return;
    // Rotations about different axes do not commute: the order x, y, z is part of the resulting
    // direction.
    frame->Rotate({1.0f, 0.0f, 0.0f}, turn.x, kit::Combine::Postcombine);
    if (turn.y != 0.0f)
        frame->Rotate({0.0f, 1.0f, 0.0f}, turn.y, kit::Combine::Postcombine);
    if (turn.z != 0.0f)
        frame->Rotate({0.0f, 0.0f, 1.0f}, turn.z, kit::Combine::Postcombine);
    kit::V3d here{0.0f, 0.0f, 0.0f};
    spray->GetWorldPosition(&here);
    // The offset runs along the world axes, whatever way the spray was just turned.
    spray->SetWorldPosition(here + offset);
    // Written only when the spray was placed; on the early returns the caller's value stays as it
    // was.
    if (placed)
        *placed = here + offset;
}

void W3dBurrowerParticlesSet::Start()
{
    m_active = 1;
    const Offsets& o = m_current;
    kit::V3d first{0.0f, 0.0f, 0.0f};
    PlaceSpray(kSide1, {kSprayTilt, 45.0f, 40.0f}, {-o.lateral, 0.0f, o.sideZ}, &first);
    // The second side spray mirrors the first across the path.
    if (W3dNode* second = m_sprays[kSide2]) {
        AddChild(second, GetFrame());
        if (kit::Frame* frame = second->GetFrame()) {
            // The tilt is the same as the first spray's; only the turns about y and z change sign.
            frame->Rotate({1.0f, 0.0f, 0.0f}, kSprayTilt, kit::Combine::Postcombine);
            frame->Rotate({0.0f, 1.0f, 0.0f}, -45.0f, kit::Combine::Postcombine);
            frame->Rotate({0.0f, 0.0f, 1.0f}, -40.0f, kit::Combine::Postcombine);
        }
        if (!m_sprays[kSide1]) {
            // Without the first, from the set's own place.
            second->GetWorldPosition(&first);
            first = first + kit::V3d{-o.lateral, 0.0f, o.sideZ};
        }
        // `first` already holds the shift by -lateral and sideZ. In mode 0 it lies 1000 to one
        // side, and adding 2 x 1000 puts this spray 1000 to the other.
        second->SetWorldPosition(first + kit::V3d{2.0f * o.lateral, 0.0f, 0.0f});
    }
    PlaceSpray(kFront, {kSprayTilt, 0.0f, 0.0f}, {0.0f, 0.0f, o.frontZ}, nullptr);
    PlaceSpray(kTop, {kSprayTilt, 0.0f, 0.0f}, {0.0f, 0.0f, o.topZ}, nullptr);
}

void W3dBurrowerParticlesSet::Update()
{
    m_alwaysVisible = 1;
    if (!m_active)
        return;
    const BkInt64 now = WGameTicks();
    // The difference between the two elapsed values is the time since the last active update,
    // which scales the glide below.
    m_previousElapsed = m_elapsed;
    m_elapsed = now - m_startTime;
    // The attached sprays are children, so they follow the set's position without being moved
    // themselves.
    SetWorldPosition(m_position);
    if (now < m_modeChange)
        return;
    // The test for a positive transition also protects the divisions by it.
    if (now < m_modeChange + KeFxTicks(m_transition) && m_transition > 0.0f) {
        const float dt = float(double(m_elapsed - m_previousElapsed) / double(WTickFrequency()));
        const float t = m_transition;
        const float p = (m_previous.lateral - m_current.lateral) / (2.0f * t) * dt;
        // From mode 0 to 1, sideZ goes from 2700 to 3000 in 0.5 s, which is 600 per second: an
        // update of 0.02 s moves the sprays by 12.
        const float o = (m_current.sideZ - m_previous.sideZ) / t * dt;
        // The side sprays move in opposite directions along x: a smaller lateral distance makes p
        // positive, which brings both towards the middle.
        const struct {
            Spray spray;
            kit::V3d move;
        } glides[] = {
            {kSide1, {p, 0.0f, o}},
            {kSide2, {-p, 0.0f, o}},
            {kFront, {0.0f, 0.0f, (m_current.frontZ - m_previous.frontZ) / t * dt}},
            {kTop, {0.0f, 0.0f, (m_current.topZ - m_previous.topZ) / t * dt}},
        };
        for (const auto& g : glides)
            if (kit::Frame* frame = m_sprays[g.spray] ? m_sprays[g.spray]->GetFrame() : nullptr)
                frame->Translate(g.move, kit::Combine::Postcombine);
        // A fixed step per update, not scaled by dt like the glides: ten updates within a
        // transition lower the emerge sprays by 1000.
        if (m_emerge)
            for (Spray s : {kEmerge1, kEmerge2})
                if (kit::Frame* frame = m_sprays[s] ? m_sprays[s]->GetFrame() : nullptr)
                    frame->Translate({0.0f, -kEmergeSink, 0.0f}, kit::Combine::Postcombine);
    }
    const Mode& row = kModes[m_mode];
    // m_fall limits this to one release per mode change. Modes 1 and 5 also have a transition of
    // 0.5 s, so their dust starts just as the glide ends.
    if (row.dust && !m_fall && m_dust && now >= m_modeChange + KeFxTicks(kDustDelay)) {
        AddChild(m_dust, GetFrame());
        if (kit::Frame* frame = m_dust->GetFrame()) {
            // The emitter is reused, so without the reset the place of an earlier dust mode would
            // be added to this one.
            frame->SetIdentity();
            frame->Translate(row.dustPlace, kit::Combine::Postcombine);
        }
        m_dust->SetEmitting(1);
        m_fall = 1;
    }
}

GrActor* W3dBurrowerParticlesSet::GetEmergeActor() { return BkCast<GrActor>(m_emergeActor.Get()); }

void W3dBurrowerParticlesSet::StartEmerge(GrActor* actor, kit::Frame* frame1, kit::Frame* frame2)
{
    W3dNode* body = actor ? actor->GetNode() : nullptr;
    // Sprays that already hang must come off through StopEmerge() first, or they would be turned
    // and shifted a second time.
    if (m_emerge || !frame1 || !frame2 || !body)
        return;
    m_emergeActor.Assign(actor);
    const struct {
        Spray spray;
        kit::Frame* bone;
        float side;
    } hangs[] = {{kEmerge1, frame1, -500.0f}, {kEmerge2, frame2, 500.0f}};
    for (const auto& h : hangs) {
        W3dNode* spray = m_sprays[h.spray];
        if (!spray)
            continue;
        body->AddChild(spray, h.bone);
        if (kit::Frame* frame = spray->GetFrame()) {
            frame->Rotate({1.0f, 0.0f, 0.0f}, 180.0f, kit::Combine::Precombine);
            // Precombined, so the shift is applied before the half turn about x: from an identity
            // frame, (-500, 0, 1500) ends up at (-500, 0, -1500) relative to the bone.
            frame->Translate({h.side, 0.0f, 1500.0f}, kit::Combine::Precombine);
        }
    }
    // Set even when both sprays are missing, so that StopEmerge() still releases the actor.
    m_emerge = 1;
}

void W3dBurrowerParticlesSet::StopEmerge()
{
    if (!m_emerge)
        return;
    m_emerge = 0;
    // Each spray leaves whatever holds it: the creature's body, or nothing
    // once the body went with the creature.
    for (Spray s : {kEmerge1, kEmerge2}) {
        W3dNode* spray = m_sprays[s];
        if (!spray)
            continue;
        // The set's own reference keeps the spray alive when the parent lets go of it.
        if (W3dNode* parent = spray->GetParent())
            parent->RemoveChild(spray);
        // Clears the half turn, the shift and the sinking, so the next StartEmerge() begins from
        // identity again.
        if (kit::Frame* frame = spray->GetFrame())
            frame->SetIdentity();
    }
    m_emergeActor.Release();
}

// --- the console's particle set ----------------------------------------------------

namespace {

KeLastEffect g_lastSet;

// The last set, or null; `args` must hold exactly one argument.
W3dBurrowerParticlesSet* LastSetWithOneArgument(const BkCommandArgs& args)
{
    // Entry 0 is not the argument; the commands read theirs at index 1, hence a count of 2.
    if (args.Count() != 2)
        return nullptr;
    return BkCast<W3dBurrowerParticlesSet>(g_lastSet.Get());
}

}  // namespace

// The new set is inactive and shows no sprays until "toggleparticlesset 1" calls Start(). An
// earlier set stays in the scene, but the commands no longer reach it.
BK_COMMAND(CmdParticlesSet, "particlesset", "creates the burrower particlesSet")
{
    W3dNode* root = KeFxCameraSceneRoot();
    if (!root)
        return 0;
    W3dBurrowerParticlesSet* set = W3dBurrowerParticlesSet::Create();
    if (!set)
        return 0;
    root->AddChild(set, root->GetFrame());
    g_lastSet.Set(set);
    set->SetPosition(KeFxOnGround(root, kKeFxCommandSpot));
    return 1;
}

BK_COMMAND(CmdToggleParticlesSet, "toggleparticlesset", "start(1)/stop(0) the particlesSet")
{
    W3dBurrowerParticlesSet* set = LastSetWithOneArgument(args);
    BkInt32 value = 0;
    if (!set || !BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &value))
        return 0;
    // Only the low eight bits count, so 257 starts the set too. Any other value just clears the
    // flag: the sprays stay attached where they are, and Update() no longer moves them.
    if (BkUInt8(value) == 1)
        set->Start();
    else
        set->m_active = 0;
    return 1;
}

BK_COMMAND(CmdParticlesMode, "particlesmode", "change the mode to the specified one")
{
    W3dBurrowerParticlesSet* set = LastSetWithOneArgument(args);
    BkInt32 mode = 0;
    if (!set || !BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &mode))
        return 0;
    // The cast keeps the low eight bits: 257 selects mode 1, while -1 becomes 255 and is ignored.
    set->SetMode(BkUInt8(mode));  // a mode above 5 changes nothing
    return 1;
}
