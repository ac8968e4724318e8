// The first level through the stage runner, as the hero tests enter it: the
// level entered and its first frames run, the walker sent into room B out of
// the hero's way; with a console line's printed answer, the state of the
// hero's (or the camera's) state machine and an actor's position. Never
// linked into the program.
#pragma once

#include "stagerunner.h"

#include "gractor.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"

#include "hero/vareksolvane.h"

#include "bkcommand.h"
#include "grstatemachine.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace firstlevel {

// What a console line printed.
inline std::string Console(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return testing::internal::GetCapturedStdout();
}

// The ID of the state the actor's state machine is in, 0 in none.
template <class Actor>
BkUInt32 StateOf(Actor* actor)
{
    GrState* state = actor->GetStateMachine()->GetCurrentState();
    return state ? state->GetId() : 0;
}

inline kit::V3d PositionOf(GrActor* actor)
{
    kit::V3d p{};
    actor->GetPosition(&p);
    return p;
}

// A bone of an animated actor by its name in the bone vocabulary (null
// without one).
inline kit::Frame* BoneOf(GrActor* actor, std::string_view name)
{
    RdAnimController* controller = actor ? actor->GetAnimController() : nullptr;
    RdSkeletonInstance* skeleton = controller ? controller->GetSkeletonInstance() : nullptr;
    for (const RdNameTableEntry& entry : kRdBoneNames)
        if (name == entry.name)
            return skeleton ? skeleton->FindBoneFrame(entry.value) : nullptr;
    return nullptr;
}

inline VarekSolvane* EnterFirstLevel(stagetest::StageRunner& runner)
{
    if (!runner.EnterLevel("MISSION01_IN_LEVEL_CODE"))
        return nullptr;
    runner.Step(2);
    Console("spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))");
    runner.Step(1);
    return BkCast<VarekSolvane>(runner.Hero());
}

// The first level entered (EnterFirstLevel) with the characters that walk
// about gone, the walker and the guard (a test of the level is not one of
// where they happen to be), and the sentry's talk done (it would take the
// hero over). With `keepGuard` the guard stays.
inline VarekSolvane* EnterQuietFirstLevel(stagetest::StageRunner& runner, bool keepGuard = false)
{
    VarekSolvane* hero = EnterFirstLevel(runner);
    if (hero)
        Console(keepGuard ? "spy import mission01, mission01_play; mission01_play.talk['done'] = True; "
                            "scenaric.DeleteActor(walker)"
                          : "spy import mission01, mission01_play; mission01_play.talk['done'] = True; "
                            "[scenaric.DeleteActor(a) for a in (walker, mission01.guard)]");
    return hero;
}

}  // namespace firstlevel
