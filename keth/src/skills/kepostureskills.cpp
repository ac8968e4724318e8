// The posture and code-panel skills: one configured animation played through
// the character's own MS_PLAYANIM, once (crouch, raise) or over and over
// (standing crouched, working at a code panel).
#include "kecharactercodepanel.h"
#include "kecrouch.h"
#include "keraise.h"
#include "kestandcrouched.h"

#include "bklink.h"
#include "grskillset.h"

BK_LINK_HOOK(kepostureskills)

// ---- MS_CROUCH (and MS_RAISE)

void CrouchSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void CrouchSkill::Enter()
{
    GrActor* actor = GetActor();
    SetSkillString0(actor, m_animName);
    GrSkillSet* set = GetSkillSet();
    m_playAnim = set ? set->FindSkill("MS_PLAYANIM") : nullptr;
    if (!m_playAnim)
        return;
    m_playAnim->Start();
    m_playAnim->Enter();
}

BkInt32 CrouchSkill::Update()
{
    // The animation is played by the character's MS_PLAYANIM, which it lacks.
    if (!m_playAnim)
        return Failed(0);
    if (m_playAnim->Update())
        return 1;
    m_playAnim->Leave();
    return Succeeded();
}

// The animation is not stopped here.
void CrouchSkill::Leave() { m_playAnim = nullptr; }

// ---- MS_STAND_CROUCHED

BkInt32 StandCrouchedSkill::Update()
{
    if (!m_playAnim)
        return Failed(0);
    // Ended: it starts again from its beginning within the same step.
    if (!m_playAnim->Update())
        Enter();
    return 1;
}

// ---- MS_CHARACTER_CODEPANEL

BkInt32 CharacterCodePanelSkill::Update()
{
    if (!m_playAnim)
        return Failed(0);
    StandCrouchedSkill::Update();
    return Running();
}
