// The spy's scheduler: the hero and the camera, the active actors and their
// side lists, the event queue, and the budgeted walk that visits them.
#include "grspy.h"

#include "bklink.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "bkvector.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grpython.h"
#include "grscripttables.h"
#include "grspyprivate.h"
#include "gruthread.h"
#include "w3dnode.h"
#include "w3dpicker.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdio>

BK_LINK_HOOK(grspyscheduler)

namespace {

bool IsAlly(BkInt32 family) { return family == HeroFamily || family == HeroFriendFamily; }
bool IsEnemy(BkInt32 family) { return family == HeroEnemyFamily; }

// The state-change callable when an update is pending and it is set and
// not None; else null.
PyObject* StateChangeDue(GrActor* actor)
{
    PyObject* callable = actor->m_stateUpdatePending ? actor->GetStateChange() : nullptr;
    return callable && callable != Py_None ? callable : nullptr;
}

void StopRunning(GrSpy* spy)
{
    std::printf("***** STOP RUNNING *****\n");
    spy->Stop();
}

void Erase(std::vector<GrActor*>& list, GrActor* actor)
{
    list.erase(std::remove(list.begin(), list.end(), actor), list.end());
}

}  // namespace

GrProfileScope::GrProfileScope(BkProfiler& node) : m_node(node), m_started(!node.m_stopwatch.m_running)
{
    if (m_started)
        node.Start();
    else
        ++node.m_startCount;
}

GrProfileScope::GrProfileScope(BkProfiler& node, const BkInt64* startReading)
    : m_node(node), m_started(!node.m_stopwatch.m_running)
{
    if (m_started && startReading)
        node.m_stopwatch.StartAt(*startReading);
    else if (m_started)
        node.m_stopwatch.StartAt(host::QueryFastCounter());
    ++node.m_startCount;
}

void GrProfileScope::CountOnly(BkProfiler& node) { ++node.m_startCount; }

GrProfileScope::~GrProfileScope()
{
    if (m_started && m_node.m_stopwatch.m_running)
        m_node.Stop();
}

BkInt32 GrProfileScope::Stop(BkInt64* reading)
{
    const bool running = m_started && m_node.m_stopwatch.m_running;
    m_started = false;
    if (!running)
        return 0;
    *reading = host::QueryFastCounter();
    m_node.m_stopwatch.StopAt(*reading);
    return 1;
}

void GrSpy::SetHero(GrActor* actor)
{
    if (actor)
        BkRefCounted::AddRef(actor);
    GrActor* old = m_hero;
    m_hero = actor;
    if (old)
        BkRefCounted::Release(old);
}

void GrSpy::SetCamera(GrActor* actor)
{
    if (actor)
        BkRefCounted::AddRef(actor);
    GrActor* old = m_camera;
    m_camera = actor;
    if (old)
        BkRefCounted::Release(old);
}

void GrSpy::FileBySide(GrActor* actor)
{
    const BkInt32 family = actor->GetFamily();
    if (IsAlly(family) && !actor->m_inAllies) {
        actor->m_inAllies = 1;
        m_allies.push_back(actor);
    } else if (IsEnemy(family) && !actor->m_inEnemies) {
        actor->m_inEnemies = 1;
        m_enemies.push_back(actor);
    }
}

void GrSpy::LeaveSides(GrActor* actor)
{
    if (actor->m_inAllies) {
        actor->m_inAllies = 0;
        Erase(m_allies, actor);
    }
    if (actor->m_inEnemies) {
        actor->m_inEnemies = 0;
        Erase(m_enemies, actor);
    }
}

BkInt32 GrSpy::AddActor(GrActor* actor)
{
    if (!actor)
        return 0;
    actor->m_inActiveList = 1;
    kit::Frame::NotePlacementChange();  // the position caches read who is on stage
    if (std::find(m_active.begin(), m_active.end(), actor) != m_active.end()) {
        // Added back while a removal waits for the end of its visit: it stays.
        actor->m_removalPending = 0;
        return 0;
    }
    ListsChanged();
    BkRefCounted::AddRef(actor);
    FileBySide(actor);
    if (actor == m_hero) {
        m_active.insert(m_active.begin(), actor);
        if (m_walkPhase == 2)
            ++m_walkCursor;  // the cursor stays on its actor
    } else {
        m_active.push_back(actor);
    }
    return 1;
}

BkInt32 GrSpy::RemoveActor(GrActor* actor)
{
    auto it = std::find(m_active.begin(), m_active.end(), actor);
    if (it == m_active.end())
        return 0;
    const size_t position = size_t(it - m_active.begin());
    if (m_walking && position == m_walkCursor) {
        actor->m_removalPending = 1;
        return 0;
    }
    RemoveActorAt(position);
    return 1;
}

BkInt32 GrSpy::RemoveActorAt(size_t position)
{
    if (position >= m_active.size())
        return 0;
    ListsChanged();
    GrActor* actor = m_active[position];
    // Through the checked references: an event of a dead actor whose address
    // the removed one now has is not its event. The references are only
    // tested: each keeps its handle (and the key it is filed under) until
    // the queue is emptied.
    auto names = [actor](const BkRef& ref) { return ref.Object() == actor && BkHandleIsValid(ref); };
    for (QueuedEvent& event : m_queue) {
        if (!event.erased && (names(event.sender) || names(event.target))) {
            event.erased = true;
            ++m_queueErased;
            m_queuedKeys.erase(event.key);
        }
    }
    actor->m_inActiveList = 0;
    kit::Frame::NotePlacementChange();
    actor->m_removalPending = 0;
    LeaveSides(actor);
    m_active.erase(m_active.begin() + std::ptrdiff_t(position));
    if (position < m_walkCursor)
        --m_walkCursor;  // the cursor stays on its actor
    // Last: the release may destroy the actor, and its finalisers may call
    // back into the spy, which is whole again by now.
    BkRefCounted::Release(actor);
    return 1;
}

void GrSpy::SetActorFamily(GrActor* actor, BkInt32 family)
{
    if (!actor || !actor->SetFamily(family))
        return;
    // One side at a time, and only while active.
    ListsChanged();
    LeaveSides(actor);
    if (actor->m_inActiveList)
        FileBySide(actor);
}

BkInt32 GrSpy::SendEvent(const GrActorEvent& event)
{
    // Filed by kind and the target's handle, which no other object takes
    // while the queued reference holds it: a target that died meanwhile is
    // no duplicate, whatever its address.
    BkRef target(event.m_target);
    const std::uint64_t key = (std::uint64_t(BkUInt32(event.m_kind)) << 32) | BkUInt32(target.Handle());
    if (!m_queuedKeys.insert(key).second)
        return 0;
    m_queue.push_back(QueuedEvent{event.m_kind, BkRef(event.m_sender), std::move(target), event.m_value,
                                  event.m_extra, false, key});
    return 1;
}

BkInt32 GrSpy::ForEachActiveActor(ActorCallback callback, void* word, void* userWord)
{
    if (!callback)
        return 1;
    // Over a counted snapshot: a callback may change the list.
    GrActorSnapshot actors(m_active);
    for (GrActor* actor : actors.Actors()) {
        if (!actor->m_inActiveList)
            continue;
        if (!callback(actor, word, userWord))
            return 0;
    }
    return 1;
}

void GrSpy::SetRequestedBudget(BkInt64 ticks)
{
    m_requestedBudget = ticks;
    m_budgetRequested = true;
    if (m_timeBudget)
        m_timeBudget->SetBudget(ticks);
}

void GrSpy::Update()
{
    if (m_inUpdate)
        return;
    m_inUpdate = true;

    // The picked actors describe themselves. Reading the picked nodes
    // releases and clears the entries whose node died; the dumps run scripts,
    // which may destroy picked actors and their nodes: those entries are
    // released in the same frame too.
    if (W3dPicker* picker = W3dPicker::Get()) {
        const W3dPicker::PickedNodes picked = picker->GetPickedNodes();
        for (BkRef ref : picked) {
            W3dNode* node = BkCast<W3dNode>(ref.Get());
            if (GrActor* actor = GrActorOfNode(node)) {
                GrActorHold hold(actor);
                actor->DumpInfo();
            }
        }
        if (!picked.empty())
            if (W3dPicker* after = W3dPicker::Get())
                after->GetPickedNodes();
    }

    m_chainedRead = false;
    if (!IsStopped()) {
        if (m_hero && m_hero->m_inActiveList)
            VisitActor(m_hero);
        if (m_camera && m_camera->m_inActiveList)
            VisitActor(m_camera);
        if (!m_timeBudget) {
            const BkInt64 hour = BkCounterFrequencyValue() * 3600;
            m_timeBudget = new BkTimeBudget(m_budgetRequested ? m_requestedBudget : hour, this);
        }
        m_timeBudget->Run();
    }
    // A budget discarded by a script during the run (an unload) goes now.
    delete m_retiredBudget;
    m_retiredBudget = nullptr;
    m_inUpdate = false;
}

void GrSpy::DiscardTimeBudget()
{
    // A budget asked for belongs to its stage: the next one starts at one hour.
    m_requestedBudget = 0;
    m_budgetRequested = false;
    if (!m_timeBudget)
        return;
    if (m_inUpdate) {
        // Its run is on the stack: it goes when the frame's update ends.
        delete m_retiredBudget;
        m_retiredBudget = m_timeBudget;
        m_retiredBudget->SetBudget(0);  // no further step
    } else {
        delete m_timeBudget;
    }
    m_timeBudget = nullptr;
}

void GrSpy::VisitActor(GrActor* actor)
{
    GrActorHold hold(actor);
    // The last visit's end reading, when nothing but the walk's own steps
    // ran since it was taken (see m_chainedReading).
    const bool chained = m_chainedRead;
    m_chainedRead = false;
    bool quiet = true;  // nothing timed ran in this visit yet
    // A step with nothing to do (no event entry, no state change due) is
    // counted without being timed: the two clock reads would cost more than
    // the step.
    if (actor->Events().empty()) {
        GrProfileScope::CountOnly(P_1_1_1_1_1_000_SPY_PUBLIC_EV);
    } else {
        quiet = false;
        GrProfileScope timed(P_1_1_1_1_1_000_SPY_PUBLIC_EV);
        DispatchActorEvents(actor);
    }
    // An actor that left the stage during a step (removed while not the
    // walk's actor, or the level unloaded) gets no further step.
    if (!IsStopped() && actor->m_inActiveList) {
        if (!StateChangeDue(actor)) {
            GrProfileScope::CountOnly(P_1_1_1_1_2_000_SPY_CHANGE_STATE);
        } else {
            quiet = false;
            GrProfileScope timed(P_1_1_1_1_2_000_SPY_CHANGE_STATE);
            ChangeActorState(actor);
        }
    }
    if (!IsStopped() && actor->m_inActiveList) {
        // Visits that follow each other start their timing at the end
        // reading of the one before: one clock read a visit instead of two.
        // The few checks between the two visits count to this one.
        GrProfileScope timed(P_1_1_1_1_3_000_SPY_EXECUTE_STATE, chained && quiet ? &m_chainedReading : nullptr);
        ExecuteActorBehaviour(actor);
        // The stop's reading is the step's last: the time budget tests it
        // instead of reading the clock again. Only for an actor still on the
        // stage, whose hold the visit's end then releases without
        // destroying it.
        BkInt64 now = 0;
        if (timed.Stop(&now) && actor->m_inActiveList) {
            m_stepEndReading = now;
            m_stepEndRead = true;
            m_chainedReading = now;
            m_chainedRead = true;
        }
    }
}

BkInt32 GrSpy::StepEndReading(BkInt64* reading)
{
    if (!m_stepEndRead)
        return 0;
    m_stepEndRead = false;
    *reading = m_stepEndReading;
    return 1;
}

BkInt32 GrSpy::WalkStep()
{
    m_stepEndRead = false;  // set by a visit that ends the step on a reading
    if (m_walkPhase != 2)
        m_chainedRead = false;  // the queue's steps take time of their own
    if (IsStopped())
        return 0;
    switch (m_walkPhase) {
    case 0: {
        GrProfileScope timed(P_1_1_1_1_4_000_SPY_PRIVATE_EV);
        if (ProcessEventQueueStep()) {
            m_walkPhase = 1;
            m_walkSubPhase = 0;
        }
        return IsStopped() ? 0 : 1;
    }
    case 1: {
        GrProfileScope timed(P_1_1_1_1_0_000_RESIDUAL_SPY);
        m_walkCursor = 0;
        m_walkPhase = 2;
        m_walkSubPhase = 0;
        return 1;
    }
    case 2: {
        if (m_walkCursor >= m_active.size()) {
            m_walkPhase = 3;
            m_walkSubPhase = 0;
            return 1;
        }
        GrActor* actor = m_active[m_walkCursor];
        if (actor == m_hero || actor == m_camera || !actor->m_inActiveList) {
            ++m_walkCursor;
            return 1;
        }
        m_walking = true;
        VisitActor(actor);
        m_walking = false;
        // A removal asked for during the visit applies however the visit
        // ended, a stop included. Removals before the actor moved the cursor
        // with it; the removal leaves the cursor on the actor that followed.
        const bool removed = m_walkCursor < m_active.size() && m_active[m_walkCursor] == actor &&
                             actor->m_removalPending && RemoveActorAt(m_walkCursor);
        if (removed)
            m_stepEndRead = m_chainedRead = false;  // the removal took time after the reading
        if (IsStopped()) {
            m_walkCursor = m_active.size();
            return 0;
        }
        if (!removed)
            ++m_walkCursor;
        return 1;
    }
    default:
        m_walkPhase = 0;
        m_walkSubPhase = 0;
        return 0;
    }
}

BkInt32 GrSpy::ProcessEventQueueStep()
{
    if (m_walkSubPhase == 0) {
        m_queuePosition = 0;
        m_walkSubPhase = 1;
    }
    if (m_walkSubPhase == 1) {
        // Erased events are passed over without a step of their own.
        while (m_queuePosition < m_queue.size() && m_queue[m_queuePosition].erased)
            ++m_queuePosition;
        if (m_queuePosition < m_queue.size()) {
            // A copy: delivering may append to the queue.
            QueuedEvent event = m_queue[m_queuePosition];
            DeliverQueuedEvent(event);
            if (IsStopped())
                return 1;
            ++m_queuePosition;
            return 0;
        }
        m_walkSubPhase = 2;
    }
    ClearQueue();
    return 1;
}

void GrSpy::DeliverQueuedEvent(QueuedEvent& event)
{
    GrActor* target = BkCast<GrActor>(event.target.Get());
    if (!target)
        return;
    GrActor* sender = BkCast<GrActor>(event.sender.Get());
    if (target == m_hero) {
        if (event.kind == GR_EVENT_HIT) {
            GrActorHold hold(target);
            GrActorHold holdSender(sender);
            target->OnHit(sender, event.value, event.extra);
        }
        return;
    }
    if (!GrPython::IsRunning())
        return;
    GrActorHold hold(target);
    GrActorHold holdSender(sender);
    PyObject* senderObject = sender ? sender->GetScriptObject() : nullptr;
    GrForEachEventEntry(target, [&](GrActorEventEntry* entry) {
        if (entry->m_kind != event.kind)
            return true;
        PyObject* callable = entry->Callable();
        if (!callable || callable == Py_None)
            return true;
        PyObject* args = Py_BuildValue("(Of)", senderObject ? senderObject : Py_None, double(event.value));
        if (!args) {
            GrPython::ReportError();
            return true;
        }
        Py_INCREF(callable);  // the entry may go during the call
        PyObject* result = SpyCallTimed(callable, args);
        Py_DECREF(callable);
        Py_DECREF(args);
        if (!result) {
            StopRunning(this);
            return false;
        }
        Py_DECREF(result);
        return true;
    });
}

void GrSpy::ClearQueue()
{
    m_queuedKeys.clear();
    m_queue.clear();
    m_queueErased = 0;
    m_queuePosition = 0;
}

void GrSpy::ChangeActorState(GrActor* actor)
{
    PyObject* callable = StateChangeDue(actor);
    if (!callable)
        return;
    Py_INCREF(callable);  // the script may replace it during the call
    PyObject* result = SpyCallTimed(callable, nullptr);
    Py_DECREF(callable);
    if (!result) {
        StopRunning(this);
        return;
    }
    // Any number counts, converted to an integer (1.0 and 1.5 are 1); what is
    // no number, or none that an integer holds, counts as 0.
    long value = 0;
    if (PyObject* number = PyNumber_Check(result) ? PyNumber_Long(result) : nullptr) {
        value = PyLong_AsLong(number);
        Py_DECREF(number);
    }
    if (PyErr_Occurred()) {
        PyErr_Clear();
        value = 0;
    }
    actor->m_stateUpdatePending = value == 1 ? 1 : 0;
    Py_DECREF(result);
}

void GrSpy::ExecuteActorBehaviour(GrActor* actor)
{
    PyObject* behaviour = actor->GetBehaviour();
    if (!behaviour || behaviour == Py_None) {
        actor->EvaluateState();
        return;
    }
    if (actor->m_stateUpdatePending) {
        actor->AdoptBehaviourThread(nullptr);
        // The old thread's clean-up may have replaced the behaviour.
        behaviour = actor->GetBehaviour();
        PyObject* thread = behaviour && behaviour != Py_None ? SpyCreateMicrothread(behaviour) : nullptr;
        actor->AdoptBehaviourThread(thread);
        actor->m_stateUpdatePending = 0;
        actor->EvaluateState();
        return;
    }
    if (PyObject* thread = actor->GetBehaviourThread()) {
        Py_INCREF(thread);  // the step may drop the actor's hold on it
        PyObject* result = SpyStepMicrothread(thread);
        if (!result) {
            Py_DECREF(thread);
            StopRunning(this);
            return;
        }
        if (result != GrUthread::Working() && actor->GetBehaviourThread() == thread)
            actor->AdoptBehaviourThread(nullptr);
        Py_DECREF(result);
        Py_DECREF(thread);
    }
    actor->EvaluateState();
}

void GrSpy::ListsChanged()
{
    // Every actor of a copy is still in its list here, so letting the copies
    // go destroys nothing; a dispatch that holds one keeps it to its end.
    for (auto& copy : m_candidates)
        copy.reset();
}

std::shared_ptr<const GrActorSnapshot> GrSpy::GetCandidates(Candidates list)
{
    const int which = int(list);
    if (!m_candidates[which]) {
        const std::vector<GrActor*>& actors =
            list == Candidates::Allies ? m_allies : list == Candidates::Enemies ? m_enemies : m_active;
        m_candidates[which] = std::make_shared<const GrActorSnapshot>(actors);
    }
    return m_candidates[which];
}

void GrSpy::ReleaseActors()
{
    ListsChanged();
    if (m_camera)
        SetCamera(nullptr);
    if (m_hero)
        SetHero(nullptr);
    for (GrActor* actor : m_allies)
        actor->m_inAllies = 0;
    for (GrActor* actor : m_enemies)
        actor->m_inEnemies = 0;
    m_allies.clear();
    m_enemies.clear();
    // The list is emptied before the releases: a destructor's finalisers may
    // call back into the spy (and add actors, which go the same way).
    for (int round = 0; round < 16 && !m_active.empty(); ++round) {
        std::vector<GrActor*> active;
        ListsChanged();  // finalisers of the last round may have added actors
        active.swap(m_active);
        kit::Frame::NotePlacementChange();
        for (GrActor* actor : active) {
            actor->m_inActiveList = 0;
            actor->m_removalPending = 0;
            LeaveSides(actor);
        }
        for (GrActor* actor : active)
            BkRefCounted::Release(actor);
    }
    m_walkPhase = 0;
    m_walkSubPhase = 0;
    m_walkCursor = 0;
    m_walking = false;
}

float GrSpyBase::ActorDistanceSquared(GrActor* a, GrActor* b)
{
    W3dNode* na = a ? a->GetNode() : nullptr;
    W3dNode* nb = b ? b->GetNode() : nullptr;
    if (!na || !nb || !na->GetScene() || na->GetScene() != nb->GetScene())
        return -1.0f;
    return BkObjectDistanceSquared(na, nb);
}
