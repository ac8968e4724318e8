// GrActor: the base of everything the AI scheduler drives: the hero, the
// camera, characters, creatures, crates, ladders, weapons, trigger boxes and
// invisible actors. Subclasses supply the scene node, the skill set and the
// animation controller; the base keeps what every actor shares: the script
// links (script object, state-change callable, behaviour and its microthread),
// the registered events, the family, hit points, a ground probe, and the
// per-frame caches of the hero distance and of the hero's view.
//
// The link between a script object and its actor: the script object carries
// a hidden attribute holding a checked reference (BkRef) to the actor, never a
// raw pointer; reading it back tests the reference, so a dead actor reads as
// none.
#pragma once

#include "bkref.h"
#include "bkroot.h"
#include "grpyfwd.h"
#include "grpyref.h"

#include "kit/matrix.h"

#include <list>
#include <type_traits>

class GrActorEventEntry;
class GrSkillSet;
class RdAnimController;
class W3dNode;
struct WRayHitInfo;

namespace kit {
class Frame;
}

class GrActor : public BkRoot {
    BK_DECLARE_CLASS(GrActor)
public:
    using EventList = std::list<GrActorEventEntry*>;

    GrActor();
    // Releases the script links, if the disposal has not, and deletes the
    // event entries (their callables given back while the interpreter runs).
    ~GrActor() override;

    // The last reference has gone; the actor is still whole. It first dies
    // to scripts (its handle is invalidated: every link and checked
    // reference reads it as gone, and engine functions given its script
    // object answer "This object is not an actor"), then its behaviour
    // thread is ended (its finally blocks run now) and the script object and
    // callables are let go. Subclasses that let go of more script-reachable
    // things (the object in hand) do it after this.
    void Dispose() override;

    // The actor's scene node, or null.
    virtual W3dNode* GetNode() = 0;
    virtual void SetNode(BkRoot* node) = 0;
    // 1 when the actor has a node afterwards.
    virtual BkInt32 SetNodeByName(const char* resourceId) = 0;
    // The node's world position ((0, 0, 0) without a node in a scene).
    virtual void GetPosition(kit::V3d* out);
    // Moves the node so that its world position becomes the point.
    virtual void SetPosition(const kit::V3d& point);
    // The world matrix of the node's frame, or null without one.
    virtual const kit::Matrix* GetMatrix();
    // Turns the actor to face the horizontal part of `direction`: y becomes 0;
    // with |x| or |z| above 0.01 the vector is normalised and the node turns.
    virtual void SetHeading(kit::V3d* direction);
    // This node becomes a child of the other actor's node, or of the spy
    // scene's root, without moving; 1 (0 when a node is missing).
    virtual BkInt32 AttachTo(GrActor* other);
    virtual BkInt32 Detach();
    // The animation controller of the node, or null.
    virtual RdAnimController* GetAnimController() = 0;
    // The actor's skill set, or null.
    virtual GrSkillSet* GetSkillSet() = 0;
    // The per-frame evaluation; 0 here.
    virtual BkInt32 EvaluateState() { return 0; }
    // A queued hit for the hero; nothing here.
    virtual void OnHit(GrActor* sender, float damage, BkInt32 extra) {}
    // The hero may lock on: lockable, drawn this frame, nearer than 3000 and visible.
    virtual BkInt32 IsLockable();
    // The hero sees the actor (in front of the hero, line of sight); cached per frame.
    virtual BkInt32 IsVisible();
    // A live actor nearer the hero than the bound that the viewer node sees.
    virtual BkInt32 IsVisibleFrom(BkRef viewer, BkUInt32 maxSquaredDistance);
    // The actor's description on the renderer's print lines; 1.
    virtual BkInt32 DumpInfo();

    // The ground under `position`: 1 with the height (and, when asked, the
    // hit triangle's data word, the world normal and the hit record), 0 with
    // nothing written when no ground lies within the probe's reach.
    BkInt32 GetGroundHeight(const kit::V3d& position, float* height, float factor, BkUInt32** triangleData = nullptr,
                            kit::V3d* normal = nullptr, WRayHitInfo* hit = nullptr);

    BkInt32 GetHitPoints() const { return m_hitPoints; }
    BkInt32 GetMaxHitPoints() const { return m_maxHitPoints; }
    // Stores min(value, maximum).
    void SetHitPoints(BkInt32 value) { m_hitPoints = value < m_maxHitPoints ? value : m_maxHitPoints; }
    // Both the maximum and the current hit points.
    void SetMaxHitPoints(BkInt32 value) { m_maxHitPoints = m_hitPoints = value; }
    // Given hit points and lost them all (an actor never given any, a
    // bystander of the scenery, is not killed by having none).
    BkInt32 IsKilled() const { return m_maxHitPoints > 0 && m_hitPoints <= 0 ? 1 : 0; }

    // 1 and stored when the family filter is valid; else 0, unchanged. An
    // active actor changes family through GrSpy::SetActorFamily.
    BkInt32 SetFamily(BkInt32 family);
    BkInt32 GetFamily() const { return m_family; }

    // The squared distance to the hero, refreshed once per game-clock time.
    float GetDistanceToReference();

    // The event list (the actor owns the entries).
    GrActorEventEntry* FindEvent(BkInt32 kind);
    // 0 when neither callable of the entry is callable (the caller deletes
    // it); else appended, 1.
    BkInt32 AddEvent(GrActorEventEntry* entry);
    // Deletes the entry, or, when it is the one the scheduler is handling,
    // marks it for the scheduler to delete after its handler returns.
    void RemoveEvent(GrActorEventEntry* entry);
    EventList& Events() { return m_events; }

    // The level script's object that represents the actor.
    PyObject* GetScriptObject() const { return m_scriptObject.Get(); }
    void SetScriptObject(PyObject* object) { m_scriptObject.Hold(object); }
    // The state-change callable and the behaviour (None counts as absent).
    PyObject* GetStateChange() const { return m_stateChange.Get(); }
    void SetStateChange(PyObject* callable) { m_stateChange.Hold(callable); }
    PyObject* GetBehaviour() const { return m_behaviour.Get(); }
    void SetBehaviour(PyObject* callable) { m_behaviour.Hold(callable); }
    PyObject* GetBehaviourThread() const { return m_behaviourThread.Get(); }
    // Takes over a new reference (null drops the running behaviour).
    void AdoptBehaviourThread(PyObject* thread) { m_behaviourThread.Adopt(thread); }

    // The scheduler's cursor over the event list: the entry it is handling.
    struct EventCursor {
        EventList::iterator position;
        bool active = false;
        BkInt32 removed = 0;  // RemoveEvent was asked for the entry under the cursor
    };
    EventCursor m_eventCursor;

    float m_groundProbeScale = 0.0f;
    float m_groundProbeReach = 100.0f;
    BkInt32 m_lockable = 0;
    BkInt32 m_stateUpdatePending = 1;
    BkInt32 m_removalPending = 0;
    BkInt32 m_inActiveList = 0;
    // Which side list of the scheduler holds the actor.
    BkInt32 m_inAllies = 0;
    BkInt32 m_inEnemies = 0;

private:
    void RefreshHeroDistance();
    // Dead to scripts first, then the behaviour ended and the script links
    // let go; again is harmless.
    void ReleaseScriptLinks();

    GrPyRef m_scriptObject;
    GrPyRef m_stateChange;
    GrPyRef m_behaviour;
    GrPyRef m_behaviourThread;
    EventList m_events;
    BkInt32 m_maxHitPoints = 0;
    BkInt32 m_hitPoints = 0;
    float m_heroDistance = 0.0f;
    BkInt64 m_heroDistanceStamp = 0;
    BkInt32 m_family = 0;
    BkInt64 m_visibilityStamp = 0;
    BkInt32 m_visibility = 0;
};

// The actor that owns a scene node. An actor names itself the owner of its
// node as a BkRoot pointer, so that the owner is read back through the class
// records whatever the actor's class.
void GrSetNodeOwner(W3dNode* node, GrActor* actor);
// The owning actor of a node, or null (no owner, or an owner that is not an actor).
GrActor* GrActorOfNode(W3dNode* node);

// The resource manager's loaded resource of that ID given to the actor's
// SetNode (a resource the actor does not keep is deleted). 0, SetNode not
// called, when no such resource is loaded.
BkInt32 GrSetNodeFromResource(GrActor* actor, const char* resourceId);
// The frame at the end of the chain of first children below `frame` (the
// frame itself when it has none; null for null): a ladder's top, a gun's
// muzzle, a blade's tip.
kit::Frame* GrEndOfFirstChildChain(kit::Frame* frame);

// Points the hidden attribute of `scriptObject` at `actor` (again on a second
// call). 0 with a TypeError when the object cannot carry attributes.
BkInt32 GrLinkScriptObject(PyObject* scriptObject, GrActor* actor);
// The live actor a script object stands for; null (no error set) for an
// object without one or whose actor has died.
GrActor* GrActorOfScriptObject(PyObject* scriptObject);
// GrActorOfScriptObject, or null with TypeError "This object is not an actor".
GrActor* GrActorArgument(PyObject* scriptObject);

// A counted hold on an actor for the length of a call that may drop it.
class GrActorHold {
public:
    explicit GrActorHold(GrActor* actor) : m_actor(actor)
    {
        if (m_actor)
            BkRefCounted::AddRef(m_actor);
    }
    ~GrActorHold()
    {
        if (m_actor)
            BkRefCounted::Release(m_actor);
    }
    GrActorHold(const GrActorHold&) = delete;
    GrActorHold& operator=(const GrActorHold&) = delete;

private:
    GrActor* m_actor;
};

// The node slot of the actors that place their node in the spy's scene (the
// animated actors, the camera). Keep: the node is held with a reference,
// names the actor its owner and becomes a child of the spy scene's root node
// (when there is a scene). Drop: the node leaves its parent, forgets its
// owner (when it is still this actor) and is released; the slot is null.
void GrKeepActorNode(W3dNode*& slot, W3dNode* node, GrActor* owner);
void GrDropActorNode(W3dNode*& slot, GrActor* owner);
// Lets go of a node the actor held: the node forgets its owner when that is
// the actor (a node that outlives its actor in the scene names no dead
// owner), then the actor's reference is released.
void GrReleaseActorNode(W3dNode* node, GrActor* actor);
// Keeps `next` (null allowed) in the actor's node slot with a reference,
// taken first since it may be the same, and lets go of the old node as above;
// the same node again only gives back the extra reference and keeps its owner.
template <class T>
void GrHoldActorNode(T*& slot, std::type_identity_t<T>* next, GrActor* actor)
{
    if (next)
        BkRefCounted::AddRef(next);
    T* old = slot;
    slot = next;
    if (old == next)
        BkRefCounted::Release(old);
    else
        GrReleaseActorNode(old, actor);
}

// Keeps `next` (null allowed) in a counted slot and releases what the slot
// held; the new one is taken first, since it may be the same. Answers `next`.
template <class T>
T* GrHoldCounted(T*& slot, std::type_identity_t<T>* next)
{
    if (next)
        BkRefCounted::AddRef(next);
    T* old = slot;
    slot = next;
    if (old)
        BkRefCounted::Release(old);
    return next;
}
