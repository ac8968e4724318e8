// What the in-game HUD shows of the contextual action: whether its prompt
// ("Action (Space)" and the others) is up. Never linked into the program.
#pragma once

#include "frontend/kefrontend.h"
#include "hud/boardcontrolingame.h"

namespace hudtest {

// Whether the HUD on top of the board control shows the contextual action's
// prompt.
inline bool PromptShown()
{
    KeFrontend* frontend = KeFrontend::Get();
    if (!frontend)
        return false;
    const auto& stack = frontend->m_boardControl.Stack();
    auto* hud = stack.empty() || !stack.back() ? nullptr : BkCast<BoardControlTheme_InGame>(stack.back());
    return hud && (hud->GetHudFlags() & BoardControlTheme_InGame::kActionIconUp) != 0;
}

}  // namespace hudtest
