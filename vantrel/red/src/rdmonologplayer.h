// The speech player: every animation controller owns one. It performs a
// monolog (RdMonologData): the voice of each phrase through a 2D sound
// source of its own, the phrase's subtitle in the MONOLOG screen group, the
// speaking animations on the character's controller (body, arms, head
// junction) and on its head's controller (eyes, emotion, the mouth following
// the phrase's timed mouth keys), and random blinks. The controller calls
// Update every frame after its channel manager's; skills call SetMonolog,
// Start, IsFinished and Stop. Everything runs on game time.
#pragma once

#include "bkroot.h"
#include "rdchanneldata.h"

class Pu2dListener;
class Pu2dSoundSource;
class RdAnimController;
class RdMonologData;
class W2dTextGraphicItem;
class W3dAnimObject;

// The abstract speech player (no class record of its own).
class RdMonologInterface : public BkRoot {
public:
    virtual BkInt32 SetMonolog(RdMonologData* monolog, BkInt32 volume, BkInt32 subtitles) = 0;
    virtual BkInt32 Start() = 0;
    virtual BkInt32 Stop() = 0;
    virtual BkInt32 Update() = 0;
    virtual BkInt32 IsFinished() = 0;
};

class RdMonologPlayer : public RdMonologInterface {
public:
    // The channel slots, in the order their IDs are kept.
    enum Slot { kBody, kArms, kHeadJunction, kEyes, kEmotion, kMouth, kSlotCount };

    // Not owned: the controller owns the player. Makes the player's own
    // listener (added to the sound manager) and source (attached to it).
    explicit RdMonologPlayer(RdAnimController* owner);
    // Drops the monolog, takes the listener out of the sound manager, drops
    // listener and source and removes the subtitle.
    ~RdMonologPlayer() override;

    // Takes a reference on the monolog (the previous one dropped) and keeps
    // the volume and the subtitle flag: 1; 0 (nothing changed) for null. A
    // monolog being played goes on to its end (the player holds it): the new
    // one plays from the next Start.
    BkInt32 SetMonolog(RdMonologData* monolog, BkInt32 volume, BkInt32 subtitles) override;
    // 1 when the monolog started; 0 without a monolog, while playing, for a
    // monolog without phrases, or once the owner is gone.
    BkInt32 Start() override;
    // 1 when a playing monolog stopped (its channels fade out, the voice is
    // asked to stop, the subtitle goes); else 0.
    BkInt32 Stop() override;
    // Blinks, then walks the mouth keys and the phrases on game time: 0 when
    // not playing, else 1.
    BkInt32 Update() override;
    BkInt32 IsFinished() override { return m_playing ? 0 : 1; }
    // The owning controller is going: the monolog stops (as Stop does) and
    // the player, should anyone still hold it, has nothing left to drive.
    void DetachOwner();

    RdMonologData* GetMonolog() const { return m_monolog; }
    // The monolog being performed (null when not playing).
    RdMonologData* GetPlayingMonolog() const { return m_playingMonolog; }
    RdAnimController* GetFaceController() const { return m_face; }
    RdChannelId GetChannel(Slot slot) const { return m_channels[slot]; }
    size_t GetCurrentPhrase() const { return m_phrase; }
    size_t GetCurrentKey() const { return m_key; }
    BkInt64 GetStartTime() const { return m_startTime; }
    BkInt64 GetKeyStartTime() const { return m_keyStartTime; }
    BkInt64 GetNextBlinkTime() const { return m_nextBlinkTime; }
    BkInt32 GetVolume() const { return m_volume; }
    BkInt32 GetSubtitles() const { return m_subtitles; }
    Pu2dListener* GetListener() const { return m_listener; }
    Pu2dSoundSource* GetSource() const { return m_source; }
    W2dTextGraphicItem* GetSubtitle() const { return m_subtitle; }

    // The font and colour of the subtitles.
    static constexpr const char* kSubtitleFont = "ID_T16_FONT";

private:
    // The controller that plays a slot: the owner's or the face's.
    RdAnimController* SlotController(Slot slot) const;
    // Starts the animation on the controller's profile with a 0.5 s fade-in,
    // looping: its channel ID, or 0 when nothing started.
    RdChannelId StartChannel(RdAnimController* controller, const BkString& name, BkInt32 bodyPart);
    // Fades the slot's channel out over 0.5 s and forgets it.
    void FadeOut(Slot slot);
    // Replaces the slot's channel with the named animation.
    void SetSlot(Slot slot, const BkString& name);
    // Fades out every channel (body, arms, emotion, eyes, head junction,
    // mouth), asks the voice to stop and removes the subtitle.
    void Finish();
    void StartPhrase();
    void Blink(BkInt64 now);
    // Forgets the face controller and lets go of the head object.
    void DropFace();
    void ShowSubtitle(const BkString& text);
    void RemoveSubtitle();

    RdAnimController* m_owner;
    RdAnimController* m_face = nullptr;
    // The head object whose controller is the face, held (one reference)
    // from Start to the end so that a head detached meanwhile stays valid;
    // null when the face is the owner's own object or there is none.
    W3dAnimObject* m_faceObject = nullptr;
    RdMonologData* m_monolog = nullptr;  // one reference
    // The monolog performed, from Start to its end (one reference): the
    // phrase and key positions index it, whatever SetMonolog gives meanwhile.
    RdMonologData* m_playingMonolog = nullptr;
    BkInt32 m_volume = -10000;
    BkInt32 m_subtitles = 0;
    size_t m_phrase = 0;
    size_t m_key = 0;
    BkInt64 m_startTime = 0;
    BkInt64 m_keyStartTime = 0;
    BkInt32 m_playing = 0;
    BkInt64 m_nextBlinkTime = 0;
    RdChannelId m_channels[kSlotCount] = {0, 0, 0, 0, 0, 0};
    Pu2dListener* m_listener = nullptr;       // one reference
    Pu2dSoundSource* m_source = nullptr;      // one reference
    W2dTextGraphicItem* m_subtitle = nullptr; // one reference
};
