// The dialog of two characters (MS_DIALOG, run by a group actor) and the
// speech skill its speakers run (MS_PLAY_MONOLOG).
#include "kecameradialog.h"
#include "kecamerainitfollow.h"
#include "kedialog.h"
#include "keplaymonolog.h"
#include "camera/kecamerastateids.h"
#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "stage/kestage.h"
#include "skills/keskillframe.h"

#include "bkcontrolermanager.h"
#include "bkframe.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "grcamera.h"
#include "grdialogresource.h"
#include "grheroactor.h"
#include "grskillanim.h"
#include "grskillregistry.h"
#include "grstatemachine.h"
#include "rdanimcontroller.h"
#include "rdmonologdata.h"
#include "rdmonologgroup.h"
#include "rdmonologplayer.h"
#include "resourcemanager.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <cstdio>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

BK_LINK_HOOK(kedialogskills)

namespace {

constexpr const char* kInterruptCommand = "DIALOG_INTERRUPTED";
constexpr const char* kNothingToDo = "MS_NOTHING_TO_DO";
// The hero stands this far in front of its partner.
constexpr float kHeroDistance = 100.0f;
// The dialog animations: ramps, profile and weight.
constexpr float kRampDownSeconds = 0.0001f;
constexpr double kDialogAnimBlend = 0.001;
constexpr BkInt32 kDialogAnimProfile = 1;
constexpr float kDialogAnimWeight = 0.2f;
// The speech volume on the scale of hundredths of decibels: full, or muted.
constexpr BkInt32 kFullVolume = 0;
constexpr BkInt32 kMutedVolume = -10000;
// The player data's speech level is the fourth of its levels.
constexpr int kSpeechLevel = 3;

// The pair the last Dialog call named. Each dialog copies it at its start,
// so a later call for another group leaves a running dialog its own pair.
struct DialogPair {
    BkRef actors[2];
};

DialogPair& ThePair()
{
    static DialogPair pair;
    return pair;
}

GrDialogResource* Resource(BkRoot* object) { return static_cast<GrDialogResource*>(object); }

kit::Frame* FrameOf(GrActor* actor)
{
    W3dNode* node = KeNodeOf(actor);
    return node ? node->GetFrame() : nullptr;
}

// The world y of the actor's reference frame (0 without a node).
float ReferenceHeight(GrActor* actor)
{
    W3dNode* node = KeNodeOf(actor);
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    return frame ? frame->GetLTM()->pos.y : 0.0f;
}

BkInt32 Step(GrActor* actor, const char* skill)
{
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    return set ? set->ChangeSkill(skill) : 0;
}

GrMSState* SkillOf(GrActor* actor, const char* name)
{
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    return set ? set->FindSkill(name) : nullptr;
}

KeStage* RunningStage(BkRef& ref)
{
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->GetStage(ref);
    return BkCast<KeStage>(ref.Get());
}

KePlayerData* PlayerData()
{
    KeFrontend* frontend = KeFrontend::Get();
    GameState* state = frontend ? frontend->GetCurrentState() : nullptr;
    return state ? state->m_playerData : nullptr;
}

// A character the level took off the stage (DeleteActor) is gone for the
// dialog too, though the group's hold on its members keeps the object alive.
// A speaker who can go on: still on the stage and not killed (a speaker
// killed mid-dialog ends it, so that its death plays).
bool OnStage(GrActor* actor)
{
    return actor && actor->m_inActiveList && !actor->m_removalPending && !actor->IsKilled();
}

BkInt32 Interrupted()
{
    BkControlerManager* controls = BkControlerManager::Get();
    return controls ? controls->GetCommand(kInterruptCommand) : 0;
}

// Dialog(group, camera, first actor, second actor, dialog resource ID).
PyObject* SpyDialog(PyObject*, PyObject* args)
{
    PyObject* groupObject = nullptr;
    PyObject* cameraObject = nullptr;
    PyObject* firstObject = nullptr;
    PyObject* secondObject = nullptr;
    const char* resourceId = nullptr;
    if (!PyArg_ParseTuple(args, "OOOOs:DialogTupple", &groupObject, &cameraObject, &firstObject, &secondObject,
                          &resourceId))
        return nullptr;
    GrActor* group = GrActorArgument(groupObject);
    if (!group)
        return nullptr;
    GrCamera* camera = BkCast<GrCamera>(GrActorOfScriptObject(cameraObject));
    GrAnimActor* first = BkCast<GrAnimActor>(GrActorOfScriptObject(firstObject));
    GrAnimActor* second = BkCast<GrAnimActor>(GrActorOfScriptObject(secondObject));
    DialogPair& pair = ThePair();
    pair.actors[0].Assign(first);
    pair.actors[1].Assign(second);
    SetSkillString0(group, resourceId);
    SetSkillValue3(group, reinterpret_cast<intptr_t>(&pair));
    SetSkillValue6(group, static_cast<BkRoot*>(camera));
    Py_RETURN_NONE;
}

BkInt32 RegisterDialogFunction()
{
    GrSkillRegistry::Instance()->RegisterSpyFunction(SpyDialog, "Dialog",
                                                     "(tuple) Play on 1 camera, 2 actors, 1 dialog RID",
                                                     "keth/src/skills/units/kedialog.mst", 6);
    return 1;
}
const bool g_queuedDialogFunction = GrSkillRegistry::Queue(RegisterDialogFunction);

}  // namespace

// ---- MS_DIALOG

DialogSkill::~DialogSkill()
{
    if (m_entered)
        Restore();
    if (m_resource)
        BkRefCounted::Release(m_resource);
}

void DialogSkill::PostCreate()
{
    m_resourceId.clear();
    m_first.Release();
    m_second.Release();
    m_camera.Release();
    m_speaker.Release();
    m_speaking = 0;
}

void DialogSkill::Start()
{
    GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_resourceId = p->strings[0];
    // The pair is copied here: only the list the Dialog function fills.
    if (p->values[3].word == reinterpret_cast<intptr_t>(&ThePair())) {
        m_first.Assign(ThePair().actors[0].Get());
        m_second.Assign(ThePair().actors[1].Get());
    } else {
        m_first.Release();
        m_second.Release();
    }
    m_camera.Assign(BkCast<GrCamera>(p->values[6].object.Get()));
    for (BkInt32 i = 0; i < 2; ++i)
        Step(Member(i), kNothingToDo);
    if (m_resource) {
        BkRefCounted::Release(m_resource);
        m_resource = nullptr;
    }
    BkRoot* loaded = nullptr;
    if (ResourceManager* resources = ResourceManager::Instance())
        loaded = resources->GetLoadedResource(m_resourceId.c_str());
    if (BkCast<GrDialogResource>(loaded)) {
        m_resource = loaded;
        BkRefCounted::AddRef(m_resource);
    } else {
        if (loaded) {
            BkRefCounted::AddRef(loaded);
            BkRefCounted::Release(loaded);
        }
        std::printf("Invalid dialog resource (%s)\n", m_resourceId.c_str());
    }
    if (!Member(0) || !Member(1))
        std::printf("Dialog (%s): two characters are needed\n", m_resourceId.c_str());
    m_speaking = 0;
    m_speaker.Release();
    // Sent again while the dialog runs: it starts over from the staging.
    if (m_entered) {
        m_newDialog = 1;
        m_firstLine = 0;
    }
}

void DialogSkill::Enter()
{
    // Without a dialog or its pair the dialog never goes into dialog mode:
    // every step fails.
    if (!m_resource || !Member(0) || !Member(1) || m_entered)
        return;
    if (KeStage* stage = RunningStage(m_stage))
        stage->BeginDialog(Resource(m_resource)->GetFlag());
    m_newDialog = 1;
    if (auto* group = BkCast<GrGroupAnimActor>(GetActor())) {
        group->AddMember(Member(0));
        group->AddMember(Member(1));
        if (auto* camera = BkCast<GrActor>(m_camera.Get()))
            group->SetLeader(camera);
    }
    if (BkGameTimer* clock = BkGameTimer::Instance())
        m_savedClipping = clock->SetDelayClipping(0);
    m_savedPoses.clear();
    m_cameraTaken = 0;
    m_entered = 1;
}

BkInt32 DialogSkill::Update()
{
    if (!m_resource || !m_entered || !OnStage(Member(0)) || !OnStage(Member(1)))
        return Failed(0);
    if (Resource(m_resource)->GetFlag() && Interrupted())
        return Failed(0);
    return m_newDialog ? FirstStep() : LaterSteps();
}

BkInt32 DialogSkill::TakeNextLine()
{
    BkUInt8 index = 0;
    RdMonologData* monolog = nullptr;
    while (Resource(m_resource)->NextLine(index, monolog)) {
        GrActor* speaker = index <= 1 ? Member(index) : nullptr;
        if (!speaker) {
            std::printf("Dialog (%s): a line of speaker %d skipped\n", m_resourceId.c_str(), int(index));
            continue;
        }
        m_speaker.Assign(speaker);
        SetSkillValue3(speaker, static_cast<BkRoot*>(monolog));
        return 1;
    }
    return 0;
}

BkInt32 DialogSkill::FirstStep()
{
    GrActor* actors[2] = {Member(0), Member(1)};
    kit::Frame* frames[2] = {FrameOf(actors[0]), FrameOf(actors[1])};
    if (frames[0] && frames[1]) {
        const kit::V3d at0 = KeWorldPosition(actors[0]);
        const kit::V3d at1 = KeWorldPosition(actors[1]);
        BkFrameTurnAtTowardFlatLocal(frames[0], at1 - at0);
        BkFrameTurnAtTowardFlatLocal(frames[1], at0 - at1);
        // The poses come back when the dialog ends; a dialog started over
        // keeps the first ones.
        if (m_savedPoses.empty()) {
            m_savedPoses.push_back(*frames[0]->GetLTM());
            m_savedPoses.push_back(*frames[1]->GetLTM());
        }
        // The hero stands in front of its partner, facing it.
        const BkInt32 hero = BkCast<GrHeroActor>(actors[0]) ? 0 : 1;
        kit::Matrix m = *frames[1 - hero]->GetLTM();
        m.pos = m.pos + m.at * kHeroDistance;
        m.at = m.at * -1.0f;
        m.right = m.right * -1.0f;
        BkFrameSetWorldMatrix(frames[hero], m);
    }
    if (RdMonologGroup* subtitles = RdGetMonologGroup())
        subtitles->Show();
    m_speaker.Release();
    if (!TakeNextLine())
        return Succeeded();
    GrDialogResource* dialog = Resource(m_resource);
    auto* camera = BkCast<GrActor>(m_camera.Get());
    auto* shots = BkCast<CameraDialogSkill>(SkillOf(camera, CameraDialogSkill::kName));
    if (camera && !shots)
        std::printf("Dialog (%s): the camera has no %s skill\n", m_resourceId.c_str(), CameraDialogSkill::kName);
    if (shots) {
        SetSkillValue3(camera, static_cast<BkRoot*>(actors[0]));
        SetSkillValue4(camera, static_cast<BkRoot*>(actors[1]));
        BkInt32 arrangement = 0;
        if (dialog->GetOptionWord() != 0)
            arrangement = ReferenceHeight(actors[0]) > ReferenceHeight(actors[1]) ? 1 : 2;
        SetSkillValue2(camera, intptr_t(arrangement));
        camera->GetSkillSet()->AddLine(CameraDialogSkill::kName);
        SetSkillValue5(camera, static_cast<BkRoot*>(GetSpeaker()));
        shots->SetUpShots();
        Step(camera, CameraDialogSkill::kName);
        m_cameraTaken = 1;
    }
    for (GrActor* actor : actors)
        if (RdAnimController* controller = KeController(actor))
            controller->SetHiRes(1);
    m_newDialog = 0;
    m_firstLine = 1;
    for (BkInt32 i = 0; i < 2; ++i) {
        if (RdAnimController* controller = KeController(actors[i]))
            controller->RampDownAll(kRampDownSeconds);
        BkUInt16 channel = 0;
        GrPlaySkillAnim(actors[i], channel, dialog->GetSpeakerAnim(BkUInt8(i)), KeTicks(kDialogAnimBlend),
                        kDialogAnimProfile, 1, kDialogAnimWeight);
    }
    return Running();
}

BkInt32 DialogSkill::LaterSteps()
{
    // Each turn either reaches the camera step, ends the dialog or takes a
    // line, so the lines bound the turns; the bound also ends a step that
    // has nothing to say.
    const size_t turns = Resource(m_resource)->Lines().size() * 2 + 4;
    for (size_t turn = 0; turn < turns; ++turn) {
        if (m_speaking) {
            GrActor* speaker = GetSpeaker();
            if (!speaker)
                break;
            if (SkillOf(speaker, PlayMonologSkill::kName)) {
                if (Step(speaker, PlayMonologSkill::kName) != 0)
                    break;
            } else {
                std::printf("Dialog (%s): the speaker has no %s skill\n", m_resourceId.c_str(),
                            PlayMonologSkill::kName);
            }
            if (!TakeNextLine())
                return Succeeded();
        }
        if (m_firstLine) {
            m_speaking = 1;
            continue;
        }
        if (auto* camera = BkCast<GrActor>(m_camera.Get()); camera && m_cameraTaken) {
            camera->GetSkillSet()->AddLine(CameraDialogSkill::kName);
            SetSkillValue5(camera, static_cast<BkRoot*>(GetSpeaker()));
        }
        if (!m_speaking)
            break;
    }
    return CameraStep();
}

BkInt32 DialogSkill::CameraStep()
{
    if (auto* camera = BkCast<GrActor>(m_camera.Get()); camera && m_cameraTaken)
        Step(camera, CameraDialogSkill::kName);
    m_firstLine = 0;
    return Running();
}

void DialogSkill::Leave()
{
    if (m_entered)
        Restore();
    if (m_resource) {
        BkRefCounted::Release(m_resource);
        m_resource = nullptr;
    }
    PostCreate();
}

void DialogSkill::Restore()
{
    m_entered = 0;
    GrActor* actors[2] = {Member(0), Member(1)};
    if (GrActor* speaker = GetSpeaker())
        if (GrMSState* speech = SkillOf(speaker, PlayMonologSkill::kName))
            speech->Leave();
    if (m_resource) {
        BkRefCounted::Release(m_resource);
        m_resource = nullptr;
    }
    for (BkInt32 i = 0; i < 2; ++i) {
        if (RdAnimController* controller = KeController(actors[i]))
            controller->SetHiRes(0);
        kit::Frame* frame = FrameOf(actors[i]);
        if (frame && m_savedPoses.size() == 2)
            BkFrameSetWorldMatrix(frame, m_savedPoses[i]);
    }
    // The camera goes back to following: from the followed actor's
    // reference frame, through its init-follow skill and state.
    auto* camera = BkCast<GrCamera>(m_camera.Get());
    if (camera) {
        BkRef followed = camera->GetTarget();
        W3dNode* node = KeNodeOf(BkCast<GrActor>(followed.Get()));
        if (kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr) {
            const kit::Matrix* m = frame->GetLTM();
            SetSkillVector0(camera, &m->pos.x);
            SetSkillVector1(camera, &m->at.x);
        }
        if (SkillOf(camera, CameraInitFollowSkill::kName))
            Step(camera, CameraInitFollowSkill::kName);
        if (GrCameraStateMachine* machine = camera->GetStateMachine())
            machine->SetState(CAMERASTATE_INIT_FOLLOW);
    }
    for (GrActor* actor : actors)
        if (RdAnimController* controller = KeController(actor))
            controller->RampDownAll(kRampDownSeconds);
    if (auto* group = BkCast<GrGroupAnimActor>(GetActor())) {
        group->ClearMembers();
        group->ClearLeader();
    }
    if (RdMonologGroup* subtitles = RdGetMonologGroup())
        subtitles->Hide();
    if (auto* stage = BkCast<KeStage>(m_stage.Get()))
        stage->EndDialog();
    m_stage.Release();
    if (BkGameTimer* clock = BkGameTimer::Instance())
        clock->SetDelayClipping(m_savedClipping);
    m_savedPoses.clear();
    m_cameraTaken = 0;
}

// ---- MS_PLAY_MONOLOG

namespace {

RdMonologPlayer* SpeechPlayer(GrActor* actor)
{
    RdAnimController* controller = KeController(actor);
    return controller ? controller->GetMonologPlayer() : nullptr;
}

}  // namespace

void PlayMonologSkill::PostCreate() { m_monolog.Release(); }

void PlayMonologSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_monolog = p->values[3].object;
    auto* monolog = BkCast<RdMonologData>(m_monolog.Get());
    RdMonologPlayer* player = SpeechPlayer(GetActor());
    if (!player || !monolog)
        return;
    // Full volume whatever the speech level, except a level of 0, which
    // mutes; without player data the settings' defaults (subtitles on).
    KePlayerData* data = PlayerData();
    const BkInt32 level = data ? data->m_levels[kSpeechLevel] : 10;
    const BkInt32 subtitles = data ? data->m_subtitles : 1;
    player->SetMonolog(monolog, level == 0 ? kMutedVolume : kFullVolume, subtitles);
    player->Start();
}

BkInt32 PlayMonologSkill::Update()
{
    RdMonologPlayer* player = SpeechPlayer(GetActor());
    if (!player || player->IsFinished()) {
        m_monolog.Release();
        return Succeeded();
    }
    return Running();
}

void PlayMonologSkill::Leave()
{
    if (RdMonologPlayer* player = SpeechPlayer(GetActor()))
        player->Stop();
}
