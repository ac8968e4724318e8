/*
 * Turns an effect request into a new node. KeCreateSfx calls through one replaceable function
 * pointer; the built-in creator behind it switches on the request's kind, and a helper creates the
 * node and copies its part of the record into the node's own parameters. A node that cannot be
 * created comes back as null before any setup is tried. The request's place is not applied here,
 * so positioning the node is left to the caller.
 */
#include "sfx/kesfxcreate.h"

#include "sfx/kealarmlight.h"
#include "sfx/kedetectionbeam.h"
#include "sfx/w3dsfxdestructiveobject.h"
#include "sfx/w3dexplosion.h"
#include "sfx/w3dsfxmissile.h"
#include "sfx/w3dsmokegravityemitter.h"

#include "bklink.h"
#include "bkref.h"
#include "bkstopwatch.h"
#include "w3dnode.h"
#include "wrenderer.h"

BK_LINK_HOOK(kesfxcreate)

namespace {

W3dNode* CreateGravitySmoke(const KeGravitySmokeParams& record)
{
    W3dSmokeGravityParticlesEmitterAutoStop* emitter = W3dSmokeGravityParticlesEmitterAutoStop::Create();
    if (!emitter)
        return nullptr;
    W3dSmokeGravityEmitterParams params;
    // Copies only the base part of the parameters; the assignments below then replace its texture
    // and orientation pointers and fill in the gravity fields, so they have to follow it.
    static_cast<W3dSmokeEmitterAutoStopParams&>(params) = record.smoke;
    // Points into the caller's record, which therefore has to stay alive at least through
    // SetParameters.
    params.textures = &record.textures;
    params.orientationNode = emitter;  // oriented: only its presence counts
    params.orientationMatrix = &record.orientation;
    params.gravity = record.gravity;
    params.fallScale = record.fallScale;
    emitter->SetParameters(params);
    return emitter;
}

// The collapse of the script's size, duration and energy; the rest of the
// record keeps its defaults.
W3dNode* CreateDestruction(const KeDestructionParams& record)
{
    W3dSfxDestructiveObject* node = W3dSfxDestructiveObject::Create();
    if (!node)
        return nullptr;
    DestructiveObjectParams params;
    params.size[0] = record.sizeX;
    params.size[1] = record.sizeY;
    params.size[2] = record.sizeZ;
    params.duration = record.duration;
    params.energy = record.energy;
    node->Setup(params);
    return node;
}

W3dNode* CreateAlarmLight(const KeAlarmParams& record)
{
    KeAlarmLight* light = KeAlarmLight::Create();
    if (!light)
        return nullptr;
    light->SetTicks(record.phases[0], record.phases[1], record.phases[2],
                    {record.red, record.green, record.blue, record.alpha});
    return light;
}

W3dNode* CreateDetectionBeam(const KeBeamParams& record)
{
    SfxDetectionBeam* beam = SfxDetectionBeam::Create();
    if (!beam)
        return nullptr;
    beam->SetParameters(record.length, record.width, record.colour, record.texture.c_str());
    beam->SetOffset(record.offset);
    // Without an emitter neither a target nor an event is set, and the beam keeps only its shape,
    // colour, texture and offset.
    if (record.emitter) {
        beam->SetTarget(record.emitter);
        if (record.eventKind == SfxDetectionBeam::kEventHit)
            beam->SetEventHit();
        else
            beam->SetEventCollision();
    }
    return beam;
}

W3dNode* CreateMissile(const KeSfxRequest& request)
{
    W3dSfxMissile* missile = W3dSfxMissile::Create();
    if (missile)
        missile->Setup(request.missileStart, request.missileEnd, request.missileSpeed);
    return missile;
}

// The effects this build holds; null for the others.
W3dNode* CreateBuiltIn(const KeSfxRequest& request)
{
    switch (request.kind) {
    case KeSfxKind::Destruction: return CreateDestruction(request.destruction);
    case KeSfxKind::Explosion: return KeCreateExplosion(request.explosion);
    case KeSfxKind::AtomicExplosion: return KeCreateAtomicExplosion(request.atomicSetup);
    case KeSfxKind::Missile: return CreateMissile(request);
    case KeSfxKind::AlarmLight: return CreateAlarmLight(request.alarm);
    case KeSfxKind::DetectionBeam: return CreateDetectionBeam(request.beam);
    case KeSfxKind::GravitySmoke: return CreateGravitySmoke(request.gravitySmoke);
    default: return nullptr;
    }
}

// Never null: KeSetSfxCreator swaps null for the built-in creator, so KeCreateSfx can call it
// unchecked.
KeSfxCreator g_creator = CreateBuiltIn;

}  // namespace

const char* KeSfxKindName(KeSfxKind kind)
{
    // No default case, so a value outside the enumerators falls through to the general name below.
    switch (kind) {
    case KeSfxKind::Explosion: return "explosion";
    case KeSfxKind::AtomicExplosion: return "atomic explosion";
    case KeSfxKind::Missile: return "missile";
    case KeSfxKind::Destruction: return "destructive object";
    case KeSfxKind::AlarmLight: return "alarm light";
    case KeSfxKind::DetectionBeam: return "detection beam";
    case KeSfxKind::GravitySmoke: return "gravity smoke emitter";
    }
    return "effect";
}

KeExplosionParams KeExplosionParams::ForKind(BkInt32 kind)
{
    KeExplosionParams params;
    params.kind = kind;
    // The frequency is fetched on first use, since a zero here would make the duration 0. At
    // 1,000,000 ticks a second the 7 seconds become 7,000,000 ticks.
    if (BkCounterFrequency == 0)
        BkCounterFrequency = host::CounterFrequency();
    params.duration = 7 * BkCounterFrequency;
    // The array counts from 0, so indices 3 and 5 are the fourth and sixth switches. Other kinds
    // keep all six on.
    if (kind == 1) {
        params.switches[3] = 0;
        params.switches[5] = 0;
    }
    return params;
}

W3dNode* KeCreateSfx(const KeSfxRequest& request) { return g_creator(request); }

KeSfxCreator KeSetSfxCreator(KeSfxCreator creator)
{
    // The built-in creator is reported as null, so a caller can pass the answer back later to
    // restore whatever was installed before.
    KeSfxCreator previous = g_creator == CreateBuiltIn ? nullptr : g_creator;
    g_creator = creator ? creator : CreateBuiltIn;
    return previous;
}

WScene* KeCurrentCameraScene()
{
    WRenderer* renderer = WRenderer::Get();
    // The reference is held in a local so that the camera stays valid while its scene is read; the
    // scene itself is returned as a plain pointer.
    BkRef cameraRef = renderer ? renderer->GetCurrentCamera() : BkRef();
    auto* camera = BkCast<W3dNode>(cameraRef.Get());
    return camera ? camera->GetScene() : nullptr;
}
