// Every game console command that takes a number, fed words that are no
// finite number in its range: each is refused with a line naming the command
// and the word, its value stays, and a good number is still taken.
#include "effectsworld.h"
#include "scopedscenehooks.h"
#include "skillstandin.h"

#include "camera/kecameracommands.h"
#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"
#include "sfx/kelasteffect.h"
#include "sfx/w3dburrowerparticles.h"
#include "sfx/w3dsandstorm.h"
#include "sfx/w3dthunders.h"
#include "skills/keaimcontext.h"
#include "skills/keladderskills.h"
#include "skills/kewalltunables.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dscenehooks.h"
#include "wrenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

W3dCamera*& TestCamera()
{
    static W3dCamera* camera = nullptr;
    return camera;
}

// A scene with a current camera (node and fog camera), a camera actor and a
// hero known to the scheduler: what the hero, camera and effect commands act on.
class CommandNumbers : public effectsworld::EffectsWorld {
protected:
    void SetUp() override
    {
        EffectsWorld::SetUp();
        W3dSceneHooks& hooks = W3dGetSceneHooks();
        hooks.levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };  // the test scene is no level
        TestCamera() = W3dCamera::Create(nullptr, {0, 0, 0, 255});
        ASSERT_NE(TestCamera(), nullptr);
        BkRefCounted::AddRef(TestCamera());
        hooks.currentCamera = [] { return TestCamera(); };
        auto* cameraNode = skilltest::FrameNode::Create();
        m_cameraActor = new skilltest::NodeActor(cameraNode, m_scene);
        WRenderer::Instance()->SetCurrentCamera(BkRef(cameraNode));
        BkRefCounted::AddRef(m_cameraActor);
        m_hero = new skilltest::NodeActor();
        BkRefCounted::AddRef(m_hero);
        m_hero->SetMaxHitPoints(1000);
        m_hero->SetHitPoints(300);
        GrSpy::GetInstance()->SetCamera(m_cameraActor);
        GrSpy::GetInstance()->SetHero(m_hero);
    }
    // The process-wide tunables the commands set, as they were.
    struct Tunables {
        float lineSide = KeDistanceTestLineSide, torsoAngle = KeLockAdditionalTorsoAngle, ladder = KeLadderSpeed;
        BkInt32 controlType = KeCameraControlType;
        float rotation = KeCameraFreeLookRotationSpeed, translation = KeCameraTranslationSpeed,
              freeLookTranslation = KeCameraFreeLookTranslationSpeed;
        kit::V3d wallShift = KeCameraWallShift;
        void Restore() const
        {
            KeDistanceTestLineSide = lineSide;
            KeLockAdditionalTorsoAngle = torsoAngle;
            KeLadderSpeed = ladder;
            KeCameraControlType = controlType;
            KeCameraFreeLookRotationSpeed = rotation;
            KeCameraTranslationSpeed = translation;
            KeCameraFreeLookTranslationSpeed = freeLookTranslation;
            KeCameraWallShift = wallShift;
        }
    } m_tunables;
    void TearDown() override
    {
        KeLastEffect::ClearAll();
        GrSpy::GetInstance()->SetCamera(nullptr);
        GrSpy::GetInstance()->SetHero(nullptr);
        WRenderer::Instance()->SetCurrentCamera(BkRef());
        Root()->RemoveAllChildren();
        BkRefCounted::Release(m_cameraActor);
        BkRefCounted::Release(m_hero);
        BkRefCounted::Release(TestCamera());
        TestCamera() = nullptr;
        VarekSolvane::ResetGodMode();
        KeHeroResetControlState();
        m_tunables.Restore();
        EffectsWorld::TearDown();
    }
    static std::string Run(const std::string& line, BkInt32* result)
    {
        testing::internal::CaptureStdout();
        BkCommandArgs args(line.c_str());
        BkCommand* command = BkCommandRegistry::Instance()->Find(args[0].c_str());
        EXPECT_NE(command, nullptr) << line;
        *result = command ? command->Execute(args) : -1;
        return testing::internal::GetCapturedStdout();
    }
    // The last effect of a kind under the scene root.
    template <class Effect>
    Effect* Last()
    {
        Effect* last = nullptr;
        for (W3dNode* child : Root()->GetChildren())
            if (auto* effect = BkCast<Effect>(child))
                last = effect;
        return last;
    }
    W3dSandStorm* Storm() { return KeCurrentSandStorm(); }

    ScopedSceneHooks m_hooks;
    GrActor* m_cameraActor = nullptr;
    GrActor* m_hero = nullptr;
};

TEST_F(CommandNumbers, EveryNumberCommandRefusesWhatIsNoFiniteNumberInItsRangeAndKeepsItsValue)
{
    struct Case {
        const char* command;         // up to the word under test
        const char* after;           // the words after it
        const char* made;            // the command that makes what it acts on, or ""
        std::function<double()> value;
        const char* good;            // a good word and the value it gives
        double taken;
        bool huge = false;           // a huge finite number is taken (or brought within range)
    };
    const Case cases[] = {
        {"changeTestLineSide", "", "", [] { return KeDistanceTestLineSide; }, "80", 80.0},
        {"stormdistance", "", "startstorm", [] { return TestCamera()->GetFogDistance(); }, "500", 500.0},
        {"stormfarclip", "", "startstorm", [this] { return Storm()->GetFarClip(); }, "3000", 3000.0},
        // A huge delay is taken: the lock is then never changed.
        {"set_change_target_delay", "", "", [] { return KeHeroGetChangeTargetDelay(); }, "0.5", 0.5, true},
        {"set_life", "", "", [this] { return m_hero->GetHitPoints(); }, "250", 250.0},
        {"God", "", "", [] { return VarekSolvane::GetGodLevel(); }, "300", 300.0},
        {"togglethunders", "", "thunders", [this] { return Last<W3dThunders>()->m_active; }, "1", 1.0},
        {"toggleparticlesset", "", "particlesset",
         [this] { return Last<W3dBurrowerParticlesSet>()->IsActive(); }, "1", 1.0},
        {"particlesmode", "", "particlesset", [this] { return Last<W3dBurrowerParticlesSet>()->GetMode(); }, "3",
         3.0},
        {"lock_add_angle", "", "", [] { return KeLockAdditionalTorsoAngle; }, "10", 10.0},
        {"set_ladder_speed", "", "", [] { return KeLadderSpeed; }, "40", 40.0},
        {"set_camera_control_type", "", "", [] { return KeCameraControlType; }, "1", 1.0},
        {"setcamfreelookrotationspeed", "", "", [] { return KeCameraFreeLookRotationSpeed; }, "2", 2.0, true},
        {"setcamtranslationspeed", "", "", [] { return KeCameraTranslationSpeed; }, "3", 3.0, true},
        {"setcamfreelooktranslationspeed", "", "", [] { return KeCameraFreeLookTranslationSpeed; }, "4", 4.0, true},
        {"setcamspeed", "", "", [] { return KeCameraTranslationSpeed; }, "5", 5.0, true},
        {"set_shift_camera_wall", " 0 0", "", [] { return KeCameraWallShift.x; }, "7", 7.0},
        {"set_shift_camera_wall 0", " 0", "", [] { return KeCameraWallShift.y; }, "8", 8.0},
        {"set_shift_camera_wall 0 0", "", "", [] { return KeCameraWallShift.z; }, "9", 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        BkInt32 result = 0;
        if (*c.made) {
            ASSERT_EQ((Run(c.made, &result), result), 1);
        }
        const std::string commandName = BkCommandArgs(c.command)[0];
        std::vector<const char*> words = {"nan", "inf", "-inf", "1e39", "-1e39", "12abc", "fog"};
        if (!c.huge)  // huge, finite, and beyond every command's range
            words.insert(words.end(), {"3e38", "-3e38"});
        for (const char* word : words) {
            SCOPED_TRACE(word);
            const double before = c.value();
            const std::string printed = Run(std::string(c.command) + " " + word + c.after, &result);
            EXPECT_EQ(result, 0);
            EXPECT_NE(printed.find(commandName + ": " + word + " is not a"), std::string::npos) << printed;
            const double after = c.value();
            EXPECT_EQ(after, before);
        }
        Run(std::string(c.command) + " " + c.good + c.after, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(c.value(), c.taken);
    }
}

}  // namespace
