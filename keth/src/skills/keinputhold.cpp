/*
 * Counts the holds taken and derives the input-disabled word from that count, with a generation
 * number telling live holds from spent ones.
 */
#include "skills/keinputhold.h"

#include "bkcontrolermanager.h"
#include "bklink.h"

BK_LINK_HOOK(keinputhold)

namespace {

BkInt32 g_holds = 0;
// Every hold ever taken.
BkUInt32 g_taken = 0;
// Raised by ReleaseAll: holds taken before it are spent.
BkUInt32 g_generation = 0;

void ApplyHolds()
{
    // Without a manager the count still stands; the next call that finds one writes it.
    if (BkControlerManager* controls = BkControlerManager::Get())
        controls->m_inputDisabled = g_holds > 0 ? 1 : 0;
}

}  // namespace

void KeInputHold::Take()
{
    if (IsTaken()) {
        // Writes the word again, in case something else cleared it meanwhile.
        ApplyHolds();
        return;
    }
    m_taken = 1;
    m_generation = g_generation;
    ++g_holds;
    ++g_taken;
    ApplyHolds();
}

void KeInputHold::Release()
{
    // A spent hold must not lower the count: taken at generation 0, then ReleaseAll and another
    // Take, its Release leaves g_holds at 1.
    if (!IsTaken()) {
        m_taken = 0;
        return;
    }
    m_taken = 0;
    if (g_holds > 0)
        --g_holds;
    ApplyHolds();
}

BkInt32 KeInputHold::IsTaken() const { return m_taken && m_generation == g_generation ? 1 : 0; }

void KeInputHold::ReleaseAll()
{
    ++g_generation;
    g_holds = 0;
    ApplyHolds();
}

BkInt32 KeInputHold::Count() { return g_holds; }

BkUInt32 KeInputHold::TakenSoFar() { return g_taken; }
