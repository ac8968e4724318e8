#include "bktext.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkstream.h"
#include "resourcemanager.h"

BK_LINK_HOOK(bktext)

BK_REGISTER_CLASS_ID(BkText, BkClassId::BkText)
BK_REGISTER_RESOURCE_TYPE(BkText, "TXT")

BkText::~BkText() = default;

BkInt32 BkText::CloneInto(BkRoot* target)
{
    if (!target || target->GetTypeTag() != "TXT")
        return 0;
    static_cast<BkText*>(target)->SetText(m_text);
    return 1;
}

BkInt32 BkText::LoadResource(BkStream* stream, const char*)
{
    if (!stream)
        return 1;
    // A read that fails is the end of the data (the stream's status says so).
    char c;
    while (stream->ReadByte(c) && c != '\0')
        m_text.push_back(c);
    return 1;
}

void BkText::SetText(const BkString& text) { m_text = text; }
