// The first level's destructible pillar and burrowing creature, as its
// script places them, in the running game.
#include "actors/keburrower.h"
#include "actors/kedestructivedecoration.h"

#include "stagerunner.h"

#include "pusoundsource.h"
#include "w3dnode.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stagetest::StageRunner;

BkInt32 CountTriangles(W3dNode*, kit::Atomic* atomic, void* data)
{
    if (kit::Geometry* g = atomic->GetGeometry())
        *static_cast<int*>(data) += g->TriangleCount();
    return 1;
}

int Triangles(W3dNode* node)
{
    int count = 0;
    node->ForAllAtomics(CountTriangles, &count);
    return count;
}

TEST(CreatureAndSceneryStage, TheFirstLevelPlacesThePillarAndTheCreatureAndThePillarBreaks)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    KeDestructivePillar* pillar = nullptr;
    KeBurrower* creature = nullptr;
    for (GrActor* actor : runner.Actors()) {
        if (auto* p = BkCast<KeDestructivePillar>(actor))
            pillar = p;
        if (auto* c = BkCast<KeBurrower>(actor))
            creature = c;
    }
    ASSERT_NE(pillar, nullptr) << runner.Printed();
    ASSERT_NE(creature, nullptr) << runner.Printed();
    WScene* scene = runner.Spy()->GetScene();
    ASSERT_NE(scene, nullptr);

    // Both stand in the scene where the script put them; the creature in the
    // sand field south of the gate, lurking round its lair on the field's sand.
    ASSERT_NE(pillar->GetNode(), nullptr);
    EXPECT_EQ(pillar->GetNode()->GetScene(), scene);
    kit::V3d at{};
    pillar->GetPosition(&at);
    EXPECT_NEAR(at.x, 600.0f, 0.01f);
    EXPECT_NEAR(at.z, 700.0f, 0.01f);
    ASSERT_NE(creature->GetNode(), nullptr);
    EXPECT_EQ(creature->GetNode()->GetScene(), scene);
    creature->GetPosition(&at);
    EXPECT_NEAR(at.x, 600.0f, 601.0f);
    EXPECT_NEAR(at.y, 0.0f, 0.01f);
    EXPECT_NEAR(at.z, -9000.0f, 601.0f);
    for (int i = 0; i < KeBurrower::kSoundCount; ++i)
        ASSERT_NE(creature->GetSound(KeBurrower::Sound(i))->m_buffer, nullptr) << "sound " << i << " generated";

    ASSERT_TRUE(runner.Step(10));
    // Broken, the pillar's rubble stands in its place.
    const int intact = Triangles(pillar->GetNode());
    EXPECT_EQ(pillar->ReplaceModel("MISSION01_DPILLAR_BROKEN_W3DOBJECT"), 1);
    ASSERT_NE(pillar->GetNode(), nullptr);
    EXPECT_GT(Triangles(pillar->GetNode()), intact) << "the stump and its blocks";
    EXPECT_EQ(pillar->GetNode()->GetScene(), scene);
    pillar->GetPosition(&at);
    EXPECT_NEAR(at.x, 600.0f, 0.01f);
    ASSERT_TRUE(runner.Step(10));
    EXPECT_EQ(runner.StateName(), "GAMESTATE_STAGE");
    runner.Leave();
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("no description"), std::string::npos) << printed;
}

}  // namespace
