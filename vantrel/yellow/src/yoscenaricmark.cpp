#include "yoscenaricmark.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "yorecords.h"

BK_LINK_HOOK(yoscenaricmark)

BK_IMPLEMENT_CLASS(YoScenaricMark, BkRoot)
BK_IMPLEMENT_CLASS(YoScenaricMarkSemaphore, YoScenaricMark)
BK_IMPLEMENT_CLASS(AttackMark, YoScenaricMarkSemaphore)
BK_IMPLEMENT_CLASS(DefenseMark, YoScenaricMarkSemaphore)
BK_IMPLEMENT_CLASS(RetreatMark, YoScenaricMarkSemaphore)
BK_IMPLEMENT_CLASS(HomeBaseMark, YoScenaricMarkSemaphore)
BK_IMPLEMENT_CLASS(AlarmMark, YoScenaricMarkSemaphore)
BK_IMPLEMENT_CLASS(AmbushMark, YoScenaricMarkSemaphore)
BK_IMPLEMENT_CLASS(DofMark, YoScenaricMark)

BK_REGISTER_CLASS_ID(YoScenaricMark, BkClassId::YoScenaricMark)
BK_REGISTER_CLASS_ID(AttackMark, BkClassId::AttackMark)
BK_REGISTER_CLASS_ID(DefenseMark, BkClassId::DefenseMark)
BK_REGISTER_CLASS_ID(RetreatMark, BkClassId::RetreatMark)
BK_REGISTER_CLASS_ID(HomeBaseMark, BkClassId::HomeBaseMark)
BK_REGISTER_CLASS_ID(AlarmMark, BkClassId::AlarmMark)
BK_REGISTER_CLASS_ID(AmbushMark, BkClassId::AmbushMark)

BK_REGISTER_RESOURCE_TYPE(YoScenaricMark, "YOSCENARICMARK")
BK_REGISTER_RESOURCE_TYPE(AttackMark, "ATTACKMARK")
BK_REGISTER_RESOURCE_TYPE(DefenseMark, "DEFENSEMARK")
BK_REGISTER_RESOURCE_TYPE(RetreatMark, "RETREATMARK")
BK_REGISTER_RESOURCE_TYPE(HomeBaseMark, "HOMEBASEMARK")
BK_REGISTER_RESOURCE_TYPE(AlarmMark, "ALARMMARK")
BK_REGISTER_RESOURCE_TYPE(AmbushMark, "AMBUSHMARK")

YoScenaricMark::~YoScenaricMark() = default;

BkInt32 YoScenaricMark::Load(BkStream* stream)
{
    if (!stream || !BkStreamReadString(stream, m_scenarioName) || !YoReadMatrix(stream, m_transform))
        return 0;
    if (!YoMatrixFinite(m_transform))
        YoRefuseBody(this, m_scenarioName);
    return 1;
}

BkInt32 YoScenaricMark::Save(BkStream* stream)
{
    return stream && BkStreamWriteString(stream, m_scenarioName) && YoWriteMatrix(stream, m_transform) ? 1 : 0;
}

DofMark::DofMark(const BkString& name, const kit::Matrix& matrix)
{
    m_scenarioName = name;
    m_transform = matrix;
}
