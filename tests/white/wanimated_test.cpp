// Animated materials and their manager, the animated-texture commands, and
// morph objects.
#include "scenenode_fixture.h"

#include "resourcetestdouble.h"

#include "bkcommand.h"
#include "bkgametimer.h"
#include "bkstream.h"
#include "bkstreamdevice.h"
#include "resourcemanager.h"
#include "w3dmaterialdata.h"
#include "w3dmorphobject.h"
#include "wanimatedmaterial.h"
#include "wanimatedtexture.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/morph.h"
#include "kit/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace {

using whitetest::SceneNodeKit;
using whitetest::WhiteTest;

BkInt64 Second() { return WTickFrequency(); }

void SetGameSeconds(double seconds) { BkGameTimer::Instance()->m_total = BkInt64(seconds * double(Second())); }

// The frames every test animated texture loads: three textures of 1 s each.
std::vector<kit::Texture*>& Frames()
{
    static std::vector<kit::Texture*> frames;
    return frames;
}

class ThreeFrameTexture : public WAnimatedTexture {
public:
    BkInt32 LoadResource(BkStream*, const char* id) override
    {
        m_animName = id;
        m_looping = 1;
        for (kit::Texture* t : Frames())
            AppendFrame(t, uint64_t(Second()));
        return 1;
    }
};

class AnimatedMaterials : public WhiteTest {
protected:
    void SetUp() override
    {
        WhiteTest::SetUp();
        ASSERT_EQ(W3dMaterialDataRegister(), 1);
        for (int i = 0; i < 3; ++i)
            Frames().push_back(kit::Texture::Create(nullptr));
        // Any file does as the resource's: the stand-in reads nothing.
        m_file = "wanimated_test." + std::to_string(getpid()) + ".wat";
        std::FILE* f = std::fopen(m_file.c_str(), "wb");
        std::fclose(f);
        ResourceManager::Instance()->SetDescription("ID_WATER_WAT", m_file.c_str(), 0);
        SetGameSeconds(0.0);
    }
    void TearDown() override
    {
        m_type.reset();
        for (kit::Texture* t : Frames())
            t->Destroy();
        Frames().clear();
        std::remove(m_file.c_str());
        W3dResetMaterialServices();
        SetGameSeconds(0.0);
        WhiteTest::TearDown();
    }

    // A material whose record names the animated texture.
    static kit::Material* RecordMaterial(const char* name, BkInt32 autoPlay)
    {
        kit::Material* m = kit::Material::Create();
        W3dMaterialData* d = W3dGetMaterialData(m);
        d->record = new W3dAnimatedMaterialRecord{name, "ID_WATER_WAT", autoPlay};
        d->flags |= kW3dMaterialAnimated;
        return m;
    }
    // What the material data does after reading a material with a record.
    static void ReadIn(kit::Material* m) { W3dRegisterAnimatedMaterial(m); }

    std::string m_file;
    std::unique_ptr<bktest::ScopedResourceType> m_type = std::make_unique<bktest::ScopedResourceType>(
        "WAT", []() -> BkRoot* { return new ThreeFrameTexture(); });
};

TEST_F(AnimatedMaterials, ManualMaterialsShowTheFrameTheyAreGiven)
{
    auto* manager = new WAnimatedMaterialManager();
    BkRefCounted::AddRef(manager);
    kit::Material* m = RecordMaterial("sign", 0);
    ReadIn(m);
    WAnimatedMaterial* sign = manager->Find("sign");
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(sign->m_animatedTexture, nullptr);
    EXPECT_EQ(sign->m_manual, 1);
    EXPECT_EQ(m->GetTexture(), Frames()[0]);

    // Steps leave a manual material alone.
    SetGameSeconds(1.5);
    manager->Update();
    EXPECT_EQ(m->GetTexture(), Frames()[0]);
    sign->SetFrame(5);  // modulo three frames
    EXPECT_EQ(m->GetTexture(), Frames()[2]);
    sign->NextFrame();
    EXPECT_EQ(m->GetTexture(), Frames()[0]);
    sign->NextFrame();
    EXPECT_EQ(m->GetTexture(), Frames()[1]);

    // Restart: timed from now; the next step shows the frame of the time.
    sign->Restart();
    EXPECT_EQ(sign->m_manual, 0);
    SetGameSeconds(1.5 + 2.5);
    manager->Update();
    EXPECT_EQ(m->GetTexture(), Frames()[2]);
    // Stop: manual on frame 0, the texture shown stays.
    sign->Stop();
    EXPECT_EQ(sign->m_manual, 1);
    EXPECT_EQ(sign->m_frameIndex, 0);
    SetGameSeconds(10.0);
    manager->Update();
    EXPECT_EQ(m->GetTexture(), Frames()[2]);

    // Destroying the material removes its entry.
    m->Destroy();
    EXPECT_EQ(manager->Find("sign"), nullptr);
    BkRefCounted::Release(manager);
}

TEST_F(AnimatedMaterials, TimedMaterialsFollowTheGameTimeAndNamesAreUnique)
{
    auto* manager = new WAnimatedMaterialManager();
    BkRefCounted::AddRef(manager);
    SetGameSeconds(2.0);
    kit::Material* first = RecordMaterial("water", 1);
    kit::Material* second = RecordMaterial("water", 1);
    ReadIn(first);
    ReadIn(second);
    EXPECT_EQ(manager->Count(), 1u);
    WAnimatedMaterial* water = manager->Find("water");
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->m_material, first);
    EXPECT_EQ(water->m_manual, 0);

    // Looping over 3 s from the start at 2 s.
    const struct {
        double now;
        int frame;
    } cases[] = {{2.0, 0}, {2.5, 0}, {3.0, 0}, {3.5, 1}, {4.9, 2}, {5.5, 0}, {9.5, 1}};
    for (const auto& c : cases) {
        SetGameSeconds(c.now);
        manager->Update();
        EXPECT_EQ(first->GetTexture(), Frames()[size_t(c.frame)]) << c.now;
        EXPECT_EQ(second->GetTexture(), nullptr);  // not animated
    }

    // The entry is the first material's: destroying the second leaves it.
    second->Destroy();
    ASSERT_EQ(manager->Find("water"), water);
    SetGameSeconds(3.5);
    manager->Update();
    EXPECT_EQ(first->GetTexture(), Frames()[1]);
    first->Destroy();
    EXPECT_EQ(manager->Find("water"), nullptr);
    BkRefCounted::Release(manager);
}

TEST_F(AnimatedMaterials, TheEntryPassesToTheNextMaterialOfTheNameAndCopiesOwnNone)
{
    auto* manager = new WAnimatedMaterialManager();
    BkRefCounted::AddRef(manager);
    kit::Material* first = RecordMaterial("sign", 0);
    kit::Material* second = RecordMaterial("sign", 0);
    ReadIn(first);
    ReadIn(second);
    // A copy of the first carries the record but owns no entry.
    kit::Material* copy = first->Clone();
    copy->Destroy();
    ASSERT_NE(manager->Find("sign"), nullptr);
    EXPECT_EQ(manager->Find("sign")->m_material, first);

    // The first goes (a level loaded again before the old one left): the
    // second takes the name and shows its frame 0.
    first->Destroy();
    WAnimatedMaterial* sign = manager->Find("sign");
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->m_material, second);
    EXPECT_EQ(second->GetTexture(), Frames()[0]);
    sign->SetFrame(1);
    EXPECT_EQ(second->GetTexture(), Frames()[1]);
    second->Destroy();
    EXPECT_EQ(manager->Count(), 0u);
    BkRefCounted::Release(manager);
}

TEST_F(AnimatedMaterials, AManagerMadeAgainTakesUpTheLiveMaterials)
{
    // A renderer stopped and started again while a level's materials live.
    auto* manager = new WAnimatedMaterialManager();
    BkRefCounted::AddRef(manager);
    kit::Material* lava = RecordMaterial("lava", 1);
    ReadIn(lava);
    testing::internal::CaptureStdout();
    BkRefCounted::Release(manager);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Animated material not destroy : lava!");

    SetGameSeconds(10.0);
    auto* again = new WAnimatedMaterialManager();
    BkRefCounted::AddRef(again);
    WAnimatedMaterial* entry = again->Find("lava");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_material, lava);
    // It animates again, timed from the new start.
    SetGameSeconds(11.5);
    again->Update();
    EXPECT_EQ(lava->GetTexture(), Frames()[1]);

    // A material of the same name read now does not take the entry, and
    // removing it leaves the entry alone.
    kit::Material* newer = RecordMaterial("lava", 1);
    ReadIn(newer);
    again->Remove(newer);
    EXPECT_EQ(again->Find("lava"), entry);
    newer->Destroy();
    EXPECT_EQ(again->Find("lava"), entry);
    lava->Destroy();
    EXPECT_EQ(again->Count(), 0u);
    BkRefCounted::Release(again);
}

TEST_F(AnimatedMaterials, TheManagerReportsWhatWasNotRemovedAndUnhooksTheMaterialData)
{
    auto* manager = new WAnimatedMaterialManager();
    BkRefCounted::AddRef(manager);
    kit::Material* a = RecordMaterial("lava", 1);
    kit::Material* b = RecordMaterial("neon", 0);
    ReadIn(a);
    ReadIn(b);
    b->Destroy();
    testing::internal::CaptureStdout();
    BkRefCounted::Release(manager);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Animated material not destroy : lava!");
    EXPECT_EQ(WAnimatedMaterialManager::Get(), nullptr);
    EXPECT_EQ(W3dGetMaterialServices().addAnimatedMaterial, nullptr);
    // The material outlives the manager: destroying it later reaches nothing.
    a->Destroy();

    // A manager made again hears of new materials.
    auto* again = new WAnimatedMaterialManager();
    EXPECT_EQ(again->Count(), 0u);
    BkRefCounted::AddRef(again);
    kit::Material* c = RecordMaterial("lava", 0);
    ReadIn(c);
    EXPECT_EQ(again->Count(), 1u);
    c->Destroy();
    EXPECT_EQ(again->Count(), 0u);
    BkRefCounted::Release(again);
}

TEST_F(AnimatedMaterials, AMissingAnimatedTextureLeavesTheMaterialAlone)
{
    WAnimatedMaterialManager manager;
    kit::Material* m = kit::Material::Create();
    W3dMaterialData* d = W3dGetMaterialData(m);
    d->record = new W3dAnimatedMaterialRecord{"ghost", "ID_NOWHERE_WAT", 0};
    d->flags |= kW3dMaterialAnimated;
    kit::Material* plain = kit::Material::Create();
    EXPECT_EQ(manager.Add(plain), nullptr);  // no record
    plain->Destroy();
    WAnimatedMaterial* ghost = manager.Add(m);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->m_animatedTexture, nullptr);
    ghost->SetFrame(3);
    ghost->NextFrame();
    ghost->Restart();
    manager.Update();
    EXPECT_EQ(m->GetTexture(), nullptr);
    m->Destroy();  // its entry goes with it
    EXPECT_EQ(manager.Count(), 0u);
}

TEST_F(AnimatedMaterials, CommandsBuildAndLoadTheCurrentAnimatedTexture)
{
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    testing::internal::CaptureStdout();
    // Wrong counts print the help (1); a load makes the resource current.
    EXPECT_EQ(registry->ExecuteLine("AnimatedTextureCreate ONLY_WAT"), 1);
    EXPECT_EQ(registry->ExecuteLine("AnimatedTextureLoad"), 1);
    EXPECT_EQ(registry->ExecuteLine("AnimatedTextureLoad ID_WATER_WAT"), 0);
    EXPECT_EQ(registry->ExecuteLine("AnimatedTextureAdd 0.5"), 1);
    EXPECT_EQ(registry->ExecuteLine("AnimatedTextureCreate NEW_WAT 1"), 0);
    // A texture without a description cannot be saved.
    EXPECT_EQ(registry->ExecuteLine("AnimatedTextureSave"), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" ResourceId, Bool(1/0)"), std::string::npos) << out;
    // The current texture is released with a new one (no texture leaked).
    testing::internal::CaptureStdout();
    registry->ExecuteLine("AnimatedTextureCreate EMPTY_WAT 0");
    testing::internal::GetCapturedStdout();
}

// A manager made while a material's animated texture loads resources whose
// materials join the registered list: it walks the growing list safely and
// takes up every material.
TEST_F(AnimatedMaterials, AManagerTakesUpMaterialsThatJoinWhileItStarts)
{
    struct Joining : public ThreeFrameTexture {
        BkInt32 LoadResource(BkStream* stream, const char* id) override
        {
            // Loading this texture reads eight more materials of a record.
            for (int i = 0; i < 8; ++i) {
                kit::Material* m = kit::Material::Create();
                W3dGetMaterialData(m)->record =
                    new W3dAnimatedMaterialRecord{"joined" + std::to_string(i), "ID_NOWHERE_WAT", 0};
                W3dGetMaterialData(m)->flags |= kW3dMaterialAnimated;
                Joined().push_back(m);
                W3dRegisterAnimatedMaterial(m);
            }
            return ThreeFrameTexture::LoadResource(stream, id);
        }
        static std::vector<kit::Material*>& Joined()
        {
            static std::vector<kit::Material*> joined;
            return joined;
        }
    };
    m_type.reset();
    m_type = std::make_unique<bktest::ScopedResourceType>("WAT", []() -> BkRoot* { return new Joining(); });
    std::vector<kit::Material*> first;
    for (const char* name : {"lava", "neon", "mist"}) {
        first.push_back(RecordMaterial(name, 1));
        ReadIn(first.back());
    }
    auto* manager = new WAnimatedMaterialManager();
    BkRefCounted::AddRef(manager);
    EXPECT_EQ(manager->Count(), 11u);
    EXPECT_NE(manager->Find("joined7"), nullptr);
    for (kit::Material* m : first)
        m->Destroy();
    for (kit::Material* m : Joining::Joined())
        m->Destroy();
    Joining::Joined().clear();
    EXPECT_EQ(manager->Count(), 0u);
    BkRefCounted::Release(manager);
}

// The save command writes the file the resource descriptions give; that path
// comes from a data file, so one leaving the game folder is refused.
TEST_F(AnimatedMaterials, TheSaveCommandKeepsDescribedPathsInsideTheGameFolder)
{
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    const std::string outside = (std::filesystem::temp_directory_path() /
                                 ("wanimated_test_outside." + std::to_string(getpid()) + ".wat"))
                                    .string();
    const std::string inside = "wanimated_test_inside." + std::to_string(getpid()) + ".wat";
    struct Case {
        const char* id;
        std::string path;
        BkInt32 result;  // the registry's: 1 prints the help
        bool written;
        std::string file;  // where the path leads
    };
    const Case cases[] = {
        {"UP_WAT", "../" + inside, 1, false, "../" + inside},
        {"DEEP_WAT", "sub/../../" + inside, 1, false, "../" + inside},
        {"BACK_WAT", "sub\\..\\..\\" + inside, 1, false, "../" + inside},
        {"ABSOLUTE_WAT", outside, 1, false, outside},
        {"INSIDE_WAT", inside, 0, true, inside},
    };
    for (const Case& c : cases) {
        ResourceManager::Instance()->SetDescription(c.id, c.path.c_str(), 0);
        testing::internal::CaptureStdout();
        registry->ExecuteLine((std::string("AnimatedTextureCreate ") + c.id + " 1").c_str());
        const BkInt32 result = registry->ExecuteLine("AnimatedTextureSave");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.path << "\n" << out;
        const std::string refusal = "AnimatedTextureSave: " + c.path + " is outside the game folder, " + c.id + " not saved\n";
        EXPECT_EQ(out.find(refusal) != std::string::npos, !c.written) << out;
        EXPECT_EQ(std::filesystem::exists(c.file), c.written) << c.path;
    }
    std::remove(inside.c_str());
    testing::internal::CaptureStdout();
    registry->ExecuteLine("AnimatedTextureCreate EMPTY_WAT 0");
    testing::internal::GetCapturedStdout();
}

// Durations in whole milliseconds (version 1) load to the nearest tick and
// come back to the same ticks after a save (f32 seconds) and a load.
TEST(AnimatedTextureDurations, MillisecondsSurviveASaveAndALoad)
{
    struct ShutTextureManager {
        ~ShutTextureManager()
        {
            if (WTextureManager* textures = WTextureManager::Get())
                textures->Shutdown();
        }
    } shutTextureManager;
    const uint64_t second = uint64_t(WTickFrequency());
    for (BkInt32 ms : {33, 40, 100, 250, 1001}) {
        BkMemoryStream file(64);
        file.Open(nullptr, nullptr);
        file.WriteInt32(1);
        file.WriteInt32(1);
        file.WriteUInt32(1);
        BkStreamWriteCString(&file, "one");
        file.WriteInt32(ms);
        file.GetDevice()->Seek(0, 0);
        const uint64_t ticks = (second * uint64_t(ms) + 500) / 1000;
        WAnimatedTexture loaded;
        ASSERT_EQ(loaded.LoadResource(&file, "ANIM_WAT"), 1) << ms;
        EXPECT_EQ(loaded.m_frames.at(0).duration, ticks) << ms << " ms loaded";

        BkMemoryStream saved(64);
        saved.Open(nullptr, nullptr);
        ASSERT_EQ(loaded.SaveResource(&saved), 1);
        saved.GetDevice()->Seek(0, 0);
        WAnimatedTexture again;
        ASSERT_EQ(again.LoadResource(&saved, "ANIM_WAT"), 1) << ms;
        EXPECT_EQ(again.m_frames.at(0).duration, ticks) << ms << " ms saved and loaded";
    }
}

// ---------------------------------------------------------------------------
// Morph objects

class MorphObjects : public SceneNodeKit {
protected:
    void SetUp() override
    {
        SceneNodeKit::SetUp();
        ASSERT_TRUE(kit::AttachPlugin(kit::PluginSet::Morph));
        SetGameSeconds(0.0);
    }
    void TearDown() override
    {
        SetGameSeconds(0.0);
        SceneNodeKit::TearDown();
    }

    // A clump of one triangle atomic with `targets` morph targets; target i
    // has its corners moved by i along y.
    static kit::Clump* MorphClump(int targets)
    {
        kit::Clump* clump = whitetest::TriangleClump({0, 0, 0}, {10, 0, 0}, {5, 8, 0});
        kit::Geometry* g = clump->GetAtomic(0)->GetGeometry();
        g->Lock(kit::LockAll);
        if (targets > 1)
            g->AddMorphTargets(targets - 1);
        for (int t = 1; t < targets; ++t)
            for (int v = 0; v < 3; ++v) {
                g->GetMorphTarget(t)->positions[v] = g->GetMorphTarget(0)->positions[v];
                g->GetMorphTarget(t)->positions[v].y += float(t);
            }
        g->Unlock();
        return clump;
    }

    W3dMorphObject* Loaded(int targets)
    {
        kit::Clump* source = MorphClump(targets);
        WriteClumpFile(source);
        source->Destroy();
        W3dMorphObject* object = W3dMorphObject::Create();
        BkFileStream in;
        EXPECT_EQ(in.Open(ClumpFile(), "rb"), 1);
        m_loaded = object->LoadResource(&in, "TEST_W3DMORPH");
        in.Close();
        return object;
    }

    static void ExpectBlend(W3dMorphObject* o, int start, int end, float position, const char* what)
    {
        ASSERT_NE(o->m_interpolator, nullptr) << what;
        EXPECT_EQ(o->m_interpolator->startTarget, start) << what;
        EXPECT_EQ(o->m_interpolator->endTarget, end) << what;
        EXPECT_NEAR(o->m_interpolator->position, position, 1e-4f) << what;
    }

    BkInt32 m_loaded = 0;
};

TEST_F(MorphObjects, FourTargetsGiveThreeKeysInALoopOfThreeSeconds)
{
    W3dMorphObject* o = Loaded(4);
    ASSERT_EQ(m_loaded, 1);
    EXPECT_EQ(o->GetTypeTag(), "W3DMORPH");
    EXPECT_EQ(o->m_keyCount, 3);
    EXPECT_EQ(o->m_keys, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(o->m_durations, (std::vector<float>{1, 1, 1}));
    EXPECT_FLOAT_EQ(o->m_totalDuration, 3.0f);
    EXPECT_EQ(o->m_renderPass, 1);
    EXPECT_EQ(o->m_morphAtomic, o->GetClump()->GetAtomic(0));
    // The kit's defaults until the first update.
    ExpectBlend(o, 1, 3, 0.0f, "loaded");
    const kit::MorphGeometryInterpolator* gi =
        kit::MorphGeometryGetInterpolator(o->m_morphAtomic->GetGeometry(), 0);
    ASSERT_NE(gi, nullptr);
    EXPECT_FLOAT_EQ(gi->time, 240.0f);

    // Idle until started.
    SetGameSeconds(0.25);
    o->Update();
    ExpectBlend(o, 1, 3, 0.0f, "idle");

    // Start(0.5) at 1 s: blend from key 0 (the current key) to key 0, then
    // 0 -> 1 -> 2 -> 0 over 3 s, looping.
    SetGameSeconds(1.0);
    o->Start(0.5f);
    EXPECT_FLOAT_EQ(o->m_rangeDuration, 3.0f);
    const struct {
        double now;
        int start, end;
        float position;
        int current;
    } steps[] = {
        {1.25, 0, 0, 0.5f, 0},  {1.5, 0, 1, 0.0f, 0},  {2.25, 0, 1, 0.75f, 1}, {3.0, 1, 2, 0.5f, 1},
        {4.25, 2, 0, 0.75f, 0}, {4.75, 0, 1, 0.25f, 0}, {12.0, 1, 2, 0.5f, 1},
    };
    for (const auto& s : steps) {
        SetGameSeconds(s.now);
        o->Update();
        ExpectBlend(o, s.start, s.end, s.position, std::to_string(s.now).c_str());
        EXPECT_EQ(o->m_currentKey, s.current) << s.now;
    }

    // A later start blends from the key shown most.
    SetGameSeconds(20.0);
    o->Start(1.0f);
    SetGameSeconds(20.5);
    o->Update();
    ExpectBlend(o, 1, 0, 0.5f, "second blend");

    // Stopped: the last state stays.
    o->Stop();
    SetGameSeconds(22.7);
    o->Update();
    ExpectBlend(o, 1, 0, 0.5f, "stopped");
    EXPECT_EQ(o->m_running, 0u);
    EXPECT_EQ(o->m_looping, 0u);

    // The drawn vertices follow the interpolator: half-way from target 1 to 0.
    kit::Sphere sphere = o->m_morphAtomic->GetWorldBoundingSphere();
    EXPECT_TRUE(std::isfinite(sphere.radius));
    delete o;
}

TEST_F(MorphObjects, RangesKeyTimesAndDurations)
{
    W3dMorphObject* o = Loaded(4);
    ASSERT_EQ(m_loaded, 1);
    // Refused ranges change nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(o->StartRange(2, 2, 0.0f), 0);
    EXPECT_EQ(o->StartRange(1, 3, 0.0f), 0);
    EXPECT_EQ(o->StartRange(-1, 1, 0.0f), 0);
    const std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_NE(refused.find("key range 2 to 2 refused (3 keys)"), std::string::npos) << refused;
    EXPECT_EQ(o->m_running, 0u);

    // 1 -> 2 -> 1 over 2 s.
    SetGameSeconds(0.0);
    ASSERT_EQ(o->StartRange(1, 2, 0.0f), 1);
    EXPECT_FLOAT_EQ(o->m_rangeDuration, 2.0f);
    for (const auto& [now, start, end, position] :
         std::vector<std::tuple<double, int, int, float>>{{0.5, 1, 2, 0.5f}, {1.5, 2, 1, 0.5f}, {2.25, 1, 2, 0.25f}}) {
        SetGameSeconds(now);
        o->Update();
        ExpectBlend(o, start, end, position, std::to_string(now).c_str());
    }

    // Durations 1, 1, 1 over range 0..2.
    o->Start(0.0f);
    EXPECT_EQ(o->FindKey(1.5f), 1);
    EXPECT_EQ(o->FindKey(0.0f), 0);
    EXPECT_EQ(o->FindKey(-0.1f), -1);
    EXPECT_EQ(o->FindKey(3.0f), 2);
    EXPECT_FLOAT_EQ(o->GetKeyTime(0), 0.0f);
    EXPECT_FLOAT_EQ(o->GetKeyTime(1), 1.0f);
    EXPECT_FLOAT_EQ(o->GetKeyTime(2), 2.0f);
    EXPECT_FLOAT_EQ(o->GetKeyTime(7), 2.0f);

    // Scales accumulate; a factor not above 0 is ignored; SetKeyDurations
    // resets the scale.
    o->ScaleKeyDurations(2.0f);
    o->ScaleKeyDurations(2.0f);
    EXPECT_EQ(o->m_durations, (std::vector<float>{4, 4, 4}));
    EXPECT_FLOAT_EQ(o->m_timeScale, 2.0f);
    EXPECT_FLOAT_EQ(o->m_totalDuration, 12.0f);
    EXPECT_FLOAT_EQ(o->m_rangeDuration, 12.0f);
    o->ScaleKeyDurations(0.0f);
    o->ScaleKeyDurations(-1.0f);
    o->ScaleKeyDurations(std::nanf(""));
    EXPECT_FLOAT_EQ(o->m_timeScale, 2.0f);
    o->SetKeyDurations(0.5f);
    EXPECT_FLOAT_EQ(o->m_timeScale, 1.0f);
    EXPECT_FLOAT_EQ(o->m_rangeDuration, 1.5f);

    // A range without duration shows its first key instead of dividing by 0.
    o->SetKeyDurations(0.0f);
    SetGameSeconds(30.0);
    o->Update();
    ExpectBlend(o, 0, 0, 0.0f, "no duration");
    delete o;
}

TEST_F(MorphObjects, OneKeyScalesAndFewerTargetsAreRefused)
{
    W3dMorphObject* two = Loaded(2);
    ASSERT_EQ(m_loaded, 1);
    EXPECT_EQ(two->m_keyCount, 1);
    two->Start(0.0f);
    two->ScaleKeyDurations(2.0f);
    EXPECT_FLOAT_EQ(two->m_rangeDuration, 2.0f);
    SetGameSeconds(0.5);
    two->Update();
    ExpectBlend(two, 0, 0, 0.25f, "one key");

    // A copy gets its own default keys, not the scaled durations.
    auto* copy = W3dMorphObject::Create();
    ASSERT_EQ(two->CloneInto(copy), 1);
    EXPECT_EQ(copy->m_keyCount, 1);
    EXPECT_EQ(copy->m_durations, (std::vector<float>{1}));
    EXPECT_FLOAT_EQ(copy->m_timeScale, 1.0f);
    EXPECT_NE(copy->m_morphAtomic, two->m_morphAtomic);
    EXPECT_EQ(copy->m_running, 0u);
    delete copy;
    delete two;

    testing::internal::CaptureStdout();
    W3dMorphObject* one = Loaded(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_loaded, 0);
    one->Start(1.0f);
    one->Update();
    EXPECT_EQ(one->m_running, 0u);
    delete one;

    // A playing object loaded again with a refused clump keeps nothing of
    // the clump it had (its atomic is gone).
    W3dMorphObject* reloaded = Loaded(4);
    reloaded->Start(0.0f);
    kit::Clump* single = MorphClump(1);
    WriteClumpFile(single);
    single->Destroy();
    BkFileStream in;
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(reloaded->LoadResource(&in, "TEST_W3DMORPH"), 0);
    testing::internal::GetCapturedStdout();
    in.Close();
    EXPECT_EQ(reloaded->m_morphAtomic, nullptr);
    EXPECT_EQ(reloaded->m_running, 0u);
    EXPECT_TRUE(reloaded->m_keys.empty());
    SetGameSeconds(2.0);
    reloaded->Update();
    reloaded->Render();
    delete reloaded;

    // Not a morph object: the clone is refused.
    W3dObject* plain = W3dObject::Create();
    W3dMorphObject* empty = W3dMorphObject::Create();
    EXPECT_EQ(empty->CloneInto(plain), 0);
    delete plain;
    delete empty;
}

TEST_F(MorphObjects, EndlessScalesAndBlendsAreKeptFinite)
{
    W3dMorphObject* o = Loaded(4);
    ASSERT_EQ(m_loaded, 1);
    SetGameSeconds(0.0);
    o->Start(0.0f);
    o->ScaleKeyDurations(2.0f);

    // Refused whole, with one line each: an endless factor, a scale whose
    // total overflows, an endless duration, durations whose sum overflows.
    testing::internal::CaptureStdout();
    o->ScaleKeyDurations(std::numeric_limits<float>::infinity());
    o->ScaleKeyDurations(1e38f);
    o->SetKeyDurations(std::numeric_limits<float>::infinity());
    o->SetKeyDurations(2e38f);
    std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 4) << refused;
    EXPECT_NE(refused.find("W3dMorphObject : time scale inf refused"), std::string::npos) << refused;
    EXPECT_EQ(o->m_durations, (std::vector<float>{2, 2, 2}));
    EXPECT_FLOAT_EQ(o->m_timeScale, 2.0f);
    EXPECT_FLOAT_EQ(o->m_rangeDuration, 6.0f);
    // A scale that shrinks a duration to nothing.
    o->SetKeyDurations(1e-30f);
    testing::internal::CaptureStdout();
    o->ScaleKeyDurations(1e-30f);
    refused = testing::internal::GetCapturedStdout();
    EXPECT_NE(refused.find("refused"), std::string::npos) << refused;
    EXPECT_EQ(o->m_durations, (std::vector<float>{1e-30f, 1e-30f, 1e-30f}));
    o->SetKeyDurations(2.0f);

    // Repeated scaling stops before the total overflows.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i)
        o->ScaleKeyDurations(1e10f);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::isfinite(o->m_totalDuration));
    EXPECT_TRUE(std::isfinite(o->m_rangeDuration));
    SetGameSeconds(1e6);
    o->Update();
    EXPECT_TRUE(std::isfinite(o->m_interpolator->position));

    // A blend longer than the signed game time holds is as good as endless:
    // it blends, never wraps to a negative length.
    o->SetKeyDurations(1.0f);
    for (double start : {0.0, 1.0}) {
        SetGameSeconds(start);
        o->Start(std::numeric_limits<float>::max());
        EXPECT_LE(o->m_blendDuration, uint64_t(std::numeric_limits<BkInt64>::max()) - o->m_startTime) << start;
        SetGameSeconds(start + 1.0);
        o->Update();
        EXPECT_EQ(o->m_interpolator->endTarget, 0) << start;
        EXPECT_GE(o->m_interpolator->position, 0.0f) << start;
        EXPECT_LT(o->m_interpolator->position, 1e-6f) << start;
    }
    delete o;
}

TEST_F(MorphObjects, TheMostTargetsTheKitHoldsFitTheSixteenBitKeys)
{
    // The kit holds at most 65536 targets: 65535 keys, the most a 16-bit
    // count holds; the count, the tables and a copy agree.
    ASSERT_EQ(kit::kMaxMorphTargets, 65536);
    W3dMorphObject* o = Loaded(kit::kMaxMorphTargets);
    ASSERT_EQ(m_loaded, 1);
    EXPECT_EQ(o->m_keyCount, 65535);
    EXPECT_EQ(o->m_keys.size(), 65535u);
    EXPECT_EQ(o->m_keys.back(), 65534);
    EXPECT_EQ(o->m_durations.size(), 65535u);
    EXPECT_EQ(o->m_rangeLast, 65534);
    auto* copy = W3dMorphObject::Create();
    ASSERT_EQ(o->CloneInto(copy), 1);
    EXPECT_EQ(copy->m_keyCount, 65535);
    EXPECT_EQ(copy->m_keys.size(), 65535u);
    delete copy;
    delete o;
}

TEST_F(MorphObjects, CommandsWithoutATestObjectPrintTheirHelp)
{
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    testing::internal::CaptureStdout();
    EXPECT_EQ(registry->ExecuteLine("morphstop"), 1);
    EXPECT_EQ(registry->ExecuteLine("morphrestart"), 1);
    EXPECT_EQ(registry->ExecuteLine("morphscale 2"), 1);
    // No resource of that ID: nothing placed.
    EXPECT_EQ(registry->ExecuteLine("morphstart"), 0);
    EXPECT_EQ(registry->ExecuteLine("morphstop"), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("stop the morphing effect"), std::string::npos) << out;
}

}  // namespace
