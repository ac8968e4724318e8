// The fixture of the game actor tests: the actor world (a real scene that is
// the scheduler's), a scratch model file that resource IDs of the test's own
// types are described by, and the actors the test keeps, released at the end.
#pragma once

#include "actorworld.h"

#include "resourcemanager.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace gameactortest {

class GameActorWorld : public actorworld::ActorWorld {
protected:
    void SetUp() override
    {
        ActorWorld::SetUp();
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / "model.bin") << "model";
    }
    void TearDown() override
    {
        m_spy->UnloadLevel();
        for (GrActor* actor : m_actors) {
            if (W3dNode* node = actor->GetNode(); node && node->GetParent())
                node->GetParent()->RemoveChild(node);
            BkRefCounted::Release(actor);
        }
        m_actors.clear();
        std::filesystem::remove_all(m_folder);
        ActorWorld::TearDown();
    }

    // The IDs described by the scratch file (their type's factory makes the model).
    void Describe(std::initializer_list<const char*> ids)
    {
        const std::string file = (m_folder / "model.bin").string();
        for (const char* id : ids)
            ResourceManager::Instance()->SetDescription(id, file.c_str(), 0);
    }
    // The actor, held by the fixture until the end of the test.
    template <class T>
    T* Keep(T* actor)
    {
        BkRefCounted::AddRef(actor);
        m_actors.push_back(actor);
        return actor;
    }

    std::vector<GrActor*> m_actors;
    std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("gameactors_test_" + std::to_string(getpid()));
};

}  // namespace gameactortest
