// The everyday skills of an armed character: the idle wait and the normal
// move with its look-ahead obstacle test.
#include "kenormalmoveweapon.h"
#include "kenormalwaitweapon.h"

#include "bklink.h"
#include "bkvector.h"
#include "grdof.h"
#include "grskillanim.h"
#include "rdchanneldata.h"
#include "w3dnode.h"
#include "wcollision.h"

#include <algorithm>

// Plays an idle animation until a deadline passes, and drives a walking actor that looks for
// collisions one step ahead. The wait is driven by time alone: Start fixes the deadline and Update
// compares the clock with it. The move extends GenericMoveSkill: PostCreate caches gait names and
// foot markers, and Update then handles footfalls, tests the way ahead and only then takes the
// step.
BK_LINK_HOOK(kewalkskills)

// ---- MS_NORMAL_WAIT_WEAPON

void NormalWaitWeaponSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_animName = p->strings[0];
    GrActor* actor = GetActor();
    // A second Start without a Leave between still holds a channel, which is faded out before the
    // new animation plays.
    if (m_channelId)
        GrStopSkillAnim(actor, m_channelId, KeTicks(kKeSkillBlendSeconds));
    GrPlaySkillAnim(actor, m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
    m_end = KeTimeAfter(p->numbers[0].real);
}

void NormalWaitWeaponSkill::Enter() { GrDofSurfaceProbeHere(GetActor()); }

BkInt32 NormalWaitWeaponSkill::Update() { return KeNow() <= m_end ? Running() : Succeeded(); }

void NormalWaitWeaponSkill::Leave() { GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds)); }

// ---- MS_NORMAL_MOVE_WEAPON

void NormalMoveWeaponSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        const BkInt32 slots[3] = {0, 4, 5};
        for (int i = 0; i < 3; ++i) {
            m_gaitNames[i] = p->strings[slots[i]];
            KeFootMarkerTimes(m_gaitNames[i], &m_gaitMarkers[i][0], &m_gaitMarkers[i][1]);
        }
    }
}

void NormalMoveWeaponSkill::Start()
{
    // Overwrites the second vector in the parameter block itself, so it must come before the
    // parent's Start.
    if (GrSkillParameters* p = KeParameters(this))
        std::copy(p->vectors[0], p->vectors[0] + 3, p->vectors[1]);
    GenericMoveSkill::Start();
}

// Speed 200 picks gait 2 and 199 picks gait 0. The name is compared before it is replaced, so the
// result is 1 only on a real change.
BkInt32 NormalMoveWeaponSkill::ChooseMoveAnimation()
{
    // The second name is never chosen.
    const int gait = m_speed >= 200.0f ? 2 : 0;
    const bool changed = m_gaitNames[gait] != m_animName;
    m_animName = m_gaitNames[gait];
    m_chosenMarkers[0] = m_gaitMarkers[gait][0];
    m_chosenMarkers[1] = m_gaitMarkers[gait][1];
    return changed ? 1 : 0;
}

void NormalMoveWeaponSkill::Enter()
{
    GrActor* actor = GetActor();
    ChooseMoveAnimation();
    GrPlaySkillAnim(actor, m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
    if (RdAnimChannelData* data = KeChannelData(actor, m_channelId))
        data->SetSpeed(m_animSpeed);
    AddAnimationId(m_channelId);
    m_clock.Reset();
}

BkInt32 NormalMoveWeaponSkill::Update()
{
    GrActor* actor = GetActor();
    m_clock.Update();
    // If both feet were posted in the same step, the right one wins.
    m_footKey = KeEventPosted(actor, kKeRightFootMarker)  ? kKeRightFootMarker
                : KeEventPosted(actor, kKeLeftFootMarker) ? kKeLeftFootMarker
                                                          : 0;
    // The gait changes on a footfall only.
    if (m_footKey && ChooseMoveAnimation()) {
        // Stops the old channel while m_channelId still names it; the parent's Enter is followed
        // by taking the newest id from m_animIds, or 0 if there is none.
        GrStopSkillAnim(actor, m_channelId, KeTicks(kKeSkillBlendSeconds));
        GenericMoveSkill::Enter();
        m_channelId = m_animIds.empty() ? 0 : m_animIds.back();
        if (RdAnimChannelData* data = KeChannelData(actor, m_channelId))
            data->SetSpeed(m_animSpeed);
    }
    if (ObstacleAhead())
        return Failed(MS_ERROR_MOVE_WEAPON_OBSTACLE_DETECTED);
    BendStep();
    return MoveStep();
}

BkInt32 NormalMoveWeaponSkill::ObstacleAhead()
{
    GrActor* actor = GetActor();
    W3dNode* node = KeNodeOf(actor);
    WScene* scene = node ? node->GetScene() : nullptr;
    if (!scene)
        return 0;
    // At speed 300 and a delta of 0.02 the step is 6; with only 4 remaining, the velocity is
    // scaled to 4 so the line ends at the goal.
    const float t = m_clock.m_delta;
    // A velocity of length 0 looks nowhere (no line, no obstacle).
    const kit::V3d step = m_speed * t >= m_remaining ? KeScaledTo(m_velocity, m_remaining) : m_velocity * t;
    kit::Line line;
    line.start = KeWorldPosition(actor) + kit::V3d{0.0f, 100.0f, 0.0f};
    line.end = line.start + step;
    // A line that is not finite counts as a clear way, as does an actor without a scene.
    if (!BkIsFinite(line.end))
        return 0;
    WBspLineQuery query;
    query.SetLine(line, scene);
    return query.Run().empty() ? 0 : 1;
}

void NormalMoveWeaponSkill::OnAnimEvent(BkInt32 event) { KeFootstepTest(this, event, m_speed); }
