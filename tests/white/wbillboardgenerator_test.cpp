// The billboard generator: point counts and spreads of the three placement
// distributions, deterministic placement per triangle, the kind table, and
// generateBillboardsAroundAt over a world's sectors.
#include "particles_testutil.h"

#include "collision_testutil.h"

#include "bkcommand.h"
#include "w3dbillboard.h"
#include "wbillboardbase.h"
#include "wbillboardcdf.h"
#include "wbillboardgenerator.h"
#include "wscene.h"

#include "kit/frame.h"
#include "kit/material.h"
#include "kit/world.h"

#include <cmath>
#include <limits>

using particletest::ParticleTest;
using particletest::TextureFolder;

namespace {

// A billboard's result copied by value, so that a list outlives the nodes it came from. Equality
// is exact on purpose: repeated placement must give identical floats, not close ones.
struct Placed {
    kit::V3d position;
    float scale;
    kit::Rgba colour;
    bool operator==(const Placed& o) const
    {
        return position == o.position && scale == o.scale && colour.r == o.colour.r && colour.g == o.colour.g &&
               colour.b == o.colour.b && colour.a == o.colour.a;
    }
};

// Builds a scene with a root node, a floor and a current camera, which is what placement needs to
// find a scene and add billboards to it. Tests read the outcome back through Billboards().
class GeneratorTest : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        m_textures = std::make_unique<TextureFolder>(std::vector<std::string>{"ID_SMOKE_TEXTURE"});
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        TheScene() = m_scene;
        W3dSceneHooks& h = W3dGetSceneHooks();
        // The lambda captures nothing, which is why the scene is reached through the static
        // TheScene().
        h.sceneLevel = [](WScene* s) { return s == TheScene() ? StandInLevel() : nullptr; };
        h.levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };  // the stand-in level has no sky
        // A floor at y = 0 under everything.
        collisiontest::Soup soup;
        // Triangle word 0 names no kind, so the floor itself gets no billboards.
        soup.Floor(-20000, -20000, 20000, 20000, 0.0f, 0);
        World() = collisiontest::BuildWorld(soup);
        m_scene->GetRootNode()->SetScene(m_scene);
        m_camera = W3dCamera::Create(nullptr, {});
        // The camera hangs in the scene's tree, so the current camera leads placement to this
        // scene. The fixture takes no reference of its own to it.
        m_scene->GetRootNode()->AddChild(m_camera);
        Current() = m_camera;
    }
    void TearDown() override
    {
        Current() = nullptr;
        // The nodes leave the scene while the world still exists; the world is destroyed last.
        m_scene->GetRootNode()->ClearScene();
        BkRefCounted::Release(m_scene);
        TheScene() = nullptr;
        if (World())
            World()->Destroy();
        World() = nullptr;
        m_textures.reset();
        ParticleTest::TearDown();
    }
    static WScene*& TheScene()
    {
        static WScene* scene = nullptr;
        return scene;
    }
    // The billboards under the scene's root, in order.
    std::vector<Placed> Billboards() const
    {
        std::vector<Placed> out;
        for (W3dNode* n : m_scene->GetRootNode()->GetChildren())
            if (auto* b = BkCast<W3dBillboard>(n))
                out.push_back({b->GetFrame()->GetMatrix()->pos, b->GetBillboard()->m_scale.x,
                               b->GetBillboard()->GetColor()});
        return out;
    }
    void RemoveBillboards()
    {
        W3dNode* root = m_scene->GetRootNode();
        // A copy of the list, because RemoveChild changes the one being walked. Other children,
        // such as the camera, stay.
        std::vector<W3dNode*> children = root->GetChildren();
        for (W3dNode* n : children)
            if (BkIsKindOf<W3dBillboard>(n))
                root->RemoveChild(n);
    }

    std::unique_ptr<TextureFolder> m_textures;
    WScene* m_scene = nullptr;
    W3dCamera* m_camera = nullptr;
};

// A right triangle of doubled area 10^6 in the ground plane.
const kit::V3d kP{0, 0, 0}, kQ{1000, 0, 0}, kR{0, 0, 1000};

TEST_F(GeneratorTest, PointCountsFollowTheModeAndStayBounded)
{
    WBillboardGenerator g(5.0f);
    // The constructor stores its exponent program-wide, so the latest generator made decides the
    // curves.
    EXPECT_EQ(WBillboardCurveExponent(), 5.0f);
    std::vector<kit::V3d> points;
    const kit::V3d e1{1000, 0, 0}, e2{0, 0, 1000};
    // The doubled area of 10^6 times the density 0.00001 gives 10 points. With k = 5, the divisors
    // 7 and 42 below equal k + 2 and (k + 1)(k + 2), and parts of a point round up.
    EXPECT_EQ(g.FillTriangle(e1, e2, 0.00001f, points, 0), 10);
    EXPECT_EQ(g.FillTriangle(e1, e2, 0.00001f, points, 1), 3);  // ceil(20 / 7)
    EXPECT_EQ(g.FillTriangle(e1, e2, 0.00001f, points, 2), 1);  // ceil(20 / 42)
    EXPECT_EQ(g.FillTriangle(e1, e2, 0.00001f, points, 3), 0);
    // 10 + 3 + 1: each call appends to the vector and keeps what it held.
    EXPECT_EQ(points.size(), 14u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN edge must give no points rather than a meaningless count.
    EXPECT_EQ(g.FillTriangle({nan, 0, 0}, e2, 0.00001f, points, 0), 0);
    // The product is 1e36, far beyond any integer count, so it is capped at kMaxPoints.
    EXPECT_EQ(g.FillTriangle(e1, e2, 1e30f, points, 0), WBillboardGenerator::kMaxPoints);
    EXPECT_EQ(g.FillTriangle(e1, e2, 0.0f, points, 0), 0);
}

TEST_F(GeneratorTest, TheThreeDistributionsSpreadPointsInsideTheTriangleAsTheirShapesSay)
{
    WBillboardGenerator g(5.0f);
    double mean[3] = {0, 0, 0};
    for (int mode = 0; mode < 3; ++mode) {
        std::vector<kit::V3d> points;
        // Unit edges make the doubled area 1, so the density itself is the count wanted in mode 0,
        // before the cap.
        const BkInt32 n = g.FillTriangle({1, 0, 0}, {0, 0, 1}, 20000.0f, points, mode);
        // Enough points for a steady mean, and no division by zero below.
        ASSERT_GT(n, 100);
        for (const kit::V3d& p : points) {
            // Inside: both coordinates non-negative and their sum at most 1.
            ASSERT_GE(p.x, -1e-6f);
            ASSERT_GE(p.z, -1e-6f);
            ASSERT_LE(p.x + p.z, 1.0f + 1e-5f);
            // This sum is 0 at the origin corner and 1 on the edge opposite, so its mean tells
            // which way a mode pulls the points.
            mean[mode] += p.x + p.z;  // the distance from the origin corner's edge
        }
        mean[mode] /= n;
    }
    // Even spread: E[o] = 2/3; B: (k+2)/(k+3) = 7/8; C: 2/(k+3) = 1/4.
    EXPECT_NEAR(mean[0], 2.0 / 3.0, 0.03);
    // Mode 1 crowds the points towards the far edge, mode 2 towards the origin corner.
    EXPECT_NEAR(mean[1], 7.0 / 8.0, 0.03);
    EXPECT_NEAR(mean[2], 1.0 / 4.0, 0.03);
}

TEST_F(GeneratorTest, TheSameTriangleGetsTheSameBillboardsEveryTime)
{
    // A table of the test's own, so the program-wide one does not grow here.
    WBillboardKindTable table;
    table.AddBuiltInKinds();
    WBillboardKind* kind = table.Get(1);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->PlaceOnTriangle(kP, kQ, kR, 7, 3, nullptr), 10);
    const std::vector<Placed> first = Billboards();
    ASSERT_EQ(first.size(), 10u);
    for (const Placed& b : first) {
        // On the triangle, 25 above the floor, wherever the camera looks;
        // scales and colours of one of the two templates.
        EXPECT_EQ(b.position.y, 25.0f);
        EXPECT_GE(b.position.x, 0.0f);
        EXPECT_GE(b.position.z, 0.0f);
        EXPECT_LE(b.position.x + b.position.z, 1000.0f + 1e-2f);
        // One template has the fixed scale 50; the other spreads 30 either way around 75.
        const bool green = b.scale == 50.0f && b.colour.g == 255 && b.colour.r == 0;
        const bool red = b.scale >= 45.0f && b.scale <= 105.0f && b.colour.b == 30;
        EXPECT_TRUE(green || red);
        EXPECT_EQ(b.colour.a, 255);
    }
    RemoveBillboards();
    BkRandom::DrawUniform();  // the program's shared generator moved on
    m_camera->GetFrame()->Rotate({0, 1, 0}, 90.0f, kit::Combine::Replace);  // and the camera turned
    EXPECT_EQ(kind->PlaceOnTriangle(kP, kQ, kR, 7, 3, nullptr), 10);
    // Equal despite the extra shared draw and the turned camera, so the points depend on the
    // triangle and its seeds alone.
    EXPECT_EQ(Billboards(), first);
    RemoveBillboards();
    // Another seed variant gives another placement.
    kind->PlaceOnTriangle(kP, kQ, kR, 7, 4, nullptr);
    EXPECT_FALSE(Billboards() == first);
}

TEST_F(GeneratorTest, NothingIsPlacedForVariantZeroAMissingTextureOrAKindWithoutTemplates)
{
    WBillboardKindTable table;
    table.AddBuiltInKinds();
    EXPECT_EQ(table.Get(0), nullptr);
    EXPECT_EQ(table.Get(3), nullptr);  // the empty entry of the second set
    EXPECT_EQ(table.Get(-1), nullptr);
    // An index past the end gives null, as a negative one does.
    EXPECT_EQ(table.Get(200), nullptr);
    EXPECT_EQ(table.Get(1)->PlaceOnTriangle(kP, kQ, kR, 0, 0, nullptr), 0);
    WBillboardKind empty(1.0f, 5.0f);
    EXPECT_EQ(empty.PlaceOnTriangle(kP, kQ, kR, 7, 0, nullptr), 0);
    WBillboardKind unknown(0.00001f, 5.0f);
    unknown.AddTemplate(new WBillboardTemplate(1, 0, {}, {}, "NO_SUCH_TEX"), 1.0f);
    // The return value counts points, not billboards: 10 come back although the missing texture
    // lets none be created.
    EXPECT_EQ(unknown.PlaceOnTriangle(kP, kQ, kR, 7, 0, nullptr), 10);
    EXPECT_TRUE(Billboards().empty());
    // Without a current camera there is no scene to place into.
    Current() = nullptr;
    EXPECT_EQ(table.Get(2)->PlaceOnTriangle(kP, kQ, kR, 7, 0, nullptr), 10);
    EXPECT_TRUE(Billboards().empty());
}

TEST_F(GeneratorTest, CumulativeWeightsPickTemplatesInProportion)
{
    WBillboardKind kind(1.0f, 5.0f);
    kind.AddTemplate(new WBillboardTemplate(1, 0, {}, {}, "ID_SMOKE_TEXTURE"), 1.0f);
    kind.AddTemplate(new WBillboardTemplate(2, 0, {}, {}, "ID_SMOKE_TEXTURE"), 3.0f);
    // Running sums: 1, then 1 + 3 = 4. The second template owns the stretch from 1 to 4, three
    // quarters of the whole.
    EXPECT_EQ(kind.m_cumulativeWeights, (std::vector<float>{1.0f, 4.0f}));
    // The doubled area is 40 * 20 = 800, and a density of 1 gives one point for each unit of it.
    ASSERT_EQ(kind.PlaceOnTriangle({0, 0, 0}, {40, 0, 0}, {0, 0, 20}, 7, 0, nullptr), 800);
    int heavy = 0;
    for (const Placed& b : Billboards())
        heavy += b.scale == 2.0f ? 1 : 0;
    // The templates differ in scale, so scale 2 marks the heavier one. For 800 picks the standard
    // deviation is about 0.015, which makes the tolerance roughly four of them.
    EXPECT_NEAR(heavy / 800.0, 0.75, 0.06);
}

TEST_F(GeneratorTest, TheCommandPlacesBillboardsOnTheTrianglesWhoseWordNamesAKind)
{
    // Triangles of kind 2, variant 7, over a floor whose own triangles name none.
    collisiontest::Soup soup;
    soup.Floor(-20000, -20000, 20000, 20000, 0.0f, 0);
    // The variant sits from bit 21 up; the second triangle carries 0 there and must stay bare.
    const BkUInt32 word = (7u << 21) | (2u << 16) | (2u << 8);
    soup.Triangle({0, 1, 0}, {0, 1, 1000}, {1000, 1, 0}, word);
    soup.Triangle({3000, 1, 0}, {3000, 1, 1000}, {4000, 1, 0}, (0u << 21) | (2u << 8));  // variant 0
    // The fixture's world is replaced before the command runs; TearDown destroys the new one.
    World()->Destroy();
    World() = collisiontest::BuildWorld(soup);

    // With one argument too few the command returns 1 and places nothing.
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("generateBillboardsAroundAt 0 0"), 1);
    EXPECT_TRUE(Billboards().empty());
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("generateBillboardsAroundAt 0 0 0"), 0);
    const std::vector<Placed> placed = Billboards();
    // Ten points from the first triangle alone.
    EXPECT_EQ(placed.size(), 10u);
    for (const Placed& b : placed) {
        // The bounds are 200 plus or minus 600, so a scale may be negative.
        EXPECT_GE(b.scale, -400.0f);
        EXPECT_LE(b.scale, 800.0f);
        EXPECT_EQ(b.colour.b, 255);
    }
    // The table grows by three entries at every run; lookups keep the first set.
    const size_t count = WBillboardKindTable::Get()->Count();
    BkCommandRegistry::Instance()->ExecuteLine("generateBillboardsAroundAt 0 0 0");
    EXPECT_EQ(WBillboardKindTable::Get()->Count(), count + 3);
    // A second run adds its ten to those already there; nothing placed earlier is removed.
    EXPECT_EQ(Billboards().size(), 20u);
}

}  // namespace
