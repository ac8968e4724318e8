// The burrowing creature's skills: a straight move at a speed over a distance
// and its variants, which only switch the modes, positions and flags of the
// effects the creature made once (its deformations, particle set, torus and
// thunders), start and stop its sounds and shake the game camera; and a
// timed wait. Every effect the creature may lack is skipped, and nothing is
// shaken or checked without a game camera.
#include "keburrowercollapse.h"
#include "keburrowerdiveaftergetout.h"
#include "keburrowergetintosand.h"
#include "keburrowergetoutofsand.h"
#include "keburrowergetoutofsandcurved.h"
#include "keburrowermove.h"
#include "keburrowermoveoversand.h"
#include "keburrowermoveunderground.h"
#include "keburrowerwait.h"

#include "camera/kecamera.h"
#include "frontend/kefrontend.h"
#include "sfx/w3dburrowerdeformation.h"
#include "sfx/w3dburrowerparticles.h"
#include "sfx/w3dburrowertorus.h"
#include "sfx/w3dthunders.h"
#include "skills/keskillanims.h"

#include "bkframe.h"
#include "bklink.h"
#include "bkrandom.h"
#include "grskillanim.h"
#include "grspy.h"
#include "pusoundsource.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdchanneldata.h"
#include "rdskeletoninstance.h"
#include "w3dnode.h"
#include "wscene.h"

#include "kit/frame.h"
#include "kit/skinanim.h"

#include <cmath>

BK_LINK_HOOK(keburrowerskills)

namespace {

constexpr float kArrived = 5.0f;
constexpr BkUInt32 kSeed = 3000;
constexpr float kMoveBlend = 0.5f;
constexpr float kScreamBlend = 1.0f;
constexpr BkInt32 kScreamProfile = 25;
constexpr float kScreamSpeed = 30.0f;
constexpr float kWaitBlend = 0.25f;
constexpr float kWaitEndBlend = 1.0f;
// The neck bones the emerge sprays hang on.
constexpr BkInt32 kNeck3 = 118;
constexpr BkInt32 kNeck4 = 119;
// The break-out bulge stands this far off the creature, in world axes.
constexpr float kBreakOutAheadX = 800.0f;
constexpr float kBreakOutAheadZ = 200.0f;

// One damped oscillation of the camera: amplitude, angular frequency,
// damping, delay in seconds.
struct Shake {
    float amplitude, frequency, damping, delay;
};

// A rise, a sink and the key range of a bulge brought into the scene.
struct Bulge {
    float riseDepth, riseSeconds;
    float sinkDepth, sinkSeconds, sinkDelay;
    BkInt32 firstKey, lastKey;
    float blend;
};
constexpr Bulge kUnderSandBulge{400.0f, 1.0f, 500.0f, 1.6f, 3.6f, 1, 8, 0.6f};
constexpr Bulge kBreakOutBulge{100.0f, 0.4f, 100.0f, 1.0f, 2.5f, 1, 4, 1.0f};

W3dBurrowerDeformation* UnderSand(KeBurrower* b)
{
    return b ? BkCast<W3dBurrowerDeformation>(b->GetUnderSandDeformation()) : nullptr;
}
W3dBurrowerDeformation* BreakOut(KeBurrower* b)
{
    return b ? BkCast<W3dBurrowerDeformation>(b->GetBreakOutDeformation()) : nullptr;
}
W3dBurrowerParticlesSet* Particles(KeBurrower* b) { return b ? BkCast<W3dBurrowerParticlesSet>(b->GetParticles()) : nullptr; }
W3dBurrowerTorus* Torus(KeBurrower* b) { return b ? BkCast<W3dBurrowerTorus>(b->GetTorus()) : nullptr; }
W3dThunders* Thunders(KeBurrower* b) { return b ? BkCast<W3dThunders>(b->GetLightning()) : nullptr; }
PuSoundSource* Sound(KeBurrower* b, KeBurrower::Sound which) { return b ? b->GetSound(which) : nullptr; }

// The scheduler's camera when it is the game camera.
KeCamera* GameCamera()
{
    GrSpy* spy = GrSpy::GetInstance();
    return spy ? BkCast<KeCamera>(spy->GetCamera()) : nullptr;
}

void ShakeCamera(const Shake& roll, const Shake& vertical)
{
    KeCamera* camera = GameCamera();
    if (!camera)
        return;
    camera->StartRollShake(roll.amplitude, roll.frequency, roll.damping, roll.delay);
    camera->StartVerticalShake(vertical.amplitude, vertical.frequency, vertical.damping, vertical.delay);
}

// A set not started yet is started (keeping its mode); a running one
// switches to the mode.
void WakeParticles(KeBurrower* b, BkUInt8 mode)
{
    W3dBurrowerParticlesSet* set = Particles(b);
    if (!set)
        return;
    if (!set->IsActive())
        set->Start();
    else
        set->SetMode(mode);
}

// A bulge that no longer plays joins the scene and starts its rise, sink and
// key loop; true when it was brought in. One whose keys cannot play that
// range is taken out again rather than left standing still.
bool BringIn(W3dBurrowerDeformation* bulge, const Bulge& how)
{
    if (!bulge || bulge->m_running)
        return false;
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root)
        return false;
    root->AddChild(bulge, root->GetFrame());
    bulge->StartRise(how.riseDepth, how.riseSeconds);
    bulge->StartSink(how.sinkDepth, how.sinkSeconds, how.sinkDelay);
    if (!bulge->StartRange(how.firstKey, how.lastKey, how.blend)) {
        if (W3dNode* parent = bulge->GetParent())
            parent->RemoveChild(bulge);
        return false;
    }
    return true;
}

// The storm faces the way the creature does, so that its strikes fall about
// and ahead of it, where the camera that chases it looks, whatever way it
// comes: in the world's axes a storm far off in its +z falls behind a
// camera that looks the other way.
void TurnThunders(W3dThunders* thunders, KeBurrower* b) { thunders->SetHeading(KeForward(b)); }

void SwitchThunders(KeBurrower* b, BkInt32 mode)
{
    if (W3dThunders* thunders = Thunders(b)) {
        if (!thunders->m_active)
            thunders->m_active = 1;
        thunders->SetMode(mode);
        TurnThunders(thunders, b);
    }
}

void PlaceThunders(KeBurrower* b, const kit::V3d& p)
{
    if (W3dThunders* thunders = Thunders(b)) {
        thunders->SetPosition(p);
        TurnThunders(thunders, b);
    }
}

void StartTorus(KeBurrower* b)
{
    if (W3dBurrowerTorus* torus = Torus(b); torus && !torus->IsRunning())
        torus->Start();
}

void StopTorus(KeBurrower* b)
{
    if (W3dBurrowerTorus* torus = Torus(b); torus && torus->IsRunning())
        torus->Stop();
}

void PlaceTorus(KeBurrower* b, const kit::V3d& p)
{
    if (W3dBurrowerTorus* torus = Torus(b))
        torus->SetPosition(p);
}

void PlaceParticles(KeBurrower* b, const kit::V3d& p)
{
    if (W3dBurrowerParticlesSet* set = Particles(b))
        set->SetPosition(p);
}

void PlaceUnderSand(KeBurrower* b, const kit::V3d& p)
{
    if (W3dBurrowerDeformation* bulge = UnderSand(b))
        bulge->SetPosition(p);
}

// A configured speed factor, or 1.0 when it is not above 0.
float SpeedFactor(float factor) { return factor > 0.0f ? factor : 1.0f; }

// Acquires the named animation and answers its length in ticks (0 without one).
BkInt64 AnimationLength(const BkString& name)
{
    RdAnim* anim = KeLibraryAnimation(name);
    return anim && anim->GetAnimation() ? KeTicks(anim->GetAnimation()->Duration()) : 0;
}

}  // namespace

// ---- MS_BURROWER_MOVE

KeBurrower* BurrowerMoveSkill::Burrower() const { return BkCast<KeBurrower>(GetActor()); }

void BurrowerMoveSkill::PostCreate()
{
    m_wantsAnim = 1;
    m_screams = 1;
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_animName = p->strings[0];
        m_animSpeed = p->numbers[0].real;
        m_screamAnimName = p->strings[1];
    }
    // Without a scream animation there is no scream.
    m_screamLength = AnimationLength(m_screamAnimName);
    m_nextScream = 0;
    m_screaming = 0;
    // Every creature skill gives the same storm from here.
    BkRandom::s_uniformState = kSeed;
}

void BurrowerMoveSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        KeStartStraightMove(GetActor(), *p, m_remaining, m_speed, m_velocity);
}

void BurrowerMoveSkill::Enter()
{
    if (m_wantsAnim)
        if (RdAnimChannelData* data =
                GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kMoveBlend), 1, 1, 1.0f))
            data->SetSpeedFactor(SpeedFactor(m_animSpeed));
    m_clock.Reset();
    if (m_screams)
        m_nextScream = KeTimeAfter(double(BkRandom::DrawUniform()) * 2.0);
}

BkInt32 BurrowerMoveSkill::Update()
{
    m_clock.Update();
    if (m_wantsAnim && !m_channelId)
        return Failed(0);
    if (m_remaining < kArrived)
        return Succeeded();
    if (!KeStepStraightMove(GetActor(), m_clock.m_delta, m_remaining, m_speed, m_velocity))
        return Failed(0);
    Running();
    const BkInt64 now = KeNow();
    // A scream of no length is no scream.
    const bool screams = m_screams && m_screamLength > 0;
    if (screams && now > m_nextScream && !m_screaming) {
        if (RdAnimChannelData* data = GrPlaySkillAnim(GetActor(), m_screamChannelId, m_screamAnimName,
                                                      KeTicks(kScreamBlend), kScreamProfile, 1, 1.0f))
            data->SetSpeed(kScreamSpeed);
        KePlayGameSound(Sound(Burrower(), KeBurrower::kScream));
        m_nextScream = now;
        m_screaming = 1;
    }
    if (screams && now > m_nextScream + m_screamLength) {
        GrStopSkillAnim(GetActor(), m_screamChannelId, KeTicks(kScreamBlend));
        m_screaming = 0;
        // The next scream 2 to 4 s after this one ended.
        m_nextScream += m_screamLength + KeTicks(2.0 + double(BkRandom::DrawUniform()) * 2.0);
    }
    return 1;
}

void BurrowerMoveSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kMoveBlend));
    KeStopGameSound(Sound(Burrower(), KeBurrower::kScream));
    if (m_screams && m_screaming)
        GrStopSkillAnim(GetActor(), m_screamChannelId, KeTicks(kScreamBlend));
}

// ---- MS_BURROWER_MOVEUNDERGROUND

void BurrowerMoveUndergroundSkill::PostCreate()
{
    BurrowerMoveSkill::PostCreate();
    m_screams = 0;
    m_wantsAnim = 1;
}

void BurrowerMoveUndergroundSkill::Enter()
{
    KeBurrower* b = Burrower();
    SwitchThunders(b, 0);
    WakeParticles(b, 0);
    if (W3dBurrowerDeformation* bulge = UnderSand(b); BringIn(bulge, kUnderSandBulge))
        bulge->m_bob = 1;
    BurrowerMoveSkill::Enter();
    KePlayGameSound(Sound(b, KeBurrower::kMoveUnder));
    ShakeCamera({2.0f, 1000.0f, 0.6f, 0.0f}, {60.0f, 2000.0f, 1.3f, 0.0f});
}

BkInt32 BurrowerMoveUndergroundSkill::Update()
{
    KeBurrower* b = Burrower();
    const kit::V3d p = KeWorldPosition(GetActor());
    PlaceThunders(b, p);
    PlaceParticles(b, p);
    PlaceUnderSand(b, p);
    return BurrowerMoveSkill::Update();
}

void BurrowerMoveUndergroundSkill::Leave()
{
    KeBurrower* b = Burrower();
    if (W3dThunders* thunders = Thunders(b); thunders && thunders->m_active)
        thunders->m_active = 0;
    // The bulge stops where it stands, still in the scene.
    if (W3dBurrowerDeformation* bulge = UnderSand(b)) {
        bulge->m_bob = 0;
        bulge->Stop();
    }
    KeStopGameSound(Sound(b, KeBurrower::kMoveUnder));
    BurrowerMoveSkill::Leave();
}

// ---- MS_BURROWER_MOVEOVERSAND

void BurrowerMoveOverSandSkill::Enter()
{
    KeBurrower* b = Burrower();
    SwitchThunders(b, 4);
    WakeParticles(b, 4);
    BurrowerMoveSkill::Enter();
    KePlayGameSound(Sound(b, KeBurrower::kMoveOver));
    ShakeCamera({1.0f, 800.0f, 0.1f, 0.0f}, {10.0f, 2000.0f, 0.2f, 0.0f});
}

BkInt32 BurrowerMoveOverSandSkill::Update()
{
    KeBurrower* b = Burrower();
    const kit::V3d p = KeWorldPosition(GetActor());
    PlaceParticles(b, p);
    PlaceUnderSand(b, p);
    return BurrowerMoveSkill::Update();
}

void BurrowerMoveOverSandSkill::Leave()
{
    KeStopGameSound(Sound(Burrower(), KeBurrower::kMoveOver));
    BurrowerMoveSkill::Leave();
}

// ---- MS_BURROWER_GETOUTOFSAND

void BurrowerGetOutOfSandSkill::PostCreate()
{
    BurrowerMoveSkill::PostCreate();
    m_screams = 0;
}

void BurrowerGetOutOfSandSkill::Enter()
{
    KeBurrower* b = Burrower();
    WakeParticles(b, 1);
    BringIn(BreakOut(b), kBreakOutBulge);
    if (KeCamera* camera = GameCamera())
        camera->CheckSecondFollowedActor();
    BurrowerMoveSkill::Enter();
    KePlayGameSound(Sound(b, KeBurrower::kGetOut));
    if (W3dBurrowerParticlesSet* set = Particles(b)) {
        RdAnimController* controller = KeController(GetActor());
        RdSkeletonInstance* skeleton = controller ? controller->GetSkeletonInstance() : nullptr;
        if (skeleton)
            set->StartEmerge(GetActor(), skeleton->FindBoneFrame(kNeck4), skeleton->FindBoneFrame(kNeck3));
    }
}

BkInt32 BurrowerGetOutOfSandSkill::Update()
{
    KeBurrower* b = Burrower();
    kit::V3d p = KeWorldPosition(GetActor());
    PlaceParticles(b, p);
    // The break-out bulge stands off the creature in world axes, whatever
    // way it faces.
    p.z += kBreakOutAheadZ;
    p.x += kBreakOutAheadX;
    if (W3dBurrowerDeformation* bulge = BreakOut(b))
        bulge->SetPosition(p);
    return BurrowerMoveSkill::Update();
}

void BurrowerGetOutOfSandSkill::Leave()
{
    KeStopGameSound(Sound(Burrower(), KeBurrower::kGetOut));
    BurrowerMoveSkill::Leave();
}

// ---- MS_BURROWER_GETOUTOFSANDCURVED

void BurrowerGetOutOfSandCurvedSkill::PostCreate()
{
    BurrowerMoveSkill::PostCreate();
    m_screams = 0;
}

void BurrowerGetOutOfSandCurvedSkill::Enter()
{
    WakeParticles(Burrower(), 1);
    BurrowerMoveSkill::Enter();
}

BkInt32 BurrowerGetOutOfSandCurvedSkill::Update()
{
    KeBurrower* b = Burrower();
    const kit::V3d p = KeWorldPosition(GetActor());
    PlaceParticles(b, p);
    PlaceUnderSand(b, p);
    return BurrowerMoveSkill::Update();
}

// ---- MS_BURROWER_DIVEAFTERGETOUT

void BurrowerDiveAfterGetOutSkill::PostCreate()
{
    BurrowerMoveSkill::PostCreate();
    m_screams = 0;
}

void BurrowerDiveAfterGetOutSkill::Enter()
{
    KeBurrower* b = Burrower();
    WakeParticles(b, 5);
    StartTorus(b);
    BurrowerMoveSkill::Enter();
}

BkInt32 BurrowerDiveAfterGetOutSkill::Update()
{
    KeBurrower* b = Burrower();
    const kit::V3d p = KeWorldPosition(GetActor());
    PlaceTorus(b, p);
    PlaceUnderSand(b, p);
    return BurrowerMoveSkill::Update();
}

void BurrowerDiveAfterGetOutSkill::Leave()
{
    StopTorus(Burrower());
    BurrowerMoveSkill::Leave();
}

// ---- MS_BURROWER_GETINTOSAND

void BurrowerGetIntoSandSkill::PostCreate()
{
    BurrowerMoveSkill::PostCreate();
    m_screams = 0;
}

void BurrowerGetIntoSandSkill::Enter()
{
    KeBurrower* b = Burrower();
    WakeParticles(b, 5);
    StartTorus(b);
    BurrowerMoveSkill::Enter();
    KePlayGameSound(Sound(b, KeBurrower::kGetIn));
    ShakeCamera({3.0f, 800.0f, 1.0f, 1.5f}, {60.0f, 1000.0f, 2.0f, 1.5f});
}

BkInt32 BurrowerGetIntoSandSkill::Update()
{
    KeBurrower* b = Burrower();
    const kit::V3d p = KeWorldPosition(GetActor());
    PlaceTorus(b, p);
    PlaceUnderSand(b, p);
    return BurrowerMoveSkill::Update();
}

void BurrowerGetIntoSandSkill::Leave()
{
    KeBurrower* b = Burrower();
    StopTorus(b);
    KeStopGameSound(Sound(b, KeBurrower::kGetIn));
    BurrowerMoveSkill::Leave();
}

// ---- MS_BURROWER_COLLAPSE

void BurrowerCollapseSkill::PostCreate()
{
    BurrowerMoveSkill::PostCreate();
    m_screams = 0;
}

void BurrowerCollapseSkill::Enter()
{
    KeBurrower* b = Burrower();
    WakeParticles(b, 2);
    BurrowerMoveSkill::Enter();
    KePlayGameSound(Sound(b, KeBurrower::kCollapse));
    ShakeCamera({6.0f, 800.0f, 1.7f, 1.15f}, {90.0f, 1000.0f, 1.7f, 1.25f});
}

BkInt32 BurrowerCollapseSkill::Update()
{
    KeBurrower* b = Burrower();
    const kit::V3d p = KeWorldPosition(GetActor());
    PlaceTorus(b, p);
    PlaceUnderSand(b, p);
    return BurrowerMoveSkill::Update();
}

void BurrowerCollapseSkill::Leave()
{
    KeStopGameSound(Sound(Burrower(), KeBurrower::kCollapse));
    BurrowerMoveSkill::Leave();
}

// ---- MS_BURROWER_WAIT

void BurrowerWaitSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_animName = p->strings[0];
        m_animSpeed = p->numbers[1].real;
        m_secondAnimName = p->strings[1];
    }
    // The second animation is acquired, never played.
    AnimationLength(m_secondAnimName);
    BkRandom::s_uniformState = kSeed;
}

void BurrowerWaitSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_end = KeTimeAfter(double(p->numbers[0].real));
}

void BurrowerWaitSkill::Enter()
{
    KeBurrower* b = BkCast<KeBurrower>(GetActor());
    WakeParticles(b, 3);
    if (W3dBurrowerParticlesSet* set = Particles(b))
        set->StopEmerge();
    if (RdAnimChannelData* data = GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kWaitBlend), 1, 1, 1.0f))
        data->SetSpeedFactor(SpeedFactor(m_animSpeed));
    m_clock.Reset();
}

BkInt32 BurrowerWaitSkill::Update()
{
    if (KeNow() > m_end)
        return Succeeded();
    m_clock.Update();
    return Running();
}

void BurrowerWaitSkill::Leave() { GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kWaitEndBlend)); }
