// GrDof: the actor of a movable piece of scenery (a door, a platform, a
// lift): a scene node driven by skills, the simplest actor that owns both a
// node and a skill set.
#pragma once

#include "gractor.h"

class GrDof : public GrActor {
    BK_DECLARE_CLASS(GrDof)
public:
    // The skill set is created here, with the actor as owner.
    // The class's kind in the actor class factory.
    static const BkInt32 s_kind;

    GrDof();
    ~GrDof() override;

    W3dNode* GetNode() override { return m_node; }
    // Null: nothing. Else the old node goes and the new one is kept with a
    // reference when it is a kind of W3dNode (any other object leaves the
    // actor without a node).
    void SetNode(BkRoot* node) override;
    // The resource manager's loaded resource of that ID as the node; 1 when
    // the actor has a node afterwards.
    BkInt32 SetNodeByName(const char* resourceId) override;
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return m_skillSet; }
    // The old skill set goes, the new one (null allowed) is kept with a
    // reference; answers the new one.
    virtual GrSkillSet* SetSkillSet(GrSkillSet* skillSet);

private:
    W3dNode* m_node = nullptr;          // counted
    GrSkillSet* m_skillSet = nullptr;   // counted
};
