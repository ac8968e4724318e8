// Helpers of the particle, billboard and quad tests: the scene-node kit
// fixture with a game clock stepped by hand (1000 ticks a second), the
// renderer's two particle pools, and a stand-in emitter and pool element
// that count what the pools do to them.
#pragma once

#include "renderer_testutil.h"
#include "scenenode_fixture.h"

#include "bkgametimer.h"
#include "bkrandom.h"
#include "bkstopwatch.h"
#include "w3dparticlepools.h"
#include "w3dparticlesemitter.h"
#include "wtexturemanager.h"

#include <filesystem>

namespace particletest {

// An element that records the pool's calls; it finishes at its next update
// when told to.
struct TestElement : W3dParticleElement {
    int updates = 0, prerenders = 0, renders = 0, stops = 0, fills = 0;
    bool finishAtUpdate = false;
    void Update()
    {
        ++updates;
        if (finishAtUpdate)
            m_dead = 1;
    }
    void PreRender() { ++prerenders; }
    void Render() { ++renders; }
    void Stop()
    {
        ++stops;
        m_owner = nullptr;
        m_dead = 1;
    }
};

// An emitter that only fills elements: alive, owned, numbered in fill order.
class FillingEmitter : public W3dParticlesEmitter {
public:
    static FillingEmitter* Make()
    {
        auto* e = new FillingEmitter();
        e->Init();
        BkRefCounted::AddRef(e);
        return e;
    }
    void EmitParticle(W3dParticleElement* element) override
    {
        auto* e = static_cast<TestElement*>(element);
        e->m_dead = 0;
        e->m_owner = this;
        e->fills = ++m_filled;
        e->finishAtUpdate = false;
    }
    int m_filled = 0;
};

// Textures by resource ID: grey bitmaps in a temporary folder, described to
// the resource manager, served by the texture manager, which is started here
// (WhiteTest's tear-down shuts it down). The working folder, where the
// manager writes its dictionaries, is the temporary one meanwhile.
class TextureFolder {
public:
    explicit TextureFolder(const std::vector<std::string>& ids)
    {
        BkInstallKitFileInterface();
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.path);
        for (const std::string& id : ids) {
            const std::string file = (m_folder.path / (id + ".bmp")).string();
            whitetest::WriteFlatBmp(file, 4, 4, 200);
            ResourceManager::Instance()->SetDescription(id.c_str(), file.c_str(), 0);
        }
        testing::internal::CaptureStdout();
        WTextureManager::Instance()->Init();
        testing::internal::GetCapturedStdout();
    }
    ~TextureFolder()
    {
        if (WTextureManager* textures = WTextureManager::Get())
            textures->Shutdown();
        std::filesystem::current_path(m_oldCwd);
    }

private:
    whitetest::TempFolder m_folder;
    std::filesystem::path m_oldCwd;
};

class ParticleTest : public whitetest::SceneNodeKit {
protected:
    static constexpr BkInt64 kFrequency = 1000;

    void SetUp() override
    {
        SceneNodeKit::SetUp();
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = kFrequency;
        BkGameTimer::Instance()->m_total = 0;
        BkRandom::s_uniformState = 12345;
        // Before the pools make their quads: the world sectors' and
        // geometries' triangle words.
        W3dSectorDataRegister();
        W3dGeometryDataRegister();
        ASSERT_EQ(W3dInitParticlePools(), 1);
    }
    void TearDown() override
    {
        W3dShutdownParticlePools();
        BkCounterFrequency = m_savedFrequency;
        BkGameTimer::Instance()->m_total = 0;
        SceneNodeKit::TearDown();
    }

    static void SetNow(BkInt64 ticks) { BkGameTimer::Instance()->m_total = ticks; }
    static void Advance(BkInt64 ticks) { BkGameTimer::Instance()->m_total += ticks; }
    static W3dSmokeParticlePool& Smoke() { return *W3dGetSmokeParticlePool(); }
    static GrBallisticSpritePool& Sparks() { return *GrGetBallisticSpritePool(); }

    // One renderer frame of both pools.
    static void Frame()
    {
        for (WRenderClient* pool : {static_cast<WRenderClient*>(&Smoke()), static_cast<WRenderClient*>(&Sparks())}) {
            pool->Update();
            pool->PreRender();
            pool->RenderParticles();
        }
    }

    // Live elements of a pool owned by `owner`.
    template <class Pool>
    static int LiveOwnedBy(Pool& pool, const W3dParticlesEmitter* owner)
    {
        int n = 0;
        pool.ForEachLive([&](auto& e) { n += (!e.m_dead && e.m_owner == owner) ? 1 : 0; });
        return n;
    }

    BkInt64 m_savedFrequency = 0;
};

}  // namespace particletest
