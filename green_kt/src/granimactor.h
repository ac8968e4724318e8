// GrAnimActor: the actor of every animated character. Its node is an
// animated scene object whose animation controller the skills drive; it owns
// a skill set, stands on the ground when placed, can hold another actor (a
// weapon, an object) in its right hand and hang actors on any bone. It is
// lockable from the start and no longer once its hit points reach 0. The hero
// and the game's characters and creatures derive from it.
//
// GrGroupAnimActor: a node-less actor standing for a group of animated actors
// that play one animation together. The group-animation skill fills it with
// members and a leader while it runs; the leader leaves the scheduler's
// active list meanwhile, so that only the group's skill drives it.
#pragma once

#include "gractor.h"

#include <vector>

class GrAnimActor : public GrActor {
    BK_DECLARE_CLASS(GrAnimActor)
public:
    // The bone of the right hand, where SetObjectInHand hangs the object.
    static constexpr BkInt32 kRightHandBone = 39;
    static const BkInt32 s_kind;

    // Lockable, with a fresh skill set of its own.
    GrAnimActor();
    // Empties the hand, lets the current skill leave (MS_DO_NOTHING), then
    // the skill set and the node go.
    ~GrAnimActor() override;
    // The actor's disposal, then the hand is emptied while the actor is
    // whole (and already dead to scripts: a finaliser of the object in hand
    // that names its holder finds no actor).
    void Dispose() override;

    W3dNode* GetNode() override { return m_node; }
    // Null leaves the actor without a node. Otherwise the old node leaves the
    // scene and is released, and a scene node is kept and joins the spy
    // scene's root (anything else leaves the actor without a node).
    void SetNode(BkRoot* node) override;
    // The loaded resource of that ID as the node, its materials made opaque
    // white; 0 when the actor has no node afterwards. A missing resource
    // leaves the actor without a node (the old one released).
    BkInt32 SetNodeByName(const char* resourceId) override;
    // Placed on the ground under the point when the ground probe finds some
    // (the point's height becomes the ground's), at the point otherwise. A
    // point that is not a number moves nothing.
    void SetPosition(const kit::V3d& point) override;
    // The same, writing the height found back into the caller's point.
    void SetPosition(kit::V3d* point);
    // The animated node's controller, or null.
    RdAnimController* GetAnimController() override;
    GrSkillSet* GetSkillSet() override { return m_skillSet; }
    // Above 0 hit points and lockable as any actor.
    BkInt32 IsLockable() override;
    // The old skill set goes, the new one (null allowed) is kept; answers it.
    virtual GrSkillSet* SetSkillSet(GrSkillSet* skillSet);
    // The held object is detached and let go; a new one (null empties the
    // hand) is kept and its node, drawn, hangs on the right hand. 1.
    virtual BkInt32 SetObjectInHand(GrActor* object);
    // Null takes down whatever hangs on the bone; an actor's node, its frame
    // reset, hangs on the bone. 1.
    virtual BkInt32 AttachToBone(GrActor* actor, BkInt32 boneId);

    GrActor* GetObjectInHand() const { return m_objectInHand; }

private:
    W3dNode* m_node = nullptr;            // counted
    GrSkillSet* m_skillSet = nullptr;     // counted
    GrActor* m_objectInHand = nullptr;    // counted
};

class GrGroupAnimActor : public GrActor {
    BK_DECLARE_CLASS(GrGroupAnimActor)
public:
    static const BkInt32 s_kind;

    // With a fresh skill set of its own.
    GrGroupAnimActor();
    // Releases the skill set and the member list; the group's skill has
    // cleared the members and the leader before.
    ~GrGroupAnimActor() override;

    W3dNode* GetNode() override { return nullptr; }
    void SetNode(BkRoot*) override {}
    BkInt32 SetNodeByName(const char*) override { return 1; }
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return m_skillSet; }
    virtual GrSkillSet* SetSkillSet(GrSkillSet* skillSet);

    // Appended with a reference; 1.
    BkInt32 AddMember(GrActor* actor);
    // Kept with a reference and taken out of the scheduler's active list; 1.
    BkInt32 SetLeader(GrActor* actor);
    // Every member released.
    void ClearMembers();
    // The leader back in the scheduler's active list, released, cleared.
    void ClearLeader();

    const std::vector<GrActor*>& GetMembers() const { return m_members; }
    GrActor* GetLeader() const { return m_leader; }

private:
    std::vector<GrActor*> m_members;      // each counted
    GrActor* m_leader = nullptr;          // counted
    GrSkillSet* m_skillSet = nullptr;     // counted
};
