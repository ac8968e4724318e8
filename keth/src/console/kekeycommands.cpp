// Console commands that press and release a key of the headless host's
// keyboard by its virtual-key name, so that piped runs steer the game through
// the real key bindings: the next frame reads the key state as a player's.
#include "bkcommand.h"
#include "bkkeyboarddevice.h"
#include "bklink.h"

#include "host/headless.h"
#include "host/host.h"

#include <cstdio>
#include <cstring>

BK_LINK_HOOK(kekeycommands)

namespace {

BkInt32 SetHeadlessKey(BkCommandArgs& args, bool down)
{
    if (args.Count() != 2)
        return 0;
    if (!host::IsHeadless()) {
        std::printf("%s works on the headless host only\n", args[0].c_str());
        return 1;
    }
    if (const BkKeyboardDevice::KeyName* key = BkKeyboardDevice::FindKeyName(args[1].c_str())) {
        host::headless::SetKey(int(key->id), down);
        return 1;
    }
    std::printf("unknown key name %s\n", args[1].c_str());
    return 0;
}

}  // namespace

BK_COMMAND(CmdPressKey, "presskey", "presskey VK_NAME   holds a key of the headless keyboard down from the next frame on")
{
    return SetHeadlessKey(args, true);
}

BK_COMMAND(CmdReleaseKey, "releasekey", "releasekey VK_NAME   lets a key of the headless keyboard up from the next frame on")
{
    return SetHeadlessKey(args, false);
}
