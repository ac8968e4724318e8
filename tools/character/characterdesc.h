// Character descriptions: a small text format of our own from which the
// sample characters are generated (docs/character.md describes it): skeletons
// whose bones use names of the engine's bone vocabulary, with their body-part
// profiles and the shapes that dress them; skinned models of a skeleton at a
// given level of detail; and animations keyed procedurally from swings,
// spins and bobs of bones, with their events. BuildCharacterFiles turns a
// description into the engine's SKL, ANM and MDL files (tools/character
// keth_chargen writes them into the game folder).
#pragma once

#include "fileset.h"
#include "kit/types.h"

#include <string>
#include <vector>

namespace kit {
class Clump;
class SkinAnimation;
}  // namespace kit

namespace character {

struct Bone {
    std::string name;
    int parent = -1;  // index in the skeleton's bones; -1 for the root
    kit::V3d offset{0.0f, 0.0f, 0.0f};  // from the parent's joint, centimetres
};

// What dresses a bone in the models: a limb (a prism from the bone's joint to
// another bone's joint), a ball at the joint, or a box about the joint; every
// vertex follows the bone alone.
struct Shape {
    enum class Kind { Limb, Ball, Box };
    Kind kind = Kind::Ball;
    int bone = 0;
    int toBone = -1;                              // limbs
    float radius = 0.0f;                          // limbs and balls
    kit::V3d size{0.0f, 0.0f, 0.0f};              // boxes: full extents
    kit::V3d offset{0.0f, 0.0f, 0.0f};            // balls and boxes: centre from the joint
    kit::Rgba color{255, 255, 255, 255};
    bool drawnOnly = false;                       // drawn, but no hit box about it
};

struct Profile {
    std::string bodyPart;
    std::vector<std::string> bones;
};

struct Skeleton {
    std::string id;
    std::vector<Bone> bones;  // depth-first: a parent before its children, each subtree contiguous
    std::vector<Profile> profiles;
    std::vector<Shape> shapes;
};

// A colour of the skeleton's shapes and the colour a model dresses them in.
struct Recolour {
    kit::Rgba from{255, 255, 255, 255};
    kit::Rgba to{255, 255, 255, 255};
};

struct Model {
    std::string id;
    std::string skeleton;
    int sides = 8;  // sides of the limbs' prisms and segments of the balls (3..64)
    std::vector<Recolour> recolours;  // one skeleton dressed otherwise: its shapes' colours swapped
    std::vector<std::string> without;  // bones whose shapes the model leaves out
};

// An animated object (PRS): a skeleton's levels of detail, its collision
// spheres (the first holds the others in the collision tree), its hit boxes
// when asked (collision atomics on the bones, which shots and lines of sight
// meet), an optional high-resolution model with the sub-objects hung on its
// bones, and the animation it plays when it hangs on another object.
struct CollisionSphere {
    std::string bone;
    float radius = 0.0f;
    kit::V3d centre{0.0f, 0.0f, 0.0f};  // in the bone's frame
    int parent = 0;                      // the sphere it hangs under (the first for all but the first)
};

struct SubPart {
    std::string subPart;  // sub-part name (SUBPART_HEAD)
    std::string resourceId;
    std::string bone;
    std::string bodyPart;  // the body part of this object's pose it follows
};

struct AnimObject {
    std::string id;
    std::string skeleton;
    std::vector<std::string> levels;
    std::vector<CollisionSphere> spheres;
    bool hitBoxes = false;
    std::string highResolution;
    std::vector<SubPart> subParts;
    std::string defaultAnimation;
};

// A procedural motion of one bone over the animation's time t (0..duration):
// with u = cycles x t / duration + phase,
//   swing: rotation about the axis by bias + degrees x sin(2 pi u);
//   spin:  rotation about the axis by bias + degrees x t / duration;
//   bob:   translation along the axis by bias + centimetres x sin(2 pi u).
// A bone's rotations apply in the order given.
struct Motion {
    enum class Kind { Swing, Spin, Bob };
    Kind kind = Kind::Swing;
    int bone = 0;
    kit::V3d axis{1.0f, 0.0f, 0.0f};
    float amount = 0.0f;
    float cycles = 1.0f;
    float phase = 0.0f;
    float bias = 0.0f;
};

struct Event {
    unsigned frame = 0;
    std::string name;
};

struct Animation {
    std::string id;
    std::string skeleton;
    float seconds = 1.0f;
    int keys = 0;         // keys per bone; 0: 30 a second, plus one
    int eventFrames = 0;  // frames the events count in; 0: keys - 1
    kit::V3d velocity{0.0f, 0.0f, 0.0f};
    bool hasTurn = false;
    float turn = 0.0f;  // degrees per second about the vertical
    bool hasPlacement = false;
    kit::V3d placement{0.0f, 0.0f, 0.0f};  // where the animation starts
    float placementTurn = 0.0f;            // its heading, degrees about the vertical
    std::vector<Motion> motions;
    std::vector<Event> events;
};

struct Description {
    std::vector<Skeleton> skeletons;
    std::vector<Model> models;
    std::vector<Animation> animations;
    std::vector<AnimObject> objects;

    const Skeleton* FindSkeleton(const std::string& id) const;
};

// Parses a description; false with "line N: what" in `error`.
bool ParseDescription(const std::string& text, Description* out, std::string* error);

// The skin's hierarchy flags of each bone of a depth-first skeleton: push
// when a later sibling follows the bone's subtree, pop for a leaf.
std::vector<uint32_t> HierarchyFlags(const Skeleton& skeleton);
// Bind-pose joint positions in the model's space.
std::vector<kit::V3d> JointPositions(const Skeleton& skeleton);

// The model's clump (one frame, one skinned atomic); the kit must run with
// the skin plug-in. Null with `error`.
kit::Clump* BuildModel(const Skeleton& skeleton, const Model& model, std::string* error);
// The hit boxes of an object dressed in the model: one box about each shape
// of the model (a limb's prism, a ball, a box), in its bone's frame, each an
// atomic of the clump on the clump's frame, and the bone of each in `bones`.
// Null with `error`.
kit::Clump* BuildHitBoxes(const Skeleton& skeleton, const Model& model, std::vector<std::string>* bones,
                          std::string* error);
// The animation's keys; null with `error`.
kit::SkinAnimation* BuildAnimation(const Skeleton& skeleton, const Animation& animation, std::string* error);

// resource ID; file name in lower case from the ID (the tag as extension)
using OutputFile = fileset::ResourceFile;

// Every file of the description: skeletons, then models, animations and
// animated objects.
bool BuildCharacterFiles(const Description& description, std::vector<OutputFile>* files, std::string* error);

}  // namespace character
