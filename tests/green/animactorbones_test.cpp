// An animated actor on a real animated object: the object in its right hand
// (bone 39), actors hung on bones and taken down, the controller, the
// materials of a node set by name, and the hero's own inventory whose
// selected item's object goes in the hand.
#include "../red/animobject_fixture.h"

#include "granimactor.h"
#include "grheroactor.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grspy.h"
#include "w3dframe.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/texture.h"
#include "kit/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// A hero stripped of the game's side: no state is added to its machine and the low-life question
// is answered 0, so the tests below exercise just its node, its hand and its inventory.
class BonesHero : public GrHeroActor {
public:
    void BuildHeroStates() override {}
    BkInt32 IsLowLifeCallPending() override { return 0; }
};

class AnimActorBones : public redtest::AnimObjectFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes up before anything is made here and goes down last in TearDown,
        // so the scene and the actors live entirely inside its lifetime.
        AnimObjectFixture::SetUp();
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->GetRootNode()->SetScene(m_scene);
        // The spy must know the scene before Holder or Prop gives an actor its node, because a
        // node set on an actor is hung in the spy's scene.
        GrSpy::GetInstance()->SetScene(m_scene);
        DescribeSkeleton("T_HAND_SKL", {{"Root", "Right_Upperarm", "Right_Hand"}, true, {}});
        DescribeSheet("T_HAND_MDL", 3, 6.0f);
        animfiles::AnimObject hand;
        hand.skeleton = "T_HAND_SKL";
        hand.models = {"T_HAND_MDL"};
        DescribeObject("T_HAND_PRS", hand);
    }
    void TearDown() override
    {
        // Actors go first, while the scene their nodes hang in is still alive. The spy then
        // unloads its level, and the test's reference to the scene is dropped after that.
        for (GrActor* actor : m_actors)
            BkRefCounted::Release(actor);
        m_actors.clear();
        GrSpy::GetInstance()->UnloadLevel();
        BkRefCounted::Release(m_scene);
        AnimObjectFixture::TearDown();
    }
    // Makes an actor whose body is the animated object described in SetUp. What loading prints is
    // captured, and the result is checked after the capture has ended, so a failure message still
    // reaches the console.
    template <class Actor = GrAnimActor>
    Actor* Holder()
    {
        auto* actor = Keep(new Actor());
        testing::internal::CaptureStdout();
        const BkInt32 loaded = actor->SetNodeByName("T_HAND_PRS");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, 1);
        return actor;
    }
    // An actor whose node is a plain frame node, in the scene.
    GrAnimActor* Prop()
    {
        auto* actor = Keep(new GrAnimActor());
        actor->SetNode(W3dFrame::Create());
        return actor;
    }
    // Takes the test's own reference and lists the actor for TearDown, which releases it. A test
    // that releases a kept actor early has to erase it from m_actors first, or TearDown would
    // release it a second time.
    template <class Actor>
    Actor* Keep(Actor* actor)
    {
        BkRefCounted::AddRef(actor);
        m_actors.push_back(actor);
        return actor;
    }
    static W3dAnimObject* Body(GrAnimActor* actor) { return BkCast<W3dAnimObject>(actor->GetNode()); }

    WScene* m_scene = nullptr;
    std::vector<GrActor*> m_actors;
};

TEST_F(AnimActorBones, TheObjectInHandHangsOnTheRightHandAndASecondOneReplacesIt)
{
    GrAnimActor* holder = Holder();
    ASSERT_NE(Body(holder), nullptr);
    EXPECT_NE(holder->GetAnimController(), nullptr);
    GrAnimActor* first = Prop();
    GrAnimActor* second = Prop();
    // Switched off beforehand, so that the 1 read after the object is put in the hand can only
    // come from SetObjectInHand.
    first->GetNode()->m_enabled = 0;
    // The count is noted before the hand takes its reference: it has to be one higher while the
    // object is held and back at this value once the second object replaces it.
    const BkInt32 firstCount = first->m_refCount;

    EXPECT_EQ(holder->SetObjectInHand(first), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), first->GetNode());
    EXPECT_EQ(first->GetNode()->GetParent(), holder->GetNode());
    EXPECT_EQ(first->GetNode()->m_enabled, 1) << "the held object is drawn";
    EXPECT_EQ(holder->GetObjectInHand(), first);
    EXPECT_EQ(first->m_refCount, firstCount + 1);

    EXPECT_EQ(holder->SetObjectInHand(second), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), second->GetNode());
    EXPECT_EQ(first->GetNode()->GetParent(), nullptr) << "the first is detached";
    EXPECT_EQ(first->m_refCount, firstCount) << "and released";
    EXPECT_EQ(holder->GetObjectInHand(), second);

    EXPECT_EQ(holder->SetObjectInHand(nullptr), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), nullptr);
    EXPECT_EQ(holder->GetObjectInHand(), nullptr);
}

TEST_F(AnimActorBones, TheObjectInHandGivenAgainStaysWhenTheHandHeldItAlone)
{
    GrAnimActor* holder = Holder();
    // Not passed through Keep, since the list's reference would spoil the case. The count goes to
    // 1 here, to 2 when the hand takes the object, and back to 1 when the test lets go.
    auto* object = new GrAnimActor();
    BkRefCounted::AddRef(object);
    object->SetNode(W3dFrame::Create());
    holder->SetObjectInHand(object);
    BkRefCounted::Release(object);  // the hand holds the only reference
    ASSERT_EQ(object->m_refCount, 1);
    // The object handed in is the one already held, with a count of 1. Were the old object
    // released before the new one is taken, the count would reach 0 and the object would be
    // destroyed while it is being attached.
    EXPECT_EQ(holder->SetObjectInHand(holder->GetObjectInHand()), 1);
    EXPECT_EQ(holder->GetObjectInHand(), object);
    EXPECT_EQ(object->m_refCount, 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), object->GetNode());
}

TEST_F(AnimActorBones, ActorsHangOnBonesWithTheirFrameResetAndComeDown)
{
    GrAnimActor* holder = Holder();
    GrAnimActor* prop = Prop();
    // Nothing at the bone: taking it down does nothing.
    EXPECT_EQ(holder->AttachToBone(nullptr, GrAnimActor::kRightHandBone), 1);
    // A position far from the origin, so that the zeros read from the local matrix below show that
    // attaching reset the frame and did not carry the old placement along.
    prop->GetNode()->SetWorldPosition({100, 200, 300});
    EXPECT_EQ(holder->AttachToBone(prop, GrAnimActor::kRightHandBone), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), prop->GetNode());
    const kit::Matrix* local = prop->GetNode()->GetFrame()->GetMatrix();
    EXPECT_EQ(local->pos.x, 0.0f);
    EXPECT_EQ(local->pos.z, 0.0f);
    // A null actor means "take down what hangs at this bone": the bone is empty afterwards and the
    // prop's node has no parent, though the prop itself lives on through the test's reference.
    EXPECT_EQ(holder->AttachToBone(nullptr, GrAnimActor::kRightHandBone), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), nullptr);
    EXPECT_EQ(prop->GetNode()->GetParent(), nullptr);
}

TEST_F(AnimActorBones, ANodeSetByNameHasOpaqueWhiteMaterials)
{
    GrAnimActor* holder = Holder();
    struct Check {
        int materials = 0;
        int white = 0;
    } check;
    holder->GetNode()->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            auto* c = static_cast<Check*>(data);
            kit::Geometry* g = atomic->GetGeometry();
            for (int i = 0; g && i < g->MaterialCount(); ++i) {
                ++c->materials;
                const kit::Rgba colour = g->GetMaterial(i)->GetColor();
                // The comparison adds 1 for a material that is white and opaque in all four
                // channels and 0 otherwise, so both counters agree only if no material was left
                // out.
                c->white += colour.r == 255 && colour.g == 255 && colour.b == 255 && colour.a == 255;
            }
            return 1;
        },
        &check);
    // Without this check a node with no materials would pass, as 0 white of 0 materials are equal
    // too.
    EXPECT_GT(check.materials, 0);
    EXPECT_EQ(check.white, check.materials);
}

// A model of two materials of one colour, the second with a texture: a
// node set by name whitens the textured one only; the other keeps the
// colour it is drawn in (whitened, the surface would be drawn plain white).
TEST_F(AnimActorBones, ANodeSetByNameWhitensItsTexturedMaterialsAndKeepsTheColourOfTheOthers)
{
    // Each of red, green and blue differs from 255, so whitening shows in all three. Alpha is 255
    // in both outcomes and tells nothing about which branch was taken.
    const kit::Rgba red{200, 40, 30, 255};
    kit::Clump* sheet = redtest::SkinnedSheet(3, 2, 1, 6.0f);
    ASSERT_NE(sheet, nullptr);
    kit::Geometry* g = sheet->GetAtomic(0)->GetGeometry();
    kit::Material* plain = kit::Material::Create();
    kit::Material* textured = kit::Material::Create();
    // The texture's image, where the object's textures are looked for.
    std::filesystem::create_directories(m_folder / "textures");
    kit::Image* image = kit::Image::Create(2, 2, 32);
    ASSERT_TRUE(image && image->AllocatePixels());
    // Four pixels of 32 bits are 2 * 2 * 4 = 16 bytes, which is the whole image.
    std::fill(image->Pixels(), image->Pixels() + 16, uint8_t(200));
    ASSERT_NE(kit::ImageWriteBmp(image, (m_folder / "textures" / "tinted.bmp").string().c_str()), nullptr);
    image->Destroy();
    kit::Texture* texture = kit::Texture::Create(nullptr);
    // The name is the link to the image: it matches the file tinted.bmp written above, without the
    // extension. The texture made here has no pixels of its own.
    texture->SetName("tinted");
    textured->SetTexture(texture);
    texture->Destroy();
    plain->SetColor(red);
    textured->SetColor(red);
    g->Lock(kit::LockAll);
    // The first two triangles get the plain material and the remaining ones the textured material,
    // so the sheet's original material stays in the geometry's list with no triangle using it.
    // That is why three materials are expected later.
    for (int t = 0; t < g->TriangleCount(); ++t)
        g->SetTriangleMaterial(t, t < 2 ? plain : textured);
    g->Unlock();
    plain->Destroy();
    textured->Destroy();
    // The model is described from the finished sheet, so materials and triangles have to be
    // settled before this call; the sheet is destroyed right after it.
    DescribeModel("T_TINT_MDL", sheet);
    sheet->Destroy();
    animfiles::AnimObject tint;
    tint.skeleton = "T_HAND_SKL";
    tint.models = {"T_TINT_MDL"};
    DescribeObject("T_TINT_PRS", tint);

    auto* actor = Keep(new GrAnimActor());
    testing::internal::CaptureStdout();
    ASSERT_EQ(actor->SetNodeByName("T_TINT_PRS"), 1);
    testing::internal::GetCapturedStdout();
    struct Seen {
        std::vector<std::pair<bool, kit::Rgba>> materials;  // textured, colour
    } seen;
    actor->GetNode()->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            kit::Geometry* geometry = atomic->GetGeometry();
            for (int i = 0; geometry && i < geometry->MaterialCount(); ++i) {
                kit::Material* m = geometry->GetMaterial(i);
                static_cast<Seen*>(data)->materials.emplace_back(m->GetTexture() != nullptr, m->GetColor());
            }
            return 1;
        },
        &seen);
    // The sheet's own material, white, is listed too.
    ASSERT_EQ(seen.materials.size(), 3u);
    // The sheet's own material comes first in the list. It is white without a texture, so the loop
    // below, which expects red of an untextured material, would fail on it.
    seen.materials.erase(seen.materials.begin());
    for (const auto& [hasTexture, colour] : seen.materials) {
        SCOPED_TRACE(hasTexture ? "textured" : "untextured");
        const kit::Rgba expected = hasTexture ? kit::Rgba{255, 255, 255, 255} : red;
        EXPECT_EQ(colour.r, expected.r);
        EXPECT_EQ(colour.g, expected.g);
        EXPECT_EQ(colour.b, expected.b);
        EXPECT_EQ(colour.a, expected.a);
    }
    // The loop would also pass with two materials of the same kind, for instance if the texture
    // were lost in loading and both stayed red. This makes sure both branches were met.
    EXPECT_NE(seen.materials[0].first, seen.materials[1].first) << "one of each";
}

TEST_F(AnimActorBones, TheHeroOwnsItsInventoryAndHoldsTheSelectedItemsObject)
{
    auto* hero = Holder<BonesHero>();
    GrInventory* inventory = hero->GetInventory();
    ASSERT_NE(inventory, nullptr) << "made with the hero";
    EXPECT_EQ(inventory->IsEmpty(), 1);
    EXPECT_EQ(inventory->m_refCount, 1) << "held by the hero alone";
    EXPECT_EQ(hero->GetCurrentItem(), nullptr);

    GrAnimActor* gun = Prop();
    GrAnimActor* knife = Prop();
    // Noted before an item holds the gun, to show at the end that the item and the hand have both
    // let go of it.
    const BkInt32 gunCount = gun->m_refCount;
    auto* guns = new GrInventoryItem(gun, "GUN");
    auto* knives = new GrInventoryItem(knife, "KNIFE");
    // The inventory takes the reference that keeps a new item alive, so the test does not release
    // guns or knives itself.
    inventory->Add(guns);
    inventory->Add(knives);

    // The item's first object goes in the hand, at the right hand's bone.
    EXPECT_EQ(hero->SelectItem(guns), 1);
    EXPECT_EQ(hero->GetCurrentItem(), guns);
    EXPECT_EQ(hero->GetObjectInHand(), gun);
    EXPECT_EQ(Body(hero)->GetObjectAtBone(GrAnimActor::kRightHandBone), gun->GetNode());
    EXPECT_EQ(guns->m_refCount, 2) << "listed and current";
    // Selecting another item drops the reference held for the current one: guns goes from 2 to 1
    // and remains listed in the inventory.
    hero->SelectItem(knives);
    EXPECT_EQ(hero->GetObjectInHand(), knife);
    EXPECT_EQ(guns->m_refCount, 1);

    // An item that holds nothing, or no item, empties the hand.
    auto* empty = new GrInventoryItem(nullptr, "EMPTY");
    BkRefCounted::AddRef(empty);
    EXPECT_EQ(hero->SelectItem(empty), 1);
    EXPECT_EQ(hero->GetCurrentItem(), empty);
    EXPECT_EQ(hero->GetObjectInHand(), nullptr);
    EXPECT_EQ(Body(hero)->GetObjectAtBone(GrAnimActor::kRightHandBone), nullptr);
    // The item is still the current one here, so the hero's reference keeps it alive. It goes away
    // when no item is selected in the next step, and the pointer must not be used after that.
    BkRefCounted::Release(empty);
    EXPECT_EQ(hero->SelectItem(nullptr), 1);
    EXPECT_EQ(hero->GetCurrentItem(), nullptr);

    // An item taken out of the inventory stays the current item while it is
    // selected, and its object stays in the hand.
    hero->SelectItem(guns);
    // Removal empties the item but leaves the hand alone: the hand has its own reference to the
    // gun. Only the next SelectItem looks into the item again, finds nothing and empties the hand.
    EXPECT_EQ(inventory->Remove("GUN"), 1);
    EXPECT_EQ(inventory->HasItem("GUN"), 0);
    EXPECT_EQ(hero->GetCurrentItem(), guns);
    EXPECT_EQ(guns->GetCount(), 0);
    EXPECT_EQ(hero->GetObjectInHand(), gun);
    EXPECT_EQ(gun->GetNode()->GetParent(), hero->GetNode());
    EXPECT_EQ(hero->SelectItem(guns), 1) << "selected again, it holds nothing";
    EXPECT_EQ(hero->GetObjectInHand(), nullptr);
    EXPECT_EQ(gun->m_refCount, gunCount) << "the inventory's reference and the hand's are gone";

    // The hero goes with the item of its inventory in hand: every reference
    // the inventory, the current item and the hand held goes with it.
    hero->SelectItem(knives);
    const BkInt32 knifeCount = knife->m_refCount;
    EXPECT_EQ(knifeCount, 3) << "the test, the item and the hand";
    // Taken off the list before the release, since this release is meant to destroy the hero and
    // TearDown would otherwise release a dead actor. The knife then drops from 3 references to 1,
    // the test's own.
    m_actors.erase(std::find(m_actors.begin(), m_actors.end(), hero));
    BkRefCounted::Release(hero);
    EXPECT_EQ(knife->m_refCount, 1);
    EXPECT_EQ(knife->GetNode()->GetParent(), nullptr);
}

}  // namespace
