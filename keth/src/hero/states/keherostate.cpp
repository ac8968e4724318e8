#include "keherostate.h"

#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "grheroactor.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "w3dnode.h"
#include "wcollisionset.h"

#include "bkvector.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

BK_LINK_HOOK(keherostate)

namespace {

const char* const kChangeSkill = "MS_NORMAL_CHANGE_NEXT_WEAPON";

std::set<std::string>& ReportedMissing()
{
    static std::set<std::string> names;
    return names;
}

// A skill the set lacks: the current skill leaves (the set idles), the
// step counts as finished well; one line per name.
void EndMissing(GrSkillSet* set, const char* name)
{
    set->ChangeSkill(MS_DO_NOTHING);
    set->m_status = (set->m_status & ~BkUInt32(MS_RUNNING | MS_FAILED | MS_INVALID_NAME)) | MS_SUCCEEDED;
    set->m_error = 0;
    if (ReportedMissing().insert(name).second)
        std::printf("KeHeroState : the hero has no skill %s; its step ends at once\n", name);
}

// All hero state ids under their script names, in the module `states`.
const bool g_constantsQueued = [] {
    for (const KeHeroStateName& entry : kKeHeroStateNames)
        GrStateConstants::Queue(entry.name, BkInt32(entry.id));
    return true;
}();

}  // namespace

BkInt32 KeHeroState::Execute(GrActor* actor)
{
    auto* hero = actor ? BkCast<GrHeroActor>(actor) : nullptr;
    if (!hero)
        return 1;
    // A state may run again in the frame in which its skill ended (answer
    // 0), to start its skill anew (the next ladder step); but once its skill
    // has ended a second time in one frame (a skill that ends in the very
    // update that starts it, or whose end the rules do not read) it runs no
    // more in that frame: the frame settles there instead of spinning the
    // machine, and the next frame's rules move on.
    GrStateMachine* machine = hero->GetStateMachine();
    const BkInt64 frame = machine ? machine->GetRunningFrame() : 0;
    if (frame != m_endedInFrame)
        m_endsInFrame = 0;
    if (frame != 0 && m_endsInFrame >= 2)
        return 1;
    m_settleMissing = false;
    const BkInt32 step = Step(hero);
    const BkInt32 result = m_settleMissing ? 1 : step;
    if (result == 0) {
        m_endedInFrame = frame;
        ++m_endsInFrame;
    }
    return result;
}

BkInt32 KeHeroState::RunSkill(GrHeroActor* hero, const char* name)
{
    GrSkillSet* set = hero->GetSkillSet();
    if (!set)
        return 0;
    if (!set->FindSkill(name)) {
        EndMissing(set, name);
        m_settleMissing = true;
        return 0;
    }
    return set->ChangeSkill(name);
}

void KeHeroState::RunSkillUnused(GrHeroActor* hero, const char* name)
{
    GrSkillSet* set = hero->GetSkillSet();
    if (!set)
        return;
    if (!set->FindSkill(name)) {
        EndMissing(set, name);
        return;
    }
    set->ChangeSkill(name);
}

BkInt32 KeHeroState::ChangeOverlay(GrHeroActor* hero)
{
    GrMSState* change = kehero::ChangeSkill(hero);
    if (!change) {
        if (ReportedMissing().insert(kChangeSkill).second)
            std::printf("KeHeroState : the hero has no skill %s; its step ends at once\n", kChangeSkill);
        m_settleMissing = true;
        return 0;
    }
    return change->Update();
}

BkInt32 KeHeroState::SkillErrorCode(GrHeroActor* hero)
{
    GrSkillSet* set = hero->GetSkillSet();
    return set && (set->m_status & MS_FAILED) ? set->m_error : 0;
}

BkInt32 KeHeroState::SkillFailed(GrHeroActor* hero)
{
    GrSkillSet* set = hero->GetSkillSet();
    return set && (set->m_status & MS_FAILED) ? 1 : 0;
}

BkInt32 KeHeroRunningSkillState::Step(GrHeroActor* hero)
{
    using kehero::SetPosture;
    if (m_posture >= 0)
        SetPosture(hero, m_posture);
    running = RunSkill(hero, m_skill);
    return running;
}

BkInt32 KeHeroWaitSkillState::Step(GrHeroActor* hero)
{
    using kehero::SetPosture;
    SetPosture(hero, m_posture);
    if (m_stops)
        kehero::SetSpeedWord(hero, 0.0f);
    kehero::SetNumber(hero, 0, 2.0f);
    return RunSkill(hero, m_skill);
}

namespace kehero {

VarekSolvane* AsVarek(GrActor* actor) { return actor ? BkCast<VarekSolvane>(actor) : nullptr; }

GrSkillSet* Skills(GrActor* actor) { return actor ? actor->GetSkillSet() : nullptr; }

GrMSState* ChangeSkill(GrActor* actor)
{
    GrSkillSet* set = Skills(actor);
    return set ? set->FindSkill(kChangeSkill) : nullptr;
}

kit::V3d WorldPosition(GrActor* actor)
{
    kit::V3d position{0.0f, 0.0f, 0.0f};
    if (W3dNode* node = actor ? actor->GetNode() : nullptr)
        node->GetWorldPosition(&position);
    return position;
}

kit::V3d WorldAt(GrActor* actor)
{
    kit::V3d at{0.0f, 0.0f, 1.0f};
    if (W3dNode* node = actor ? actor->GetNode() : nullptr)
        node->GetWorldAt(&at);
    return at;
}

bool HasLiveTarget(GrHeroActor* hero)
{
    return hero && BkHandleIsValid(hero->GetLockedTarget()) && hero->GetLockedTarget().Object();
}

bool TargetPosition(GrHeroActor* hero, kit::V3d* out)
{
    if (!HasLiveTarget(hero))
        return false;
    BkRef target = hero->GetLockedTarget();
    auto* actor = BkCast<GrActor>(target.Get());
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node)
        return false;
    node->GetWorldPosition(out);
    // A character's node stands on the ground between its feet, where a shot
    // aimed at it passes between its legs into the floor: aimed at its chest,
    // the target frame its collision set names (a bone of its skeleton's
    // TARGET body part).
    kit::Frame* chest = node->GetCollisionSet().m_frames[1];
    if (chest && chest != node->GetFrame()) {
        const kit::V3d at = chest->GetLTM()->pos;
        if (BkIsFinite(at)) {
            *out = at;
            return true;
        }
    }
    // Any other target at the middle of its body, its bounding sphere's
    // centre.
    const kit::Sphere* sphere = node->GetBoundingSphere();
    kit::Frame* frame = node->GetFrame();
    if (sphere && frame) {
        const kit::V3d centre = kit::V3dTransformPoint(sphere->center, *frame->GetLTM());
        if (BkIsFinite(centre))
            *out = centre;
    }
    return true;
}

float FrameTime()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_frameTime : 0.0f;
}

double NowSeconds()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock && BkCounterFrequency ? double(clock->m_total) / double(BkCounterFrequency) : 0.0;
}

void SetPosture(GrHeroActor* hero, BkInt32 posture) { hero->m_gameWord1 = posture; }
float SpeedWord(GrHeroActor* hero) { return hero->m_gameWord2; }
void SetSpeedWord(GrHeroActor* hero, float speed) { hero->m_gameWord2 = speed; }

namespace {
GrSkillParameters* Parameters(GrActor* actor)
{
    GrSkillSet* set = Skills(actor);
    if (!set)
        return nullptr;
    set->m_status |= MS_PARAMETERS_CHANGED;
    return &set->m_parameters;
}
}  // namespace

void SetNumber(GrActor* actor, int slot, float value)
{
    if (GrSkillParameters* p = Parameters(actor))
        p->numbers[slot].real = value;
}

void SetVector(GrActor* actor, int slot, const kit::V3d& value)
{
    if (GrSkillParameters* p = Parameters(actor)) {
        p->vectors[slot][0] = value.x;
        p->vectors[slot][1] = value.y;
        p->vectors[slot][2] = value.z;
    }
}

void SetValue(GrActor* actor, int slot, intptr_t value)
{
    if (GrSkillParameters* p = Parameters(actor)) {
        p->values[slot].word = value;
        p->values[slot].object.Release();
    }
}

void SetObjectValue(GrActor* actor, int slot, BkRoot* object)
{
    if (GrSkillParameters* p = Parameters(actor)) {
        p->values[slot].word = 0;
        p->values[slot].object.Assign(object);
    }
}

void SetString0(GrActor* actor, const BkString& value)
{
    if (GrSkillParameters* p = Parameters(actor))
        p->strings[0] = value;
}

float MoveRamp(GrHeroActor* hero, float acceleration, float topFactor, float deceleration, kit::V3d* direction,
               bool exactZero)
{
    kit::V3d wanted{0.0f, 0.0f, 0.0f};
    const float magnitude = KeHeroGetWantedDirection(hero, &wanted);
    const float speed = SpeedWord(hero);
    const float frameTime = FrameTime();
    float next;
    const bool accelerating = exactZero ? magnitude != 0.0f : std::fabs(magnitude) > 0.01f;
    if (accelerating) {
        next = speed + acceleration * frameTime * magnitude;
        if (next > topFactor * magnitude)
            next = topFactor * magnitude;
        *direction = wanted;
    } else {
        next = speed - deceleration * frameTime;
        *direction = WorldAt(hero);
    }
    if (!(next > 50.0f))
        next = 50.0f;
    return next;
}

void ForgetMissingSkillReports() { ReportedMissing().clear(); }

}  // namespace kehero
