// The level descriptions of keth_worldgen: parsing, the faces of each solid
// and the world made of them.
#include "kit/material.h"
#include "kit/texture.h"
#include "kit/world.h"

#include "kit_worldfixture.h"
#include "levelbuild.h"

#include <string>

using levelbuild::Level;
using levelbuild::LevelFace;
using kit::V3d;

namespace {
class LevelBuild : public kittest::WorldTest {};

V3d Normal(const LevelFace& f) { return kit::V3dCross(f.corners[1] - f.corners[0], f.corners[2] - f.corners[0]); }
V3d Centre(const LevelFace& f)
{
    V3d c{};
    for (int i = 0; i < f.cornerCount; ++i)
        c = c + f.corners[i] * (1.0f / float(f.cornerCount));
    return c;
}

Level Parse(const std::string& text)
{
    Level level;
    std::string error;
    EXPECT_TRUE(levelbuild::ParseLevel(text, &level, &error)) << error;
    return level;
}
}  // namespace

TEST_F(LevelBuild, BadLinesAreReportedWithTheirNumber)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"# fine\nbox 0 0 0 1 1 1\nblob 1", "line 3: unknown statement \"blob\""},
        {"box 0 0 0 1 1", "line 1: box takes at least 6 values"},
        {"box 0 0 0 1 1 x", "line 1: \"x\" is not a number"},
        {"box 0 0 0 1 1 1 material stone", "line 1: no material \"stone\""},
        {"material m 1 2 3 4\nmaterial m 1 2 3 4", "line 2: material \"m\" is already defined"},
        {"material m 1 2 300 4", "line 1: \"300\" is not a whole number from 0 to 255"},
        {"box 0 0 0 1 1 1 logical 256", "line 1: \"256\" is not a whole number from 0 to 255"},
        {"wall 0 0 1 0 0 1 1 open top", "line 1: unknown or incomplete option \"open\""},
        {"room 0 0 0 1 1 1 open sides", "line 1: no face \"sides\" here"},
        {"wall 0 0 0 0 0 1 1", "line 1: a wall needs a length and a thickness"},
        {"ramp 0 0 0 1 1 1 up", "line 1: \"up\" is not a direction (north, south, east or west)"},
        {"steps 0 0 0 1 1 1 west 0", "line 1: \"0\" is not a whole number from 1 to 1000"},
        {"sector_size -1", "line 1: a sector size of 0 (no limit) or at least 10"},
        {"# a typo\nsector_size 1", "line 2: a sector size of 0 (no limit) or at least 10"},
        {"sector_size 9.99", "line 1: a sector size of 0 (no limit) or at least 10"},
        {"origin 1 2", "line 1: origin takes 3 values, not 2"},
        {"prelit 1 2 3", "line 1: prelit takes 4 values, not 3"},
        {"prelit 1 2 3 256", "line 1: \"256\" is not a whole number from 0 to 255"},
        {"sunlight 1 2 3 0 0", "line 1: sunlight takes 6 values, not 5"},
        {"sunlight 1 2 3 0 0 0", "line 1: a direction of length 0"},
        {"box 0 0 0 1 1 1 cells 0.5", "line 1: cells smaller than 1"},
        {"box 0 0 0 1 1 1 cells", "line 1: unknown or incomplete option \"cells\""},
    };
    for (const Case& k : cases) {
        Level level;
        std::string error;
        EXPECT_FALSE(levelbuild::ParseLevel(k.text, &level, &error)) << k.text;
        EXPECT_EQ(error, k.error);
    }
}

TEST_F(LevelBuild, SolidsFaceOutwardsAndRoomsInwards)
{
    Level level = Parse("material a 1 1 1 255\nmaterial b 2 2 2 255\n"
                        "box 0 0 0 2 2 2 material a logical 5 top b 6\n"
                        "room 10 0 0 20 10 10 open north\n"
                        "wall 0 20 10 20 0 5 2 sides b 7\n"
                        "ramp 30 0 0 40 5 10 west\n"
                        "steps 50 0 0 60 6 10 north 3\n");
    // box 6, room 5, wall 6, ramp 5 (bottom, slope, high end, two sides),
    // steps 3 x 5 (no bottoms).
    ASSERT_EQ(level.faces.size(), 6u + 5u + 6u + 5u + 15u);
    auto check = [&](size_t first, size_t count, V3d inside, bool inward) {
        for (size_t i = first; i < first + count; ++i) {
            float d = kit::V3dDot(Normal(level.faces[i]), Centre(level.faces[i]) - inside);
            EXPECT_TRUE(inward ? d < 0 : d > 0) << "face " << i;
        }
    };
    check(0, 6, {1, 1, 1}, false);
    check(6, 5, {15, 5, 5}, true);
    check(11, 6, {5, 2.5f, 20}, false);
    check(17, 5, {38, 1, 5}, false);
    // The box's top face has its own surface; the others the solid's.
    int tops = 0;
    for (size_t i = 0; i < 6; ++i) {
        const LevelFace& f = level.faces[i];
        if (Centre(f).y == 2) {
            ++tops;
            EXPECT_EQ(f.material, 1);
            EXPECT_EQ(f.logical, 6);
        } else {
            EXPECT_EQ(f.material, 0);
            EXPECT_EQ(f.logical, 5);
        }
    }
    EXPECT_EQ(tops, 1);
    // The wall's long sides carry logical material 7.
    int sides = 0;
    for (size_t i = 11; i < 17; ++i)
        sides += level.faces[i].logical == 7;
    EXPECT_EQ(sides, 2);
    // The ramp rises to the west: the slope goes from y 0 at x 30 to y 5 at x 40.
    bool slope = false;
    for (size_t i = 17; i < 22; ++i) {
        const LevelFace& f = level.faces[i];
        if (f.cornerCount == 4 && f.corners[0].y != f.corners[2].y && Centre(f).x > 30 && Centre(f).x < 40) {
            slope = true;
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(f.corners[k].y, (f.corners[k].x - 30) * 0.5f);
        }
    }
    EXPECT_TRUE(slope);
    // The top step reaches the full height at the north end.
    float highest = 0;
    for (size_t i = 22; i < level.faces.size(); ++i)
        for (int k = 0; k < level.faces[i].cornerCount; ++k)
            if (level.faces[i].corners[k].z > 6.6f)
                highest = std::max(highest, level.faces[i].corners[k].y);
    EXPECT_FLOAT_EQ(highest, 6.0f);
}

TEST_F(LevelBuild, ABoxLeavesOutTheFacesItOpens)
{
    // A bed a centimetre high on a floor, its upright sides open: its top and
    // bottom alone are made, both level.
    Level level = Parse("box 0 0 0 100 1 50 open north open south open east open west\n");
    ASSERT_EQ(level.faces.size(), 2u);
    for (const LevelFace& f : level.faces)
        for (int k = 1; k < f.cornerCount; ++k)
            EXPECT_EQ(f.corners[k].y, f.corners[0].y);
}

TEST_F(LevelBuild, CellsCutQuadrilateralsIntoAGrid)
{
    // A room 250 x 100 x 100 cut into cells of at most 100: the floor 3 x 1,
    // each long wall 3 x 1, the end walls whole; the top open.
    Level level = Parse("room 0 0 0 250 100 100 cells 100 logical 4 open top\n"
                        "ramp 0 0 200 300 50 300 west cells 200\n");
    size_t roomFaces = 0;
    float area = 0.0f;
    for (const LevelFace& f : level.faces) {
        if (Centre(f).z > 150)
            continue;
        ++roomFaces;
        EXPECT_EQ(f.logical, 4);
        EXPECT_EQ(f.cornerCount, 4);
        for (int k = 0; k < 4; ++k) {
            const float side = kit::V3dLength(f.corners[(k + 1) % 4] - f.corners[k]);
            EXPECT_LE(side, 100.0f + 1e-3f);
        }
        EXPECT_LT(kit::V3dDot(Normal(f), Centre(f) - V3d{125, 50, 50}), 0.0f);  // still inwards
        area += kit::V3dLength(Normal(f));
    }
    EXPECT_EQ(roomFaces, 3u + 3u + 3u + 1u + 1u);
    EXPECT_NEAR(area, 250 * 100 + 2 * 250 * 100 + 2 * 100 * 100, 1.0f);
    // The ramp's slope (about 304 long, 100 wide) in two cells; its triangular sides whole.
    size_t rampFaces = level.faces.size() - roomFaces;
    EXPECT_EQ(rampFaces, 2u + 2u + 1u + 2u);  // bottom, slope, high end, two sides
}

TEST_F(LevelBuild, TheWorldCarriesMaterialsTexturesAndLogicalMaterials)
{
    Level level = Parse("origin 1 2 3\nsector_triangles 4\n"
                        "material stone 10 20 30 255 rock\n"
                        "box 0 0 0 10 10 10 material stone logical 3 bottom stone 200\n");
    std::string error;
    kit::World* w = levelbuild::LevelToWorld(level, &error);
    ASSERT_NE(w, nullptr) << error;
    EXPECT_TRUE(kittest::Near(w->GetOrigin(), {1, 2, 3}));
    EXPECT_EQ(w->TriangleCount(), 12);
    EXPECT_GE(w->SectorCount(), 3);
    ASSERT_EQ(w->MaterialCount(), 1);
    EXPECT_EQ(w->GetMaterial(0)->GetColor().g, 20);
    ASSERT_NE(w->GetMaterial(0)->GetTexture(), nullptr);
    EXPECT_STREQ(w->GetMaterial(0)->GetTexture()->Name(), "rock");
    EXPECT_EQ(w->GetFlags() & (kit::WorldTextured | kit::WorldPrelit | kit::WorldNormals | kit::WorldLight),
              kit::WorldTextured | kit::WorldPrelit | kit::WorldNormals | kit::WorldLight);
    int bottom = 0, other = 0;
    for (int s = 0; s < w->SectorCount(); ++s) {
        kit::WorldSector* sector = w->GetSector(s);
        for (int t = 0; t < sector->TriangleCount(); ++t) {
            uint32_t word = levelbuild::Words(sector)->triangleWords[t];
            V3d v[3];
            sector->GetTriangle(t, v);
            if (v[0].y == 0 && v[1].y == 0 && v[2].y == 0) {
                EXPECT_EQ(word, 200u);
                ++bottom;
            } else {
                EXPECT_EQ(word, 3u);
                ++other;
            }
            // Normals are the face's, pointing out of the box.
            V3d n = sector->GetNormals()[sector->GetTriangles()[t].v[0]];
            V3d c = (v[0] + v[1] + v[2]) * (1.0f / 3);
            EXPECT_GT(kit::V3dDot(n, c - V3d{5, 5, 5}), 0);
        }
    }
    EXPECT_EQ(bottom, 2);
    EXPECT_EQ(other, 10);
    w->Destroy();

    // Without materials, one white material stands in; vertices are prelit
    // white unless the description gives their colour.
    for (const char* text : {"box 0 0 0 1 1 1\n", "prelit 10 20 30 40\nbox 0 0 0 1 1 1\n"}) {
        level = Parse(text);
        w = levelbuild::LevelToWorld(level, &error);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->MaterialCount(), 1);
        EXPECT_EQ(w->GetMaterial(0)->GetColor().r, 255);
        bool given = level.prelit.r == 10;
        for (int s = 0; s < w->SectorCount(); ++s)
            for (int v = 0; v < w->GetSector(s)->VertexCount(); ++v) {
                const kit::Rgba& c = w->GetSector(s)->GetPrelitColors()[v];
                EXPECT_EQ(c.r, given ? 10 : 255);
                EXPECT_EQ(c.a, given ? 40 : 255);
            }
        w->Destroy();
    }

    // A sun straight down adds its whole colour to faces looking up, none to
    // the sides and the bottom.
    level = Parse("prelit 10 20 30 255\nsunlight 100 100 100 0 -2 0\nbox 0 0 0 1 1 1\n");
    w = levelbuild::LevelToWorld(level, &error);
    ASSERT_NE(w, nullptr);
    for (int s = 0; s < w->SectorCount(); ++s) {
        kit::WorldSector* sector = w->GetSector(s);
        for (int v = 0; v < sector->VertexCount(); ++v) {
            const kit::Rgba& c = sector->GetPrelitColors()[v];
            const bool up = sector->GetNormals()[v].y > 0.5f;
            EXPECT_EQ(c.r, up ? 110 : 10);
            EXPECT_EQ(c.b, up ? 130 : 30);
        }
    }
    w->Destroy();
}
