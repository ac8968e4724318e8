/*
 * Loads, clones and positions sounds that have a place in space. Loading creates the whole device
 * buffer from the WAV file, looks up its 3D control and listener, sets both distances from the
 * record, then applies the defaults. Position calls go to the sound's own buffer, while frame
 * calls go to the listener. Both raw 3D pointers come from m_buffer and own nothing.
 */
#include "pustatic3dsoundbuffer.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "pufile.h"
#include "pusoundmanager.h"
#include "resourcemanager.h"

#include <cstdio>

BK_LINK_HOOK(pustatic3dsoundbuffer)

BK_REGISTER_CLASS_ID(PuStatic3dSoundBuffer, BkClassId::PuStatic3dSoundBuffer)
BK_REGISTER_RESOURCE_TYPE(PuStatic3dSoundBuffer, "S3DSB")

audio::Algorithm PuStatic3dSoundBuffer::AlgorithmOf(BkInt32 selector)
{
    switch (selector) {
    case 1: return audio::Algorithm::NoVirtualization;
    case 2: return audio::Algorithm::HrtfLight;
    case 3: return audio::Algorithm::HrtfFull;
    default: return audio::Algorithm::Default;
    }
}

PuStatic3dSoundBuffer::~PuStatic3dSoundBuffer()
{
    // Cleared while m_buffer is still alive, since the base class destroys it only after this body
    // has run.
    m_listener3d = nullptr;
    m_buffer3d = nullptr;
}

BkInt32 PuStatic3dSoundBuffer::LoadFromFile(PuFile* file, const char* resourceId)
{
    if (!PuReadyToLoad())
        return 0;
    PuSoundManager* mgr = PuSoundManager::Instance();
    if (!file)
        return 0;
    PuDataRecord record;
    BkInt32 found = 0;
    // Muting is a creation flag, so m_muteAtMaxDistance and m_algorithm must be set before the
    // load.
    m_buffer = PuCreateStaticSoundBuffer(file, m_muteAtMaxDistance ? kPuStatic3dMutedFlags : kPuStatic3dFlags,
                                         AlgorithmOf(m_algorithm), &m_format, mgr->GetDevice(), &m_loop, &record,
                                         &found);
    if (!m_buffer)
        return 0;
    m_buffer3d = m_buffer->Is3d() ? m_buffer.get() : nullptr;
    m_listener3d = m_buffer3d ? m_buffer3d->GetListener() : nullptr;
    if (!m_buffer3d || !m_listener3d)
        return 0;
    TakeDefaults(record, found);
    if (found) {
        m_word40 = record.word40;
        m_minDistance = record.minDistance;
        m_maxDistance = record.maxDistance;
    } else {
        m_word40 = 0;
        m_minDistance = m_maxDistance = 0;
    }
    if (!m_buffer3d->SetMaxDistance(m_maxDistance, false) || !m_buffer3d->SetMinDistance(m_minDistance, false))
        return 0;
    ApplyDefaults();
    return 1;
}

BkInt32 PuStatic3dSoundBuffer::CloneInto(BkRoot* target)
{
    PuSoundManager* mgr = PuSoundManager::Get();
    // Equal type tags are what make the static_cast below valid.
    if (!target || !m_buffer || !mgr || !mgr->GetDevice() || target->GetTypeTag() != GetTypeTag())
        return 0;
    PuStatic3dSoundBuffer& t = *static_cast<PuStatic3dSoundBuffer*>(target);
    t.m_buffer = mgr->GetDevice()->Duplicate(*m_buffer);
    if (!t.m_buffer)
        return 0;
    // The clone starts silent at offset 0, whatever the source is playing.
    t.m_buffer->Stop();
    t.m_buffer->SetCurrentPosition(0);
    CopyInto(t);
    // Taken from the clone's own buffer; a copied pointer would move the source's sound instead.
    t.m_buffer3d = t.m_buffer->Is3d() ? t.m_buffer.get() : nullptr;
    t.m_listener3d = t.m_buffer3d ? t.m_buffer3d->GetListener() : nullptr;
    if (!t.m_buffer3d || !t.m_listener3d)
        return 0;
    t.ApplyDefaults();
    return 1;
}

BkInt32 PuStatic3dSoundBuffer::Set3dPosition(const audio::Vec3& position)
{
    return m_buffer3d && m_buffer3d->Set3dPosition(position, true) ? 1 : 0;
}

BkInt32 PuStatic3dSoundBuffer::Set3dParameters(const PuFrameMatrix& frame)
{
    // The position goes first and stays changed if the orientation then fails.
    if (!m_listener3d || !m_listener3d->SetPosition(frame.pos, true))
        return 0;
    return m_listener3d->SetOrientation(frame.at, frame.up, true) ? 1 : 0;
}
