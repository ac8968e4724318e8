// Monolog data: what the speech player performs. A monolog is a body
// animation played for its whole length and a list of phrases; a phrase is a
// voice sound, an optional subtitle text, the arms, head-junction, eyes and
// emotion animations and the timed mouth shapes. Monologs are read from
// dialog resources (their stream layout is in docs/formats.md).
#pragma once

#include "bkroot.h"

#include <cstdint>
#include <vector>

class BkStream;
class BkText;

struct RdMonologMouthKey {
    BkString m_name;          // animation on the speaking channel
    uint64_t m_duration = 0;  // game-clock ticks
};

class RdMonologPhrase : public BkRoot {
public:
    RdMonologPhrase() = default;
    ~RdMonologPhrase() override;

    virtual void SetSound(const BkString& id) { m_sound = id; }
    virtual void SetHeadJunctionAnim(const BkString& name) { m_headJunctionAnim = name; }
    virtual void SetArmsAnim(const BkString& name) { m_armsAnim = name; }
    virtual void SetEyesAnim(const BkString& name) { m_eyesAnim = name; }
    virtual void SetEmotionAnim(const BkString& name) { m_emotionAnim = name; }
    // A key of `seconds` (NaN and negative give 0, beyond range the most).
    virtual void AddMouthKey(const BkString& name, float seconds);
    virtual const BkString& GetSound() const { return m_sound; }
    virtual const BkString& GetHeadJunctionAnim() const { return m_headJunctionAnim; }
    virtual const BkString& GetArmsAnim() const { return m_armsAnim; }
    virtual const BkString& GetEyesAnim() const { return m_eyesAnim; }
    virtual const BkString& GetEmotionAnim() const { return m_emotionAnim; }
    virtual BkText* GetText() const { return m_text; }
    virtual const std::vector<RdMonologMouthKey>& GetMouthKeys() const { return m_mouthKeys; }

    // The subtitle text (one reference taken; null for none).
    void SetText(BkText* text);

    BkString m_sound;
    BkString m_armsAnim;
    BkString m_headJunctionAnim;
    BkString m_eyesAnim;
    BkString m_emotionAnim;
    std::vector<RdMonologMouthKey> m_mouthKeys;
    BkText* m_text = nullptr;  // one reference
};

class RdMonologData : public BkRoot {
public:
    RdMonologData() = default;
    // The monolog's stream layout; `Valid()` tells whether all of it was read.
    explicit RdMonologData(BkStream* stream);
    // A copy sharing the phrases (one more reference each).
    explicit RdMonologData(const RdMonologData& other);
    ~RdMonologData() override;

    BkString GetTypeTag() const override { return "MNL"; }
    // Reads the stream layout after what is held; 1 when all of it was read,
    // 0 when the data ends early or holds a negative key count (what was read
    // whole stays).
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;

    virtual const BkString& GetBodyAnim() const { return m_bodyAnim; }
    virtual const std::vector<RdMonologPhrase*>& GetPhrases() const { return m_phrases; }
    virtual const BkString& GetBlinkAnim() const { return m_blinkAnim; }
    virtual void SetBodyAnim(const BkString& name) { m_bodyAnim = name; }
    // Takes one reference on the phrase (null is ignored).
    virtual void AddPhrase(RdMonologPhrase* phrase);
    virtual void SetBlinkAnim(const BkString& name) { m_blinkAnim = name; }

    bool Valid() const { return m_valid; }

private:
    std::vector<RdMonologPhrase*> m_phrases;  // one reference each
    BkString m_bodyAnim;
    BkString m_blinkAnim;
    bool m_valid = true;
};
