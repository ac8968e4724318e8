// Test doubles of the game front end: a game state that counts its life
// cycle and runs a scripted action in its frame, and board-control themes
// that record what reaches them. Never linked into the program.
#pragma once

#include "frontend/gamestate.h"
#include "hud/boardcontrolbars.h"
#include "hud/boardcontrolingame.h"

#include <functional>
#include <string>
#include <vector>

namespace frontendtest {

class ScriptedState : public GameState {
public:
    explicit ScriptedState(const char* name) : GameState(name) {}

    BkInt32 Init() override
    {
        ++inits;
        GameState::Init();
        // Runs the scripted entry action (once) once entered.
        if (onInit) {
            auto run = std::move(onInit);
            onInit = nullptr;
            run(*this);
        }
        return 1;
    }
    BkInt32 Resume() override
    {
        ++resumes;
        return GameState::Resume();
    }
    BkInt32 Suspend() override
    {
        ++suspends;
        return GameState::Suspend();
    }
    BkInt32 Quit() override
    {
        ++quits;
        return 1;
    }
    // Runs the next scripted action (once), then answers 1.
    BkInt32 Update() override
    {
        ++updates;
        if (action) {
            auto run = std::move(action);
            action = nullptr;
            run(*this);
        }
        return 1;
    }

    std::function<void(ScriptedState&)> action;
    std::function<void(ScriptedState&)> onInit;
    int inits = 0, resumes = 0, suspends = 0, quits = 0, updates = 0;
};

// A plain theme (a button bar).
class PlainTheme : public BoardControlTheme_Buttons {
public:
    int pushes = 0;
    void OnPushed() override { ++pushes; }
};

// An in-game theme that records its log lines and timer.
class RecordingInGameTheme : public BoardControlTheme_InGame {
public:
    BkInt32 Log(const BkString& message) override
    {
        lines.push_back(message);
        return 1;
    }
    BkInt32 SetTimerValue(float seconds) override
    {
        timer = seconds;
        return 1;
    }
    BkInt32 SetTimerBlink(BkInt32 on) override
    {
        blink = on;
        return 1;
    }
    std::vector<std::string> lines;
    float timer = -1.0f;
    BkInt32 blink = -1;
};

}  // namespace frontendtest
