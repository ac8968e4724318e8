/*
 * Binds a source to one sound buffer and carries its play request to the manager. Start and Stop
 * only set the request; the manager's update later calls PlayBuffer or StopBuffer on sources in
 * its table. Volume, pan, frequency and the parameter words live in the buffer, so binding another
 * sound changes them all.
 */
#include "pusoundsource.h"

#include "bklink.h"
#include "pulistener.h"
#include "pusoundbuffer.h"
#include "resourcemanager.h"

BK_LINK_HOOK(pusoundsource)

BK_IMPLEMENT_CLASS(PuSoundSource, BkRoot)
BK_IMPLEMENT_CLASS(Pu2dSoundSource, PuSoundSource)
BK_IMPLEMENT_CLASS(Pu3dSoundSource, PuSoundSource)

PuSoundSource::PuSoundSource() = default;

void PuReleaseSource(PuSoundSource* source)
{
    if (!source)
        return;
    source->Stop();
    // Detached before the release, which may destroy the source while the listener still knows it.
    if (PuListener* listener = source->m_listener)
        listener->DetachSource(source);
    BkRefCounted::Release(source);
}

PuSoundSource::~PuSoundSource()
{
    // Never left in the table of audible sources.
    if (m_filed) {
        // Get is used because Instance could create a manager during teardown.
        if (PuSoundManager* mgr = PuSoundManager::Get())
            mgr->MutableTable().erase(m_position);
        m_filed = false;
    }
}

Pu2dSoundSource::~Pu2dSoundSource()
{
    if (m_buffer)
        BkRefCounted::Release(m_buffer);
    m_buffer = nullptr;
}

// Without a buffer each forwarder returns 0, and a getter leaves its output untouched.
#define PU_FORWARD(Op, Arg)                                                  \
    BkInt32 Pu2dSoundSource::Op(Arg v) { return m_buffer ? m_buffer->Op(v) : 0; }

PU_FORWARD(SetParam1, BkUInt32)
PU_FORWARD(GetParam1, BkUInt32*)
PU_FORWARD(SetParam2, BkUInt32)
PU_FORWARD(GetParam2, BkUInt32*)
PU_FORWARD(SetParam3, BkUInt32)
PU_FORWARD(GetParam3, BkUInt32*)
PU_FORWARD(SetParam4, BkUInt32)
PU_FORWARD(GetParam4, BkUInt32*)
PU_FORWARD(SetParam5, BkUInt32)
PU_FORWARD(GetParam5, BkUInt32*)
PU_FORWARD(SetVolume, BkInt32)
PU_FORWARD(GetVolume, BkInt32*)
PU_FORWARD(GetDefaultVolume, BkInt32*)
PU_FORWARD(SetFrequency, BkUInt32)
PU_FORWARD(GetFrequency, BkUInt32*)
PU_FORWARD(GetDefaultFrequency, BkUInt32*)
PU_FORWARD(GetFormatFrequency, BkUInt32*)
PU_FORWARD(SetPan, BkInt32)
PU_FORWARD(GetPan, BkInt32*)
PU_FORWARD(GetDefaultPan, BkInt32*)

#undef PU_FORWARD

BkInt32 Pu2dSoundSource::SetSound(const char* resourceId)
{
    const BkString id = resourceId ? resourceId : "";
    // Binding the same ID again keeps the buffer and a pending play request.
    if (m_buffer && m_buffer->m_name == id)
        return 1;
    // Any other ID withdraws the request, so Start has to follow SetSound.
    m_playRequest = 0;
    PuSoundBuffer* fresh = nullptr;
    // The tag test is what permits the cast to PuSoundBuffer below.
    if (PuIsSoundBufferTag(ResourceManager::GetTypeTag(id.c_str()))) {
        ResourceManager* resources = ResourceManager::Instance();
        BkRoot* object = resources ? resources->GetLoadedResource(id.c_str()) : nullptr;
        fresh = static_cast<PuSoundBuffer*>(object);
    }
    // A failed request also drops the sound bound before, leaving the source without a buffer.
    if (!fresh) {
        if (m_buffer)
            BkRefCounted::Release(m_buffer);
        m_buffer = nullptr;
        return 0;
    }
    BkRefCounted::AddRef(fresh);
    if (m_buffer)
        BkRefCounted::Release(m_buffer);
    m_buffer = fresh;
    return 1;
}

// Start sets the request, and the first update plays the buffer and sets m_playing. The second
// clears both here, before the manager's stop test, so StopBuffer is not called and a new Start
// plays the sound again.
void Pu2dSoundSource::Update()
{
    // A started source is unmarked, and its request withdrawn, at the update
    // after the one that played it; its sound plays on.
    if (m_buffer && m_playing) {
        m_playing = 0;
        m_playRequest = 0;
    }
}

void Pu2dSoundSource::PlayBuffer()
{
    if (m_buffer)
        m_buffer->Play();
}

void Pu2dSoundSource::StopBuffer()
{
    if (m_buffer)
        m_buffer->Stop();
}
