// Sound sources: what game code, scripts and the speech player play. A source
// binds a sound by resource ID, is attached to a listener and carries a play
// request; the sound manager's per-frame update turns requests into plays.
#pragma once

#include "bkroot.h"
#include "pusoundmanager.h"

class PuListener;
class PuSoundBuffer;

class PuSoundSource : public BkRoot {
    BK_DECLARE_CLASS(PuSoundSource)
public:
    PuSoundSource();
    ~PuSoundSource() override;

    virtual BkInt32 SetParam1(BkUInt32 v) = 0;
    virtual BkInt32 GetParam1(BkUInt32* out) = 0;
    virtual BkInt32 SetParam2(BkUInt32 v) = 0;
    virtual BkInt32 GetParam2(BkUInt32* out) = 0;
    virtual BkInt32 SetParam3(BkUInt32 v) = 0;
    virtual BkInt32 GetParam3(BkUInt32* out) = 0;
    virtual BkInt32 SetParam4(BkUInt32 v) = 0;
    virtual BkInt32 GetParam4(BkUInt32* out) = 0;
    virtual BkInt32 SetParam5(BkUInt32 v) = 0;
    virtual BkInt32 GetParam5(BkUInt32* out) = 0;
    virtual BkInt32 SetVolume(BkInt32 volume) = 0;
    virtual BkInt32 GetVolume(BkInt32* out) = 0;
    virtual BkInt32 GetDefaultVolume(BkInt32* out) = 0;
    virtual BkInt32 SetFrequency(BkUInt32 hz) = 0;
    virtual BkInt32 GetFrequency(BkUInt32* out) = 0;
    virtual BkInt32 GetDefaultFrequency(BkUInt32* out) = 0;
    virtual BkInt32 GetFormatFrequency(BkUInt32* out) = 0;
    virtual BkInt32 SetPan(BkInt32 pan) = 0;
    virtual BkInt32 GetPan(BkInt32* out) = 0;
    virtual BkInt32 GetDefaultPan(BkInt32* out) = 0;
    virtual BkInt32 SetSound(const char* resourceId) = 0;
    virtual void Update() = 0;
    virtual void PlayBuffer() = 0;
    virtual void StopBuffer() = 0;

    void Start() { m_playRequest = 1; }
    void Stop() { m_playRequest = 0; }

    BkInt32 m_playRequest = 0;
    BkInt32 m_playing = 0;
    PuListener* m_listener = nullptr;  // no reference
    // Place in the manager's table of audible sources, valid while filed.
    PuSoundManager::Table::iterator m_position;
    bool m_filed = false;
};

// Lets go of a source its owner made: it stops, leaves its listener and loses
// one reference. Null does nothing.
void PuReleaseSource(PuSoundSource* source);

class Pu2dSoundSource : public PuSoundSource {
    BK_DECLARE_CLASS(Pu2dSoundSource)
public:
    ~Pu2dSoundSource() override;

    BkInt32 SetParam1(BkUInt32 v) override;
    BkInt32 GetParam1(BkUInt32* out) override;
    BkInt32 SetParam2(BkUInt32 v) override;
    BkInt32 GetParam2(BkUInt32* out) override;
    BkInt32 SetParam3(BkUInt32 v) override;
    BkInt32 GetParam3(BkUInt32* out) override;
    BkInt32 SetParam4(BkUInt32 v) override;
    BkInt32 GetParam4(BkUInt32* out) override;
    BkInt32 SetParam5(BkUInt32 v) override;
    BkInt32 GetParam5(BkUInt32* out) override;
    BkInt32 SetVolume(BkInt32 volume) override;
    BkInt32 GetVolume(BkInt32* out) override;
    BkInt32 GetDefaultVolume(BkInt32* out) override;
    BkInt32 SetFrequency(BkUInt32 hz) override;
    BkInt32 GetFrequency(BkUInt32* out) override;
    BkInt32 GetDefaultFrequency(BkUInt32* out) override;
    BkInt32 GetFormatFrequency(BkUInt32* out) override;
    BkInt32 SetPan(BkInt32 pan) override;
    BkInt32 GetPan(BkInt32* out) override;
    BkInt32 GetDefaultPan(BkInt32* out) override;
    BkInt32 SetSound(const char* resourceId) override;
    void Update() override;
    void PlayBuffer() override;
    void StopBuffer() override;

    PuSoundBuffer* m_buffer = nullptr;  // one reference
};

// A class record only: a 3D sound is a 2D source bound to a static 3D buffer.
class Pu3dSoundSource : public PuSoundSource {
    BK_DECLARE_CLASS(Pu3dSoundSource)
};
