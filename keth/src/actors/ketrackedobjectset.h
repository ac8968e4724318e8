// The results object the knife weapon carries as a second base: a vector of
// entries, a flag, and two lists each with a word after it. Nothing fills it
// yet; clearing empties it while keeping the vector's storage.
#pragma once

#include "bktypes.h"
#include "wcollision.h"

#include <list>
#include <vector>

class KeTrackedObjectSet : public WCollisionResults {
public:
    ~KeTrackedObjectSet() override { KeTrackedObjectSet::Clear(); }

    // Empties both lists and the vector (its storage kept); every word and
    // the flag become 0.
    void Clear() override;

    std::vector<BkInt32> m_entries;
    BkInt32 m_flag = 0;
    BkInt32 m_word = 0;
    std::list<BkInt32> m_firstList;
    BkInt32 m_firstWord = 0;
    std::list<BkInt32> m_secondList;
    BkInt32 m_secondWord = 0;
};
