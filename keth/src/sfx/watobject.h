// The animated-texture object: a scene object of one kit clump whose
// atomics show an animated texture. Before each draw the texture of the
// animation at the object's age (the time since it joined the world) becomes
// the texture of material 0 of every atomic.
//
// A "WATOBJECT" resource: its file is one kit clump chunk and nothing else.
// The object "X_WATOBJECT" takes the animated texture "X_WAT" when the game
// describes that resource; copies share their source's animation, each with
// its own age. Without an animation the clump keeps its own textures.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
}  // namespace kit
class WAnimatedTexture;

class WATObject : public W3dNode {
    BK_DECLARE_CLASS(WATObject)
public:
    static constexpr float kEmptyRadius = 100.0f;

    // Constructed and initialised; null when that fails.
    static WATObject* Create();
    WATObject() = default;
    // Removes the children and destroys the clump.
    ~WATObject() override;

    // The target gets a kit copy of the clump (out of any world, its frame at
    // the identity), the bounding sphere and the animation; 0 without a clump.
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the clump (0 when the stream holds none: the object stays empty),
    // its bounding sphere, and the animation named after the resource.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "WATOBJECT"; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    // The clump's frame; null without a clump.
    kit::Frame* GetFrame() override;
    BkInt32 ForAllClumps(W3dNodeClumpCallback callback, void* data) override;
    BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data) override;
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;
    // Material 0 of every atomic takes the animation's texture of the moment.
    void PreRender() override;
    void Render() override;
    // The clump into the world; the object's age starts now.
    void AddToWorld() override;
    void RemoveFromWorld() override;

    // The animation (one reference held, shared with copies); null releases it.
    void SetAnimation(WAnimatedTexture* animation);
    WAnimatedTexture* GetAnimation() const { return m_animation; }
    kit::Clump* GetClump() const { return m_clump; }
    BkInt64 GetStartTime() const { return m_startTime; }

    // The animated texture's resource ID of an object's ("X_WATOBJECT" gives
    // "X_WAT"); empty for an ID without a base name.
    static BkString AnimationIdOf(const char* resourceId);

private:
    kit::Clump* m_clump = nullptr;  // owned; null before loading
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kEmptyRadius};
    BkInt64 m_startTime = 0;
    WAnimatedTexture* m_animation = nullptr;
};
