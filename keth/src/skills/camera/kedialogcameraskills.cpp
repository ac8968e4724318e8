// The translate camera (a timed straight move of the aimed point with linear
// angles and distance) and the dialog camera, which plays one of six shots
// through it at each change of speaker.
#include "kecameradialog.h"
#include "kecameratranslate.h"
#include "camera/kecamera.h"
#include "skills/camera/kecameraskillmodel.h"
#include "skills/keskillframe.h"

#include "bklink.h"
#include "bkrandom.h"
#include "granimactor.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>

// Runs a timed camera move and, on top of it, the choice of shots for a conversation. The
// translate skill reads its slots once and then places the camera from the time elapsed. The
// dialog skill draws a shot by the kind of the last one, writes it into those same slots on the
// camera actor, starts the translate skill by hand and steps it from its own Update. SetUpShots
// has to run before Start, since it fills the shots, the midpoint and the last kind that Start
// works from.
BK_LINK_HOOK(kedialogcameraskills)

namespace {

// Below this the translate camera does not come nearer its point.
constexpr float kMinimumDistance = 10.0f;

float NowSeconds() { return KeSeconds(KeNow()); }

// The world position of the actor's reference frame (the node's position
// without one); the origin without a node.
kit::V3d ReferencePosition(GrActor* actor)
{
    W3dNode* node = KeNodeOf(actor);
    if (!node)
        return {0.0f, 0.0f, 0.0f};
    if (kit::Frame* frame = node->GetReferenceFrame())
        return frame->GetLTM()->pos;
    return KeWorldPosition(actor);
}

// The neck bone's world position of the speaker's skeleton; a character
// without a skeleton (or without that bone) gives its reference position.
kit::V3d NeckPosition(GrActor* actor)
{
    RdAnimController* controller = KeController(actor);
    RdSkeletonInstance* instance = controller ? controller->GetSkeletonInstance() : nullptr;
    if (kit::Frame* bone = instance ? instance->FindBoneFrame(RD_BONE_Neck) : nullptr)
        return bone->GetLTM()->pos;
    return ReferencePosition(actor);
}

}  // namespace

// ---- the shot tables

const float* KeDialogShotWeights(BkInt32 lastKind)
{
    // Each row is chosen by the kind of the last shot, each column is the index of the next one. A
    // row sums to 1, and a 0 rules that shot out: after set-up only the last three can come.
    static constexpr float kAfterSetUp[kKeDialogShotCount] = {0, 0, 0, 0.1f, 0.4f, 0.5f};
    static constexpr float kAfterS4[kKeDialogShotCount] = {0.6f, 0.2f, 0.2f, 0, 0, 0};
    static constexpr float kAfterS1[kKeDialogShotCount] = {0.4f, 0.3f, 0.1f, 0.2f, 0, 0};
    static constexpr float kAfterNeck[kKeDialogShotCount] = {0.3f, 0.1f, 0.1f, 0.2f, 0.2f, 0.1f};
    static constexpr float kAfterWide[kKeDialogShotCount] = {0, 0.7f, 0.3f, 0, 0, 0};
    switch (lastKind) {
    case 0:
        return kAfterSetUp;
    case 1:
        return kAfterS4;
    case 2:
        return kAfterS1;
    case 3:
    case 5:
        return kAfterNeck;
    case 7:
    case 8:
        return kAfterWide;
    default:
        // A kind without a row draws nothing, and Start then leaves the present shot running.
        return nullptr;
    }
}

BkInt32 KeDialogShotFromDraw(const float* row, float r)
{
    // Walks the row, taking each weight off the draw. With the set-up row and r = 0.3, the three
    // zeros pass, 0.1 leaves 0.2, and 0.2 < 0.4 picks index 4. The strict comparison keeps a
    // weight of 0 from being picked even by a draw of 0.
    for (BkInt32 i = 0; i < kKeDialogShotCount; ++i) {
        if (r < row[i])
            return i;
        r -= row[i];
    }
    // Reached only when the draw outlasts the whole row, as a draw of 1 can.
    return kShotS6;
}

BkInt32 KeDialogPitchKind(BkInt32 arrangement, bool firstSpeaks, bool secondSpeaks)
{
    if (arrangement == 0)
        return 0;
    // Kind 2 is for the speaker whose number matches the arrangement. With arrangement 1, the
    // first speaking gives 2, while the second or nobody speaking gives 1. ApplyShot turns the
    // kind into the pitch offset to add.
    if ((arrangement == 1 && firstSpeaks) || (arrangement == 2 && secondSpeaks))
        return 2;
    return 1;
}

// ---- MS_CAMERA_TRANSLATE

void CameraTranslateSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    // The slot numbers here must match those ApplyShot writes: vectors 1 and 3, and floats 0 to 7.
    m_aimStart = KeVectorSlot(*p, 1);
    m_direction = KeVectorSlot(*p, 3);
    m_aimSpeed = p->numbers[3].real;
    m_theta1 = p->numbers[1].real;
    m_theta1Rate = p->numbers[6].real;
    m_theta2 = p->numbers[2].real;
    m_theta2Rate = p->numbers[7].real;
    m_distance = p->numbers[4].real;
    m_distanceRate = p->numbers[0].real;
    m_duration = p->numbers[5].real;
}

// Time runs from Enter, not from Start, so entering again replays the move from its beginning.
void CameraTranslateSkill::Enter() { m_startTime = NowSeconds(); }

BkInt32 CameraTranslateSkill::Update()
{
    // The placement with its collision pass is the game camera's.
    auto* camera = BkCast<KeCamera>(GetActor());
    if (!camera || !camera->GetWorkingFrame())
        return Failed(kKeCameraNoCode);
    const float t = NowSeconds() - m_startTime;
    // The negated test also ends the move when the time or the duration is not a number. At
    // exactly the duration the camera is still placed once more.
    if (!(t <= m_duration))
        return Succeeded();
    // Computed afresh from the start values each time, so the path does not depend on the frame
    // rate. The speed multiplies the direction as given, so a direction that is not of unit length
    // changes the pace.
    const kit::V3d point = m_aimStart + m_direction * (t * m_aimSpeed);
    // A distance of 50 with a rate of -30 would be -10 after two seconds; it is held at 10
    // instead.
    const float distance = std::max(kMinimumDistance, m_distance + t * m_distanceRate);
    camera->SetAimFrame(point, m_direction, m_theta1 + t * m_theta1Rate, m_theta2 + t * m_theta2Rate, distance);
    return Running();
}

// ---- MS_CAMERA_DIALOG

void CameraDialogSkill::PostCreate()
{
    m_speaker.Release();
    m_first.Release();
    m_second.Release();
}

void CameraDialogSkill::Leave()
{
    m_speaker.Release();
    m_first.Release();
    m_second.Release();
}

BkInt32 CameraDialogSkill::SetUpShots()
{
    // Cleared before the parameter check, so ApplyShot does not call Leave on a skill remembered
    // from an earlier dialog.
    m_translate = nullptr;
    GrSkillParameters* p = KeParameters(this);
    if (!p)
        return 1;
    m_first.Assign(BkCast<GrActor>(p->values[3].object.Get()));
    m_second.Assign(BkCast<GrActor>(p->values[4].object.Get()));
    m_arrangement = BkInt32(p->values[2].word);
    auto* first = BkCast<GrActor>(m_first.Get());
    auto* second = BkCast<GrActor>(m_second.Get());
    const kit::V3d a = ReferencePosition(first);
    const kit::V3d b = ReferencePosition(second);
    m_midpoint = (a + b) * 0.5f;
    m_midpoint.y += kKeDialogMidpointLift;
    // Kind 0 selects the opening row of weights for the first draw.
    m_lastKind = 0;
    for (BkInt32 i = 0; i < kKeDialogShotCount; ++i) {
        // Working copies, because PickShot overwrites point, direction and mirroring while the
        // table stays constant.
        m_shots[i] = kKeDialogShotTable[i].shot;
        m_shots[i].point = m_midpoint;
    }
    return 1;
}

void CameraDialogSkill::Start()
{
    GrSkillSet* set = GetSkillSet();
    GrSkillParameters* p = KeParameters(this);
    // Only an update the dialog addressed to this skill.
    if (!set || !p || !set->Contains(kName))
        return;
    auto* speaker = BkCast<GrActor>(p->values[5].object.Get());
    // Start may come again with the same speaker; going on would draw a new shot and restart the
    // motion each time.
    if (speaker == GetSpeaker())
        return;
    m_speaker.Assign(speaker);
    // With nobody speaking a fixed shot is used, facing as the first actor does. No number is
    // drawn, so the shared random stream does not advance.
    if (!speaker) {
        KeDialogShot& shot = m_shots[kShotS4];
        shot.direction = KeForward(BkCast<GrActor>(m_first.Get()));
        ApplyShot(shot);
        m_lastKind = shot.kind;
        return;
    }
    if (const float* row = KeDialogShotWeights(m_lastKind))
        PickShot(row);
}

void CameraDialogSkill::PickShot(const float* row)
{
    // The shared stream: the shots also depend on its other users.
    const BkInt32 index = KeDialogShotFromDraw(row, BkRandom::DrawUniform());
    // The same index serves the table row and the working copy, so both must keep one order.
    const KeDialogShotRow& table = kKeDialogShotTable[index];
    KeDialogShot& shot = m_shots[index];
    GrActor* speaker = GetSpeaker();
    GrActor* first = BkCast<GrActor>(m_first.Get());
    shot.point = table.aim == KeDialogShotAim::kMidpoint ? m_midpoint
                                                          : NeckPosition(speaker) + kit::V3d{0.0f, kKeDialogNeckLift, 0.0f};
    shot.direction = KeForward(table.direction == KeDialogShotDirection::kSpeaker ? speaker : first);
    // Shots without this flag keep the mirroring they were copied with.
    if (table.mirrorsFirstSpeaker)
        shot.mirror = speaker && speaker == first ? 1 : 0;
    ApplyShot(shot);
    // Remembered for the next change of speaker, when it selects the row to draw from.
    m_lastKind = shot.kind;
}

void CameraDialogSkill::ApplyShot(const KeDialogShot& shot)
{
    GrActor* camera = GetActor();
    GrSkillSet* set = GetSkillSet();
    if (!camera || !set)
        return;
    GrActor* speaker = GetSpeaker();
    // The null test matters: without it, no speaker would match an actor slot that is empty as
    // well.
    const bool firstSpeaks = speaker && speaker == m_first.Get();
    const bool secondSpeaks = speaker && speaker == m_second.Get();
    const BkInt32 pitchKind = KeDialogPitchKind(m_arrangement, firstSpeaks, secondSpeaks);
    float theta2 = shot.theta2;
    if (pitchKind == 2)
        theta2 += shot.pitchOffset2;
    else if (pitchKind == 1)
        theta2 += shot.pitchOffset1;
    set->AddLine(CameraTranslateSkill::kName);
    // All slots have to be filled before the translate skill's Start below, which copies them into
    // its own members.
    SetSkillVector1(camera, &shot.point.x);
    SetSkillVector3(camera, &shot.direction.x);
    SetSkillFloat3(camera, shot.aimSpeed);
    // Mirroring swings the camera to the other side of the direction: 30 degrees becomes -30.
    SetSkillFloat1(camera, shot.mirror ? -shot.theta1 : shot.theta1);
    SetSkillFloat6(camera, shot.theta1Rate);
    SetSkillFloat2(camera, theta2);
    SetSkillFloat7(camera, shot.theta2Rate);
    SetSkillFloat4(camera, shot.distance);
    SetSkillFloat0(camera, shot.distanceRate);
    SetSkillFloat5(camera, shot.duration);
    // The run in progress is ended before the skill is looked up and started again with the new
    // values.
    if (m_translate)
        m_translate->Leave();
    m_translate = set->FindSkill(CameraTranslateSkill::kName);
    if (m_translate) {
        // Start takes over the slots and Enter stamps the start time; without Enter the new shot
        // would be timed from the previous one's start.
        m_translate->Start();
        m_translate->Enter();
    }
}

BkInt32 CameraDialogSkill::Update()
{
    // Like every camera skill, for a camera only.
    if (!BkCast<GrCamera>(GetActor()))
        return Failed(kKeCameraNoCode);
    // The translate skill carries the motion; the dialog steps this one
    // every frame.
    if (m_translate)
        m_translate->Update();
    // The translate skill's own result is not passed on, so the dialog keeps succeeding after a
    // shot's duration has run out.
    return Succeeded();
}
