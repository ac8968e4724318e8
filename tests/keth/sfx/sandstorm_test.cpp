// The sand storm: what it takes over on the camera and the sky and gives
// back (on stop, when a new storm replaces it, when the stage ends, when it
// goes while running), the sand's orbits, the overlay, and its six console
// commands with their help when there is no storm.
#include "effectsworld.h"
#include "headlessrenderer.h"
#include "resourcetestdouble.h"
#include "skillstandin.h"
#include "textresources.h"

#include "sfx/kelasteffect.h"
#include "sfx/w3dsandstorm.h"

#include "bkcommand.h"
#include "bkref.h"
#include "grspy.h"
#include "s2danimatedsprite.h"
#include "s2ditemlist.h"
#include "w3dcamera.h"
#include "w3dscenehooks.h"
#include "w3dsky.h"
#include "wrenderer.h"

#include "kit/camera.h"
#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A sand particle system that loads from nothing: a frame to be moved.
class SandStandIn : public skilltest::FrameNode {
public:
    // Has the form of a factory function, so that it can be registered as the maker of a resource
    // type. SandStormSandTest does so for its particles.
    static BkRoot* Make()
    {
        auto* node = new SandStandIn();
        node->Init();
        return node;
    }
    // Reports success without reading the stream, so any text at all will do as the sand resource.
    BkInt32 LoadResource(BkStream*, const char*) override { return 1; }
    // The second and third instances are copies of the first.
    BkInt32 CloneInto(BkRoot*) override { return 1; }
};

// The scene hooks are plain function pointers and their lambdas can capture nothing, so the camera
// is kept in a static that they can reach. SetUp fills it and TearDown sets it back to null.
W3dCamera*& TestCamera()
{
    static W3dCamera* camera = nullptr;
    return camera;
}

W3dSky*& TestSky()
{
    static W3dSky* sky = nullptr;
    return sky;
}

// The camera's fog, far clip and clear colour, and the sky's flag.
struct Look {
    BkInt32 fogEnabled;
    BkInt32 fogType;
    BkUInt32 fogColour;
    float fogDistance;
    // Read from the kit camera inside the W3dCamera, which is where the storm's far plane takes
    // effect.
    float farClip;
    kit::Rgba clear;
    BkInt32 skyVisible;

    // Takes the values by copy at the moment of the call, so a look taken before a storm can be
    // compared with one taken after it. The list must follow the order of the fields above.
    static Look Of(W3dCamera* camera, W3dSky* sky)
    {
        return {camera->GetFogEnabled(), camera->GetFogType(),  camera->GetFogColour(),
                camera->GetFogDistance(), camera->GetKitCamera()->GetFarClip(), camera->GetClearColour(),
                sky->m_visible};
    }
};

void ExpectSameLook(const Look& a, const Look& b)
{
    EXPECT_EQ(a.fogEnabled, b.fogEnabled);
    EXPECT_EQ(a.fogType, b.fogType);
    EXPECT_EQ(a.fogColour, b.fogColour);
    EXPECT_FLOAT_EQ(a.fogDistance, b.fogDistance);
    EXPECT_FLOAT_EQ(a.farClip, b.farClip);
    EXPECT_EQ(a.clear.r, b.clear.r);
    EXPECT_EQ(a.clear.g, b.clear.g);
    EXPECT_EQ(a.clear.b, b.clear.b);
    EXPECT_EQ(a.clear.a, b.clear.a);
    EXPECT_EQ(a.skyVisible, b.skyVisible);
}

// The look that a freshly started storm must have put on camera and sky. The fog colour and the
// clear colour are the same, and the sky is hidden.
void ExpectStormLook(W3dCamera* camera, W3dSky* sky)
{
    EXPECT_EQ(camera->GetFogEnabled(), 1);
    EXPECT_EQ(camera->GetFogType(), 1);
    // The packed form has alpha on top: FF is 255, C8 is 200, B4 is 180 and 73 is 115.
    EXPECT_EQ(camera->GetFogColour(), 0xFFC8B473u);  // (200, 180, 115, 255)
    EXPECT_FLOAT_EQ(camera->GetFogDistance(), 0.0f);
    EXPECT_FLOAT_EQ(camera->GetKitCamera()->GetFarClip(), 5000.0f);
    EXPECT_EQ(camera->GetClearColour().r, 200);
    EXPECT_EQ(camera->GetClearColour().g, 180);
    EXPECT_EQ(camera->GetClearColour().b, 115);
    EXPECT_EQ(sky->m_visible, 0);
}

// Two different things stand for the camera here. The W3dCamera, reached through the scene hooks,
// carries the fog and clip settings; the camera actor, reached through GrSpy, has the node that a
// storm is hung under. The tests need both, and each can be taken away without the other.
class SandStormTest : public effectsworld::EffectsWorld {
protected:
    void SetUp() override
    {
        EffectsWorld::SetUp();
        W3dSceneHooks& hooks = W3dGetSceneHooks();
        // The hooks are shared by the whole program, so the earlier ones are kept and put back in
        // TearDown.
        m_savedCameraHook = hooks.currentCamera;
        m_savedSkyHook = hooks.levelSky;
        TestCamera() = W3dCamera::Create(nullptr, {10, 20, 30, 255});
        ASSERT_NE(TestCamera(), nullptr);
        // The test's own reference keeps the camera alive until TearDown releases it, whatever a
        // storm does with it. The sky gets one as well.
        BkRefCounted::AddRef(TestCamera());
        TestSky() = W3dSky::Create();
        ASSERT_NE(TestSky(), nullptr);
        BkRefCounted::AddRef(TestSky());
        hooks.currentCamera = [] { return TestCamera(); };
        hooks.levelSky = [](W3dLevel* level) { return level == StandInLevel() ? TestSky() : nullptr; };
        // The level's own look: exponential fog off, far clip 12000.
        Camera()->SetFogEnabled(0);
        // These values all differ from the storm's own, so a setting that is not given back shows
        // up in the comparison.
        Camera()->SetFogType(3);
        Camera()->SetFogColour({1, 2, 3, 4});
        Camera()->SetFogDistance(700.0f);
        Camera()->GetKitCamera()->SetFarClip(12000.0f);
        m_cameraNode = skilltest::FrameNode::Create();
        m_cameraActor = new skilltest::NodeActor(m_cameraNode, m_scene);
        BkRefCounted::AddRef(m_cameraActor);
        GrSpy::GetInstance()->SetCamera(m_cameraActor);
    }
    void TearDown() override
    {
        // A storm may still be running, since several tests end without stopping it. It has to end
        // first, while the camera, the sky and the hooks it gives its settings back through are
        // still in place.
        KeLastEffect::ClearAll();
        GrSpy::GetInstance()->SetCamera(nullptr);
        Root()->RemoveAllChildren();
        BkRefCounted::Release(m_cameraActor);
        W3dSceneHooks& hooks = W3dGetSceneHooks();
        hooks.currentCamera = m_savedCameraHook;
        hooks.levelSky = m_savedSkyHook;
        BkRefCounted::Release(TestCamera());
        BkRefCounted::Release(TestSky());
        TestCamera() = nullptr;
        TestSky() = nullptr;
        EffectsWorld::TearDown();
    }
    static W3dCamera* Camera() { return TestCamera(); }
    static W3dSky* Sky() { return TestSky(); }
    // Calls the command directly and not through the registry, so the result is the command's own
    // and no help is printed. An unknown command gives -1, which differs from the 0 and 1 of
    // refusal and success.
    static BkInt32 Run(const char* line)
    {
        BkCommandArgs args(line);
        BkCommand* command = BkCommandRegistry::Instance()->Find(args[0].c_str());
        EXPECT_NE(command, nullptr) << line;
        return command ? command->Execute(args) : -1;
    }
    // The storm hung under the camera actor's node, or null.
    W3dSandStorm* Storm()
    {
        // m_cameraNode must not be null here or in Storms, so neither may be called once a test
        // has given the node up. Children of other types cast to null and are passed over.
        for (W3dNode* child : m_cameraNode->GetChildren())
            if (auto* storm = BkCast<W3dSandStorm>(child))
                return storm;
        return nullptr;
    }
    // Counting shows a storm left behind beside a new one, which Storm would hide by returning the
    // first it finds.
    size_t Storms()
    {
        const auto& children = m_cameraNode->GetChildren();
        return size_t(std::count_if(children.begin(), children.end(),
                                    [](W3dNode* child) { return BkCast<W3dSandStorm>(child) != nullptr; }));
    }

    W3dCamera* (*m_savedCameraHook)() = nullptr;
    W3dSky* (*m_savedSkyHook)(W3dLevel*) = nullptr;
    skilltest::FrameNode* m_cameraNode = nullptr;
    GrActor* m_cameraActor = nullptr;
};

TEST_F(SandStormTest, StopGivesBackFarClipFogClearColourAndSky)
{
    // Taken before the storm starts, this is what the camera and the sky must come back to.
    const Look before = Look::Of(Camera(), Sky());
    ASSERT_EQ(Run("startstorm"), 1);
    W3dSandStorm* storm = Storm();
    ASSERT_NE(storm, nullptr);
    EXPECT_TRUE(storm->IsRunning());
    EXPECT_FLOAT_EQ(storm->GetSavedFarClip(), 12000.0f);
    ExpectStormLook(Camera(), Sky());
    // Tuning while it blows is given back too.
    EXPECT_EQ(Run("stormexpo"), 1);
    EXPECT_EQ(Camera()->GetFogType(), 2);
    EXPECT_EQ(Run("stormlinear"), 1);
    EXPECT_EQ(Camera()->GetFogType(), 1);
    EXPECT_EQ(Run("stormfarclip 3000"), 1);
    EXPECT_FLOAT_EQ(Camera()->GetKitCamera()->GetFarClip(), 3000.0f);
    // The new plane is set in both places: on the camera at once, and in the storm as its own
    // value.
    EXPECT_FLOAT_EQ(storm->GetFarClip(), 3000.0f);

    // A BkRef does not keep its object alive. It reads null once the object is released, which
    // lets the test see the storm go without touching a dead pointer.
    BkRef held(storm);
    EXPECT_EQ(Run("stopstorm"), 1);
    // The far clip must go from the tuned 3000 back to the level's 12000, not to the 5000 the
    // storm began with.
    ExpectSameLook(Look::Of(Camera(), Sky()), before);
    EXPECT_EQ(held.Get(), nullptr) << "the command's storm is released";
    EXPECT_EQ(Storms(), 0u);
}

// A far plane that is no number, or not beyond the near plane, would leave
// nothing but fog on the screen: the command refuses it with a line, and
// the storm keeps its plane.
TEST_F(SandStormTest, StormFarClipRefusesAPlaneThatIsNoDistanceBeyondTheNearOne)
{
    ASSERT_EQ(Run("startstorm"), 1);
    // An accepted plane first, different from the 5000 at the start, so the checks below show that
    // a refusal keeps the last good value.
    ASSERT_EQ(Run("stormfarclip 3000"), 1);
    const float nearClip = Camera()->GetKitCamera()->GetNearClip();
    // 1e39 is beyond the range of a float and counts as infinite there. A nan compares false with
    // everything, so a test for "too near" alone would let it through.
    for (const char* line : {"stormfarclip 0", "stormfarclip nan", "stormfarclip -100", "stormfarclip inf",
                             "stormfarclip -inf", "stormfarclip 1e39"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Run(line), 0) << line;
        // Run does not print the help, so the text caught here is the line the command itself
        // writes when it refuses.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("beyond the near one"), std::string::npos) << line << ": " << printed;
        EXPECT_FLOAT_EQ(Camera()->GetKitCamera()->GetFarClip(), 3000.0f) << line;
        EXPECT_FLOAT_EQ(Storm()->GetFarClip(), 3000.0f) << line;
    }
    const std::string atNear = "stormfarclip " + std::to_string(nearClip);
    testing::internal::CaptureStdout();
    // A plane at the near one is refused as well: it has to lie strictly beyond it.
    EXPECT_EQ(Run(atNear.c_str()), 0) << atNear;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Run("stopstorm"), 1);
}

TEST_F(SandStormTest, AsecondStartStormStopsTheFirstAndStopRestoresTheLevelsLook)
{
    const Look before = Look::Of(Camera(), Sky());
    ASSERT_EQ(Run("startstorm"), 1);
    BkRef first(Storm());
    // The first storm has to give its settings back before the second saves them. Otherwise the
    // second would save 5000 as the far clip, and stopping it would leave the storm's look on the
    // level.
    ASSERT_EQ(Run("startstorm"), 1);
    EXPECT_EQ(first.Get(), nullptr) << "the earlier storm is released";
    EXPECT_EQ(Storms(), 1u);
    ExpectStormLook(Camera(), Sky());
    // The second storm saved the level's look, not the first storm's.
    EXPECT_FLOAT_EQ(Storm()->GetSavedFarClip(), 12000.0f);
    EXPECT_EQ(Run("stopstorm"), 1);
    ExpectSameLook(Look::Of(Camera(), Sky()), before);
}

TEST_F(SandStormTest, CommandsWithoutAStormOrWithBadArgumentsPrintTheirHelp)
{
    struct Case {
        const char* line;
        BkInt32 result;
    } withoutStorm[] = {
        {"stopstorm", 0}, {"stormlinear", 0}, {"stormexpo", 0}, {"stormdistance 500", 0}, {"stormfarclip 100", 0},
    };
    const Look before = Look::Of(Camera(), Sky());
    for (const Case& c : withoutStorm)
        EXPECT_EQ(Run(c.line), c.result) << c.line;
    // The refused commands must leave the camera and the sky as they were, and not only return 0.
    ExpectSameLook(Look::Of(Camera(), Sky()), before);

    // Through the registry, a refused command prints its help.
    testing::internal::CaptureStdout();
    // This goes through ExecuteLine because it is the registry, not the command, that answers a 0
    // with the help text.
    BkCommandRegistry::Instance()->ExecuteLine("stormlinear");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("linear fog for storm"), std::string::npos) << printed;

    // stopstorm twice: the second finds nothing.
    ASSERT_EQ(Run("startstorm"), 1);
    EXPECT_EQ(Run("stopstorm"), 1);
    EXPECT_EQ(Run("stopstorm"), 0);

    ASSERT_EQ(Run("startstorm"), 1);
    Case withStorm[] = {
        {"stormdistance", 0},          // one number needed
        {"stormdistance 1 2", 0},      //
        {"stormfarclip", 0},           //
        {"stormdistance -5", 1},       // accepted, ignored
    };
    for (const Case& c : withStorm)
        EXPECT_EQ(Run(c.line), c.result) << c.line;
    // The storm starts with a fog distance of 0, so neither the wrong argument counts nor the
    // accepted -5 has changed it.
    EXPECT_FLOAT_EQ(Camera()->GetFogDistance(), 0.0f) << "nothing changed the fog distance";
    // A distance other than 0 is set first, so that the 0 read from the word below shows as a
    // change.
    EXPECT_EQ(Run("stormdistance 500"), 1);
    EXPECT_FLOAT_EQ(Camera()->GetFogDistance(), 500.0f);
    EXPECT_EQ(Run("stormdistance fog"), 1) << "text that is no number reads as 0";
    EXPECT_FLOAT_EQ(Camera()->GetFogDistance(), 0.0f);
}

TEST_F(SandStormTest, NoStormStartsWithoutACameraActor)
{
    // The W3dCamera is still there. Only the actor is gone, and with it the node the storm would
    // hang under, so nothing may be taken over at all.
    GrSpy::GetInstance()->SetCamera(nullptr);
    const Look before = Look::Of(Camera(), Sky());
    EXPECT_EQ(Run("startstorm"), 0);
    EXPECT_EQ(Storms(), 0u);
    ExpectSameLook(Look::Of(Camera(), Sky()), before);
    EXPECT_EQ(Run("stopstorm"), 0);
}

TEST_F(SandStormTest, LeavingTheStageOrLosingTheCameraNodeMidStormGivesEverythingBack)
{
    const Look before = Look::Of(Camera(), Sky());
    // The stage ends.
    ASSERT_EQ(Run("startstorm"), 1);
    BkRef storm(Storm());
    // The stage's end must release the storm and give back the look by itself, without stopstorm.
    KeLastEffect::ClearAll();
    EXPECT_EQ(storm.Get(), nullptr);
    ExpectSameLook(Look::Of(Camera(), Sky()), before);
    EXPECT_EQ(Run("stopstorm"), 0) << "nothing of the ended stage is reachable";

    // The camera actor's node goes with the storm under it.
    ASSERT_EQ(Run("startstorm"), 1);
    storm.Assign(Storm());
    // The scene and the actor both hold the node. Once both have let go of it, the node is
    // destroyed and takes the storm under it along.
    Root()->RemoveChild(m_cameraNode);
    BkRefCounted::Release(m_cameraActor);
    // An actor without a node takes the old one's place, so TearDown still has an actor to
    // release.
    m_cameraActor = new skilltest::NodeActor();
    BkRefCounted::AddRef(m_cameraActor);
    GrSpy::GetInstance()->SetCamera(m_cameraActor);
    m_cameraNode = nullptr;
    EXPECT_EQ(storm.Get(), nullptr);
    // Nobody stopped this storm, so the look came back because the storm restores it when it goes
    // while running.
    ExpectSameLook(Look::Of(Camera(), Sky()), before);
    EXPECT_EQ(Run("stopstorm"), 0);
}

// Adds a sand resource that loads, so the storm has its three particle systems and their orbits
// can be followed.
class SandStormSandTest : public SandStormTest {
protected:
    void SetUp() override
    {
        SandStormTest::SetUp();
        m_resources.Set(W3dSandStorm::kSandParticles, "sand");
    }
    // Members are built before SetUp and destroyed after TearDown, so the type stays registered
    // for as long as a storm can exist.
    bktest::ScopedResourceType m_sandType{"W3DPARTICLES", SandStandIn::Make};
    frontendtest::TextResources m_resources{std::initializer_list<std::pair<const char*, const char*>>()};
};

TEST_F(SandStormSandTest, SandOneAndTwoKeepToThePositiveZSideAndSandThreeGoesAllRound)
{
    ASSERT_EQ(Run("startstorm"), 1);
    W3dSandStorm* storm = Storm();
    ASSERT_NE(storm, nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(storm->GetSand(i), nullptr) << i;
        EXPECT_EQ(storm->GetSand(i)->GetParent(), storm) << "attached by Start";
    }
    bool quadrant[4] = {false, false, false, false};
    // Four seconds in steps of a hundredth, fine enough to follow the orbits and long enough for
    // sand three to pass through all four quarters.
    for (double t = 0.0; t < 4.0; t += 0.01) {
        Now(t);
        storm->Update();
        for (int i = 0; i < 2; ++i) {
            const kit::V3d pos = storm->GetSand(i)->GetFrame()->GetMatrix()->pos;
            EXPECT_GE(pos.z, 0.0f) << "sand " << i + 1 << " at " << t;
        }
        const kit::V3d p3 = storm->GetSand(2)->GetFrame()->GetMatrix()->pos;
        EXPECT_NEAR(std::sqrt(p3.x * p3.x + p3.z * p3.z), 2000.0f, 0.5f);
        EXPECT_FLOAT_EQ(p3.y, 0.0f);
        // The sign of x adds 0 or 1 and the sign of z adds 0 or 2. A point with x below 0 and z
        // above 0 marks quarter 1.
        quadrant[(p3.x >= 0 ? 0 : 1) + (p3.z >= 0 ? 0 : 2)] = true;
    }
    for (bool seen : quadrant)
        EXPECT_TRUE(seen) << "sand 3 circles the camera";

    // At t = 0.25 s: r1 = 900 + 600 sin(0.5), a1 = 1 radian, turned about z
    // by 45 sin(0.75 + 90) degrees; the translation sits at the turned point.
    Now(0.25);
    storm->Update();
    // sin(0.5) is about 0.479, so r1 is about 1187.7.
    const float r1 = 900.0f + 600.0f * std::sin(0.5f);
    // The 90 is added inside the sine as radians; only the result, about 15.7, is in degrees. That
    // makes a turn of about 0.274 radians.
    const float turn = 45.0f * std::sin(0.75f + 90.0f) * 3.14159265f / 180.0f;
    const kit::V3d p1 = storm->GetSand(0)->GetFrame()->GetMatrix()->pos;
    const float x = r1 * std::cos(1.0f);
    // Before the turn x is about 641.7. The turn about z splits it into roughly 617.8 along x and
    // 173.6 along y, and leaves z alone.
    EXPECT_NEAR(p1.x, x * std::cos(turn), 0.5f);
    EXPECT_NEAR(p1.y, x * std::sin(turn), 0.5f);
    // The absolute value is what keeps this sand on the positive z side. Here z is about 999.4.
    EXPECT_NEAR(p1.z, std::fabs(r1 * std::sin(1.0f)), 0.5f);

    BkRef sand(storm->GetSand(0));
    EXPECT_EQ(Run("stopstorm"), 1);
    EXPECT_EQ(sand.Get(), nullptr) << "the sand goes with the storm";
}

// With the renderer up: the overlay's place in the main screen list.
class SandStormOverlayTest : public frontendtest::HeadlessRenderer {};

TEST_F(SandStormOverlayTest, TheOverlayIsOnScreenFromConstructionAndPlaysOnlyWhileTheStormRuns)
{
    S2dItemList* list = WRenderer::Get()->GetScreenItems();
    ASSERT_NE(list, nullptr);
    // The list may already hold other items, so the checks compare with this count and not with
    // fixed numbers.
    const size_t items = list->Items().size();
    W3dSandStorm* storm = W3dSandStorm::Create();
    ASSERT_NE(storm, nullptr);
    // The storm is made directly and hangs under no node, so this reference alone keeps it until
    // the release at the end.
    BkRefCounted::AddRef(storm);
    S2dAnimatedSprite* overlay = storm->GetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(list->Items().size(), items + 1);
    EXPECT_EQ(overlay->GetPriority(), 98);
    float x, y, w, h;
    overlay->GetRect(x, y, w, h);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // The rectangle runs from 0 to 1 both ways, so it is given as a share of the screen and covers
    // all of it.
    EXPECT_EQ(w, 1.0f);
    EXPECT_EQ(h, 1.0f);
    // The overlay is in the list already but stands still. Start and Stop switch its playing and
    // do not add or remove it.
    EXPECT_FALSE(overlay->IsPlaying());
    storm->Start();
    EXPECT_TRUE(overlay->IsPlaying());
    storm->Stop();
    EXPECT_FALSE(overlay->IsPlaying());
    BkRefCounted::Release(storm);
    EXPECT_EQ(list->Items().size(), items) << "out of the list when the storm goes";
}

}  // namespace
