// The jump-down and climb skills: one move in three animated phases (start
// in place, the jump or climb carried by the animation's own motion and
// ended exactly on the ground found at its end, the landing or standing up
// in place), the player's input off from Enter to Leave.
#include "kenormalclimboneheightweapon.h"
#include "kenormaljumpdownweapon.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "frontend/kefrontend.h"
#include "grcontactmove.h"
#include "grskillanim.h"
#include "grskillregistry.h"
#include "pulistener.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdchanneldata.h"
#include "skills/keskillanims.h"
#include "w3dnode.h"
#include "wcollision.h"

#include "kit/frame.h"
#include "kit/keyblock.h"
#include "kit/matrix.h"
#include "kit/skinanim.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(kejumpskills)

namespace {

const char* const kStartSound = "H_JUMP_START_S2DSB";
// The longest blend of a phase animation, in seconds.
constexpr float kPhaseBlend = 0.125f;
// The skill succeeds this far into the end animation.
constexpr float kEndLead = 0.25f;
// The ground is looked for this far above and below the move's end point.
constexpr float kArrivalProbe = 20.0f;
// A move whose end has no ground is drawn back along its way by this much
// at a time until its end has; by more on a way longer than this many such
// steps, which is tried at that many ends at most.
constexpr float kLandingStep = 5.0f;
constexpr int kLandingTries = 64;
// Coming down, the ground under the body is looked for from this far above
// its feet: as far as the feet reach up on foot (the top of the ledge it
// stands on, or a step up in its way).
constexpr float kRimProbe = 25.0f;
// A jump's step that the sweep lets go this much less far than planned is
// cut short by what it met.
constexpr float kCutTolerance = 0.01f;
// Where its way is cut short, the ground it lands on is looked for this far
// below its feet.
constexpr float kLandingReach = 1000.0f;
// Ground this much beyond the probe's reach still counts (rounding).
constexpr float kLandingTolerance = 0.01f;
// The fastest a climb catches up the way across the ground its ledge's face
// held back, in units a second; and how near the way's end it stands when
// it has come.
constexpr float kClimbCatchUp = 300.0f;
constexpr float kClimbSettled = 0.01f;
// Ground this near under the feet (above or below) is what they stand on.
constexpr float kClimbOnGround = 1.0f;

float DurationOf(const RdAnim* anim) { return anim && anim->GetAnimation() ? anim->GetAnimation()->Duration() : 0.0f; }

// The ground a move whose highest point is `top` lands on at `end`: the
// first ground met going down from above the move there (what stands on
// the ground under the end, a ledge's top, is met first), when it lies
// within kArrivalProbe of the end's height.
bool LandingGround(WScene* scene, const kit::V3d& end, float top, float* height, BkUInt32** word)
{
    return scene &&
           W3dGetGroundHeightCached(scene, end, top + kArrivalProbe - end.y, -kArrivalProbe, height, word, nullptr,
                                    true) &&
           std::fabs(*height - end.y) <= kArrivalProbe + kLandingTolerance;
}

// Where the channel's animation stands now, in seconds: its key block's time.
float PlayedTime(const RdAnimChannelData* data)
{
    const kit::KeyBlock* block = data->GetOwnKeyBlock();
    return block ? block->GetTime() : data->GetCurrentTime();
}

}  // namespace

NormalJumpDownSkill::~NormalJumpDownSkill()
{
    ReleaseChannelData();
    if (m_startSound)
        PuReleaseSource(m_startSound);
    m_startSound = nullptr;
}

void NormalJumpDownSkill::ReleaseChannelData()
{
    if (m_channelData)
        BkRefCounted::Release(m_channelData);
    m_channelData = nullptr;
}

void NormalJumpDownSkill::CreateStartSound()
{
    auto* source = new (std::nothrow) Pu2dSoundSource();
    if (!source)
        return;
    BkRefCounted::AddRef(source);
    source->SetSound(kStartSound);
    source->SetParam1(1);
    m_startSound = source;
}

void NormalJumpDownSkill::PostCreate()
{
    m_phase = 0;
    CreateStartSound();
    const GrSkillParameters* p = KeParameters(this);
    m_animName = p ? p->strings[0] : BkString();
    m_startStarted = m_jumpStarted = m_endStarted = 0;
    m_channelId = 0;
    m_endAnimName = p ? p->strings[4] : BkString();
    m_startAnimName = p ? p->strings[3] : BkString();
    m_material = 0;
    m_landingNormal = {0.0f, 1.0f, 0.0f};
    m_channelData = nullptr;
}

void NormalJumpDownSkill::Enter()
{
    m_inputHold.Take();
    GrActor* actor = GetActor();
    if (RdAnimController* controller = KeController(actor))
        controller->RampDownAll(0.1f);
    const RdAnim* jump = KeLibraryAnimation(m_animName);
    m_jumpVelocity = {0.0f, 0.0f, 0.0f};
    W3dNode* node = KeNodeOf(actor);
    if (jump) {
        kit::Frame* frame = node ? node->GetFrame() : nullptr;
        m_jumpVelocity = frame ? kit::V3dTransformVector(jump->GetVelocity(), *frame->GetLTM()) : jump->GetVelocity();
    }
    const kit::V3d p0 = KeWorldPosition(actor);
    m_lastPosition = p0;
    m_wayHeight = p0.y;
    const float seconds = KeSeconds(KeTicks(DurationOf(jump)));
    m_flightLeft = seconds;
    const kit::V3d travel = m_jumpVelocity * seconds;
    const kit::V3d end = p0 + travel;
    // The move lands on ground: where its end has none at its height (past
    // a ledge's side edge, over a lower one, into what stands at its foot),
    // its way along the ground is cut back to the farthest end that has.
    WScene* scene = node ? node->GetScene() : nullptr;
    const float top = std::max(p0.y, end.y);
    const float along = std::hypot(travel.x, travel.z);
    float height = 0.0f;
    BkUInt32* word = nullptr;
    float share = 1.0f;
    bool landed = LandingGround(scene, end, top, &height, &word);
    // A way of no measurable length is not searched.
    const float stride = std::max(kLandingStep, along / kLandingTries);
    for (int i = 1; !landed && std::isfinite(along) && float(i) * stride < along; ++i) {
        share = 1.0f - float(i) * stride / along;
        landed = LandingGround(scene, {p0.x + travel.x * share, end.y, p0.z + travel.z * share}, top, &height, &word);
    }
    if (landed) {
        m_arrivalHeight = height;
        m_material = word ? BkInt32(*word & 0xFF) : 0;
        m_jumpVelocity.x *= share;
        m_jumpVelocity.z *= share;
        // The move then ends exactly on the ground.
        if (seconds > 0.0f)
            m_jumpVelocity.y = (height - p0.y) / seconds;
    } else {
        m_arrivalHeight = end.y;
    }
    m_phaseEnd = 0;
    m_phase = 0;
    m_clock.Reset();
}

BkInt32 NormalJumpDownSkill::PlayPhaseAnim(BkInt32& started, const BkString& name, BkUInt16& channelId, BkInt32 loop)
{
    RdAnimController* controller = KeController(GetActor());
    const BkInt32 over = !channelId || !controller || !controller->IsChannelActive(channelId) || KeNow() >= m_phaseEnd;
    if (started)
        return over ? 0 : 1;
    // The phase's first step starts its animation; one the library cannot
    // give ends the phase.
    started = 1;
    ReleaseChannelData();
    const RdAnim* anim = KeLibraryAnimation(name);
    if (!anim)
        return 0;
    const float duration = DurationOf(anim);
    BkGameTimer* clock = BkGameTimer::Get();
    m_phaseEnd = KeTimeAfter(duration) + 3 * (clock ? clock->m_lastDelay : 0);
    const float blend = std::max(0.0f, std::min(duration, kPhaseBlend));
    channelId = 0;
    if (RdAnimChannelData* data = GrPlaySkillAnim(GetActor(), channelId, name, KeTicks(blend), 1, loop, 1.0f)) {
        BkRefCounted::AddRef(data);
        m_channelData = data;
    }
    return 1;
}

void NormalJumpDownSkill::MoveStep(float seconds)
{
    // Coming down, the body meets walls and bodies as on foot: the way
    // sideways is swept (up to what it meets and along it), the fall is the
    // jump's own. A climb rises over the edge of what it climbs, which a
    // sweep at the height it starts from would meet: its way is its own.
    //
    // Nor does it come down into what it jumps off, nor into what rises in
    // its way: the way runs straight from the top to the landing and cuts
    // the ledge's rim, so over the ledge the body keeps to its top until it
    // is past the rim, then drops onto the way; over ground that rises
    // within the feet's reach (the step above the one it jumped from, the
    // drop seen past the top step's far edge) it steps up onto it as on
    // foot. (Sunk into the ledge, it was held there by the ledge's own edges
    // at a fine frame rate, and stood in it where it landed; sunk into the
    // top step, it came out of it back through its riser and down to the
    // landing's height inside the steps.)
    //
    // Where what it meets cuts its way short (a wall, a post, another body),
    // it lands on the ground under where it stops, not at the height the
    // landing had at the end of the whole way: the rest of the way comes
    // down to that ground by the jump's end.
    kit::V3d step = m_jumpVelocity * seconds;
    W3dNode* node = KeNodeOf(GetActor());
    if (m_jumpVelocity.y <= 0.0f) {
        const kit::V3d planned = step;
        GrComputeSweptMove(GetActor(), &step);
        const kit::V3d from = KeWorldPosition(GetActor());
        WScene* scene = node ? node->GetScene() : nullptr;
        const float plannedLength = std::hypot(planned.x, planned.z);
        const float along = plannedLength > 0.0f ? (step.x * planned.x + step.z * planned.z) / plannedLength : 0.0f;
        float landing = 0.0f;
        BkUInt32* word = nullptr;
        if (scene && along < plannedLength - kCutTolerance &&
            W3dGetGroundHeightCached(scene, {from.x + step.x, from.y, from.z + step.z}, kRimProbe, -kLandingReach,
                                     &landing, &word, nullptr, true)) {
            m_arrivalHeight = landing;
            m_material = word ? BkInt32(*word & 0xFF) : 0;
            // Ground above the way (the body kept to it) is where it lands.
            if (landing >= m_wayHeight) {
                m_wayHeight = landing;
                m_jumpVelocity.y = 0.0f;
            } else {
                m_jumpVelocity.y = (landing - m_wayHeight) / std::max(m_flightLeft, seconds);
            }
            step.y = m_jumpVelocity.y * seconds;
        }
        m_flightLeft = std::max(m_flightLeft - seconds, 0.0f);
        m_wayHeight += step.y;
        step.y = std::min(m_wayHeight - from.y, 0.0f);
        float ground = 0.0f;
        if (scene &&
            W3dGetGroundHeightCached(scene, {from.x + step.x, from.y, from.z + step.z}, kRimProbe, step.y, &ground,
                                     nullptr, nullptr, true) &&
            ground > from.y + step.y)
            step.y = ground - from.y;
    }
    if (!node)
        return;
    node->SetWorldPosition(KeWorldPosition(GetActor()) + step);
    // Coming down past the rim of what it jumps off (or beside what rises in
    // its way), the body's side reaches back into the face below the rim
    // while its axis is past it: it comes out of that face the least way,
    // sideways, as a body stepping down a ledge on foot does.
    if (m_jumpVelocity.y <= 0.0f) {
        kit::V3d out{0.0f, 0.0f, 0.0f};
        if (GrComputeSweptMove(GetActor(), &out) && (out.x != 0.0f || out.z != 0.0f))
            node->SetWorldPosition(KeWorldPosition(GetActor()) + out);
    }
}

BkInt32 NormalJumpDownSkill::IsBeforeArrival(const kit::V3d& point) { return point.y > m_arrivalHeight ? 1 : 0; }

BkInt32 NormalJumpDownSkill::JumpStep()
{
    if (!m_jumpStarted) {
        m_channelId = 0;
        const BkInt32 running = PlayPhaseAnim(m_jumpStarted, m_animName, m_channelId, 0);
        MoveStep(m_clock.m_delta);
        return running;
    }
    MoveStep(m_clock.m_delta);
    const kit::V3d p = KeWorldPosition(GetActor());
    if (IsBeforeArrival(p)) {
        m_lastPosition = p;
    } else {
        // The move crossed the arrival height: the body goes back onto it
        // along its path and stays pinned there (a step that did not change
        // the height pins it where it was, at the arrival height).
        const float dy = p.y - m_lastPosition.y;
        const float g = dy != 0.0f ? (m_arrivalHeight - m_lastPosition.y) / dy : 0.0f;
        m_lastPosition = m_lastPosition + (p - m_lastPosition) * (std::isfinite(g) ? g : 0.0f);
        if (dy == 0.0f)
            m_lastPosition.y = m_arrivalHeight;
        if (W3dNode* node = KeNodeOf(GetActor()))
            node->SetWorldPosition(m_lastPosition);
    }
    return PlayPhaseAnim(m_jumpStarted, m_animName, m_channelId, 0);
}

BkInt32 NormalJumpDownSkill::Update()
{
    m_clock.Update();
    // The body takes one step a frame: the end phase's own from the frame
    // after the jump's last.
    const bool ending = m_phase == 2;
    if (m_phase == 0) {
        if (PlayPhaseAnim(m_startStarted, m_startAnimName, m_startChannelId, 0))
            return Running();
        PlayStartSound();
        m_phase = 1;
    }
    if (m_phase == 1) {
        if (JumpStep())
            return Running();
        m_phase = 2;
    }
    const BkInt32 playing = PlayPhaseAnim(m_endStarted, m_endAnimName, m_endChannelId, 0) &&
                            (!m_channelData || PlayedTime(m_channelData) < kEndLead);
    if ((ending && SettleStep(m_clock.m_delta)) || playing)
        return Running();
    return Succeeded();
}

// The jump's landing is in place.
BkInt32 NormalJumpDownSkill::SettleStep(float) { return 0; }

void NormalJumpDownSkill::PlayStartSound()
{
    KePlayGameSound(m_startSound);
}

void NormalJumpDownSkill::PlayLandingSound()
{
    GrLogicalMaterialTable* table = GrGetLogicalMaterialTable();
    if (GrLogicalMaterialHandler* handler = table ? table->Get(m_material) : nullptr)
        handler->OnLand(GetActor(), KeWorldPosition(GetActor()), m_landingNormal);
}

void NormalJumpDownSkill::OnAnimEvent(BkInt32 event)
{
    if (m_phase == 0)
        return;
    if (event == 0)
        PlayLandingSound();
}

void NormalJumpDownSkill::Leave()
{
    BkUInt16& channel = m_phase == 2 ? m_endChannelId : m_phase == 1 ? m_channelId : m_startChannelId;
    if (m_channelData) {
        // The phase's animation fades out over what is left of it.
        const RdAnim* anim = m_channelData->GetAnim();
        const float left = (DurationOf(anim) - PlayedTime(m_channelData)) * m_channelData->GetSpeedFactor();
        GrStopSkillAnim(GetActor(), channel, KeTicks(std::isfinite(left) ? std::max(0.0f, left) : 0.0f));
        ReleaseChannelData();
    } else {
        GrStopSkillAnim(GetActor(), channel, KeTicks(kKeSkillBlendSeconds));
    }
    m_phase = 0;
    m_startStarted = m_jumpStarted = m_endStarted = 0;
    m_channelId = 0;
    m_material = 0;
    m_inputHold.Release();
}

// ---- the climbs

void NormalClimbSkill::Enter()
{
    NormalJumpDownSkill::Enter();
    // The way across the ground ends where the velocity (cut back to ground
    // when the whole way has none) takes the body by the climb's end.
    m_wayEnd = KeWorldPosition(GetActor()) + m_jumpVelocity * m_flightLeft;
    if (RdAnimController* controller = KeController(GetActor()))
        controller->RampDownAll(0.05f);
}

// The climb's way stops at the arrival height (MoveStep): standing on it is
// not past it, and the body goes on across the ground from there.
BkInt32 NormalClimbSkill::IsBeforeArrival(const kit::V3d& point) { return point.y <= m_arrivalHeight ? 1 : 0; }

BkInt32 NormalClimbSkill::StepTowardsTheWayEnd(float rise, float seconds)
{
    // What is left of the way across the ground, spread over the climb's
    // time left (the whole of it once that is over), no faster than
    // kClimbCatchUp: a way held back by the ledge's face until the body has
    // risen to its rim is caught up by the climb's end, never in a leap.
    const kit::V3d at = KeWorldPosition(GetActor());
    kit::V3d left{m_wayEnd.x - at.x, 0.0f, m_wayEnd.z - at.z};
    const float share = m_flightLeft > seconds ? seconds / m_flightLeft : 1.0f;
    kit::V3d sideways = left * share;
    const float length = std::hypot(sideways.x, sideways.z);
    const float most = kClimbCatchUp * seconds;
    if (length > most)
        sideways = sideways * (most / length);
    m_flightLeft = std::max(m_flightLeft - seconds, 0.0f);
    // Up as the animation goes; across through the contact move (up to what
    // the body meets and along it, never through a ledge's corner nor into
    // a character on it), once risen.
    KeStepOffTheGround(GetActor(), {sideways.x, rise, sideways.z});
    const kit::V3d now = KeWorldPosition(GetActor());
    // Still under way while the step brought the body nearer its end.
    return std::hypot(m_wayEnd.x - now.x, m_wayEnd.z - now.z) < std::hypot(left.x, left.z) - kClimbSettled ? 1 : 0;
}

void NormalClimbSkill::MoveStep(float seconds)
{
    // The body rises by the animation's own motion up to the arrival height
    // (the top of what it climbs) and no further.
    const float y = KeWorldPosition(GetActor()).y;
    float rise = m_jumpVelocity.y * seconds;
    if (y + rise > m_arrivalHeight)
        rise = std::max(m_arrivalHeight - y, 0.0f);
    StepTowardsTheWayEnd(rise, seconds);
}

BkInt32 NormalClimbSkill::SettleStep(float seconds)
{
    // The way not yet taken (held back by the ledge's face) is taken while
    // the body stands up, as long as it gets nearer its end.
    const kit::V3d at = KeWorldPosition(GetActor());
    if (std::hypot(m_wayEnd.x - at.x, m_wayEnd.z - at.z) > kClimbSettled && StepTowardsTheWayEnd(0.0f, seconds))
        return 1;
    // Held short of the top (a character standing at its rim), the body has
    // no ground under it at the height it rose to: it goes back down onto
    // the ground below, no faster than it caught up, and out of the face
    // whose rim bore it the least way (never across it).
    W3dNode* node = KeNodeOf(GetActor());
    WScene* scene = node ? node->GetScene() : nullptr;
    float ground = 0.0f;
    if (!scene ||
        !W3dGetGroundHeightCached(scene, at, kClimbOnGround, -kLandingReach, &ground, nullptr, nullptr, true) ||
        ground >= at.y - kClimbOnGround)
        return 0;
    node->SetWorldPosition(at + kit::V3d{0.0f, std::max(ground - at.y, -kClimbCatchUp * seconds), 0.0f});
    kit::V3d out{0.0f, 0.0f, 0.0f};
    if (GrComputeSweptMove(GetActor(), &out))
        node->SetWorldPosition(KeWorldPosition(GetActor()) + out);
    return 1;
}
