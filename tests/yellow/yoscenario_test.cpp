// Marks, filters, paths, boxes and the scenario databases.
#include "grresource.h"
#include "yorecords.h"
#include "yorequest.h"
#include "yorequestfilter.h"
#include "yoscenaricbox.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"
#include "yoscenaricpath.h"
#include "yoscenaricsectorindex.h"
#include "w3dlevel.h"
#include "w3dworld.h"

#include "kit/engine.h"
#include "kit/world.h"

#include "bkstream.h"
#include "resourcemanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include <string>
#include <vector>

namespace {

// An unturned, unscaled transform at the given point. Tests that need a stretched or flat box set
// the right axis themselves afterwards.
kit::Matrix At(float x, float y, float z)
{
    kit::Matrix m = kit::MatrixIdentityValue();
    m.pos = {x, y, z};
    kit::MatrixUpdate(&m);
    return m;
}

// A filter with a fixed answer that counts how often it is asked.
class FixedFilter : public YoRequestFilterAbstract {
public:
    explicit FixedFilter(BkInt32 answer) : m_answer(answer) {}
    BkInt32 Accept(YoScenaricMark*) override
    {
        ++asked;
        return m_answer;
    }
    // Public so that a test can read it through its own pointer while a combination holds the
    // filter.
    int asked = 0;

private:
    BkInt32 m_answer;
};

// Holds a filter tree for the test's length.
struct Held {
    // A new object starts with a count of 0, so this AddRef makes the first reference and the
    // Release in the destructor drops it. Do not copy a Held: each copy would release, but only
    // one reference was taken.
    explicit Held(YoRequestFilterAbstract* f) : filter(f) { BkRefCounted::AddRef(f); }
    ~Held() { BkRefCounted::Release(filter); }
    YoRequestFilterAbstract* filter;
};

// Copies just the bytes written so far, so the result outlives the stream and can be cut or loaded
// several times.
std::vector<unsigned char> Bytes(BkMemoryStream& s)
{
    auto& d = s.MemoryDevice();
    return std::vector<unsigned char>(d.Data(), d.Data() + d.Length());
}

// Loads a database of the given class from the bytes; the load's answer.
BkInt32 LoadInto(YoScenaricDataBase& db, const std::vector<unsigned char>& bytes)
{
    // The extra byte keeps the size above zero for an empty input, which the test of cut files
    // passes in.
    BkMemoryStream s(bytes.size() + 1);
    s.Open(nullptr, nullptr);
    s.GetDevice()->Write(bytes.data(), bytes.size());
    // Writing leaves the position behind the last byte. Without going back to the start the load
    // would find no data.
    s.GetDevice()->Seek(0, SEEK_SET);
    return db.LoadResource(&s, "TEST_SCDATABASE");
}

// Writes one record in the order it is read: type ID, name, then the matrix as 12 reals. Box
// records have the same layout, so the tests write them with this too.
void WriteMark(BkStream& s, const char* typeId, const char* name, const kit::Matrix& m)
{
    BkStreamWriteCString(&s, typeId);
    BkStreamWriteCString(&s, name);
    YoWriteMatrix(&s, m);
}

}  // namespace

TEST(YoRequestFilter, CombinationsFollowTheirTruthTablesAndShortCircuit)
{
    // secondAsked is how often the second filter must have been asked. It shows a short circuit,
    // which the answer alone cannot.
    struct Case {
        BkInt32 op, a, b, expected;
        int secondAsked;
    };
    // In {0, 0, 1, 0, 0} the first filter says no, so "and" answers 0 without asking the second.
    // Equal and different need both answers, so their last column is 1 throughout. An operation
    // outside 0..3 answers 0 even when both filters would accept.
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 1, 0, 0, 1}, {0, 1, 1, 1, 1},  // and
        {1, 0, 0, 0, 1}, {1, 0, 1, 1, 1}, {1, 1, 0, 1, 0}, {1, 1, 1, 1, 0},  // or
        {2, 0, 0, 1, 1}, {2, 0, 1, 0, 1}, {2, 1, 0, 0, 1}, {2, 1, 1, 1, 1},  // equal
        {3, 0, 0, 0, 1}, {3, 0, 1, 1, 1}, {3, 1, 0, 1, 1}, {3, 1, 1, 0, 1},  // different
        {4, 1, 1, 0, 0}, {-1, 1, 1, 0, 0},                                   // refused
    };
    YoScenaricMark mark;
    for (const Case& c : cases) {
        auto* first = new FixedFilter(c.a);
        auto* second = new FixedFilter(c.b);
        // The tree is held until the end of this turn of the loop, so second can still be read
        // after Accept.
        Held tree(new YoRequestFilterCombination(first, second, c.op));
        EXPECT_EQ(tree.filter->Accept(&mark), c.expected) << c.op << " " << c.a << " " << c.b;
        EXPECT_EQ(second->asked, c.secondAsked) << c.op << " " << c.a << " " << c.b;
        // A combination has no class record of its own and reports that of the abstract filter.
        EXPECT_EQ(tree.filter->GetClassRecord(), &YoRequestFilterAbstract::s_classRecord);
    }
    for (BkInt32 v : {0, 1}) {
        Held negation(new YoRequestFilterNot(new FixedFilter(v)));
        EXPECT_EQ(negation.filter->Accept(&mark), 1 - v);
    }
}

TEST(YoRequestFilter, DistanceRejectsAMarkExactlyAtTheRadius)
{
    // Operation 0 is "and": a mark must pass the lock check and then lie within the radius. The
    // distance filter takes its centre and radius from the request the tree is bound to.
    auto* tree = new YoRequestFilterCombination(new YoScenaricMarkFilterSemaphore(),
                                                new YoScenaricMarkFilterDistanceIn(), 0);
    // The test holds the tree too: it looks at it after the request has gone.
    BkRefCounted::AddRef(tree);
    auto* request = new YoScenaricMarkRequestDistanceIn("DistanceIn", tree, nullptr);
    BkRefCounted::AddRef(request);
    request->SetCentre({10, 0, 0});
    request->SetRadius(5.0f);
    AttackMark at, inside;
    // From the centre at x = 10 this mark is exactly 5 away and is refused, while the one at 14.99
    // is 4.99 away and passes. The comparison with the radius is strict.
    at.GetTransform()->pos = {15, 0, 0};
    inside.GetTransform()->pos = {14.99f, 0, 0};
    EXPECT_EQ(tree->Accept(&at), 0);
    EXPECT_EQ(tree->Accept(&inside), 1);
    // A locked mark is refused until unlocked; unlocking a free mark keeps it free.
    inside.Lock();
    // Locks do not add up: after two calls of Lock a single Unlock frees the mark.
    inside.Lock();
    EXPECT_EQ(tree->Accept(&inside), 0);
    inside.Unlock();
    EXPECT_EQ(tree->Accept(&inside), 1);
    inside.Unlock();
    EXPECT_EQ(inside.IsLocked(), 0);
    // Plain and DOF marks never pass the semaphore filter.
    YoScenaricMark plain;
    // At x = 11 the door is only 1 from the centre, so the distance would let it pass and its
    // refusal comes from the semaphore filter.
    DofMark dof("DOOR", At(11, 0, 0));
    EXPECT_EQ(tree->Accept(&plain), 0);
    EXPECT_EQ(tree->Accept(&dof), 0);
    EXPECT_EQ(dof.GetScenarioName(), "DOOR");
    EXPECT_FLOAT_EQ(dof.GetPosition().x, 11.0f);
    // A filter bound to no request, or to a request of another class, rejects.
    YoScenaricMarkFilterDistanceIn loose;
    EXPECT_EQ(loose.Accept(&inside), 0);
    // The request must go first, while the test's own reference keeps the tree alive. Only then
    // can the tree be asked for its request, and its last reference is dropped after that.
    BkRefCounted::Release(request);
    EXPECT_EQ(tree->GetRequest(), nullptr);  // the request unbound its tree as it went
    BkRefCounted::Release(tree);
}

TEST(YoRequestFilter, ObserverWithoutSceneFailsVisibleAndFront)
{
    auto* visible = new GrMarkFilterVisible();
    auto* front = new GrMarkFilterFront();
    // Without an observer both inner filters answer 0, so both negations answer 1 and the "and" of
    // them accepts the mark. A missing observer therefore makes the NotVisible request accept
    // more, not less.
    auto* tree = new YoRequestFilterCombination(new YoRequestFilterNot(visible), new YoRequestFilterNot(front), 0);
    auto* request = new GrMarkRequestAll("NotVisible", tree, nullptr);
    BkRefCounted::AddRef(request);
    AttackMark mark;
    EXPECT_EQ(visible->Accept(&mark), 0);  // no observer
    EXPECT_EQ(front->Accept(&mark), 0);
    EXPECT_EQ(tree->Accept(&mark), 1);
    // The test took no reference to the tree, so the tree and its filters go with the request and
    // must not be used below this line.
    BkRefCounted::Release(request);
}

TEST(YoScenaricBox, PointsInsideAndOutsideTheUnitAndScaledBoxes)
{
    YoScenaricBox box;
    box.SetTransform(kit::MatrixIdentityValue());
    // The unit box reaches 0.5 from its centre along each axis, so its radius is sqrt(3 * 0.25) =
    // 0.8660254, the distance to a corner.
    EXPECT_NEAR(box.GetRadius(), 0.8660254f, 1e-6f);
    EXPECT_EQ(box.IsInside({0.49f, 0, 0}), 1);
    // The faces do not belong to the box: a point at exactly 0.5 is outside.
    EXPECT_EQ(box.IsInside({0.5f, 0, 0}), 0);
    EXPECT_EQ(box.IsInside({0, -0.49f, 0.49f}), 1);

    kit::Matrix scaled = At(100, 0, 0);
    // The length of the right axis is the full width of the box. With 4 it reaches 2 to each side
    // of x = 100, from 98 to 102.
    scaled.right = {4, 0, 0};
    box.SetTransform(scaled);
    EXPECT_EQ(box.IsInside({101.9f, 0, 0}), 1);
    EXPECT_EQ(box.IsInside({102.1f, 0, 0}), 0);
    // Half sides of 2, 0.5 and 0.5, squared and added. The radius follows the scaling and is
    // worked out anew for the new transform.
    EXPECT_NEAR(box.GetRadius(), std::sqrt(4.0f + 0.25f + 0.25f), 1e-5f);
    EXPECT_FLOAT_EQ(box.GetCentre().x, 100.0f);

    // A box of no volume contains nothing, even its centre.
    kit::Matrix flat = At(0, 0, 0);
    flat.right = {0, 0, 0};
    box.SetTransform(flat);
    EXPECT_EQ(box.IsInside({0, 0, 0}), 0);
}

TEST(YoScenaricDataBase, SavedDatabasesLoadBackWithEveryKindPathAndBox)
{
    // One round for each database class. The steps are the same, but GrScenaricDataBase uses chunk
    // 0x1540 and YoScenaricDataBase 0x1040.
    for (bool sc : {true, false}) {
        // Both objects are made in each round, and the reference picks the one under test.
        GrScenaricDataBase grSource;
        YoScenaricDataBase yoSource;
        YoScenaricDataBase& source = sc ? grSource : yoSource;
        // The database keeps the mark it is given, so nothing here deletes it. The names must
        // differ, since AddMark refuses a name it already has. Each mark gets its own x, by which
        // it can be told apart after loading.
        auto addMark = [&](YoScenaricMark* m, const char* name, float x) {
            m->SetScenarioName(name);
            *m->GetTransform() = At(x, 0, 0);
            source.AddMark(m);
        };
        addMark(new AttackMark, "A", 1);
        addMark(new DefenseMark, "D", 2);
        addMark(new RetreatMark, "R", 3);
        addMark(new HomeBaseMark, "H", 4);
        addMark(new AlarmMark, "L", 5);
        addMark(new AmbushMark, "M", 6);
        addMark(new YoScenaricMark, "P", 7);
        auto* path = new YoScenaricPath;
        path->SetScenarioName("PATROL");
        for (float x : {10.0f, 20.0f, 30.0f}) {
            // Steps of a path need no name: the path keeps them in the order they were added.
            auto* m = new YoScenaricMark;
            *m->GetTransform() = At(x, 0, 5);
            path->AddMark(m);
        }
        source.AddPath(path);
        auto* box = new YoScenaricBox;
        box->SetScenarioName("ROOM");
        box->SetTransform(At(0, 0, 50));
        source.AddBox(box);

        BkMemoryStream s(256);
        s.Open(nullptr, nullptr);
        ASSERT_EQ(source.SaveResource(&s), 1);
        GrScenaricDataBase grLoaded;
        YoScenaricDataBase yoLoaded;
        YoScenaricDataBase& loaded = sc ? grLoaded : yoLoaded;
        ASSERT_EQ(LoadInto(loaded, Bytes(s)), 1);
        // Seven and not ten: the three steps belong to the path and do not appear among the marks
        // of the database.
        ASSERT_EQ(loaded.GetMarks().Size(), 7u) << sc;
        EXPECT_TRUE(BkIsKindOf<AmbushMark>(loaded.FindMark("M")));
        EXPECT_STREQ(loaded.FindMark("H")->GetClassRecord()->Name(), "HomeBaseMark");
        EXPECT_FLOAT_EQ(loaded.FindMark("L")->GetPosition().x, 5.0f);
        ASSERT_NE(loaded.FindPath("PATROL"), nullptr);
        ASSERT_EQ(loaded.FindPath("PATROL")->GetMarks().size(), 3u);
        EXPECT_FLOAT_EQ(loaded.FindPath("PATROL")->GetMarks()[2]->GetPosition().x, 30.0f);
        ASSERT_NE(loaded.FindBox("ROOM"), nullptr);
        // The box is centred on z = 50 and reaches 0.5 each way, so 50.2 is inside only if its
        // transform was loaded as well.
        EXPECT_EQ(loaded.FindBox("ROOM")->IsInside({0, 0, 50.2f}), 1);
        // Marks, paths and boxes are looked up separately, so the name of a path finds no mark.
        EXPECT_EQ(loaded.FindMark("PATROL"), nullptr);
        // The other class does not read this one's chunk.
        GrScenaricDataBase grOther;
        YoScenaricDataBase yoOther;
        EXPECT_EQ(LoadInto(sc ? static_cast<YoScenaricDataBase&>(yoOther) : grOther, Bytes(s)), 0);
    }
}

TEST(YoScenaricDataBase, SubChunksOutOfOrderUnknownTypesAndDuplicateNames)
{
    // SCDATABASE with sub-chunk 1 before 5: 5 to 10 are read, 1 is searched
    // after them and missed; paths and boxes after 10 are read.
    BkMemoryStream s(256);
    s.Open(nullptr, nullptr);
    // The arguments used here are the chunk's ID, the number of the sub-chunk and, last, the count
    // of records it claims to hold. Sub-chunk 0 wraps all the others.
    s.OpenChunk(0x1540, 0, 0, 0);
    s.OpenChunk(0x1540, 1, 0, 1);
    WriteMark(s, "_YOSCENARICMARK", "LOST", At(0, 0, 0));
    s.CloseChunk();
    s.OpenChunk(0x1540, 5, 0, 4);
    // The class of a mark comes from the type ID in its record and not from the sub-chunk, so
    // different kinds can share sub-chunk 5.
    WriteMark(s, "_ATTACKMARK", "TWIN", At(1, 0, 0));
    WriteMark(s, "_DEFENSEMARK", "TWIN", At(2, 0, 0));  // same name: the first stays
    WriteMark(s, "_YOSCENARICBOX", "NOT_A_MARK", At(0, 0, 0));  // read and refused
    WriteMark(s, "_ALARMMARK", "AFTER", At(3, 0, 0));
    s.CloseChunk();
    // The count promises two records but only one follows, and its type is unknown. Loading must
    // still go on to the paths and boxes.
    s.OpenChunk(0x1540, 10, 0, 2);
    WriteMark(s, "_NOSUCHTYPE", "UNKNOWN", At(0, 0, 0));
    s.CloseChunk();
    s.OpenChunk(0x1540, 2, 0, 1);
    BkStreamWriteCString(&s, "_YOSCENARICPATH");
    BkStreamWriteCString(&s, "EMPTY");  // no chunk of marks: an empty path
    s.CloseChunk();
    s.OpenChunk(0x1540, 3, 0, 1000000);  // a count far beyond the bytes
    WriteMark(s, "_YOSCENARICBOX", "BOX", At(0, 0, 0));
    s.CloseChunk();
    s.CloseChunk();

    GrScenaricDataBase db;
    // The loader reports what it skips on standard output, so the output is caught to check the
    // message.
    testing::internal::CaptureStdout();
    ASSERT_EQ(LoadInto(db, Bytes(s)), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(db.FindMark("LOST"), nullptr);
    ASSERT_NE(db.FindMark("TWIN"), nullptr);
    EXPECT_TRUE(BkIsKindOf<AttackMark>(db.FindMark("TWIN")));
    EXPECT_EQ(db.FindMark("UNKNOWN"), nullptr);
    EXPECT_EQ(db.FindMark("NOT_A_MARK"), nullptr);
    EXPECT_NE(printed.find("_YOSCENARICBOX is not a YoScenaricMark"), std::string::npos) << printed;
    ASSERT_NE(db.FindPath("EMPTY"), nullptr);
    EXPECT_TRUE(db.FindPath("EMPTY")->GetMarks().empty());
    ASSERT_NE(db.FindBox("BOX"), nullptr);
    // The claimed count of 1000000 gives only the one box that the bytes hold.
    EXPECT_EQ(db.GetBoxes().Size(), 1u);
}

TEST(YoScenaricDataBase, ASkippedRecordIsReadPastSoTheRecordsAfterItLoad)
{
    // Each case: one record that is not kept, between two good marks of the
    // same sub-chunk; both good marks load, and so do the boxes after it.
    ResourceManager::Instance()->SetDescription("DESCRIBED_ATTACKMARK", "no-such-file.scd", 0);
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        // Writes only the record to be skipped. The loop below puts the same good marks around it
        // in every case.
        std::function<void(BkStream&)> write;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"a box among the marks",
         [](BkStream& s) { WriteMark(s, "_YOSCENARICBOX", "SKIPPED", At(0, 0, 0)); },
         "_YOSCENARICBOX is not a YoScenaricMark: record skipped"},
        {"a path among the marks",
         [](BkStream& s) {
             BkStreamWriteCString(&s, "_YOSCENARICPATH");
             BkStreamWriteCString(&s, "SKIPPED");
             // A path carries its steps in a chunk of its own behind the name, so skipping it
             // means passing over a whole nested chunk and not just a matrix.
             s.OpenChunk(0x1020, 0, 0, 1);
             WriteMark(s, "_YOSCENARICMARK", "STEP", At(0, 0, 0));
             s.CloseChunk();
         },
         "_YOSCENARICPATH is not a YoScenaricMark: record skipped"},
        {"a type ID naming a resource file",
         [](BkStream& s) { WriteMark(s, "DESCRIBED_ATTACKMARK", "SKIPPED", At(0, 0, 0)); },
         "DESCRIBED_ATTACKMARK names a resource file: record skipped"},
        {"a matrix that is not finite",
         [nan](BkStream& s) { WriteMark(s, "_ATTACKMARK", "SKIPPED", At(nan, 0, 0)); },
         "AttackMark SKIPPED: a value is not finite: record skipped"},
    };
    for (const Case& c : cases) {
        BkMemoryStream s(256);
        s.Open(nullptr, nullptr);
        s.OpenChunk(0x1540, 0, 0, 0);
        // Three records: the two good marks and the one under test. The skipped one must use up
        // its place in the count, or AFTER would not be read.
        s.OpenChunk(0x1540, 5, 0, 3);
        WriteMark(s, "_ATTACKMARK", "BEFORE", At(1, 0, 0));
        c.write(s);
        WriteMark(s, "_ATTACKMARK", "AFTER", At(2, 0, 0));
        s.CloseChunk();
        s.OpenChunk(0x1540, 3, 0, 1);
        WriteMark(s, "_YOSCENARICBOX", "BOX", At(0, 0, 0));
        s.CloseChunk();
        s.CloseChunk();
        GrScenaricDataBase db;
        testing::internal::CaptureStdout();
        ASSERT_EQ(LoadInto(db, Bytes(s)), 1) << c.what;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << ": " << printed;
        EXPECT_EQ(db.GetMarks().Size(), 2u) << c.what;
        EXPECT_EQ(db.FindMark("SKIPPED"), nullptr) << c.what;
        ASSERT_NE(db.FindMark("AFTER"), nullptr) << c.what;
        // The exact position shows that reading went on at the first byte after the skipped
        // record.
        EXPECT_EQ(db.FindMark("AFTER")->GetPosition().x, 2.0f) << c.what;
        EXPECT_NE(db.FindBox("BOX"), nullptr) << c.what;
    }
}

TEST(YoScenaricDataBase, ARecordRunningPastItsSubChunkIsNotKept)
{
    // The second mark of sub-chunk 5 ends 4 bytes early: read whole, it
    // would take its last real from the header of sub-chunk 6.
    BkMemoryStream s(256);
    s.Open(nullptr, nullptr);
    s.OpenChunk(0x1540, 0, 0, 0);
    s.OpenChunk(0x1540, 5, 0, 2);
    WriteMark(s, "_ATTACKMARK", "WHOLE", At(1, 0, 0));
    BkStreamWriteCString(&s, "_ATTACKMARK");
    BkStreamWriteCString(&s, "CUT");
    // Eleven reals where a matrix has twelve.
    for (int i = 0; i < 11; ++i)
        s.WriteReal(1.0f);
    s.CloseChunk();
    s.OpenChunk(0x1540, 6, 0, 1);
    WriteMark(s, "_DEFENSEMARK", "NEXT", At(2, 0, 0));
    s.CloseChunk();
    s.CloseChunk();
    GrScenaricDataBase db;
    ASSERT_EQ(LoadInto(db, Bytes(s)), 1);
    EXPECT_NE(db.FindMark("WHOLE"), nullptr);
    EXPECT_EQ(db.FindMark("CUT"), nullptr);
    ASSERT_NE(db.FindMark("NEXT"), nullptr);
    // Whatever the cut record did to the reading position, the loader has to find the header of
    // sub-chunk 6 again. A wrong start would lose this mark or change its position.
    EXPECT_EQ(db.FindMark("NEXT")->GetPosition().x, 2.0f);
}

TEST(YoScenaricDataBase, PathsNestedWithoutEndLoadOnlyTheLevelsAFileCanHold)
{
    // Paths whose marks are paths, 100,000 deep: reading them all would take
    // the reader's stack (and their release the destructors').
    for (const char* type : {"_YOSCENARICPATH", "_GRPATH"}) {
        const int depth = 100000;
        BkMemoryStream s(size_t(depth) * 48);
        s.Open(nullptr, nullptr);
        s.OpenChunk(0x1040, 0, 0, 0);
        s.OpenChunk(0x1040, 2, 0, 1);
        for (int i = 0; i < depth; ++i) {
            BkStreamWriteCString(&s, type);
            BkStreamWriteCString(&s, "P");
            s.OpenChunk(0x1020, 0, 0, 1);
        }
        // All levels are still open here. Each call closes the innermost one, and the wrapping
        // chunks are closed after the loop.
        for (int i = 0; i < depth; ++i)
            s.CloseChunk();
        s.CloseChunk();
        s.OpenChunk(0x1040, 3, 0, 1);
        WriteMark(s, "_YOSCENARICBOX", "BOX", At(0, 0, 0));
        s.CloseChunk();
        s.CloseChunk();
        testing::internal::CaptureStdout();
        // LoadInto takes only databases, so the same steps are repeated here for a GrResource.
        if (std::string(type) == "_GRPATH") {
            const auto bytes = Bytes(s);
            BkMemoryStream in(bytes.size() + 1);
            in.Open(nullptr, nullptr);
            in.GetDevice()->Write(bytes.data(), bytes.size());
            in.GetDevice()->Seek(0, SEEK_SET);
            GrResource resource;
            ASSERT_EQ(resource.LoadResource(&in, "TEST_GRRESOURCE"), 1);
            // The outermost path is kept although the levels too deep inside it are skipped, and
            // the box behind it shows that the whole nest was passed over.
            EXPECT_EQ(resource.GetPaths().size(), 1u);
            EXPECT_EQ(resource.GetBoxes().size(), 1u);
        } else {
            YoScenaricDataBase db;
            ASSERT_EQ(LoadInto(db, Bytes(s)), 1);
            ASSERT_NE(db.FindPath("P"), nullptr);
            EXPECT_TRUE(db.FindPath("P")->GetMarks().empty());  // its marks are paths
            EXPECT_NE(db.FindBox("BOX"), nullptr);
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Records nested deeper than 8 levels: skipped"), std::string::npos) << type;
    }
}

TEST(YoScenaricDataBase, ARecordNamingADescribedResourceIsNotLoaded)
{
    // A database whose record names the database itself: loading it again
    // from inside its own load would never end.
    const std::string file = testing::TempDir() + "self.scd";
    {
        BkFileStream s;
        ASSERT_TRUE(s.Open(file.c_str(), "wb"));
        s.OpenChunk(0x1540, 0, 0, 0);
        s.OpenChunk(0x1540, 5, 0, 2);
        WriteMark(s, "SELF_SCDATABASE", "X", At(0, 0, 0));
        s.CloseChunk();
        s.CloseChunk();
        ASSERT_TRUE(s.Close());
    }
    // Ties the ID to the file that has just been written, whose only record uses this same ID as
    // its type.
    ResourceManager::Instance()->SetDescription("SELF_SCDATABASE", file.c_str(), 0);
    testing::internal::CaptureStdout();
    // The load goes through the manager, which finds the file by the ID, as it would if the record
    // were followed.
    BkRoot* db = ResourceManager::Instance()->GetLoadedResource("SELF_SCDATABASE");
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(db, nullptr);
    // The cast relies on the manager having made a GrScenaricDataBase for this ID. No mark may
    // come from the record that names the file.
    EXPECT_EQ(static_cast<GrScenaricDataBase*>(db)->GetMarks().Size(), 0u);
    EXPECT_NE(printed.find("SELF_SCDATABASE names a resource file: record skipped"), std::string::npos) << printed;
    // The test deletes the database itself and then removes the file, which is no longer needed
    // once loading is over.
    delete db;
    std::remove(file.c_str());
}

TEST(YoScenaricDataBase, EmptyMissingAndCutShortFiles)
{
    BkMemoryStream s(64);
    s.Open(nullptr, nullptr);
    s.OpenChunk(0x1040, 0, 0, 0);
    s.CloseChunk();
    YoScenaricDataBase empty;
    // A chunk without records is a valid, empty database and answers 1. Sixteen zero bytes contain
    // no such chunk and answer 0.
    EXPECT_EQ(LoadInto(empty, Bytes(s)), 1);
    EXPECT_EQ(empty.GetMarks().Size(), 0u);
    YoScenaricDataBase missing;
    EXPECT_EQ(LoadInto(missing, std::vector<unsigned char>(16, 0)), 0);

    // Every cut of a saved database loads without crashing and keeps only
    // whole records.
    GrScenaricDataBase source;
    for (int i = 0; i < 3; ++i) {
        auto* m = new AttackMark;
        m->SetScenarioName("M" + std::to_string(i));
        source.AddMark(m);
    }
    BkMemoryStream full(64);
    full.Open(nullptr, nullptr);
    source.SaveResource(&full);
    const auto bytes = Bytes(full);
    testing::internal::CaptureStdout();
    // Tries every length from no bytes up to one short of the whole. The answer of the load is not
    // checked, since it depends on where the cut falls; what counts is that no more than the three
    // saved marks appear.
    for (size_t n = 0; n < bytes.size(); ++n) {
        GrScenaricDataBase cut;
        LoadInto(cut, std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(n)));
        EXPECT_LE(cut.GetMarks().Size(), 3u);
    }
    // Throws away the messages of all the cut loads, which would otherwise fill the test's output.
    testing::internal::GetCapturedStdout();
}

TEST(YoScenaricDataBase, CopiesShareTheElementsAndAddMarkKeepsTheFirst)
{
    GrScenaricDataBase db;
    auto* first = new AttackMark;
    first->SetScenarioName("X");
    EXPECT_EQ(db.AddMark(first), 1);
    AttackMark* second = new AttackMark;
    second->SetScenarioName("X");
    EXPECT_EQ(db.AddMark(second), 0);
    // A refused mark is not taken over, so it still belongs to the caller.
    delete second;
    GrScenaricDataBase copy;
    ASSERT_EQ(db.CloneInto(&copy), 1);
    EXPECT_EQ(copy.FindMark("X"), first);
    // One reference from each database: the copy holds the same mark and not a duplicate, so a
    // change to it shows in both.
    EXPECT_EQ(first->m_refCount, 2);
    YoScenaricDataBase other;
    EXPECT_EQ(db.CloneInto(&other), 0);  // another type tag
}

TEST(YoSectorMarks, AKitStartedAgainWithoutThePlugInFilesNothing)
{
    // The plug-in's block is asked of the kit at each use: after a restart
    // that did not register it, no sector has one and nothing is filed.
    const kit::BBox box{{100, 100, 100}, {0, 0, 0}};
    // The order matters: the round with the plug-in runs first, so anything it left behind after
    // Terminate would show up in the round without it.
    for (bool registered : {true, false}) {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        if (registered) {
            // Registration comes after Init and before the level is made, so that the level's
            // sectors are created with the plug-in's block.
            ASSERT_EQ(YoRegisterSectorMarksPlugin(), 1);
        }
        auto* level = new W3dLevel(box);
        BkRefCounted::AddRef(level);
        auto* db = new GrScenaricDataBase();
        BkRefCounted::AddRef(db);
        auto* mark = new AttackMark();
        mark->SetScenarioName("A");
        *mark->GetTransform() = At(50, 50, 50);
        db->AddMark(mark);
        // Making the index is enough to file the marks: no further call is needed before the
        // sector's table is read. The mark at (50, 50, 50) lies in the middle of the level's box.
        auto* index = new YoScenaricMarkSectorIndex(db, level);
        BkRefCounted::AddRef(index);
        kit::WorldSector* sector = level->GetWorld()->GetKitWorld()->GetSector(0);
        YoScenaricSectorMarks* table = YoGetSectorMarks(sector, index);
        EXPECT_EQ(table != nullptr, registered);
        if (table) {
            EXPECT_EQ(table->Find("AttackMark")->size(), 1u);
        }
        // The database holds one reference and the sector's table a second one, which exists only
        // if there is a table.
        EXPECT_EQ(mark->m_refCount, registered ? 2 : 1);
        // Releasing the index takes the mark out of the sector again, and the count falls back to
        // the database's own reference. It goes before the database and the level it was made
        // from.
        BkRefCounted::Release(index);
        EXPECT_EQ(mark->m_refCount, 1);
        BkRefCounted::Release(db);
        BkRefCounted::Release(level);
        // Comes last, as the level released above is built on a kit world.
        kit::Terminate();
    }
}
