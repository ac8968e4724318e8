// The `start_with_crawler_in_level` console command: a developer shortcut
// that starts the first mission from the main menu, through the same save
// request as the menu's own entry.
#include "frontend/kefrontend.h"

#include "bkcommand.h"
#include "bklink.h"

BK_LINK_HOOK(kestartlevelcommand)

BK_COMMAND(CmdStartWithCrawlerInLevel, "start_with_crawler_in_level", "Start game in the Zadudadad In Level ")
{
    // Only from the main menu: typed anywhere else (a stage, another menu)
    // it does nothing.
    KeFrontend* frontend = KeFrontend::Get();
    if (frontend && frontend->GetCurrentState() && frontend->GetCurrentState() == frontend->GetMainMenuState())
        frontend->StartStage("MISSION01_IN_LEVEL_CODE");
    return 1;
}
