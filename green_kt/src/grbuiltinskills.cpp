#include "grbuiltinskills.h"

#include "bkconvert.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "grdof.h"
#include "grskillregistry.h"
#include "grskillset.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

BK_LINK_HOOK(grbuiltinskills)

namespace {

BkGameTimer* Clock() { return BkGameTimer::Instance(); }

// The skills below take every configuration and do nothing when they become
// current or stop being it.
class GrBuiltinSkill : public GrMSState {
public:
    using GrMSState::GrMSState;
    void Enter() override {}
    void Leave() override {}

protected:
    // The owner's parameter block, or null without a skill set.
    const GrSkillParameters* Parameters() const
    {
        GrSkillSet* set = GetSkillSet();
        return set ? &set->m_parameters : nullptr;
    }
};

// A skill that moves a degree-of-freedom actor's node.
class GrDofSkill : public GrBuiltinSkill {
public:
    using GrBuiltinSkill::GrBuiltinSkill;
    BkInt32 IsCompatible(GrActor* actor) override { return BkIsKindOf<GrDof>(actor) ? 1 : 0; }

protected:
    W3dNode* Node() const { return GetActor() ? GetActor()->GetNode() : nullptr; }
    kit::Frame* Frame() const
    {
        W3dNode* node = Node();
        return node ? node->GetFrame() : nullptr;
    }
};

// Moves the DOF's node along a direction of its own frame at a speed, over a
// distance; a part within 5 units of its distance stops there.
class GrDofTranslateSkill : public GrDofSkill {
public:
    using GrDofSkill::GrDofSkill;

    void Start() override
    {
        const GrSkillParameters* parameters = Parameters();
        if (!parameters)
            return;
        const GrSkillParameters& p = *parameters;
        m_remaining = p.numbers[1].real;
        // A distance that is not a number, or endless, is refused as a
        // negative one is: the part ends at once without moving.
        if (m_remaining + 0.01f < 0.0f || !std::isfinite(m_remaining)) {
            m_remaining = FLT_MIN;
            return;
        }
        // The direction in the node's own frame (relative to its parent),
        // without translation; its length scales the speed.
        kit::V3d direction{p.vectors[0][0], p.vectors[0][1], p.vectors[0][2]};
        if (kit::Frame* frame = Frame())
            direction = kit::V3dTransformVector(direction, *frame->GetMatrix());
        m_speed = p.numbers[0].real;
        if (std::fabs(m_remaining) > 0.01f)
            m_velocity = direction * m_speed;
    }

    BkInt32 Update() override
    {
        if (m_remaining - 5.0f < 0.0f)
            return Succeeded();
        W3dNode* node = Node();
        const float dt = Clock() ? Clock()->m_frameTime : 0.0f;
        if (node) {
            kit::V3d p;
            node->GetWorldPosition(&p);
            if (dt * m_speed < m_remaining) {
                // A direction from a script that is not a number moves nothing.
                const kit::V3d next = p + m_velocity * dt;
                if (BkIsFinite(next))
                    p = next;
            } else {
                // The last step lands exactly at the end of the distance; a
                // velocity of length 0 does not move.
                const float length = kit::V3dLength(m_velocity);
                if (length > 0.0f && std::isfinite(length)) {
                    const kit::V3d last = m_velocity * (m_remaining / length);
                    if (BkIsFinite(p + last)) {
                        m_velocity = last;
                        p = p + last;
                    }
                }
            }
            node->SetWorldPosition(p);
        }
        m_remaining -= dt * m_speed;
        return Running();
    }

private:
    float m_speed = 0.0f;
    float m_remaining = 0.0f;
    kit::V3d m_velocity{0.0f, 0.0f, 0.0f};
};

// Turns the DOF's node about an axis of its own frame at a speed (degrees
// per second) until it has turned the target angle; a target of 0, or a
// speed of the other sign, turns for ever.
class GrDofRotateSkill : public GrDofSkill {
public:
    using GrDofSkill::GrDofSkill;

    void Start() override
    {
        const GrSkillParameters* parameters = Parameters();
        if (!parameters)
            return;
        const GrSkillParameters& p = *parameters;
        m_speed = p.numbers[0].real;
        m_axis = kit::V3d{p.vectors[0][0], p.vectors[0][1], p.vectors[0][2]};
        m_target = p.numbers[1].real;
        m_clock.Reset();
        m_turned = 0.0f;
    }

    BkInt32 Update() override
    {
        m_clock.Update();
        const float before = m_turned;
        float step = m_speed * m_clock.m_delta;
        m_turned += step;
        bool done = false;
        if ((m_turned > m_target && m_target > 0.0f) || (m_turned < m_target && m_target < 0.0f)) {
            step = m_target - before;  // the last step ends on the target
            done = true;
        }
        // A step that is not a number (a script's endless or NaN speed) would
        // leave the node's matrix NaN for good: it turns nothing.
        kit::Frame* frame = Frame();
        if (frame && std::isfinite(step))
            frame->Rotate(m_axis, step, kit::Combine::Precombine);
        return done ? Succeeded() : Running();
    }

private:
    float m_speed = 0.0f;
    float m_target = 0.0f;
    kit::V3d m_axis{0.0f, 0.0f, 0.0f};
    float m_turned = 0.0f;
};

// Runs until a duration of game time has passed.
class GrWastingTimeSkill : public GrBuiltinSkill {
public:
    using GrBuiltinSkill::GrBuiltinSkill;
    BkInt32 IsCompatible(GrActor* actor) override { return BkIsKindOf<GrActor>(actor) ? 1 : 0; }

    void Start() override
    {
        const GrSkillParameters* p = Parameters();
        BkGameTimer* clock = Clock();
        if (!p || !clock)
            return;
        const double ticks = double(p->numbers[0].real) * double(BkCounterFrequency);
        // Saturated: a duration past what the clock counts waits for ever
        // instead of ending in the past.
        const BkInt64 span = BkSaturateToInt64(ticks);
        const BkInt64 now = clock->m_total;
        if (span > 0 && now > INT64_MAX - span)
            m_end = INT64_MAX;
        else if (span < 0 && now < INT64_MIN - span)
            m_end = INT64_MIN;
        else
            m_end = now + span;
    }

    BkInt32 Update() override
    {
        BkGameTimer* clock = Clock();
        if (clock && clock->m_total < m_end)
            return Running();
        return Succeeded();
    }

private:
    BkInt64 m_end = 0;
};

// Succeeds at once, every time.
class GrNothingToDoSkill : public GrBuiltinSkill {
public:
    using GrBuiltinSkill::GrBuiltinSkill;
    BkInt32 IsCompatible(GrActor* actor) override { return BkIsKindOf<GrActor>(actor) ? 1 : 0; }
    void Start() override {}
    BkInt32 Update() override { return Succeeded(); }
};

// The parameter block of the actor that a skill function's first argument
// stands for: null with TypeError for an object that is not an actor; the
// block of a set marked as changed, or null (no error) without a skill set.
bool ActorParameters(PyObject* object, GrSkillParameters*& parameters)
{
    parameters = nullptr;
    GrActor* actor = GrActorArgument(object);
    if (!actor)
        return false;
    if (GrSkillSet* set = actor->GetSkillSet()) {
        set->m_status |= MS_PARAMETERS_CHANGED;
        parameters = &set->m_parameters;
    }
    return true;
}

// DofTranslate(actor, x, y, z, speed, distance) and DofRotate(actor, x, y, z,
// speed, angle): vector slot 0, numeric slots 0 and 1.
PyObject* DofMove(PyObject* args, const char* format)
{
    PyObject* object = nullptr;
    float x, y, z, speed, amount;
    if (!PyArg_ParseTuple(args, format, &object, &x, &y, &z, &speed, &amount))
        return nullptr;
    GrSkillParameters* p = nullptr;
    if (!ActorParameters(object, p))
        return nullptr;
    if (p) {
        p->vectors[0][0] = x;
        p->vectors[0][1] = y;
        p->vectors[0][2] = z;
        p->numbers[0].real = speed;
        p->numbers[1].real = amount;
    }
    Py_RETURN_NONE;
}

PyObject* DofTranslate(PyObject*, PyObject* args) { return DofMove(args, "Offfff:DofTranslate"); }
PyObject* DofRotate(PyObject*, PyObject* args) { return DofMove(args, "Offfff:DofRotate"); }

PyObject* GrWastingTime(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    float duration = 0.0f;
    if (!PyArg_ParseTuple(args, "Of:GrWastingTime", &object, &duration))
        return nullptr;
    GrSkillParameters* p = nullptr;
    if (!ActorParameters(object, p))
        return nullptr;
    if (p)
        p->numbers[0].real = duration;
    Py_RETURN_NONE;
}

PyObject* GrNothingToDo(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GrNothingToDo", &object))
        return nullptr;
    if (!GrActorArgument(object))
        return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

GR_REGISTER_SKILL(GrDofTranslateSkill, MS_DOF_TRANSLATE_ID, "MS_DOF_TRANSLATE")
GR_REGISTER_SKILL(GrDofRotateSkill, MS_DOF_ROTATE_ID, "MS_DOF_ROTATE")
GR_REGISTER_SKILL(GrWastingTimeSkill, MS_WASTING_TIME_ID, "MS_WASTING_TIME")
GR_REGISTER_SKILL(GrNothingToDoSkill, MS_NOTHING_TO_DO_ID, "MS_NOTHING_TO_DO")
GR_REGISTER_SPY_FUNCTION(DofTranslate, "DofTranslate", "This function is not documented")
GR_REGISTER_SPY_FUNCTION(DofRotate, "DofRotate", "This function is not documented")
GR_REGISTER_SPY_FUNCTION(GrWastingTime, "GrWastingTime", " {time} : actor waste time")
GR_REGISTER_SPY_FUNCTION(GrNothingToDo, "GrNothingToDo", " {no data} : actor do nothing")
