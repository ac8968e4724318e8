// GrSpy, the AI "spy": the script host that owns the embedded interpreter for
// the life of a stage, and the per-frame scheduler over the actors. Exactly
// one exists, a static object; GrSpy::GetInstance returns it.
//
// The script host (grspy.cpp): Init starts the interpreter (once per
// process) and gives the stage a clean slate, creates and fills the system's
// script modules (`skills`, `states`, `event`, `family`, `resource`,
// `actors_type`, `location`, `sound`), imports the level script from the
// level's folder and runs the level's begin function; UnloadLevel runs the end
// function, ends every microthread and lets the stage's scene go; Shutdown
// ends the stage's script state. The stage's scene, path finder, scenario
// manager and DOF manager resource are kept here. The script call functions
// below are how the engine calls scripts.
//
// The scheduler (grspyscheduler.cpp, grspydispatch.cpp, grspyqueries.cpp):
// each frame visits the hero and the camera, then walks the queued events and
// the other active actors within a CPU budget, resuming next frame where the
// budget ran out. A visit dispatches the actor's registered events, calls its
// state-change callable when a change is pending and steps its behaviour as a
// microthread. Scripts run from every step may remove or add actors, change
// families and send events: the walks hold counted references on what they
// visit, the walk cursor and the queue position survive removals, and the
// side lists (allies, enemies) only ever hold active actors.
#pragma once

#include "bkref.h"
#include "bktimebudget.h"
#include "bktypes.h"
#include "gractorevent.h"
#include "grpyfwd.h"
#include "grpyref.h"

#include "kit/types.h"

#include <memory>
#include <unordered_set>
#include <vector>

class BkRoot;
class GrActor;
class GrActorSnapshot;
class Pu2dListener;
class W3dLevel;
class WScene;

class GrSpyBase {
public:
    virtual void SetBeginEnd(PyObject* begin, PyObject* end) {}
    virtual ~GrSpyBase();
    virtual void Init(const char* levelScriptId) = 0;
    virtual void UnloadLevel() = 0;
    virtual void Shutdown() = 0;
    virtual void Update() = 0;
    virtual void PythonPrint(const char* text) = 0;
    virtual void SetScene(WScene* scene) = 0;
    virtual WScene* GetScene() { return nullptr; }
    virtual void SetHero(GrActor* actor) = 0;
    virtual GrActor* GetHero() { return nullptr; }
    virtual void SetCamera(GrActor* actor) = 0;
    virtual GrActor* GetCamera() { return nullptr; }
    virtual BkInt32 AddActor(GrActor* actor) = 0;
    virtual BkInt32 RemoveActor(GrActor* actor) = 0;
    virtual BkInt32 RunScriptString(const char* text) = 0;
    virtual BkRoot* GetScenaricManager() = 0;
    virtual BkInt32 AddMark(const char* name, const float matrix[16]) = 0;
    virtual PyObject* GetSkillsModule() = 0;
    virtual PyObject* GetLocationModule() = 0;
    virtual PyObject* GetStatesModule() = 0;
    virtual void SortActorsForTargeting(std::vector<BkRef>& out, const kit::V3d* centre, const kit::V3d* direction) {}
    virtual BkRoot* GetAStar() { return nullptr; }
    virtual BkInt32 SendEvent(const GrActorEvent& event) = 0;
    // Callback of ForEachActiveActor: 0 stops the walk.
    using ActorCallback = BkInt32 (*)(GrActor* actor, void* word, void* userWord);
    virtual BkInt32 ForEachActiveActor(ActorCallback callback, void* word, void* userWord) = 0;
    virtual void GetActorsNearPoint(std::vector<GrActor*>& out, const kit::V3d& point, float distance) = 0;
    virtual BkInt32 GetContextAction() { return 0; }
    virtual void SetContextAction(BkInt32 kind) {}
    virtual PyThreadState* GetThreadState() = 0;
    virtual void SetActorFamily(GrActor* actor, BkInt32 family) {}
    virtual BkInt32 LoadLevel(const char* resourceId) = 0;
    virtual BkInt32 LoadAStar(const char* resourceId) = 0;
    virtual BkInt32 LoadScenaricData(const char* resourceId) = 0;
    virtual BkInt32 LoadDofs(const char* resourceId) = 0;

    void Stop() { m_stopFlag = 1; }
    BkInt32 IsStopped() const { return m_stopFlag; }
    // The squared distance between the two actors' nodes; -1 when a node is
    // missing, outside a scene, or the two lie in different scenes.
    float ActorDistanceSquared(GrActor* a, GrActor* b);
    virtual BkInt32 GetActorsInRadius(std::vector<GrActor*>* out, GrActor* centre, float squaredRadius,
                                      BkInt32 family) = 0;
    virtual BkInt32 BroadcastEvent(GrActor* sender, float radius, BkInt32 kind, BkInt32 family) = 0;

protected:
    BkInt32 m_stopFlag = 0;
};

// What the spy needs of the scenario manager, which the scenario database
// provides: a new manager for a scenario-data resource and a level (null when
// it cannot be made), its level changed, and a mark added (name and a 4x4
// matrix of 32-bit floats). Installed by the scenario database; without them
// LoadScenaricData answers 0.
struct GrScenaricHooks {
    BkRoot* (*create)(const char* resourceId, W3dLevel* level);
    void (*setLevel)(BkRoot* manager, W3dLevel* level);
    void (*addMark)(BkRoot* manager, const char* name, const float matrix[16]);
};

// What the AI console commands need of classes built on the AI layer: the
// path finder's zone display and the camera actor's target. Installed by
// those classes; without them "showAstar" shows nothing and "followActor"
// only prints. Each installer fills its own entry in a copy of the installed
// hooks (GrGetSpyCommandHooks), so that the others' entries stay.
struct GrSpyCommandHooks {
    void (*showZones)(BkRoot* pathFinder);
    void (*setCameraTarget)(GrActor* camera, const BkRef& target);
};
void GrSetSpyCommandHooks(const GrSpyCommandHooks* hooks);
const GrSpyCommandHooks* GrGetSpyCommandHooks();
// The hero-to-actor update distance of "SetHeroToActorUpdateDistance",
// squared (1000 squared by default).
BkInt64 GrHeroToActorUpdateDistance();
// The spy for a console command, or null after printing that the AI is not
// running (before the program's static objects are made, or after they went).
class GrSpy;
GrSpy* GrRunningSpy();

class GrSpy : public GrSpyBase, public BkTimeBudgetCallback {
public:
    GrSpy();
    ~GrSpy() override;
    GrSpy(const GrSpy&) = delete;
    GrSpy& operator=(const GrSpy&) = delete;

    // The one spy of the program.
    static GrSpy* GetInstance();

    // Stores both callables (either may be null or None), releasing the previous ones.
    void SetBeginEnd(PyObject* begin, PyObject* end) override;
    void Init(const char* levelScriptId) override;
    void UnloadLevel() override;
    void Shutdown() override;
    // The frame's AI: the hero and the camera, then one budgeted, resumable
    // pass over the queued events and the other active actors.
    void Update() override;
    // One step of the pass; 0 when the pass is over or the scheduler stopped.
    BkInt32 WalkStep() override;
    BkInt32 StepEndReading(BkInt64* reading) override;
    // Prints the text and a line feed on the interpreter's standard output.
    void PythonPrint(const char* text) override;
    // The stage's scene (counted, registered with the renderer); null lets
    // the scene go with its path finder, scenario manager and DOF manager.
    void SetScene(WScene* scene) override;
    WScene* GetScene() override { return m_scene; }
    // Counted; the old one is released.
    void SetHero(GrActor* actor) override;
    GrActor* GetHero() override { return m_hero; }
    void SetCamera(GrActor* actor) override;
    GrActor* GetCamera() override { return m_camera; }
    // 1 added (with a reference, filed by side, the hero first), 0 already active.
    BkInt32 AddActor(GrActor* actor) override;
    // 1 removed; 0 when absent, or when it is the actor being walked (it
    // leaves after its visit).
    BkInt32 RemoveActor(GrActor* actor) override;
    // Queues a copy unless an event of that kind for that target is queued; 1 queued.
    BkInt32 SendEvent(const GrActorEvent& event) override;
    BkInt32 ForEachActiveActor(ActorCallback callback, void* word, void* userWord) override;
    // Takes the family (when valid) and moves the actor to the side list it
    // names, if it is active.
    void SetActorFamily(GrActor* actor, BkInt32 family) override;
    BkInt32 GetContextAction() override { return m_contextAction; }
    void SetContextAction(BkInt32 kind) override { m_contextAction = kind; }
    // The actors of the family within the squared radius of `centre`, nearest first.
    BkInt32 GetActorsInRadius(std::vector<GrActor*>* out, GrActor* centre, float squaredRadius,
                              BkInt32 family) override;
    BkInt32 BroadcastEvent(GrActor* sender, float radius, BkInt32 kind, BkInt32 family) override;
    // Active actors whose node lies strictly within distance - 0.01 of the
    // point on every axis, in list order (appended).
    void GetActorsNearPoint(std::vector<GrActor*>& out, const kit::V3d& point, float distance) override;
    // The lockable actors: seen this frame, then in front, then the rest,
    // each group nearest the hero first.
    void SortActorsForTargeting(std::vector<BkRef>& out, const kit::V3d* centre, const kit::V3d* direction) override;

    // The lists a dispatch offers its entries' candidates from.
    enum class Candidates { Active, Allies, Enemies };
    // A counted copy of that list, shared by every dispatch until one of the
    // lists changes: no actor of it dies while a dispatch holds it.
    std::shared_ptr<const GrActorSnapshot> GetCandidates(Candidates list);

    const std::vector<GrActor*>& GetActiveActors() const { return m_active; }
    const std::vector<GrActor*>& GetAllies() const { return m_allies; }
    const std::vector<GrActor*>& GetEnemies() const { return m_enemies; }
    size_t QueuedEventCount() const { return m_queue.size() - m_queueErased; }
    BkTimeBudget* GetTimeBudget() { return m_timeBudget; }
    // The walk's phase: 0 between passes, 1 to 3 while a pass is under way.
    BkInt32 GetWalkPhase() const { return m_walkPhase; }
    // The per-frame CPU budget in counter ticks: given to the time budget now,
    // or kept for it when the stage's first frame makes it; the next stage
    // (Init, UnloadLevel) forgets it.
    void SetRequestedBudget(BkInt64 ticks);

    // The visit steps (the dispatch of the actor's registered events, its
    // state change, its behaviour).
    void DispatchActorEvents(GrActor* actor);
    void ChangeActorState(GrActor* actor);
    void ExecuteActorBehaviour(GrActor* actor);

    // Runs the text in __main__; 1 when it ran without error.
    BkInt32 RunScriptString(const char* text) override;
    BkRoot* GetScenaricManager() override { return m_scenaricManager; }
    // 0 without a scenario manager; else the mark goes to it and 1.
    BkInt32 AddMark(const char* name, const float matrix[16]) override;
    // The system's modules of the running stage (borrowed; null between stages).
    PyObject* GetSkillsModule() override { return m_skillsModule; }
    PyObject* GetLocationModule() override { return m_locationModule; }
    PyObject* GetStatesModule() override { return m_statesModule; }
    PyObject* GetSoundModule() { return m_soundModule; }
    // The path finder resource (owned), or null.
    BkRoot* GetAStar() override { return m_aStar; }
    BkRoot* GetDofManager() { return m_dofManager; }
    Pu2dListener* GetListener() { return m_listener; }
    PyThreadState* GetThreadState() override { return m_threadState; }
    // The level resource into the scene (a scene made when there is none); 0
    // when the ID names no loadable level (the scene stays without a level).
    BkInt32 LoadLevel(const char* resourceId) override;
    // 0 without a scene; else the path finder resource of that ID; 1 when found.
    BkInt32 LoadAStar(const char* resourceId) override;
    // 0 without a scene or a path finder; else a new scenario manager over
    // the scene's level; 1 when it was made.
    BkInt32 LoadScenaricData(const char* resourceId) override;
    // The DOF manager resource of that ID; 1 when found.
    BkInt32 LoadDofs(const char* resourceId) override;

    BkInt32 IsBegun() const { return m_begun; }
    PyObject* GetBeginFunction() const { return m_begin.Get(); }
    PyObject* GetEndFunction() const { return m_end.Get(); }

    // Sets `name` to the integer `value` in the module `states` of the
    // running stage (nothing without one).
    static void RegisterStateConstant(const char* name, BkInt32 value);

    // The file of a resource ID, as the resource manager answers it (empty
    // when the ID names no file). Replaceable, so that a host without the
    // resource manager (tools, tests) can name level scripts itself.
    using ResourceFileFunction = BkString (*)(const char* resourceId);
    static void SetResourceFileFunction(ResourceFileFunction function);
    // Installs the scenario database's operations (null removes them).
    static void SetScenaricHooks(const GrScenaricHooks* hooks);

private:
    struct QueuedEvent {
        BkInt32 kind;
        BkRef sender;   // checked: an actor may die while its event waits
        BkRef target;
        float value;
        BkInt32 extra;
        bool erased;
        std::uint64_t key;  // kind and target handle, in m_queuedKeys while not erased
    };

    void VisitActor(GrActor* actor);
    // Removes the active actor at the position; 0 when it is the end.
    BkInt32 RemoveActorAt(size_t position);
    void FileBySide(GrActor* actor);
    void LeaveSides(GrActor* actor);
    // 1 when the queue phase is done.
    BkInt32 ProcessEventQueueStep();
    void DeliverQueuedEvent(QueuedEvent& event);
    void ReleaseActors();
    // Before any change to the active or side lists: the shared copies go.
    void ListsChanged();
    void ClearQueue();
    void DiscardTimeBudget();

    void ImportLevelScript(const BkString& file);
    void CreateSystemModules();
    void ReleaseStageResources();

    PyThreadState* m_threadState = nullptr;
    GrPyRef m_begin;
    GrPyRef m_end;
    BkInt32 m_begun = 0;
    WScene* m_scene = nullptr;             // counted
    BkRoot* m_dofManager = nullptr;        // counted
    BkRoot* m_aStar = nullptr;             // owned
    BkRoot* m_scenaricManager = nullptr;   // counted
    PyObject* m_skillsModule = nullptr;    // the module table holds the only reference
    PyObject* m_locationModule = nullptr;
    PyObject* m_statesModule = nullptr;
    PyObject* m_soundModule = nullptr;
    Pu2dListener* m_listener = nullptr;    // counted

    // The scheduler.
    BkTimeBudget* m_timeBudget = nullptr;  // owned; made at the stage's first frame
    BkTimeBudget* m_retiredBudget = nullptr;  // discarded while its run is on the stack
    BkInt64 m_requestedBudget = 0;         // when set; else one hour
    bool m_budgetRequested = false;
    GrActor* m_hero = nullptr;             // counted
    GrActor* m_camera = nullptr;           // counted
    std::vector<GrActor*> m_active;        // each counted
    std::vector<GrActor*> m_allies;        // active actors of families 1 and 2
    std::vector<GrActor*> m_enemies;       // active actors of family 4
    std::shared_ptr<const GrActorSnapshot> m_candidates[3];  // by Candidates; made when asked for
    std::vector<QueuedEvent> m_queue;      // erased entries stay marked until the queue is emptied
    std::unordered_set<std::uint64_t> m_queuedKeys;  // of the queued events not erased
    size_t m_queueErased = 0;
    size_t m_queuePosition = 0;
    BkInt32 m_contextAction = 0;
    BkInt32 m_walkPhase = 0;
    BkInt32 m_walkSubPhase = 0;
    size_t m_walkCursor = 0;
    bool m_walking = false;                // the cursor is on an actor being visited
    bool m_stepEndRead = false;            // the last step ended on m_stepEndReading
    BkInt64 m_stepEndReading = 0;          // (a counter reading)
    // The end reading of the last visit while only the walk's own checks ran
    // since: the next visit's timing starts from it.
    bool m_chainedRead = false;
    BkInt64 m_chainedReading = 0;
    bool m_inUpdate = false;
};

// Script call functions: main thread only; each reports a script error with
// the error line and clears it. Script code they run cannot yield the
// microthread the engine may be stepping (a yield there gives the unwind token).

// Calls `callable` with the one argument, or with none when `argument` is
// null; the result (a new reference) or null on a script error.
PyObject* SpyCallTimed(PyObject* callable, PyObject* argument);
// Imports `module` and calls its function `function` with the argument tuple
// (null for none); 1 with the result's text copied into `text` when the result
// is a string; 0 ("no text") otherwise, and when the module or the function is
// missing.
BkInt32 SpyCallModuleFunction(const char* module, const char* function, PyObject* args, BkString& text);
// `uthread.thread(callable)`: the new thread, or null on a script error.
PyObject* SpyCreateMicrothread(PyObject* callable);
// `thread.step()`: `working`, the behaviour's result when it ended, or null
// when the step failed.
PyObject* SpyStepMicrothread(PyObject* thread);
