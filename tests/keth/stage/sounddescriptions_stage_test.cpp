// Every sound the game asks for by name is one the sample game describes and
// can load: those the program's code names, and those its level scripts and
// dialogs name (read from the game folder, so a new one is checked too). A
// sound without its description plays nothing and prints a line each time.
#include "stagerunner.h"

#include "pusoundsource.h"
#include "resourcemanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

using stagetest::StageRunner;

// The sounds the code names by their IDs (the ground sets' are checked with
// the ground table, tests/keth/stage/groundsounds_stage_test.cpp).
const char* const kCodeSounds[] = {
    // the hero
    "ID_DRINK_WATER_S2DSB", "H_JUMP_START_S2DSB",
    // the weapons
    "ID_WEAPON_CLICK_S2DSB", "SHOOTPERFORATING_S2DSB", "HITPERFORATING_S2DSB",
    // the front end and the HUD
    "ID_MENUCLICK_S2DSB", "ID_MAINMUSIC_S2DSB", "ID_GAMEOVER_MUSIC_S2DSB", "ID_BC_CHANGE_WEAPON_S2DSB",
    "ID_BC_MICRO_MANUAL_S2DSB",
    // the code panels' descriptions
    "ID_CODEPANEL_PRESS_S2DSB", "ID_CODEPANEL_VALID_S2DSB", "ID_CODEPANEL_WRONG_S2DSB",
    // the creature and its storm
    "BR_WO_MOVEUNDER_S2DSB", "BR_WO_GETOUT_S2DSB", "BR_WO_GETINTO_S2DSB", "BR_WO_COLLAPSE_S2DSB",
    "BR_WO_MOVEOVER_S2DSB", "BR_WO_SCREAM_S2DSB", "BR_WO_THUNDER1_S2DSB", "BR_WO_THUNDER2_S2DSB",
    "BR_WO_THUNDER3_S2DSB",
};

// The sound IDs written in the level scripts and the dialogs of the game
// folder (the working folder).
std::set<std::string> DataSounds()
{
    const std::regex id("[A-Z][A-Z0-9_]*_S[23]DSB\\b");
    std::set<std::string> found;
    for (const char* folder : {"levels", "dialogs"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".py" && extension != ".dialog")
                continue;
            std::ifstream in(entry.path());
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
                found.insert(it->str());
        }
    return found;
}

TEST(SoundDescriptions, EverySoundTheGameNamesIsDescribedAndLoads)
{
    StageRunner runner;
    std::set<std::string> sounds(std::begin(kCodeSounds), std::end(kCodeSounds));
    const std::set<std::string> data = DataSounds();
    EXPECT_TRUE(data.count("MISSION01_SENTRY_L1_S2DSB")) << "the sentry's dialog is read";
    sounds.insert(data.begin(), data.end());
    runner.TakePrinted();
    runner.Captured([&] {
        for (const std::string& id : sounds) {
            SCOPED_TRACE(id);
            EXPECT_NE(ResourceManager::Instance()->FindDescription(id.c_str()), nullptr);
            auto* source = new Pu2dSoundSource();
            BkRefCounted::AddRef(source);
            source->SetSound(id.c_str());
            EXPECT_NE(source->m_buffer, nullptr);
            BkRefCounted::Release(source);
        }
    });
    EXPECT_EQ(runner.Printed().find("no description"), std::string::npos) << runner.Printed();
}

}  // namespace
