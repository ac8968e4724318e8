// The board control's console commands: a line into the HUD's log, and the
// hero's life.
#include "frontend/kefrontend.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bklink.h"
#include "gractor.h"
#include "grspy.h"

#include <cstdio>
#include <cstdlib>
#include <climits>

BK_LINK_HOOK(boardcontrolcommands)

BK_COMMAND(CmdLog, "log", "Log a msg in the Boardcontrol : log message")
{
    if (args.Count() != 2)
        return 0;
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->m_boardControl.Log(args[1]);
    return 1;
}

BK_COMMAND(CmdSetLife, "set_life", "Set hero life level : set_life <life_level>")
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    if (!hero) {
        std::printf("no hero\n");
        return 0;
    }
    if (args.Count() == 2) {
        // A whole number; SetHitPoints clamps it to the maximum.
        BkInt32 value = 0;
        if (!BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &value))
            return 0;
        hero->SetHitPoints(value);
    }
    std::printf("Life is %d\n", hero->GetHitPoints());
    return 1;
}
