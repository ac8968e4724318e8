#include "grfootsteprelay.h"

#include "bklink.h"
#include "gractor.h"
#include "grskillset.h"
#include "w3danimobject.h"

BK_LINK_HOOK(grfootsteprelay)

namespace {

// Made before main, so that it hears every foot step.
GrFootStepRelay& g_relay = GrFootStepRelay::Instance();

}  // namespace

GrFootStepRelay& GrFootStepRelay::Instance()
{
    static GrFootStepRelay relay;
    return relay;
}

GrFootStepRelay::GrFootStepRelay()
{
    m_subscription = new RdHubSubscription<RdFootStepHub, GrFootStepRelay>(this);
    AddConnection(m_subscription);
    Listen();
}

void GrFootStepRelay::Listen()
{
    // The hub's list takes a listener once, however often it is added.
    m_subscription->Subscribe();
}

void GrFootStepRelay::OnEvent(const RdFootStepEvent& event)
{
    const kit::V3d& p = event.GetPosition();
    const float position[3] = {p.x, p.y, p.z};
    OnFootStep(position, event.GetOwner());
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
