// A rectangle showing an animated texture resource ("WAT") by the real time
// since Play. The sprite owns the resource; without it nothing is drawn.
#pragma once

#include "s2ditem.h"

#include <string>

class WAnimatedTexture;

class S2dAnimatedSprite : public S2dItem {
public:
    S2dAnimatedSprite(const std::string& resourceName, float x, float y, float width, float height, BkInt32 priority);
    ~S2dAnimatedSprite() override;

    // A fresh brush; stopped at the start of the animation.
    BkInt32 Attach(S2dItemList* list) override;
    BkInt32 Detach(S2dItemList* list) override;
    void Draw() override;

    // Plays on from the current play offset.
    void Play();
    // Stops where it is (nothing drawn); Play goes on from there.
    void Stop();

    WAnimatedTexture* GetResource() const { return m_resource; }
    BkInt32 IsPlaying() const { return m_playing; }
    BkInt64 GetPlayOffset() const { return m_playOffset; }

protected:
    WAnimatedTexture* m_resource = nullptr;  // owned
    kit::Brush* m_brush = nullptr;
    BkInt32 m_playing = 0;
    BkInt64 m_startTime = 0;
    BkInt64 m_playOffset = 0;
};
