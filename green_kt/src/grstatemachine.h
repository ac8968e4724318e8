// The hero's and the camera's compiled state machines. A state starts one
// skill by name on the owner's skill set (Execute) and names the state that
// should run next (NextState). Once per frame a machine follows the answers
// of NextState until a state keeps itself, then executes it; an Execute that
// answers 0 (the state's skill ended) makes the machine look again in the
// same frame.
//
// Both loops are bounded: a chain longer than the number of states plus two
// hops, or as many Execute answers of 0 in one frame, cannot settle (a state
// that names itself and whose skill ends at once would repeat for ever). The
// machine stops there for the frame and prints one warning, once per machine.
#pragma once

#include "bktypes.h"

#include <unordered_map>

class GrActor;

class GrState {
public:
    explicit GrState(BkUInt32 id) : m_id(id) {}
    virtual ~GrState() = default;
    // Nonzero when the state's work for this frame is done; 0 when its skill
    // ended and the machine must look again.
    virtual BkInt32 Execute(GrActor* actor) = 0;
    // The id of the state that should run next; its own id to stay.
    virtual BkUInt32 NextState(GrActor* actor) = 0;

    BkUInt32 GetId() const { return m_id; }

private:
    BkUInt32 m_id;
};

class GrStateMachine {
public:
    explicit GrStateMachine(GrActor* owner, size_t buckets = 0);
    virtual ~GrStateMachine();
    GrStateMachine(const GrStateMachine&) = delete;
    GrStateMachine& operator=(const GrStateMachine&) = delete;

    // 1 when added; a state whose id is present is deleted and 0 answered.
    BkInt32 AddState(GrState* state);
    // 1 and the state of that id becomes current; 0 when none has it.
    BkInt32 SetState(BkUInt32 id);
    // How many times a state was set from outside the machine's own frame
    // (a script, a command, another actor's skill), whatever state it was.
    BkUInt32 GetForcedChanges() const { return m_forcedChanges; }
    // One frame; nothing without a current state.
    virtual void Update();

    GrState* GetCurrentState() const { return m_current; }
    GrState* FindState(BkUInt32 id) const;
    GrActor* GetOwner() const { return m_owner; }
    size_t StateCount() const { return m_states.size(); }
    // While Update runs, the number of that frame (1 for the first); 0
    // outside Update. A state compares it to know it already ran this frame.
    BkInt64 GetRunningFrame() const { return m_updating ? m_frames : 0; }

private:
    void Warn(BkUInt32 id);

    GrActor* m_owner;  // not counted
    std::unordered_map<BkUInt32, GrState*> m_states;
    GrState* m_current = nullptr;
    bool m_warned = false;
    BkInt64 m_frames = 0;
    bool m_updating = false;
    BkUInt32 m_forcedChanges = 0;
};

class GrHeroStateMachine : public GrStateMachine {
public:
    explicit GrHeroStateMachine(GrActor* hero) : GrStateMachine(hero) {}
};

class GrCameraStateMachine : public GrStateMachine {
public:
    explicit GrCameraStateMachine(GrActor* camera) : GrStateMachine(camera, 100) {}
};

// The HEROSTATE_ and CAMERASTATE_ ids exported into the module `states` at
// each stage start: registrations queued at static start-up, run by the
// script host.
class GrStateConstants {
public:
    // Queues `name` = `value`; always true, for a static initialiser.
    static bool Queue(const char* name, BkInt32 value);
    // Runs every queued registration (GrSpy::RegisterStateConstant each).
    static void ExportAll();
};

#define GR_REGISTER_STATE_CONSTANT(tag, name, value) \
    namespace {                                      \
    const bool g_grQueuedState_##tag = GrStateConstants::Queue(name, BkInt32(value)); \
    }
