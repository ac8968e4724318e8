// The spy's distance questions over the active actors.
#include "grspy.h"

#include "bklink.h"
#include "bkvector.h"
#include "gractor.h"
#include "grscripttables.h"
#include "w3dnode.h"

#include "kit/types.h"

#include <iterator>
#include <utility>

BK_LINK_HOOK(grspyqueries)

BkInt32 GrSpy::GetActorsInRadius(std::vector<GrActor*>* out, GrActor* centre, float squaredRadius, BkInt32 family)
{
    if (!out || !centre || !(squaredRadius > 0.0f))
        return 0;
    const bool side = family == HeroFamily || family == HeroFriendFamily || family == HeroEnemyFamily;
    const std::vector<GrActor*>& candidates =
        family == HeroFamily || family == HeroFriendFamily ? m_allies : family == HeroEnemyFamily ? m_enemies : m_active;
    const bool exact = !side && family != 0;
    // Nearest first; a new actor goes before every kept one whose distance
    // is at least its own minus 0.01.
    std::vector<std::pair<float, GrActor*>> kept;
    for (GrActor* candidate : candidates) {
        if (candidate == centre || (exact && candidate->GetFamily() != family))
            continue;
        const float d = ActorDistanceSquared(candidate, centre);
        if (!(d >= 0.0f && d <= squaredRadius))
            continue;
        auto at = kept.begin();
        while (at != kept.end() && at->first < d - 0.01f)
            ++at;
        kept.insert(at, {d, candidate});
    }
    for (const auto& entry : kept)
        out->push_back(entry.second);
    return 1;
}

BkInt32 GrSpy::BroadcastEvent(GrActor* sender, float radius, BkInt32 kind, BkInt32 family)
{
    std::vector<GrActor*> receivers;
    if (!GetActorsInRadius(&receivers, sender, radius * radius, family))
        return 0;
    for (GrActor* receiver : receivers) {
        GrActorEvent event;
        event.m_kind = kind;
        event.m_sender = sender;
        event.m_target = receiver;
        event.m_value = radius;
        SendEvent(event);
    }
    return 1;
}

void GrSpy::GetActorsNearPoint(std::vector<GrActor*>& out, const kit::V3d& point, float distance)
{
    for (GrActor* actor : m_active) {
        W3dNode* node = actor->GetNode();
        if (!node || !node->GetScene())
            continue;
        kit::V3d p;
        node->GetWorldPosition(&p);
        if (BkMaxAxisDistance(p, point) < distance - 0.01f)
            out.push_back(actor);
    }
}

void GrSpy::SortActorsForTargeting(std::vector<BkRef>& out, const kit::V3d* centre, const kit::V3d* direction)
{
    out.clear();
    W3dNode* heroNode = m_hero ? m_hero->GetNode() : nullptr;
    kit::V3d c{}, d{};
    if (centre)
        c = *centre;
    else if (heroNode)
        heroNode->GetWorldPosition(&c);
    if (direction)
        d = *direction;
    else if (heroNode)
        heroNode->GetWorldAt(&d);
    // Each group stays in ascending order of the distance to the hero; a new
    // actor goes before the first one whose distance is not smaller.
    std::vector<std::pair<float, GrActor*>> groups[3];
    for (GrActor* actor : m_active) {
        W3dNode* node = actor->GetNode();
        if (!node || node == heroNode || !actor->IsLockable())
            continue;
        kit::V3d p;
        node->GetWorldPosition(&p);
        const int group = node->m_visible ? 0 : kit::V3dDot(d, p - c) > 0.0f ? 1 : 2;
        const float distance = actor->GetDistanceToReference();
        auto& list = groups[group];
        auto at = list.begin();
        while (at != list.end() && at->first < distance)
            ++at;
        list.insert(at, {distance, actor});
    }
    for (const auto& group : groups)
        for (const auto& entry : group)
            out.emplace_back(entry.second);
}
