// A valued menu label whose values are strings ("ON", "OFF"), each with a
// callback that applies it; the values keep their insertion order and the
// selection stops at the first and the last.
#pragma once

#include "w2dvaluedmenulabel.h"

#include <vector>

class W2dStringValuedMenuLabel : public W2dValuedMenuLabel {
    BK_DECLARE_CLASS(W2dStringValuedMenuLabel)
public:
    // Applies a value: called with its string.
    using ValueCallback = BkInt32 (*)(const BkString& value);

    explicit W2dStringValuedMenuLabel(const BkString& fontName);

    // 0 at the last value or without values; else the next value, shown; 1.
    BkInt32 NextValue() override;
    // 0 at the first value or without values; else the previous value, shown; 1.
    BkInt32 PreviousValue() override;
    // The current value's callback with its string; 0 without either.
    BkInt32 ApplyValue() override;
    // The current string into the value widget; 0 without a current value or
    // a value widget.
    BkInt32 ShowValue() override;

    // 0 when the string is listed; else appended, and the first value
    // becomes current and is shown; 1.
    virtual BkInt32 AddValue(const BkString& value, ValueCallback callback);
    // The value of that string becomes current and is shown; 0 when absent.
    virtual BkInt32 SelectValue(const BkString& value);

    // The current string, or null without one.
    const BkString* GetCurrentValue() const;
    size_t GetValueCount() const { return m_values.size(); }

private:
    struct Value {
        BkString text;
        ValueCallback callback;
    };
    std::vector<Value> m_values;
    BkInt32 m_current = -1;  // index into m_values, -1 none
};
