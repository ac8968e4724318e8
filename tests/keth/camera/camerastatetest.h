// The fixture of the camera state tests: the renderer open on the headless
// device with the camera's node as its current camera, the game's key
// bindings on the headless keyboard, a hero that the camera follows (its
// state, posture and target set by hand), every camera skill a recording
// skill, and frames of the game clock in milliseconds.
#pragma once

#include "camera/kecamera.h"
#include "camera/kecameracommands.h"
#include "camera/kecameraconditions.h"
#include "camera/kecamerastates.h"

#include "hero/vareksolvane.h"

#include "gamebindings.h"
#include "headlessrenderer.h"
#include "recordingskill.h"

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bkkeyboarddevice.h"
#include "bkstopwatch.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "w3dcamera.h"

#include "host/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <string>

namespace cameratest {

// A hero state that stays itself and does nothing: the hero's state is set
// by hand.
class HeldHeroState : public GrState {
public:
    explicit HeldHeroState(BkUInt32 id) : GrState(id) {}
    BkInt32 Execute(GrActor*) override { return 1; }
    BkUInt32 NextState(GrActor*) override { return GetId(); }
};

inline const char* const kCameraSkills[] = {
    "MS_CAMERA_FLY", "MS_CAMERA_SETTING_FLY", "MS_CAMERA_FOLLOW", "MS_CAMERA_INIT_FOLLOW", "MS_CAMERA_INIT_WALL",
    "MS_CAMERA_INTERPOLATE_FOLLOW", "MS_CAMERA_INTERPOLATE_WALL", "MS_CAMERA_WALL_MOVE_INTERPOLATE",
    "MS_CAMERA_INTERPOLATE_JUMP", "MS_CAMERA_INTERPOLATE_LADDER", "MS_CAMERA_INTERPOLATE_CLIMB",
    "MS_CAMERA_INTERPOLATE_PLAYER_MOVE", "MS_CAMERA_END_PLAYER_MOVE", "MS_CAMERA_AIM", "MS_CAMERA_INTERPOLATE_LOCK",
    "MS_CAMERA_LOCK", "MS_CAMERA_PLAYER_MOVE", "MS_CAMERA_CONTROL", "MS_CAMERA_WAIT_BEFORE_ADJUST", "MS_CAMERA_WAIT",
    "MS_CAMERA_WALL_LOOK_RIGHT", "MS_CAMERA_WALL_LOOK_LEFT", "MS_CAMERA_WALL", "MS_CAMERA_JUMP", "MS_CAMERA_LADDER",
    "MS_CAMERA_CLIMB", "MS_CAMERA_RETIMING", "MS_CAMERA_INIT_RAYCAST", "MS_CAMERA_BURROWER_CHASE"};

class CameraStateTest : public frontendtest::HeadlessRenderer {
protected:
    // The game counter at its real frequency; frames of 33 ms.
    static constexpr BkInt64 kSecond = 1000000000;
    static constexpr BkInt64 kFrame = 33 * (kSecond / 1000);

    void SetUp() override
    {
        HeadlessRenderer::SetUp();
        ASSERT_TRUE(frontendtest::GameBindings::Load());
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = kSecond;
        m_clock = BkGameTimer::Instance();
        m_clock->m_total = 100 * kSecond;
        m_clock->m_lastDelay = kFrame;
        KeCameraControlType = 0;
        KeCameraSetRetimingPressTime(0);
        camera = new KeCamera();
        BkRefCounted::AddRef(camera);
        camera->SetNode(W3dCamera::Create(WRenderer::Get()->GetViewport(), {}));
        WRenderer::Get()->SetCurrentCamera(BkRef(camera->GetNode()));
        for (const char* name : kCameraSkills)
            skills[name] = herotest::RecordingSkill::InsertInto(camera, name);
        hero = new VarekSolvane();
        BkRefCounted::AddRef(hero);
        camera->SetTarget(BkRef(hero));
        Hero(VarekSolvane::kStateNormalMoveWeapon, 0);
    }
    void TearDown() override
    {
        host::headless::Reset();
        BkControlerManager::Instance()->Update();
        WRenderer::Get()->SetCurrentCamera(BkRef());
        BkRefCounted::Release(hero);
        BkRefCounted::Release(camera);
        KeCameraControlType = 0;
        m_clock->Reset();
        BkCounterFrequency = m_savedFrequency;
        HeadlessRenderer::TearDown();
    }

    // Whether the game's bindings bind the command (the arrows and the
    // look-around key are the hero's).
    static bool Bound(const char* command)
    {
        std::ifstream file(KETH_SOURCE_DIR "/data/kethpc.ini");
        std::stringstream text;
        text << file.rdbuf();
        return text.str().find(std::string(" ") + command + " ") != std::string::npos;
    }

    // The hero in the state (held there) with the posture word.
    void Hero(BkUInt32 state, BkInt32 posture)
    {
        GrHeroStateMachine* machine = hero->GetStateMachine();
        if (!machine->FindState(state))
            machine->AddState(new HeldHeroState(state));
        machine->SetState(state);
        hero->m_gameWord1 = posture;
    }
    // The hero aiming at a locked target (2: aiming), or not.
    void Locking(bool on)
    {
        if (on)
            hero->LockAimTarget();
        else
            hero->SetLockedTarget(BkRef());
    }
    // A key (virtual-key name) down or up from the next frame on.
    static void Key(const char* name, bool down)
    {
        if (const BkKeyboardDevice::KeyName* key = BkKeyboardDevice::FindKeyName(name))
            host::headless::SetKey(int(key->id), down);
    }
    // One frame of `ticks`: the clock, the input, the camera.
    void Frame(BkInt64 ticks = kFrame)
    {
        m_clock->m_total += ticks;
        m_clock->m_lastDelay = ticks;
        BkControlerManager::Instance()->Update();
        camera->EvaluateState();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    void Enter(BkUInt32 id) { ASSERT_EQ(camera->GetStateMachine()->SetState(id), 1) << std::hex << id; }
    BkUInt32 Current() const
    {
        GrState* state = camera->GetStateMachine()->GetCurrentState();
        return state ? state->GetId() : 0;
    }
    template <class State>
    State* StateOf(BkUInt32 id)
    {
        return static_cast<State*>(camera->GetStateMachine()->FindState(id));
    }
    // How many times the named skill was updated.
    int Updates(const char* name)
    {
        const auto& calls = skills.at(name)->calls;
        return int(std::count(calls.begin(), calls.end(), "Update"));
    }
    GrSkillParameters& Parameters() { return camera->GetSkillSet()->m_parameters; }
    BkString CurrentSkill() { return camera->GetSkillSet()->GetCurrent()->GetName(); }

    KeCamera* camera = nullptr;
    VarekSolvane* hero = nullptr;
    std::map<std::string, herotest::RecordingSkill*> skills;
    BkGameTimer* m_clock = nullptr;

private:
    BkInt64 m_savedFrequency = 0;
};

}  // namespace cameratest
