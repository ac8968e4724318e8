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

// A clump of one frame and one atomic (drawn and collision-tested) holding
// the geometry; the clump takes its own reference on it.
kit::Clump* OneAtomicClump(kit::Geometry* geometry);

// The file's bytes; false (with `error`) for what the format cannot hold.
bool SkeletonBytes(const Skeleton& skeleton, std::string* bytes, std::string* error);
bool AnimationBytes(const Animation& animation, std::string* bytes, std::string* error);
bool ModelBytes(const kit::Clump* clump, std::string* bytes, std::string* error);

}  // namespace animfiles
