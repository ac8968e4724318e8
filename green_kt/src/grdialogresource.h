// A dialog: speakers (each with the blink animation given to its lines and
// the dialog animation the dialog skill plays on it) and lines, each spoken
// by one speaker with the monolog the speech player performs. Resource type
// "DLG"; a second request for a loaded dialog gets a copy with its own cursor.
#pragma once

#include "bkroot.h"

#include <map>
#include <utility>
#include <vector>

class RdMonologData;

class GrDialogResource : public BkRoot {
public:
    struct Line {
        BkUInt8 speaker = 0;
        RdMonologData* monolog = nullptr;  // one reference
    };

    GrDialogResource() = default;
    ~GrDialogResource() override;

    BkString GetTypeTag() const override { return "DLG"; }
    // The file layout (docs/formats.md); 1 when all of it was read, 0 when
    // it ends early or a monolog is malformed (the lines read whole stay).
    // A line whose speaker index is not below the speaker count is refused
    // with one printed line; the others load.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    // The target (a dialog) becomes a copy at its first line; 0 for another
    // kind of target.
    BkInt32 CloneInto(BkRoot* target) override;

    // The next line: the first on the first call, then each following one;
    // 0 (outputs untouched) past the last.
    BkInt32 NextLine(BkUInt8& speaker, RdMonologData*& monolog);
    // The speaker's dialog animation; "" when the index has no speaker.
    BkString GetSpeakerAnim(BkUInt8 speaker) const;
    BkInt32 GetFlag() const { return m_flag; }
    BkInt32 GetOptionWord() const { return m_option; }
    BkUInt8 GetSpeakerCount() const { return m_speakerCount; }
    const std::vector<Line>& Lines() const { return m_lines; }

private:
    void Clear();

    // index -> {blink animation, dialog animation}
    std::map<BkUInt8, std::pair<BkString, BkString>> m_speakers;
    std::vector<Line> m_lines;
    size_t m_cursor = 0;
    BkUInt8 m_speakerCount = 0;
    BkInt32 m_started = 0;
    BkInt32 m_option = 0;
    BkInt32 m_flag = 0;
};
