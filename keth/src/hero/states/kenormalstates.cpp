// Execute of the normal hero states.
#include "kenormalstates.h"

#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"
#include "weapons/ktweaponskarn.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "grdof.h"
#include "grcontactmove.h"
#include "grheroactor.h"
#include "grinventoryitem.h"
#include "grskillset.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

BK_LINK_HOOK(kenormalstates)

namespace {

using namespace kehero;

const bool g_queued = VarekSolvane::QueueStateClass(CreateState<KeHeroNormalWaitWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalMoveWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalRotateWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalChangeWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalRotateChangeWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalMoveChangeWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroLookAroundState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalSkarnStrikeState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalMoveWeaponInDustState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalRotateWeaponInDustState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalWaitWeaponInDustState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalClimbOneHeightWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalClimbTwoHeightWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalJumpDownWeaponState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalWaitPsuhPullState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalPreparePushPullState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalPushCrateState>) &&
                      VarekSolvane::QueueStateClass(CreateState<KeHeroNormalPullCrateState>);

const char* const kStandAnimation = "ID_VAREK_USTR_STAND_ANM";

// The wanted direction normalised once more, as the normal move states pass it.
kit::V3d Unit(const kit::V3d& v)
{
    kit::V3d out{0.0f, 0.0f, 0.0f};
    kit::V3dNormalize(&out, v);
    return out;
}

// Before the crate he faces within reach (asked of the crate itself: walking
// is no crate situation), or within reach of a ladder's end (the situation
// seen this frame), the walk keeps its own line: up to what it meets and no
// further, never slid along it. Walked into the crate at a slant he stops
// against its face, facing it, where the wait then finds the crate; walked
// at the ladder's foot he stops against the face it leans on instead of
// sliding along that face past the ladder (and climbing it beside the
// ladder). The line is kept up to the level and the solid props only:
// another character in the way (the lookout knelt beside the ladder's top)
// is walked round as anywhere, where keeping the line into his body held
// the walk still. The speed that takes the walk's step up to where its line
// meets a face.
float KeptLineSpeed(GrHeroActor* hero, const kit::V3d& direction, float speed)
{
    VarekSolvane* varek = AsVarek(hero);
    const float t = FrameTime();
    if (!varek || !(t > 0.0f) || !(speed > 0.0f))
        return speed;
    if (varek->GetSituation() != KE_SITUATION_LADDER && !KeHeroFacesCrateInReach(hero))
        return speed;
    kit::V3d step = direction * (speed * t);
    GrComputeLevelStraightMove(hero, &step, t);
    const float along = step.x * direction.x + step.z * direction.z;
    return std::clamp(along / t, 0.0f, speed);
}

// The walk of the normal move states: the Move ramp (1000, 500, 1000) into
// the speed word, numeric 0 (the line kept before a crate or a ladder's
// end) and vector 0.
void NormalWalk(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    SetNumber(hero, 1, 20000.0f);
    kit::V3d direction;
    const float speed = MoveRamp(hero, 1000.0f, 500.0f, 1000.0f, &direction);
    const kit::V3d way = Unit(direction);
    SetVector(hero, 0, way);
    SetNumber(hero, 0, KeptLineSpeed(hero, way, speed));
    SetSpeedWord(hero, speed);
}

// A turn on the spot: the speed word unchanged into the numeric slot, the
// wanted direction into vector 0.
void TurnOnTheSpot(GrHeroActor* hero, int speedSlot)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    kit::V3d wanted{0.0f, 0.0f, 0.0f};
    KeHeroGetWantedDirection(hero, &wanted);
    SetNumber(hero, speedSlot, SpeedWord(hero));
    SetVector(hero, 0, wanted);
}

}  // namespace

void kehero::SetSkarnStrikeFlag(GrHeroActor* hero, BkInt32 on)
{
    GrActor* held = hero->GetCurrentItem() ? hero->GetObjectInHand() : nullptr;
    if (auto* knife = held ? BkCast<KtWeaponSkarn>(held) : nullptr)
        knife->SetStrikeFlag(on);
}

BkInt32 KeHeroNormalWaitWeaponState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    SetSpeedWord(hero, 0.0f);
    const float now = float(NowSeconds());
    // A new visit (the state did not run in the previous frame) restarts
    // the wait as its end does.
    if (started == 0 || now - lastTime > FrameTime() + 0.01f) {
        SetNumber(hero, 0, 1.0f);
        SetString0(hero, kStandAnimation);
    }
    started = RunSkill(hero, "MS_NORMAL_WAIT_WEAPON");
    lastTime = now;
    return 1;
}

BkInt32 KeHeroNormalMoveWeaponState::Step(GrHeroActor* hero)
{
    NormalWalk(hero);
    RunSkill(hero, "MS_COLLISION_NORMAL_MOVE_WEAPON");
    return 1;
}

BkInt32 KeHeroNormalRotateWeaponState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    kit::V3d direction;
    const float speed = MoveRamp(hero, 1000.0f, 500.0f, 1000.0f, &direction, true);
    SetSpeedWord(hero, speed);
    SetNumber(hero, 1, speed);
    SetVector(hero, 0, direction);
    running = RunSkill(hero, "MS_COLLISION_NORMAL_ROTATE_WEAPON");
    return running;
}

BkInt32 KeHeroNormalChangeWeaponState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    if (started == 0) {
        started = 1;
        SetNumber(hero, 0, 1.0e12f);
        SetString0(hero, kStandAnimation);
    }
    RunSkillUnused(hero, "MS_NORMAL_WAIT_WEAPON");
    running = ChangeOverlay(hero);
    return running;
}

BkInt32 KeHeroNormalRotateChangeWeaponState::Step(GrHeroActor* hero)
{
    TurnOnTheSpot(hero, 1);
    RunSkillUnused(hero, "MS_COLLISION_NORMAL_ROTATE_WEAPON");
    running = ChangeOverlay(hero);
    return running;
}

BkInt32 KeHeroNormalMoveChangeWeaponState::Step(GrHeroActor* hero)
{
    NormalWalk(hero);
    RunSkillUnused(hero, "MS_COLLISION_NORMAL_MOVE_WEAPON");
    running = ChangeOverlay(hero);
    return running;
}

BkInt32 KeHeroLookAroundState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    SetSpeedWord(hero, 0.0f);
    if (started == 0) {
        started = 1;
        SetNumber(hero, 0, FLT_MAX);
        SetString0(hero, kStandAnimation);
    }
    started = RunSkill(hero, "MS_NORMAL_WAIT_WEAPON");
    return 1;
}

void KeHeroNormalSkarnStrikeState::Rearm(GrHeroActor* hero) { kehero::SetSkarnStrikeFlag(hero, 0); }

BkInt32 KeHeroNormalSkarnStrikeState::Step(GrHeroActor* hero)
{
    if (armed == 1) {
        armed = 0;
        kehero::SetSkarnStrikeFlag(hero, 1);
    }
    BkControlerManager* manager = BkControlerManager::Get();
    SetValue(hero, 2, manager && manager->GetCommand("SKARN_STRIKE") ? 1 : 0);
    running = RunSkill(hero, "MS_SKARN_STRIKE");
    return running;
}

BkInt32 KeHeroNormalMoveWeaponInDustState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    kit::V3d direction;
    const float speed = MoveRamp(hero, 300.0f, 400.0f, 500.0f, &direction);
    SetVector(hero, 0, direction);
    SetNumber(hero, 0, speed);
    SetSpeedWord(hero, speed);
    const BkInt32 result = RunSkill(hero, "MS_NORMAL_MOVE_WEAPON_IN_DUST");
    failed = SkillFailed(hero);
    return result;
}

BkInt32 KeHeroNormalRotateWeaponInDustState::Step(GrHeroActor* hero)
{
    TurnOnTheSpot(hero, 0);
    const BkInt32 result = RunSkill(hero, "MS_NORMAL_ROTATE_WEAPON_IN_DUST");
    failed = SkillFailed(hero);
    return result;
}

BkInt32 KeHeroNormalWaitWeaponInDustState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    SetSpeedWord(hero, 0.0f);
    return RunSkill(hero, "MS_NORMAL_WAIT_WEAPON_IN_DUST");
}

BkInt32 KeHeroClimbState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    if (VarekSolvane* varek = AsVarek(hero))
        SetVector(hero, 0, varek->m_contextTarget);
    SetNumber(hero, 0, 200.0f);
    running = RunSkill(hero, m_skill);
    return running;
}

BkInt32 KeHeroNormalJumpDownWeaponState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    if (started == 0) {
        switch (KeHeroGetSituation(hero)) {
        case KE_SITUATION_DROP_TWO:
            skillName = "MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON";
            break;
        case KE_SITUATION_DROP_THREE:
            skillName = "MS_NORMAL_JUMP_DOWN_THREE_HEIGHT_WEAPON";
            break;
        default:
            skillName = "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON";
            break;
        }
        started = 1;
    }
    running = RunSkill(hero, skillName.c_str());
    return running;
}

BkInt32 KeHeroNormalWaitPsuhPullState::Step(GrHeroActor* hero)
{
    if (heldSince < 0.0)
        heldSince = NowSeconds();
    return KeHeroWaitSkillState::Step(hero);
}

BkInt32 KeHeroNormalPreparePushPullState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    VarekSolvane* varek = AsVarek(hero);
    auto* crate = varek ? BkCast<GrCrateActor>(varek->m_crate.Get()) : nullptr;
    if (!crate) {
        running = 0;
        return 0;
    }
    kit::V3d grab{0.0f, 0.0f, 0.0f};
    kit::V3d normal{0.0f, 0.0f, 0.0f};
    crate->GetPushFace(WorldPosition(hero), &grab, &normal);
    SetVector(hero, 0, normal);
    SetVector(hero, 1, grab);
    running = RunSkill(hero, "MS_NORMAL_PREPARE_PUSH_PULL");
    return running;
}

namespace {

// A push or pull step: the hero walks 150 at 100 a second; the crate pushed
// goes 150 at 150 a second ahead of him, the crate pulled at his own pace.
constexpr float kCrateStep = 150.0f;
constexpr float kCrateWalkSpeed = 100.0f;
constexpr float kPushedCrateSpeed = 150.0f;
// The pulled crate may come this much further than the hero (rounding).
constexpr float kFollowTolerance = 0.01f;

void StepCrate(GrCrateActor* crate)
{
    if (GrSkillSet* crateSkills = crate->GetSkillSet())
        crateSkills->ChangeSkill("MS_DOF_TRANSLATE");
}

}  // namespace

BkInt32 KeHeroCrateStepState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    const kit::V3d at = WorldAt(hero);
    SetNumber(hero, 1, kCrateStep);
    SetVector(hero, 0, m_pull ? -at : at);
    SetNumber(hero, 0, kCrateWalkSpeed);
    VarekSolvane* varek = AsVarek(hero);
    auto* crate = varek ? BkCast<GrCrateActor>(varek->m_crate.Get()) : nullptr;
    if (crate && started == 0) {
        SetNumber(crate, 0, m_pull ? kCrateWalkSpeed : kPushedCrateSpeed);
        SetNumber(crate, 1, kCrateStep);
        // Pushing: the direction the crate's face stored; pulling: the
        // hero's own backward direction.
        m_way = Unit(-at);
        SetVector(crate, 0, m_pull ? m_way : crate->GetPushPullData());
        m_heroStart = WorldPosition(hero);
        m_crateStart = WorldPosition(crate);
        started = 1;
    }
    if (crate && !m_pull)
        StepCrate(crate);
    running = RunSkill(hero, m_pull ? "MS_NORMAL_PULL_BOX" : "MS_NORMAL_PUSH_BOX");
    // The pulled crate comes on after the hero's step, and only as far as
    // he has come back: a step of his held (a wall or a character behind
    // him) holds it, and it never comes into him.
    if (crate && m_pull) {
        const float heroCame = kit::V3dDot(WorldPosition(hero) - m_heroStart, m_way);
        const float crateCame = kit::V3dLength(WorldPosition(crate) - m_crateStart);
        const float next = std::min(crateCame + kCrateWalkSpeed * FrameTime(), kCrateStep);
        if (next <= heroCame + kFollowTolerance)
            StepCrate(crate);
    }
    return running;
}
