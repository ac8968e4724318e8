/*
 * Drives the program from start-up to exit. Init links the modules, runs the configuration file,
 * starts the clocks, shell, paks and resource descriptions, and only then initialises the front
 * end, which depends on them. Each Update runs the front end's frame, then at most one console
 * line, then EndFrame. A quit, from the front end, the console or the end of piped input, is
 * posted as a message rather than carried out on the spot.
 */
#include "frontend/keapplication.h"

#include "bkcommand.h"
#include "bkenvironment.h"
#include "bkhandletable.h"
#include "bklink.h"
#include "bkfile.h"
#include "bkgametimer.h"
#include "bkpakmanager.h"
#include "bkprofiler.h"
#include "bkrandom.h"
#include "bkrealtimer.h"
#include "bkshell.h"
#include "frontend/kefrontend.h"
#include "resourcemanager.h"

#include "host/host.h"

#include <cstdio>

BK_LINK_HOOK(keapplication)

void PuLinkClasses();
void W3dLinkClasses();
void RdLinkClasses();
void GrLinkClasses();
void YoLinkClasses();
void KeLinkGameModule();

namespace {
KeApplication g_application;
}

KeApplication& KeGetApplication() { return g_application; }

void BkStartupLinkList()
{
    BkLinkClasses();
    W3dLinkClasses();
    RdLinkClasses();
    PuLinkClasses();
    GrLinkClasses();
    YoLinkClasses();
    KeLinkGameModule();
}

void KeApplication::Init()
{
    BkStartupLinkList();
    BkHandleTable::Instance();
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    BkPakManager* paks = BkPakManager::Instance();
    // The configuration file runs before the clocks, the shell and the paks
    // exist; what it sets lands in the environment store.
    if (registry)
        registry->ExecuteLine("source configpc.ini");

    if (BkGameTimer* game = BkGameTimer::Instance()) {
        game->Reset();
        game->m_stopwatch.Start();
    }
    if (BkRealTimer* real = BkRealTimer::Instance())
        real->m_stopwatch.Start();
    BkRandom::Instance();
    BkProfilerRegistry::Instance();

    BkShellStart(0, 0);
    std::printf("Vantrel Debugging Shell\n");
    std::printf("\n>");

    if (paks) {
        for (const char* ext : {"ini", "kth", "sav", "pov", "ddx"})
            paks->AddExclusion(ext);
        if (BkFileExists("globals.kth")) {
            paks->SetEnabled(1);
            paks->SetDiskFallback(0);
            paks->OpenPak("globals.kth");
        } else {
            paks->SetEnabled(0);
        }
    }

    // The resource descriptions: locale.dat's entries replace resource.dat's.
    if (ResourceManager* resources = ResourceManager::Instance()) {
        resources->Init();
        resources->LoadDescriptions("resource.dat");
        resources->LoadDescriptions("locale.dat");
        BkString lockingPath;
        if (BkEnvironment::GetString("RESOURCE_MANAGER_LOCKING_FLAGS_PATH", lockingPath) &&
            !resources->SetLockingFlagsPath(lockingPath.c_str()))
            std::printf("invalid locking flags path %s\n", lockingPath.c_str());
    }

    // Comes last because the front end reads the display mode, such as MODE_WIDTH, from the
    // environment store the configuration file fills. It also enters and updates the intro state,
    // and ends the process if no renderer opens.
    if (KeFrontend* frontend = KeFrontend::Instance())
        frontend->Init();
}

void KeApplication::Update()
{
    KeFrontend* frontend = KeFrontend::Get();
    // A missing front end does not quit: the console is still polled. An answer of 0 skips both
    // the console and EndFrame.
    if (frontend && !frontend->Update()) {
        BkPostQuitMessage(0);
        return;
    }

    // One finished console line per frame, dispatched without the unknown
    // command message.
    char line[BkShell::kLineSize];
    if (BkShellPollLine(line)) {
        BkCommandArgs words(line);
        // A blank line yields no words, so only the prompt is printed again.
        if (words.Count() > 0) {
            if (BkCommandRegistry* registry = BkCommandRegistry::Instance())
                registry->Execute(words);
            std::printf("\n");
        }
        std::printf(">");
    } else if (host::IsHeadless() && BkShellInputEnded()) {
        // Without a window, the piped lines are all that drives the program:
        // once they have ended nothing else can, and it ends as quit does.
        std::printf("end of input: quitting\n");
        BkPostQuitMessage(0);
    }

    EndFrame();
}

void KeApplication::EndFrame()
{
    if (BkRealTimer* real = BkRealTimer::Get())
        real->Update();
    if (BkProfilerRegistry* profilers = BkProfilerRegistry::Get()) {
        // The profiler frame opened here stays open until the next EndFrame, so it also spans
        // whatever runs between two Updates.
        profilers->EndFrame();
        profilers->ComputeStats();
        profilers->StartFrame();
    }
}

void KeApplication::Exit()
{
    // Get, unlike Instance, never creates a front end just to shut it down. The object outlives
    // Shutdown and is deleted by its exit callback.
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->Shutdown();
}

BK_COMMAND(CmdQuit, "quit", "quit   quit the application")
{
    // Typed at the console, this lets the current Update finish, EndFrame included.
    BkPostQuitMessage(0);
    return 1;
}
