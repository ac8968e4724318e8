// The loud effects at their edges in the running first level: explosion
// energies that are no number, negative, zero or huge through the script's
// Sfx; missiles whose start is their end, with speeds of 0, below 0, no
// number or infinite, or a point that is no number; the stage left while an
// explosion, the atomic flash and a missile are going; the shield's wearer
// deleted under one or two shields.
#include "sfx/w3dburrowertorus.h"
#include "sfx/w3dexplosion.h"
#include "sfx/w3dsfxmissile.h"
#include "sfx/w3dshield.h"

#include "moduleattribute.h"
#include "stagenodes.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "s2danimatedsprite.h"
#include "s2ditemlist.h"
#include "w3dnode.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;
using stagetest::StageRoot;
using stagetest::UnderRoot;
using stagetest::Console;

bool Finite(const kit::Matrix& m)
{
    for (const kit::V3d& v : {m.right, m.up, m.at, m.pos})
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return true;
}

// Every frame below the node (its own included) has a finite world matrix.
bool FiniteBelow(W3dNode* node)
{
    kit::Frame* frame = node->GetFrame();
    if (frame && !Finite(*frame->GetLTM()))
        return false;
    for (W3dNode* child : node->GetChildren())
        if (!FiniteBelow(child))
            return false;
    return true;
}

// A script's Sfx call; a refusal is printed as "refused: <its text>".
std::string Sfx(const std::string& effect, const std::string& params)
{
    return Console("spy _sfx('" + effect + "', (" + params + "))");
}

class LoudEffectsEdges : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        Console("spy exec(\"def _sfx(e, p):\\n try:\\n  scenaric.Sfx(e, p)\\n except TypeError as x:\\n"
                "  print('refused: %s' % x, flush=True)\", globals())");
    }
    void TearDown() override { runner.Leave(); }

    StageRunner runner;
};

TEST_F(LoudEffectsEdges, ScriptEnergiesThatAreNoNumberAreRefusedAndTheOthersKeptInRange)
{
    struct Case {
        const char* energy;
        bool made;
        BkInt32 flames;
    };
    const Case cases[] = {
        {"float('nan')", false, 0}, {"float('inf')", false, 0}, {"float('-inf')", false, 0},
        {"1e39", false, 0},  // beyond a float: infinite
        {"-1.0", true, 0},         {"0.0", true, 0},           {"1e9", true, 800},
    };
    for (const Case& c : cases) {
        const std::string out =
            Sfx("Explosion", std::string("'BARREL_BLAST', 1, ") + c.energy + ", 1, 1, 1, 1, 1, 1, 0, ()");
        const auto made = UnderRoot<W3dSfxExplosion>();
        ASSERT_EQ(made.size(), c.made ? 1u : 0u) << c.energy << ": " << out;
        if (!c.made) {
            EXPECT_NE(out.find("refused: The explosion's energy is not a finite number"), std::string::npos)
                << c.energy << ": " << out;
            continue;
        }
        W3dSfxExplosion* explosion = made[0];
        EXPECT_EQ(explosion->GetFlameCount(), c.flames) << c.energy;
        EXPECT_LE(explosion->GetEnergy(), W3dSfxExplosion::kMaxEnergy);
        EXPECT_GE(explosion->GetEnergy(), 0.0f);
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(runner.Step(1));
            ASSERT_TRUE(FiniteBelow(explosion)) << c.energy << " at frame " << i;
        }
        StageRoot()->RemoveChild(explosion);
    }
}

TEST_F(LoudEffectsEdges, MissilesOfNoFlightOrABadSpeedOrPoint)
{
    struct Case {
        const char* call;
        const char* refusal;  // null: a missile is made
    };
    const Case cases[] = {
        {"vertex(100.0, 300.0, 100.0), vertex(100.0, 300.0, 100.0), 1500.0", nullptr},
        {"vertex(0.0, 300.0, 0.0), vertex(0.0, 300.0, 3000.0), float('inf')", nullptr},
        {"vertex(0.0, 300.0, 0.0), vertex(0.0, 300.0, 3000.0), 0.0", "speed must be  > 0.0"},
        {"vertex(0.0, 300.0, 0.0), vertex(0.0, 300.0, 3000.0), -5.0", "speed must be  > 0.0"},
        {"vertex(0.0, 300.0, 0.0), vertex(0.0, 300.0, 3000.0), float('nan')", "speed must be  > 0.0"},
        {"vertex(float('nan'), 300.0, 0.0), vertex(0.0, 300.0, 3000.0), 1500.0", "start vertex is invalid"},
        {"vertex(0.0, 300.0, 0.0), vertex(0.0, float('inf'), 3000.0), 1500.0", "end vertex is invalid"},
    };
    for (const Case& c : cases) {
        const std::string out = Sfx("Missile", c.call);
        const auto made = UnderRoot<W3dSfxMissile>();
        if (c.refusal) {
            EXPECT_TRUE(made.empty()) << c.call;
            EXPECT_NE(out.find(std::string("refused: ") + c.refusal), std::string::npos) << c.call << ": " << out;
            continue;
        }
        ASSERT_EQ(made.size(), 1u) << c.call << ": " << out;
        EXPECT_TRUE(FiniteBelow(made[0])) << c.call;
        // No flight to make: it is over at once.
        ASSERT_TRUE(runner.Step(2));
        EXPECT_TRUE(UnderRoot<W3dSfxMissile>().empty()) << c.call;
    }
}

TEST_F(LoudEffectsEdges, LeavingTheStageMidExplosionAndMidFlightLeavesNothingOnTheScreen)
{
    Console("sfxexplosion");
    Console("sfxatomicexplosion");
    Console("tirmissile");
    ASSERT_TRUE(runner.Step(3));
    ASSERT_EQ(UnderRoot<W3dSfxAtomicExplosion>().size(), 1u);
    S2dAnimatedSprite* flash = UnderRoot<W3dSfxAtomicExplosion>()[0]->GetFlash();
    ASSERT_NE(flash, nullptr);
    BkRefCounted::AddRef(flash);
    runner.Leave();
    S2dItemList* screen = WRenderer::Get()->GetScreenItems();
    ASSERT_NE(screen, nullptr);
    for (S2dItem* item : screen->Items())
        EXPECT_NE(item, flash) << "the white flash stayed over the menu";
    BkRefCounted::Release(flash);
    // A new stage plays on.
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(5));
}

TEST_F(LoudEffectsEdges, AChargesExplosionStillGoingWhenTheStageEnds)
{
    // A charge held by the script (a module name keeps it past the actors'
    // release), set off just before the stage ends.
    Console("spy exec(\"class _Charge: pass\\ncharge = _Charge()\\n"
            "scenaric.CreateActor(charge, actors_type.KtWeaponExplosion, None)\\n"
            "scenaric.SetModel(charge, 'ID_EXPLOSIVE_W3DMORPH')\\n"
            "scenaric.SetPosition(charge, vertex(600.0, 0.0, 400.0))\", globals())");
    ASSERT_TRUE(runner.Step(2));
    Console("spy scenaric.Shoot(charge, 0.0, 100.0)");
    ASSERT_TRUE(runner.Step(3));
    ASSERT_EQ(UnderRoot<W3dSfxExplosion>().size(), 1u) << runner.Printed();
    runner.Leave();
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(5));
}

TEST_F(LoudEffectsEdges, TheShieldsWearerDeletedUnderOneOrTwoShields)
{
    for (int shields : {1, 2}) {
        GrActor* hero = runner.Hero();
        ASSERT_NE(hero, nullptr);
        for (int i = 0; i < shields; ++i)
            EXPECT_EQ(Console("shield").find("shield  "), std::string::npos);
        ASSERT_NE(W3dShield::Last(), nullptr);
        ASSERT_TRUE(runner.Step(2));
        Console("spy scenaric.DeleteActor(hero)");
        ASSERT_TRUE(runner.Step(5));
        EXPECT_EQ(Console("stopshield").find("Error"), std::string::npos);
        ASSERT_TRUE(runner.Step(2));
        runner.Leave();
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    }
}

// The atomics of the node and its children that line and sphere queries see.
int Colliding(W3dNode* node)
{
    int count = 0;
    node->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            if (atomic->GetFlags() & kit::AtomicCollisionTest)
                ++*static_cast<int*>(data);
            return 1;
        },
        &count);
    for (W3dNode* child : node->GetChildren())
        count += Colliding(child);
    return count;
}

TEST_F(LoudEffectsEdges, EffectGeometryStopsNoRay)
{
    // The missile's nose, the explosion's shock sphere and the creature's
    // ring are 3D objects of the game's data, which answer queries when loaded.
    Console("tirmissile");
    Console("sfxexplosion");
    ASSERT_TRUE(runner.Step(1));
    const auto missiles = UnderRoot<W3dSfxMissile>();
    ASSERT_EQ(missiles.size(), 1u);
    ASSERT_NE(missiles[0]->GetNose(), nullptr);
    EXPECT_EQ(Colliding(missiles[0]), 0) << "the missile";
    const auto explosions = UnderRoot<W3dSfxExplosion>();
    ASSERT_EQ(explosions.size(), 1u);
    ASSERT_NE(explosions[0]->GetShockSphere(), nullptr);
    EXPECT_EQ(Colliding(explosions[0]), 0) << "the explosion";
    std::vector<W3dBurrowerTorus*> rings;
    std::vector<W3dNode*> open{StageRoot()};
    while (!open.empty()) {
        W3dNode* node = open.back();
        open.pop_back();
        if (auto* torus = BkCast<W3dBurrowerTorus>(node))
            rings.push_back(torus);
        for (W3dNode* child : node->GetChildren())
            open.push_back(child);
    }
    ASSERT_FALSE(rings.empty()) << "the creature's ring";
    for (W3dBurrowerTorus* torus : rings) {
        ASSERT_NE(torus->GetRing(), nullptr);
        EXPECT_EQ(Colliding(torus), 0) << "the creature's ring";
    }
}

}  // namespace
