// The AI console commands: the level's scripts, the actors and the
// scheduler's budget while a stage runs.
#include "bkcommand.h"
#include "bkconvert.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grpython.h"
#include "grspy.h"
#include "grspyprivate.h"
#include "w3dpicker.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Registers the console commands that drive the running AI: running script text, loading a level,
// hurting or healing actors, naming, listing, following and picking them, and tuning the
// scheduler. Apart from the update distance, which is kept here, a command first gets the spy from
// GrRunningSpy and answers 0 when there is none. Commands that take an actor's name find it by
// asking the Python module spyServices about the active actors in turn, so a plain lookup runs
// script code that may change the actor lists. Hits are not applied on the spot but queued as
// events for the scheduler.
BK_LINK_HOOK(grspycommands)

namespace {

// Only the pointer is kept, so the installed structure must stay alive until another one, or null,
// replaces it.
const GrSpyCommandHooks* g_commandHooks = nullptr;
// In squared units, so it compares with squared distances without a root: 1000 * 1000.
BkInt64 g_heroToActorUpdateDistance = 1000000;

// The actor's script name (`spyServices.getNameFromActor`), or 0.
BkInt32 ScriptText(GrActor* actor, const char* function, BkString& text)
{
    // An actor without a script object has no name to ask for, and no call may be made into Python
    // unless the interpreter is running.
    PyObject* object = actor->GetScriptObject();
    if (!object || !GrPython::IsRunning())
        return 0;
    // The tuple takes its own reference on the object, so releasing the tuple below leaves the
    // actor's script object as it was.
    PyObject* args = PyTuple_Pack(1, object);
    if (!args) {
        GrPython::ReportError();
        return 0;
    }
    const BkInt32 found = SpyCallModuleFunction("spyServices", function, args, text);
    Py_DECREF(args);
    return found;
}

// Carries the wanted name into the walk's callback and the match back out. The name is borrowed
// and must outlive the walk.
struct NameSearch {
    const BkString* name;
    BkRef found;
};

// Answers 0 to stop the walk at the first match, so when several actors share a name, the first
// one visited wins. An actor whose name cannot be read is passed over and the walk goes on.
BkInt32 MatchName(GrActor* actor, void* word, void*)
{
    auto* search = static_cast<NameSearch*>(word);
    BkString text;
    if (ScriptText(actor, "getNameFromActor", text) && text == *search->name) {
        search->found.Assign(actor);
        return 0;
    }
    return 1;
}

// The active actor of that script name; null after listing the active actors.
GrActor* FindByScriptName(GrSpy* spy, const BkString& name)
{
    // The match is held in a checked reference because scripts run during the walk: an actor that
    // dies before it ends reads back as null and counts as not found.
    NameSearch search{&name, BkRef()};
    spy->ForEachActiveActor(MatchName, &search, nullptr);
    // The pointer handed back carries no reference, so a caller must use it before any more script
    // code runs.
    if (GrActor* actor = BkCast<GrActor>(search.found.Get()))
        return actor;
    std::printf("Spy actor %s doesn't exist\n", name.c_str());
    // Goes through the registry by command name, which runs scripts again for each actor listed.
    if (BkCommandRegistry* registry = BkCommandRegistry::Get())
        registry->ExecuteLine("DumpActiveActors");
    return nullptr;
}

// Queues a hit of value 10 with no sender set. SendEvent drops an event whose kind and target are
// already queued, so repeating the command before delivery still gives one hit.
void SendHit(GrSpy* spy, GrActor* target)
{
    GrActorEvent event;
    event.m_kind = GR_EVENT_HIT;
    event.m_target = target;
    event.m_value = 10.0f;
    spy->SendEvent(event);
}

}  // namespace

void GrSetSpyCommandHooks(const GrSpyCommandHooks* hooks) { g_commandHooks = hooks; }
const GrSpyCommandHooks* GrGetSpyCommandHooks() { return g_commandHooks; }
BkInt64 GrHeroToActorUpdateDistance() { return g_heroToActorUpdateDistance; }

GrSpy* GrRunningSpy()
{
    GrSpy* spy = GrSpy::GetInstance();
    if (!spy)
        std::printf("No spy: the AI is not running\n");
    return spy;
}

BK_COMMAND(CmdRestart, "restart", "ReStart PythonWin")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    spy->UnloadLevel();
    return 1;
}

BK_COMMAND(CmdSpy, "spy", "{command_line} execute a spy command")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    BkString text;
    // Argument 0 is the command's own name. The other words are joined again with one space after
    // each: "spy print 1" runs "print 1 ".
    for (size_t i = 1; i < args.Count(); ++i) {
        text += args[i];
        text += ' ';
    }
    // The script's outcome is not passed on: the command answers 1 even when the text raises an
    // error.
    spy->RunScriptString(text.c_str());
    return 1;
}

BK_COMMAND(CmdShowAstar, "showAstar", "")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    BkRoot* pathFinder = spy->GetAStar();
    if (pathFinder && g_commandHooks && g_commandHooks->showZones)
        g_commandHooks->showZones(pathFinder);
    return 1;
}

BK_COMMAND(CmdHurtHero, "hurthero", "hurt the hero")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    if (GrActor* hero = spy->GetHero())
        SendHit(spy, hero);
    return 1;
}

BK_COMMAND(CmdHurtEverybody, "hurteverybody", "hurt everybody")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    // A copy: nothing runs between the sends, but the list is the spy's.
    const std::vector<GrActor*> active = spy->GetActiveActors();
    for (GrActor* actor : active)
        SendHit(spy, actor);
    return 1;
}

BK_COMMAND(CmdHealHero, "healHero", "set the hero's hit points to its maximum ")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    // Writes the hit points directly, with no event, so it takes effect at once, unlike the hits
    // above.
    if (GrActor* hero = spy->GetHero())
        hero->SetHitPoints(hero->GetMaxHitPoints());
    return 1;
}

BK_COMMAND(CmdCountActiveActors, "CountActiveActors", "count active actors")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    std::printf("Number of active actors : %d\n", BkInt32(spy->GetActiveActors().size()));
    return 1;
}

BK_COMMAND(CmdDumpActiveActors, "DumpActiveActors", "dump class of all active actors")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    const char* dashes = "------------------------------------------------\n";
    std::printf("%s", dashes);
    std::printf("Active Actors\n");
    std::printf("%s", dashes);
    // Counted references are needed here: the two name calls per actor run scripts, which may
    // remove actors from the spy's list or let them go while the loop is on them.
    GrActorSnapshot actors(spy->GetActiveActors());
    int count = 0;
    for (GrActor* actor : actors.Actors()) {
        BkString name, className;
        if (!ScriptText(actor, "getNameFromActor", name))
            name = "unknown info";
        if (!ScriptText(actor, "getClassNameFromActor", className))
            className = "unknown info";
        std::printf("%d / %s (%p) : actor class %s (%s) \n", ++count, name.c_str(), static_cast<void*>(actor),
                    className.c_str(), actor->GetClassRecord()->Name());
    }
    std::printf("%s", dashes);
    return 1;
}

BK_COMMAND(CmdFollowActor, "followActor", "{spy_name} follow a Spy Actor\n")
{
    if (args.Count() != 2)
        return 0;
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    // Checked before the search so that no script runs when there is no camera to steer.
    if (!spy->GetCamera())
        return 1;
    GrActor* actor = FindByScriptName(spy, args[1]);
    if (!actor)
        return 1;
    // The search ran scripts, which may have let the camera go.
    GrActor* camera = spy->GetCamera();
    if (!camera)
        return 1;
    if (g_commandHooks && g_commandHooks->setCameraTarget)
        g_commandHooks->setCameraTarget(camera, BkRef(actor));
    std::printf("Following spy actor %s \n", args[1].c_str());
    return 1;
}

BK_COMMAND(CmdPickActor, "pickActor", "{spy_name} pick a Spy Actor\n")
{
    if (args.Count() != 2)
        return 0;
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    GrActor* actor = FindByScriptName(spy, args[1]);
    if (!actor)
        return 1;
    // The node is optional: an actor may be active without one, and then there is nothing to hand
    // to the picker.
    if (W3dNode* node = actor->GetNode()) {
        W3dPicker::Instance()->AddPickedNode(node);
        std::printf("picking spy actor %s \n", args[1].c_str());
    } else {
        std::printf("spy actor %s doesn't have a W3dNode\n", args[1].c_str());
    }
    return 1;
}

BK_COMMAND(CmdSetSpyCpuRequestedTime, "SetSpyCpuRequestedTime",
           "Set Max Spy CPU Time by Trame : SetSpyCpuRequestedTime NbMs")
{
    if (args.Count() != 2) {
        std::printf("Nb arguments incorrects :-(");
        return 0;
    }
    // Milliseconds from 0 (no walk at all) to what the tick counter holds.
    const double frequency = double(std::max<BkInt64>(BkCounterFrequencyValue(), 1));
    // 9.2e18 lies just under the 64-bit limit of about 9.22e18. At 10,000,000 ticks a second the
    // highest value accepted is about 9.2e14 ms.
    const float most = float(std::min(9.2e18 / frequency * 1000.0, double(FLT_MAX)));
    float milliseconds = 0.0f;
    if (!BkReadFloatArgument(args, 1, 0.0f, most, &milliseconds))
        return 0;
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    const float seconds = float(double(milliseconds) * 0.001);
    // For example, 5 ms gives 0.005 s, which at 10,000,000 ticks a second is a budget of about
    // 50,000 ticks.
    const BkInt64 budget = BkSaturateToInt64(double(seconds) * frequency);
    // Remembered when the stage has no time budget yet, and applied when it is made.
    spy->SetRequestedBudget(budget);
    std::printf("Spy Cpu Requested Time seted to %g ms\n", double(seconds) * 1000.0);
    return 1;
}

BK_COMMAND(CmdLoadLevel, "loadlevel", "loads a level. specify level resourceid as param")
{
    if (args.Count() != 2)
        return 0;
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    // Unlike the actor commands, which answer 1 even when the name is not found, a failed load
    // makes the command itself answer 0.
    if (spy->LoadLevel(args[1].c_str())) {
        std::printf("loadlevel succesfull\n");
        return 1;
    }
    std::printf("loadlevel failed\n");
    return 0;
}

// Needs no running spy: the distance lives in this file, so it can be set before a stage starts
// and stays in force across stages.
BK_COMMAND(CmdSetHeroToActorUpdateDistance, "SetHeroToActorUpdateDistance",
           "Set The hero to actor update distance : SetHeroToActorUpdateDistance Meters")
{
    if (args.Count() != 2) {
        std::printf("Nb arguments incorrects :-(");
        return 0;
    }
    // A distance: a whole number of metres from 0, whose square the 64-bit
    // distance holds.
    BkInt32 n = 0;
    if (!BkReadInt32Argument(args, 1, 0, INT32_MAX, &n))
        return 0;
    std::printf("HeroToActorUpdateDistance is now %d m ", n);
    // Both factors are widened before multiplying: 50000 squared is 2,500,000,000, already too
    // large for 32 bits. The largest input squares to about 4.6e18, which still fits in 64.
    g_heroToActorUpdateDistance = BkInt64(n) * BkInt64(n);
    std::printf("( %lld )\n", static_cast<long long>(g_heroToActorUpdateDistance));
    return 1;
}
