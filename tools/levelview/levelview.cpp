/*
 * Brings the engine up, shows one level through one camera and takes it all down again. Open has
 * to succeed first, as LoadLevel refuses to run without the renderer; LoadLevel then makes the
 * scene and camera that AddCharacter and Place need. After that a caller moves time with Advance
 * and draws with Frame. The level, scene and camera are each held by a counted reference that
 * Close gives back, and the destructor calls Close too.
 */
#include "levelview.h"

#include "viewportpixels.h"
#include "walker.h"

#include "bkcommand.h"
#include "bkfile.h"
#include "bkconvert.h"
#include "bkgametimer.h"
#include "bkframe.h"
#include "bkhandletable.h"
#include "bkpakmanager.h"
#include "bkref.h"
#include "grspy.h"
#include "rdanim.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "wrenderer.h"
#include "w3danimobject.h"
#include "wscene.h"
#include "wviewport.h"

#include "kit/camera.h"
#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/raster.h"

#include <cmath>

namespace levelview {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Turns two angles in degrees into a vector of length 1. The cosine of the pitch shortens the
// level part as y grows: heading 90, pitch 0 gives (1, 0, 0), and heading 0, pitch 30 gives about
// (0, 0.5, 0.87).
kit::V3d Direction(float heading, float pitch)
{
    const float h = heading * kDegrees;
    const float p = pitch * kDegrees;
    return kit::V3d{std::sin(h) * std::cos(p), std::sin(p), std::cos(h) * std::cos(p)};
}

void Fail(std::string* error, const std::string& what)
{
    // A caller that does not want the message may pass null.
    if (error)
        *error = what;
}

}  // namespace

Viewer::~Viewer()
{
    Close();
}

bool Viewer::Open(int32_t width, int32_t height, std::string* error, const std::vector<std::string>& descriptions)
{
    BkHandleTable::Instance();
    BkCommandRegistry::Instance();
    // Everything is read from the game folder on disk.
    if (BkPakManager* paks = BkPakManager::Instance())
        paks->SetEnabled(0);
    ResourceManager* resources = ResourceManager::Instance();
    if (resources)
        resources->Init();
    if (!resources) {
        Fail(error, "no resource manager");
        return false;
    }
    // The files load in the order given, and the first that fails ends the opening.
    for (const std::string& file : descriptions)
        if (!resources->LoadDescriptions(file.c_str())) {
            Fail(error, "no resource descriptions (" + file + ") in the working folder");
            return false;
        }
    // Skeleton and animation files name bones, body parts and events.
    RdCreateNameTables();
    WVideoModeSettings settings;
    settings.m_windowWidth = settings.m_modeWidth = width;
    settings.m_windowHeight = settings.m_modeHeight = height;
    settings.m_colorDepth = 32;
    settings.m_zDepth = 24;
    WRenderer* renderer = WRenderer::Instance();
    if (!renderer) {
        Fail(error, "no renderer");
        return false;
    }
    renderer->Init(settings);
    // Whether Init worked is read from the status flag.
    if (!(renderer->GetStatus() & WRenderer::kStatusOpen)) {
        Fail(error, "the renderer did not start");
        return false;
    }
    // Set only once the renderer reports itself open; Close shuts the renderer down only when this
    // is set.
    m_open = true;
    return true;
}

bool Viewer::LoadLevel(const char* resourceId, std::string* error)
{
    if (!m_open) {
        Fail(error, "the renderer is not open");
        return false;
    }
    // A resource of another type casts to null, so it ends in the same error as one that did not
    // load.
    W3dLevel* level = BkCast<W3dLevel>(ResourceManager::Instance()->GetLoadedResource(resourceId));
    if (!level) {
        Fail(error, std::string("unable to load the level ") + resourceId);
        return false;
    }
    // Held in the member before the later steps can fail, so that Close still releases the level
    // when no camera can be made.
    BkRefCounted::AddRef(level);
    m_level = level;

    WRenderer* renderer = WRenderer::Get();
    m_scene = new WScene();
    BkRefCounted::AddRef(m_scene);
    m_scene->SetLevel(level);
    renderer->RegisterScene(m_scene);
    // Actors join the scheduler's scene: the viewer's.
    GrSpy::GetInstance()->SetScene(m_scene);

    // The camera of the game's camera actors: a 0.5 x 0.5 view window, clip
    // planes at 10 cm and 500 m.
    m_camera = W3dCamera::Create(renderer->GetViewport(), kit::Rgba{0, 64, 0, 255});
    if (!m_camera) {
        Fail(error, "unable to create the camera");
        return false;
    }
    BkRefCounted::AddRef(m_camera);
    m_camera->SetViewWindow(0.5f, 0.5f);
    m_camera->GetKitCamera()->SetFarClip(50000.0f);
    m_camera->GetKitCamera()->SetNearClip(10.0f);
    m_scene->GetRootNode()->AddChild(m_camera);
    renderer->SetCurrentCamera(BkRef(m_camera));
    return true;
}

void Viewer::Place(const Placement& placement)
{
    // Without a camera, as before LoadLevel, a placement is dropped silently.
    if (!m_camera)
        return;
    kit::Frame* frame = m_camera->GetFrame();
    // The position is written straight into the frame's matrix, so UpdateObjects has to follow to
    // pass the change on.
    frame->GetMatrix()->pos = placement.eye;
    frame->UpdateObjects();
    BkFrameSetAtDirection(frame, Direction(placement.heading, placement.pitch));
}

bool Viewer::AddCharacter(const CharacterPlacement& placement, std::string* error)
{
    if (!m_scene) {
        Fail(error, "no level is loaded");
        return false;
    }
    Character* character = Character::Create(placement, error);
    if (!character)
        return false;
    // The list owns the character, while the scene gets only its object as a child node; Close has
    // to undo both.
    m_characters.push_back(character);
    m_scene->GetRootNode()->AddChild(character->GetObject());
    return true;
}

bool Viewer::RunLevelCommands(const char* fileName)
{
    if (!m_level || !fileName)
        return false;
    // No separator is put between the two parts, so the directory must come with its own at the
    // end.
    const BkString path = ResourceManager::Instance()->GetDirectory(m_level->m_name.c_str()) + fileName;
    if (!BkFileExists(path.c_str()))
        return false;
    BkCommandRegistry::Instance()->ExecuteLine(("source " + path).c_str());
    // True means that the file was there and was handed to the command "source"; how its commands
    // fared is not reported.
    return true;
}

void Viewer::Advance(float seconds)
{
    BkGameTimer* clock = BkGameTimer::Instance();
    // The product is formed in double and saturated, so a huge step stops at the limit of the
    // 64-bit count instead of overflowing.
    const BkInt64 ticks = BkSaturateToInt64(double(seconds) * double(RdTicksPerSecond()));
    // The clock moves before the characters and the scheduler run, so whatever reads it during
    // this step sees the new time.
    clock->m_total += ticks;
    clock->m_lastDelay = ticks;
    for (Character* character : m_characters)
        character->Advance(seconds);
    if (m_scene)
        GrSpy::GetInstance()->Update();
}

void Viewer::Frame()
{
    WRenderer* renderer = WRenderer::Get();
    if (!m_open || !renderer)
        return;
    renderer->ClearScreen();
    renderer->RenderCamera();
    renderer->ShowScreen();
}

std::vector<uint8_t> Viewer::ReadPixels(int32_t* width, int32_t* height) const
{
    return ReadViewportPixels(width, height);
}

void Viewer::Close()
{
    WRenderer* renderer = WRenderer::Get();
    // The renderer lets go of the camera before the camera is released below.
    if (renderer)
        renderer->SetCurrentCamera(BkRef());
    for (Character* character : m_characters) {
        // The object leaves its parent first, so that the scene keeps no child belonging to a
        // deleted character.
        if (W3dNode* parent = character->GetObject()->GetParent())
            parent->RemoveChild(character->GetObject());
        delete character;
    }
    m_characters.clear();
    // Stopping the walker takes it out of the spy's actors, which happens here while the spy still
    // has its scene.
    RemoveWalker();
    GrSpy* spy = GrSpy::GetInstance();
    // A scene that someone else has given the spy since is left in place.
    if (m_scene && spy->GetScene() == m_scene)
        spy->SetScene(nullptr);
    // Emptied only after the characters and the walker, which play from these libraries, are gone.
    // The casts give the list a single element type.
    for (RdResourceDictionary* library :
         {static_cast<RdResourceDictionary*>(RdAnimLibrary::Get()), static_cast<RdResourceDictionary*>(RdModelLibrary::Get()),
          static_cast<RdResourceDictionary*>(RdSkeletonLibrary::Get())})
        if (library)
            library->Clear();
    if (m_camera) {
        if (W3dNode* parent = m_camera->GetParent())
            parent->RemoveChild(m_camera);
        BkRefCounted::Release(m_camera);
        // Each pointer is cleared once released, so a second Close, such as the destructor's after
        // an explicit one, finds nothing left to release.
        m_camera = nullptr;
    }
    if (m_scene) {
        if (renderer)
            renderer->UnregisterScene(m_scene);
        BkRefCounted::Release(m_scene);
        m_scene = nullptr;
    }
    if (m_level) {
        BkRefCounted::Release(m_level);
        m_level = nullptr;
    }
    // Comes last, since unregistering the scene above still needs the renderer.
    if (m_open && renderer)
        renderer->Shutdown();
    m_open = false;
}

Placement Fly(const Placement& from, const uint8_t* keyboard, float step, float turn)
{
    // The array is indexed by Windows virtual key codes, and the top bit of an entry marks a key
    // held down.
    auto down = [&](int key) { return (keyboard[key] & 0x80) != 0; };
    Placement p = from;
    if (down(0x25))  // left
        p.heading -= turn;
    if (down(0x27))  // right
        p.heading += turn;
    // The pitch stops at 85 degrees either way, short of looking straight up or down: 84 with a
    // turn of 3 becomes 85, not 87.
    if (down(0x26))  // up
        p.pitch = std::fmin(p.pitch + turn, 85.0f);
    if (down(0x28))  // down
        p.pitch = std::fmax(p.pitch - turn, -85.0f);
    // Taken with pitch 0 and the heading just turned, so that W and S keep their height and full
    // stride even when the camera looks steeply up or down.
    const kit::V3d ahead = Direction(p.heading, 0.0f);
    const kit::V3d side{ahead.z, 0.0f, -ahead.x};
    // Keys add to these sums, so opposite ones held together cancel out.
    float forward = 0.0f, sideways = 0.0f, rise = 0.0f;
    if (down('W'))
        forward += step;
    if (down('S'))
        forward -= step;
    if (down('A'))
        sideways += step;
    if (down('D'))
        sideways -= step;
    if (down('E'))
        rise += step;
    if (down('Q'))
        rise -= step;
    // With a step of 10 and heading 90, W alone adds 10 to x and leaves z practically unchanged.
    p.eye.x += ahead.x * forward + side.x * sideways;
    p.eye.y += rise;
    p.eye.z += ahead.z * forward + side.z * sideways;
    return p;
}

}  // namespace levelview
