// A static 3D sound buffer (type tag S3DSB): a static buffer with 3D control,
// its minimum and maximum distances, and the device's 3D listener.
#pragma once

#include "pustatic2dsoundbuffer.h"

constexpr BkUInt32 kPuStatic3dSoundBufferClassId = 0x668;
// Static 3D device flags; the second also mutes the sound beyond its maximum distance.
constexpr BkUInt32 kPuStatic3dFlags = 0x100F2;
constexpr BkUInt32 kPuStatic3dMutedFlags = 0x300F2;

class PuStatic3dSoundBuffer : public PuStatic2dSoundBuffer {
public:
    ~PuStatic3dSoundBuffer() override;

    BkInt32 CloneInto(BkRoot* target) override;
    BkString GetTypeTag() const override { return "S3DSB"; }
    BkInt32 Set3dPosition(const audio::Vec3& position) override;
    BkInt32 Set3dParameters(const PuFrameMatrix& frame) override;
    BkInt32 LoadFromFile(PuFile* file, const char* resourceId) override;

    // The 3D algorithm of a selector: 1 none, 2 light, 3 full, else the default.
    static audio::Algorithm AlgorithmOf(BkInt32 selector);

    BkUInt32 m_word40 = 0;
    BkInt32 m_algorithm = 3;
    BkInt32 m_muteAtMaxDistance = 1;
    BkReal m_minDistance = 0;
    BkReal m_maxDistance = 0;
    audio::Buffer* m_buffer3d = nullptr;     // the 3D control of m_buffer
    audio::Listener* m_listener3d = nullptr; // the device's listener
};
