/*
 * Keeps an owner's states in a map by id and moves between them: AddState fills the map, SetState
 * picks the current state, and Update starts from that one each frame. The machine owns its states
 * and deletes them with itself. Separately, Queue collects constants in a static list that
 * ExportAll reads without emptying, so it can run again.
 */
#include "grstatemachine.h"

#include "bklink.h"
#include "grspy.h"

#include <cstdio>
#include <utility>
#include <vector>

BK_LINK_HOOK(grstatemachine)

GrStateMachine::GrStateMachine(GrActor* owner, size_t buckets) : m_owner(owner)
{
    if (buckets)
        m_states.reserve(buckets);
}

GrStateMachine::~GrStateMachine()
{
    // Emptied before the deletes, so a state's destructor that calls back finds no deleted state.
    std::unordered_map<BkUInt32, GrState*> states;
    states.swap(m_states);
    m_current = nullptr;
    for (auto& entry : states)
        delete entry.second;
}

BkInt32 GrStateMachine::AddState(GrState* state)
{
    if (!state)
        return 0;
    if (!m_states.emplace(state->GetId(), state).second) {
        delete state;
        return 0;
    }
    return 1;
}

BkInt32 GrStateMachine::SetState(BkUInt32 id)
{
    GrState* state = FindState(id);
    if (!state)
        return 0;
    m_current = state;
    // A change made by a state during Update is not counted as forced.
    if (!m_updating)
        ++m_forcedChanges;
    return 1;
}

GrState* GrStateMachine::FindState(BkUInt32 id) const
{
    auto it = m_states.find(id);
    return it == m_states.end() ? nullptr : it->second;
}

void GrStateMachine::Warn(BkUInt32 id)
{
    if (m_warned)
        return;
    m_warned = true;
    std::printf("state machine: the states do not settle in one frame; the frame goes on with state 0x%x\n",
                unsigned(id));
}

void GrStateMachine::Update()
{
    if (!m_current)
        return;
    ++m_frames;
    // Restores the earlier value on every return, so a nested Update leaves the outer one marked
    // as running.
    struct Running {
        bool& flag;
        bool before;
        ~Running() { flag = before; }
    } running{m_updating, m_updating};
    m_updating = true;
    const size_t bound = m_states.size() + 2;
    for (size_t looks = 1;; ++looks) {
        const BkUInt32 a = m_current->GetId();
        BkUInt32 b = m_current->NextState(m_owner);
        // Follow the answers until a state keeps itself; the states passed
        // through are only asked, never executed.
        if (b != a) {
            for (size_t hops = 1;; ++hops) {
                const BkUInt32 c = b;
                GrState* next = FindState(c);
                // With 1 naming 2 and 2 naming a missing 9, b stays 9 and the machine executes 1,
                // not 2.
                if (!next)
                    break;  // names no state: the following stops there
                b = next->NextState(m_owner);
                if (b == c)
                    break;
                if (hops >= bound) {
                    Warn(c);
                    // c was found in the map; b may name no state.
                    b = c;
                    break;
                }
            }
        }
        // The state the chain ended on becomes current (when one has its id).
        if (GrState* chosen = FindState(b))
            m_current = chosen;
        if (m_current->Execute(m_owner) != 0)
            return;
        if (looks >= bound) {
            Warn(m_current->GetId());
            return;
        }
    }
}

namespace {

std::vector<std::pair<const char*, BkInt32>>& StateConstants()
{
    // Built on first use, so static initialisers can queue in any order.
    static auto* constants = new std::vector<std::pair<const char*, BkInt32>>();
    return *constants;
}

}  // namespace

bool GrStateConstants::Queue(const char* name, BkInt32 value)
{
    // Only the pointer is kept: the name must outlive the list.
    StateConstants().emplace_back(name, value);
    return true;
}

void GrStateConstants::ExportAll()
{
    for (const auto& [name, value] : StateConstants())
        GrSpy::RegisterStateConstant(name, value);
}
