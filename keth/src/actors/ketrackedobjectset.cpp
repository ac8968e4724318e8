/*
 * Returns a results object to its default member values, for reuse or destruction.
 */
#include "actors/ketrackedobjectset.h"

#include "bklink.h"

BK_LINK_HOOK(ketrackedobjectset)

void KeTrackedObjectSet::Clear()
{
    m_word = 0;
    m_firstList.clear();
    m_firstWord = 0;
    m_secondList.clear();
    m_secondWord = 0;
    m_entries.clear();
    m_flag = 0;
}
