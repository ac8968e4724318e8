// Clump objects: the scene node of one static or scripted kit clump (level
// props, effect meshes, weapons, models that do not animate through
// skeletons). A "W3DOBJECT" resource is read from a kit clump stream, placed
// by the level loader through Load (a matrix), copied by the resource manager
// for each user through CloneInto, and drawn by the scene's render walk. Its
// atomics name it as their owner, so ray casts and picking find the node.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {
class Atomic;
class Clump;
}  // namespace kit

class W3dObject : public W3dNode {
    BK_DECLARE_CLASS(W3dObject)
public:
    // Constructed and initialised; null when that fails.
    static W3dObject* Create();
    W3dObject() = default;
    // Removes the children; detaches the clump's frame from any parent frame
    // and destroys the clump.
    ~W3dObject() override;

    // The target gets a kit clone of the clump, out of any world, at the
    // identity, with this object's bounding sphere; 0 when the clone fails.
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the placement (a matrix of 12 reals) into the clump frame's
    // matrix. A placement that ends early changes nothing and answers 0.
    BkInt32 Load(BkStream* stream) override;
    BkInt32 Save(BkStream* stream) override;
    // Reads the clump inside the resource's texture-load bracket; 0 without
    // a clump.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override { return "W3DOBJECT"; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    // The clump's frame; null without a clump.
    kit::Frame* GetFrame() override;
    kit::Frame* GetReferenceFrame() override { return GetFrame(); }
    BkInt32 ForAllClumps(W3dNodeClumpCallback callback, void* data) override;
    BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data) override;
    void Update() override {}
    void PreRender() override {}
    void Render() override;
    // The clump into, and out of, the kit world of the node's scene.
    void AddToWorld() override;
    void RemoveFromWorld() override;

    kit::Clump* GetClump() const { return m_clump; }

    // Owned; null until loaded.
    kit::Clump* m_clump = nullptr;
    // In the clump's model space.
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 100.0f};
};

// The reals of an object's placement in a level file.
constexpr int kW3dObjectPayloadReals = 12;
// Reads a placement (kW3dObjectPayloadReals reals) into the frame's matrix;
// without a frame it is read and dropped. A placement that ends early changes
// nothing and answers 0.
BkInt32 W3dLoadFramePlacement(BkStream* stream, kit::Frame* frame);

// The sphere enclosing every vertex position of the clump (first morph
// target, as stored, without the atomics' frames); unchanged when the clump
// has no vertex.
void W3dComputeClumpBoundingSphere(kit::Clump* clump, kit::Sphere* sphere);
// When the next chunk of the file stream's kit stream is a clump, reads it
// into *clump and answers 1; otherwise *clump is left unchanged and the
// position is where it was (0). A clump the kit cannot read answers 0.
BkInt32 W3dReadClump(BkStream* stream, kit::Clump** clump);
// Writes a kit clone of the clump into the file stream's kit stream (so the
// written clump carries no link to the live one's world); 1 when written.
// The clump is streamed into memory first: one the kit cannot write writes
// nothing.
BkInt32 W3dWriteClump(BkStream* stream, kit::Clump* clump);
// The bytes of a kit clone of the clump (taken out of any world) as the kit
// streams it; false (bytes empty) when the kit cannot write it.
bool W3dSerializeClump(kit::Clump* clump, std::vector<uint8_t>* bytes);
// Writes bytes of a kit stream at the stream's position (through a file
// stream's kit stream in one go); 1 when all of them moved.
BkInt32 W3dWriteKitBytes(BkStream* stream, const std::vector<uint8_t>& bytes);
// The resource's clump read inside its texture-load bracket
// (WTextureManager::StartTextureLoad(resourceId, inherit)); 1 with *clump
// set, 0 (nothing changed) when the next kit chunk is not a clump.
BkInt32 W3dReadResourceClump(BkStream* stream, const char* resourceId, BkInt32 inherit, kit::Clump** clump);
// A kit clone of the clump taken out of any kit world; null when it fails.
kit::Clump* W3dCloneClumpOutOfWorld(const kit::Clump* clump);
// Detaches the clump's frame from any parent frame and destroys the clump;
// the pointer is left null.
void W3dDestroyClump(kit::Clump*& clump);
// A kit clone of the atomic with a copy of its own of the geometry and its
// materials, so that the copy can change without touching the source.
kit::Atomic* W3dCloneAtomicWithGeometry(kit::Atomic* atomic);

// The operations that every node class holding a kit clump shares, given the
// node and its clump.
// The node's frame, through its GetFrame.
kit::Frame* W3dObjectGetReferenceFrame(W3dNode* node);
// Calls the callback once with (node, clump, data); answers its result.
BkInt32 W3dObjectForAllClumps(W3dNode* node, kit::Clump* clump, W3dNodeClumpCallback callback, void* data);
// Calls the callback with the clump's frame, then, while it answers nonzero,
// with the frame of every atomic of the clump. Answers the clump, or null
// when the first call answered 0.
kit::Clump* W3dObjectForAllFrames(W3dNode* node, kit::Clump* clump, W3dNodeFrameCallback callback, void* data);
// The clump into, or out of, the kit world of the node's scene.
void W3dObjectAddToWorld(W3dNode* node, kit::Clump* clump);
void W3dObjectRemoveFromWorld(W3dNode* node, kit::Clump* clump);
