// The ground materials in the running game: the front end's start-up fills
// the table, every sound it names is one the game folder has, and a hero's
// step plays on the game listener.
#include "actors/kegroundsounds.h"
#include "hero/vareksolvane.h"
#include "stagerunner.h"

#include "pulistener.h"
#include "pusoundbuffer.h"
#include "pusoundsource.h"

#include <gtest/gtest.h>

using stagetest::StageRunner;

TEST(StageGroundSounds, TheFrontEndFillsTheTableWithSoundsTheGameHas)
{
    StageRunner runner;
    GrLogicalMaterialTable* table = KeGetLogicalMaterialTable();
    ASSERT_EQ(GrGetLogicalMaterialTable(), table);
    size_t sounds = 0;
    for (BkInt32 slot = 0; slot < 8; ++slot) {
        auto* set = dynamic_cast<KeGroundSoundSet*>(table->Get(slot));
        ASSERT_NE(set, nullptr) << slot;
        for (Pu2dSoundSource* source : set->Sources()) {
            EXPECT_NE(source->m_buffer, nullptr) << "slot " << slot << " source " << sounds;
            BkUInt32 third = 0;
            source->GetParam3(&third);
            EXPECT_EQ(third, 1u) << "slot " << slot << " source " << sounds;
            ++sounds;
        }
    }
    EXPECT_EQ(sounds, 4u * 4 + 12 + 13 + 10);
    EXPECT_EQ(table->Get(8), nullptr);
    // A step of the hero on metal plays one walk sound through the game listener.
    auto* hero = new VarekSolvane();
    BkRefCounted::AddRef(hero);
    auto* metal = dynamic_cast<KeGroundSoundSet*>(table->Get(6));
    for (Pu2dSoundSource* source : metal->Sources())
        source->m_playRequest = 0;
    metal->OnWalkStep(hero, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    size_t playing = 0;
    for (Pu2dSoundSource* source : metal->Sources())
        if (source->m_playRequest) {
            ++playing;
            EXPECT_EQ(source->m_listener, KeFrontend::Get()->GetGameSoundListener());
        }
    EXPECT_EQ(playing, 1u);
    BkRefCounted::Release(hero);
    runner.Step(1);
}
