#include "grfootsteprelay.h"

#include "bklink.h"
#include "gractor.h"
#include "grskillset.h"

BK_LINK_HOOK(grfootsteprelay)

GrFootStepRelay& GrFootStepRelay::Instance()
{
    static GrFootStepRelay relay;
    return relay;
}

void GrFootStepRelay::OnFootStep(const float position[3], W3dNode* object)
{
    GrActor* actor = GrActorOfNode(object);
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    if (!set || !position)
        return;
    set->m_footStepPoint[0] = position[0];
    set->m_footStepPoint[1] = position[1];
    set->m_footStepPoint[2] = position[2];
    // The skill's answer may drop the skill, the set or the actor: the skill
    // and the set stay alive until it returns.
    GrMSState* skill = set->GetCurrent();
    const bool counted = set->m_refCount > 0;
    if (counted)
        BkRefCounted::AddRef(set);
    BkRefCounted::AddRef(skill);
    skill->OnAnimEvent(0);
    BkRefCounted::Release(skill);
    if (counted)
        BkRefCounted::Release(set);
}
