// The ladder skills: getting on and off a ladder (played animations placed
// against the ladder's bottom or top frame, run through the character's
// MS_PLAYANIM, with the weapon put away or taken back and the cinematic
// strips framing the stay), stepping up and down it at the ladder speed, the
// wait on it, and the console command that sets the ladder speed.
#include "keladderbottomquit.h"
#include "keladderclimb.h"
#include "keladdergodown.h"
#include "keladdertopquit.h"
#include "keladderwait.h"
#include "kestartclimbladder.h"
#include "kestartgodownladder.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bkframe.h"
#include "bklink.h"
#include "bkvector.h"
#include "grcontactmove.h"
#include "grheroactor.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "hero/vareksolvane.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "script/kescenaric.h"
#include "skills/keladderskills.h"
#include "skills/keskillanims.h"
#include "hud/kecinematicstrips.h"
#include "stage/kestage.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(keladderskills)

float KeLadderSpeed = kKeLadderStartSpeed;

namespace {

// A tolerance on the ends of a ladder: exactly at the top (or bottom) a
// character may still step.
constexpr float kLadderEndTolerance = 0.00001f;

GrLadderActor* LadderOf(BkRef& ref) { return BkCast<GrLadderActor>(ref.Get()); }

// The ladder value slot 3 holds, as a checked reference (empty without one).
BkRef LadderSlot(const GrMSState* skill)
{
    const GrSkillParameters* p = KeParameters(skill);
    BkRef ref;
    if (p) {
        BkRef held = p->values[3].object;
        if (BkCast<GrLadderActor>(held.Get()))
            ref = held;
    }
    return ref;
}

float WorldY(kit::Frame* frame) { return frame ? frame->GetLTM()->pos.y : 0.0f; }

kit::Frame* TopFrameOf(GrLadderActor* ladder) { return ladder ? ladder->GetTopFrame() : nullptr; }

// The hero takes back the weapon it put away (by its stored name).
void TakeWeaponBack(GrActor* actor)
{
    if (VarekSolvane* hero = BkCast<VarekSolvane>(actor))
        hero->SelectWeapon(hero->GetWeaponName().c_str());
}

// The skills a stay on a ladder goes through, from getting on to getting off.
bool IsLadderSkill(const BkString& name)
{
    static const char* const kStay[] = {"MS_START_CLIMB_LADDER", "MS_START_GO_DOWN_LADDER", "MS_LADDER_CLIMB",
                                        "MS_LADDER_GO_DOWN",     "MS_LADDER_WAIT",          "MS_LADDER_TOP_QUIT",
                                        "MS_LADDER_BOTTOM_QUIT"};
    for (const char* stay : kStay)
        if (name == stay)
            return true;
    return false;
}

// The tag of the strips a stay on a ladder put up: the ladder takes down its
// own only, never those a dialog or a script put up since.
const char kLadderStrips = 0;

// The strips frame the stay of the player's hero only: a guard's climb
// leaves the screen alone.
void StayStrips(GrActor* climber, bool appear)
{
    if (!BkCast<GrHeroActor>(climber))
        return;
    BkRef hold;
    KeStage* stage = KeRunningStage(hold);
    KeCinematicStrips* strips = stage ? stage->GetStrips() : nullptr;
    if (!strips)
        return;
    if (appear)
        strips->AppearFor(&kLadderStrips);
    else if (strips->IsIn() && strips->GetOwner() == &kLadderStrips)
        strips->Disappear();
}

// A ladder skill left for a skill that is not part of the stay (the climber
// killed or removed, a script's own skill): the stay is cut short, and the
// strips that framed it come down (the quit skills would have taken them
// down at its end).
void EndCutShortStay(GrMSState* leaving)
{
    GrSkillSet* set = leaving->GetSkillSet();
    GrMSState* next = set ? set->GetCurrent() : nullptr;
    if (next && next != leaving && IsLadderSkill(next->GetName()))
        return;
    StayStrips(leaving->GetActor(), false);
}

// The body standing at the node out of any other it stands in, the least
// way, and onto the ground: 0 (nothing moved) without ground in reach
// there.
BkInt32 StandDown(GrActor* actor)
{
    kit::V3d out{0.0f, 0.0f, 0.0f};
    GrComputeContactMove(actor, &out, 0.0f);
    return GrDofSurfaceProbe(actor, &out, 0.0f);
}

// A climber leaving because it was killed is not set down off the ladder:
// it falls where it is.
bool LeavesDead(GrMSState* skill)
{
    GrActor* actor = skill->GetActor();
    return actor && actor->IsKilled();
}

}  // namespace

// ---- MS_START_CLIMB_LADDER and its three variants

GrLadderActor* StartClimbLadderSkill::Ladder() { return LadderOf(m_ladder); }

kit::Frame* StartClimbLadderSkill::LadderFrame()
{
    GrLadderActor* ladder = Ladder();
    return ladder ? ladder->GetBaseFrame() : nullptr;
}

float StartClimbLadderSkill::WeaponDelay() { return 0.7f; }

void StartClimbLadderSkill::WeaponAction()
{
    if (VarekSolvane* hero = BkCast<VarekSolvane>(GetActor()))
        hero->HoldWeaponKind(0);
}

void StartClimbLadderSkill::ComputePlacement()
{
    kit::Frame* frame = LadderFrame();
    if (!frame)
        return;
    // The animation keeps the inverse of its placement.
    kit::Matrix placement = kit::MatrixIdentityValue();
    if (RdAnim* anim = KeLibraryAnimation(m_animName))
        if (!kit::MatrixInvert(&placement, anim->GetInverseRootTransform()))
            placement = kit::MatrixIdentityValue();
    kit::MatrixMultiply(&m_placement, placement, *frame->GetLTM());
}

void StartClimbLadderSkill::Strips(BkInt32 appear) { StayStrips(GetActor(), appear != 0); }

void StartClimbLadderSkill::SetDown(const kit::V3d& point, float distance)
{
    GrLadderActor* ladder = Ladder();
    W3dNode* node = KeNodeOf(GetActor());
    if (!ladder || !node)
        return;
    kit::V3d at;
    ladder->GetForward(&at);
    const kit::V3d spot = point + at * distance;
    // The animation's root motion has brought the climber to the set-down
    // spot, or up to what stood in its way (the motion stopped there is
    // not taken back at the end); what is left of the way of an animation
    // cut short is one more step of the same motion, never through what is
    // in it.
    if (!m_animFinished)
        KeStepOffTheGround(GetActor(), spot - KeWorldPosition(GetActor()));
    // Set down as the body standing at the node: out of any other it ended
    // in the least way, onto the ground. A body held short of the ground it
    // was to stand on (off a ladder's top, before the edge) is set down on
    // the spot itself, and out of whatever lies there.
    if (!StandDown(GetActor())) {
        node->SetWorldPosition(spot);
        StandDown(GetActor());
    }
}

void StartClimbLadderSkill::PostCreate()
{
    m_firstStep = 1;
    m_animFinished = 0;
    m_weaponHandled = 0;
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_animName = p->strings[1];
        m_configuredName = p->strings[0];
    }
    m_weaponDelay = WeaponDelay();
}

void StartClimbLadderSkill::Start()
{
    m_ladder = LadderSlot(this);
    GrActor* actor = GetActor();
    if (Ladder()) {
        ComputePlacement();
        W3dNode* node = KeNodeOf(actor);
        if (kit::Frame* frame = node ? node->GetFrame() : nullptr)
            BkFrameSetWorldMatrix(frame, m_placement);
    }
    GrSkillSet* set = GetSkillSet();
    m_playAnim = set ? set->FindSkill("MS_PLAYANIM") : nullptr;
}

void StartClimbLadderSkill::Enter()
{
    m_weaponTime = KeTimeAfter(m_weaponDelay);
    Strips(1);
}

BkInt32 StartClimbLadderSkill::Update()
{
    if (!m_playAnim)
        return Failed(MS_ERROR_LADDER_SKILL_PLAYANIM_INVALID);
    // Without a ladder there is nothing to place against.
    if (!Ladder())
        return Failed(0);
    GrActor* actor = GetActor();
    GrSkillSet* set = GetSkillSet();
    if (m_firstStep) {
        if (RdAnimController* controller = KeController(actor))
            controller->RampDownAll(0.1f);
        SetSkillString0(actor, m_animName);
        m_playAnim->Start();
        m_playAnim->Enter();
        if (set)
            set->m_status &= ~BkUInt32(MS_PARAMETERS_CHANGED);
        m_firstStep = 0;
    }
    if (m_playAnim->Update() == 0) {
        m_animFinished = 1;
        m_playAnim->Leave();
        return Succeeded();
    }
    if (!m_weaponHandled && KeNow() > m_weaponTime) {
        m_weaponHandled = 1;
        WeaponAction();
    }
    return Running();
}

void StartClimbLadderSkill::Leave()
{
    EndCutShortStay(this);
    m_firstStep = 1;
    m_animFinished = 0;
    m_weaponHandled = 0;
    m_placement = kit::MatrixIdentityValue();
}

kit::Frame* StartGoDownLadderSkill::LadderFrame() { return TopFrameOf(Ladder()); }

float StartGoDownLadderSkill::WeaponDelay() { return 0.1f; }

float LadderBottomQuitSkill::WeaponDelay() { return 4.5f; }

void LadderBottomQuitSkill::WeaponAction() { TakeWeaponBack(GetActor()); }

void LadderBottomQuitSkill::Enter() { m_weaponTime = KeTimeAfter(m_weaponDelay); }

void LadderBottomQuitSkill::Leave()
{
    // 100 out from the bottom point: 50 in front of the ladder's foot.
    GrLadderActor* ladder = Ladder();
    if (ladder && !LeavesDead(this)) {
        kit::V3d bottom;
        ladder->GetBottomPoint(&bottom);
        SetDown(bottom, -100.0f);
    }
    StartClimbLadderSkill::Leave();
    Strips(0);
}

kit::Frame* LadderTopQuitSkill::LadderFrame() { return TopFrameOf(Ladder()); }

float LadderTopQuitSkill::WeaponDelay() { return 4.9f; }

void LadderTopQuitSkill::WeaponAction() { TakeWeaponBack(GetActor()); }

void LadderTopQuitSkill::Enter()
{
    m_weaponTime = KeTimeAfter(m_weaponDelay);
    m_clock.Reset();
}

void LadderTopQuitSkill::Leave()
{
    Strips(0);
    // 100 beyond the top point: 50 past the ladder's top frame.
    GrLadderActor* ladder = Ladder();
    if (ladder && !LeavesDead(this)) {
        kit::V3d top;
        ladder->GetTopPoint(&top);
        SetDown(top, 100.0f);
    }
    StartClimbLadderSkill::Leave();
}

// ---- MS_LADDER_CLIMB and MS_LADDER_GO_DOWN

float LadderClimbSkill::Sense() { return 1.0f; }

BkInt32 LadderClimbSkill::PastTheEnd(GrLadderActor* ladder)
{
    if (KeWorldPosition(GetActor()).y > WorldY(ladder->GetTopFrame()) + kLadderEndTolerance) {
        Failed(MS_ERROR_LADDER_CLIMB_TOP_REACH);
        return 1;
    }
    return 0;
}

float LadderGoDownSkill::Sense() { return -1.0f; }

BkInt32 LadderGoDownSkill::PastTheEnd(GrLadderActor* ladder)
{
    if (KeWorldPosition(GetActor()).y < WorldY(ladder->GetBaseFrame()) - kLadderEndTolerance) {
        Failed(MS_ERROR_LADDER_GO_DOWN_BOTTOM_REACH);
        return 1;
    }
    return 0;
}

void LadderClimbSkill::PostCreate()
{
    GenericFlySkill::PostCreate();
    m_stepLength = 50.0f;
}

void LadderClimbSkill::SetUpStep()
{
    m_remaining = m_stepLength;
    m_speed = m_animSpeed = KeLadderSpeed;
    GrLadderActor* ladder = LadderOf(m_ladder);
    kit::Frame* base = ladder ? ladder->GetBaseFrame() : nullptr;
    const kit::V3d up = base ? base->GetLTM()->up : kit::V3d{0.0f, 1.0f, 0.0f};
    m_velocity = up * (KeLadderSpeed * Sense());
}

void LadderClimbSkill::Leave()
{
    GenericFlySkill::Leave();
    EndCutShortStay(this);
}

// The direction and orientation slots are not read: the facing stays.
void LadderClimbSkill::Start()
{
    m_ladder = LadderSlot(this);
    SetUpStep();
}

BkInt32 LadderClimbSkill::Update()
{
    GrLadderActor* ladder = LadderOf(m_ladder);
    if (!ladder)
        return Failed(0);
    if (PastTheEnd(ladder))
        return 0;
    if (GenericFlySkill::Update())
        return 1;
    // The step is done (or failed): the next one starts afresh.
    SetUpStep();
    return 0;
}

// ---- MS_LADDER_WAIT

void LadderWaitSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void LadderWaitSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_end = KeTimeAfter(p->numbers[0].real);
}

void LadderWaitSkill::Enter()
{
    GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
    GrDofSurfaceProbeHere(GetActor());
}

BkInt32 LadderWaitSkill::Update()
{
    if (KeNow() > m_end) {
        if (GrSkillSet* set = GetSkillSet())
            set->m_status &= ~BkUInt32(MS_RUNNING | MS_SUCCEEDED | 0x4 | MS_FAILED);
        return Succeeded();
    }
    return Running();
}

void LadderWaitSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds));
    EndCutShortStay(this);
}

// ---- set_ladder_speed

BK_COMMAND(CmdSetLadderSpeed, "set_ladder_speed", "force the hero to a state")
{
    if (args.Count() != 2) {
        std::printf("setting state failed\n");
        return 0;
    }
    // A speed that is not a number would put every climber nowhere, a huge
    // one off the ladder at the first step.
    if (!BkReadFloatArgument(args, 1, -1000.0f, 1000.0f, &KeLadderSpeed)) {
        std::printf("setting state failed\n");
        return 0;
    }
    std::printf("setting state successful\n");
    return 1;
}
