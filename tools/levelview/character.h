// A character standing in the level viewer's scene: an animated object (PRS)
// loaded through the resource manager and placed in the level, playing the
// animations it is given in turn, each for its own length (a short one
// several times, so that every turn lasts at least two seconds), the next one
// fading in as the last fades out.
#pragma once

#include "kit/types.h"

#include <string>
#include <vector>

class W3dAnimObject;

namespace levelview {

struct CharacterPlacement {
    std::string object;                   // animated object resource ID (PRS)
    std::vector<std::string> animations;  // animation resource IDs, played in turn
    kit::V3d position{0.0f, 0.0f, 0.0f};
    float heading = 0.0f;  // degrees about y, 0 facing +z
};

class Character {
public:
    // Loads the object and starts the first animation; null with `error`
    // when the object or an animation does not load.
    static Character* Create(const CharacterPlacement& placement, std::string* error);
    // Releases the object (the caller takes it out of its scene first).
    ~Character();
    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;

    // Counts the turn down by `seconds` of game time; at its end the next
    // animation starts.
    void Advance(float seconds);

    W3dAnimObject* GetObject() const { return m_object; }
    // The index of the animation playing now.
    size_t GetCurrent() const { return m_current; }
    const std::vector<std::string>& GetAnimations() const { return m_animations; }

private:
    Character() = default;
    bool Start(size_t index);

    W3dAnimObject* m_object = nullptr;  // one reference
    std::vector<std::string> m_animations;
    std::vector<float> m_turns;  // seconds each animation plays
    size_t m_current = 0;
    unsigned m_channel = 0;
    float m_left = 0.0f;
};

}  // namespace levelview
