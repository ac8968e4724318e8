// The knife weapon's results object: clearing empties it, keeps the
// vector's storage and zeroes the words.
#include "actors/ketrackedobjectset.h"

#include <gtest/gtest.h>

namespace {

// Fills a results object with entries, lists and non-zero words, clears it and checks what is
// left, after first clearing one that was never filled.
TEST(TrackedObjectSet, ClearEmptiesAndKeepsTheVectorsStorage)
{
    KeTrackedObjectSet set;
    set.Clear();
    EXPECT_TRUE(set.m_entries.empty());
    EXPECT_EQ(set.m_flag, 0);

    set.m_entries = {1, 2, 3, 4, 5};
    const size_t capacity = set.m_entries.capacity();
    set.m_flag = 1;
    set.m_word = set.m_firstWord = set.m_secondWord = 9;
    set.m_firstList = {1, 2};
    set.m_secondList = {3};
    // Clearing through the base type shows that a caller who knows only WCollisionResults still
    // empties the fields of the derived object.
    WCollisionResults& results = set;
    results.Clear();
    EXPECT_TRUE(set.m_entries.empty());
    EXPECT_EQ(set.m_entries.capacity(), capacity);
    EXPECT_TRUE(set.m_firstList.empty());
    EXPECT_TRUE(set.m_secondList.empty());
    EXPECT_EQ(set.m_flag, 0);
    EXPECT_EQ(set.m_word, 0);
    EXPECT_EQ(set.m_firstWord, 0);
    EXPECT_EQ(set.m_secondWord, 0);
}

}  // namespace
