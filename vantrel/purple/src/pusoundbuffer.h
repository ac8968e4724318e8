// The common interface of sound buffers: resources that hold one sound in a
// device buffer, with default volume, pan and frequency and five parameter
// words from the sound's data record. Sources bind and play them.
#pragma once

#include "bkroot.h"

#include "audio/audio.h"

class PuFile;

// A frame's matrix as the 3D listener reads it: right, up, at and position.
struct PuFrameMatrix {
    audio::Vec3 right, up, at, pos;
};

class PuSoundBuffer : public BkRoot {
public:
    // Volume, frequency and pan: 1 on success, 0 without a device buffer or
    // on failure; getters write only on success.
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
    virtual BkInt32 Play() = 0;
    virtual BkInt32 Stop() = 0;
    virtual BkInt32 IsPlaying() = 0;
    virtual BkInt32 Set3dPosition(const audio::Vec3& position) = 0;
    virtual BkInt32 Set3dParameters(const PuFrameMatrix& frame) = 0;

    // Reads the sound from an open file of the file layer (the body of
    // LoadResource once the stream has handed over its file record).
    virtual BkInt32 LoadFromFile(PuFile* file, const char* resourceId) = 0;

    BkInt32 SetParam1(BkUInt32 v) { m_params[0] = v; return 1; }
    BkInt32 SetParam2(BkUInt32 v) { m_params[1] = v; return 1; }
    BkInt32 SetParam3(BkUInt32 v) { m_params[2] = v; return 1; }
    BkInt32 SetParam4(BkUInt32 v) { m_params[3] = v; return 1; }
    BkInt32 SetParam5(BkUInt32 v) { m_params[4] = v; return 1; }
    BkInt32 GetParam1(BkUInt32* out) { *out = m_params[0]; return 1; }
    BkInt32 GetParam2(BkUInt32* out) { *out = m_params[1]; return 1; }
    BkInt32 GetParam3(BkUInt32* out) { *out = m_params[2]; return 1; }
    BkInt32 GetParam4(BkUInt32* out) { *out = m_params[3]; return 1; }
    BkInt32 GetParam5(BkUInt32* out) { *out = m_params[4]; return 1; }

    BkUInt32 m_params[5] = {};
};

// 1 for the type tags of sound buffers (S2DSB, S3DSB, STR2DSB).
BkInt32 PuIsSoundBufferTag(const BkString& tag);
// The file path of a resource's description ("" when it has none).
BkString PuResourceFilePath(const char* resourceId);
