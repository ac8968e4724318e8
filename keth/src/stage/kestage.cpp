#include "stage/kestage.h"

#include "frontend/kefrontend.h"
#include "hero/kelockreticle.h"
#include "hero/keheropredicates.h"
#include "hud/kecinematicstrips.h"
#include "hud/keinventoryboard.h"
#include "hud/keobjectivesboard.h"
#include "script/kediagnostics.h"
#include "script/kescenaric.h"
#include "sfx/kelasteffect.h"
#include "sfx/w3dfootprintemitter.h"
#include "sfx/w3dlensflare.h"
#include "sfx/w3dsandstorm.h"
#include "skills/keinputhold.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "bkref.h"
#include "gractor.h"
#include "grspy.h"
#include "rdresourcedictionary.h"
#include "w3dcamera.h"
#include "w3dparticlesemitter.h"
#include "w3dpicker.h"
#include "wrenderer.h"
#include "wscene.h"
#include "wtexturemanager.h"

#include <new>

BK_LINK_HOOK(kestage)

namespace {

BoardControl* Boards()
{
    KeFrontend* frontend = KeFrontend::Get();
    return frontend ? &frontend->m_boardControl : nullptr;
}

void PushTheme(BkInt32 id)
{
    if (BoardControl* boards = Boards())
        boards->PushTheme(id);
}

BkInt32 PopTheme(BkInt32 id)
{
    BoardControl* boards = Boards();
    return boards ? boards->PopTheme(id) : 0;
}

size_t ThemeDepth()
{
    BoardControl* boards = Boards();
    return boards ? boards->Stack().size() : 0;
}

}  // namespace

namespace {

template <class T>
T* Held(T* object)
{
    BkRefCounted::AddRef(object);
    return object;
}

}  // namespace

KeStage::KeStage()
    : m_inventoryBoard(Held(new KeInventoryBoard())),
      m_objectivesBoard(Held(new KeObjectivesBoard())),
      m_strips(Held(new KeCinematicStrips()))
{
}

KeStage::~KeStage()
{
    // The strips' theme lies over the HUD's while they are in; the themes
    // the stage pushed go with the trim (ReleaseStageParts, or below).
    m_strips->DropTheme();
    if (m_entered)
        ReleaseStageParts();
    TrimThemes();
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->Shutdown();
    // A move that took the player's input away ends with the stage.
    KeInputHold::ReleaseAll();
    if (BkControlerManager* controls = BkControlerManager::Get(); controls && m_contextDepthKept)
        controls->TrimContexts(m_contextDepth);
    BkRefCounted::Release(m_inventoryBoard);
    BkRefCounted::Release(m_objectivesBoard);
    BkRefCounted::Release(m_strips);
    delete m_flare;
    m_flare = nullptr;
    DropCamera();
    // The level's animations, skeletons and models go with it; texture
    // dictionaries nothing uses any more are collected.
    if (RdAnimLibrary* animations = RdAnimLibrary::Get())
        animations->Clear();
    if (RdSkeletonLibrary* skeletons = RdSkeletonLibrary::Get())
        skeletons->Clear();
    if (RdModelLibrary* models = RdModelLibrary::Get())
        models->Clear();
    if (RdResourceLibrarySet* set = RdResourceLibrarySet::Get())
        set->Clear();
    if (WTextureManager* textures = WTextureManager::Get())
        textures->CollectUnused();
}

void KeStage::ReleaseStageParts()
{
    // What the effect commands made last belongs to this stage.
    KeLastEffect::ClearAll();
    // A stage left from its menu rests no more.
    KeRestSandStorm(false);
    KeRestLockReticles(false);
    m_inventoryBoard->Close();
    m_objectivesBoard->CloseBoard();
    TrimThemes();
    delete m_flare;
    m_flare = nullptr;
    if (W3dFootPrintParticlesEmitter* prints = m_footPrintEmitter) {
        m_footPrintEmitter = nullptr;
        if (W3dNode* parent = prints->GetParent())
            parent->RemoveChild(prints);
        BkRefCounted::Release(prints);
    }
    if (W3dSmokeParticlesEmitterNoCull* smoke = m_smokeEmitter) {
        m_smokeEmitter = nullptr;
        if (W3dNode* parent = smoke->GetParent())
            parent->RemoveChild(smoke);
        BkRefCounted::Release(smoke);
    }
    m_entered = 0;
}

void KeStage::TrimThemes()
{
    if (BoardControl* boards = Boards(); boards && m_themeDepthKept)
        boards->TrimTo(m_themeDepth);
}

void KeStage::DropCamera()
{
    if (W3dPicker* picker = W3dPicker::Get())
        picker->SetCamera(BkRef());
    if (WRenderer* renderer = WRenderer::Get())
        renderer->SetCurrentCamera(BkRef());
}

BkInt32 KeStage::Enter(const BkString& levelName)
{
    if (m_entered)
        ReleaseStageParts();
    // The game's script modules are in the interpreter's built-in table
    // before the level script can import them.
    KeRegisterScenaricModule();
    KeRegisterDiagnosticsModule();
    if (BkControlerManager* controls = BkControlerManager::Get(); controls && !m_contextDepthKept) {
        m_contextDepth = controls->ContextDepth();
        m_contextDepthKept = true;
    }
    if (!m_themeDepthKept && Boards()) {
        m_themeDepth = ThemeDepth();
        m_themeDepthKept = true;
    }
    // The wall a probe found on an earlier stage is no wall of this one.
    KeHeroForgetWall();
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->Init(levelName.c_str());
    CreateEmitters();
    PushTheme(kHudTheme);
    return 1;
}

void KeStage::CreateEmitters()
{
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    if (!scene || !scene->GetRootNode())
        return;
    W3dNode* root = scene->GetRootNode();

    if (W3dSmokeParticlesEmitterNoCull* smoke = W3dSmokeParticlesEmitterNoCull::Create()) {
        BkRefCounted::AddRef(smoke);
        m_smokeEmitter = smoke;
        root->AddChild(smoke, root->GetReferenceFrame());
    }
    if (W3dFootPrintParticlesEmitter* prints = W3dFootPrintParticlesEmitter::Create()) {
        BkRefCounted::AddRef(prints);
        m_footPrintEmitter = prints;
        root->AddChild(prints, root->GetReferenceFrame());
    }

    // The scheduler's camera, when its node is a camera, for picking and
    // rendering; none otherwise.
    W3dNode* cameraNode = nullptr;
    if (GrActor* camera = spy->GetCamera())
        if (W3dNode* node = camera->GetNode(); node && BkIsKindOf<W3dCamera>(node))
            cameraNode = node;
    W3dPicker::Instance()->SetCamera(cameraNode ? BkRef(cameraNode) : BkRef());
    if (WRenderer* renderer = WRenderer::Get())
        renderer->SetCurrentCamera(cameraNode ? BkRef(cameraNode) : BkRef());
    m_entered = 1;
}

void KeStage::Update()
{
    {
        BkProfilerScope spyTime(P_1_1_1_1_000_SPY);
        if (GrSpy* spy = GrSpy::GetInstance())
            spy->Update();
    }
    BkProfilerScope residualTime(P_1_1_1_X_000_RESIDUAL_STAGE_UPDATE);
    // While the strips are in, the flare and the inventory board rest; the
    // strips move only in frames the objectives board leaves them.
    if (!m_strips->IsIn()) {
        if (m_flare)
            m_flare->Update();
        m_inventoryBoard->Update();
    }
    if (m_objectivesBoard->Update() && m_strips->IsMoving())
        m_strips->Update();
}

void KeStage::Render()
{
    if (WRenderer* renderer = WRenderer::Get())
        renderer->RenderCamera();
}

void KeStage::OnSuspend()
{
    m_inventoryBoard->Close();
    m_objectivesBoard->CloseBoard();
    PushTheme(kNoHudTheme);
    // The storm's sand covers the whole screen, and the lock reticle's
    // pieces and markers lie under no menu's background: not the menus'.
    KeRestSandStorm(true);
    KeRestLockReticles(true);
}

void KeStage::OnResume()
{
    PopTheme(kNoHudTheme);
    KeRestSandStorm(false);
    KeRestLockReticles(false);
}

BkInt32 KeStage::IsHeroDead()
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    return hero && hero->GetHitPoints() <= 0 ? 1 : 0;
}

void KeStage::EmitFootDust(BkUInt32 count, const kit::V3d& point, W3dSmokeEmitterParams* params)
{
    // Without a scene the level has no smoke emitter: no dust.
    if (!m_smokeEmitter || !params)
        return;
    params->rate = 0.0f;
    m_smokeEmitter->SetParameters(*params);
    m_smokeEmitter->EmitBurst(count, point);
}

void KeStage::AddFootPrint(const kit::V3d& position, const kit::V3d& normal, const kit::V3d& forward, BkInt64 lifetime)
{
    // A level without a scene has no footprint emitter: no footprint.
    if (m_footPrintEmitter)
        m_footPrintEmitter->AddFootPrint(position, normal, forward, lifetime);
}

void KeStage::CreateLensFlare(const kit::V3d& point, W3dNode* camera)
{
    delete m_flare;
    m_flare = nullptr;
    // A flare is seen through a camera: without one there is none.
    auto* view = BkCast<W3dCamera>(camera);
    if (!view)
        return;
    FlareSpriteDesc desc;
    desc.position = point;
    desc.flashIntensity = 0.2f;
    desc.colour = {255, 255, 255, 255};
    desc.SetSevenLensSprites();
    desc.camera = view;
    m_flare = new (std::nothrow) FlareSprite(desc);
}

void KeStage::EnableLensFlare(BkInt32 on)
{
    if (m_flare)
        m_flare->SetVisible(on);
}

BkInt32 KeStage::StripsAppear()
{
    m_strips->Appear();
    return 1;
}

BkInt32 KeStage::StripsDisappear()
{
    m_strips->Disappear();
    return 1;
}

BkInt32 KeStage::BeginDialog(BkInt32 keepHud)
{
    if (BkControlerManager* controls = BkControlerManager::Get())
        controls->PushContext(kDialogContext);
    StripsAppear();
    PushTheme(keepHud ? kDialogTheme : kNoHudTheme);
    return 1;
}

BkInt32 KeStage::EndDialog()
{
    if (BkControlerManager* controls = BkControlerManager::Get())
        controls->PopContext(kDialogContext);
    if (!PopTheme(kDialogTheme))
        PopTheme(kNoHudTheme);
    StripsDisappear();
    return 1;
}
