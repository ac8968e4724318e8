// A character standing in the level viewer's scene: a scene node holding a
// model instance (its levels of detail taken from the model library, range
// 300) whose key block plays one animation in a loop. The viewer shows the
// sample characters with it until the game's animated objects do.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <string>
#include <vector>

class RdAnim;
class RdSkeletonInstance;

namespace levelview {

struct CharacterPlacement {
    std::string skeleton;             // skeleton resource ID
    std::vector<std::string> models;  // model resource IDs, one per level of detail
    std::string animation;            // animation resource ID
    kit::V3d position{0.0f, 0.0f, 0.0f};
    float heading = 0.0f;  // degrees about y, 0 facing +z
};

class CharacterNode : public W3dNode {
public:
    // The node with its resources from the libraries; null with `error`
    // when one of them does not load.
    static CharacterNode* Create(const CharacterPlacement& placement, std::string* error);
    ~CharacterNode() override;

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    // Draws the current level of detail, then picks the next one.
    void Render() override;

    // Moves the animation on by `seconds`, looping.
    void Advance(float seconds);
    RdSkeletonInstance* GetInstance() const { return m_instance; }

private:
    CharacterNode() = default;

    kit::Frame* m_frame = nullptr;
    kit::Sphere m_sphere{{0.0f, 90.0f, 0.0f}, 110.0f};
    RdSkeletonInstance* m_instance = nullptr;  // one reference
    RdAnim* m_animation = nullptr;             // one reference
};

}  // namespace levelview
