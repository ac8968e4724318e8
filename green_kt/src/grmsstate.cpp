/*
 * Records a skill's outcome as status bits in its owner's skill set and gives the value Update
 * returns. Without an owner or a set nothing is recorded, but the return value is the same.
 */
#include "grmsstate.h"

#include "bklink.h"
#include "gractor.h"
#include "grskillset.h"

BK_LINK_HOOK(grmsstate)

const char* const MS_DO_NOTHING = "MS_DO_NOTHING";

GrMSState::GrMSState(GrActor* actor) : m_actor(actor) {}

GrMSState::~GrMSState() = default;

GrSkillSet* GrMSState::GetSkillSet() const { return m_actor ? m_actor->GetSkillSet() : nullptr; }

BkInt32 GrMSState::Running()
{
    // The bit is added, so bits set earlier stay.
    if (GrSkillSet* set = GetSkillSet())
        set->m_status |= MS_RUNNING;
    return 1;
}

BkInt32 GrMSState::Succeeded()
{
    if (GrSkillSet* set = GetSkillSet())
        set->m_status |= MS_SUCCEEDED;
    return 0;
}

BkInt32 GrMSState::Failed(BkInt32 errorCode)
{
    if (GrSkillSet* set = GetSkillSet()) {
        set->m_error = errorCode;
        set->m_status |= MS_FAILED;
    }
    return 0;
}

BkInt32 GrDoNothingSkill::IsCompatible(GrActor* actor) { return BkIsKindOf<GrActor>(actor) ? 1 : 0; }
