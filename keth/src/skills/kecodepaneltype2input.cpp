// The value grid input skill.
#include "skills/kecodepanelinput.h"

#include "bklink.h"
#include "grskillregistry.h"

// Plays a panel that has one valid code, reusing the keypad skill's Start and Enter and replacing
// the steps that handle codes and the result.
BK_LINK_HOOK(kecodepaneltype2input)

BK_IMPLEMENT_CLASS(KeCodePanelType2InputMSState, KeCodePanelType1InputMSState)

void KeCodePanelType2InputMSState::AddValidCodesToPanel()
{
    if (KeCodePanel* panel = m_resource ? m_resource->GetPanel() : nullptr)
        panel->AddValidCode(m_validCode);
}

void KeCodePanelType2InputMSState::Leave()
{
    m_validCode.Clear();
    ReleaseResource();
}

BkInt32 KeCodePanelType2InputMSState::Update()
{
    if (!m_resource)
        return Failed(0);
    if (m_resource->Update() != 0)
        return Running();
    // Solved reports the index of the one valid code; a cancel -1.
    KeCodePanel* panel = m_resource->GetPanel();
    // State 1 writes 0; another state, or a resource without a panel, writes -1.
    SetCodeState(panel && panel->m_state == 1 ? 0 : -1);
    return Succeeded();
}

GR_REGISTER_SKILL(KeCodePanelType2InputMSState, MS_CODEPANEL_TYPE2_INPUT_ID, "MS_CODEPANEL_TYPE2_INPUT")
