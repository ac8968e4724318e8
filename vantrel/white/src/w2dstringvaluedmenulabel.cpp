/*
 * Steps through a list of strings and keeps the value widget's text in line with the current one.
 * Every change of selection ends in ShowValue, while a value's callback runs only from ApplyValue.
 */
#include "w2dstringvaluedmenulabel.h"

#include "bklink.h"

BK_LINK_HOOK(w2dstringvaluedmenulabel)

BK_IMPLEMENT_CLASS(W2dStringValuedMenuLabel, W2dValuedMenuLabel)

W2dStringValuedMenuLabel::W2dStringValuedMenuLabel(const BkString& fontName) : W2dValuedMenuLabel(fontName) {}

const BkString* W2dStringValuedMenuLabel::GetCurrentValue() const
{
    // The pointer leads into the vector, so it must not be kept across an AddValue, which may move
    // the storage.
    return m_current >= 0 && m_current < BkInt32(m_values.size()) ? &m_values[size_t(m_current)].text : nullptr;
}

BkInt32 W2dStringValuedMenuLabel::AddValue(const BkString& value, ValueCallback callback)
{
    for (const Value& v : m_values)
        if (v.text == value)
            return 0;
    m_values.push_back({value, callback});
    // Each added value puts the selection back on the first, so SelectValue has to follow the last
    // AddValue.
    m_current = 0;
    ShowValue();
    return 1;
}

BkInt32 W2dStringValuedMenuLabel::SelectValue(const BkString& value)
{
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i].text == value) {
            m_current = BkInt32(i);
            // The answer is ignored: the selection counts as made even when there is no value
            // widget to show it.
            ShowValue();
            return 1;
        }
    }
    return 0;
}

BkInt32 W2dStringValuedMenuLabel::NextValue()
{
    if (m_values.empty() || m_current + 1 >= BkInt32(m_values.size()))
        return 0;
    ++m_current;
    ShowValue();
    return 1;
}

BkInt32 W2dStringValuedMenuLabel::PreviousValue()
{
    if (m_values.empty() || m_current <= 0)
        return 0;
    --m_current;
    ShowValue();
    return 1;
}

BkInt32 W2dStringValuedMenuLabel::ApplyValue()
{
    if (!GetCurrentValue())
        return 0;
    const ValueCallback callback = m_values[size_t(m_current)].callback;
    if (!callback)
        return 0;
    // The callback may release this label: it gets its own copy of the string.
    const BkString text = m_values[size_t(m_current)].text;
    return callback(text);
}

BkInt32 W2dStringValuedMenuLabel::ShowValue()
{
    const BkString* value = GetCurrentValue();
    if (!value || !m_valueWidget)
        return 0;
    return m_valueWidget->SetText(*value);
}
