#include "w3dlight.h"

#include "scenenode_fixture.h"

#include "bkstream.h"
#include "resourcemanager.h"

#include "kit/frame.h"
#include "kit/light.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using whitetest::SceneNodeKit;

class Lights : public SceneNodeKit {};

// A level entry's light payload in a memory stream.
std::unique_ptr<BkMemoryStream> Payload(const std::vector<float>& reals)
{
    auto s = std::make_unique<BkMemoryStream>(64);
    s->Open(nullptr, nullptr);
    for (float r : reals)
        s->WriteReal(r);
    // Writing leaves the position at the end, and Load reads from where the stream stands, so it
    // has to go back to the start.
    s->GetDevice()->Seek(0, 0);
    return s;
}

// Colour, then right, up, at (with a non-zero y) and position; the stored
// right and up vectors carry a roll.
const std::vector<float> kEntry = {0.5f, 0.25f, 0.125f, 1.0f,  //
                                   0.0f, 0.7071f, 0.7071f,      //
                                   0.0f, 0.7071f, -0.7071f,     //
                                   3.0f, 4.0f, 0.0f,            //
                                   10.0f, 20.0f, 30.0f};

TEST_F(Lights, EachClassHasItsTagKitTypeAndDefaults)
{
    struct Case {
        std::function<W3dLight*()> create;
        const char* tag;
        const char* className;
        int32_t kitType;
        float radius;
    };
    const Case cases[] = {
        {[] { return W3dDirectionalLight::Create(); }, "W3DDIRECTIONALLIGHT", "W3dDirectionalLight",
         kit::LightDirectional, 0.0f},
        {[] { return W3dAmbientLight::Create(); }, "W3DAMBIENTLIGHT", "W3dAmbientLight", kit::LightAmbient, 0.0f},
        {[] { return W3dPointLight::Create(); }, "W3DPOINTLIGHT", "W3dPointLight", 0x80, 1000000.0f},
        {[] { return W3dSpotLight::Create(); }, "W3DSPOTLIGHT", "W3dSpotLight", 0x82, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        W3dLight* light = c.create();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetTypeTag(), c.tag);
        EXPECT_STREQ(light->GetClassRecord()->Name(), c.className);
        EXPECT_TRUE(BkIsKindOf<W3dLight>(light));
        EXPECT_EQ(light->GetKitLight()->GetType(), c.kitType);
        EXPECT_EQ(light->GetKitLight()->GetFlags(), 1u);
        EXPECT_EQ(light->GetKitLight()->GetRadius(), c.radius);
        EXPECT_EQ(light->GetKitLight()->GetFrame(), light->GetFrame());
        EXPECT_EQ(light->GetBoundingSphere()->radius, 100.0f);
        const kit::RgbaReal& white = light->GetKitLight()->GetColor();
        // White with full alpha: four components of 1 add up to 4.
        EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);
        // The callback counts through the untyped pointer; the result 1 means a light consists of
        // a single frame.
        int frames = 0;
        light->ForAllFrames([](W3dNode*, kit::Frame*, void* n) -> BkInt32 { return ++*static_cast<int*>(n); },
                            &frames);
        EXPECT_EQ(frames, 1);
        // The resource manager builds the same class for the tag.
        BkResourceCreate factory = ResourceManager::Instance()->FindType(c.tag);
        ASSERT_NE(factory, nullptr);
        BkRoot* made = factory();
        EXPECT_STREQ(made->GetClassRecord()->Name(), c.className);
        // A light needs no file of its own: a freshly made one reports success even with null as
        // the first argument.
        EXPECT_EQ(made->LoadResource(nullptr, c.tag), 1);
        delete made;
        delete light;
    }
}

TEST_F(Lights, LoadKeepsTheStoredDirectionWithAHorizontalRightVector)
{
    W3dDirectionalLight* light = W3dDirectionalLight::Create();
    auto s = Payload(kEntry);
    ASSERT_EQ(light->Load(s.get()), 1);

    const kit::RgbaReal& c = light->GetKitLight()->GetColor();
    EXPECT_EQ(c.r, 0.5f);
    EXPECT_EQ(c.g, 0.25f);
    EXPECT_EQ(c.b, 0.125f);
    EXPECT_EQ(light->GetColour().a, 1.0f);

    const kit::Matrix* m = light->GetFrame()->GetLTM();
    // The stored direction (3, 4, 0) has length 5, so it is scaled to (0.6, 0.8, 0).
    EXPECT_NEAR(m->at.x, 0.6f, 1e-5f);
    EXPECT_NEAR(m->at.y, 0.8f, 1e-5f);
    EXPECT_NEAR(m->at.z, 0.0f, 1e-5f);
    // The stored right vector had y = 0.7071; here it must be level, which removes the roll while
    // the direction stays.
    EXPECT_NEAR(m->right.y, 0.0f, 1e-6f);
    EXPECT_NEAR(kit::V3dLength(m->right), 1.0f, 1e-5f);
    EXPECT_NEAR(kit::V3dDot(m->right, m->at), 0.0f, 1e-5f);
    EXPECT_NEAR(kit::V3dDot(m->up, m->at), 0.0f, 1e-5f);
    // Two up vectors would fit this direction, and the one pointing upwards is wanted, here (-0.8,
    // 0.6, 0).
    EXPECT_GT(m->up.y, 0.0f);
    EXPECT_EQ(m->pos, (kit::V3d{10.0f, 20.0f, 30.0f}));
    delete light;
}

TEST_F(Lights, AShortPayloadIsRefusedAndChangesNothing)
{
    // An entry has 16 reals. The lengths stand for nothing at all, a complete colour with no axes,
    // and one real too few; the second and third would catch a load that applies values before it
    // has read them all.
    for (size_t n : {size_t(0), size_t(4), size_t(15)}) {
        SCOPED_TRACE(n);
        W3dPointLight* light = W3dPointLight::Create();
        // The frame is moved off its default first, so a refused load that reset it would show up
        // too.
        light->GetFrame()->Translate({1, 2, 3}, kit::Combine::Replace);
        const kit::Matrix before = *light->GetFrame()->GetMatrix();
        auto s = Payload(std::vector<float>(kEntry.begin(), kEntry.begin() + long(n)));
        EXPECT_EQ(light->Load(s.get()), 0);
        // Green is still the default 1, not the 0.25 that the payload carries.
        EXPECT_EQ(light->GetKitLight()->GetColor().g, 1.0f);
        EXPECT_EQ(light->GetFrame()->GetMatrix()->pos, before.pos);
        EXPECT_EQ(light->GetFrame()->GetMatrix()->at, before.at);
        delete light;
    }
}

TEST_F(Lights, SceneMembershipAddsAndRemovesTheKitLight)
{
    kit::World* world = MakeWorld();
    W3dSpotLight* spot = W3dSpotLight::Create();
    // Radius and cone angle are set before the light joins a scene and reach the kit light at
    // once, with no world needed.
    spot->SetRadius(400.0f);
    spot->SetConeAngle(10.0f);
    EXPECT_EQ(spot->GetKitLight()->GetRadius(), 400.0f);
    EXPECT_EQ(spot->GetKitLight()->GetConeAngle(), 10.0f);

    spot->SetScene(StandInScene());
    EXPECT_EQ(world->LightCount(), 1);
    EXPECT_EQ(spot->GetKitLight()->GetWorld(), world);
    spot->ClearScene();
    EXPECT_EQ(world->LightCount(), 0);

    // A scene without a level has no kit world: nothing to join.
    spot->SetScene(reinterpret_cast<WScene*>(0x42));
    EXPECT_EQ(world->LightCount(), 0);
    spot->ClearScene();

    // Destroyed while in the world, the light leaves it.
    spot->SetScene(StandInScene());
    // Deleted without ClearScene, so the destructor has to take the kit light out; otherwise the
    // world would keep a pointer to it until its own Destroy.
    delete spot;
    EXPECT_EQ(world->LightCount(), 0);
    world->Destroy();
}

TEST_F(Lights, ACopyOfALoadedLightShinesTheSame)
{
    W3dSpotLight* loaded = W3dSpotLight::Create();
    auto s = Payload(kEntry);
    ASSERT_EQ(loaded->Load(s.get()), 1);
    // The cone angle is not part of the stored entry, so setting it here shows that the copy takes
    // the light's current state and not only what was loaded.
    loaded->SetConeAngle(20.0f);
    W3dSpotLight* copy = W3dSpotLight::Create();
    ASSERT_EQ(loaded->CloneInto(copy), 1);
    EXPECT_EQ(copy->GetKitLight()->GetColor().r, 0.5f);
    EXPECT_EQ(copy->GetKitLight()->GetConeAngle(), 20.0f);
    // Compared exactly: the copy takes over the finished frame, with the direction already scaled
    // and the roll removed.
    EXPECT_EQ(copy->GetFrame()->GetLTM()->at, loaded->GetFrame()->GetLTM()->at);
    EXPECT_EQ(copy->GetFrame()->GetLTM()->pos, loaded->GetFrame()->GetLTM()->pos);
    // Only a light takes a light's state.
    W3dObject* object = W3dObject::Create();
    EXPECT_EQ(loaded->CloneInto(object), 0);
    delete object;
    delete copy;
    delete loaded;
}

}  // namespace
