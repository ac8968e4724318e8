// The stage's scene and what loads into it: the level, the path finder, the
// scenario manager (through the scenario database's hooks), the DOF manager,
// and marks.
#include "greentest.h"
#include "resourcetestdouble.h"

#include "grspy.h"
#include "w3dlevel.h"
#include "wscene.h"

#include "kit/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A scenario manager as the scenario database makes it: records its level
// and the marks it is given.
class FakeManager : public BkRoot {
public:
    // Counts living managers, so a test can tell a replaced or released manager from one that was
    // kept.
    static inline int alive = 0;
    static inline std::vector<std::string> marks;
    static inline W3dLevel* lastLevel = reinterpret_cast<W3dLevel*>(1);
    FakeManager() { ++alive; }
    ~FakeManager() override { --alive; }
};

// The entries stand for making a manager, giving it another level and adding a mark. BAD_SCN makes
// the first return null, which the loader has to report as 0.
const GrScenaricHooks kHooks = {
    [](const char* id, W3dLevel* level) -> BkRoot* {
        FakeManager::lastLevel = level;
        return std::string(id) == "BAD_SCN" ? nullptr : new FakeManager();
    },
    [](BkRoot*, W3dLevel* level) { FakeManager::lastLevel = level; },
    [](BkRoot*, const char* name, const float m[16]) {
        // Element 12 is the x of the translation in this layout, so a matrix with 7, 8, 9 in its
        // last row is recorded as "door 7".
        FakeManager::marks.push_back(std::string(name) + " " + std::to_string(int(m[12])));
    },
};

struct StageData : testing::Test {
    GrSpy* spy = GrSpy::GetInstance();
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantrel_stagedata_" + std::to_string(::getpid()));
    bktest::ScopedResourceType paths{"TSTA", bktest::FakeResource::Create};
    bktest::ScopedResourceType dofs{"TSTD", bktest::FakeResource::Create};

    void SetUp() override
    {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "data.bin") << "data";
        ResourceManager* resources = ResourceManager::Instance();
        const std::string file = (folder / "data.bin").string();
        // All three IDs lead to the same small file. They become FakeResource objects, so
        // NOT_A_LEVEL_TSTA can be loaded and still is no level.
        for (const char* id : {"ZONE_TSTA", "DOORS_TSTD", "NOT_A_LEVEL_TSTA"})
            resources->SetDescription(id, file.c_str(), 0);
        GrSpy::SetScenaricHooks(&kHooks);
        FakeManager::marks.clear();
        spy->Init("");
    }
    void TearDown() override
    {
        // The stage closes while the hooks are still set, and the count is checked afterwards, so
        // a manager left behind by any test shows up here. The kit goes last, as it was started
        // first.
        spy->Shutdown();
        GrSpy::SetScenaricHooks(nullptr);
        EXPECT_EQ(FakeManager::alive, 0);
        std::filesystem::remove_all(folder);
        kit::Terminate();
    }
};

TEST_F(StageData, LoadersNeedTheirPredecessors)
{
    const float mark[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    EXPECT_EQ(spy->LoadAStar("ZONE_TSTA"), 0) << "no scene";
    EXPECT_EQ(spy->LoadScenaricData("SCENE_SCN"), 0);
    EXPECT_EQ(spy->AddMark("door", mark), 0) << "no scenario manager";

    spy->SetScene(new WScene());
    ASSERT_NE(spy->GetScene(), nullptr);
    // There is a scene by now, but no path finder yet, so the order of loading is what makes this
    // fail.
    EXPECT_EQ(spy->LoadScenaricData("SCENE_SCN"), 0) << "scenario data before the path finder";
    EXPECT_EQ(spy->LoadAStar("NO_SUCH_TSTA"), 0);
    EXPECT_EQ(spy->LoadAStar("ZONE_TSTA"), 1);
    EXPECT_NE(spy->GetAStar(), nullptr);
    EXPECT_EQ(spy->LoadScenaricData("BAD_SCN"), 0) << "a manager that cannot be made";
    EXPECT_EQ(spy->LoadScenaricData("SCENE_SCN"), 1);
    EXPECT_EQ(FakeManager::alive, 1);
    // Loading again makes a second manager and destroys the first; the count of 1 on both sides
    // shows that neither is leaked.
    EXPECT_EQ(spy->LoadScenaricData("SCENE_SCN"), 1) << "the old manager goes";
    EXPECT_EQ(FakeManager::alive, 1);
    EXPECT_EQ(spy->AddMark("door", mark), 1);
    EXPECT_EQ(FakeManager::marks, std::vector<std::string>{"door 7"});
    EXPECT_EQ(spy->LoadDofs("DOORS_TSTD"), 1);
    EXPECT_NE(spy->GetDofManager(), nullptr);
    // A failed load does not keep the earlier DOF manager: the old one is gone even though nothing
    // replaces it.
    EXPECT_EQ(spy->LoadDofs("NO_SUCH_TSTD"), 0);
    EXPECT_EQ(spy->GetDofManager(), nullptr);

    // The scene going takes the path finder and the managers with it.
    spy->SetScene(nullptr);
    EXPECT_EQ(spy->GetAStar(), nullptr);
    EXPECT_EQ(spy->GetScenaricManager(), nullptr);
    EXPECT_EQ(FakeManager::alive, 0);
}

TEST_F(StageData, LoadLevelMakesASceneAndRefusesWhatIsNoLevel)
{
    // The load fails, yet it leaves a new scene without a level behind, which stays until
    // UnloadLevel.
    EXPECT_EQ(spy->LoadLevel("NOT_A_LEVEL_TSTA"), 0);
    ASSERT_NE(spy->GetScene(), nullptr) << "a scene is made when there is none";
    EXPECT_EQ(spy->GetScene()->GetLevel(), nullptr);
    EXPECT_EQ(spy->LoadLevel("NO_SUCH_ID"), 0);
    spy->UnloadLevel();
    EXPECT_EQ(spy->GetScene(), nullptr) << "the unload lets the scene go";
}

}  // namespace
