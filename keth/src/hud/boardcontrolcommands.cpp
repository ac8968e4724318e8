// The board control's console commands: a line into the HUD's log, and the
// hero's life.
#include "frontend/kefrontend.h"

#include "bkcommand.h"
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
        // Leading blanks, a sign, decimal digits up to the first other
        // character; 0 without digits. Out-of-range values are clamped.
        const long value = std::strtol(args[1].c_str(), nullptr, 10);
        hero->SetHitPoints(static_cast<BkInt32>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value));
    }
    std::printf("Life is %d\n", hero->GetHitPoints());
    return 1;
}
