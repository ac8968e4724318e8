// A scene over a flat ground for the game's effects: the manual game clock at
// 1,000,000 ticks per second set back to 0, the random stream seeded, and
// the renderer's and the game's particle pools up for the test.
#pragma once

#include "sceneworld.h"

#include "sfx/kefxpools.h"

#include "bkgametimer.h"
#include "bkrandom.h"
#include "bkstopwatch.h"
#include "w3dparticlepools.h"

namespace effectsworld {

constexpr BkInt64 kFrequency = 1000000;

// The game clock at that many seconds.
inline void SetGameTime(double seconds) { BkGameTimer::Instance()->m_total = BkInt64(seconds * double(kFrequency)); }

class EffectsWorld : public sceneworld::SceneWorld {
protected:
    void SetUp() override
    {
        SceneWorld::SetUp();
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = kFrequency;
        Now(0.0);
        BkRandom::s_uniformState = 12345;
        soup::Soup ground;
        ground.Floor(-1000, -1000, 1000, 1000, 0.0f, 0);
        Use(ground);
        ASSERT_EQ(W3dInitParticlePools(), 1);
        ASSERT_EQ(KeInitEffectPools(), 1);
    }
    // Whatever the test left under the scene root goes first.
    void TearDown() override
    {
        m_scene->GetRootNode()->RemoveAllChildren();
        KeShutdownEffectPools();
        W3dShutdownParticlePools();
        BkCounterFrequency = m_savedFrequency;
        Now(0.0);
        SceneWorld::TearDown();
    }

    static void Now(double seconds) { SetGameTime(seconds); }
    static BkInt64 Ticks(double seconds) { return BkInt64(seconds * double(kFrequency)); }
    W3dNode* Root() { return m_scene->GetRootNode(); }
    size_t RootChildren() { return Root()->GetChildren().size(); }

    BkInt64 m_savedFrequency = 0;
};

}  // namespace effectsworld
