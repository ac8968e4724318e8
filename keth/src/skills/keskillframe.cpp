/*
 * Gives the skills their common ground: access to the actor's parameter block, clock arithmetic in
 * ticks, vector clean-up, and ways to move a body by one step. The moves either place the node
 * directly or go through the contact, sweep and ground calls, and a straight move keeps its state
 * in the caller's variables between its start and its steps. A missing actor, node, clock or
 * controller yields a neutral result instead of an error; only the argument checks raise Python
 * exceptions.
 */
#include "skills/keskillframe.h"

#include "bkconvert.h"
#include "bkframe.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "grcontactmove.h"
#include "grdof.h"
#include "gractor.h"
#include "grmsstate.h"
#include "grskillregistry.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdresourcedictionary.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

BK_LINK_HOOK(keskillframe)

BkInt32 KeCheckConfiguration(PyObject* configuration, BkInt32 required)
{
    // A null pointer passes only when the configuration is optional, but an object that is given
    // must be a tuple either way, so None is refused even with `required` at 0.
    if (configuration ? PyTuple_Check(configuration) : !required)
        return 1;
    PyErr_SetString(PyExc_TypeError, "the skill configuration must be a tuple");
    return 0;
}

PyObject* KeReturnNone(PyObject*, PyObject*) { Py_RETURN_NONE; }

namespace {

// Sets the Python error and returns 0, so that a check can return this call's result directly as
// its own failure.
BkInt32 RefuseArgument(const char* function, BkInt32 position, const char* wanted, double value)
{
    char message[256];
    std::snprintf(message, sizeof message, "%s() argument %d must be a %s, not %g", function, int(position), wanted,
                  value);
    PyErr_SetString(PyExc_ValueError, message);
    return 0;
}

}  // namespace

BkInt32 KeFloatArgument(const char* function, BkInt32 position, double value)
{
    // The comparison is made in double, before any narrowing: 1e39 is finite here but would become
    // an infinity as a float, so it is refused, while KeFiniteArgument lets it through.
    if (std::isfinite(value) && std::fabs(value) <= double(FLT_MAX))
        return 1;
    return RefuseArgument(function, position, "finite float", value);
}

BkInt32 KeFiniteArgument(const char* function, BkInt32 position, double value)
{
    if (std::isfinite(value))
        return 1;
    return RefuseArgument(function, position, "finite number", value);
}

GrSkillParameters* KeParameters(const GrMSState* skill)
{
    GrSkillSet* set = skill ? skill->GetSkillSet() : nullptr;
    // The pointer leads into the skill set itself, so it must not outlive the set, and a write
    // through it does not raise MS_PARAMETERS_CHANGED as the writers below do.
    return set ? &set->m_parameters : nullptr;
}

void KeSetSkillVectorPart(GrActor* actor, BkInt32 slot, BkInt32 component, float value)
{
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    // An index out of range is dropped silently: nothing is written and the changed flag stays as
    // it was.
    if (!set || slot < 0 || slot >= GrSkillParameters::kVectors || component < 0 || component > 2)
        return;
    set->m_parameters.vectors[slot][component] = value;
    set->m_status |= MS_PARAMETERS_CHANGED;
}

void KeSetSkillInteger(GrActor* actor, BkInt32 slot, BkInt32 value)
{
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    if (!set || slot < 0 || slot >= GrSkillParameters::kNumbers)
        return;
    set->m_parameters.numbers[slot].integer = value;
    set->m_status |= MS_PARAMETERS_CHANGED;
}

BkInt64 KeNow()
{
    BkGameTimer* clock = BkGameTimer::Get();
    // Without a clock time stands at 0, so a deadline that lies ahead is not reached.
    return clock ? clock->m_total : 0;
}

BkInt64 KeTicks(double seconds) { return BkSaturateToInt64(seconds * double(BkCounterFrequency)); }

BkInt64 KeTimeAfter(double seconds)
{
    const BkInt64 now = KeNow();
    const BkInt64 span = KeTicks(seconds);
    // The limit is tested by subtraction because now + span could itself overflow, which is
    // undefined for signed integers. With now = 100 and span = INT64_MAX, 100 > 0 holds and the
    // result stays at INT64_MAX.
    if (span > 0 && now > INT64_MAX - span)
        return INT64_MAX;
    if (span < 0 && now < INT64_MIN - span)
        return INT64_MIN;
    return now + span;
}

float KeSeconds(BkInt64 ticks)
{
    return BkCounterFrequency > 0 ? float(double(ticks) / double(BkCounterFrequency)) : 0.0f;
}

float KeBlendSeconds(float seconds) { return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f; }

W3dNode* KeNodeOf(GrActor* actor) { return actor ? actor->GetNode() : nullptr; }

kit::V3d KeWorldPosition(GrActor* actor)
{
    kit::V3d p{0, 0, 0};
    if (W3dNode* node = KeNodeOf(actor))
        node->GetWorldPosition(&p);
    return p;
}

kit::V3d KeForward(GrActor* actor)
{
    kit::V3d at{0, 0, 1};
    if (W3dNode* node = KeNodeOf(actor))
        node->GetWorldAt(&at);
    return at;
}

kit::V3d KeFlatDirection(const kit::V3d& v)
{
    kit::V3d flat{v.x, 0.0f, v.z};
    // The height is already gone, so (0.005, 9, 0.005) counts as having no direction and gives (0,
    // 0, 1).
    if (!(std::fabs(flat.x) > 0.01f || std::fabs(flat.z) > 0.01f) || !BkIsFinite(flat))
        return {0.0f, 0.0f, 1.0f};
    kit::V3d out;
    kit::V3dNormalize(&out, flat);
    return out;
}

kit::V3d KeScaledTo(const kit::V3d& v, float length)
{
    float l = kit::V3dLength(v);
    if (std::isinf(l) && BkIsFinite(v)) {
        // A vector this long overflows its squared length: measure it
        // brought down to its largest component.
        const kit::V3d u = v * (1.0f / std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}));
        // For (3e30, 4e30, 0) scaled to 5, u is (0.75, 1, 0) and its length 1.25, so the result is
        // u times 4, which is (3, 4, 0).
        l = kit::V3dLength(u);
        return u * (length / l);
    }
    // Written as a negated comparison so that a NaN length fails it too and cannot reach the
    // division.
    if (!(l > 0.0f) || !std::isfinite(l))
        return {0.0f, 0.0f, 0.0f};
    return v * (length / l);
}

kit::V3d KeMoveDirection(const kit::V3d& v)
{
    // Height counts here, unlike in KeFlatDirection: (0, 5, 0) stays a move straight up.
    if (!BkIsFinite(v) || !(std::fabs(v.x) > 0.01f || std::fabs(v.y) > 0.01f || std::fabs(v.z) > 0.01f))
        return {0.0f, 0.0f, 1.0f};
    kit::V3d out;
    kit::V3dNormalize(&out, v);
    return out;
}

float KeMoveSpeed(float speed) { return speed >= 0.0f && std::isfinite(speed) ? speed : 1.0f; }

kit::V3d KeVectorSlot(const GrSkillParameters& p, BkInt32 slot)
{
    return {p.vectors[slot][0], p.vectors[slot][1], p.vectors[slot][2]};
}

void KeStartStraightMove(GrActor* actor, const GrSkillParameters& p, float& remaining, float& speed,
                         kit::V3d& velocity)
{
    remaining = p.numbers[1].real;
    // A distance below -0.01 ends the move at once.
    if (!(remaining + 0.01f >= 0.0f) || !std::isfinite(remaining))
        remaining = FLT_MIN;
    speed = KeMoveSpeed(p.numbers[0].real);
    const kit::V3d direction = KeMoveDirection(KeVectorSlot(p, 0));
    const kit::V3d orientation = KeMoveDirection(KeVectorSlot(p, 1));
    // This tests the value after the replacement above, so a distance of -5, now FLT_MIN, leaves
    // velocity and facing alone as well.
    if (std::fabs(remaining) > 0.01f) {
        velocity = direction * speed;
        if (W3dNode* node = KeNodeOf(actor))
            if (kit::Frame* frame = node->GetFrame())
                BkFrameSetAtDirectionFlat(frame, orientation);
    }
}

kit::V3d KeBendStep(GrActor* actor, kit::V3d* step, kit::V3d* velocity, float seconds)
{
    GrComputeContactMove(actor, step, seconds);
    // The velocity follows what was really covered: a step bent to (0, 0, 4) over 0.5 seconds
    // gives (0, 0, 8), so the part lost to a wall is gone from the velocity too.
    if (seconds > 0.0f)
        *velocity = *step * (1.0f / seconds);
    return *step;
}

BkInt32 KeStepAsABody(GrActor* actor, kit::V3d step, float seconds)
{
    // A still body stays where it is put (two actors of one played scene
    // stand as close as it places them).
    // A step refused is zero: the body is put onto the ground where it stands.
    if ((step.x != 0.0f || step.z != 0.0f) && GrTakeContactMove(actor, &step, seconds, 0))
        return 1;
    // Reached by a step without a horizontal part, whatever its height, or after the contact move
    // returned 0; the probe then gets the step as that call left it.
    return GrDofSurfaceProbe(actor, &step, seconds);
}

BkInt32 KeStepOffTheGround(GrActor* actor, kit::V3d step)
{
    W3dNode* node = KeNodeOf(actor);
    if (!node || !BkIsFinite(step))
        return 0;
    const kit::V3d rise{0.0f, step.y, 0.0f};
    if (step.y > 0.0f)
        node->SetWorldPosition(KeWorldPosition(actor) + rise);
    kit::V3d sideways{step.x, 0.0f, step.z};
    // A purely vertical step needs no sweep and counts as swept, so it still returns 1. By now a
    // rise has been applied and a fall has not.
    const BkInt32 swept = sideways.x == 0.0f && sideways.z == 0.0f ? 1 : GrComputeSweptMove(actor, &sideways);
    if (swept)
        node->SetWorldPosition(KeWorldPosition(actor) + sideways);
    if (step.y < 0.0f)
        node->SetWorldPosition(KeWorldPosition(actor) + rise);
    return swept;
}

kit::V3d KeRootMotionBetween(GrActor* actor, const RdAnim* anim, float from, float to)
{
    if (!anim || !anim->HasRootMotion())
        return {0.0f, 0.0f, 0.0f};
    // The motion is the difference of two readings, so a `from` later than `to` gives it reversed.
    const kit::V3d motion = anim->GetRootMotion(to) - anim->GetRootMotion(from);
    W3dNode* node = KeNodeOf(actor);
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    return frame ? kit::V3dTransformVector(motion, *frame->GetLTM()) : motion;
}

BkInt32 KeStepStraightMove(GrActor* actor, float dt, float& remaining, float speed, kit::V3d& velocity)
{
    W3dNode* node = KeNodeOf(actor);
    if (!node)
        return 0;
    kit::V3d position = KeWorldPosition(actor);
    const float step = speed * dt;
    // With 10 left, speed 60 and dt 0.1, the step is 6 and leaves 4; the next step of 6 reaches
    // past that and is cut to 4.
    if (step >= remaining) {
        // The last step lands exactly on the end of the distance.
        velocity = KeScaledTo(velocity, remaining);
        // The velocity now holds the last displacement itself, so it is added without dt, and the
        // caller gets back a distance rather than a rate per second.
        position = position + velocity;
        remaining = 0.0f;
    } else {
        position = position + velocity * dt;
        remaining -= step;
    }
    // The node is placed directly, with no contact move or ground probe, so this move passes
    // through whatever is in its way.
    node->SetWorldPosition(position);
    return 1;
}

BkInt32 KeFootMarkerTimes(const BkString& animation, BkInt64* rightFoot, BkInt64* leftFoot)
{
    *rightFoot = *leftFoot = 0;
    if (animation.empty())
        return 0;
    RdAnimLibrary* library = RdAnimLibrary::Instance();
    auto* anim = static_cast<RdAnim*>(library ? library->Acquire(animation) : nullptr);
    if (!anim)
        return 0;
    // A marker at time 0 and a missing marker both come out as 0, and the return value does not
    // tell them apart.
    const BkInt64 right = anim->FindEventTime(kKeRightFootMarker);
    const BkInt64 left = anim->FindEventTime(kKeLeftFootMarker);
    *rightFoot = right == RdAnim::kNoEventTime ? 0 : right;
    *leftFoot = left == RdAnim::kNoEventTime ? 0 : left;
    return 1;
}

void KeFootstepTest(GrMSState* skill, BkInt32 kind, float speed)
{
    // The speed serves twice, as the ground factor and as the choice of step: 199 walks, 200 runs.
    KeFootstepWith(skill, kind, speed, speed >= kKeRunningStepSpeed ? 1 : 0);
}

void KeFootstepWith(GrMSState* skill, BkInt32 kind, float groundFactor, BkInt32 running)
{
    if (kind != 0 || !skill)
        return;
    GrActor* actor = skill->GetActor();
    const float* point = GrSkillSet::GetFootStepPoint(actor);
    if (!point)
        return;
    const kit::V3d foot{point[0], point[1], point[2]};
    float height = 0.0f;
    BkUInt32* surface = nullptr;
    kit::V3d normal{0, 1, 0};
    if (!actor->GetGroundHeight(foot, &height, groundFactor, &surface, &normal))
        return;
    GrLogicalMaterialTable* table = GrGetLogicalMaterialTable();
    // Only the low byte of the surface word picks the material: 0x1203 gives 3.
    GrLogicalMaterialHandler* material = table && surface ? table->Get(BkInt32(*surface & 0xFF)) : nullptr;
    if (!material)
        return;
    if (running)
        material->OnRunStep(actor, foot, normal);
    else
        material->OnWalkStep(actor, foot, normal);
}

RdAnimController* KeController(GrActor* actor) { return actor ? actor->GetAnimController() : nullptr; }

RdAnimChannelData* KeChannelData(GrActor* actor, BkUInt16 channelId)
{
    RdAnimController* controller = KeController(actor);
    // Channel id 0 stands for no channel and is never passed to the controller.
    return controller && channelId ? controller->GetAnimChannelData(channelId) : nullptr;
}

BkInt32 KeEventPosted(GrActor* actor, BkInt32 eventId)
{
    RdAnimController* controller = KeController(actor);
    // Without a controller the answer is the same 0 as for an event that was not posted.
    return controller ? controller->IsEventPosted(eventId) : 0;
}
