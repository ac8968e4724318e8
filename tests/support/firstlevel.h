// The first level through the stage runner, as the hero tests enter it: the
// level entered and its first frames run, the walker sent into room B out of
// the hero's way; with a console line run quietly, the hero's state and an
// actor's position. Never linked into the program.
#pragma once

#include "stagerunner.h"

#include "hero/vareksolvane.h"

#include "bkcommand.h"
#include "grstatemachine.h"

#include <gtest/gtest.h>

#include <string>

namespace firstlevel {

inline void Console(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    testing::internal::GetCapturedStdout();
}

inline BkUInt32 StateOf(VarekSolvane* hero)
{
    GrState* state = hero->GetStateMachine()->GetCurrentState();
    return state ? state->GetId() : 0;
}

inline kit::V3d PositionOf(GrActor* actor)
{
    kit::V3d p{};
    actor->GetPosition(&p);
    return p;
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

}  // namespace firstlevel
