// Every `scenaric` function that takes a number or a point, fed what is no
// number, infinities, numbers beyond the world's range and negative sizes:
// each refuses with its own error (or the argument parser's) and the game
// goes on as it was.
#include "scenarictest.h"

#include "script/kescenaric.h"

#include "hero/vareksolvane.h"

#include "bkvector.h"
#include "granimactor.h"
#include "grcamera.h"
#include "skillstandin.h"
#include "w3danimobject.h"
#include "w3dcamera.h"
#include "weaponstandin.h"

#include "kit/frame.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Fixture with one actor for each name the rows use: hero, cam, anim, gun and blast. The second
// argument of Join is the name a script finds the actor under, so renaming one here breaks the
// calls that mention it, and those rows would then fail on the name and not on the number.
struct Numbers : ScenaricTest {
    VarekSolvane* hero = nullptr;
    GrCamera* camera = nullptr;
    // The target of SetOverWrittingBBoxRadius and of the laser beam rows; its node is read again
    // after the rows to see that no radius was forced.
    GrAnimActor* animated = nullptr;

    void SetUp() override
    {
        // The base comes first, because Join, spy and Script below all work on what it sets up.
        ScenaricTest::SetUp();
        hero = Join(new VarekSolvane(), "hero");
        hero->SetNode(skilltest::FrameNode::Create());
        spy->SetHero(hero);
        camera = Join(new GrCamera(), "cam");
        // The camera gets a real camera node, since the test reads the frame of that node once the
        // rows have run.
        camera->SetNode(W3dCamera::Create(nullptr, {}));
        spy->SetCamera(camera);
        animated = Join(new GrAnimActor(), "anim");
        animated->SetNode(W3dAnimObject::Create());
        Join(new weapontest::RecordingGun(), "gun");
        Join(new weapontest::RecordingBlast(), "blast");
        // The rows name event.distanceIn, event.timer1 and event.hit, so the module is imported
        // once for them all. The hero stands off the origin, at x 300 and z 150, so that a refused
        // call which still wrote zeros would show as a move.
        Script("import event\n"
               "scenaric.SetPosition(hero, vertex(300.0, 0.0, 150.0))\n"
               "scenaric.SetMaxHitPoints(hero, 100)\n");
    }
    void TearDown() override
    {
        // The spy gives up the two pointers SetUp handed it before the base takes the scene down.
        spy->SetCamera(nullptr);
        spy->SetHero(nullptr);
        ScenaricTest::TearDown();
    }
    kit::V3d HeroPlace()
    {
        kit::V3d p{};
        hero->GetPosition(&p);
        return p;
    }
};

}  // namespace

// `{}` in a call stands for the number under test. Rows of points put it in
// one coordinate of a vertex; rows of whole numbers are refused by the
// argument parser (a float is no whole number, and 3e38 none an int holds).
TEST_F(Numbers, EveryFunctionRefusesWhatIsNoNumberInItsRangeAndTheGameGoesOn)
{
    // The kind picks the words a row is fed and which of them must fail. kReal takes non-numbers
    // and ±3e38, and kSize adds a negative real. kWhole is stopped by the argument parser, while
    // kWholeSize also gets a small negative integer that passes the parser and must be refused by
    // the function. kDirection accepts the huge values.
    enum Kind { kReal, kSize, kWhole, kWholeSize, kDirection };
    struct Row {
        const char* call;
        const char* error;  // part of the error text; "" for the parser's own
        Kind kind;
    };
    // Each call holds one `{}` and is valid in its other arguments, so that an error can be put
    // down to the number under test. A function with several numbers has a row for each one
    // checked here, as Shoot has for damage, spread and radius.
    const Row rows[] = {
        // Places.
        {"scenaric.SetPosition(hero, vertex({}, 0.0, 0.0))", "TypeError: Unknow type", kReal},
        {"scenaric.SetPosition(hero, vertex(0.0, 0.0, {}))", "TypeError: Unknow type", kReal},
        {"scenaric.SetCharacterPosition(hero, vertex(0.0, {}, 0.0))", "TypeError: Unknow type", kReal},
        {"scenaric.SetOrientation(hero, vertex({}, 0.0, 1.0))", "TypeError: Unknow type", kDirection},
        {"scenaric.GetAngleBetweenActorAndVertex(hero, vertex({}, 0.0, 0.0))", "TypeError: A vertex must be passed",
         kReal},
        {"scenaric.GetDistanceBetweenActorAndVertex(hero, vertex(0.0, 0.0, {}))", "TypeError: A vertex must be passed",
         kReal},
        {"scenaric.GetDistanceBetweenVertex(vertex({}, 0.0, 0.0), vertex(0.0, 0.0, 0.0))",
         "TypeError: Unknow type object 1", kReal},
        {"scenaric.GetDistanceBetweenVertex(vertex(0.0, 0.0, 0.0), vertex(0.0, {}, 0.0))",
         "TypeError: Unknow type object 2", kReal},
        {"scenaric.ComputeDotProduct(vertex({}, 0.0, 0.0), vertex(1.0, 0.0, 0.0))", "TypeError: A vertex must be passed",
         kDirection},
        {"scenaric.CastRayOnWorld(vertex({}, 0.0, 0.0), vertex(0.0, 0.0, 0.0))", "TypeError: A vertex is invalid",
         kReal},
        {"scenaric.CastRayOnAllExcludingAnObject(vertex(0.0, 0.0, 0.0), vertex(0.0, 0.0, {}), None)",
         "TypeError: A vertex is invalid", kReal},
        {"scenaric.FindPath(hero, vertex({}, 0.0, 0.0), 0.0)", "TypeError: invalid vertex", kReal},
        {"scenaric.FindPath(hero, vertex(0.0, 0.0, 0.0), {})", "TypeError: FindPath : the radius", kSize},
        {"scenaric.NewFindPathInit(hero, vertex(0.0, 0.0, {}), 0.0)", "TypeError: invalid vertex", kReal},
        {"scenaric.NewFindPathInit(hero, vertex(0.0, 0.0, 0.0), {})", "TypeError: NewFindPathInit : the radius",
         kSize},
        {"scenaric.IsPointInAStarBase(vertex({}, 0.0, 0.0))", "TypeError: This vertex is invalid", kReal},
        {"scenaric.IsSegmentInAStarBase(vertex(0.0, 0.0, 0.0), vertex({}, 0.0, 0.0))", "TypeError: A vertex is invalid",
         kReal},
        {"scenaric.IsSphereInCameraFov({}, 0.0, 500.0, 10.0)", "TypeError: IsSphereInCameraFov : the centre", kReal},
        {"scenaric.IsSphereInCameraFov(0.0, 0.0, 500.0, {})", "TypeError: IsSphereInCameraFov : the radius", kSize},
        // Distances, times and sizes.
        {"scenaric.AddEventActor(hero, event.distanceIn, 0, None, {})", "TypeError: AddEventActor : the distance",
         kSize},
        {"scenaric.AddEventActor(hero, event.timer1, 0, None, {})", "TypeError: AddEventActor : the period", kSize},
        {"scenaric.AddEventState(hero, event.distanceIn, 0, None, {})", "TypeError: AddEventState : the distance",
         kWholeSize},
        {"scenaric.GetActorsInRange(hero, {}, 0)", "TypeError: GetActorsInRange Failed. Check Parameters", kSize},
        {"scenaric.EmitSound(hero, {})", "TypeError: EmitSound Failed. Check Parameters", kSize},
        {"scenaric.SetOverWrittingBBoxRadius(anim, {})", "TypeError: SetOverWrittingBBoxRadius : the radius", kSize},
        {"scenaric.SetMaxHitPoints(hero, {})", "TypeError: SetMaxHitPoints : the maximum", kWholeSize},
        {"scenaric.Shoot(gun, {}, 0.0)", "TypeError: Shoot : the damage", kSize},
        {"scenaric.Shoot(gun, 1.0, {})", "TypeError: Shoot : the spread", kSize},
        {"scenaric.Shoot(blast, 1.0, {})", "TypeError: Shoot : the radius", kSize},
        {"scenaric.SetBoarcontrolTimerValue({})", "TypeError: SetBoarcontrolTimerValue : the time", kReal},
        {"scenaric.GetUniformRandom({})", "TypeError: GetUniformRandom : the range", kReal},
        {"scenaric.GetGaussianRandom({}, 1.0)", "TypeError: GetGaussianRandom : the mean", kReal},
        {"scenaric.GetGaussianRandom(0.0, {})", "TypeError: GetGaussianRandom : the deviation", kSize},
        // Effects whose numbers are checked before anything else.
        {"scenaric.Sfx('AtomicExplosion', (vertex({}, 0.0, 0.0),))", "TypeError: vertex is invalid", kReal},
        {"scenaric.Sfx('Missile', (vertex(0.0, {}, 0.0), vertex(1.0, 0.0, 0.0), 1.0))",
         "TypeError: start vertex is invalid", kReal},
        {"scenaric.Sfx('Missile', (vertex(0.0, 0.0, 0.0), vertex(1.0, 0.0, {}), 1.0))",
         "TypeError: end vertex is invalid", kReal},
        {"scenaric.Sfx('StartAlarm', ({}, 1.0, 1.0, 1.0, 0.0, 0.0))", "TypeError: phase is invalid", kReal},
        {"scenaric.Sfx('StartAlarm', (1.0, 1.0, 1.0, 1.0, {}, 0.0))", "TypeError: colour is invalid", kReal},
        {"scenaric.Sfx('LensFlareCreate', (0.0, {}, 0.0))", "TypeError: position is invalid", kReal},
        {"scenaric.Sfx('AttachLaserBeam', (anim, vertex({}, 0, 1), 0, 0, 1.0, 1.0, 0, 0, 0, 'T'))",
         "TypeError: Offset Vector (vertex) is invalid", kReal},
        {"scenaric.Sfx('AttachLaserBeam', (anim, vertex(0, 0, 1), 0, 0, {}, 1.0, 0, 0, 0, 'T'))",
         "TypeError: length is invalid", kReal},
        {"scenaric.Sfx('AttachLaserBeam', (anim, vertex(0, 0, 1), 0, 0, 1.0, {}, 0, 0, 0, 'T'))",
         "TypeError: width is invalid", kReal},
        {"scenaric.Sfx('Sparks', ('BLAST', {}, 1.0, 'T'))", "TypeError: intensity is invalid", kReal},
        {"scenaric.Sfx('Sparks', ('BLAST', 1.0, {}, 'T'))", "TypeError: duration is invalid", kReal},
        {"scenaric.Sfx('Smoke', ('M', {}, 1., 1., 1., 1., 1., 1., 1., 0, 0, 0, 0, 0, 0, 0, 0, 'T'))",
         "TypeError: duration is invalid", kReal},
        {"scenaric.Sfx('Smoke', ('M', 1., 1., 1., 1., 1., 1., {}, 1., 0, 0, 0, 0, 0, 0, 0, 0, 'T'))",
         "TypeError: smoke parameter is invalid", kReal},
        {"scenaric.Sfx('ShadowHeroSetDirection', (0.0, {}, 1.0))", "TypeError: direction is invalid", kReal},
        {"scenaric.ScreenFade('Fade', (0, {}, 1))", "TypeError: length is invalid", kReal},
        // Whole numbers.
        {"scenaric.CreateActor(Actor(), {}, None)", "", kWhole},
        {"scenaric.AddEventActor(hero, {}, 0, None, 1.0)", "", kWhole},
        {"scenaric.AddEventState(hero, event.hit, {}, None, 1)", "", kWhole},
        {"scenaric.RemoveEventActor(hero, {})", "", kWhole},
        {"scenaric.RemoveEventState(hero, {})", "", kWhole},
        {"scenaric.GetIntegerRandom({})", "", kWhole},
        {"scenaric.SetHitPoints(hero, {})", "", kWhole},
        {"scenaric.SetNumAmmo(gun, {})", "", kWhole},
        {"scenaric.SetCameraBackgroundColor({}, 0, 0, 255)", "", kWhole},
        {"scenaric.SetCameraState(cam, {})", "", kWhole},
        {"scenaric.SetCPlusPlusHeroState(hero, {})", "", kWhole},
        {"scenaric.SendEvent(hero, hero, event.hit, {})", "", kWhole},
        {"scenaric.SoundSetVolume(None, {})", "", kWhole},
        {"scenaric.SetFamily(hero, {})", "", kWhole},
        {"scenaric.SetActorCollideable(hero, {})", "", kWhole},
        {"scenaric.SetAlwaysRenderable(hero, {})", "", kWhole},
        {"scenaric.SaveStoreInteger('KethSave', {})", "", kWhole},
        {"scenaric.SaveHeroData({})", "", kWhole},
        {"scenaric.GetActorsInRange(hero, 1.0, {})", "", kWhole},
        {"scenaric.SetBoarcontrolTimerBlink({})", "", kWhole},
    };
    // Taken before the first row runs; the checks after the loop compare against these values, so
    // nothing between here and the loop may move or heal the hero.
    const kit::V3d placeBefore = HeroPlace();
    const BkInt32 maximumBefore = hero->GetMaxHitPoints();
    const BkInt32 pointsBefore = hero->GetHitPoints();
    auto* node = BkCast<W3dAnimObject>(animated->GetNode());
    // The node is used after the loop without another check, so a wrong node type has to stop the
    // test here.
    ASSERT_NE(node, nullptr);
    // Collects the function names the rows cover, for the two completeness checks at the end of
    // the test.
    std::set<std::string> tabled;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        const std::string call = row.call;
        const size_t at = call.find("{}");
        ASSERT_NE(at, std::string::npos);
        // "scenaric." is 9 characters long, so the name runs from index 9 up to the first bracket.
        // In "scenaric.SetPosition(hero, ..." the bracket is at 20, which gives 20 - 9 = 11
        // characters, "SetPosition".
        tabled.insert(call.substr(9, call.find('(') - 9));
        // These are Python expressions pasted into the call as text. 3e38 still fits a
        // single-precision float, whose largest value is about 3.4e38, so it arrives finite and a
        // test for infinity alone would let it through.
        std::vector<std::string> words = {"float('nan')", "float('inf')", "-float('inf')", "3e38", "-3e38"};
        // 3 * 10 ** 38 is a Python integer, not a float, so it gets past the type check and has to
        // be stopped because a C int cannot hold it. The two floats that only differ in sign are
        // dropped in exchange.
        if (row.kind == kWhole || row.kind == kWholeSize)
            words = {"float('nan')", "float('inf')", "3e38", "3 * 10 ** 38", "-3 * 10 ** 38"};
        // -5.0 is finite and well inside the world's range, so only a check of the sign can refuse
        // it. The kReal rows leave it out, since a negative coordinate is a good one.
        if (row.kind == kSize)
            words.push_back("-5.0");
        // Written without a point, this one is a valid int for the parser, so the refusal must
        // come from the function with the text in the row.
        if (row.kind == kWholeSize)
            words.push_back("-5");
        for (const std::string& word : words) {
            SCOPED_TRACE(word);
            // The + 2 skips the two characters of `{}`. With the word 3e38,
            // "scenaric.GetUniformRandom({})" becomes "scenaric.GetUniformRandom(3e38)".
            const std::string text = call.substr(0, at) + word + call.substr(at + 2);
            // Matches 3e38 and -3e38, but not the integers spelled 3 * 10 ** 38.
            const bool huge = word.find("3e38") != std::string::npos;
            // The accepted calls do take effect: SetOrientation with x = 3e38 and then -3e38
            // really turns the hero. That is why the end of the test compares his place but asks
            // only that his axes are finite.
            if (row.kind == kDirection && huge) {
                // A direction's length does not count: a long one is taken.
                EXPECT_EQ(ErrorOf(text.c_str()), "");
                continue;
            }
            const std::string error = ErrorOf(text.c_str());
            EXPECT_NE(error, "");
            // The parser's wording is not compared; for those words it is enough that an error was
            // raised. Of the words a kWholeSize row gets, "-5" is the one that reaches the
            // function, so its text is checked.
            const bool parserWhole = (row.kind == kWhole || row.kind == kWholeSize) && word != "-5";
            if (!parserWhole) {
                // The row holds a part of the message, so a text may go on after it, as "Shoot :
                // the damage" does, without breaking the test.
                EXPECT_NE(error.find(row.error), std::string::npos) << error;
            }
        }
    }

    // The game as it was: the hero where he stood, his life, no forced
    // radius, the camera finite, the clock stepping.
    const kit::V3d placeAfter = HeroPlace();
    // Exact equality is meant: a refused call must not write at all, not even a value that rounds
    // back close to the old one.
    EXPECT_EQ(placeAfter.x, placeBefore.x);
    EXPECT_EQ(placeAfter.y, placeBefore.y);
    EXPECT_EQ(placeAfter.z, placeBefore.z);
    // Catches a SetMaxHitPoints or SetHitPoints that stores its number first and complains
    // afterwards.
    EXPECT_EQ(hero->GetMaxHitPoints(), maximumBefore);
    EXPECT_EQ(hero->GetHitPoints(), pointsBefore);
    EXPECT_EQ(node->HasForcedRadius(), 0);
    const kit::Matrix* heroWorld = hero->GetMatrix();
    ASSERT_NE(heroWorld, nullptr);
    // A single NaN in the facing would spread through later products of the matrix, so both axes
    // are tested along with nothing else assumed about where they point.
    EXPECT_TRUE(BkIsFinite(heroWorld->at) && BkIsFinite(heroWorld->right));
    kit::Frame* eye = camera->GetNode()->GetFrame();
    ASSERT_NE(eye, nullptr);
    // The world matrix is read, not the local one, so a bad value inherited from a parent frame
    // would show as well.
    EXPECT_TRUE(BkIsFinite(eye->GetLTM()->pos));
    // One frame must make the total grow. A NaN or infinite time that had slipped into the clock
    // would fail this comparison, because NaN is greater than nothing and infinity does not grow.
    const BkInt64 total = clock->m_total;
    Frames(1);
    EXPECT_GT(clock->m_total, total);
    EXPECT_EQ(Repr("scenaric.GetGameTime() > 0"), "True");

    // Every entry whose format takes a whole number or a real is in the
    // table, and so is every one that takes a point.
    for (BkInt32 i = 0; i < KeScenaricEntryCount(); ++i) {
        const char* format = KeScenaricEntryFormat(i);
        const std::string name = KeScenaricEntryName(i);
        // An entry without a format gives nothing to look at and is passed over.
        if (!format)
            continue;
        // In a Python argument format the text after the colon is the function's name for error
        // messages. It has to be cut off, or the letters of a name such as SetFamily, which
        // contains an i, would be taken for argument codes.
        const std::string arguments(format, std::strcspn(format, ":"));
        // i is the format code of an int and f that of a float.
        if (arguments.find_first_of("if") != std::string::npos) {
            EXPECT_TRUE(tabled.count(name)) << name << " takes a number and is not in the table";
        }
    }
    // A point comes in as a plain object, which the format does not tell from an actor, so these
    // names are kept by hand. A new function that takes a point has to be added to this list as
    // well as to the table.
    for (const char* name :
         {"SetPosition", "SetCharacterPosition", "SetOrientation", "GetAngleBetweenActorAndVertex",
          "GetDistanceBetweenActorAndVertex", "GetDistanceBetweenVertex", "ComputeDotProduct", "CastRayOnWorld",
          "CastRayOnAllExcludingAnObject", "FindPath", "NewFindPathInit", "IsPointInAStarBase", "IsSegmentInAStarBase",
          "Sfx", "ScreenFade"})
        EXPECT_TRUE(tabled.count(name)) << name << " takes a point and is not in the table";
}

// A far place no longer loses the next one: a node is placed where it is
// told, not moved by the difference from where it stands (from a million
// units away, 300.3 - 1e6 rounds to a sixteenth, and so did the place).
TEST_F(Numbers, APlaceAfterAFarOneIsThePlaceGiven)
{
    // The far places go up to a million units on an axis and must be accepted, so that the second
    // call really starts from far away.
    for (const char* far : {"vertex(1e6, 0.0, 1e6)", "vertex(-1e6, 1e6, 999999.0)", "vertex(999999.9, 0.0, -1e6)"}) {
        SCOPED_TRACE(far);
        Script((std::string("scenaric.SetPosition(hero, ") + far + ")\n").c_str());
        Script("scenaric.SetPosition(hero, vertex(300.3, 0.7, 150.7))\n");
        const kit::V3d p = HeroPlace();
        // Compared exactly. Floats near a million are 1/16 apart, so moving by the difference
        // would turn 300.3 - 1e6 into -999699.6875 and leave the hero at 300.3125.
        EXPECT_EQ(p.x, 300.3f);
        EXPECT_EQ(p.z, 150.7f);
        Script((std::string("scenaric.SetCharacterPosition(hero, ") + far + ")\n").c_str());
        Script("scenaric.SetCharacterPosition(hero, vertex(320.1, 5.0, -150.3))\n");
        const kit::V3d q = HeroPlace();
        // SetCharacterPosition is held to the same exactness as SetPosition.
        EXPECT_EQ(q.x, 320.1f);
        EXPECT_EQ(q.z, -150.3f);
    }
    // Under a parent that is turned and moved, the place is the one given too.
    Script("parent = Actor()\n"
           "scenaric.CreateActor(parent, actors_type.GrDof, None)\n");
    W3dNode* parentNode = skilltest::FrameNode::Create();
    // The parent is created without a model, so it is given a node by hand before the script
    // places and turns it.
    ActorOf("parent")->SetNode(parentNode);
    // The order matters: the parent is moved and turned before the hero is attached, and the hero
    // goes far away before the place that is checked. The vertex is a world place, not an offset
    // from the parent.
    Script("scenaric.SetPosition(parent, vertex(5e5, 10.0, -5e5))\n"
           "scenaric.SetOrientation(parent, vertex(1.0, 0.0, 1.0))\n"
           "scenaric.AttachActorToAnotherOne(hero, parent)\n"
           "scenaric.SetPosition(hero, vertex(-999999.0, 3.0, 999999.0))\n"
           "scenaric.SetPosition(hero, vertex(12.5, 0.25, -7.75))\n");
    const kit::V3d r = HeroPlace();
    // Not exact here. Seen from a parent at (5e5, -5e5) turned by 45 degrees, the hero is about
    // 707,000 units away along one axis, where floats are 1/16 = 0.0625 apart, so the tolerance
    // lies just above one such step.
    EXPECT_NEAR(r.x, 12.5f, 0.07f);
    EXPECT_NEAR(r.y, 0.25f, 0.07f);
    EXPECT_NEAR(r.z, -7.75f, 0.07f);
    // Free of the parent, the hero gets a place that can be compared exactly after the refusals.
    Script("scenaric.DetachActorFromParent(hero)\n"
           "scenaric.SetPosition(hero, vertex(320.1, 0.0, -150.3))\n");
    // Beyond the world's range: refused, the hero stays.
    EXPECT_EQ(ErrorOf("scenaric.SetPosition(hero, vertex(3e38, 0.0, 3e38))"), "TypeError: Unknow type");
    // 1e9 is an ordinary finite float, so it is the world's range that refuses it.
    EXPECT_EQ(ErrorOf("scenaric.SetPosition(hero, vertex(1e9, 0.0, 0.0))"), "TypeError: Unknow type");
    // The range holds for the height too. Since 1e6 was accepted above and -2e6 is refused here,
    // the limit lies between these two sizes.
    EXPECT_EQ(ErrorOf("scenaric.SetCharacterPosition(hero, vertex(0.0, -2e6, 0.0))"), "TypeError: Unknow type");
    const kit::V3d p = HeroPlace();
    EXPECT_EQ(p.x, 320.1f);
    EXPECT_EQ(p.z, -150.3f);
}
