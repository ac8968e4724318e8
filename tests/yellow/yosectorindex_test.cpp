// The sector mark index over a small level, and the requests that walk it.
#include "level_testutil.h"

#include "w3dframe.h"
#include "w3dsectorqueries.h"
#include "w3dworld.h"
#include "wscene.h"
#include "yorequest.h"
#include "yorequestfilter.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"
#include "yoscenaricsectorindex.h"

#include "kit/frame.h"
#include "kit/world.h"

#include <algorithm>

BK_IMPLEMENT_CLASS(whitetest::TestNode, W3dNode)

namespace {

// Each test starts from a level holding one room world and an empty database. The fixture keeps
// one reference to each, so both outlive whatever indexes and requests a test makes, provided the
// test releases those itself.
class SectorIndexTest : public leveltest::LevelTest {
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // The sector plugin is registered before the room is loaded, because the index keeps its
        // tables on the world's sectors and they have to be made with the plugin in place.
        ASSERT_EQ(YoRegisterSectorMarksPlugin(), 1);
        WriteRoomWorld("ROOM_W3DWORLD", "room.wld");
        WriteLevel("room.lvl", {{3, {"ROOM_W3DWORLD"}}});
        std::string printed;
        level = LoadLevel("room.lvl", &printed);
        ASSERT_NE(level->GetWorld(), nullptr);
        // With at least three sectors, filing a mark by its sector can differ from keeping all
        // marks in one list.
        ASSERT_GT(level->GetWorld()->GetKitWorld()->SectorCount(), 2);
        database = new GrScenaricDataBase();
        BkRefCounted::AddRef(database);
    }
    void TearDown() override
    {
        BkRefCounted::Release(database);
        BkRefCounted::Release(level);
        LevelTest::TearDown();
    }

    // The database holds the only lasting reference to a new mark, so the returned pointer is
    // borrowed and good only while the database keeps the mark. Name and position are set before
    // the mark is added, and tests add their marks before building an index, since the index files
    // what it finds when it is constructed or given a level.
    template <class Kind>
    Kind* Mark(const char* name, float x, float y, float z)
    {
        auto* mark = new Kind();
        mark->SetScenarioName(name);
        mark->GetTransform()->pos = {x, y, z};
        EXPECT_EQ(database->AddMark(mark), 1);
        return mark;
    }

    // Every mark the index filed in any sector of the level, sector by sector.
    std::vector<YoScenaricMark*> Filed(const YoScenaricMarkSectorIndex* index, const char* kind)
    {
        // A sector without a table for this index, or a table without this kind, adds nothing.
        // Repeats are kept, so a mark filed in two sectors would count twice and the sizes the
        // tests compare also catch double filing.
        std::vector<YoScenaricMark*> out;
        kit::World* world = level->GetWorld()->GetKitWorld();
        for (int i = 0; i < world->SectorCount(); ++i)
            if (YoScenaricSectorMarks* table = YoGetSectorMarks(world->GetSector(i), index))
                if (const auto* list = table->Find(kind))
                    out.insert(out.end(), list->begin(), list->end());
        return out;
    }

    // A distance request over the index with the semaphore and distance filters.
    YoScenaricMarkRequestDistanceIn* Request(YoScenaricMarkSectorIndex* index, YoRequestFilterAbstract* filter = nullptr)
    {
        // A filter passed in replaces the whole default combination, so such a request has no
        // semaphore or distance filter unless the caller's filter brings one.
        if (!filter)
            filter = new YoRequestFilterCombination(new YoScenaricMarkFilterSemaphore(),
                                                    new YoScenaricMarkFilterDistanceIn(), 0);
        auto* request = new YoScenaricMarkRequestDistanceIn("DistanceIn", filter, index);
        // The reference added here belongs to the caller, who must release the request.
        BkRefCounted::AddRef(request);
        return request;
    }

    W3dLevel* level = nullptr;
    GrScenaricDataBase* database = nullptr;
};

}  // namespace

TEST_F(SectorIndexTest, MarksAreFiledInTheSectorHoldingThemByKind)
{
    AttackMark* a = Mark<AttackMark>("A", 50, 10, 50);
    DefenseMark* d = Mark<DefenseMark>("D", 50, 10, 50);
    AttackMark* far = Mark<AttackMark>("FAR", 350, 10, 350);
    Mark<AttackMark>("OUT", 1000, 10, 1000);
    // The capture has to start before the constructor runs, because the index files the marks, and
    // reports the one it can't place, while it is being built.
    testing::internal::CaptureStdout();
    auto* index = new YoScenaricMarkSectorIndex(database, level);
    BkRefCounted::AddRef(index);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The mark OUT is outside the world!\n");

    // Each list is fetched through the sector at the mark's own position. For attack marks the
    // test asks only for membership, while D is the sole defense mark and its list must hold
    // exactly one entry.
    const auto* attacks = YoGetSectorMarks(W3dFindSectorAtPoint(level, a->GetPosition()), index)->Find("AttackMark");
    ASSERT_NE(attacks, nullptr);
    EXPECT_NE(std::find(attacks->begin(), attacks->end(), a), attacks->end());
    const auto* farList = YoGetSectorMarks(W3dFindSectorAtPoint(level, far->GetPosition()), index)->Find("AttackMark");
    ASSERT_NE(farList, nullptr);
    EXPECT_NE(std::find(farList->begin(), farList->end(), far), farList->end());
    const auto* defenses = YoGetSectorMarks(W3dFindSectorAtPoint(level, d->GetPosition()), index)->Find("DefenseMark");
    ASSERT_NE(defenses, nullptr);
    EXPECT_EQ(defenses->size(), 1u);
    EXPECT_EQ(Filed(index, "AttackMark").size(), 2u);  // OUT is filed nowhere

    // A request for attack marks never sees the defense mark at the same point.
    auto* request = Request(index);
    request->SetKind("AttackMark");
    request->SetCentre({50, 10, 50});
    // A and D both lie at distance 0 from the centre, so only the kind can keep D out. FAR is
    // about 424 units away (300 along x and 300 along z) and fails on distance.
    request->SetRadius(20.0f);
    std::vector<YoScenaricMark*> found;
    request->Evaluate(found, -1);
    EXPECT_EQ(found, std::vector<YoScenaricMark*>{a});
    // Around the outside mark: not found.
    request->SetCentre({1000, 10, 1000});
    // OUT is still in the database and sits exactly on this centre, so an empty result shows that
    // the request reads the sector tables and not the database.
    found.clear();
    request->Evaluate(found, -1);
    EXPECT_TRUE(found.empty());
    BkRefCounted::Release(request);
    BkRefCounted::Release(index);
}

TEST_F(SectorIndexTest, SetLevelRefillsOnceAndNullEmptiesEverySector)
{
    Mark<AttackMark>("A", 50, 10, 50);
    Mark<AttackMark>("B", 300, 10, 100);
    auto* index = new YoScenaricMarkSectorIndex(database, level);
    BkRefCounted::AddRef(index);
    EXPECT_EQ(Filed(index, "AttackMark").size(), 2u);
    // Setting the same level again must empty the tables before filling them. Otherwise the two
    // marks would be counted as four and A would gain a third reference.
    index->SetLevel(level);
    EXPECT_EQ(Filed(index, "AttackMark").size(), 2u);
    EXPECT_EQ(database->FindMark("A")->m_refCount, 2);  // the database and one sector table
    index->SetLevel(nullptr);
    kit::World* world = level->GetWorld()->GetKitWorld();
    for (int i = 0; i < world->SectorCount(); ++i)
        EXPECT_EQ(YoGetSectorMarks(world->GetSector(i), index), nullptr);
    // Emptying the tables gives back the reference each one held, which leaves the database's own.
    EXPECT_EQ(database->FindMark("A")->m_refCount, 1);
    // Without a level a request finds nothing.
    auto* request = Request(index);
    request->SetKind("AttackMark");
    request->SetRadius(1000.0f);
    std::vector<YoScenaricMark*> found;
    request->Evaluate(found, -1);
    EXPECT_TRUE(found.empty());
    BkRefCounted::Release(request);
    BkRefCounted::Release(index);
}

TEST_F(SectorIndexTest, TwoIndexesOnOneLevelKeepTheirOwnTables)
{
    // Two scenario databases over one level (a second scenario manager made
    // while the first lives): each index answers from its own marks, and
    // emptying or destroying either leaves the other's tables whole.
    Mark<AttackMark>("MINE", 50, 10, 50);
    auto* other = new GrScenaricDataBase();
    BkRefCounted::AddRef(other);
    auto* theirs = new AttackMark();
    theirs->SetScenarioName("THEIRS");
    theirs->GetTransform()->pos = {60, 10, 50};
    other->AddMark(theirs);
    // Runs the request without a limit and returns the names in the order found, so that a failed
    // comparison prints readable names.
    auto names = [](YoScenaricMarkRequestDistanceIn* request) {
        std::vector<YoScenaricMark*> found;
        request->Evaluate(found, -1);
        std::vector<std::string> out;
        for (YoScenaricMark* mark : found)
            out.push_back(mark->GetScenarioName());
        return out;
    };
    // Both orders are tried because the two indexes attach to the same sectors one after the
    // other, and removing the earlier or the later one must work alike. Each pass builds fresh
    // indexes over the same two databases.
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first index goes first" : "the second index goes first");
        YoScenaricMarkSectorIndex* indexes[2] = {new YoScenaricMarkSectorIndex(database, level),
                                                 new YoScenaricMarkSectorIndex(other, level)};
        YoScenaricMarkRequestDistanceIn* requests[2];
        for (int i = 0; i < 2; ++i) {
            BkRefCounted::AddRef(indexes[i]);
            requests[i] = Request(indexes[i]);
            requests[i]->SetKind("AttackMark");
            // MINE at x 50 and THEIRS at x 60 are both 5 units from this centre and of the same
            // kind, so a request reading the wrong table would return the other name.
            requests[i]->SetCentre({55, 10, 50});
            requests[i]->SetRadius(100.0f);
        }
        EXPECT_EQ(names(requests[0]), std::vector<std::string>{"MINE"});
        EXPECT_EQ(names(requests[1]), std::vector<std::string>{"THEIRS"});
        // When the first index goes, gone is 0 and kept is 1, so the survivor must answer THEIRS
        // and that mark has 2 references. In the other pass kept is 0, the answer is MINE, and
        // THEIRS is down to 1.
        const int gone = firstGoesFirst ? 0 : 1, kept = 1 - gone;
        indexes[gone]->SetLevel(level);  // emptied and refilled: the other's tables stay
        EXPECT_EQ(names(requests[kept]), std::vector<std::string>{kept == 0 ? "MINE" : "THEIRS"});
        BkRefCounted::Release(requests[gone]);
        BkRefCounted::Release(indexes[gone]);  // destroyed: empties its own tables only
        EXPECT_EQ(names(requests[kept]), std::vector<std::string>{kept == 0 ? "MINE" : "THEIRS"});
        EXPECT_EQ(Filed(indexes[kept], "AttackMark").size(), 1u);
        EXPECT_EQ(theirs->m_refCount, kept == 1 ? 2 : 1);  // the database, and one table while filed
        BkRefCounted::Release(requests[kept]);
        BkRefCounted::Release(indexes[kept]);
        // With both indexes gone just the database holds the mark, so the next pass starts from
        // the same counts.
        EXPECT_EQ(theirs->m_refCount, 1);
    }
    BkRefCounted::Release(other);
}

TEST_F(SectorIndexTest, ResultsComeSectorBySectorAndTheLimitCountsExaminedMarks)
{
    // M0 and M2 lie 10 units apart while M1, added between them, is in the opposite corner. Sector
    // order can therefore differ from the order in which the marks were added.
    const std::vector<kit::V3d> places = {{30, 10, 30}, {370, 10, 370}, {40, 10, 30}, {370, 10, 30}, {30, 10, 370}};
    for (size_t i = 0; i < places.size(); ++i)
        Mark<AmbushMark>(("M" + std::to_string(i)).c_str(), places[i].x, places[i].y, places[i].z);
    auto* index = new YoScenaricMarkSectorIndex(database, level);
    BkRefCounted::AddRef(index);
    auto* request = Request(index);
    request->SetKind("AmbushMark");
    request->SetCentre({200, 10, 200});
    // The farthest marks are about 240 units from the centre (170 along x and 170 along z), so a
    // radius of 400 takes in all five.
    request->SetRadius(400.0f);
    std::vector<YoScenaricMark*> found;
    request->Evaluate(found, -1);
    // The expected order: the sectors in the kit's order, each in filing order.
    std::vector<kit::WorldSector*> sectors;
    // The sphere must equal the request's centre and radius, or the two walks could cover
    // different sectors.
    W3dCollectSectorsInSphere(&sectors, level, kit::Sphere{{200, 10, 200}, 400.0f});
    std::vector<YoScenaricMark*> expected;
    for (kit::WorldSector* s : sectors)
        if (YoGetSectorMarks(s, index))
            if (const auto* list = YoGetSectorMarks(s, index)->Find("AmbushMark"))
                expected.insert(expected.end(), list->begin(), list->end());
    ASSERT_EQ(found.size(), places.size());
    EXPECT_EQ(found, expected);

    // A limit of 2 stops after two examined marks, none of them accepted.
    auto* refuse = new YoRequestFilterNot(new YoScenaricMarkFilterSemaphore());
    // The semaphore filter accepts unlocked marks, so its inverse refuses all five here and
    // examined marks never become results.
    auto* counted = Request(index, refuse);
    counted->SetKind("AmbushMark");
    counted->SetCentre({200, 10, 200});
    counted->SetRadius(400.0f);
    found.clear();
    counted->Evaluate(found, 2);
    EXPECT_TRUE(found.empty());
    // A lock hides the mark, the unlock brings it back.
    static_cast<AmbushMark*>(database->FindMark("M1"))->Lock();
    found.clear();
    request->Evaluate(found, -1);
    EXPECT_EQ(found.size(), places.size() - 1);
    EXPECT_EQ(std::find(found.begin(), found.end(), database->FindMark("M1")), found.end());
    // The unlock has to come before the limited request below. A locked mark is examined and
    // refused, so M1 among the first two would use up part of the limit and leave fewer than two
    // results.
    static_cast<AmbushMark*>(database->FindMark("M1"))->Unlock();
    found.clear();
    request->Evaluate(found, 2);
    EXPECT_EQ(found.size(), 2u);
    BkRefCounted::Release(counted);
    BkRefCounted::Release(request);
    BkRefCounted::Release(index);
}

TEST_F(SectorIndexTest, FrontAndVisibleFollowTheObserverInItsScene)
{
    auto* scene = new WScene();
    BkRefCounted::AddRef(scene);
    scene->SetLevel(level);  // the root joins the scene with its level
    W3dFrame* observer = W3dFrame::Create();
    scene->GetRootNode()->AddChild(observer);
    observer->SetWorldPosition({100, 10, 100});  // looking along +z

    auto* front = new GrMarkFilterFront();
    auto* visible = new GrMarkFilterVisible();
    auto* tree = new YoRequestFilterCombination(front, new YoRequestFilterNot(visible), 0);
    auto* request = new GrMarkRequestAll("FrontNotVisible", tree, nullptr);
    BkRefCounted::AddRef(request);
    // The filters are asked directly below and have no observer of their own set, so it reaches
    // them through the request that owns their tree.
    request->SetObserver(observer);
    // These marks live on the stack and are never added to a database. Only their positions matter
    // to the filters.
    AttackMark ahead, beside, behind;
    ahead.GetTransform()->pos = {100, 10, 150};
    beside.GetTransform()->pos = {150, 10, 100};  // in the observer's side plane
    behind.GetTransform()->pos = {100, 10, 50};
    EXPECT_EQ(front->Accept(&ahead), 1);
    // Along the view direction +z the offsets are 50 for ahead, 0 for beside and -50 for behind.
    // Front needs more than 0, so the side plane is refused.
    EXPECT_EQ(front->Accept(&beside), 0);
    EXPECT_EQ(front->Accept(&behind), 0);
    YoRequestFilterNot behindFilter(front);
    EXPECT_EQ(behindFilter.Accept(&behind), 1);
    // The inverse takes the side plane along with everything behind, so no mark falls between the
    // two filters.
    EXPECT_EQ(behindFilter.Accept(&beside), 1);
    // Seen from inside the room; not from beyond its far wall.
    AttackMark outside;
    // This point is on the same line of sight as ahead, only farther along, so front accepts it
    // and visibility alone decides.
    outside.GetTransform()->pos = {100, 10, 450};
    EXPECT_EQ(visible->Accept(&ahead), 1);
    EXPECT_EQ(visible->Accept(&outside), 0);
    // The tree needs both parts to agree: ahead is in front but visible, so the inverted part
    // refuses it, while outside is in front and unseen.
    EXPECT_EQ(tree->Accept(&ahead), 0);
    EXPECT_EQ(tree->Accept(&outside), 1);
    // Out of its scene the observer sees and fronts nothing.
    scene->GetRootNode()->RemoveChild(observer);
    EXPECT_EQ(front->Accept(&ahead), 0);
    // The observer and then the level are detached before the request and the scene that refer to
    // them are released.
    request->SetObserver(nullptr);
    BkRefCounted::Release(request);
    scene->SetLevel(nullptr);
    BkRefCounted::Release(scene);
}
