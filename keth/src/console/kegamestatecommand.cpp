// The `gamestate` console command: names the front end's current game state
// and the states pushed over it, so that piped runs can follow the state
// graph.
#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"

#include "bkcommand.h"
#include "bklink.h"

#include <cstdio>

BK_LINK_HOOK(kegamestatecommand)

BK_COMMAND(CmdGameState, "gamestate", "gamestate   prints the name of the current game state and of the states pushed over it")
{
    KeFrontend* frontend = KeFrontend::Get();
    GameState* current = frontend ? frontend->GetCurrentState() : nullptr;
    if (!current) {
        std::printf("no game state\n");
        return 1;
    }
    std::printf("%s is current\n", current->GetName().c_str());
    // The states pushed over it, the one running on top last.
    for (GameState* state = current; state->m_suspended && state->m_pushedLink && state->m_pushedLink->target;) {
        state = state->m_pushedLink->target;
        std::printf("%s is pushed\n", state->GetName().c_str());
    }
    return 1;
}
