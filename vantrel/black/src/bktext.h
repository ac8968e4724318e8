// Text resources (type tag "TXT"): each resource ID names a file that holds
// one text shown to the player, ended by a NUL byte or by the end of the
// file, with no header and no character set conversion. locale.dat points
// the text IDs at the files of the current language.
#pragma once

#include "bkroot.h"

class BkText : public BkRoot {
public:
    // The operation table: BkText reports BkRoot's class record.
    ~BkText() override;
    // Gives the target (a BkText) this text; 1, or 0 for another kind of target.
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads bytes up to a NUL or the end of the data; always 1.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "TXT"; }
    virtual void SetText(const BkString& text);

    const BkString& GetText() const { return m_text; }

private:
    BkString m_text;
};
