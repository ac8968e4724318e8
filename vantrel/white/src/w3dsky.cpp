/*
 * Loads, clones and draws the clump that serves as a level's sky, and holds two console commands.
 * LoadResource or CloneInto supplies the clump, AttachToLevel puts it into the level's kit world,
 * and Render moves it to the camera and draws it. A newly loaded or cloned clump is in no level
 * world until AttachToLevel runs. The billboard command reaches its generator through a shared
 * table of hooks, which may be empty.
 */
#include "w3dsky.h"

#include "bkclassidregistry.h"
#include "bkcommand.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkmemory.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3dobject.h"
#include "w3dscenehooks.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/world.h"

#include <cmath>
#include <cstdlib>
#include <new>

BK_LINK_HOOK(w3dsky)

BK_IMPLEMENT_CLASS(W3dSky, BkRoot)

BK_REGISTER_CLASS_ID(W3dSky, BkClassId::W3dSky)

namespace {

// Selector for the allocator pushed around creating, cloning, loading and destroying. Each push
// needs its pop on every path, or later allocations would use the wrong pool.
constexpr BkInt32 kWorldPool = 1;

BkRoot* CreateSky() { return W3dSky::Create(); }

// Destroys a clump, first taking its frame from any parent frame.
void DestroyClump(kit::Clump* clump)
{
    kit::Frame* frame = clump->GetFrame();
    if (frame && frame->Parent())
        frame->RemoveChild();
    clump->Destroy();
}

}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dSky, "W3DSKY", &CreateSky)

W3dSky* W3dSky::Create()
{
    BkPushAllocator(kWorldPool);
    W3dSky* sky = new (std::nothrow) W3dSky();
    BkPopAllocator();
    return sky;
}

W3dSky::~W3dSky()
{
    BkPushAllocator(kWorldPool);
    if (m_clump) {
        DestroyClump(m_clump);
        m_clump = nullptr;
    }
    BkPopAllocator();
}

// Returns 0 and leaves the target as it was when the target isn't a sky, this sky is empty, or the
// clone fails. The target's old clump is destroyed only once the new one exists.
BkInt32 W3dSky::CloneInto(BkRoot* target)
{
    W3dSky* sky = BkCast<W3dSky>(target);
    if (!sky || !m_clump)
        return 0;
    BkPushAllocator(kWorldPool);
    kit::Clump* clone = m_clump->Clone();
    if (clone) {
        // A copy joins the source's world; the target joins its own level's.
        if (kit::World* world = clone->GetWorld())
            world->RemoveClump(clone);
        if (sky->m_clump)
            DestroyClump(sky->m_clump);
        sky->m_clump = clone;
    }
    BkPopAllocator();
    return clone ? 1 : 0;
}

BkInt32 W3dSky::Load(BkStream*) { return 1; }
BkInt32 W3dSky::Save(BkStream*) { return 0; }
BkInt32 W3dSky::SaveResource(BkStream*) { return 0; }
BkString W3dSky::GetTypeTag() const { return "W3DSKY"; }

BkInt32 W3dSky::LoadResource(BkStream* stream, const char* resourceId)
{
    BkPushAllocator(kWorldPool);
    WTextureManager* textures = WTextureManager::Instance();
    // Opened before the clump is read and closed below whether or not the read worked, so a failed
    // load doesn't leave the texture context open.
    if (textures)
        textures->StartTextureLoad(resourceId, 1);
    kit::Clump* clump = nullptr;
    BkInt32 result = 0;
    // On failure the clump held before stays in place and the result remains 0.
    if (W3dReadClump(stream, &clump) && clump) {
        if (m_clump)
            DestroyClump(m_clump);
        m_clump = clump;
        kit::Frame::NotePlacementChange();  // the node is placed by another frame
        for (int i = 0; i < clump->AtomicCount(); ++i) {
            kit::Atomic* atomic = clump->GetAtomic(i);
            // Clears one bit and keeps the atomic's other flags.
            atomic->SetFlags(atomic->GetFlags() & ~kit::AtomicCollisionTest);
            if (kit::Frame* frame = atomic->GetFrame())
                frame->UpdateObjects();
            if (kit::Geometry* geometry = atomic->GetGeometry()) {
                // The geometry's flags are changed between lock and unlock, the kit's bracket for
                // editing a geometry.
                geometry->Lock(kit::LockAll);
                geometry->SetFlags(geometry->GetFlags() & ~kit::GeometryLight);
                geometry->Unlock();
            }
        }
        result = 1;
    }
    if (textures)
        textures->StopTextureLoad(resourceId);
    BkPopAllocator();
    return result;
}

void W3dSky::AttachToLevel(W3dLevel* level)
{
    // The level is remembered even without a clump. Loading a clump afterwards doesn't add it to
    // the world; this method has to be called again.
    m_level = level;
    if (!m_clump)
        return;
    if (kit::World* world = W3dGetLevelKitWorld(level))
        world->AddClump(m_clump);
}

// Uses the clump's own world, so it needs no level argument and does nothing to a clump that is in
// no world.
void W3dSky::DetachFromLevel()
{
    if (m_clump)
        if (kit::World* world = m_clump->GetWorld())
            world->RemoveClump(m_clump);
    m_level = nullptr;
}

void W3dSky::Render(W3dCamera* camera)
{
    if (!m_clump || !m_visible || !camera)
        return;
    kit::Camera* kitCamera = camera->GetKitCamera();
    kit::Frame* cameraFrame = camera->GetFrame();
    kit::Frame* frame = m_clump->GetFrame();
    if (!kitCamera || !cameraFrame || !frame)
        return;

    // Each step acts in the frame's own axes, so the clump is turned, then
    // scaled, then centred on the camera.
    frame->SetIdentity();
    // With the camera at (10, 20, 30) and no rotation, the frame's point (1, 0, 0) lands at (110,
    // 20, 30). The camera's own turn isn't copied, so the sky stays still as the view turns.
    frame->Translate(cameraFrame->GetLTM()->pos, kit::Combine::Precombine);
    frame->Scale({100.0f, 100.0f, 100.0f}, kit::Combine::Precombine);
    frame->Rotate({0.0f, 1.0f, 0.0f}, m_rotation, kit::Combine::Precombine);

    // Within the renderer's own update of this camera the clump draws in it.
    const bool began = kit::CameraBeginUpdate(kitCamera);
    // Beginning fails when an update is already open. Drawing then goes ahead only if that update
    // belongs to this same camera.
    if (began || kit::CameraCurrent() == kitCamera)
        m_clump->Render();
    // An update opened by the caller is left for the caller to end.
    if (began)
        kit::CameraEndUpdate(kitCamera);

    // With the depth flag alone the colour argument has no effect on the picture.
    kit::CameraClear(kitCamera, kit::Rgba{}, kit::kClearZ);
}

float W3dSky::LowestSine()
{
    if (!m_clump)
        return 1.0f;
    if (m_lowestOf == m_clump)
        return m_lowestSine;
    // A sine can't exceed 1, so starting there lets any vertex lower it; a clump without usable
    // vertices also answers 1.
    float lowest = 1.0f;
    for (int i = 0; i < m_clump->AtomicCount(); ++i) {
        kit::Geometry* geometry = m_clump->GetAtomic(i)->GetGeometry();
        const kit::MorphTarget* target = geometry && geometry->MorphTargetCount() > 0 ? geometry->GetMorphTarget(0)
                                                                                      : nullptr;
        for (int v = 0; target && target->positions && v < geometry->VertexCount(); ++v) {
            const kit::V3d& p = target->positions[v];
            const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            // A vertex at the centre has no direction and would divide by zero. As an example, (3,
            // -4, 0) has length 5 and sine -0.8.
            if (length > 0.0f)
                lowest = std::fmin(lowest, p.y / length);
        }
    }
    m_lowestOf = m_clump;
    m_lowestSine = lowest;
    return lowest;
}

W3dBillboardGenerationHooks& W3dGetBillboardGenerationHooks()
{
    // Made on the first call, so an installer running during static initialisation still finds it
    // constructed.
    static W3dBillboardGenerationHooks hooks;
    return hooks;
}

void W3dGenerateSectorBillboards(kit::WorldSector* sector)
{
    // An unset hook makes this do nothing.
    if (auto place = W3dGetBillboardGenerationHooks().placeOnSector)
        place(sector);
}

BK_COMMAND(CmdSetSkyRotation, "setskyrotation", "rotate the sky around the y axis")
{
    // Degrees a step: at most a turn either way.
    float degrees = 0.0f;
    // The count includes the command's own name, so one value is expected. A wrong count or a
    // value that can't be read returns 0 and changes nothing.
    if (args.Count() != 2 || !BkReadFloatArgument(args, 1, -360.0f, 360.0f, &degrees))
        return 0;
    W3dCamera* camera = W3dGetCurrentCamera();
    // Without a camera or a sky the command still returns 1. The new angle shows the next time the
    // sky is rendered.
    W3dSky* sky = camera ? W3dGetLevelSky(W3dGetSceneLevel(camera->GetScene())) : nullptr;
    if (sky)
        sky->m_rotation = degrees;
    return 1;
}

BK_COMMAND(CmdGenerateBillboardsAroundAt, "generateBillboardsAroundAt", "{x,y,z} generate Billboards around a position")
{
    if (args.Count() != 4)
        return 0;
    // Runs before any sector is visited, so the kinds exist when placing starts, and it runs even
    // when there is no current camera.
    if (auto prepare = W3dGetBillboardGenerationHooks().prepareKinds)
        prepare();
    W3dCamera* camera = W3dGetCurrentCamera();
    if (kit::World* world = camera ? W3dGetSceneKitWorld(camera->GetScene()) : nullptr)
        for (int i = 0; i < world->SectorCount(); ++i)
            W3dGenerateSectorBillboards(world->GetSector(i));
    return 1;
}
