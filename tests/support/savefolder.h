// A scratch save folder (XDG_DATA_HOME points at it) and, for the save
// manager's own tests, a current game state of the front end whose player
// data the manager reads; the manager's storage is dropped before and after.
#pragma once

#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "saves/kesavemanager.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class SaveFolder {
public:
    SaveFolder() : m_root(std::filesystem::temp_directory_path() / ("kesaves_" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(Folder());
        if (const char* x = std::getenv("XDG_DATA_HOME")) {
            m_hadXdg = true;
            m_savedXdg = x;
        }
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    }
    ~SaveFolder()
    {
        m_hadXdg ? setenv("XDG_DATA_HOME", m_savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    std::filesystem::path Folder() const { return m_root / "data" / "keth"; }

private:
    std::filesystem::path m_root;
    std::string m_savedXdg;
    bool m_hadXdg = false;
};

class SaveFolderAndPlayer : public SaveFolder {
public:
    SaveFolderAndPlayer()
    {
        m_state = new GameState("GAMESTATE_TEST");
        BkRefCounted::AddRef(m_state);
        data = new KePlayerData();
        m_state->SetPlayerData(data);
        KeFrontend* frontend = KeFrontend::Instance();
        m_savedCurrent = frontend->m_currentState;
        frontend->m_currentState = m_state;
        manager = KeSaveManager::Instance();
        manager->Reset();
    }
    ~SaveFolderAndPlayer()
    {
        manager->Reset();
        KeFrontend::Instance()->m_currentState = m_savedCurrent;
        BkRefCounted::Release(m_state);
    }

    KePlayerData* data = nullptr;  // the state's
    KeSaveManager* manager = nullptr;

private:
    GameState* m_state = nullptr;
    GameState* m_savedCurrent = nullptr;
};
