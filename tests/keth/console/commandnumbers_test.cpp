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
#include "bkenvironment.h"
#include "bkgametimer.h"
#include "bknumberargument.h"
#include "bkvector.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dscenehooks.h"
#include "wrenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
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

// Every other command of the program that takes a number, engine and game,
// fed what is no number, infinities, numbers beyond every range and negative
// sizes: each is refused with the reader's line naming the command and the
// word, and the game goes on as it was (the hero where he stood, the camera
// finite, the clock running at its speed). Whatever command takes no number
// is named in the list after the table, so a new command that takes one and
// is in neither fails here.
TEST_F(CommandNumbers, EveryOtherNumberOfEveryCommandIsRefusedAndTheGameGoesOn)
{
    struct Case {
        const char* command;  // the words before the number under test
        const char* after;    // the words after it
        bool size = false;    // a size or a count: a negative one is refused too
        bool huge = false;    // a huge finite number is taken (a store whose readers check it)
        const char* refusal = nullptr;  // part of the command's own refusal line, else the reader's
    };
    const Case cases[] = {
        {"changeGameSpeed", ""},
        {"gametimesetvideomode", "", true},
        {"SetBkReal TBL_REAL", "", false, true},
        {"SetBkInt32 TBL_INT", ""},
        {"setHistorySize", "", true, false, "syntax error\nsetHistorySize {size}\n"},
        {"SetSpyCpuRequestedTime", "", true},
        {"SetHeroToActorUpdateDistance", "", true},
        {"setSpyCameraFarClipPlane", "", true},
        {"setSpyCameraNearClipPlane", "", true},
        {"CameraSetNearClipPlane", "", true, false, "clip plane distance must be"},
        {"CameraSetFarClipPlane", "", true, false, "clip plane distance must be"},
        // A period longer than the clock counts is taken: the PVS stays on.
        {"PVSSetToolFlashingPeriod", "", true, true, "period must be"},
        {"rd_stop", ""},
        {"rd_ramp_down", " 1.0"},
        {"rd_ramp_down 1", "", true},
        {"rd_setspeed", " 1.0"},
        {"rd_setspeed 1", ""},
        {"rd_channel_isactive", ""},
        {"rd_ik_stick", " 1"},
        {"rd_ik_stick 1", ""},
        {"rd_ik_unstick", ""},
        {"fog", ""},
        {"fogcolor", " 1 2 3"},
        {"fogcolor 1", " 2 3"},
        {"fogcolor 1 2", " 3"},
        {"fogcolor 1 2 3", ""},
        {"fogdensity", "", true},
        {"fogdistance", "", true},
        {"fogtype", ""},
        {"camerafarclip", "", true},
        {"PVSTogglePVSEditingMode", ""},
        {"PVSToggleLockCameraPosition", ""},
        {"PVSSetCullingPosition", " 0 0"},
        {"PVSSetCullingPosition 0", " 0"},
        {"PVSSetCullingPosition 0 0", ""},
        {"setskyrotation", ""},
        {"morphscale", "", true},
        {"AnimatedTextureCreate TBL_ANIMATED", ""},
        {"AnimatedTextureAdd", " TBL_TEXTURE", true},
        {"translate", " 0 0"},
        {"translate 0", " 0"},
        {"translate 0 0", ""},
        {"rotate", " 0 0"},
        {"rotate 0", " 0"},
        {"rotate 0 0", ""},
        {"scale", "", true},
        {"viewbsplogicalmaterial", ""},
        {"viewlogicalmaterial", ""},
        {"forcematerial", " 1 2 3"},
        {"forcematerial 1", " 2 3"},
        {"forcematerial 1 2", " 3"},
        {"forcematerial 1 2 3", ""},
        {"analyzepipe ATOMIC", ""},
        {"setdefaultpipeline ATOMIC", ""},
        {"BkOpenChunk", " 0 0 0"},
        {"BkOpenChunk 1", " 0 0"},
        {"BkOpenChunk 1 0", " 0"},
        {"BkOpenChunk 1 0 0", ""},
        {"BkFindAndEnterChunk", " 0 0"},
        {"BkFindAndEnterChunk 1", " 0"},
        {"BkFindAndEnterChunk 1 0", ""},
        {"BkStoreBkInt32ToStream", ""},
        {"BkStoreBkRealToStream", "", false, true},
        {"BkStoreBkUInt8ToStream", ""},
    };
    BkGameTimer* clock = BkGameTimer::Instance();
    const float speed = clock->m_speed;
    const BkInt32 videoMode = clock->m_videoMode;
    const BkInt64 fixedStep = clock->m_fixedStep;
    kit::V3d heroBefore{};
    m_hero->GetPosition(&heroBefore);
    std::set<std::string> tabled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string commandName = BkCommandArgs(c.command)[0];
        tabled.insert(commandName);
        std::vector<const char*> words = {"nan", "inf", "-inf", "12abc"};
        if (!c.huge)
            words.insert(words.end(), {"3e38", "-3e38", "1e39"});
        if (c.size)
            words.push_back("-5");
        for (const char* word : words) {
            SCOPED_TRACE(word);
            BkInt32 result = -1;
            const std::string printed = Run(std::string(c.command) + " " + word + c.after, &result);
            EXPECT_EQ(result, 0);
            const std::string refusal = c.refusal ? c.refusal : commandName + ": " + word + " is not a";
            EXPECT_NE(printed.find(refusal), std::string::npos) << printed;
        }
    }
    EXPECT_FALSE(BkEnvironment::Find("TBL_REAL", nullptr, nullptr));
    EXPECT_FALSE(BkEnvironment::Find("TBL_INT", nullptr, nullptr));

    // The game as it was: the hero where he stood, the camera finite, the
    // clock at its speed and mode, a frame adding game time.
    kit::V3d heroAfter{};
    m_hero->GetPosition(&heroAfter);
    EXPECT_EQ(heroAfter.x, heroBefore.x);
    EXPECT_EQ(heroAfter.y, heroBefore.y);
    EXPECT_EQ(heroAfter.z, heroBefore.z);
    const kit::Matrix* eye = m_cameraActor->GetMatrix();
    ASSERT_NE(eye, nullptr);
    EXPECT_TRUE(BkIsFinite(eye->pos) && BkIsFinite(eye->at));
    EXPECT_TRUE(std::isfinite(TestCamera()->GetFogDistance()));
    EXPECT_EQ(clock->m_speed, speed);
    EXPECT_EQ(clock->m_videoMode, videoMode);
    EXPECT_EQ(clock->m_fixedStep, fixedStep);
    const BkInt64 total = clock->m_total;
    clock->m_stopwatch.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    clock->Update();
    EXPECT_GT(clock->m_total, total);

    // Every command of the registry takes a number (in one of the two
    // tables) or is one of these, which take none.
    const std::set<std::string> firstTable = {"changeTestLineSide", "stormdistance", "stormfarclip",
                                              "set_change_target_delay", "set_life", "God", "togglethunders",
                                              "toggleparticlesset", "particlesmode", "lock_add_angle",
                                              "set_ladder_speed", "set_camera_control_type",
                                              "setcamfreelookrotationspeed", "setcamtranslationspeed",
                                              "setcamfreelooktranslationspeed", "setcamspeed",
                                              "set_shift_camera_wall"};
    const std::set<std::string> noNumber = {
        "AddExtensionToPaksExclusionList", "AnimatedTextureLoad", "AnimatedTextureSave", "bbox", "bind",
        "BkCloseChunk", "BkCloseStream", "BkCreateAppendStream", "BkCreateStream", "BkInitBkInt32FromStream",
        "BkInitBkRealFromStream", "BkInitBkUInt8FromStream", "BkInitStringFromStream", "BkLeaveChunk",
        "BkOpenStreamForReading", "BkStoreStringToStream", "buildPak", "cd", "closeAllPaks", "collisionset",
        "CountActiveActors", "cyclebspmesh", "cyclebspmeshsector", "cyclecharsetcolor", "cyclemesh", "deformation",
        "del", "deltree", "DisablePVS", "drink", "DumpActiveActors", "DumpEnvironmentVariables", "dumpmemory",
        "DumpNumberOfCommands", "DumpProfilingStatsToDisk", "dumptextures", "dumptoppack", "eat", "EnablePvs",
        "envmapblenddest", "envmapblendsrc", "EraseEnvironmentVariable", "focus", "followActor", "followPickedActor",
        "gamestate", "gametimeresetvideomode", "generateBillboardsAroundAt", "Get", "get_camera_environment_data",
        "gravity", "healHero", "help", "hide", "history", "hurteverybody", "hurthero", "inventory_fill",
        "iteratenodes", "kesave_test", "launchrotation", "levelbbox", "levelinfo", "levelsectors", "levelstats",
        "loadAstar", "loadDofs", "loadlevel", "lock_one_hand", "log", "morphcopy", "morphrestart", "morphstart",
        "morphstop", "ortho", "parseresources", "particlesset", "pickActor", "pickedinfo", "pickedstats",
        "preloadtextures", "presskey", "PVSAddCameraPositionInPovSet", "PVSRegisterPovSet", "PVSSaveWorldAndPovSets",
        "PVSToggleContinuousSampling", "PVSToggleLockCameraOnHeroPosition",
        "PVSTogglePVSUpdateWhenOnlyOneSectorIsPresent", "PVSToolUpdatePVSCullingStatus", "PyDir", "pyexec", "quit",
        "rd_anim_body_1", "rd_anim_facial_1", "rd_anim_facial_exp_angry", "rd_anim_facial_exp_neutral",
        "rd_anim_facial_exp_smile", "rd_anim_facial_exp_suspicious", "rd_anim_facial_eyelids_blinks",
        "rd_anim_facial_look_lookaround", "rd_anim_facial_neutral", "rd_anim_facial_say_mbp",
        "rd_anim_facial_say_neutral", "rd_anim_facial_say_o", "rd_anim_facial_say_word01",
        "rd_anim_facial_say_word02", "rd_anim_player_grab", "rd_ik_anti_moonwalk", "rd_ik_goto_brutal", "rd_ik_grab",
        "rd_ik_pose_situation", "rd_ik_raise", "rd_ik_taking_off", "rd_nbfr", "rd_print_channel", "rd_startik",
        "rd_stopall", "rd_sub_add", "rd_sub_brouilleur", "rd_sub_del", "rd_sub_explosif", "rd_switch_hires",
        "recallcampos", "releasekey", "releasepreloadedtextures", "removealllights", "removeallnodes",
        "ResetProfilingStats", "restart", "rm", "saveclumps", "savetest", "screenprint", "set_camera_behind",
        "set_camera_fly", "SetBkBool", "SetBkString", "SetCommandContext", "sfxatomicexplosion", "sfxbeamhero",
        "sfxbeamscene", "sfxdestructpillar", "sfxdestructwall", "sfxexplosion", "sfxexplosion05", "sfxexplosion2",
        "sfxexplosionair", "sfxexplosiondebug", "ShadowMan", "shield", "shoot", "showAstar", "ShowRwFrames",
        "source", "sourcescript", "sourcescript1", "sourcescript2", "sourcescript3", "sourcescript4",
        "sourcescript5", "sourcescript6", "sourcescript7", "sourcescript8", "spy", "start_continous_shoot",
        "start_with_crawler_in_level", "startstorm", "starttorus", "steam", "stop_continous_shoot", "stoprotation",
        "stopshield", "stopstorm", "storecampos", "stormexpo", "stormlinear", "strips_appear", "strips_disappear",
        "summon", "summonbillboard", "systeminfo", "test_jump", "testenvmap", "testfindpudatachunk",
        "testmaterialpluginread", "testmaterialpluginwrite", "testrandom", "testrwmacro", "testwritepudatachunk",
        "thunders", "tirlaser", "tirmissile", "tirperf", "tirperfactor", "tirproj", "tirprojactor", "tirvexel",
        "tirvexelactor", "toggle_camera_bool_test", "toggledoublesided", "toggleGameTime", "togglegeometryflag",
        "toggleGrBox", "toggleiteratenodesmode", "toggleMaxFrameDelayClippingStatus", "ToggleMayaVerbose",
        "ToggleProfilingStats", "ToggleVerboseOnPaks", "togglewrapclamp", "torus", "vanim", "vanish", "viewbspmesh",
        "viewmesh", "voice", "voiceverbose", "vorient", "wcollisionsetinfo", "wireframe"};
    for (const auto& [name, entry] : BkCommandRegistry::Instance()->Entries()) {
        (void)entry;
        EXPECT_TRUE(tabled.count(name) || firstTable.count(name) || noNumber.count(name))
            << name << " is in no table: does it take a number?";
    }
}

}  // namespace
