// The README's compass as the player sees it in the first level. The hero
// starts facing north with the camera behind him as the game puts it; north
// is then up the screen and west is whatever shows on the screen's left (the
// device's own projection says which). Every direction the README (and the
// objectives the game shows) names for a place of the level must point from
// its landmark to that place on this compass, and the README's ways from the
// start mark, walked by the arrows a player presses for each direction as
// the screen shows it, must lead there.
#include "hero/vareksolvane.h"

#include "arrowsteer.h"
#include "firstlevel.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "w3dcamera.h"
#include "wrenderer.h"

#include "kit/camerarender.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using firstlevel::PositionOf;
using stagetest::StageRunner;

constexpr float kPi = 3.14159265f;

// A flat direction (x, z) of unit length.
kit::V3d Flat(const kit::V3d& v)
{
    const float length = std::hypot(v.x, v.z);
    return length > 0.0f ? kit::V3d{v.x / length, 0.0f, v.z / length} : kit::V3d{0.0f, 0.0f, 0.0f};
}

float Dot(const kit::V3d& a, const kit::V3d& b) { return a.x * b.x + a.z * b.z; }

std::string Text(const kit::V3d& v)
{
    std::ostringstream out;
    out << "(" << std::lround(v.x) << ", " << std::lround(v.y) << ", " << std::lround(v.z) << ")";
    return out.str();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the player sees through the stage's camera: the way into the screen
// across the ground (where Up walks him) and the way that shows on the
// screen's left, told by where the device's projection puts a point beside
// the hero.
struct Screen {
    kit::V3d ahead, left;
};

bool SeenScreen(GrActor* hero, Screen* screen)
{
    W3dCamera* camera = WRenderer::Get() ? WRenderer::Get()->CurrentCamera() : nullptr;
    kit::Matrix view;
    if (!camera || !camera->GetFrame() || !kit::CameraGetViewMatrix(camera->GetKitCamera(), &view))
        return false;
    screen->ahead = Flat(camera->GetFrame()->GetLTM()->at);
    const kit::V3d across{screen->ahead.z, 0.0f, -screen->ahead.x};
    const kit::V3d middle = PositionOf(hero) + kit::V3d{0.0f, 100.0f, 0.0f};
    auto screenX = [&](const kit::V3d& p) {
        const kit::V3d v = kit::V3dTransformPoint(p, view);
        return v.x / v.z;
    };
    screen->left = screenX(middle + 100.0f * across) < screenX(middle) ? across : -1.0f * across;
    return true;
}

// The compass words as the player reads them off the screen at the start:
// north up the screen, west on its left.
struct Compass {
    kit::V3d north, west;

    // The way a direction word names ("north", "south-west"...); false for
    // a word that is none.
    bool Way(const std::string& word, kit::V3d* way) const
    {
        static const std::regex kWord("(north|south)?-?(east|west)?");
        std::smatch m;
        if (word.empty() || !std::regex_match(word, m, kWord))
            return false;
        kit::V3d v{0.0f, 0.0f, 0.0f};
        if (m[1].matched)
            v = v + (m[1] == "north" ? 1.0f : -1.0f) * north;
        if (m[2].matched)
            v = v + (m[2] == "west" ? 1.0f : -1.0f) * west;
        *way = Flat(v);
        return true;
    }
};

// The first level entered as the game starts it, its walkers and its guard
// gone (see EnterQuietFirstLevel), and the compass read off the screen.
VarekSolvane* EnterAtTheStart(StageRunner& runner, Compass* compass)
{
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    Screen screen;
    if (!hero || !SeenScreen(hero, &screen))
        return nullptr;
    *compass = {screen.ahead, screen.left};
    return hero;
}

// The README, from the source tree.
std::string Readme() { return ReadFile(std::string(KETH_SOURCE_DIR) + "/README.md"); }

// ---- Every direction the player reads, where he sees it

struct Named {
    const char* what;
    std::string (*text)();  // where the player reads it
    const char* pattern;    // the direction word is its first group
    kit::V3d from, to;      // the landmark the word is said of, and the place
};

// The game's own text of the first level's objectives, as the board shows
// them (the game folder is the working folder).
std::string Objectives()
{
    return ReadFile("objectives/mission01/building.obj") + ReadFile("objectives/mission01/platform.obj");
}

// The level's landmarks (data/levels/mission01.lvl, the scenario marks and
// the props' places).
const kit::V3d kCourtyard{1000, 0, 800};
const kit::V3d kBuilding{1450, 0, 1200};
const kit::V3d kEntrance{1210, 0, 900};
const kit::V3d kPlatform{375, 200, 1225};
const kit::V3d kRamp{350, 0, 700};
const kit::V3d kDust{135, 0, 700};
const kit::V3d kGate{600, 0, 0};
const kit::V3d kLowBlock{850, 0, 275};
const kit::V3d kCrateStack{803, 0, 542};
const kit::V3d kCrate{950, 0, 645};
const kit::V3d kDummy{1000, 0, -150};
const kit::V3d kStart{300, 0, 150};

// Each direction word of the README's account of the first level, and of
// the objectives the board shows, with what it is said of.
const Named kNamed[] = {
    {"the start mark", Readme, R"(starts on his mark in the ([a-z-]+) of the courtyard)", kCourtyard, kStart},
    {"the building, in the objectives", Readme, R"(both rooms of the ([a-z-]+) building)", kCourtyard, kBuilding},
    {"the building, on the board", Objectives, R"(both rooms of the ([a-z-]+) building)", kCourtyard, kBuilding},
    {"the building, on the way there", Readme, R"(to the building \(in the courtyard's ([a-z-]+)\))", kCourtyard,
     kBuilding},
    {"the platform, in the objectives", Readme, R"(the metal platform in the ([a-z-]+))", kCourtyard, kPlatform},
    {"the platform, on the board", Objectives, R"(the metal platform in the ([a-z-]+))", kCourtyard, kPlatform},
    {"the guard's beat", Readme, R"(two marks along the ([a-z-]+) wall)", kCourtyard, {1450, 0, 100}},
    {"the target dummy", Readme, R"(just beyond the ([a-z-]+) gate)", kCourtyard, kDummy},
    {"the target dummy beside the gate", Readme, R"(just beyond the south gate, ([a-z-]+) of it)", kGate, kDummy},
    {"the wall to hug", Readme, R"(\*\*The wall to hug\*\* in the ([a-z-]+))", kCourtyard, {120, 0, 285}},
    {"the crate by the stack", Readme, R"(just ([a-z-]+) of the stack of three crates)", kCrateStack, kCrate},
    {"the crate by the entrance", Readme, R"(three crates and ([a-z-]+) of the\s+building's entrance)", kEntrance,
     kCrate},
    {"the ladder", Readme, R"(takes the ladder up onto the\s+platform's ([a-z-]+) face)", kPlatform,
     {192, 0, 1225}},
    {"the wooden steps", Readme, R"(The wooden steps along the platform's ([a-z-]+) face)", kPlatform,
     {650, 0, 1175}},
    {"the deep dust", Readme, R"(\*\*The deep dust\*\* ([a-z-]+) of the ramp)", kRamp, kDust},
    {"the destructible pillar", Readme, R"(\*\*The pillar\*\* ([a-z-]+) of the crate)", kCrate, {600, 0, 700}},
    {"the water trough", Readme, R"(The trough in the ([a-z-]+) corner)", kCourtyard, {1940, 0, 150}},
    {"the stone pillar in the courtyard", Readme, R"(one in the courtyard's ([a-z-]+), one out)", kCourtyard,
     {1750, 0, 600}},
    {"the stone pillar on the sand", Readme, R"(one out on the sand ([a-z-]+) of the gate)", kGate,
     {1500, 0, -280}},
    {"the signpost", Readme, R"(the signpost ([a-z-]+) of the low block)", kLowBlock, {1130, 0, 215}},
};

// A direction word names the way from its landmark to its place when the
// two lie within this angle of each other (an eighth of the compass and a
// little more: "west" is said of a place 15 degrees north of west).
constexpr float kWithinDegrees = 50.0f;

TEST(Compass, EveryDirectionTheReadmeNamesPointsWhereThePlayerSeesThePlace)
{
    StageRunner runner;
    Compass compass;
    VarekSolvane* hero = EnterAtTheStart(runner, &compass);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // The game puts him facing north (the start mark's heading), up the ramp.
    EXPECT_GT(compass.north.z, 0.97f) << "the camera looks along " << Text(compass.north);
    // The places the level script puts are where the table has them.
    for (const auto& [name, place] : {std::pair{"dummy", kDummy}, std::pair{"crate", kCrate}}) {
        GrActor* actor = stagetest::ModuleActor("mission01", name);
        ASSERT_NE(actor, nullptr) << name;
        EXPECT_LT(std::hypot(PositionOf(actor).x - place.x, PositionOf(actor).z - place.z), 10.0f)
            << "the " << name << " stands at " << Text(PositionOf(actor));
    }
    for (const Named& n : kNamed) {
        SCOPED_TRACE(n.what);
        std::smatch m;
        const std::string text = n.text();
        kit::V3d way;
        if (!std::regex_search(text, m, std::regex(n.pattern)) || !compass.Way(m[1], &way)) {
            ADD_FAILURE() << "no direction in \"" << n.pattern << "\"";
            continue;
        }
        const kit::V3d there = Flat(n.to - n.from);
        const float degrees = std::acos(std::fmax(-1.0f, std::fmin(1.0f, Dot(way, there)))) * 180.0f / kPi;
        EXPECT_LE(degrees, kWithinDegrees) << "\"" << m[0] << "\": the place lies " << degrees
                                           << " degrees off " << m[1] << " as the screen shows it";
    }
    runner.Leave();
}

// ---- The README's ways from the start mark, walked by the arrows

// One leg of a way: walked in the README's next direction until the hero
// stands where the leg ends.
struct Leg {
    const char* until;
    std::function<bool(const kit::V3d&)> there;
};

struct Way {
    const char* name;
    const char* line;  // the README's line, up to the colon before its directions
    std::vector<Leg> legs;
};

// The directions of a README line: its text after the colon, up to the
// next item, is a list of legs ("west along the south wall, then north
// through its entrance"), each led by its direction.
std::vector<std::string> DirectionsOf(const std::string& readme, const std::string& line)
{
    std::vector<std::string> words;
    const size_t at = readme.find("\n" + line);
    if (at == std::string::npos)
        return words;
    const size_t from = readme.find(':', at + 1) + 1;
    const size_t end = std::min(readme.find("\n- ", at + 1), readme.find("\n\n", at + 1));
    const std::string legs = readme.substr(from, std::min(end, readme.size()) - from);
    static const std::regex kLeg(R"(\s*(?:then\s+)?([a-z-]+)[^,;.]*[,;.]?)");
    static const std::regex kDirection("(north|south)(-east|-west)?|east|west");
    for (auto i = std::sregex_iterator(legs.begin(), legs.end(), kLeg); i != std::sregex_iterator(); ++i)
        if (std::regex_match((*i)[1].str(), kDirection))
            words.push_back((*i)[1].str());
    return words;
}

bool Inside(const kit::V3d& p, float x0, float z0, float x1, float z1)
{
    return x0 <= p.x && p.x <= x1 && z0 <= p.z && p.z <= z1;
}

const Way kWays[] = {
    {"platform", "- to the platform", {{"on the platform's top", [](const kit::V3d& p) {
                                            return p.y > 190.0f && Inside(p, 200, 1000, 550, 1450);
                                        }}}},
    {"dust",
     "- to the deep dust",
     {{"at the ramp's foot beside the dust", [](const kit::V3d& p) { return Inside(p, 250, 450, 450, 1000); }},
      {"on the dust", [](const kit::V3d& p) { return Inside(p, 30, 450, 240, 950); }}}},
    {"building",
     "- to the building",
     {{"before the entrance", [](const kit::V3d& p) { return p.x >= 1200.0f && p.z < 400.0f; }},
      {"in the stone room", [](const kit::V3d& p) { return Inside(p, 1010, 910, 1440, 1490); }}}},
    {"dummy",
     "- to the target dummy",
     {{"before the gate", [](const kit::V3d& p) { return p.x >= 600.0f && p.z < 400.0f; }},
      {"through the gate", [](const kit::V3d& p) { return p.z <= -60.0f; }},
      {"at the dummy", [](const kit::V3d& p) { return std::hypot(p.x - kDummy.x, p.z - kDummy.z) <= 150.0f; }}}},
};

void PrintTo(const Way& way, std::ostream* out) { *out << "the way to the " << way.name; }

class CompassWay : public testing::TestWithParam<Way> {};

// The longest leg, and the longest the hero may stand still on one.
constexpr int kLegFrames = 15 * 30;
constexpr int kStillFrames = 30;

TEST_P(CompassWay, FollowedByTheArrowsTheReadmesWayFromTheStartMarkLeadsThere)
{
    const Way& way = GetParam();
    const std::vector<std::string> words = DirectionsOf(Readme(), way.line);
    ASSERT_EQ(words.size(), way.legs.size()) << "the README's line \"" << way.line << "\" names "
                                             << words.size() << " directions";
    StageRunner runner;
    Compass compass;
    VarekSolvane* hero = EnterAtTheStart(runner, &compass);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (size_t i = 0; i < words.size(); ++i) {
        const Leg& leg = way.legs[i];
        SCOPED_TRACE(words[i] + " until " + leg.until);
        kit::V3d direction;
        ASSERT_TRUE(compass.Way(words[i], &direction));
        // The arrows that point that way on the screen as it stands now,
        // held until he is there (held, they keep their meaning however the
        // camera turns).
        Screen screen;
        ASSERT_TRUE(SeenScreen(hero, &screen));
        const std::vector<const char*>& arrows =
            stagetest::ArrowsToward(Dot(direction, screen.ahead), Dot(direction, screen.left), nullptr);
        for (const char* arrow : arrows)
            runner.Press(arrow, kLegFrames);
        kit::V3d stood = PositionOf(hero);
        int still = 0, frames = 0;
        for (; frames < kLegFrames && !leg.there(PositionOf(hero)) && still < kStillFrames; ++frames) {
            ASSERT_TRUE(runner.Step(1));
            const kit::V3d now = PositionOf(hero);
            still = std::hypot(now.x - stood.x, now.z - stood.z) < 1.0f ? still + 1 : 0;
            stood = now;
        }
        EXPECT_TRUE(leg.there(PositionOf(hero)))
            << "holding " << arrows.front() << (arrows.size() > 1 ? std::string("+") + arrows.back() : "")
            << " for " << frames << " frames he stands at " << Text(PositionOf(hero))
            << (still >= kStillFrames ? ", stopped" : "");
        runner.ReleaseAll();
        ASSERT_TRUE(runner.Step(2));
        if (HasFailure())
            break;
    }
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(Ways, CompassWay, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

}  // namespace
