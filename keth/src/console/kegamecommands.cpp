// Small developer commands of the game: the running stage's cinematic strips
// in and out, and the numbered script command files.
#include "frontend/kefrontend.h"
#include "hud/kecinematicstrips.h"
#include "stage/kestage.h"

#include "bkcommand.h"
#include "bklink.h"
#include "bkref.h"

#include <cstdio>

BK_LINK_HOOK(kegamecommands)

namespace {

// The strips of the running stage, or null (with a line) without a stage.
BkInt32 WithStrips(const char* command, BkInt32 (KeCinematicStrips::*slide)())
{
    KeFrontend* frontend = KeFrontend::Get();
    BkRef ref;
    if (frontend)
        frontend->GetStage(ref);
    KeStage* stage = ref.IsValid() ? static_cast<KeStage*>(ref.Object()) : nullptr;
    if (!stage || !stage->GetStrips()) {
        std::printf("%s: no stage is running\n", command);
        return 1;
    }
    (stage->GetStrips()->*slide)();
    return 1;
}

// Runs the fixed console line, whatever the file does; 1.
BkInt32 Source(const char* line)
{
    BkCommandRegistry::Instance()->ExecuteLine(line);
    return 1;
}

}  // namespace

BK_COMMAND(CmdStripsAppear, "strips_appear", "make cinematic strips appear")
{
    return WithStrips("strips_appear", &KeCinematicStrips::Appear);
}

BK_COMMAND(CmdStripsDisappear, "strips_disappear", "make cinematic strips disappear")
{
    return WithStrips("strips_disappear", &KeCinematicStrips::Disappear);
}

BK_COMMAND(CmdSourceScript, "sourcescript", "") { return Source("source script.ini"); }
BK_COMMAND(CmdSourceScript1, "sourcescript1", "") { return Source("source script1.ini"); }
BK_COMMAND(CmdSourceScript2, "sourcescript2", "") { return Source("source script2.ini"); }
BK_COMMAND(CmdSourceScript3, "sourcescript3", "") { return Source("source script3.ini"); }
BK_COMMAND(CmdSourceScript4, "sourcescript4", "") { return Source("source script4.ini"); }
BK_COMMAND(CmdSourceScript5, "sourcescript5", "") { return Source("source script5.ini"); }
BK_COMMAND(CmdSourceScript6, "sourcescript6", "") { return Source("source script6.ini"); }
BK_COMMAND(CmdSourceScript7, "sourcescript7", "") { return Source("source script7.ini"); }
BK_COMMAND(CmdSourceScript8, "sourcescript8", "") { return Source("source script8.ini"); }
