// The game's PVS tool: developer console commands that switch the PVS of the
// AI scheduler's level world on and off, make it flash, sample camera
// positions into the world's point-of-view set, register and regenerate
// point-of-view sets, save the world with its set, and set the renderer's
// current camera's clip planes.
#include "console/kepvstool.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkfile.h"
#include "bklink.h"
#include "bkrealtimer.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "gractor.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3ddebugcontext.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "w3dworld.h"
#include "wpovset.h"
#include "wcollision.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/camera.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

BK_LINK_HOOK(kepvscommands)

KePvsToolSettings& KeGetPvsToolSettings()
{
    static KePvsToolSettings settings;
    return settings;
}

namespace {

constexpr double kMinFlashingPeriod = 0.2;
// How far the floor and ceiling samples look from the camera, and how far
// the side samples reach.
constexpr float kVerticalReach = 400.0f;
constexpr float kSideReach = 1000.0f;
constexpr float kHitBackOff = 0.05f;

WScene* SpyScene()
{
    GrSpy* spy = GrSpy::GetInstance();
    return spy ? spy->GetScene() : nullptr;
}

W3dLevel* SpyLevel()
{
    WScene* scene = SpyScene();
    return scene ? scene->GetLevel() : nullptr;
}

W3dWorld* SpyWorld()
{
    W3dLevel* level = SpyLevel();
    return level ? level->GetWorld() : nullptr;
}

W3dCamera* CurrentCamera()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->CurrentCamera() : nullptr;
}

// The PVS passes of the tool sample from 1 unit up to the camera's far clip
// plane (the current one when there is a camera).
void SetToolSampling(W3dCamera* camera)
{
    W3dPvsParameters& p = W3dGetPvsParameters();
    if (camera && camera->GetKitCamera())
        p.farDistance = camera->GetKitCamera()->GetFarClip();
    p.nearDistance = 1.0f;
}

BkInt32 RunLine(const std::string& line)
{
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    return registry ? registry->ExecuteLine(line.c_str()) : 2;
}

// A line through the world's tree from `start` to `target`: false without a
// hit; else the point a little short of the nearest hit.
bool ClipTest(WScene* scene, const kit::V3d& start, const kit::V3d& target, kit::V3d* sample)
{
    WBspLineQuery query;
    query.SetLine(kit::Line{start, target}, scene);
    const std::vector<WCollisionHit>& hits = query.Run();
    if (hits.empty())
        return false;
    float f = hits.front().GetDistance();
    for (const WCollisionHit& hit : hits)
        if (hit.GetDistance() < f)
            f = hit.GetDistance();
    if (f > kHitBackOff)
        f -= kHitBackOff;
    *sample = kit::V3d{start.x + f * (target.x - start.x), start.y + f * (target.y - start.y),
                       start.z + f * (target.z - start.z)};
    return true;
}

// Adds a point of view placed at `at`; prints the failure.
bool AddPointAt(W3dWorld* world, const kit::V3d& at)
{
    kit::Matrix m = kit::MatrixIdentityValue();
    m.pos = at;
    kit::MatrixUpdate(&m);
    if (world->AddPovToPVS(&m))
        return true;
    std::printf("error adding point to pov set\n");
    return false;
}

}  // namespace

BK_COMMAND(CmdEnablePvs, "EnablePvs", "enable pvs on spy world")
{
    W3dWorld* world = SpyWorld();
    if (!world)
        return 0;
    std::printf(world->EnablePVS() ? "PVS Enabled \n" : "Unable to enable PVS\n");
    return 1;
}

BK_COMMAND(CmdDisablePvs, "DisablePVS", "disable pvs on spy world")
{
    W3dWorld* world = SpyWorld();
    if (!world)
        return 0;
    world->DisablePVS();
    std::printf("PVS Disabled\n");
    return 1;
}

BK_COMMAND(CmdPvsSetToolFlashingPeriod, "PVSSetToolFlashingPeriod", "set the flashing period in in pvs tool mode")
{
    if (args.Count() != 2)
        return 0;
    double period = 0.0;
    const bool number = BkParseNumber(args[1], &period);
    if (!number || !(period > kMinFlashingPeriod))
        std::printf("period must be above  %g s\n", kMinFlashingPeriod);
    // A short period still flashes; none at all (zero, negative, not a
    // number) would divide the clock by nothing: the old period stays. A
    // period longer than the clock counts leaves the PVS on.
    if (!number || !(period > 0.0))
        return 0;
    KeGetPvsToolSettings().flashingPeriod = period;
    return 1;
}

BK_COMMAND(CmdPvsToggleContinuousSampling, "PVSToggleContinuousSampling",
           "toggle continuous sampling in the level in pvs tool mode")
{
    KePvsToolSettings& s = KeGetPvsToolSettings();
    s.continuousSampling = !s.continuousSampling;
    return 1;
}

BK_COMMAND(CmdPvsToggleLockCameraOnHeroPosition, "PVSToggleLockCameraOnHeroPosition",
           "toggle that camera is lock on hero position for pvs culling")
{
    KePvsToolSettings& s = KeGetPvsToolSettings();
    s.lockOnHero = !s.lockOnHero;
    if (s.lockOnHero) {
        RunLine("PVSTogglePVSEditingMode 1");
        RunLine("PVSToggleLockCameraPosition 1");
        std::printf("hero position is used for PVS culling\n");
    } else {
        RunLine("PVSTogglePVSEditingMode 0");
        RunLine("PVSToggleLockCameraPosition 0");
        std::printf("hero position is NOT used for pvs culling\n");
    }
    return 1;
}

BK_COMMAND(CmdPvsToolUpdatePvsCullingStatus, "PVSToolUpdatePVSCullingStatus", "internal command for the pvs tool")
{
    KePvsToolSettings& s = KeGetPvsToolSettings();
    // The PVS display flashes: off in the second half of each period, on in
    // the first. A period too short for one counter tick does not flash; one
    // longer than the counter can count (1e300 s) is clamped to the
    // longest it can, which keeps the PVS on.
    const double wanted = s.flashingPeriod * double(BkCounterFrequency);
    constexpr double kLongest = 9.0e18;  // below the largest 64-bit count
    const BkInt64 periodTicks = wanted >= kLongest ? BkInt64(kLongest) : wanted > 0.0 ? BkInt64(wanted) : 0;
    if (periodTicks > 0) {
        BkRealTimer* clock = BkRealTimer::Instance();
        const BkInt64 now = clock ? clock->m_lastReading : 0;
        BkInt64 phase = now % periodTicks;
        if (phase < 0)
            phase += periodTicks;
        W3dWorld* world = SpyWorld();
        if (phase > periodTicks / 2) {
            if (world)
                world->DisablePVS();
            if (s.flashPhase == 0) {
                s.flashPhase = 1;
                ++s.flashCounter;
            }
        } else {
            if (world)
                world->EnablePVS();
            if (s.flashPhase == 1) {
                s.flashPhase = 0;
                ++s.flashCounter;
            }
        }
    }
    if (s.lockOnHero) {
        GrSpy* spy = GrSpy::GetInstance();
        GrActor* hero = spy ? spy->GetHero() : nullptr;
        W3dNode* node = hero ? hero->GetNode() : nullptr;
        kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
        if (frame) {
            const kit::V3d& at = frame->GetLTM()->pos;
            char line[128];
            std::snprintf(line, sizeof line, "PVSSetCullingPosition %f %f %f", double(at.x), double(at.y) + 200.0,
                          double(at.z));
            RunLine(line);
        }
    }
    if (s.continuousSampling && s.flashCounter % 10 == 0) {
        RunLine("PVSAddCameraPositionInPovSet");
        ++s.flashCounter;
    }
    return 1;
}

namespace {

// The point-of-view sets whose file the developer's own line gave
// (PVSRegisterPovSet): written where it says.
std::set<BkString>& SetsFiledByHand()
{
    static std::set<BkString> ids;
    return ids;
}

// A resource's file taken from the resource descriptions must stay inside
// the game folder; one line when it does not.
bool MayWrite(ResourceManager* manager, const BkString& id)
{
    const BkString path = manager->GetFilePath(id.c_str());
    if (path.empty() || SetsFiledByHand().count(id) || W3dDebugStaysInWorkingFolder(BkDiskPath(path.c_str())))
        return true;
    std::printf("PVSSaveWorldAndPovSets: %s is outside the game folder, %s not saved\n", path.c_str(), id.c_str());
    return false;
}

}  // namespace

BK_COMMAND(CmdPvsSaveWorldAndPovSets, "PVSSaveWorldAndPovSets",
           "save the current world (bsp) and associated set of points of view\n")
{
    W3dWorld* world = SpyWorld();
    ResourceManager* manager = ResourceManager::Instance();
    if (!world || !manager)
        return 1;
    if (MayWrite(manager, world->m_name))
        manager->SaveResource(world, "");
    if (world->GetPovSet() && MayWrite(manager, world->GetPovSet()->m_name))
        world->StorePovSet();
    return 1;
}

BK_COMMAND(CmdPvsAddCameraPositionInPovSet, "PVSAddCameraPositionInPovSet",
           "adds the camera position to the pov set and updates bsp according to it\n")
{
    KePvsToolSettings& s = KeGetPvsToolSettings();
    if (!s.editConfirmed) {
        if (!BkQuestionBox("Are you sure you want to edit the povset ?", "confirmation"))
            return 1;
        s.editConfirmed = 1;
    }
    WScene* scene = SpyScene();
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* cameraActor = spy ? spy->GetCamera() : nullptr;
    W3dCamera* camera = cameraActor ? BkCast<W3dCamera>(cameraActor->GetNode()) : nullptr;
    if (!scene || !camera || !camera->GetFrame()) {
        std::printf("invalid scene or camera\n");
        return 0;
    }
    W3dLevel* level = scene->GetLevel();
    if (!level) {
        std::printf("invalid level\n");
        return 0;
    }
    W3dWorld* world = level->GetWorld();
    if (!world) {
        std::printf("invalid world\n");
        return 0;
    }
    if (RunLine("PVSRegisterPovSet " + level->GetPovSetName()) != 0)
        return 0;
    SetToolSampling(camera);

    const kit::Matrix* view = camera->GetFrame()->GetLTM();
    if (!world->AddPovToPVS(view)) {
        std::printf("error adding point to pov set\n");
        return 0;
    }
    const kit::V3d p = view->pos;
    kit::V3d floor;
    if (!ClipTest(scene, p, kit::V3d{p.x, p.y - kVerticalReach, p.z}, &floor))
        return 0;
    if (!AddPointAt(world, floor))
        return 0;
    struct Probe {
        kit::V3d from;
        kit::V3d to;
    };
    const Probe probes[] = {
        {floor, {floor.x, floor.y + kVerticalReach, floor.z}},
        {p, {p.x + kSideReach, p.y, p.z}},
        {p, {p.x - kSideReach, p.y, p.z}},
        {p, {p.x, p.y, p.z + kSideReach}},
        {p, {p.x, p.y, p.z - kSideReach}},
    };
    for (const Probe& probe : probes) {
        kit::V3d sample;
        if (ClipTest(scene, probe.from, probe.to, &sample) && !AddPointAt(world, sample))
            return 0;
    }
    RunLine("PVSSaveWorldAndPovSets");
    return 1;
}

namespace {

// The near or far clip plane of the renderer's current camera.
BkInt32 SetClipPlane(BkCommandArgs& args, bool nearPlane)
{
    if (args.Count() == 1) {
        W3dCamera* camera = W3dDebugRequireCamera();
        if (camera && camera->GetKitCamera())
            std::printf(nearPlane ? "Near clip plane distance %f \n" : "far clip plane distance %f \n",
                        double(nearPlane ? camera->GetKitCamera()->GetNearClip()
                                         : camera->GetKitCamera()->GetFarClip()));
        return 0;
    }
    if (args.Count() != 2)
        return 0;
    // A distance above 0 within the world's range, or the plane stays.
    double distance = 0.0;
    if (!BkParseNumber(args[1], &distance) || !(float(distance) > 0.0f) || !std::isfinite(float(distance))) {
        std::printf("front clip plane distance must be strictely positive\n");
        return 0;
    }
    if (distance > double(kBkWorldRange)) {
        std::printf("clip plane distance must be at most %g\n", double(kBkWorldRange));
        return 0;
    }
    if (SpyWorld()) {
        W3dCamera* camera = CurrentCamera();
        if (camera && camera->GetKitCamera()) {
            if (nearPlane)
                camera->GetKitCamera()->SetNearClip(float(distance));
            else
                camera->GetKitCamera()->SetFarClip(float(distance));
        }
    }
    return 1;
}

}  // namespace

BK_COMMAND(CmdCameraSetNearClipPlane, "CameraSetNearClipPlane", "set the camera near clip plane\n")
{
    return SetClipPlane(args, true);
}

BK_COMMAND(CmdCameraSetFarClipPlane, "CameraSetFarClipPlane", "set the camera far clip plane\n")
{
    return SetClipPlane(args, false);
}

BK_COMMAND(CmdPvsRegisterPovSet, "PVSRegisterPovSet", "(pov_resourceId) register a povset to the active world \n")
{
    if (args.Count() != 2 && args.Count() != 3)
        return 0;
    const BkString& id = args[1];
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager)
        return 0;
    const bool described = manager->FindDescription(id.c_str()) != nullptr;
    if (!described) {
        if (args.Count() != 3)
            return 0;
        // The set will be stored there: the file must be writable. Opened
        // for appending, so an existing file keeps its bytes.
        const BkString& file = args[2];
        BkFileRecord* probe = BkFOpen(file.c_str(), "ab");
        if (!probe) {
            std::printf("invalid filename %s to store povset %s  \n", file.c_str(), id.c_str());
            return 0;
        }
        BkFClose(probe);
        manager->SetDescription(id.c_str(), file.c_str(), 0);
        SetsFiledByHand().insert(id);
    }
    W3dWorld* world = SpyWorld();
    if (!world)
        return 0;
    SetToolSampling(CurrentCamera());
    if (described) {
        if (world->GeneratePVS(id.c_str()))
            return 1;
        std::printf("invalid PovSet %s \n", id.c_str());
        std::printf("registering an empty povset instead with same resource id\n");
    }
    world->UpdatePVS(id.c_str());
    if (!world->UpdatePVS(id.c_str())) {
        std::printf("error generating empty povset\n");
        return 0;
    }
    return 1;
}
