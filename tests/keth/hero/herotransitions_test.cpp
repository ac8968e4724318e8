// The hero's wall, lock, ladder, posture and death transitions and its
// target aiming, driven as the game drives them: keys held per frame through
// the controller's commands, the hero's frame step, recording skills in
// place of the hero's skills whose outcomes each case scripts.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/states/keheroaiming.h"
#include "hero/states/kelockstates.h"
#include "hero/states/kewallstates.h"
#include "hero/vareksolvane.h"

#include "gamebindings.h"
#include "headlessrenderer.h"
#include "herorig.h"
#include "recordingskill.h"
#include "lockcandidates.h"
#include "skillstandin.h"
#include "storagebytes.h"
#include "trianglesoup.h"
#include "weaponstandin.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bkkeyboarddevice.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "host/headless.h"
#include "host/host.h"
#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <optional>
#include <vector>

namespace {

using herotest::RecordingSkill;
using storagetest::Held;

// The commands the hero reads, with the keys the game binds them to
// (data/kethpc.ini).
enum Key { Left, Right, Up, Down, Sprint, Lock, Unlock, Roll, LookAround, ChangeWeapon, Contextual, Strike, kKeyCount };
const char* const kKeyNames[kKeyCount] = {"VK_LEFT", "VK_RIGHT", "VK_UP", "VK_DOWN", "VK_SHIFT", "VK_Q",
                                          "VK_E",    "VK_R",     "VK_L",  "VK_C",  "VK_SPACE", "VK_S"};

int VirtualKey(const char* name)
{
    const BkKeyboardDevice::KeyName* key = BkKeyboardDevice::FindKeyName(name);
    return key ? int(key->id) : -1;
}

using Candidate = herotest::LockCandidate;

class Pistol : public weapontest::RecordingGun {
public:
    Pistol()
    {
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        model->LoadResource(nullptr, "GUN_W3DMORPH");
        SetNode(model);
    }
};

// The world of triangles a test gives the fixture's scene (its level stands
// in for the scene's level in the scene hooks).
WScene*& WorldScene()
{
    static WScene* scene = nullptr;
    return scene;
}
kit::World*& TheWorld()
{
    static kit::World* world = nullptr;
    return world;
}
W3dLevel* WorldLevel() { return reinterpret_cast<W3dLevel*>(0x7E57); }

// The hero at the origin facing +z with a pistol in hand, in a scene whose
// camera (the current one) stands at the origin looking along +z, so that
// the left arrow pushes toward the hero's +x (its right axis: KeHeroWantsRight)
// and the up arrow along its facing. The game clock counts at the game
// counter's real frequency (1 GHz); a frame is 1/60 s.
class HeroTransitions : public frontendtest::HeadlessRenderer {
protected:
    static constexpr BkInt64 kFrequency = 1000000000;
    static constexpr BkInt64 kFrame = kFrequency / 60;

    void SetUp() override
    {
        HeadlessRenderer::SetUp();
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = kFrequency;
        m_clock = BkGameTimer::Instance();
        m_clock->m_total = 10 * kFrequency;
        m_clock->m_lastDelay = kFrame;
        m_clock->m_frameTime = float(kFrame) / float(kFrequency);
        KeHeroResetControlState();
        KeHeroResetAimPoint();
        ASSERT_TRUE(frontendtest::GameBindings::Load());
        for (int k = 0; k < kKeyCount; ++k)
            m_vk[k] = VirtualKey(kKeyNames[k]);

        scene = new WScene();
        BkRefCounted::AddRef(scene);
        scene->GetRootNode()->SetScene(scene);
        camera = W3dCamera::Create(WRenderer::Get()->GetViewport(), {0, 0, 0, 255});
        ASSERT_NE(camera, nullptr);
        BkRefCounted::AddRef(camera);
        scene->GetRootNode()->AddChild(camera);
        WRenderer::Get()->SetCurrentCamera(BkRef(camera));

        hero = new VarekSolvane();
        BkRefCounted::AddRef(hero);
        W3dNode* body = skilltest::FrameNode::Create({0, 0, 0}, 50);
        scene->GetRootNode()->AddChild(body);
        hero->SetNode(body);
        GrSpy::GetInstance()->SetHero(hero);
        for (const char* name : herotest::HeroSkillNames())
            m_skills[name] = RecordingSkill::InsertInto(hero, name);
        hero->GetEquipment()->AddItem(pistol.get(), "Vexel", "ID_VEXEL_TEX");
        ASSERT_EQ(hero->SelectWeapon("Vexel"), 1);
    }
    void TearDown() override
    {
        if (TheWorld()) {
            W3dGetSceneHooks() = m_savedHooks;
            TheWorld()->Destroy();
            TheWorld() = nullptr;
            WorldScene() = nullptr;
        }
        m_candidates.reset();
        GrSpy::GetInstance()->SetHero(nullptr);
        BkRefCounted::Release(hero);
        WRenderer::Get()->SetCurrentCamera(BkRef());
        BkRefCounted::Release(camera);
        BkRefCounted::Release(scene);
        for (int k = 0; k < kKeyCount; ++k)
            host::headless::SetKey(m_vk[k], false);
        BkControlerManager::Instance()->Update();
        KeHeroResetControlState();
        KeHeroResetAimPoint();
        m_clock->Reset();
        BkCounterFrequency = m_savedFrequency;
        HeadlessRenderer::TearDown();
    }

    // The soup becomes the world of the hero's scene: ground probes, line
    // queries and the wall probe meet it.
    void UseWorld(const soup::Soup& triangles)
    {
        W3dSectorDataRegister();
        m_savedHooks = W3dGetSceneHooks();
        TheWorld() = soup::BuildWorld(triangles);
        WorldScene() = scene;
        W3dSceneHooks& h = W3dGetSceneHooks();
        h.sceneLevel = [](WScene* s) { return s && s == WorldScene() ? WorldLevel() : nullptr; };
        h.levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };  // the stand-in level has no sky
        h.levelKitWorld = [](W3dLevel* l) { return l == WorldLevel() ? TheWorld() : nullptr; };
    }

    // One frame of 1/60 s with exactly these keys down: the controller
    // reads them, the game clock moves on, the hero takes its step. The
    // state that runs at its end.
    BkUInt32 Frame(std::initializer_list<Key> held = {}) { return FrameWith(std::vector<Key>(held)); }
    BkUInt32 Frames(int n, std::initializer_list<Key> held = {})
    {
        for (int i = 0; i < n; ++i)
            Frame(held);
        return State();
    }
    BkUInt32 State() const
    {
        GrState* state = hero->GetStateMachine()->GetCurrentState();
        return state ? state->GetId() : 0;
    }
    void Force(BkUInt32 id) { ASSERT_EQ(hero->GetStateMachine()->SetState(id), 1) << id; }
    template <class T>
    T& StateObject(BkUInt32 id)
    {
        return *static_cast<T*>(hero->GetStateMachine()->FindState(id));
    }
    RecordingSkill* Skill(const char* name) { return m_skills.at(name); }
    // The skill ends in its next update: succeeded, or failed with the code.
    void Ends(const char* name, BkInt32 error = 0)
    {
        Skill(name)->outcome = error ? RecordingSkill::Outcome::Failed : RecordingSkill::Outcome::Succeeded;
        Skill(name)->errorCode = error;
    }
    void AllRunning()
    {
        for (auto& [name, skill] : m_skills)
            skill->outcome = RecordingSkill::Outcome::Running;
    }
    // How many times the skill was made the current one.
    int Entries(const char* name)
    {
        int n = 0;
        for (const std::string& call : Skill(name)->calls)
            n += call == "Enter";
        return n;
    }

    // A candidate among the scheduler's active actors (which hold it).
    Candidate* Join(const kit::V3d& at) { return m_candidates->Join(scene, at); }
    void Leave(Candidate* c) { m_candidates->Leave(c); }
    void LockOn(GrActor* target) { hero->SetLockedTarget(target ? BkRef(target) : BkRef()); }
    GrActor* Locked()
    {
        BkRef ref = hero->GetLockedTarget();
        return static_cast<GrActor*>(ref.Get());
    }
    // UNLOCK held long enough (the change-target delay, 0.2 s) for the lock to
    // drop: the frames before the last one.
    void HoldUnlockUntilDue()
    {
        for (int i = 0; i < 12; ++i)
            Frame({Unlock});
    }
    // The hero turned about the vertical to face along `direction`.
    void Face(const kit::V3d& direction)
    {
        kit::Matrix* m = hero->GetNode()->GetFrame()->GetMatrix();
        const kit::V3d at = direction * (1.0f / std::sqrt(direction.x * direction.x + direction.z * direction.z));
        m->at = at;
        m->up = {0, 1, 0};
        m->right = {at.z, 0, -at.x};
        kit::Frame::NotePlacementChange();
    }

    // A case: a start state (forced, as a script forces one), the skill that
    // ends in the first frame (with its error code), the keys held in every
    // frame, and the state after the frames.
    struct Case {
        const char* what;
        BkUInt32 start;
        const char* ending;
        BkInt32 error;
        std::vector<Key> keys;
        int frames;
        BkUInt32 expected;
    };
    // Each case from the start state, every skill running but the ending one.
    // `arrange` sets each case's scene up (targets locked...).
    void Run(const std::vector<Case>& cases, const std::function<void()>& arrange = nullptr)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            AllRunning();
            if (arrange)
                arrange();
            Force(c.start);
            if (c.ending)
                Ends(c.ending, c.error);
            for (int i = 0; i < c.frames; ++i)
                FrameWith(c.keys);
            EXPECT_EQ(State(), c.expected);
            // Keys up and every window and cache of the lock timing forgotten
            // between cases.
            FrameWith({});
            KeHeroResetControlState();
        }
    }
    BkUInt32 FrameWith(const std::vector<Key>& held)
    {
        bool down[kKeyCount] = {};
        for (Key k : held)
            down[k] = true;
        for (int k = 0; k < kKeyCount; ++k)
            host::headless::SetKey(m_vk[k], down[k]);
        BkControlerManager::Instance()->Update();
        m_clock->m_total += kFrame;
        m_clock->m_lastDelay = kFrame;
        m_clock->m_frameTime = float(kFrame) / float(kFrequency);
        testing::internal::CaptureStdout();
        hero->EvaluateState();
        m_printed += testing::internal::GetCapturedStdout();
        return State();
    }

    WScene* scene = nullptr;
    W3dCamera* camera = nullptr;
    VarekSolvane* hero = nullptr;
    Held<Pistol> pistol{new Pistol()};
    std::string m_printed;

private:
    std::map<std::string, RecordingSkill*> m_skills;
    std::optional<herotest::LockCandidates> m_candidates{std::in_place};
    W3dSceneHooks m_savedHooks;
    int m_vk[kKeyCount] = {};
    BkGameTimer* m_clock = nullptr;
    BkInt64 m_savedFrequency = 0;
};

// The keys are the predicates' inputs: a check of the set-up the tables
// below rely on.
TEST_F(HeroTransitions, TheArrowsPushAsTheTablesSay)
{
    Force(HEROSTATE_DIE);
    Frame({Left});
    EXPECT_TRUE(KeHeroWantsRight(hero));
    Frame({Right});
    EXPECT_TRUE(KeHeroWantsLeft(hero));
    Frame({Up});
    EXPECT_TRUE(KeHeroWantsAlongFacing(hero));
    LockOn(Join({0, 0, 500}));
    Frame({Up});
    EXPECT_TRUE(KeHeroLockWantsToward(hero));
    Frame({Down});
    EXPECT_TRUE(KeHeroLockWantsAway(hero));
    Frame({Left});
    EXPECT_TRUE(KeHeroLockWantsSidePositive(hero));
    Frame({Right});
    EXPECT_TRUE(KeHeroLockWantsSideNegative(hero));
}

TEST_F(HeroTransitions, LadderPostureAndDeath)
{
    Run({
        {"climbing while the arrow is held", HEROSTATE_LADDER_CLIMB, nullptr, 0, {Up}, 3, HEROSTATE_LADDER_CLIMB},
        {"a step that ends with the arrow held climbs on", HEROSTATE_LADDER_CLIMB, "MS_LADDER_CLIMB", 0, {Up}, 3,
         HEROSTATE_LADDER_CLIMB},
        {"the arrow released: waits once the step ended", HEROSTATE_LADDER_CLIMB, "MS_LADDER_CLIMB", 0, {}, 2,
         HEROSTATE_WAIT_LADDER},
        {"the arrow released mid-step: the step goes on", HEROSTATE_LADDER_CLIMB, nullptr, 0, {}, 3,
         HEROSTATE_LADDER_CLIMB},
        {"the top reached (the step fails): quits at the top", HEROSTATE_LADDER_CLIMB, "MS_LADDER_CLIMB", 2, {Up}, 2,
         HEROSTATE_LADDER_TOP_QUIT},
        {"going down while the arrow is held", HEROSTATE_LADDER_GO_DOWN, nullptr, 0, {Down}, 3,
         HEROSTATE_LADDER_GO_DOWN},
        {"the bottom reached: quits at the bottom", HEROSTATE_LADDER_GO_DOWN, "MS_LADDER_GO_DOWN", 2, {Down}, 2,
         HEROSTATE_LADDER_BOTTOM_QUIT},
        {"down released: waits", HEROSTATE_LADDER_GO_DOWN, "MS_LADDER_GO_DOWN", 0, {}, 2, HEROSTATE_WAIT_LADDER},
        {"waiting, up climbs", HEROSTATE_WAIT_LADDER, nullptr, 0, {Up}, 1, HEROSTATE_LADDER_CLIMB},
        {"waiting, down goes down", HEROSTATE_WAIT_LADDER, nullptr, 0, {Down}, 1, HEROSTATE_LADDER_GO_DOWN},
        {"waiting, other keys", HEROSTATE_WAIT_LADDER, nullptr, 0, {Left, Lock}, 3, HEROSTATE_WAIT_LADDER},
        {"the climb start leads to the top quit", HEROSTATE_START_CLIMB_LADDER, "MS_START_CLIMB_LADDER", 0, {}, 2,
         HEROSTATE_LADDER_TOP_QUIT},
        {"the go-down start leads to the bottom quit", HEROSTATE_START_GO_DOWN_LADDER, "MS_START_GO_DOWN_LADDER", 0,
         {}, 2, HEROSTATE_LADDER_BOTTOM_QUIT},
        {"the top quit ends on foot", HEROSTATE_LADDER_TOP_QUIT, "MS_LADDER_TOP_QUIT", 0, {}, 2,
         HEROSTATE_NORMAL_WAIT_WEAPON},
        {"the bottom quit ends on foot", HEROSTATE_LADDER_BOTTOM_QUIT, "MS_LADDER_BOTTOM_QUIT", 0, {}, 2,
         HEROSTATE_NORMAL_WAIT_WEAPON},
        {"a quit stays while it runs", HEROSTATE_LADDER_TOP_QUIT, nullptr, 0, {Up}, 4, HEROSTATE_LADDER_TOP_QUIT},
        {"the crouch, then the crouched stand", HEROSTATE_CROUCH, "MS_CROUCH", 0, {}, 2, HEROSTATE_CROUCHED_STAND},
        {"the crouched stand, then the raise", HEROSTATE_CROUCHED_STAND, "MS_STAND_CROUCHED", 0, {}, 2,
         HEROSTATE_RAISE},
        {"the raise ends on foot", HEROSTATE_RAISE, "MS_RAISE", 0, {}, 2, HEROSTATE_NORMAL_WAIT_WEAPON},
        {"the destroy-wall stays while it runs", HEROSTATE_DESTROY_WALL, nullptr, 0, {Up}, 3, HEROSTATE_DESTROY_WALL},
        {"the destroy-wall ends on foot", HEROSTATE_DESTROY_WALL, "MS_DESTROY_WALL", 0, {}, 2,
         HEROSTATE_NORMAL_WAIT_WEAPON},
        {"death, whatever the keys", HEROSTATE_DIE, "MS_DIE", 0,
         {Left, Up, Sprint, Lock, Unlock, Roll, LookAround, ChangeWeapon, Contextual, Strike}, 30, HEROSTATE_DIE},
    });
}

// Holding the arrow keeps the hero climbing: each step that ends starts the
// next one (its skill started again with the ladder).
TEST_F(HeroTransitions, HoldingTheArrowClimbsStepAfterStep)
{
    for (BkUInt32 start : {HEROSTATE_LADDER_CLIMB, HEROSTATE_LADDER_GO_DOWN}) {
        SCOPED_TRACE(start);
        const bool up = start == HEROSTATE_LADDER_CLIMB;
        RecordingSkill* step = Skill(up ? "MS_LADDER_CLIMB" : "MS_LADDER_GO_DOWN");
        step->endOnce = true;
        Force(start);
        const std::vector<Key> held{up ? Up : Down};
        FrameWith(held);
        const size_t starts = std::count(step->calls.begin(), step->calls.end(), "Start");
        for (int i = 1; i <= 3; ++i) {
            Ends(up ? "MS_LADDER_CLIMB" : "MS_LADDER_GO_DOWN");
            FrameWith(held);
            EXPECT_EQ(State(), start);
            EXPECT_EQ(size_t(std::count(step->calls.begin(), step->calls.end(), "Start")), starts + size_t(i));
        }
        step->endOnce = false;
        FrameWith({});
    }
}

// A state left when its skill ended is re-armed: entered again, it runs its
// skill anew instead of passing straight on.
TEST_F(HeroTransitions, EveryExitReArmsItsState)
{
    struct Visit {
        BkUInt32 state;
        const char* skill;
        std::vector<Key> keys;
    };
    const Visit visits[] = {
        {HEROSTATE_CROUCH, "MS_CROUCH", {}},
        {HEROSTATE_CROUCHED_STAND, "MS_STAND_CROUCHED", {}},
        {HEROSTATE_RAISE, "MS_RAISE", {}},
        {HEROSTATE_DESTROY_WALL, "MS_DESTROY_WALL", {}},
        {HEROSTATE_START_CLIMB_LADDER, "MS_START_CLIMB_LADDER", {}},
        {HEROSTATE_START_GO_DOWN_LADDER, "MS_START_GO_DOWN_LADDER", {}},
        {HEROSTATE_LADDER_CLIMB, "MS_LADDER_CLIMB", {}},
        {HEROSTATE_LADDER_GO_DOWN, "MS_LADDER_GO_DOWN", {}},
        {HEROSTATE_LADDER_TOP_QUIT, "MS_LADDER_TOP_QUIT", {}},
        {HEROSTATE_LADDER_BOTTOM_QUIT, "MS_LADDER_BOTTOM_QUIT", {}},
        {HEROSTATE_WALL_START_WEAPON, "MS_WALL_START_WEAPON", {}},
        {HEROSTATE_WALL_CHANGE_WEAPON, "MS_WALL_CHANGE_WEAPON", {}},
        {HEROSTATE_WALL_END_WEAPON, "MS_WALL_END_WEAPON", {}},
        {HEROSTATE_WALL_START_LOOK_LEFT_WEAPON, "MS_WALL_START_LOOK_LEFT_WEAPON", {}},
        {HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON, "MS_WALL_START_LOOK_RIGHT_WEAPON", {}},
        {HEROSTATE_WALL_END_LOOK_LEFT_WEAPON, "MS_WALL_END_LOOK_LEFT_WEAPON", {}},
        {HEROSTATE_WALL_END_LOOK_RIGHT_WEAPON, "MS_WALL_END_LOOK_RIGHT_WEAPON", {}},
        {HEROSTATE_WALL_ROLL_LEFT_WEAPON, "MS_MOVE_ROTATE_PLAYANIM", {}},
        {HEROSTATE_WALL_ROLL_RIGHT_WEAPON, "MS_MOVE_ROTATE_PLAYANIM", {}},
        {HEROSTATE_WALL_START_LOCK_LEFT_WEAPON, "MS_WALL_START_LOCK_LEFT_WEAPON", {}},
        {HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON, "MS_WALL_START_LOCK_RIGHT_WEAPON", {}},
        {HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, "MS_WALL_END_LOCK_LEFT_WEAPON", {}},
        {HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, "MS_WALL_END_LOCK_RIGHT_WEAPON", {}},
        {HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON, "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON", {}},
        {HEROSTATE_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON, "MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON", {}},
        {HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON, "MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON", {}},
        {HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON, "MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON", {}},
        // The aim round a corner left when its aim ended (the arrow held).
        {HEROSTATE_WALL_LOCK_LEFT_WEAPON, "MS_WALL_LOCK_LEFT_WAIT_WEAPON", {Right}},
        {HEROSTATE_WALL_LOCK_RIGHT_WEAPON, "MS_WALL_LOCK_RIGHT_WAIT_WEAPON", {Left}},
    };
    for (const Visit& v : visits) {
        SCOPED_TRACE(v.state);
        AllRunning();
        Force(v.state);
        Ends(v.skill);
        FrameWith(v.keys);
        FrameWith(v.keys);
        ASSERT_NE(State(), v.state) << "the state did not end with its skill";
        // Entered again while its skill runs: it stays and runs the skill.
        AllRunning();
        const int before = Entries(v.skill);
        Force(v.state);
        FrameWith(v.keys);
        EXPECT_EQ(State(), v.state);
        EXPECT_GT(Entries(v.skill), before);
        FrameWith({});
        KeHeroResetControlState();
        LockOn(nullptr);
    }
}

TEST_F(HeroTransitions, WallStates)
{
    Run({
        {"the wall start ends in the wall wait", HEROSTATE_WALL_START_WEAPON, "MS_WALL_START_WEAPON", 0, {}, 2,
         HEROSTATE_WALL_WAIT_WEAPON},
        {"the wall change of weapon ends in the wall wait", HEROSTATE_WALL_CHANGE_WEAPON, "MS_WALL_CHANGE_WEAPON", 0,
         {}, 2, HEROSTATE_WALL_WAIT_WEAPON},
        {"stepping off ends on foot", HEROSTATE_WALL_END_WEAPON, "MS_WALL_END_WEAPON", 0, {}, 2,
         HEROSTATE_NORMAL_WAIT_WEAPON},
        {"the wall wait, change weapon", HEROSTATE_WALL_WAIT_WEAPON, nullptr, 0, {ChangeWeapon}, 1,
         HEROSTATE_WALL_CHANGE_WEAPON},
        {"the wall wait, look around", HEROSTATE_WALL_WAIT_WEAPON, nullptr, 0, {LookAround}, 1,
         HEROSTATE_WALL_LOOK_AROUND},
        {"looking around while the key is held", HEROSTATE_WALL_LOOK_AROUND, nullptr, 0, {LookAround}, 3,
         HEROSTATE_WALL_LOOK_AROUND},
        {"looking around, released", HEROSTATE_WALL_LOOK_AROUND, nullptr, 0, {}, 1, HEROSTATE_WALL_WAIT_WEAPON},
        // Strafes: the skill's error codes 2 wall invalid, 3 wall behind invalid, 4 corner.
        {"strafing left while pushing", HEROSTATE_WALL_STRAFE_LEFT_WEAPON, nullptr, 0, {Left}, 3,
         HEROSTATE_WALL_STRAFE_LEFT_WEAPON},
        {"a corner with the push held starts the look", HEROSTATE_WALL_STRAFE_LEFT_WEAPON, "MS_WALL_STRAFE_WEAPON", 4,
         {Left}, 2, HEROSTATE_WALL_START_LOOK_LEFT_WEAPON},
        {"a corner with the push released: the wall wait", HEROSTATE_WALL_STRAFE_LEFT_WEAPON, "MS_WALL_STRAFE_WEAPON",
         4, {}, 2, HEROSTATE_WALL_WAIT_WEAPON},
        {"no wall while pushing: the wall wait", HEROSTATE_WALL_STRAFE_LEFT_WEAPON, "MS_WALL_STRAFE_WEAPON", 2, {Left},
         2, HEROSTATE_WALL_WAIT_WEAPON},
        {"no wall behind while pushing: the wall wait", HEROSTATE_WALL_STRAFE_LEFT_WEAPON, "MS_WALL_STRAFE_WEAPON", 3,
         {Left}, 2, HEROSTATE_WALL_WAIT_WEAPON},
        {"the push released: the wall wait", HEROSTATE_WALL_STRAFE_LEFT_WEAPON, nullptr, 0, {}, 1,
         HEROSTATE_WALL_WAIT_WEAPON},
        {"strafing right while pushing", HEROSTATE_WALL_STRAFE_RIGHT_WEAPON, nullptr, 0, {Right}, 3,
         HEROSTATE_WALL_STRAFE_RIGHT_WEAPON},
        {"a corner on the right starts the right look", HEROSTATE_WALL_STRAFE_RIGHT_WEAPON, "MS_WALL_STRAFE_WEAPON", 4,
         {Right}, 2, HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON},
        {"pushing the other way ends the right strafe", HEROSTATE_WALL_STRAFE_RIGHT_WEAPON, nullptr, 0, {Left}, 1,
         HEROSTATE_WALL_WAIT_WEAPON},
        {"the look start leads to the look", HEROSTATE_WALL_START_LOOK_LEFT_WEAPON, "MS_WALL_START_LOOK_LEFT_WEAPON", 0,
         {Left}, 2, HEROSTATE_WALL_LOOK_LEFT_WEAPON},
        {"looking while pushing", HEROSTATE_WALL_LOOK_LEFT_WEAPON, nullptr, 0, {Left}, 3,
         HEROSTATE_WALL_LOOK_LEFT_WEAPON},
        {"the push released ends the look", HEROSTATE_WALL_LOOK_LEFT_WEAPON, nullptr, 0, {}, 1,
         HEROSTATE_WALL_END_LOOK_LEFT_WEAPON},
        {"a roll from the look where the side is free", HEROSTATE_WALL_LOOK_LEFT_WEAPON, nullptr, 0, {Left, Roll}, 1,
         HEROSTATE_WALL_ROLL_LEFT_WEAPON},
        {"a roll from the right look", HEROSTATE_WALL_LOOK_RIGHT_WEAPON, nullptr, 0, {Right, Roll}, 1,
         HEROSTATE_WALL_ROLL_RIGHT_WEAPON},
        {"a lock from the look", HEROSTATE_WALL_LOOK_LEFT_WEAPON, nullptr, 0, {Left, Lock}, 1,
         HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON},
        {"the end of a look without a target: the wall wait", HEROSTATE_WALL_END_LOOK_LEFT_WEAPON,
         "MS_WALL_END_LOOK_LEFT_WEAPON", 0, {}, 2, HEROSTATE_WALL_WAIT_WEAPON},
        {"a roll that ends away from a wall ends on foot", HEROSTATE_WALL_ROLL_LEFT_WEAPON, "MS_MOVE_ROTATE_PLAYANIM",
         0, {}, 2, HEROSTATE_NORMAL_WAIT_WEAPON},
        {"the lock start leads to the aim", HEROSTATE_WALL_START_LOCK_LEFT_WEAPON, "MS_WALL_START_LOCK_LEFT_WEAPON", 0,
         {Right}, 2, HEROSTATE_WALL_LOCK_LEFT_WEAPON},
        {"the aim round the left corner while the arrow is held", HEROSTATE_WALL_LOCK_LEFT_WEAPON, nullptr, 0, {Right},
         3, HEROSTATE_WALL_LOCK_LEFT_WEAPON},
        {"the arrow released ends the aim", HEROSTATE_WALL_LOCK_LEFT_WEAPON, nullptr, 0, {}, 1,
         HEROSTATE_WALL_END_LOCK_LEFT_WEAPON},
        {"the aim round the right corner", HEROSTATE_WALL_LOCK_RIGHT_WEAPON, nullptr, 0, {Left}, 3,
         HEROSTATE_WALL_LOCK_RIGHT_WEAPON},
        {"the end of the aim without a target: the wall wait", HEROSTATE_WALL_END_LOCK_LEFT_WEAPON,
         "MS_WALL_END_LOCK_LEFT_WEAPON", 0, {}, 2, HEROSTATE_WALL_WAIT_WEAPON},
        {"the look from a lock leads to the look", HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON,
         "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON", 0, {Left}, 2, HEROSTATE_WALL_LOOK_LEFT_WEAPON},
        // A push away from the wall comes first, as in the wall wait. Before,
        // where no step was free in front the wait had no way off the wall,
        // and a look or an aim held the hero while the arrow away also
        // pointed a little toward the corner, or was the corner's own key.
        {"pushed off the wall with no step free before him: on foot", HEROSTATE_WALL_WAIT_WEAPON, nullptr, 0, {Up},
         1, HEROSTATE_NORMAL_MOVE_WEAPON},
        {"pushed away and toward the corner: the look ends", HEROSTATE_WALL_LOOK_LEFT_WEAPON, nullptr, 0, {Left, Up},
         1, HEROSTATE_WALL_END_LOOK_LEFT_WEAPON},
        {"pushed away with the corner's own key: the aim ends", HEROSTATE_WALL_LOCK_LEFT_WEAPON, nullptr, 0,
         {Right, Up}, 1, HEROSTATE_WALL_END_LOCK_LEFT_WEAPON},
    });
}

TEST_F(HeroTransitions, WallStatesWithATarget)
{
    Candidate* target = Join({0, 0, 500});
    Run(
        {
            {"the end of a look with a target: the target-locked wait", HEROSTATE_WALL_END_LOOK_LEFT_WEAPON, nullptr,
             0, {}, 1, HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON},
            {"the end of a look once ended, with a target", HEROSTATE_WALL_END_LOOK_RIGHT_WEAPON,
             "MS_WALL_END_LOOK_RIGHT_WEAPON", 0, {}, 2, HEROSTATE_WALL_WAIT_RIGHT_TARGET_LOCKED_WEAPON},
            {"the end of the aim with a target", HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, "MS_WALL_END_LOCK_LEFT_WEAPON", 0,
             {}, 2, HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON},
            {"the target-locked wait keeps it", HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON, nullptr, 0, {}, 3,
             HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON},
            {"pushing toward the corner aims again", HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON, nullptr, 0, {Left},
             1, HEROSTATE_WALL_START_LOCK_LEFT_WEAPON},
            {"pushing toward the right corner", HEROSTATE_WALL_WAIT_RIGHT_TARGET_LOCKED_WEAPON, nullptr, 0, {Right}, 1,
             HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON},
            {"pushing away from the corner drops the target", HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON, nullptr,
             0, {Right}, 1, HEROSTATE_WALL_WAIT_WEAPON},
            {"pushing off the wall steps off", HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON, nullptr, 0, {Up}, 1,
             HEROSTATE_WALL_END_WEAPON},
        },
        [&] { LockOn(target); });

    // Dropping the target switches the aim target off.
    hero->GetAimTarget()->SetActive(1);
    LockOn(target);
    Force(HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON);
    Frame({Right});
    EXPECT_EQ(Locked(), nullptr);
    EXPECT_EQ(hero->GetAimTarget()->IsActive(), 0);
}

// The end of a look whose skill has ended while a target is held leaves for
// the target-locked wait of its side instead of running its finished skill
// again (a visit entered with its skill ended, as a script may force it).
TEST_F(HeroTransitions, TheEndOfALookEndedWithATargetHeldWaitsAtTheWall)
{
    Candidate* target = Join({0, 0, 500});
    for (BkUInt32 start : {HEROSTATE_WALL_END_LOOK_LEFT_WEAPON, HEROSTATE_WALL_END_LOOK_RIGHT_WEAPON}) {
        SCOPED_TRACE(start);
        AllRunning();
        LockOn(target);
        Force(start);
        StateObject<KeHeroRunningSkillState>(start).running = 0;
        Frame();
        EXPECT_EQ(State(), start == HEROSTATE_WALL_END_LOOK_LEFT_WEAPON ? HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON
                                                                        : HEROSTATE_WALL_WAIT_RIGHT_TARGET_LOCKED_WEAPON);
        EXPECT_EQ(StateObject<KeHeroRunningSkillState>(start).running, 1);
    }
}

TEST_F(HeroTransitions, LockFromALookAndUnlockBackToLooking)
{
    Candidate* first = Join({0, 0, 400});
    Candidate* second = Join({50, 0, 600});
    Force(HEROSTATE_WALL_LOOK_LEFT_WEAPON);
    // Lock while pushing toward the corner: the contextual point is the hero's.
    hero->GetNode()->GetFrame()->GetMatrix()->pos = {10, 0, 20};
    kit::Frame::NotePlacementChange();
    Frame({Left, Lock});
    ASSERT_EQ(State(), HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON);
    EXPECT_FLOAT_EQ(hero->m_contextTarget.x, 10.0f);
    EXPECT_FLOAT_EQ(hero->m_contextTarget.z, 20.0f);
    EXPECT_FLOAT_EQ(hero->m_contextDirection.z, 1.0f);
    // Its skill ends: the first candidate is locked and the aim begins.
    Ends("MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON");
    Frame({Right});
    Frame({Right});
    EXPECT_EQ(State(), HEROSTATE_WALL_LOCK_LEFT_WEAPON);
    EXPECT_EQ(Locked(), first);
    EXPECT_EQ(hero->m_gameWord1, KE_HERO_POSTURE_AIMING);
    // UNLOCK held for the delay: the target dropped, back to looking.
    for (int i = 0; i < 30 && State() == HEROSTATE_WALL_LOCK_LEFT_WEAPON; ++i)
        Frame({Right, Unlock});
    EXPECT_EQ(State(), HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON);
    EXPECT_EQ(Locked(), nullptr);
    EXPECT_EQ(hero->GetAimTarget()->IsActive(), 0);

    // Without a candidate, the lock from a look locks the aim target.
    AllRunning();
    Leave(first);
    Leave(second);
    LockOn(nullptr);
    Force(HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON);
    Ends("MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON");
    Frame({Left});
    Frame({Left});
    EXPECT_EQ(State(), HEROSTATE_WALL_LOCK_RIGHT_WEAPON);
    EXPECT_EQ(Locked(), hero->GetAimTarget());
}

TEST_F(HeroTransitions, LockStates)
{
    Candidate* target = Join({0, 0, 500});
    Run(
        {
            {"the lock wait while facing the target", HEROSTATE_LOCK_WAIT_WEAPON, nullptr, 0, {}, 3,
             HEROSTATE_LOCK_WAIT_WEAPON},
            {"toward the target", HEROSTATE_LOCK_WAIT_WEAPON, nullptr, 0, {Up}, 1, HEROSTATE_LOCK_MOVE_WEAPON},
            {"away from it", HEROSTATE_LOCK_WAIT_WEAPON, nullptr, 0, {Down}, 1, HEROSTATE_LOCK_BACK_PEDAL_WEAPON},
            {"to the negative side", HEROSTATE_LOCK_WAIT_WEAPON, nullptr, 0, {Right}, 1,
             HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON},
            {"to the positive side", HEROSTATE_LOCK_WAIT_WEAPON, nullptr, 0, {Left}, 1,
             HEROSTATE_LOCK_STRAFE_LEFT_WEAPON},
            {"the wait skill ended: out of the lock", HEROSTATE_LOCK_WAIT_WEAPON, "MS_LOCK_WAIT_WEAPON", 0, {}, 2,
             HEROSTATE_NORMAL_WAIT_WEAPON},
            {"walking toward it while pushing", HEROSTATE_LOCK_MOVE_WEAPON, nullptr, 0, {Up}, 3,
             HEROSTATE_LOCK_MOVE_WEAPON},
            {"the push released: the lock wait", HEROSTATE_LOCK_MOVE_WEAPON, nullptr, 0, {}, 1,
             HEROSTATE_LOCK_WAIT_WEAPON},
            {"backing away while pushing", HEROSTATE_LOCK_BACK_PEDAL_WEAPON, nullptr, 0, {Down}, 3,
             HEROSTATE_LOCK_BACK_PEDAL_WEAPON},
            {"backing away, released", HEROSTATE_LOCK_BACK_PEDAL_WEAPON, nullptr, 0, {}, 1,
             HEROSTATE_LOCK_WAIT_WEAPON},
            {"strafing left", HEROSTATE_LOCK_STRAFE_LEFT_WEAPON, nullptr, 0, {Left}, 3,
             HEROSTATE_LOCK_STRAFE_LEFT_WEAPON},
            {"strafing left, released", HEROSTATE_LOCK_STRAFE_LEFT_WEAPON, nullptr, 0, {}, 1,
             HEROSTATE_LOCK_WAIT_WEAPON},
            {"strafing right", HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON, nullptr, 0, {Right}, 3,
             HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON},
            {"the change-target move, still pushing", HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON, nullptr, 0, {Up}, 3,
             HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON},
            {"the change-target move released, aimed and facing: the lock wait",
             HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON, nullptr, 0, {}, 1, HEROSTATE_LOCK_WAIT_WEAPON},
            {"the change target, facing the target and the aim point", HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, nullptr,
             0, {}, 1, HEROSTATE_LOCK_WAIT_WEAPON},
            {"the change target facing the target and the point: a push goes on through the wait",
             HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, nullptr, 0, {Up}, 1, HEROSTATE_LOCK_MOVE_WEAPON},
            {"the change-target strafe released", HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON, nullptr, 0, {}, 1,
             HEROSTATE_LOCK_WAIT_WEAPON},
        },
        [&] {
            LockOn(target);
            KeHeroAimPoint = kit::V3d{0, 0, 500};
        });
}

TEST_F(HeroTransitions, UnlockInTheWaitAndThroughTheWaitFromAStrafe)
{
    Candidate* target = Join({0, 0, 500});
    for (BkUInt32 start : {HEROSTATE_LOCK_WAIT_WEAPON, HEROSTATE_LOCK_STRAFE_LEFT_WEAPON}) {
        SCOPED_TRACE(start);
        KeHeroResetControlState();
        LockOn(target);
        Force(start);
        const std::vector<Key> keys =
            start == HEROSTATE_LOCK_WAIT_WEAPON ? std::vector<Key>{Unlock} : std::vector<Key>{Left, Unlock};
        // UNLOCK held: the lock holds for the change-target delay (0.2 s).
        FrameWith(keys);
        EXPECT_EQ(State(), start);
        for (int i = 0; i < 30 && State() == start; ++i)
            FrameWith(keys);
        // Out of the lock; the push held turns the hero on foot.
        EXPECT_EQ(State(), start == HEROSTATE_LOCK_WAIT_WEAPON ? HEROSTATE_NORMAL_WAIT_WEAPON
                                                              : HEROSTATE_NORMAL_ROTATE_WEAPON);
        EXPECT_EQ(Locked(), nullptr);
        Frame();
    }
}

TEST_F(HeroTransitions, AdjustUntilFacingThenBackAndALostTargetChangesTarget)
{
    Candidate* target = Join({500, 0, 500});
    LockOn(target);
    KeHeroAimPoint = kit::V3d{500, 0, 500};
    Force(HEROSTATE_LOCK_WAIT_WEAPON);
    Frame();
    EXPECT_EQ(State(), HEROSTATE_LOCK_ADJUST_TARGET_WEAPON);
    Frame();
    EXPECT_EQ(State(), HEROSTATE_LOCK_ADJUST_TARGET_WEAPON);
    EXPECT_EQ(Locked(), target);
    // The adjust skill turns the hero: facing again, back to the wait.
    Face({1, 0, 1});
    Frame();
    EXPECT_EQ(State(), HEROSTATE_LOCK_WAIT_WEAPON);

    Face({0, 0, 1});
    Frame();
    ASSERT_EQ(State(), HEROSTATE_LOCK_ADJUST_TARGET_WEAPON);
    Leave(target);
    Frame();
    EXPECT_EQ(State(), HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
    // With nothing to lock, the change of target aims at the aim target.
    EXPECT_EQ(Locked(), hero->GetAimTarget());
}

// A relock (UNLOCK tapped, then LOCK within the change-target delay) while
// strafing changes target; the plain strafe follows once the aim reached it.
TEST_F(HeroTransitions, RelockWhileStrafingAndTheSwingBeforeTheStrafeGoesOn)
{
    struct Side {
        Key push;
        BkUInt32 strafe, changing;
    };
    for (const Side& side : {Side{Left, HEROSTATE_LOCK_STRAFE_LEFT_WEAPON, HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON},
                             Side{Right, HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON,
                                  HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_RIGHT_WEAPON}}) {
        SCOPED_TRACE(side.strafe);
        Candidate* first = Join({0, 0, 500});
        Candidate* second = Join({300, 0, 600});
        KeHeroResetControlState();
        LockOn(first);
        Force(side.strafe);
        Frame({side.push});
        ASSERT_EQ(State(), side.strafe);
        Frame({side.push, Unlock});
        Frame({side.push, Lock});
        EXPECT_EQ(State(), side.changing);
        EXPECT_EQ(Locked(), second);
        // The aim swings over (26.6 degrees at 6 a frame), then the strafe.
        int frames = 0;
        while (State() == side.changing && frames < 20) {
            Frame({side.push});
            ++frames;
        }
        EXPECT_EQ(State(), side.strafe);
        EXPECT_GE(frames, 4);
        EXPECT_LE(frames, 6);
        Leave(first);
        Leave(second);
        Frame();
    }
}

TEST_F(HeroTransitions, TheChangeTargetBackPedalReturnsOnlyOnceAimed)
{
    Candidate* target = Join({0, 0, 500});
    LockOn(target);
    // The aim point 28 degrees off the target: five frames of swing.
    KeHeroAimPoint = kit::V3d{500.0f * std::sin(0.4887f), 0, 500.0f * std::cos(0.4887f)};
    Force(HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON);
    int frames = 0;
    while (Frame({Down}) == HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON && frames < 20)
        ++frames;
    EXPECT_EQ(State(), HEROSTATE_LOCK_BACK_PEDAL_WEAPON);
    EXPECT_GE(frames, 4);
}

// At 60 frames a second the aim point turns 6 degrees a frame; the first
// frame whose remaining angle is below 6 puts it on the target and sets
// `aimed`.
TEST_F(HeroTransitions, TheAimPointTurnsAtMost360DegreesASecond)
{
    const float degrees = 27.0f;
    const float r = degrees * 3.14159265f / 180.0f;
    Candidate* target = Join({500.0f * std::sin(r), 40, 500.0f * std::cos(r)});
    LockOn(target);
    KeHeroAimPoint = kit::V3d{0, 40, 500};
    Force(HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
    auto& state = StateObject<KeHeroLockTargetState>(HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
    const kit::V3d t{500.0f * std::sin(r), 40, 500.0f * std::cos(r)};
    for (int frame = 1; frame <= 4; ++frame) {
        Frame();
        ASSERT_EQ(State(), HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
        EXPECT_EQ(state.aimed, 0) << frame;
        EXPECT_NEAR(std::fabs(BkAngleBetweenFlat(KeHeroAimPoint, t, nullptr)), degrees - 6.0f * float(frame), 1e-3)
            << frame;
        // Only the bearing turns: the distance and the height stay.
        EXPECT_NEAR(std::hypot(KeHeroAimPoint.x, KeHeroAimPoint.z), 500.0f, 1e-2);
        EXPECT_FLOAT_EQ(KeHeroAimPoint.y, 40.0f);
    }
    Frame();
    EXPECT_EQ(state.aimed, 1);
    EXPECT_NEAR(KeHeroAimPoint.x, t.x, 1e-4);
    EXPECT_NEAR(KeHeroAimPoint.z, t.z, 1e-4);
}

TEST_F(HeroTransitions, TargetReselectionInTurnOrBetweenTheFirstTwo)
{
    Candidate* a = Join({0, 0, 300});
    Candidate* b = Join({0, 0, 400});
    Candidate* c = Join({0, 0, 500});
    BkInt32 aimed = 1;
    // Nothing held: the first.
    KeHeroReselectTarget(hero, KeTargetChoice::ChangeTarget, &aimed);
    EXPECT_EQ(Locked(), a);
    EXPECT_EQ(aimed, 1);
    // The change-target choice goes round; each change clears `aimed`.
    for (GrActor* expected : {static_cast<GrActor*>(b), static_cast<GrActor*>(c), static_cast<GrActor*>(a)}) {
        aimed = 1;
        KeHeroReselectTarget(hero, KeTargetChoice::ChangeTarget, &aimed);
        EXPECT_EQ(Locked(), expected);
        EXPECT_EQ(aimed, 0);
    }
    // The wall choice swaps the first two; the third never comes.
    for (GrActor* expected : {static_cast<GrActor*>(b), static_cast<GrActor*>(a), static_cast<GrActor*>(b)}) {
        KeHeroReselectTarget(hero, KeTargetChoice::Wall, nullptr);
        EXPECT_EQ(Locked(), expected);
    }
    // A held target no longer among the candidates: the first.
    b->lockable = 0;
    KeHeroReselectTarget(hero, KeTargetChoice::ChangeTarget, &aimed);
    EXPECT_EQ(Locked(), a);
    // No candidate changes nothing.
    a->lockable = c->lockable = 0;
    KeHeroReselectTarget(hero, KeTargetChoice::ChangeTarget, &aimed);
    KeHeroReselectTarget(hero, KeTargetChoice::Wall, nullptr);
    EXPECT_EQ(Locked(), a);
}

// Q with nothing held locks the candidate the player aims at: of those in
// view, the one least off the hero's facing and the view's centre, though a
// nearer one stands to the side (the scheduler offers them nearest first);
// one out of view counts only when none is in view, and one whose place is
// no number never wins. The change of target then goes round from it.
TEST_F(HeroTransitions, TheLockTakesTheCandidateAheadBeforeANearerOneToTheSide)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Candidate* side = Join({350, 0, 250});
    Candidate* ahead = Join({40, 0, 1000});
    Candidate* hidden = Join({0, 0, 600});
    hidden->GetNode()->m_visible = 0;
    Candidate* lost = Join({nan, 0, nan});
    Candidate* far = Join({inf, 0, 1.0e30f});
    Frame();
    ASSERT_EQ(State(), HEROSTATE_NORMAL_WAIT_WEAPON);
    Frame({Lock});
    EXPECT_EQ(State(), HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
    EXPECT_EQ(Locked(), ahead);
    // Settled on it, a quick UNLOCK then LOCK changes to the next one.
    Frames(20);
    ASSERT_EQ(State(), HEROSTATE_LOCK_WAIT_WEAPON);
    Frame({Unlock});
    Frame({Lock});
    EXPECT_EQ(State(), HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
    EXPECT_NE(Locked(), ahead);
    Leave(lost);
    Leave(far);

    // None in view: the one out of view straight ahead.
    side->GetNode()->m_visible = 0;
    ahead->GetNode()->m_visible = 0;
    LockOn(nullptr);
    KeHeroReselectTarget(hero, KeTargetChoice::ChangeTarget, nullptr);
    EXPECT_EQ(Locked(), hidden);
    // The hero's own aim target held (no candidate): the one aimed at too.
    side->GetNode()->m_visible = ahead->GetNode()->m_visible = 1;
    hero->LockAimTarget();
    KeHeroReselectTarget(hero, KeTargetChoice::Wall, nullptr);
    EXPECT_EQ(Locked(), ahead);
}

// A candidate in the view's frustum behind a wall (a dummy beyond the
// courtyard's wall, just past the guard) is not what Q takes while one the
// hero sees stands in view, though it lies nearer the aim; alone, it is
// not taken either: the hero has no line of sight to it.
TEST_F(HeroTransitions, TheLockTakesACandidateTheHeroSeesBeforeOneBehindAWall)
{
    soup::Soup walls;
    // A wall across the line straight ahead, from x -100 to 100, 300 out.
    walls.Quad({-100, -50, 300}, {-100, 400, 300}, {100, 400, 300}, {100, -50, 300}, 7);
    UseWorld(walls);
    Candidate* walled = Join({0, 0, 600});
    Candidate* seen = Join({500, 0, 700});
    Frame();
    Frame({Lock});
    EXPECT_EQ(State(), HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
    EXPECT_EQ(Locked(), seen);

    Leave(seen);
    LockOn(nullptr);
    KeHeroReselectTarget(hero, KeTargetChoice::ChangeTarget, nullptr);
    EXPECT_NE(Locked(), walled);
    EXPECT_EQ(Locked(), nullptr);
}

// A short tap of UNLOCK alone neither lets go of the target nor leaves its
// window open for a later press: only UNLOCK held for the whole delay does.
TEST_F(HeroTransitions, AShortTapOfUnlockKeepsTheTarget)
{
    Candidate* target = Join({0, 0, 500});
    LockOn(target);
    KeHeroAimPoint = kit::V3d{0, 0, 500};
    Force(HEROSTATE_LOCK_WAIT_WEAPON);
    for (int tap = 0; tap < 3; ++tap) {
        SCOPED_TRACE(tap);
        Frames(2, {Unlock});
        Frames(30);
        Frame({Unlock});
        Frames(2);
        EXPECT_EQ(State(), HEROSTATE_LOCK_WAIT_WEAPON);
        EXPECT_EQ(Locked(), target);
    }
    // A lock request after the window does nothing either.
    Frames(30);
    Frame({Lock});
    EXPECT_EQ(State(), HEROSTATE_LOCK_WAIT_WEAPON);
    EXPECT_EQ(Locked(), target);
    // Held for the delay, it lets go.
    for (int i = 0; i < 30 && State() == HEROSTATE_LOCK_WAIT_WEAPON; ++i)
        Frame({Unlock});
    EXPECT_EQ(State(), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(Locked(), nullptr);
}

TEST_F(HeroTransitions, WithoutCandidatesTheChangeTargetAimsAlongTheAimPoint)
{
    KeHeroAimPoint = kit::V3d{300, 80, 300};
    Force(HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
    Frame();
    EXPECT_EQ(Locked(), hero->GetAimTarget());
    EXPECT_EQ(hero->GetAimTarget()->IsActive(), 1);
    const kit::V3d offset = hero->GetAimTarget()->GetOffset();
    EXPECT_NEAR(offset.x, 1000.0f * 0.70710677f, 1e-2);
    EXPECT_NEAR(offset.y, 0.0f, 1e-5);
    EXPECT_NEAR(offset.z, 1000.0f * 0.70710677f, 1e-2);
}

// The fresh aim round a corner: along the firearm's reversed right axis,
// flattened; straight along +z when that axis is vertical; along the hero's
// facing without a firearm.
TEST_F(HeroTransitions, TheFreshWallAimFollowsTheFirearm)
{
    auto& state = StateObject<KeHeroWallLockState>(HEROSTATE_WALL_LOCK_LEFT_WEAPON);
    kit::Frame* gun = pistol->GetNode()->GetFrame();
    struct Aim {
        const char* what;
        kit::V3d right;
        bool armed;
        kit::V3d expected;
    };
    Face({1, 0, 0});
    const Aim aims[] = {
        {"a horizontal right axis", {0, 0, 1}, true, {0, 0, -1}},
        {"a slanted one, flattened", {3, 4, 0}, true, {-1, 0, 0}},
        {"a vertical one", {0, 1, 0}, true, {0, 0, 1}},
        {"no firearm: the hero's facing", {0, 0, 1}, false, {1, 0, 0}},
    };
    for (const Aim& a : aims) {
        SCOPED_TRACE(a.what);
        if (!a.armed)
            hero->SelectItem(nullptr);
        kit::Matrix* m = gun->GetMatrix();
        m->right = a.right;
        kit::Frame::NotePlacementChange();
        LockOn(nullptr);
        Force(HEROSTATE_WALL_LOCK_LEFT_WEAPON);
        state.reaim = 1;
        Frame({Right});
        EXPECT_EQ(state.reaim, 0);
        EXPECT_NEAR(state.aimDirection.x, a.expected.x, 1e-5);
        EXPECT_NEAR(state.aimDirection.y, a.expected.y, 1e-5);
        EXPECT_NEAR(state.aimDirection.z, a.expected.z, 1e-5);
        // Nothing to lock: the aim target, along the fresh aim.
        EXPECT_EQ(Locked(), hero->GetAimTarget());
    }
}

TEST_F(HeroTransitions, TheTargetLockedWaitDropsATargetOutOfReachInTheSameFrame)
{
    struct Place {
        const char* what;
        kit::V3d at;
        BkUInt32 expected;
    };
    const Place places[] = {
        {"in view, near", {0, 0, 800}, HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON},
        {"3000 units away or more", {0, 0, 3001}, HEROSTATE_WALL_WAIT_WEAPON},
        {"behind the camera", {0, 0, -800}, HEROSTATE_WALL_WAIT_WEAPON},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.what);
        Candidate* target = Join(p.at);
        LockOn(target);
        Force(HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON);
        Frame();
        EXPECT_EQ(State(), p.expected);
        if (p.expected == HEROSTATE_WALL_WAIT_WEAPON) {
            EXPECT_EQ(Locked(), nullptr);
        }
        Leave(target);
    }
}

// A relock with a single candidate chooses the held target again: the aim is
// on it at once, and the change-target strafe gives way to the plain one.
// So does a swing whose last step lands on the target.
TEST_F(HeroTransitions, AnAimAlreadyOnTheTargetCountsAsAimed)
{
    Candidate* only = Join({0, 0, 500});
    LockOn(only);
    Force(HEROSTATE_LOCK_STRAFE_LEFT_WEAPON);
    Frame({Left});
    Frame({Left, Unlock});
    Frame({Left, Lock});
    EXPECT_EQ(State(), HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON);
    EXPECT_EQ(Locked(), only);
    Frame({Left});
    EXPECT_EQ(State(), HEROSTATE_LOCK_STRAFE_LEFT_WEAPON);

    // 30 degrees in steps of 6: the fifth lands on the target.
    KeHeroResetControlState();
    KeHeroAimPoint = kit::V3d{500.0f * std::sin(0.5235988f), 0, 500.0f * std::cos(0.5235988f)};
    Force(HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON);
    int frames = 0;
    while (Frame({Left}) == HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON && frames < 20)
        ++frames;
    EXPECT_EQ(State(), HEROSTATE_LOCK_STRAFE_LEFT_WEAPON);
    EXPECT_LE(frames, 7);
}

// Deep dust (a logical material) under the hero ends the lock in the states
// that test the ground, and only in those.
TEST_F(HeroTransitions, DeepDustEndsTheLockWhereTheGroundIsTested)
{
    soup::Soup ground;
    ground.Floor(-1000, -1000, 1000, 1000, 0, 1);
    UseWorld(ground);
    ASSERT_EQ(KeGetGroundMaterial(hero), 1);
    Candidate* target = Join({0, 0, 500});
    struct Visit {
        BkUInt32 state;
        std::vector<Key> keys;
        bool ends;
    };
    const Visit visits[] = {
        {HEROSTATE_LOCK_MOVE_WEAPON, {Up}, true},
        {HEROSTATE_LOCK_BACK_PEDAL_WEAPON, {Down}, true},
        {HEROSTATE_LOCK_STRAFE_LEFT_WEAPON, {Left}, true},
        {HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON, {Right}, true},
        {HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON, {Up}, true},
        {HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON, {Down}, true},
        {HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON, {Left}, true},
        {HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_RIGHT_WEAPON, {Right}, true},
        {HEROSTATE_LOCK_ROTATE_WEAPON, {}, true},
        {HEROSTATE_LOCK_WAIT_WEAPON, {}, false},
        {HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, {}, false},
    };
    for (const Visit& v : visits) {
        SCOPED_TRACE(v.state);
        LockOn(target);
        KeHeroAimPoint = kit::V3d{0, 0, 500};
        hero->GetAimTarget()->SetActive(1);
        Force(v.state);
        FrameWith(v.keys);
        if (v.ends) {
            EXPECT_EQ(Locked(), nullptr);
            EXPECT_EQ(hero->GetAimTarget()->IsActive(), 0);
            const BkUInt32 now = State();
            EXPECT_TRUE(now == HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST || now == HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST ||
                        now == HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST)
                << now;
        } else {
            EXPECT_EQ(Locked(), target);
        }
        FrameWith({});
        KeHeroResetControlState();
    }
}

// A roll from a look ends at a wall when the wall probe finds one.
TEST_F(HeroTransitions, ARollEndsAtAWallWhenOneIsFound)
{
    soup::Soup walls;
    // A wall of the wall material 60 units in front of the hero, facing it,
    // on a floor he could step off it onto.
    walls.Quad({-300, -50, 60}, {-300, 400, 60}, {300, 400, 60}, {300, -50, 60}, 8);
    walls.Floor(-300, -300, 300, 60, 0, 0);
    UseWorld(walls);
    Force(HEROSTATE_WALL_ROLL_LEFT_WEAPON);
    Ends("MS_MOVE_ROTATE_PLAYANIM");
    Frame();
    Frame();
    EXPECT_EQ(State(), HEROSTATE_WALL_START_WEAPON);
}

// Random keys and skill outcomes for 10,000 frames, a state forced now and
// then as scripts do: the machine always settles, and no state but death is
// kept 100 frames after the skill it waits for has ended.
TEST_F(HeroTransitions, ASoakOfRandomKeysAndOutcomes)
{
    Join({0, 0, 500});
    Join({300, 0, 700});
    Join({-300, 0, 900});
    herotest::Soak soak(20261215, [this](const char* name) { return Skill(name); });
    for (int frame = 0; frame < 10000; ++frame) {
        if (const BkUInt32 forced = soak.Forced())
            Force(forced);
        soak.ChangeOutcomes();
        std::vector<Key> keys;
        for (size_t k : soak.Keys(kKeyCount))
            keys.push_back(Key(k));
        FrameWith(keys);
        ASSERT_LT(soak.Kept(hero, State()), 100) << "state " << State() << " kept after its skill ended";
    }
    EXPECT_EQ(m_printed.find("do not settle"), std::string::npos) << m_printed.substr(0, 2000);
}

}  // namespace
