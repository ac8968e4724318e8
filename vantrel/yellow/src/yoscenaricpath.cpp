#include "yoscenaricpath.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "yorecords.h"
#include "yoscenaricmark.h"

BK_LINK_HOOK(yoscenaricpath)

BK_IMPLEMENT_CLASS(YoScenaricPath, BkRoot)
BK_REGISTER_CLASS_ID(YoScenaricPath, BkClassId::YoScenaricPath)
BK_REGISTER_RESOURCE_TYPE(YoScenaricPath, "YOSCENARICPATH")

BkInt32 YoReadPathBody(BkStream* stream, BkString& name, const BkClassRecord* expected,
                       const std::function<void(BkRoot*)>& add)
{
    if (!stream || !BkStreamReadString(stream, name))
        return 0;
    BkUInt32 count = 0;
    if (YoEnterChunk(stream, BkClassId::YoScenaricPath, 0, 0, &count)) {
        YoReadRecords(stream, count, expected, add);
        stream->LeaveChunk();
    }
    return 1;
}

YoScenaricPath::~YoScenaricPath()
{
    for (YoScenaricMark* mark : m_marks)
        BkRefCounted::Release(mark);
}

void YoScenaricPath::AddMark(YoScenaricMark* mark)
{
    if (!mark)
        return;
    BkRefCounted::AddRef(mark);
    m_marks.push_back(mark);
}

BkInt32 YoScenaricPath::Load(BkStream* stream)
{
    return YoReadPathBody(stream, m_scenarioName, &YoScenaricMark::s_classRecord,
                          [this](BkRoot* mark) { AddMark(static_cast<YoScenaricMark*>(mark)); });
}

BkInt32 YoScenaricPath::Save(BkStream* stream)
{
    if (!stream || !BkStreamWriteString(stream, m_scenarioName))
        return 0;
    BkInt32 ok = 1;
    stream->OpenChunk(BkInt32(BkClassId::YoScenaricPath), 0, 0, BkUInt32(m_marks.size()));
    for (YoScenaricMark* mark : m_marks)
        ok &= YoWriteRecord(stream, mark, [&] { return mark->Save(stream); });
    stream->CloseChunk();
    return ok;
}
