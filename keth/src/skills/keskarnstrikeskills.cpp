// The knife strike: strike animations that carry the hero forward on the
// ground, alternating the first and the back strike, with the held knife
// armed at each strike's start.
#include "keskarnstrike.h"
#include "skills/keskillanims.h"
#include "skills/keskillframe.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "grskillanim.h"
#include "grskillregistry.h"
#include "rdanim.h"
#include "rdchanneldata.h"
#include "w3dnode.h"
#include "weapons/ktweaponskarn.h"

#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/skinanim.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

BK_LINK_HOOK(keskarnstrikeskills)

namespace {

constexpr const char* kBackStrike = "ID_VAREK_USTR_SKARN_STRYKE_BACK_ANM";
constexpr float kStrikeBlendSeconds = 0.25f;
constexpr float kNextStrikeFadeSeconds = 0.2f;
// How long before their animations' ends the first and the later strikes end.
constexpr double kFirstStrikeCut = 0.56666666;
constexpr double kNextStrikeCut = 0.23333333;
constexpr BkInt32 kMaxStrikes = 2;

}  // namespace

// The strike's script function takes anything and stores nothing.
GR_REGISTER_SPY_FUNCTION(KeReturnNone, "KeSkarnStrike", "This function is not documented")

void SkarnStrikeSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_firstName = p->strings[0];
    m_secondName = kBackStrike;
    m_remaining = 0;
}

void SkarnStrikeSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    const intptr_t requested = p ? p->values[2].word : 0;
    // Compared unsigned: a sum gone negative is limited as well.
    const BkInt32 sum = BkInt32(BkUInt32(m_remaining) + BkUInt32(requested > 0 ? requested : 0));
    m_remaining = BkUInt32(sum) > BkUInt32(kMaxStrikes) ? kMaxStrikes : sum;
}

void SkarnStrikeSkill::PlayStrike(const BkString& name)
{
    GrActor* actor = GetActor();
    RdAnim* anim = KeLibraryAnimation(name);
    m_end = KeTimeAfter(anim ? anim->GetAnimation()->Duration() : 0.0);
    m_velocity = {0.0f, 0.0f, 0.0f};
    if (anim) {
        W3dNode* node = KeNodeOf(actor);
        kit::Frame* frame = node ? node->GetFrame() : nullptr;
        m_velocity = frame ? kit::V3dTransformVector(anim->GetVelocity(), *frame->GetLTM()) : anim->GetVelocity();
    }
    if (RdAnimChannelData* data =
            GrPlaySkillAnim(actor, m_channelId, name, KeTicks(kStrikeBlendSeconds), 1, 0, 1.0f))
        data->SetCurrentTime(0.0f);
}

void SkarnStrikeSkill::SetStrikeActive(BkInt32 flag)
{
    if (KtWeaponSkarn* knife = KtGetHeldSkarn(GetActor()))
        knife->SetStrikeFlag(flag);
}

void SkarnStrikeSkill::Enter()
{
    m_which = 1;
    PlayStrike(m_firstName);
    m_pending = 0;
    m_end -= KeTicks(kFirstStrikeCut);
    SetStrikeActive(1);
}

BkInt32 SkarnStrikeSkill::Update()
{
    GrActor* actor = GetActor();
    if (m_pending) {
        SetStrikeActive(1);
        GrStopSkillAnim(actor, m_channelId, KeTicks(kNextStrikeFadeSeconds));
        PlayStrike(m_which == 1 ? m_secondName : m_firstName);
        m_which = m_which == 1 ? 0 : 1;
        m_end -= KeTicks(kNextStrikeCut);
        m_pending = 0;
    }
    if (KeNow() < m_end) {
        BkGameTimer* clock = BkGameTimer::Get();
        const float dt = clock ? clock->m_frameTime : 0.0f;
        const kit::V3d step = m_velocity * dt;
        // Carried as a body walks: along what it runs into, never into it;
        // a move the ground refuses leaves the hero in place for this step.
        KeStepAsABody(actor, step, dt);
        return Running();
    }
    --m_remaining;
    m_pending = 1;
    return m_remaining == 0 ? Succeeded() : Running();
}

void SkarnStrikeSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kStrikeBlendSeconds));
    m_remaining = 0;
    SetStrikeActive(0);
}
