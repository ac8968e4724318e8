// The translate camera (a timed straight move with linear angles and
// distance) and the dialog camera's shots: when it draws one, which one the
// last shot allows, and the pitch and side each speaker gets.
#include "cameraworld.h"

#include "kecameradialog.h"
#include "kecameratranslate.h"
#include "camera/kecamera.h"

#include "bkframe.h"
#include "bkrandom.h"
#include "bkvector.h"
#include "granimactor.h"

#include <cmath>
#include <set>
#include <string>

namespace {

// Drives the translate and dialog camera skills on a live camera and reads back the camera's
// place, the playing move and the random state. Two characters face each other; the shot helper
// gives them to the dialog skill and builds its shot table, and each speaker update may then draw
// a shot, which the translate skill carries out. That is why dialog tests set up the shots before
// anybody speaks and then look for the result in the translate skill's members. The random state
// is shared by the whole program, so it is saved before each test and put back afterwards.
struct DialogCamera : cameraworld::CameraWorld {
    // The translate skill needs the aim placement that KeCamera has; on a plain GrCamera it fails
    // at once.
    GrCamera* MakeCamera() override { return new KeCamera(); }
    void SetUp() override
    {
        CameraWorld::SetUp();
        Add("MS_CAMERA_TRANSLATE", "()");
        Add("MS_CAMERA_DIALOG", "()");
        // Face to face, 100 apart along z.
        first = Character("first", {0, 0, 0});
        second = Character("second", {0, 0, 100});
        const kit::V3d back{0, 0, -1};
        // Turned to face the first character. The shots take their direction from the speaker, so
        // the two give opposite directions, +z and -z.
        BkFrameSetAtDirectionFlat(second->GetNode()->GetFrame(), back);
        m_seed = BkRandom::s_uniformState;
    }
    void TearDown() override
    {
        BkRandom::s_uniformState = m_seed;
        CameraWorld::TearDown();
    }
    CameraDialogSkill* Shots() { return Find<CameraDialogSkill>("MS_CAMERA_DIALOG"); }
    CameraTranslateSkill* Translate() { return Find<CameraTranslateSkill>("MS_CAMERA_TRANSLATE"); }
    // What the dialog skill does before its first camera step.
    void SetUpShots(BkInt32 arrangement)
    {
        // The two actors and the arrangement must be in their slots before the skill builds its
        // table from them.
        SetSkillValue3(camera, static_cast<BkRoot*>(first));
        SetSkillValue4(camera, static_cast<BkRoot*>(second));
        SetSkillValue2(camera, intptr_t(arrangement));
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_EQ(Shots()->SetUpShots(), 1);
    }
    // The dialog tells the camera who speaks (null: nobody) and steps it.
    BkInt32 Speak(GrActor* speaker, const char* addressedTo = "MS_CAMERA_DIALOG")
    {
        // The line names the skill the following slot write is meant for. ChangeSkill names the
        // dialog skill whatever was addressed, so a different name here gives the dialog skill an
        // update it has to ignore.
        camera->GetSkillSet()->AddLine(addressedTo);
        SetSkillValue5(camera, static_cast<BkRoot*>(speaker));
        return camera->GetSkillSet()->ChangeSkill("MS_CAMERA_DIALOG");
    }
    // The translate slots one frame of the camera state would write.
    void Translation(const kit::V3d& point, const kit::V3d& direction, float speed, float distance, float rate,
                     float duration)
    {
        SetSkillVector1(camera, &point.x);
        SetSkillVector3(camera, &direction.x);
        SetSkillFloat3(camera, speed);
        // Slots 1 and 2 hold the angles, 0 and 90, and the zeros in 6 and 7 keep them from
        // changing. In these tests only the aimed point and the distance can move the camera.
        SetSkillFloat1(camera, 0.0f);
        SetSkillFloat6(camera, 0.0f);
        SetSkillFloat2(camera, 90.0f);
        SetSkillFloat7(camera, 0.0f);
        SetSkillFloat4(camera, distance);
        SetSkillFloat0(camera, rate);
        SetSkillFloat5(camera, duration);
    }
    float DistanceTo(const kit::V3d& p)
    {
        const kit::V3d d = CameraAt() - p;
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }

    GrAnimActor* first = nullptr;
    GrAnimActor* second = nullptr;
    BkUInt32 m_seed = 0;
};

TEST_F(DialogCamera, TranslateStopsComingNearerAtTen)
{
    const kit::V3d point{0, 100, 0};
    Translation(point, {0, 0, 1}, 0.0f, 12.0f, -5.0f, 1.0f);
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_TRANSLATE"), 1);
    // The first entry is the placement made by ChangeSkill itself, before any time passes. Each
    // 0.1 s step at -5 a second then takes off 0.5, so 10 is reached at the fourth step. Without
    // the limit the last two entries would be 9.5 and 9.0.
    const float expected[] = {12.0f, 11.5f, 11.0f, 10.5f, 10.0f, 10.0f, 10.0f};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            // Still running at the limit: the six steps add up to 0.6 s of the 1 s duration.
            EXPECT_EQ(Step(camera, "MS_CAMERA_TRANSLATE", 0.1f), 1);
        }
        EXPECT_NEAR(DistanceTo(point), expected[i], 1e-2f);
    }
}

TEST_F(DialogCamera, TranslateMovesTheAimedPointAlongItsDirection)
{
    // Speed 50 along +x (twice its length): 100 units a second.
    Translation({0, 100, 0}, {2, 0, 0}, 50.0f, 200.0f, 0.0f, 1.0f);
    camera->GetSkillSet()->ChangeSkill("MS_CAMERA_TRANSLATE");
    Step(camera, "MS_CAMERA_TRANSLATE", 0.5f);
    // Half a second at 100 a second takes the aimed point from x 0 to x 50. The direction is not
    // normalised, so its length scales the speed.
    EXPECT_NEAR(DistanceTo({50, 100, 0}), 200.0f, 1e-2f);
    // At theta1 0 the camera stands ahead along the direction, looking back.
    EXPECT_NEAR_V3D(CameraAt(), 250, 100, 0, 1e-2f);
    // Past the duration it ends without moving the camera.
    const kit::V3d before = CameraAt();
    // 0.5 s and 0.6 s make 1.1 s, past the duration of 1 s.
    EXPECT_EQ(Step(camera, "MS_CAMERA_TRANSLATE", 0.6f), 0);
    EXPECT_NE(Status() & MS_SUCCEEDED, 0u);
    EXPECT_NEAR_V3D(CameraAt(), before.x, before.y, before.z, 1e-4f);
}

TEST_F(DialogCamera, ATranslateOfNoDurationPlacesOnce)
{
    const kit::V3d point{0, 100, 0};
    Translation(point, {0, 0, 1}, 0.0f, 150.0f, 0.0f, 0.0f);
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_TRANSLATE"), 1);
    EXPECT_NEAR(DistanceTo(point), 150.0f, 1e-2f);
    const kit::V3d elsewhere{500, 50, 500};
    // Moved away by hand, so that a second placement by the next step would show.
    camera->MoveTo(&elsewhere);
    EXPECT_EQ(Step(camera, "MS_CAMERA_TRANSLATE", 0.1f), 0);
    EXPECT_NEAR_V3D(CameraAt(), 500, 50, 500, 1e-3f);
}

TEST_F(DialogCamera, TranslateFailsOnACameraWithoutThePlacement)
{
    // The AI layer's camera has no aim placement: the skill fails at once.
    auto* plain = new GrCamera();
    BkRefCounted::AddRef(plain);
    m_actors.push_back(plain);
    Script("plain = Actor()\n");
    // The skill is added through the script name, so the script object has to be linked to the
    // camera first.
    ASSERT_EQ(GrLinkScriptObject(MainObject("plain"), plain), 1);
    Add("MS_CAMERA_TRANSLATE", "()", "plain");
    EXPECT_EQ(plain->GetSkillSet()->ChangeSkill("MS_CAMERA_TRANSLATE"), 0);
    EXPECT_NE(plain->GetSkillSet()->m_status & MS_FAILED, 0u);
}

TEST_F(DialogCamera, SetUpRaisesTheMidpointAndFillsTheTable)
{
    SetUpShots(0);
    // Both reference frames at the feet: the midpoint is raised 20.
    EXPECT_NEAR_V3D(Shots()->GetMidpoint(), 0, 20, 50, 1e-3f);
    // Kind 0 means that no shot has been played yet.
    EXPECT_EQ(Shots()->GetLastKind(), 0);
    const struct {
        float theta1, theta2, distance, rate, duration;
        // The rows stand in the order S1 to S6, but the last column is the shot's kind, which is
        // numbered differently: S4 is kind 1 and S5 is kind 8. The history rules go by kind, the
        // table by row.
        BkInt32 kind;
    } table[] = {{20, 85, 80, 0, 0, 2}, {0, 87, 50, -2, 5, 5},  {0, 87, 35, 0, 0, 3},
                 {90, 90, 130, -5, 4, 1}, {45, 90, 130, 0, 6, 8}, {90, 90, 130, 0, 300, 7}};
    for (int i = 0; i < kKeDialogShotCount; ++i) {
        SCOPED_TRACE(i);
        const KeDialogShot& s = Shots()->GetShot(i);
        EXPECT_EQ(s.theta1, table[i].theta1);
        EXPECT_EQ(s.theta2, table[i].theta2);
        EXPECT_EQ(s.distance, table[i].distance);
        EXPECT_EQ(s.distanceRate, table[i].rate);
        EXPECT_EQ(s.duration, table[i].duration);
        EXPECT_EQ(s.kind, table[i].kind);
        EXPECT_NEAR_V3D(s.point, 0, 20, 50, 1e-3f);
    }
}

TEST_F(DialogCamera, TheSameSpeakerAgainDrawsNoNewShot)
{
    SetUpShots(0);
    Speak(first);
    const BkInt32 kind = Shots()->GetLastKind();
    EXPECT_NE(kind, 0);
    const float started = Translate()->m_startTime;
    const BkUInt32 stream = BkRandom::s_uniformState;
    // Time has to pass here; otherwise a restarted shot would have the same start time and go
    // unnoticed.
    Advance(0.5f);
    Speak(first);
    EXPECT_EQ(BkRandom::s_uniformState, stream) << "no draw";
    EXPECT_EQ(Shots()->GetLastKind(), kind);
    EXPECT_EQ(Translate()->m_startTime, started) << "the playing shot goes on";
}

TEST_F(DialogCamera, NobodySpeakingGivesThePullBack)
{
    SetUpShots(0);
    // Before anybody has spoken the speaker is already null, so somebody must speak first to make
    // null a change of speaker.
    Speak(second);
    const BkUInt32 stream = BkRandom::s_uniformState;
    Speak(nullptr);
    EXPECT_EQ(BkRandom::s_uniformState, stream) << "S4 is not drawn";
    EXPECT_EQ(Shots()->GetLastKind(), 1);
    CameraTranslateSkill* t = Translate();
    EXPECT_EQ(t->m_distance, 130.0f);
    EXPECT_EQ(t->m_distanceRate, -5.0f);
    EXPECT_EQ(t->m_duration, 4.0f);
    EXPECT_EQ(t->m_theta1, 90.0f);
    // With nobody speaking the direction is +z, the same as for the first actor, although the
    // second spoke last.
    EXPECT_NEAR_V3D(t->m_direction, 0, 0, 1, 1e-4f);
    EXPECT_NEAR_V3D(t->m_aimStart, 0, 20, 50, 1e-3f);
}

TEST_F(DialogCamera, TheArrangementTiltsTheShotTowardTheSpeaker)
{
    const struct {
        BkInt32 arrangement;
        bool firstSpeaks;
        // S3 has 87 in the table. Arrangement 1 adds 30 for the first actor (117) and takes 30 off
        // for the second (57), arrangement 2 does the reverse, and 0 leaves the angle alone.
        float theta2;
    } cases[] = {{0, true, 87}, {0, false, 87}, {1, true, 117}, {1, false, 57}, {2, true, 57}, {2, false, 117}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrangement) + (c.firstSpeaks ? " first" : " second"));
        // Leaves the dialog skill, so that the next case does not carry on from the previous one.
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
        SetUpShots(c.arrangement);
        Speak(c.firstSpeaks ? first : second);
        // Speak draws a shot at random; applying S3 afterwards gives each case the same base
        // angle.
        Shots()->ApplyShot(Shots()->GetShot(kShotS3));
        EXPECT_EQ(Translate()->m_theta2, c.theta2);
    }
}

TEST_F(DialogCamera, TheWideShotsCrossOverForTheFirstActor)
{
    // A row with its whole weight on one shot makes the draw certain, whatever the random state.
    const float onlyS1[kKeDialogShotCount] = {1, 0, 0, 0, 0, 0};
    const float onlyS5[kKeDialogShotCount] = {0, 0, 0, 0, 1, 0};
    const float onlyS2[kKeDialogShotCount] = {0, 1, 0, 0, 0, 0};
    const struct {
        const char* name;
        const float* row;
        bool firstSpeaks;
        // The table's theta1 is negated when the first actor speaks: 20 becomes -20 for S1 and 45
        // becomes -45 for S5. S2 has 0 and shows no side.
        float theta1;
    } cases[] = {{"S1 first", onlyS1, true, -20}, {"S1 second", onlyS1, false, 20}, {"S5 first", onlyS5, true, -45},
                 {"S5 second", onlyS5, false, 45},  {"S2 first", onlyS2, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
        SetUpShots(0);
        Speak(c.firstSpeaks ? first : second);
        Shots()->PickShot(c.row);
        EXPECT_EQ(Translate()->m_theta1, c.theta1);
        const kit::V3d at = c.firstSpeaks ? kit::V3d{0, 0, 1} : kit::V3d{0, 0, -1};
        EXPECT_NEAR_V3D(Translate()->m_direction, at.x, at.y, at.z, 1e-4f);
    }
}

TEST_F(DialogCamera, TheLastShotLimitsTheNext)
{
    // A seeded run of speaker changes: after S4 (kind 1) only S1 to S3
    // (kinds 2, 5, 3); after S5 or S6 (kinds 8, 7) only S2 or S3.
    BkRandom::s_uniformState = 12345u;
    SetUpShots(0);
    // The list begins and ends with the first actor, so each time it wraps round the same speaker
    // comes twice running and the branch for a kept shot is reached.
    GrActor* turns[] = {first, second, nullptr, second, first};
    std::set<BkInt32> seen;
    BkInt32 last = Shots()->GetLastKind();
    GrActor* previous = nullptr;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        GrActor* speaker = turns[i % 5];
        Speak(speaker);
        const BkInt32 kind = Shots()->GetLastKind();
        seen.insert(kind);
        if (speaker == previous) {
            EXPECT_EQ(kind, last) << "the same speaker again keeps the shot";
        } else if (!speaker) {
            EXPECT_EQ(kind, 1);
        } else if (last == 0) {
            // Reached on the first turn only, since a played shot has a kind other than 0. The
            // opening shot is one of S4, S5 and S6.
            EXPECT_TRUE(kind == 1 || kind == 8 || kind == 7) << kind;
        } else if (last == 1) {
            EXPECT_TRUE(kind == 2 || kind == 5 || kind == 3) << kind;
        } else if (last == 7 || last == 8) {
            // After kinds 2, 3 and 5 no branch applies; those turns are checked only through the
            // set of kinds seen.
            EXPECT_TRUE(kind == 5 || kind == 3) << kind;
        }
        previous = speaker;
        last = kind;
    }
    EXPECT_EQ(seen, (std::set<BkInt32>{1, 2, 3, 5, 7, 8})) << "every shot was played";
}

TEST_F(DialogCamera, AnUpdateAddressedElsewhereIsIgnored)
{
    SetUpShots(0);
    const BkUInt32 stream = BkRandom::s_uniformState;
    Speak(first, "MS_CAMERA_TRANSLATE");
    EXPECT_EQ(Shots()->GetSpeaker(), nullptr);
    // The dialog skill has not taken hold of the translate skill either, so no shot was started.
    EXPECT_EQ(Shots()->GetTranslate(), nullptr);
    EXPECT_EQ(BkRandom::s_uniformState, stream);
    // The same speaker, correctly addressed, is accepted: the ignored update did not count as a
    // change of speaker.
    Speak(first);
    EXPECT_EQ(Shots()->GetSpeaker(), first);
}

TEST_F(DialogCamera, ADrawWalksTheRow)
{
    const float* row = KeDialogShotWeights(2);  // 0.4 0.3 0.1 0.2 0 0
    const struct {
        float r;
        // The running sums of the row are 0.4, 0.7, 0.8 and 1.0, and the draw takes the shot whose
        // span holds the number: 0.75 lies between 0.7 and 0.8, hence S3.
        BkInt32 shot;
    } cases[] = {{0.0f, kShotS1}, {0.39f, kShotS1}, {0.41f, kShotS2}, {0.75f, kShotS3}, {0.85f, kShotS4},
                 {0.99f, kShotS4}};
    for (const auto& c : cases)
        EXPECT_EQ(KeDialogShotFromDraw(row, c.r), c.shot) << c.r;
    const float none[kKeDialogShotCount] = {0, 0, 0, 0, 0, 0};
    // With no weight to reach the number, the walk ends on the last shot.
    EXPECT_EQ(KeDialogShotFromDraw(none, 0.5f), kShotS6);
    // No shot has these kinds, not even 4 and 6, which lie between used ones. Callers get null for
    // them, not an empty row.
    for (BkInt32 kind : {4, 6, 9, -1})
        EXPECT_EQ(KeDialogShotWeights(kind), nullptr) << kind;
}

TEST_F(DialogCamera, TheDialogCameraGoesThroughTheScriptFunctions)
{
    Script("ids = (skills.MS_CAMERA_DIALOG, skills.MS_CAMERA_TRANSLATE)\n"
           "cam2 = Actor()\n");
    EXPECT_EQ(Repr("ids"), "(-1060454374, 22927)");
    Script("skills.LoopSkill(cam, skills.MS_CAMERA_DIALOG)\n"
           "skills.CameraTranslate(cam, 1, 2, 'anything')\n");
    // The CameraTranslate call takes arguments of any kind here and leaves the dialog skill
    // current.
    EXPECT_EQ(camera->GetSkillSet()->GetCurrent(), Shots());
    EXPECT_NE(Status() & MS_SUCCEEDED, 0u);
}

TEST_F(DialogCamera, TheDialogSkillsAndTheirFunctionsAreRegistered)
{
    EXPECT_EQ(Repr("(skills.MS_DIALOG, skills.MS_PLAY_MONOLOG, skills.MS_CAMERA_TRANSLATE, skills.MS_CAMERA_DIALOG)"),
              "(524304, 8388880, 22927, -1060454374)");
    EXPECT_EQ(Repr("skills.Dialog.__doc__"), "'(tuple) Play on 1 camera, 2 actors, 1 dialog RID'");
    EXPECT_EQ(Repr("skills.CameraTranslate.__doc__"),
              "'The Camera do a translation from a starting value with a velocity. It looks at an aimed point, which "
              "starting pos and velocity are given too.'");
    // These two skills have IDs but no script function of their own.
    EXPECT_EQ(Repr("hasattr(skills, 'PlayMonolog'), hasattr(skills, 'CameraDialog')"), "(False, False)");
    EXPECT_EQ(ErrorOf("skills.Dialog(cam, cam)"), "TypeError: DialogTupple() takes exactly 5 arguments (2 given)");
    // A first argument that is no actor raises an error, whereas wrong kinds further along are
    // dropped silently, as the call below shows.
    EXPECT_EQ(ErrorOf("skills.Dialog(5, cam, first, second, 'X_DLG')"), "TypeError: This object is not an actor");
    // The group (here the first character) gets the ID, the pair and the
    // camera; objects of the wrong kinds are left out.
    Script("skills.Dialog(first, second, first, 7, 'SOME_DLG')\n");
    const GrSkillParameters& p = first->GetSkillSet()->m_parameters;
    EXPECT_EQ(p.strings[0], "SOME_DLG");
    EXPECT_EQ(p.values[6].object.Object(), nullptr) << "a character is no camera";
    EXPECT_NE(p.values[3].word, 0);
    EXPECT_NE(first->GetSkillSet()->m_status & MS_PARAMETERS_CHANGED, 0u);
}

}  // namespace
