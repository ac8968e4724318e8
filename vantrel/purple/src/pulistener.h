// Listeners group sound sources. Only the sources of listeners added to the
// sound manager are audible; a listener holds one reference on each source.
#pragma once

#include "bkroot.h"

#include <vector>

class PuSoundSource;

class PuListener : public BkRoot {
    BK_DECLARE_CLASS(PuListener)
public:
    PuListener();
    ~PuListener() override;

    virtual BkInt32 AttachSource(PuSoundSource* source);
    BkInt32 DetachSource(PuSoundSource* source);
    void DetachAll();
    void StopAll();
    void SetVolume(BkInt32 volume) { m_volume = volume; }

    const std::vector<PuSoundSource*>& Sources() const { return m_sources; }

    std::vector<PuSoundSource*> m_sources;  // in attachment order
    BkInt32 m_volume = -10000;
    BkInt32 m_pan = 0;
};

// A listener that accepts only 2D sound sources.
class Pu2dListener : public PuListener {
    BK_DECLARE_CLASS(Pu2dListener)
public:
    BkInt32 AttachSource(PuSoundSource* source) override;
};
