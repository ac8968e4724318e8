// Test doubles for the script host's skill tests: an actor holding a scene
// node, one with a skill set too, a scene node with a kit frame, and stand-ins
// for the few script functions of the front end that drive skills from a
// level script (NewAddSkill, LoopSkill, GetSkillStatus, GetSkillError), which
// a test program registers as spy functions of `skills` once, before its
// first stage. Never linked into the program.
#pragma once

#include "gractor.h"
#include "grskillregistry.h"
#include "grskillset.h"
#include "w3dnode.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>

namespace skilltest {

// A scene node with a kit frame of its own and a bounding sphere (its root
// collision volume), by default a unit sphere at its origin.
class FrameNode : public W3dNode {
public:
    static FrameNode* Create(const kit::V3d& centre = {0, 0, 0}, float radius = 1)
    {
        auto* node = new FrameNode();
        node->m_sphere = {centre, radius};
        node->Init();
        return node;
    }
    ~FrameNode() override
    {
        RemoveAllChildren();
        if (m_frame)
            m_frame->Destroy();
    }
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    void Update() override {}
    void PreRender() override {}
    void Render() override {}

protected:
    FrameNode() : m_frame(kit::Frame::Create()) {}
    kit::Sphere m_sphere{{0, 0, 0}, 1};
    kit::Frame* m_frame;
};

// A node with the sample character's collision spheres (a root sphere of
// 86 about 100 above the feet holding the parts: pelvis, torso, head, shins
// and forearms), standing unposed on a frame of its own: its body, as the
// contact moves take it, is a capsule of radius 22 from 36 to 164 up.
inline FrameNode* SampleCharacterNode()
{
    FrameNode* node = FrameNode::Create({0, 100, 0}, 86);
    WCollisionVolume* root = node->GetCollisionSet().GetRootVolume();
    const struct {
        kit::V3d centre;
        float radius;
    } parts[] = {{{0, 96, 0}, 20},   {{0, 122, 0}, 22}, {{0, 173, 2}, 14}, {{10, 28, 0}, 10},
                 {{-10, 28, 0}, 10}, {{21, 107, 0}, 8}, {{-21, 107, 0}, 8}};
    for (const auto& p : parts)
        root->AddChild(new WCollisionVolume(node->GetFrame(), kit::Sphere{p.centre, p.radius}));
    return node;
}

// An actor holding a node (counted) that names the actor its owner; given a
// scene, the node joins the scene's root. A node let go (by the actor's end
// or for another) leaves its parent and the ownership.
class NodeActor : public GrActor {
public:
    explicit NodeActor(W3dNode* node = nullptr, WScene* scene = nullptr)
    {
        HoldNode(node);
        if (m_node && scene)
            scene->GetRootNode()->AddChild(m_node);
    }
    ~NodeActor() override { HoldNode(nullptr); }
    W3dNode* GetNode() override { return m_node; }
    void SetNode(BkRoot*) override {}
    BkInt32 SetNodeByName(const char*) override { return m_node ? 1 : 0; }
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return nullptr; }

protected:
    // Holds `node` (or none) in place of the node held so far.
    void HoldNode(W3dNode* node)
    {
        kit::Frame::NotePlacementChange();  // the actor now stands where `node` is
        if (m_node) {
            if (W3dNode* parent = m_node->GetParent())
                parent->RemoveChild(m_node);
            m_node->SetOwner(nullptr);
            BkRefCounted::Release(m_node);
        }
        m_node = node;
        if (m_node) {
            BkRefCounted::AddRef(m_node);
            GrSetNodeOwner(m_node, this);
        }
    }

private:
    W3dNode* m_node = nullptr;
};

// A node actor with a skill set (counted), left before the node is.
class SkillActor : public NodeActor {
public:
    explicit SkillActor(W3dNode* node = nullptr) : NodeActor(node), m_skillSet(new GrSkillSet(this))
    {
        BkRefCounted::AddRef(m_skillSet);
    }
    ~SkillActor() override
    {
        GrSkillSet* set = m_skillSet;
        set->DetachOwner();
        m_skillSet = nullptr;
        BkRefCounted::Release(set);
    }
    RdAnimController* GetAnimController() override { return m_controller; }
    GrSkillSet* GetSkillSet() override { return m_skillSet; }

    RdAnimController* m_controller = nullptr;

private:
    GrSkillSet* m_skillSet;
};

inline GrSkillSet* SetOf(PyObject* object)
{
    GrActor* actor = GrActorArgument(object);
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    if (actor && !set)
        PyErr_SetString(PyExc_TypeError, "This actor has no skill set");
    return set;
}

// NewAddSkill(actor, skill ID, configuration) -> None.
inline PyObject* NewAddSkill(PyObject*, PyObject* args)
{
    PyObject *object, *configuration;
    int id = 0;
    if (!PyArg_ParseTuple(args, "OiO:NewAddSkill", &object, &id, &configuration))
        return nullptr;
    GrSkillSet* set = SetOf(object);
    if (!set)
        return nullptr;
    GrSkillRegistry* registry = GrSkillRegistry::Instance();
    const BkString* name = registry->GetSkillNameById(BkUInt32(id));
    if (name && set->FindSkill(*name)) {
        PyErr_SetString(PyExc_TypeError, "ERROR :Trying to register 2 times the same skill");
        return nullptr;
    }
    GrMSState* skill = registry->CreateSkill(BkUInt32(id), GrActorOfScriptObject(object), configuration);
    if (!skill) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_TypeError, "NewAddSkill");
        return nullptr;
    }
    set->InsertSkill(skill);
    Py_RETURN_NONE;
}

// LoopSkill(actor, skill ID) -> the step's result; a name the set does not
// hold ends at once as a success.
inline PyObject* LoopSkill(PyObject*, PyObject* args)
{
    PyObject* object;
    int id = 0;
    if (!PyArg_ParseTuple(args, "Oi:LoopSkill", &object, &id))
        return nullptr;
    GrSkillSet* set = SetOf(object);
    if (!set)
        return nullptr;
    const BkString* name = GrSkillRegistry::Instance()->GetSkillNameById(BkUInt32(id));
    const BkInt32 result = set->ChangeSkill(name ? *name : BkString());
    if (set->m_status & MS_INVALID_NAME) {
        set->m_status &= ~BkUInt32(MS_INVALID_NAME);
        set->m_status |= MS_SUCCEEDED;
        set->m_error = 0;
        return PyLong_FromLong(0);
    }
    return PyLong_FromLong(result);
}

inline PyObject* GetSkillStatus(PyObject*, PyObject* args)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, "O:GetSkillStatus", &object))
        return nullptr;
    GrSkillSet* set = SetOf(object);
    return set ? PyLong_FromUnsignedLong(set->m_status) : nullptr;
}

inline PyObject* GetSkillError(PyObject*, PyObject* args)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, "O:GetSkillError", &object))
        return nullptr;
    GrSkillSet* set = SetOf(object);
    return set ? PyLong_FromLong(set->m_error) : nullptr;
}

// Queues the stand-ins' registrations; once per test program, before its
// first stage.
inline void RegisterStandIns()
{
    GrSkillRegistry::Queue([]() -> BkInt32 {
        GrSkillRegistry* r = GrSkillRegistry::Instance();
        r->RegisterSpyFunction(NewAddSkill, "NewAddSkill", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(LoopSkill, "LoopSkill", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(GetSkillStatus, "GetSkillStatus", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(GetSkillError, "GetSkillError", nullptr, __FILE__, __LINE__);
        return 1;
    });
}

}  // namespace skilltest
