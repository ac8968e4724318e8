// The turn-back and the wall-lock transitions: three moves of
// MS_MOVE_ROTATE_PLAYANIM chained into one skill. Each move is started once
// through the parameter block and the parent's Start, then stepped by the
// parent's Update until it ends; the first move's end holds the middle move
// for one step.
#include "keturnbackweapon.h"

#include "bklink.h"
#include "bkstopwatch.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "rdanimcontroller.h"

BK_LINK_HOOK(keturnbackskills)

namespace {

// The ground under a footstep is looked for with this factor.
constexpr float kFootGroundFactor = 500.0f;

struct Move {
    float startMixing, endMixing;
};
// The first move blends in, the last blends out.
constexpr Move kMoves[3] = {{0.1f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.5f}};

}  // namespace

void TurnBackSkill::PostCreate()
{
    m_phase = 0;
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_middleName = p->strings[0];
        m_firstName = p->strings[1];
        m_lastName = p->strings[2];
    }
    m_phaseStarted[0] = m_phaseStarted[1] = m_phaseStarted[2] = 0;
}

void TurnBackSkill::Enter()
{
    m_clock.Reset();
    m_animName = m_firstName;
}

void TurnBackSkill::OnMixStart()
{
    if (RdAnimController* controller = KeController(GetActor()))
        controller->RampDownAll(KeSeconds(m_blendIn));
}

BkInt32 TurnBackSkill::RunPhase(BkInt32& started, const BkString& name, float startMixing, float endMixing,
                                BkInt32 hold)
{
    if (!started) {
        started = 1;
        GrActor* actor = GetActor();
        SetSkillString0(actor, name);
        SetSkillValue0(actor, intptr_t(1));
        SetSkillFloat0(actor, 1.0f);
        SetSkillFloat1(actor, startMixing);
        SetSkillFloat2(actor, endMixing);
        MoveRotatePlayAnimSkill::Start();
    }
    if (hold)
        return 1;
    return MoveRotatePlayAnimSkill::Update();
}

BkInt32 TurnBackSkill::Update()
{
    m_clock.Update();
    BkInt32 hold = 0;
    if (m_phase == 0) {
        if (RunPhase(m_phaseStarted[0], m_firstName, kMoves[0].startMixing, kMoves[0].endMixing, 0))
            return Running();
        GrStopSkillAnim(GetActor(), m_channelId, m_blendOut);
        m_phase = 1;
        hold = 1;
    }
    if (m_phase == 1) {
        if (RunPhase(m_phaseStarted[1], m_middleName, kMoves[1].startMixing, kMoves[1].endMixing, hold))
            return Running();
        GrStopSkillAnim(GetActor(), m_channelId, m_blendOut);
        m_phase = 2;
    }
    if (m_phase == 2) {
        if (RunPhase(m_phaseStarted[2], m_lastName, kMoves[2].startMixing, kMoves[2].endMixing, 0))
            return Running();
        m_phase = 0;
        return Succeeded();
    }
    return Running();
}

// The phase stays: a turn-back left in the middle goes on, when entered
// again, with the move it was in, started afresh.
void TurnBackSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, m_blendOut);
    m_animName = m_firstName;
    m_phaseStarted[0] = m_phaseStarted[1] = m_phaseStarted[2] = 0;
}

// Every footfall is a walking step.
void TurnBackSkill::OnAnimEvent(BkInt32 event) { KeFootstepWith(this, event, kFootGroundFactor, 0); }
