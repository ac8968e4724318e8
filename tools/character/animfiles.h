// Writers of the animation resource files: skeletons (SKL), animations (ANM)
// and models (MDL), in the formats the engine's animation module reads
// (docs/animation.md). The sample character's builder writes through them,
// and the tests make their fixtures with them. Each writer builds the whole
// file in memory.
#pragma once

#include "kit/matrix.h"
#include "kit/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kit {
class Clump;
class Geometry;
class SkinAnimation;
}  // namespace kit

namespace animfiles {

struct Profile {
    std::string bodyPart;
    std::vector<std::string> bones;
};

struct Skeleton {
    std::vector<std::string> bones;
    bool withProfiles = true;  // write the profile chunk (with no entry too)
    std::vector<Profile> profiles;
};

struct Event {
    uint32_t frame = 0;
    std::string name;
};

struct Animation {
    const kit::SkinAnimation* keys = nullptr;
    kit::V3d velocity{0.0f, 0.0f, 0.0f};
    std::string skeleton;  // resource ID
    bool withEvents = false;
    uint32_t eventFrames = 0;
    std::vector<Event> events;  // at most 255
    bool withPlacement = false;
    kit::Matrix placement = kit::MatrixIdentityValue();
    bool withAngularSpeed = false;
    float angularSpeed = 0.0f;
};

// Animated objects (PRS): every chunk is optional, so that tests can leave
// any out.
struct CollisionSphere {
    float radius = 0.0f;
    kit::V3d centre{0.0f, 0.0f, 0.0f};  // written in version 1 chunks only
    std::string bone;
};

struct SubPart {
    std::string resourceId;
    std::string bone;
    std::string bodyPart;
    std::string subPart;
};

struct AnimObject {
    bool withModels = true;  // minor 0
    std::string skeleton;
    std::string secondName;
    std::vector<std::string> models;  // at most 255
    const kit::Clump* collision = nullptr;  // minor 1 when set
    bool withBoneNames = false;             // minor 2
    std::vector<std::string> atomicBones;
    bool withSpheresV0 = false;  // minor 3, version 0
    std::vector<CollisionSphere> spheresV0;
    bool withSpheresV1 = false;  // minor 3, version 1
    std::vector<CollisionSphere> spheresV1;
    bool withTree = false;  // minor 4: {element, child count} pairs, breadth first
    std::vector<std::pair<uint8_t, uint8_t>> tree;
    bool withSubParts = false;  // minor 5
    std::string highResolutionModel;
    std::vector<SubPart> subParts;
    bool withDefaultAnimation = false;  // minor 6
    std::string defaultAnimation;
};

// A clump of one frame and one atomic (drawn and collision-tested) holding
// the geometry; the clump takes its own reference on it.
kit::Clump* OneAtomicClump(kit::Geometry* geometry);

// The file's bytes; false (with `error`) for what the format cannot hold.
bool SkeletonBytes(const Skeleton& skeleton, std::string* bytes, std::string* error);
bool AnimationBytes(const Animation& animation, std::string* bytes, std::string* error);
bool ModelBytes(const kit::Clump* clump, std::string* bytes, std::string* error);
bool AnimObjectBytes(const AnimObject& object, std::string* bytes, std::string* error);

}  // namespace animfiles
