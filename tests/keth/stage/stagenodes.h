// The running stage's scene as the tests look at it: its root, the effects
// hanging under the root, a node of a class anywhere below one; and a
// console line's printed answer (the first level's helper).
#pragma once

#include "firstlevel.h"

#include "grspy.h"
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

using firstlevel::Console;

}  // namespace stagetest
