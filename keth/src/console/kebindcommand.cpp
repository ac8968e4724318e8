// The `bind` console command: the lines of the key-binding file. It ties a
// named command of the controller manager to a key (or key combination) and a
// key state of an input device; a console command of the same name as the
// bound command becomes its action.
#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bklink.h"

#include <cstdio>

BK_LINK_HOOK(kebindcommand)

BK_COMMAND(CmdBind, "bind", "bindCommand {controler}{key}{command}  bind a key or a paddle button with a command\n ")
{
    if (args.Count() != 5)
        return 0;
    BkControlerManager* manager = BkControlerManager::Instance();
    if (!manager)
        return 0;
    const BkUInt32 device = manager->FindControlerId(args[1].c_str());
    if (!device) {
        std::printf("Controler <%s> undefined !\n", args[1].c_str());
        return 0;
    }
    BkCommand* action = BkCommandRegistry::Instance()->Find(args[2]);
    const BkUInt32 state = manager->FindEventId(args[4].c_str());
    if (!state) {
        std::printf("Virtual key State <%s> undefined !\n", args[4].c_str());
        return 0;
    }
    if (!manager->BindCommand(device, args[2].c_str(), args[3].c_str(), state, action)) {
        std::printf("Command / Action registration Failed for <%s>!\n", args[2].c_str());
        return 0;
    }
    return 1;
}
