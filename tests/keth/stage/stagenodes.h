// The running stage's scene as the tests look at it: its root, the effects
// hanging under the root, a node of a class anywhere below one, an actor's
// position and state, and a console line's printed answer.
#pragma once

#include "bkcommand.h"
#include "gractor.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dnode.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stagetest {

inline W3dNode* StageRoot()
{
    WScene* scene = GrSpy::GetInstance()->GetScene();
    return scene ? scene->GetRootNode() : nullptr;
}

// Which of the root's children UnderRoot lists: those of exactly the class
// (an atomic explosion is no plain explosion), or those of its subclasses too
// (every shot, whatever its gun).
enum class Match { kExactClass, kWithSubclasses };

// The root's children of the class T, as `match` says.
template <class T>
std::vector<T*> UnderRoot(Match match = Match::kExactClass)
{
    std::vector<T*> found;
    if (W3dNode* root = StageRoot())
        for (W3dNode* child : root->GetChildren())
            if (T* node = BkCast<T>(child);
                node && (match == Match::kWithSubclasses || node->GetClassRecord() == &T::s_classRecord))
                found.push_back(node);
    return found;
}

// The first node of the class T at or below the node, depth first; null
// when there is none.
template <class T>
T* FindBelow(W3dNode* node)
{
    if (!node)
        return nullptr;
    if (T* found = BkCast<T>(node))
        return found;
    for (W3dNode* child : node->GetChildren())
        if (T* found = FindBelow<T>(child))
            return found;
    return nullptr;
}

// The actor's position.
inline kit::V3d PositionOf(GrActor* actor)
{
    kit::V3d p{0, 0, 0};
    actor->GetPosition(&p);
    return p;
}

// The ID of the state the actor's state machine is in (the hero's, the
// camera's), 0 in none.
template <class Actor>
BkUInt32 StateOf(Actor* actor)
{
    GrState* state = actor->GetStateMachine()->GetCurrentState();
    return state ? state->GetId() : 0;
}

// What a console line printed.
inline std::string Console(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return testing::internal::GetCapturedStdout();
}

}  // namespace stagetest
