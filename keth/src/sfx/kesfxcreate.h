// The one door through which the game makes the effect nodes of the effects
// module (explosions, the atomic explosion, the missile, the destruction of
// scenery, the alarm light, the detection beam and the gravity smoke of
// sparks): a request that carries the effect's kind and its filled
// parameter record, and one creation function that answers the new node,
// set up from the record and not yet in any scene.
//
// The built-in creation function makes every kind; a null answer (a node
// that could not be made) leaves the scene alone, and the caller says so. A
// creator installed with KeSetSfxCreator takes the place of the built-in one
// (tests install a recording one).
#pragma once

#include "bktypes.h"

#include "w3dparticlesemitter.h"

#include "kit/types.h"

#include <string>

class GrActor;
class W3dNode;
class WScene;

enum class KeSfxKind : BkInt32 {
    Explosion,
    AtomicExplosion,
    Missile,
    Destruction,
    AlarmLight,
    DetectionBeam,
    GravitySmoke,
};

// The name an effect kind is known by in messages.
const char* KeSfxKindName(KeSfxKind kind);

// An explosion's record: the ground (kind 0) or air (kind 1) defaults, then
// what the caller changed.
struct KeExplosionParams {
    BkInt32 kind = 0;
    BkInt64 duration = 0;  // counter ticks (7 seconds by default)
    float energy = 1.0f;
    std::string flameTexture = "EX_FLAME_TEX";
    std::string plateTexture = "EX_PLATE_TEX";
    std::string markTexture = "EX_MARK_TEX";
    BkInt32 switches[6] = {1, 1, 1, 1, 1, 1};

    // The defaults of the kind: ground 0 (every switch on), air 1 (switches
    // 4 and 6 off).
    static KeExplosionParams ForKind(BkInt32 kind);
};

// The destruction of a block of scenery.
struct KeDestructionParams {
    float sizeX = 0.0f, sizeY = 0.0f, sizeZ = 0.0f;
    BkInt64 duration = 0;  // counter ticks
    float energy = 1.0f;
};

// An alarm light's three phases and colour.
struct KeAlarmParams {
    BkInt64 phases[3] = {0, 0, 0};  // counter ticks
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 1.0f;
};

// A beam from an actor: its start offset, sizes, colour and texture, and,
// when attached, the actor it comes from and the event kind it sends to an
// actor it touches (0: a purely visual beam).
struct KeBeamParams {
    kit::V3d offset;
    float length = 0.0f;
    float width = 0.0f;
    kit::Rgba colour;
    std::string texture;
    GrActor* emitter = nullptr;
    BkInt32 eventKind = 0;
};

// The smoke record of a self-stopping emitter whose particles also fall,
// with its two words of its own.
struct KeGravitySmokeParams {
    W3dSmokeEmitterAutoStopParams smoke;
    std::vector<std::string> textures;  // what smoke.textures points at
    kit::Matrix orientation;            // what smoke.orientationMatrix points at
    float gravity = -9.81f;
    float fallScale = 1.0f;
};

struct KeSfxRequest {
    KeSfxKind kind = KeSfxKind::Explosion;
    // Where the node goes: the position (explosions, gravity smoke) or the
    // whole matrix (destruction).
    kit::Matrix place = kit::MatrixIdentityValue();
    KeExplosionParams explosion;
    float atomicSetup = 3.0f;
    kit::V3d missileStart, missileEnd;
    float missileSpeed = 0.0f;
    KeDestructionParams destruction;
    KeAlarmParams alarm;
    KeBeamParams beam;
    KeGravitySmokeParams gravitySmoke;
};

// Makes the node of the request, set up from its record, with no reference
// taken (the parent it joins holds it); null when this build cannot make it.
// The gravity smoke record's texture list and orientation pointers are left
// null: the creator points them at the record's own `textures` and
// `orientation`.
using KeSfxCreator = W3dNode* (*)(const KeSfxRequest& request);
W3dNode* KeCreateSfx(const KeSfxRequest& request);
// Installs a creator (null puts the built-in one back); the previous one.
KeSfxCreator KeSetSfxCreator(KeSfxCreator creator);

// The scene the renderer's current camera shows, where the console's effect
// commands place what they make; null without a renderer, a camera or a
// scene.
WScene* KeCurrentCameraScene();
