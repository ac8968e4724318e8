// The cameras of scripted scenes: aim, the three position setters, zoom, the
// two waits and the code panel's framing; their registration and what they
// do on an actor that is not a camera.
#include "cameraworld.h"

#include "kecameraaim.h"
#include "kecameracodepanel.h"
#include "kecamerasetorientatedposition.h"
#include "kecamerasetposition.h"
#include "kecamerasetpositionorientation.h"
#include "kecamerasetzoom.h"
#include "kecamerawait.h"
#include "kecamerawaitbeforeadjust.h"

#include "bkframe.h"
#include "bkvector.h"
#include "grskillregistry.h"
#include "w3dnode.h"

#include <cmath>
#include <string>

namespace {

using cameraworld::Angles;

// Directions are compared by where they point, so the expected ones are brought to length 1 first.
kit::V3d Unit(const kit::V3d& v)
{
    kit::V3d out{};
    kit::V3dNormalize(&out, v);
    return out;
}

// Every skill under test is added to one camera here. The tests write a skill's parameters,
// through a script function or straight into the slots, then enter it with ChangeSkill or Step and
// read the frame, the target point and the status.
struct Setters : cameraworld::CameraWorld {
    void SetUp() override
    {
        // The base makes the camera that View and Add work on, so it has to run first.
        CameraWorld::SetUp();
        // The window the zoom captures when it is made.
        View()->SetViewWindow(0.5f, 0.5f);
        for (const char* name : {"MS_CAMERA_AIM", "MS_CAMERA_SET_POSITION", "MS_CAMERA_SET_ORIENTATED_POSITION",
                                 "MS_CAMERA_SET_POSITION_ORIENTATION", "MS_CAMERA_SET_ZOOM", "MS_CAMERA_WAIT",
                                 "MS_CAMERA_CODEPANEL"})
            Add(name, "()");
        // The comma makes this a Python tuple of one number; "(1.5)" would be a plain float.
        Add("MS_CAMERA_WAIT_BEFORE_ADJUST", "(1.5,)");
    }
    W3dCamera* View() { return BkCast<W3dCamera>(camera->GetNode()); }
    // Leaving a skill makes the next ChangeSkill or Step a new entry. Skills that read their
    // parameters on entry, such as the zoom, would otherwise go on with the old ones.
    void Idle() { camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING"); }
    // A return of 0 from ChangeSkill only says that the skill is over; this flag tells a failure
    // from a success.
    bool Failed() const { return (Status() & MS_FAILED) != 0; }
};

// Steps of 1/8 s: exact in ticks.
constexpr float kEighth = 0.125f;

TEST_F(Setters, TheWaitEndsOnceTheClockPassedItsEnd)
{
    Script("skills.CameraWait(cam, 0.0)\n");
    // Same instant: not yet over; the clock moved on: over.
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_WAIT"), 1);
    EXPECT_EQ(Step(camera, "MS_CAMERA_WAIT", 0.01f), 0);
    EXPECT_NE(Status() & MS_SUCCEEDED, 0u);
    Idle();
    Script("skills.CameraWait(cam, 0.5)\n");
    // This step enters the skill and starts the wait, so the time is counted from the steps after
    // it.
    EXPECT_EQ(Step(camera, "MS_CAMERA_WAIT", kEighth), 1);
    float elapsed = 0.0f;
    while (Step(camera, "MS_CAMERA_WAIT", kEighth) == 1 && elapsed < 5.0f)
        elapsed += kEighth;
    // Four steps return 1, the fourth at exactly 0.5 s, and the fifth ends the wait. The loop does
    // not add that last step, hence the extra eighth.
    EXPECT_FLOAT_EQ(elapsed + kEighth, 0.625f) << "over at the first step past 0.5 s";
}

TEST_F(Setters, TheWaitBeforeAdjustKeepsItsConfiguredTimeFromEachEntry)
{
    // The second entry has to wait the whole 1.5 s again; an end time kept from the first would be
    // over at once.
    for (int entry = 0; entry < 2; ++entry) {
        SCOPED_TRACE(entry);
        Idle();
        // The state writes its own duration every frame: it changes nothing.
        const float written = entry == 0 ? 10.0f : 0.0f;
        // If slot 3 counted, 10 would keep the skill running to the loop's limit of 5 s and 0
        // would end it on the first step.
        SetSkillFloat3(camera, written);
        EXPECT_EQ(Step(camera, "MS_CAMERA_WAIT_BEFORE_ADJUST", kEighth), 1);
        float elapsed = 0.0f;
        do {
            SetSkillFloat3(camera, written);
            elapsed += kEighth;
        } while (Step(camera, "MS_CAMERA_WAIT_BEFORE_ADJUST", kEighth) == 1 && elapsed < 5.0f);
        // The loop adds the time before it steps, so the ending step is already included: twelve
        // steps make 1.5 s, which is not yet past the end, and the thirteenth makes 1.625.
        EXPECT_FLOAT_EQ(elapsed, 1.625f) << "over at the first step past 1.5 s";
    }
}

TEST_F(Setters, SetPositionMovesWithoutTurningAndAimsAHundredAhead)
{
    const struct {
        const char* view;
        kit::V3d look;
        kit::V3d target;
        kit::V3d orientation;
    } cases[] = {
        // Looking straight down: the reference direction is +z.
        {"down", {0, -1, 0}, {10, 100, 30}, {0, 0, 1}},
        // Looking down at 45 towards -x: flattened and normalised.
        {"slanted", {-1, -1, 0}, {10 - 70.7107f, 200 - 70.7107f, 30}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        Idle();
        // The slanted direction is not of length 1, so the target also shows that the hundred is
        // measured along a normalised view.
        camera->SetDirection(&c.look);
        Script("skills.CameraSetPosition(cam, 10.0, 200.0, 30.0)\n");
        // The skill does its work on entry and returns 0 at once; no further step is needed.
        EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_SET_POSITION"), 0);
        EXPECT_NEAR_V3D(CameraAt(), 10, 200, 30, 1e-3f);
        const kit::V3d n = Unit(c.look);
        EXPECT_NEAR_V3D(CameraLooks(), n.x, n.y, n.z, 1e-4f);
        EXPECT_NEAR_V3D(camera->GetTargetPoint(), c.target.x, c.target.y, c.target.z, 1e-2f);
        EXPECT_NEAR_V3D(camera->GetReferenceDirection(), c.orientation.x, c.orientation.y, c.orientation.z, 1e-4f);
        kit::V3d published{};
        // The node is read as well as the working frame, since moving the working frame alone
        // would not change what is drawn.
        camera->GetNode()->GetWorldPosition(&published);
        EXPECT_NEAR_V3D(published, 10, 200, 30, 1e-3f);
    }
}

TEST_F(Setters, AnOrientedPositionTurnsOnlyForADirectionLongEnough)
{
    const kit::V3d west{1, 0, 0};
    camera->SetDirection(&west);
    // These values match nothing else in the test, so finding them again at the end proves that
    // this setter leaves the target point alone, unlike MS_CAMERA_SET_POSITION.
    camera->SetTargetPoint({7, 8, 9});
    const struct {
        float ox, oy, oz;
        kit::V3d looks;
    } cases[] = {
        {0.0f, 0.0f, 0.005f, {1, 0, 0}},  // too short to point anywhere: kept
        {0.0f, 0.0f, -30.0f, {0, 0, -1}},  // any length
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oz);
        Idle();
        // std::to_string writes six decimals, enough for 0.005 to reach the script as a short
        // direction and not as zero.
        Script(("skills.CameraSetOrientatedPosition(cam, 50.0, 60.0, 70.0, " + std::to_string(c.ox) + ", " +
                std::to_string(c.oy) + ", " + std::to_string(c.oz) + ")\n")
                   .c_str());
        EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_SET_ORIENTATED_POSITION"), 0);
        // The position is set in both cases; a direction that is too short holds back the turn,
        // not the move.
        EXPECT_NEAR_V3D(CameraAt(), 50, 60, 70, 1e-3f);
        EXPECT_NEAR_V3D(CameraLooks(), c.looks.x, c.looks.y, c.looks.z, 1e-4f);
        EXPECT_NEAR(camera->GetWorkingFrame()->GetLTM()->right.y, 0.0f, 1e-4f) << "right stays level";
        EXPECT_NEAR_V3D(camera->GetTargetPoint(), 7, 8, 9, 1e-6f);
    }
}

// The arguments are the position, then the right, up and at rows. Their lengths of 2, 3 and 4 show
// that nothing is normalised on the way into the frame.
TEST_F(Setters, SetPositionOrientationTakesTheRowsAsGiven)
{
    Script("skills.CameraSetPositionOrientation(cam, 1.0, 2.0, 3.0, 2.0, 0.0, 0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 4.0)\n");
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_SET_POSITION_ORIENTATION"), 0);
    const kit::Matrix* m = camera->GetWorkingFrame()->GetLTM();
    EXPECT_NEAR_V3D(m->right, 2, 0, 0, 1e-6f);
    EXPECT_NEAR_V3D(m->up, 0, 3, 0, 1e-6f);
    EXPECT_NEAR_V3D(m->at, 0, 0, 4, 1e-6f);
    EXPECT_NEAR_V3D(m->pos, 1, 2, 3, 1e-6f);
    // The target point becomes the camera's own position, and the reference direction is the at
    // row with its length of 4 kept.
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 1, 2, 3, 1e-6f);
    EXPECT_NEAR_V3D(camera->GetReferenceDirection(), 0, 0, 4, 1e-6f);
    // Every argument is needed; the messages name the function.
    Script("try:\n"
           "    skills.CameraSetPositionOrientation(cam, 1.0, 2.0, 3.0)\n"
           "except TypeError as e:\n"
           "    message = str(e)\n");
    EXPECT_NE(std::string(PyUnicode_AsUTF8(MainObject("message"))).find("CameraSetPositionOrientation"),
              std::string::npos);
}

TEST_F(Setters, ZoomScalesTheWindowTheCameraWasMadeWithOnEntry)
{
    float w = 0.0f, h = 0.0f;
    Script("skills.CameraSetZoom(cam, 2.0)\n");
    // The factor is multiplied with the base window: 2 x 0.5 = 1.
    EXPECT_EQ(Step(camera, "MS_CAMERA_SET_ZOOM"), 1);
    View()->GetViewWindow(&w, &h);
    EXPECT_FLOAT_EQ(w, 1.0f);
    EXPECT_FLOAT_EQ(h, 1.0f);
    // A new factor while it runs waits for the next entry.
    Script("skills.CameraSetZoom(cam, 0.5)\n");
    EXPECT_EQ(Step(camera, "MS_CAMERA_SET_ZOOM"), 1);
    View()->GetViewWindow(&w, &h);
    EXPECT_FLOAT_EQ(w, 1.0f);
    // Entered again: from the base window, not from the zoomed one; the
    // window stays when the skill ends.
    Idle();
    EXPECT_EQ(Step(camera, "MS_CAMERA_SET_ZOOM"), 1);
    Idle();
    View()->GetViewWindow(&w, &h);
    // 0.5 x 0.5 = 0.25 from the base window; scaling the zoomed window of 1 would have given 0.5.
    EXPECT_FLOAT_EQ(w, 0.25f);
    EXPECT_FLOAT_EQ(h, 0.25f);
}

TEST_F(Setters, AimTurnsOnTheSpotAndKeepsFollowingThePoint)
{
    Place({0, 100, 0}, {0, 0, 1}, 0, 90, 300);
    const kit::V3d from = CameraAt();
    // The second point is given while the skill is still running, with no Idle between, so it is
    // taken up only if the slots are read again at each step.
    for (const kit::V3d& point : {kit::V3d{300, 100, 0}, kit::V3d{0, 100, 600}}) {
        Script(("skills.CameraAim(cam, " + std::to_string(point.x) + ", " + std::to_string(point.y) + ", " +
                std::to_string(point.z) + ")\n")
                   .c_str());
        EXPECT_EQ(Step(camera, "MS_CAMERA_AIM"), 1) << "runs until the state changes skill";
        // The position is compared with the one before the first aim, so a drift over both points
        // would show.
        EXPECT_NEAR_V3D(CameraAt(), from.x, from.y, from.z, 1e-3f);
        const kit::V3d d = Unit(point - from);
        EXPECT_NEAR_V3D(CameraLooks(), d.x, d.y, d.z, 1e-4f);
        EXPECT_NEAR_V3D(camera->GetTargetPoint(), point.x, point.y, point.z, 1e-4f);
    }
}

TEST_F(Setters, TheCodePanelIsFramedFromItsFacing)
{
    // A panel on the wall facing -x, its node's reference point 60 up.
    GrActor* pad = Character("pad", {400, 0, 200});
    const kit::V3d east{-1, 0, 0};
    BkFrameSetAtDirection(pad->GetNode()->GetFrame(), east);
    // The framing is centred on the reference frame, not on the actor's origin at its foot. It is
    // read after the turn, so it matches what the skill will find.
    const kit::V3d centre = pad->GetNode()->GetReferenceFrame()->GetLTM()->pos;
    // The cast to BkRoot* hands the panel over as an object pointer of the base type, the same
    // form in which the tests below pass a null.
    SetSkillValue3(camera, static_cast<BkRoot*>(pad));
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_CODEPANEL"), 0);
    EXPECT_FALSE(Failed());
    // The angles are measured from the panel's facing, so 20 is a little to one side of straight
    // in front, whichever way the panel is turned.
    const Angles a = AnglesAround(centre, east);
    EXPECT_NEAR(a.theta1, 20.0f, 0.05f);
    EXPECT_NEAR(a.theta2, 75.0f, 0.05f);
    EXPECT_NEAR(a.distance, 150.0f, 0.05f);
    // It looks at the panel; the slots hold what it placed the camera with.
    const kit::V3d d = Unit(centre - CameraAt());
    EXPECT_NEAR_V3D(CameraLooks(), d.x, d.y, d.z, 1e-3f);
    // The skill writes its framing into the camera's own parameters, overwriting what number slot
    // 2 and vector slot 0 held before.
    const GrSkillParameters& p = camera->GetSkillSet()->m_parameters;
    EXPECT_FLOAT_EQ(p.numbers[2].real, 150.0f);
    EXPECT_NEAR_V3D(KeVectorSlot(p, 0), centre.x, centre.y, centre.z, 1e-4f);
}

TEST_F(Setters, WithoutAPanelOrAPanelGoneTheCodePanelCameraFailsAndStays)
{
    Place({0, 100, 0}, {0, 0, 1}, 0, 90, 300);
    const kit::V3d before = CameraAt();
    // Nothing in value slot 3.
    Idle();
    SetSkillValue3(camera, static_cast<BkRoot*>(nullptr));
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_CODEPANEL"), 0);
    EXPECT_TRUE(Failed());
    // A panel deleted after it was given.
    auto* pad = new GrAnimActor();
    BkRefCounted::AddRef(pad);
    Idle();
    SetSkillValue3(camera, static_cast<BkRoot*>(pad));
    // This drops the last reference while the slot still names the panel. The slot does not keep
    // the panel alive, and the skill must fail without using the deleted actor.
    BkRefCounted::Release(pad);
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_CODEPANEL"), 0);
    EXPECT_TRUE(Failed());
    // Both failures come before any placement, so the camera still stands where Place put it.
    EXPECT_NEAR_V3D(CameraAt(), before.x, before.y, before.z, 1e-4f);
}

TEST_F(Setters, TheCodePanelCameraWithoutItsPlacementSkillFails)
{
    // A second camera holding only the code panel camera.
    auto* bare = new GrCamera();
    BkRefCounted::AddRef(bare);
    m_actors.push_back(bare);
    bare->SetNode(W3dCamera::Create(m_viewport, kit::Rgba{0, 0, 0, 255}));
    Script("bare = Actor()\n");
    // The script's actor has to be tied to the new camera before Add can reach it by the name
    // "bare".
    ASSERT_EQ(GrLinkScriptObject(MainObject("bare"), bare), 1);
    Add("MS_CAMERA_CODEPANEL", "()", "bare");
    GrActor* pad = Character("pad", {400, 0, 200});
    // The panel is a valid one, so the skill gets past that check and fails for want of the
    // placement skill it relies on to move the camera.
    SetSkillValue3(bare, static_cast<BkRoot*>(pad));
    EXPECT_EQ(bare->GetSkillSet()->ChangeSkill("MS_CAMERA_CODEPANEL"), 0);
    EXPECT_NE(bare->GetSkillSet()->m_status & MS_FAILED, 0u);
}

TEST_F(Setters, OnAnotherActorEverySetterFails)
{
    GrActor* w = Character("w", {0, 0, 0});
    const kit::V3d still = Where(w);
    for (const char* name : {"MS_CAMERA_AIM", "MS_CAMERA_SET_POSITION", "MS_CAMERA_SET_ORIENTATED_POSITION",
                             "MS_CAMERA_SET_POSITION_ORIENTATION", "MS_CAMERA_WAIT", "MS_CAMERA_CODEPANEL"}) {
        SCOPED_TRACE(name);
        CaptureOut([&] { Add(name, "()", "w"); });
        // Slot 3 gets a duration for the wait and an actor for the code panel, so neither skill
        // can fail for a missing parameter instead of the wrong kind of actor.
        SetSkillFloat3(w, 1.0f);
        SetSkillValue3(w, static_cast<BkRoot*>(w));
        EXPECT_EQ(Step(w, name), 0);
        EXPECT_NE(w->GetSkillSet()->m_status & MS_FAILED, 0u);
        // A setter that moved the actor before it noticed the wrong kind would be caught here.
        EXPECT_NEAR_V3D(Where(w), still.x, still.y, still.z, 1e-6f);
    }
}

// Level scripts depend on these names, ids and texts. The documentation strings are compared
// character by character, leading blanks and odd wording included.
TEST_F(Setters, RegisteredUnderTheirNamesIdsAndDocTexts)
{
    const struct {
        const char* name;
        BkUInt32 id;
        const char* function;
        const char* doc;
    } cases[] = {
        {"MS_CAMERA_AIM", 0x1882, "CameraAim", "The Camera aims a given POINT X, Y, Z"},
        {"MS_CAMERA_SET_POSITION", 0x1884, "CameraSetPosition", "The Camera setpositions a given POINT X, Y, Z"},
        {"MS_CAMERA_SET_ORIENTATED_POSITION", 0x598d, "CameraSetOrientatedPosition",
         "(X,Y,Z,oX,oY,oZ)[ position X, Y, Z and orientation oX, oY, oZ set to the camera\n No need to normalize the "
         "orientation. Up and Right vector are processing"},
        {"MS_CAMERA_SET_POSITION_ORIENTATION", 0x5981, "CameraSetPositionOrientation",
         "This function is not documented"},
        {"MS_CAMERA_SET_ZOOM", 0x188a, "CameraSetZoom", " set the zoom of the camera"},
        {"MS_CAMERA_WAIT", 0x882, "CameraWait", "( DelayTime) duration in second"},
        {"MS_CAMERA_WAIT_BEFORE_ADJUST", 0x883, nullptr, nullptr},
        {"MS_CAMERA_CODEPANEL", 0xcac0de, nullptr, nullptr},
    };
    GrSkillRegistry* registry = GrSkillRegistry::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry->GetSkillIdByName(c.name), c.id);
        Script((std::string("constant = skills.") + c.name + "\n").c_str());
        // The id is checked twice, in the registry and as the constant in the script module, since
        // scripts use the second.
        EXPECT_EQ(PyLong_AsUnsignedLong(MainObject("constant")), c.id);
        // A null function marks a skill that the table lists without a script function, so there
        // is no text to compare.
        if (!c.function)
            continue;
        Script((std::string("doc = skills.") + c.function + ".__doc__\n").c_str());
        EXPECT_EQ(std::string(PyUnicode_AsUTF8(MainObject("doc"))), c.doc);
    }
    // The oriented position's argument messages name the whole-frame setter.
    Script("try:\n"
           "    skills.CameraSetOrientatedPosition(cam, 1.0)\n"
           "except TypeError as e:\n"
           "    message = str(e)\n");
    EXPECT_NE(std::string(PyUnicode_AsUTF8(MainObject("message"))).find("CameraSetPositionOrientation"),
              std::string::npos);
}

}  // namespace
