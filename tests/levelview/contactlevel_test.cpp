// The contact move over the first sample level's real geometry (loaded
// through the level viewer's code on the headless device): the sample
// character (ID_VAREK_PRS, the level viewer's walker) steps from seeded
// places in and round the courtyard, the building, its doors, the platform,
// its ramp and steps, the props and three standing characters, and from
// inside them, every step of any length up to a run's at 5 frames a second
// in any direction. No step from a place clear of everything ends in a solid
// or another body or passes through one; a step from inside one comes out of
// it (or, where no way out is clear, goes no deeper). Started against or in
// the thin solids and the props, and inside the standing characters, a step
// comes out on the side its axis stands, never into a face, and walks out of
// a character, never nearer its axis and no further than the step.
#include "bodyoverlap.h"
#include "firstlevel.h"
#include "levelview.h"
#include "walker.h"

#include "skillstandin.h"

#include "bkcommand.h"
#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grdof.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "w3dworld.h"
#include "wcollision.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "kit/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// A run at 5 frames a second: the longest step a mover takes.
constexpr float kLongestStep = 385.0f / 5.0f;
constexpr int kSteps = 20000;
// What a stop may be short of touching, and how deep a body may end in
// something (rounding).
constexpr float kDeep = 0.1f;

// A standing character: the sample character's collision spheres on a frame
// of its own.
GrAnimActor* Bystander(WScene* scene, const kit::V3d& at)
{
    skilltest::FrameNode* node = skilltest::SampleCharacterNode();
    auto* actor = new GrAnimActor();
    BkRefCounted::AddRef(actor);
    actor->SetNode(node);
    if (!node->GetParent())
        scene->GetRootNode()->AddChild(node);
    node->SetWorldPosition(at);
    GrSpy::GetInstance()->AddActor(actor);
    return actor;
}

class ContactLevel : public FirstLevelTest {
protected:
    void SetUp() override
    {
        FirstLevelTest::SetUp();
        testing::internal::CaptureStdout();
        BkCommandRegistry::Instance()->ExecuteLine(
            "walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150");
        BkCommandRegistry::Instance()->ExecuteLine("walkerpoint 1000 460");
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(levelview::GetWalker(), nullptr) << out;
    }
    void TearDown() override
    {
        for (GrAnimActor* a : m_bystanders) {
            GrSpy::GetInstance()->RemoveActor(a);
            BkRefCounted::Release(a);
        }
        FirstLevelTest::TearDown();
    }
    WScene* Scene() { return m_viewer.GetCamera()->GetScene(); }

    std::vector<GrAnimActor*> m_bystanders;
};

kit::V3d PositionOf(W3dNode* node)
{
    kit::V3d p;
    node->GetWorldPosition(&p);
    return p;
}

// The mover stood on the ground under `p` (looked for from its height down,
// no higher than `highest`), turned by the angle `facing` draws (radians
// about the vertical), with its body: false where there is no such ground.
template <class Facing>
bool Stand(WScene* scene, W3dNode* node, kit::V3d* p, Facing facing, float highest, GrCapsule* body)
{
    float ground = 0.0f;
    if (!W3dGetGroundHeight(scene, *p, 0.0f, node, &ground, nullptr, nullptr) || ground > highest)
        return false;
    p->y = ground;
    node->SetWorldPosition(*p);
    const float a = facing();
    node->TurnTowards(*p + kit::V3d{std::sin(a), 0.0f, std::cos(a)});
    return GrGetBody(node, body) != 0;
}

TEST_F(ContactLevel, NoStepEndsInsideOrPassesThroughAndOneFromInsideComesOut)
{
    // Three characters standing: in the building's south entrance, beside
    // the crates and at the foot of the ramp.
    for (const kit::V3d& at : {kit::V3d{1210, 0, 880}, kit::V3d{1500, 0, 300}, kit::V3d{350, 0, 330}})
        m_bystanders.push_back(Bystander(Scene(), at));
    GrActor* mover = levelview::GetWalker();
    W3dNode* node = mover->GetNode();
    std::mt19937 random(103);
    std::uniform_real_distribution<float> x(-60.0f, 2060.0f), z(-120.0f, 1660.0f), unit(0.0f, 1.0f),
        turn(0.0f, 6.2831853f);
    int clearStarts = 0, insideStarts = 0, cameOut = 0, stuck = 0, stopped = 0;
    for (int i = 0; i < kSteps && !HasFailure(); ++i) {
        // A place on the ground: the floor, a roof, the platform, a step.
        kit::V3d p{x(random), 600.0f, z(random)};
        GrCapsule body;
        if (!Stand(Scene(), node, &p, [&] { return turn(random); }, 1.0e30f, &body))
            continue;
        const float before = bodytest::DeepestOverlap(mover, body);
        const float a = turn(random);
        const float length = kLongestStep * unit(random);
        const kit::V3d wanted{length * std::sin(a), 0.0f, length * std::cos(a)};
        kit::V3d step = wanted;
        const std::string where = "step " + std::to_string(i) + " from (" + std::to_string(p.x) + ", " +
                                  std::to_string(p.y) + ", " + std::to_string(p.z) + ") by (" +
                                  std::to_string(wanted.x) + ", " + std::to_string(wanted.z) + ")";
        if (!GrComputeContactMove(mover, &step, 1.0f)) {
            EXPECT_TRUE(step.x == 0.0f && step.z == 0.0f) << where;
            continue;
        }
        EXPECT_EQ(kit::V3dLength(PositionOf(node) - p), 0.0f) << where << ": the node moved";
        // Taken as a mover takes it: onto the ground at its end.
        node->SetWorldPosition(p);
        GrDofSurfaceProbe(mover, &step, 1.0f);
        const kit::V3d end = PositionOf(node);
        GrCapsule after;
        GrGetBody(node, &after);
        const float deep = bodytest::DeepestOverlap(mover, after);
        if (before <= kGrTouchTolerance) {
            ++clearStarts;
            stopped += step.x != wanted.x || step.z != wanted.z;
            EXPECT_LE(deep, kDeep) << where << ": ends in something";
            // Nothing solid on its way, at knee, waist and head height: along
            // the ground where it stood, then up or down to where it ends.
            for (float h : {40.0f, 100.0f, 160.0f}) {
                const kit::V3d turn{end.x, p.y + h, end.z};
                for (const kit::Line& l : {kit::Line{p + kit::V3d{0, h, 0}, turn}, kit::Line{turn, end + kit::V3d{0, h, 0}}}) {
                    WLineQuery line;
                    line.SetLine(l, Scene());
                    EXPECT_TRUE(line.Run().empty()) << where << ": passes through the level at height " << h;
                }
            }
        } else {
            ++insideStarts;
            // Out of it, or where no way out is clear, no deeper.
            if (deep <= kDeep)
                ++cameOut;
            else
                ++stuck;
            EXPECT_LE(deep, before + kDeep) << where << ": deeper in it than it stood";
        }
    }
    // The seeds give both kinds of start, most clear, many inside, and many
    // steps stopped by what they met.
    EXPECT_GT(clearStarts, 5000);
    EXPECT_GT(insideStarts, 500);
    EXPECT_GT(stopped, 500);
    // Nearly every body started inside comes out at once; the rest stand
    // where no way out is clear (between two bodies and a wall).
    EXPECT_GT(cameOut, insideStarts * 9 / 10) << stuck << " stayed in";
}

// Starts against and in the solids (the free-standing wall and the pillar by
// it, the crate stack, the stone pillar, the signpost's post, the trough's
// thin rim)
// and in the standing characters, each step of any length up to a run's at 5
// frames a second in any direction: the body ends on the side it stood of
// every upright face of the level it reached into with its axis before it
// (it comes out of a solid on the side its axis stands, never across it, and
// a step from there meets the faces it goes towards); a body that stood
// in a character ends no nearer that one's axis and no further from where it
// stood than the step's length; and none ends deeper in anything than it
// stood. Before, a body against a thin solid (a door, a wall) whose axis
// stood behind the far face was taken through it, and one in another
// character was thrown out of it whole, a metre in one step.
TEST_F(ContactLevel, StepsFromAgainstOrInsideSolidsAndBodiesComeOutOnTheirOwnSide)
{
    const kit::V3d standing[] = {{1210, 0, 880}, {1500, 0, 300}, {350, 0, 330}};
    for (const kit::V3d& at : standing)
        m_bystanders.push_back(Bystander(Scene(), at));
    GrActor* mover = levelview::GetWalker();
    W3dNode* node = mover->GetNode();
    GrCapsule own;
    ASSERT_TRUE(GrGetBody(node, &own));
    // Where the starts are drawn: boxes about each solid, as far out as the
    // body reaches; and about each character, as far as the two reach.
    struct Region {
        const char* what;
        float x0, z0, x1, z1;
    };
    const float r = own.radius;
    std::vector<Region> regions = {
        {"the free-standing wall", 60 - r, 255 - r, 180 + r, 315 + r},
        {"the rock pillar", 150 - r, 330 - r, 185 + r, 365 + r},
        {"the crate stack", 800 - r, 500 - r, 1100 + r, 800 + r},
        {"the stone pillar", 1700 - r, 550 - r, 1800 + r, 650 + r},
        {"the signpost", 1090 - r, 175 - r, 1170 + r, 255 + r},
        {"the trough", 1921 - r, 90 - r, 1965 + r, 210 + r},
    };
    const float together = 2.0f * r;
    for (const kit::V3d& at : standing)
        regions.push_back({"a standing character", at.x - together, at.z - together, at.x + together, at.z + together});
    std::mt19937 random(107);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), turn(0.0f, 6.2831853f);
    int inside = 0, inBodies = 0;
    for (int i = 0; i < kSteps / 4 && !HasFailure(); ++i) {
        const Region& region = regions[size_t(i) % regions.size()];
        // On the ground floor (not on a roof, a wall's top or a crate).
        kit::V3d p{region.x0 + (region.x1 - region.x0) * unit(random), 600.0f,
                   region.z0 + (region.z1 - region.z0) * unit(random)};
        GrCapsule body;
        if (!Stand(Scene(), node, &p, [&] { return turn(random); }, 50.0f, &body))
            continue;
        const float before = bodytest::DeepestOverlap(mover, body);
        // The upright faces of the level the body reaches into with its axis
        // before them, right over them (at the height of their middle).
        static GrSweepSet about;
        GrGatherAbout(mover, body, body.radius, &about);
        std::vector<GrSweepTriangle> faces;
        for (const GrSweepTriangle& t : about.Triangles()) {
            if (std::fabs(t.normal.y) > 0.1f)
                continue;
            const kit::V3d at{p.x, (t.v[0].y + t.v[1].y + t.v[2].y) / 3.0f, p.z};
            const float front = kit::V3dDot(t.normal, at - t.v[0]);
            const kit::V3d onPlane = at - t.normal * front;
            if (front > kDeep && front < body.radius &&
                kit::V3dLength(kit::ClosestPointOnTriangle(onPlane, t.v[0], t.v[1], t.v[2]) - onPlane) < 0.01f)
                faces.push_back(t);
        }
        const float a = turn(random);
        const float length = kLongestStep * unit(random);
        const kit::V3d wanted{length * std::sin(a), 0.0f, length * std::cos(a)};
        kit::V3d step = wanted;
        const std::string where = std::string(region.what) + ", step " + std::to_string(i) + " from (" +
                                  std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) +
                                  ") by (" + std::to_string(wanted.x) + ", " + std::to_string(wanted.z) + ")";
        if (!GrComputeContactMove(mover, &step, 1.0f))
            continue;
        inside += before > kGrTouchTolerance;
        node->SetWorldPosition(p);
        GrDofSurfaceProbe(mover, &step, 1.0f);
        const kit::V3d end = PositionOf(node);
        GrCapsule after;
        GrGetBody(node, &after);
        EXPECT_LE(bodytest::DeepestOverlap(mover, after), std::max(before, 0.0f) + kDeep)
            << where << ": deeper in it than it stood";
        // On the side it stood of every face of the level it reached into
        // with its axis before it: never behind one of them, right over it.
        for (const GrSweepTriangle& t : faces) {
            const kit::V3d at{end.x, (t.v[0].y + t.v[1].y + t.v[2].y) / 3.0f, end.z};
            const float depth = kit::V3dDot(t.normal, at - t.v[0]);
            const kit::V3d onPlane = at - t.normal * depth;
            EXPECT_FALSE(depth < -kDeep && kit::V3dLength(kit::ClosestPointOnTriangle(onPlane, t.v[0], t.v[1], t.v[2]) -
                                                          onPlane) < 0.01f)
                << where << ": through a face (its normal " << t.normal.x << ", " << t.normal.z << "), to (" << end.x
                << ", " << end.z << ")";
        }
        // Out of a character it stood in: walked out, never nearer its axis.
        for (const kit::V3d& at : standing) {
            const float apart = std::hypot(p.x - at.x, p.z - at.z);
            if (apart >= together - kGrTouchTolerance || std::fabs(p.y - at.y) > 50.0f)
                continue;
            ++inBodies;
            EXPECT_GE(std::hypot(end.x - at.x, end.z - at.z), apart - kDeep) << where << ": nearer its axis";
            EXPECT_LE(std::hypot(end.x - p.x, end.z - p.z), std::max(length, 0.0f) + kDeep)
                << where << ": pushed further than the step";
        }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_GT(inBodies, 300);
}

// The gap between the free-standing wall's north face and the rock pillar in
// front of it (15 wide, the body 44), by the wall's west end: a body put in it
// stands in two faces almost back to back, and comes out along the gap.
// Each step of the table from the places of the gap, any way, goes no
// further than its own length and twice the body's width: out along the
// gap, never thrown. Before, 89 of the 1,080 steps went further: from
// (183, 322) one of 0.5 west moved the body 332, from (181, 321) one of 2.2
// (a frame of the wall start at 30 frames a second) 441, from (183, 323)
// one of 0.5 9,345, through the courtyard's wall; the way out of the two
// faces was taken however far it ran, past what had been gathered about the
// body to judge it by.
TEST_F(ContactLevel, AStepInAGapNarrowerThanTheBodyIsNeverAThrow)
{
    GrActor* mover = levelview::GetWalker();
    W3dNode* node = mover->GetNode();
    GrCapsule own;
    ASSERT_TRUE(GrGetBody(node, &own));
    // Out along the gap as far as twice the body's width, no further.
    const float along = 4.0f * own.radius;
    for (float x : {172.0f, 176.0f, 180.0f, 181.0f, 183.0f, 185.0f})
        for (float z : {321.0f, 322.0f, 323.0f})
            for (float length : {0.1f, 0.5f, 2.2f, 5.0f, 20.0f})
                for (int heading = 0; heading < 360; heading += 30) {
                    kit::V3d p{x, 600.0f, z};
                    GrCapsule body;
                    ASSERT_TRUE(Stand(Scene(), node, &p, [] { return 0.0f; }, 50.0f, &body));
                    const float a = float(heading) * 0.017453293f;
                    kit::V3d step{length * std::sin(a), 0.0f, length * std::cos(a)};
                    GrComputeContactMove(mover, &step, 1.0f);
                    EXPECT_LE(std::hypot(step.x, step.z), length + along)
                        << "from (" << x << ", " << z << ") a step of " << length << " heading " << heading
                        << " moved (" << step.x << ", " << step.z << ")";
                }
}

}  // namespace
