// The `gamestate` console command: names the front end's current game state,
// so that piped runs can follow the state graph.
#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"

#include "bkcommand.h"
#include "bklink.h"

#include <cstdio>

BK_LINK_HOOK(kegamestatecommand)

BK_COMMAND(CmdGameState, "gamestate", "gamestate   prints the name of the current game state")
{
    KeFrontend* frontend = KeFrontend::Get();
    GameState* current = frontend ? frontend->GetCurrentState() : nullptr;
    if (!current) {
        std::printf("no game state\n");
        return 1;
    }
    std::printf("%s is current\n", current->GetName().c_str());
    return 1;
}
