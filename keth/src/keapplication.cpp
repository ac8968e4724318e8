#include "keapplication.h"

#include "bkcommand.h"
#include "bkhandletable.h"
#include "bklink.h"
#include "bkshell.h"

#include <cstdio>

BK_LINK_HOOK(keapplication)

void KeLinkGameModule();
void PuLinkClasses();

namespace {
KeApplication g_application;
}

KeApplication& KeGetApplication() { return g_application; }

void BkStartupLinkList()
{
    BkLinkClasses();
    PuLinkClasses();
    KeLinkGameModule();
}

void KeApplication::Init()
{
    BkStartupLinkList();
    BkHandleTable::Instance();
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    // The configuration file runs before the shell exists, so its output goes
    // to the standard output the process started with.
    if (registry)
        registry->ExecuteLine("source configpc.ini");
    BkShellStart(0, 0);
    std::printf("Vantrel Debugging Shell\n");
    std::printf("\n>");
}

void KeApplication::Update()
{
    // One finished console line per frame, dispatched without the unknown
    // command message.
    char line[BkShell::kLineSize];
    if (BkShellPollLine(line)) {
        BkCommandArgs words(line);
        if (words.Count() > 0) {
            if (BkCommandRegistry* registry = BkCommandRegistry::Instance())
                registry->Execute(words);
            std::printf("\n");
        }
        std::printf(">");
    }
}

void KeApplication::Exit() {}

BK_COMMAND(CmdQuit, "quit", "quit   quit the application")
{
    BkPostQuitMessage(0);
    return 1;
}
