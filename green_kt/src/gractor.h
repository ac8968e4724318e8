// GrActor: the base of everything the AI scheduler drives. This file holds
// what the skills and the script host use of it: the class record, the
// abstract node, skill-set and animation-controller accessors, the state
// evaluation, the script object, and the link between a script object and
// its actor.
//
// The link: the script object of an actor carries a hidden attribute holding
// a checked reference (BkRef) to the actor, never a raw pointer; reading it
// back tests the reference, so a dead actor reads as none.
#pragma once

#include "bkroot.h"
#include "grpyfwd.h"
#include "grpyref.h"

class GrSkillSet;
class RdAnimController;
class W3dNode;

class GrActor : public BkRoot {
    BK_DECLARE_CLASS(GrActor)
public:
    GrActor();
    ~GrActor() override;

    // The actor's scene node, or null.
    virtual W3dNode* GetNode() = 0;
    // The animation controller of the node, or null.
    virtual RdAnimController* GetAnimController() = 0;
    // The actor's skill set, or null.
    virtual GrSkillSet* GetSkillSet() = 0;
    // The per-frame evaluation; 0 here.
    virtual BkInt32 EvaluateState() { return 0; }

    // The level script's object that represents the actor (a counted
    // reference, given back while its interpreter runs).
    PyObject* GetScriptObject() const { return m_scriptObject.Get(); }
    void SetScriptObject(PyObject* object) { m_scriptObject.Hold(object); }

private:
    GrPyRef m_scriptObject;
};

// The actor that owns a scene node. An actor names itself the owner of its
// node as a BkRoot pointer, so that the owner is read back through the class
// records whatever the actor's class.
void GrSetNodeOwner(W3dNode* node, GrActor* actor);
// The owning actor of a node, or null (no owner, or an owner that is not an actor).
GrActor* GrActorOfNode(W3dNode* node);

// Points the hidden attribute of `scriptObject` at `actor` (again on a second
// call). 0 with a TypeError when the object cannot carry attributes.
BkInt32 GrLinkScriptObject(PyObject* scriptObject, GrActor* actor);
// The live actor a script object stands for; null (no error set) for an
// object without one or whose actor has died.
GrActor* GrActorOfScriptObject(PyObject* scriptObject);
// GrActorOfScriptObject, or null with TypeError "This object is not an actor".
GrActor* GrActorArgument(PyObject* scriptObject);
