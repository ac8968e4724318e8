// The inventory: merging and splitting items, the carousel and its labels,
// the spin, and the save record read back.
#include "greentest.h"
#include "inventorystandin.h"
#include "storagebytes.h"

#include "bkstorage.h"
#include "bkstream.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grinventoryrecord.h"
#include "grscripttables.h"
#include "s2ditemlist.h"
#include "s2dtext.h"
#include "w3dcamera.h"
#include "w3dframe.h"
#include "w3dlight.h"
#include "wrenderer.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "kit/camera.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/light.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <functional>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using storagetest::Held;

// The actor comes back with one reference owned by the caller, so each call needs a matching
// Release once the actor has been handed on.
GrActor* NewProp(const char* nodeName = "PROP_W3DOBJECT")
{
    auto* prop = new InventoryProp();
    prop->SetNodeByName(nodeName);
    BkRefCounted::AddRef(prop);
    return prop;
}

// A new item holding new props, one reference for the caller.
template <class Item = GrInventoryItem>
Item* NewItem(const std::string& name, int objects)
{
    // The first constructor argument is the item's initial actor; null starts it empty, so the
    // loop below alone decides the count and zero objects gives an item that is listed with a
    // count of 0.
    auto* item = new Item(nullptr, name);
    BkRefCounted::AddRef(item);
    for (int i = 0; i < objects; ++i) {
        GrActor* prop = NewProp();
        // The item takes its own reference here. Dropping the creator's one straight after leaves
        // the item as sole owner, which is what lets the tests check reference counts exactly.
        item->AddObject(prop);
        BkRefCounted::Release(prop);
    }
    return item;
}

// Adds a new item and drops the creator's reference.
template <class Item = GrInventoryItem>
void AddNew(GrInventory& inventory, const std::string& name, int objects = 1)
{
    Item* item = NewItem<Item>(name, objects);
    inventory.Add(item);
    BkRefCounted::Release(item);
}

// Flattens the list into "name:count" strings in list order, so a single comparison checks names,
// counts and order together. It goes through the entry's virtual GetCount, so it also works for
// entries that are not GrInventoryItem.
std::vector<std::string> Names(GrInventory& inventory)
{
    std::vector<std::string> names;
    for (GrInventoryEntry* e : inventory.Entries())
        names.push_back(e->GetName() + ":" + std::to_string(e->GetCount()));
    return names;
}

// Starts from Medkit:1 and Key:1 and offers a second Medkit item with three objects. One object
// moves across, giving Medkit:2 in the old list position and leaving 2 in the offered item.
TEST(Inventory, AddMergesOneObjectOfANameAlreadyListed)
{
    Held<GrInventory> inventory(new GrInventory());
    AddNew(*inventory.p, "Medkit");
    AddNew(*inventory.p, "Key");
    GrInventoryItem* more = NewItem("Medkit", 3);
    // A borrowed pointer, taken before the merge to identify the object that should move. It stays
    // valid after the offered item is released because the listed item then holds a reference to
    // it.
    GrActor* first = more->GetObject();
    W3dNode* node = first->GetNode();
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(inventory->Add(more), 1);
    // Exactly one object moved; the given item keeps the other two.
    EXPECT_EQ(Names(*inventory.p), (std::vector<std::string>{"Medkit:2", "Key:1"}));
    EXPECT_EQ(more->GetCount(), 2);
    // The object that moved is the offered item's first one, not just any of the three.
    EXPECT_EQ(static_cast<GrInventoryItem*>(inventory->Entries()[0])->ContainsObject(first), 1);
    BkRefCounted::Release(more);
    EXPECT_EQ(first->m_refCount, 1);  // the listed item's reference only

    // An actor without a node, or one already held, is not taken.
    auto* item = static_cast<GrInventoryItem*>(inventory->Find("Medkit"));
    item->AddObject(first);
    // This actor lives on the stack, so an item that took it would be left holding a pointer to a
    // dead object when the test returns. The count staying at 2 shows that it was turned away.
    actortest::TestActor nodeless(false);
    item->AddObject(&nodeless);
    EXPECT_EQ(item->GetCount(), 2);
    EXPECT_EQ(inventory->HasItem("Key"), 1);
    EXPECT_EQ(inventory->Contains("Nothing"), 0);
    EXPECT_STREQ(item->GetClassRecord()->Name(), "GrInventoryItem");
}

// Follows one inventory through a chain of changes, so each step depends on the list and the
// current index left by the one before. Reordering the steps changes the expected numbers.
TEST(Inventory, SplitTakeRemoveAndTheCurrentIndex)
{
    Held<GrInventory> inventory(new GrInventory());
    AddNew(*inventory.p, "Ammo", 2);
    AddNew(*inventory.p, "Key");
    AddNew(*inventory.p, "Map");
    EXPECT_EQ(inventory->GetCurrentIndex(), 0);
    inventory->Previous();
    // Stepping back from index 0 wraps to the last of the three entries, and stepping forward from
    // there wraps to 0 again.
    EXPECT_EQ(inventory->GetCurrentIndex(), 2);
    inventory->Next();
    EXPECT_EQ(inventory->GetCurrentIndex(), 0);

    // Splitting: a new item with the current item's first object.
    auto* ammo = static_cast<GrInventoryItem*>(inventory->Entries()[0]);
    GrActor* firstAmmo = ammo->GetObject();
    // The returned item carries one reference that belongs to the caller, hence the Release below.
    // The object is moved rather than copied: Ammo drops from 2 to 1.
    GrInventoryItem* split = inventory->SplitCurrent();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->GetName(), "Ammo");
    EXPECT_EQ(split->GetObject(), firstAmmo);
    EXPECT_EQ(split->m_refCount, 1);
    EXPECT_EQ(ammo->GetCount(), 1);
    BkRefCounted::Release(split);

    // The last object of an item: the item goes and the index returns to 0.
    inventory->Next();
    inventory->Next();  // "Map"
    // Map has one object, so splitting it empties the entry and drops it from the list. Index 2
    // would then point past the two entries left, and it goes back to 0.
    split = inventory->SplitCurrent();
    ASSERT_NE(split, nullptr);
    BkRefCounted::Release(split);
    EXPECT_EQ(Names(*inventory.p), (std::vector<std::string>{"Ammo:1", "Key:1"}));
    EXPECT_EQ(inventory->GetCurrentIndex(), 0);

    // TakeItemContaining hands out the found item's first object.
    AddNew(*inventory.p, "Rope", 2);
    auto* rope = static_cast<GrInventoryItem*>(inventory->Find("Rope"));
    GrActor* ropeFirst = rope->GetObject();
    // Searching by the second object while expecting the first back shows that the argument only
    // selects the item, not the object that is handed out.
    GrActor* ropeSecond = rope->Objects().back();
    GrInventoryItem* taken = inventory->TakeItemContaining(ropeSecond);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetObject(), ropeFirst);
    // With Ammo and Key left, Rope was appended at index 2. The search leaves the index on it, and
    // Rope stays listed because it still holds its second object.
    EXPECT_EQ(inventory->GetCurrentIndex(), 2);
    BkRefCounted::Release(taken);
    // Not held anywhere: null, the index restored.
    Held<GrActor> stranger(new InventoryProp());
    // Three entries are listed, so stepping on from index 2 wraps to 0. That is the index the
    // failed search has to restore.
    inventory->Next();
    EXPECT_EQ(inventory->TakeItemContaining(stranger.get()), nullptr);
    EXPECT_EQ(inventory->GetCurrentIndex(), 0);

    // Remove takes one object; the last one takes the item.
    EXPECT_EQ(inventory->Remove("Nothing"), 0);
    // Rope lost one of its two objects to TakeItemContaining, so this Remove takes its last one
    // and the entry goes as well.
    EXPECT_EQ(inventory->Remove("Rope"), 1);
    EXPECT_EQ(inventory->Remove("Key"), 1);
    EXPECT_EQ(Names(*inventory.p), (std::vector<std::string>{"Ammo:1"}));

    // An empty inventory answers null and keeps its index at 0.
    Held<GrInventory> empty(new GrInventory());
    // With no entries there is nothing to wrap around, so both steps must leave the index at 0
    // instead of moving it to -1 or 1.
    empty->Previous();
    empty->Next();
    EXPECT_EQ(empty->GetCurrentIndex(), 0);
    EXPECT_EQ(empty->GetCurrent(), nullptr);
    EXPECT_EQ(empty->SplitCurrent(), nullptr);
    EXPECT_EQ(empty->TakeItemContaining(stranger.get()), nullptr);
}

// The expected values correspond to a step of 3 for each spin: 21845 * 3 = 65535, the largest
// 16-bit value, and one more step gives 65538 - 65536 = 2.
TEST(Inventory, TheSpinAngleWrapsAtSixteenBits)
{
    GrInventoryItem* coin = NewItem("Coin", 1);
    Held<GrInventoryItem> item(coin);
    BkRefCounted::Release(coin);  // NewItem's reference: the holder keeps its own
    for (int i = 0; i < 21845; ++i)
        item->Spin();
    EXPECT_EQ(item->GetDisplayAngle(), 65535);
    item->Spin();
    EXPECT_EQ(item->GetDisplayAngle(), 2);
    GrActor* other = NewProp();
    item->AddObject(other);  // a new object starts the turn again
    BkRefCounted::Release(other);
    EXPECT_EQ(item->GetDisplayAngle(), 0);
}

// ---- The carousel -------------------------------------------------------------

// An item that records where the carousel puts it.
struct Placement {
    std::string name;
    kit::V3d position;
};
// One list shared by the placed items of a test, filled by PlacedItem::ShowAt in call order. It
// has to be cleared wherever a test wants to see just the placements that follow.
std::vector<Placement>& Placements()
{
    static std::vector<Placement> placements;
    return placements;
}
// Inheriting the constructors lets NewItem build this class with the same arguments as a plain
// item.
class PlacedItem : public GrInventoryItem {
public:
    using GrInventoryItem::GrInventoryItem;
    // Logs the call and then forwards it, so the real placement still happens. An item shown twice
    // in one update therefore appears twice in the log, while its node keeps the later position.
    void ShowAt(const kit::V3d& position) override
    {
        Placements().push_back({GetName(), position});
        GrInventoryItem::ShowAt(position);
    }
};

// Runs the carousel on a renderer with a headless device. The base state has no current camera: a
// test calls MakeCamera when it wants one, which leaves room to check what happens without.
class Carousel : public testing::Test {
protected:
    void SetUp() override
    {
        // The engine is ended before the device is exchanged, and the renderer is started after
        // that, since Init needs a device to work with.
        kit::Terminate();
        kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
        WVideoModeSettings settings;
        // Window and mode are both 320 by 240. This 4:3 shape is where the factor 1.333333 in the
        // expected view window comes from.
        settings.m_windowWidth = settings.m_modeWidth = 320;
        settings.m_windowHeight = settings.m_modeHeight = 240;
        // Standard output is captured and thrown away around Init, which keeps its messages out of
        // the test output. Each capture has to be ended before another one can start.
        testing::internal::CaptureStdout();
        WRenderer::Instance()->Init(settings);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(WRenderer::Get()->GetStatus(), 1u);
        // The layout is shared between inventories and outlives them. Without forgetting it, a
        // test would begin with the numbers computed for an earlier test's camera.
        GrInventoryLayout::Forget();
        Placements().clear();
        // The radius is a static that one test sets to zero, so it is put back here. At 10 the
        // sphere's diameter is 20, the divisor in the expected display scale.
        InventoryProp::radius = 10.0f;
    }
    void TearDown() override
    {
        // The renderer lets go of the camera first, then the fixture drops its own reference, and
        // only then does the renderer shut down. The rest undoes SetUp in reverse order.
        WRenderer::Get()->SetCurrentCamera(BkRef());
        if (m_camera)
            BkRefCounted::Release(m_camera);
        WRenderer::Get()->Shutdown();
        kit::Terminate();
        kit::RemoveDevice();
        GrInventoryLayout::Forget();
    }
    // The current camera, with the camera actors' view window (0.5, 0.5).
    void MakeCamera()
    {
        m_camera = W3dCamera::Create(WRenderer::Get()->GetViewport(), {0, 0, 0, 255});
        ASSERT_NE(m_camera, nullptr);
        // The fixture keeps its own reference, so tests can compare against m_camera and read its
        // children whatever the renderer does with its current camera.
        BkRefCounted::AddRef(m_camera);
        m_camera->SetViewWindow(0.5f, 0.5f);
        WRenderer::Get()->SetCurrentCamera(BkRef(m_camera));
    }
    static void AddPlaced(GrInventory& inventory, const std::string& name, int objects = 1)
    {
        AddNew<PlacedItem>(inventory, name, objects);
    }
    // Names in the order ShowAt was called. The row is placed from positive x to negative x, so
    // this is also its order in space.
    std::vector<std::string> PlacedNames() const
    {
        std::vector<std::string> names;
        for (const Placement& p : Placements())
            names.push_back(p.name);
        return names;
    }
    // Looks for the address in the renderer's screen list without touching the item itself. The
    // renderer must exist when this is called.
    static bool OnScreen(S2dItem* item)
    {
        for (S2dItem* i : WRenderer::Get()->GetScreenItems()->Items())
            if (i == item)
                return true;
        return false;
    }

    // Stays null in a test that makes no camera, which is why TearDown checks it before releasing.
    W3dCamera* m_camera = nullptr;
};

// With two entries the neighbour on either side is the same item. It is placed twice, at one
// spacing to each side, and the second call decides where it ends up.
TEST_F(Carousel, TwoItemsPlaceTheSecondOnBothSides)
{
    MakeCamera();
    Held<GrInventory> inventory(new GrInventory());
    AddPlaced(*inventory.p, "0");
    AddPlaced(*inventory.p, "1");
    inventory->Show();
    // Placement happens in Update and not in Show, so the log is read only after both calls.
    inventory->Update();
    EXPECT_EQ(PlacedNames(), (std::vector<std::string>{"1", "0", "1"}));
    const GrInventoryLayout& layout = GrInventoryLayout::Get();
    ASSERT_EQ(layout.computed, 1);
    const float w = m_camera->GetKitCamera()->GetViewWindow().x;
    EXPECT_NEAR(w, 0.5f * 1.333333f, 1e-5);
    // With w at about 0.6667 the spacing is 2 * 90 * 0.6667 / 10 = 12, and the model size is 12 /
    // 1.4142, about 8.49. The 90 is also the z of the placements.
    EXPECT_NEAR(layout.itemSpacing, 2.0f * 90.0f * w / 10.0f, 1e-4);
    EXPECT_NEAR(layout.modelSize, layout.itemSpacing / std::sqrt(2.0f), 1e-4);
    EXPECT_FLOAT_EQ(layout.rowOffset, 40.5f);
    for (size_t k = 0; k < Placements().size(); ++k) {
        const kit::V3d& p = Placements()[k].position;
        // The call number gives the slot: k = 0 is at +12, k = 1 at 0 and k = 2 at -12.
        EXPECT_NEAR(p.x, (1.0f - float(k)) * layout.itemSpacing, 1e-4);
        EXPECT_FLOAT_EQ(p.y, 40.5f);
        EXPECT_FLOAT_EQ(p.z, 90.0f);
    }
    // Item 1 keeps its last placement, under the camera, scaled to the
    // model size over the sphere's diameter.
    auto* one = static_cast<GrInventoryItem*>(inventory->Find("1"));
    EXPECT_EQ(one->IsPlaced(), 1);
    EXPECT_EQ(one->GetDisplayNode()->GetParent(), m_camera);
    // About 8.49 / 20 = 0.42, the factor that shrinks the prop's sphere to the model size.
    EXPECT_NEAR(one->GetDisplayScale(), layout.modelSize / 20.0f, 1e-5);
    const kit::Matrix* display = one->GetDisplayNode()->GetFrame()->GetMatrix();
    EXPECT_NEAR(display->pos.x, -layout.itemSpacing, 1e-3);
    // Two levels hang under the camera: the item's display node carries place and scale, and the
    // object's own node sits below it.
    EXPECT_EQ(one->GetObject()->GetNode()->GetParent(), one->GetDisplayNode());

    // Hiding takes the models off the camera; they stay under their frames.
    inventory->Hide();
    EXPECT_EQ(one->IsPlaced(), 0);
    EXPECT_EQ(one->IsOpen(), 0);
    EXPECT_EQ(one->GetDisplayNode()->GetParent(), nullptr);
    EXPECT_EQ(one->GetObject()->GetNode()->GetParent(), one->GetDisplayNode());
}

// The row holds the current entry and four neighbours on each side, wrapping around the list. From
// index 0 of twelve that starts at entry 8 and ends at entry 4.
TEST_F(Carousel, TwelveItemsPlaceNineAroundTheCurrentOneAndSkipEmptyOnes)
{
    MakeCamera();
    Held<GrInventory> inventory(new GrInventory());
    for (int i = 0; i < 12; ++i)
        AddPlaced(*inventory.p, std::to_string(i));
    inventory->Show();
    inventory->Update();
    EXPECT_EQ(PlacedNames(), (std::vector<std::string>{"8", "9", "10", "11", "0", "1", "2", "3", "4"}));
    // The first placement lies four slots out on the positive side, 4 * 12 = 48.
    EXPECT_NEAR(Placements().front().position.x, 4.0f * GrInventoryLayout::Get().itemSpacing, 1e-3);
    int placed = 0;
    // Counts the entries that are on show, to confirm that the nine calls went to nine different
    // items and three were left out.
    for (GrInventoryEntry* e : inventory->Entries())
        placed += e->IsPlaced();
    EXPECT_EQ(placed, 9);

    // Nothing happens until something asks for the layout again.
    Placements().clear();
    inventory->Update();
    EXPECT_TRUE(Placements().empty());

    // An empty entry takes no slot: the row closes up.
    for (int i = 0; i < 4; ++i)
        inventory->Next();  // current: 4
    // Taking the object straight from the item leaves an entry with a count of 0 in the list,
    // whereas Inventory::Remove would have dropped the entry itself.
    static_cast<GrInventoryItem*>(inventory->Find("5"))->RemoveObjects(1);
    inventory->Update();
    // The neighbours are still the four entries on each side of 4. Entry 5 is passed over and
    // entry 9 is not pulled in to replace it, so eight placements remain.
    EXPECT_EQ(PlacedNames(), (std::vector<std::string>{"0", "1", "2", "3", "4", "6", "7", "8"}));
    const float spacing = GrInventoryLayout::Get().itemSpacing;
    EXPECT_NEAR(Placements()[5].position.x, -1.0f * spacing, 1e-3);  // "6" right after "4"
}

// Shows the same two items three times: without a camera, with a usable one, and with one whose
// view window is not a number. A failed computation must leave the layout open for a later
// attempt.
TEST_F(Carousel, TheLayoutWaitsForACameraAndAModelOfNoSizeShowsAtScaleOne)
{
    Held<GrInventory> inventory(new GrInventory());
    AddPlaced(*inventory.p, "flat");
    AddPlaced(*inventory.p, "round");
    InventoryProp::radius = 0.0f;
    // Made while the radius is zero. It then replaces the ordinary prop that AddPlaced gave to
    // "flat", and the entry survives being empty in between.
    GrActor* flat = NewProp();
    static_cast<GrInventoryItem*>(inventory->Find("flat"))->RemoveObjects(1);
    static_cast<GrInventoryItem*>(inventory->Find("flat"))->AddObject(flat);
    BkRefCounted::Release(flat);

    // No camera: nothing computed, nothing attached, no light in a scene.
    inventory->Show();
    inventory->Update();
    EXPECT_EQ(GrInventoryLayout::Get().computed, 0);
    auto* round = static_cast<GrInventoryItem*>(inventory->Find("round"));
    // A scale of 0 marks an item that has not been fitted yet, and its display node is not
    // attached to anything.
    EXPECT_EQ(round->GetDisplayScale(), 0.0f);
    EXPECT_EQ(round->GetDisplayNode()->GetParent(), nullptr);
    // The light is made by showing the inventory even when there is no camera to hang it on.
    ASSERT_NE(inventory->GetLight(), nullptr);
    EXPECT_EQ(inventory->GetLight()->GetParent(), nullptr);
    inventory->Hide();

    // With a camera the next showing computes it.
    MakeCamera();
    inventory->Show();
    inventory->Update();
    EXPECT_EQ(GrInventoryLayout::Get().computed, 1);
    EXPECT_GT(round->GetDisplayScale(), 0.0f);
    EXPECT_EQ(round->GetDisplayNode()->GetParent(), m_camera);
    // A model of no size keeps its own scale: a bare frame still shows its children.
    auto* flatItem = static_cast<GrInventoryItem*>(inventory->Find("flat"));
    // The usual scale divides by the model's diameter, which is zero here. Falling back to 1 keeps
    // an infinite factor out of the display matrix, as the finite check below confirms.
    EXPECT_EQ(flatItem->GetDisplayScale(), 1.0f);
    EXPECT_EQ(flatItem->GetDisplayNode()->GetParent(), m_camera);
    EXPECT_EQ(flatItem->GetObject()->GetNode()->GetParent(), flatItem->GetDisplayNode());
    EXPECT_TRUE(std::isfinite(flatItem->GetDisplayNode()->GetFrame()->GetMatrix()->right.x));
    inventory->Hide();

    // A camera whose view window is not a number: nothing computed, nothing
    // placed, and the next showing tries again.
    GrInventoryLayout::Forget();
    // Not-a-number passes through arithmetic and makes ordinary comparisons false, so it would
    // spread from the view window into spacing, scale and matrices unless it is caught. The layout
    // has to be forgotten first, or the one already computed would be used.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m_camera->SetViewWindow(nan, nan);
    inventory->Show();
    inventory->Update();
    EXPECT_EQ(GrInventoryLayout::Get().computed, 0);
    // The display matrix keeps usable numbers from before, since nothing was written from the
    // failed computation.
    EXPECT_TRUE(std::isfinite(round->GetDisplayNode()->GetFrame()->GetMatrix()->right.x));
}

// Follows the labels and the light through show, step, hide, show and destruction. The labels are
// kept and only switched on and off, while the light is given up on each Hide.
TEST_F(Carousel, TheLabelsAndTheLight)
{
    MakeCamera();
    Held<GrInventory> inventory(new GrInventory());
    AddPlaced(*inventory.p, "Grenade", 3);
    AddPlaced(*inventory.p, "Key");
    inventory->Show();
    // The light hangs under the camera from Show on.
    W3dSpotLight* light = inventory->GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetParent(), m_camera);
    EXPECT_FLOAT_EQ(light->GetKitLight()->GetConeAngle(), 0.5f);
    EXPECT_FLOAT_EQ(light->GetKitLight()->GetRadius(), 400.0f);
    EXPECT_EQ(inventory->GetNameLabel(), nullptr);  // made on first need
    inventory->Update();

    S2dText* name = inventory->GetNameLabel();
    S2dText* count = inventory->GetCountLabel();
    ASSERT_NE(name, nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(name->GetText(), "Grenade");
    EXPECT_EQ(count->GetText(), "3");
    float x, y, w, h;
    // The name strip spans the full width and the last tenth of the height, 0.9 + 0.1 = 1.0.
    // GetRect fills its arguments, so the same four variables are reused for the count.
    name->GetRect(x, y, w, h);
    EXPECT_NEAR(x, 0.0f, 1e-6);
    EXPECT_NEAR(y, 0.9f, 1e-6);
    EXPECT_NEAR(w, 1.0f, 1e-6);
    EXPECT_NEAR(h, 0.1f, 1e-6);
    count->GetRect(x, y, w, h);
    EXPECT_NEAR(x, 0.51f, 1e-6);
    EXPECT_NEAR(y, 0.062f, 1e-6);
    EXPECT_NEAR(w, 0.06f, 1e-6);
    EXPECT_NEAR(h, 0.03f, 1e-6);
    EXPECT_EQ(name->GetPriority(), 100);
    EXPECT_TRUE(OnScreen(name));
    EXPECT_TRUE(OnScreen(count));
    EXPECT_EQ(name->m_visible, 1);

    inventory->Next();
    inventory->Update();
    EXPECT_EQ(inventory->GetNameLabel(), name);  // the same labels, new texts
    EXPECT_EQ(name->GetText(), "Key");
    EXPECT_EQ(count->GetText(), "1");

    inventory->Hide();
    EXPECT_EQ(name->m_visible, 0);
    EXPECT_EQ(count->m_visible, 0);
    EXPECT_EQ(inventory->GetLight(), nullptr);
    // The light may be gone after Hide, so the old pointer is only compared by address here and
    // never followed.
    EXPECT_TRUE(m_camera->GetChildren().empty() ||
                std::find(m_camera->GetChildren().begin(), m_camera->GetChildren().end(), light) ==
                    m_camera->GetChildren().end());
    inventory->Show();
    // The existing labels become visible in Show itself, without waiting for an Update.
    EXPECT_EQ(name->m_visible, 1);

    // The inventory takes its labels off the screen when it goes.
    BkRefCounted::AddRef(name);
    // The reference added above keeps the label alive beyond the inventory, so it can still be
    // looked at. What remains afterwards is that one reference.
    BkRefCounted::Release(inventory.p);
    // The holder would otherwise release the inventory a second time when it goes out of scope.
    inventory.p = nullptr;
    EXPECT_FALSE(OnScreen(name));
    EXPECT_EQ(name->m_refCount, 1);
    BkRefCounted::Release(name);
    // Show had put a new light under the camera, and destroying the inventory while it is shown
    // has to take it away together with the models.
    EXPECT_TRUE(m_camera->GetChildren().empty());
}

// Counts three grenades down to none while the inventory is open, then adds another item. The
// label pointers fetched at the start are used to the end, as emptying the inventory hides the
// labels without destroying them.
TEST_F(Carousel, RemovingObjectsRebuildsTheModelsAndTheLabels)
{
    MakeCamera();
    Held<GrInventory> inventory(new GrInventory());
    AddPlaced(*inventory.p, "Grenade", 3);
    inventory->Show();
    inventory->Update();
    auto* grenade = static_cast<GrInventoryItem*>(inventory->Find("Grenade"));
    S2dText* name = inventory->GetNameLabel();
    S2dText* count = inventory->GetCountLabel();
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetText(), "3");

    // One of several: the next object takes the shown one's place at once.
    EXPECT_EQ(inventory->Remove("Grenade"), 1);
    // Remove asks for a new layout, and the following Update brings the count label and the models
    // up to date.
    EXPECT_EQ(inventory->IsLayoutDirty(), 1);
    inventory->Update();
    EXPECT_EQ(count->GetText(), "2");
    EXPECT_EQ(grenade->GetObject()->GetNode()->GetParent(), grenade->GetDisplayNode());
    EXPECT_EQ(grenade->GetDisplayNode()->GetParent(), m_camera);

    // The last object of the last item: nothing is current, the labels go.
    inventory->Remove("Grenade");
    // One Remove above left two grenades, so this is the one that takes the last object and with
    // it the only entry.
    inventory->Remove("Grenade");
    EXPECT_TRUE(inventory->IsEmpty());
    inventory->Update();
    EXPECT_EQ(name->m_visible, 0);
    EXPECT_EQ(count->m_visible, 0);
    // A new item brings them back with its own texts.
    AddPlaced(*inventory.p, "Key");
    inventory->Update();
    EXPECT_EQ(name->m_visible, 1);
    EXPECT_EQ(count->m_visible, 1);
    EXPECT_EQ(name->GetText(), "Key");
    EXPECT_EQ(count->GetText(), "1");
    // Shown again while empty, the labels stay away.
    inventory->Remove("Key");
    // Show normally makes existing labels visible, so hiding and showing again while empty checks
    // that it does not bring back the texts of an item that is gone.
    inventory->Hide();
    inventory->Show();
    inventory->Update();
    EXPECT_EQ(name->m_visible, 0);
}

// The inventory keeps its label across a renderer restart, although the restarted renderer has a
// new screen list. The label has to be put on that list again rather than be made anew.
TEST_F(Carousel, TheLabelsComeBackOnARestartedRenderer)
{
    MakeCamera();
    Held<GrInventory> inventory(new GrInventory());
    AddPlaced(*inventory.p, "Key");
    inventory->Show();
    inventory->Update();
    S2dText* name = inventory->GetNameLabel();
    ASSERT_TRUE(OnScreen(name));
    WRenderer::Get()->Shutdown();  // its screen list goes, the label stays ours
    EXPECT_FALSE(name->IsAttached());
    WVideoModeSettings settings;
    settings.m_windowWidth = settings.m_modeWidth = 320;
    settings.m_windowHeight = settings.m_modeHeight = 240;
    testing::internal::CaptureStdout();
    WRenderer::Get()->Init(settings);
    testing::internal::GetCapturedStdout();
    // With a single entry this wraps back to Key, so the text stays the same and what matters is
    // that the following Update puts the label back on the screen.
    inventory->Next();
    inventory->Update();
    EXPECT_EQ(inventory->GetNameLabel(), name);
    EXPECT_TRUE(OnScreen(name));
}

// ---- The save record ------------------------------------------------------------

using storagetest::Bytes;
using storagetest::Reading;
using storagetest::StorageBytes;

// The inventory saved, then loaded into a new one: the loaded entries.
std::vector<std::string> SavedAndLoaded(GrInventory& inventory)
{
    // Saving and loading are checked with EXPECT because the helper returns a value, and the fatal
    // ASSERT macros work only in functions returning void.
    BkStorage storage(0);
    EXPECT_EQ(inventory.Save(&storage), 1);
    Held<GrInventory> loaded(new GrInventory());
    auto reread = Reading(StorageBytes(storage));
    EXPECT_EQ(loaded->Load(reread.get()), 1);
    return Names(*loaded.p);
}

class InventorySave : public testing::Test {
protected:
    void SetUp() override { StartBareStage(); }
};

// Pins the exact bytes. After the entry count, each record has the name, the object count and a
// kind: 0 for a plain object, 1 for a weapon, 2 for none. A weapon alone adds its ammunition. Then
// follow the script class, actor class, family and node name.
TEST_F(InventorySave, RecordsOfWeaponsPlainObjectsAndEmptyItems)
{
    Script("class Pistol:\n    pass\npistol = Pistol()\n");
    Held<GrInventory> inventory(new GrInventory());
    auto* gun = new InventoryGun();
    BkRefCounted::AddRef(gun);
    gun->SetAmmunition(7);
    gun->SetFamily(HeroWeaponFamily);
    // The object's script class is written to the record, here "Pistol". Key has no script object,
    // so that field is empty there even though its item has a name.
    gun->SetScriptObject(MainObject("pistol"));
    // The temporary holder drops its reference at the end of the statement, leaving the inventory
    // as the item's owner.
    inventory->Add(Held<GrInventoryItem>(new GrInventoryItem(gun, "Pistol")).get());
    BkRefCounted::Release(gun);
    AddNew(*inventory.p, "Key", 2);
    inventory->AddEntry(Held<GrInventoryItem>(new GrInventoryItem(nullptr, "Empty")).get());

    BkStorage storage(0);
    ASSERT_EQ(inventory->Save(&storage), 1);
    const std::string expected = Bytes()
                                     .I(3)
                                     .S("Pistol").I(1).I(1).I(7).S("Pistol").S("InventoryGun").I(16).S("GUN_W3DMORPH")
                                     .S("Key").I(2).I(0).S("").S("InventoryProp").I(0).S("PROP_W3DOBJECT")
                                     .S("Empty").I(0).I(2).S("").S("").I(0).S("")
                                     .b;
    EXPECT_EQ(StorageBytes(storage), expected);
}

// Loads into an inventory that already lists a Key, so the result shows both merging by name and
// appending in the saved order.
TEST_F(InventorySave, LoadRebuildsWhatSaveWroteAndTheNextRecordStillReads)
{
    Held<GrInventory> inventory(new GrInventory());
    auto* gun = new InventoryGun();
    BkRefCounted::AddRef(gun);
    gun->SetAmmunition(7);
    gun->SetFamily(HeroWeaponFamily);
    inventory->Add(Held<GrInventoryItem>(new GrInventoryItem(gun, "Pistol")).get());
    BkRefCounted::Release(gun);
    AddNew(*inventory.p, "Key", 2);
    AddNew(*inventory.p, "Map");
    inventory->AddEntry(Held<GrInventoryItem>(new GrInventoryItem(nullptr, "Empty")).get());

    BkStorage storage(0);
    ASSERT_EQ(inventory->Save(&storage), 1);
    // A text and a number written behind the record act as markers. They read back correctly only
    // if Load consumes exactly the bytes that Save wrote, since one too few or too many would
    // shift them.
    const BkInt32 after = 4242;
    ASSERT_EQ(storage.WriteString("after the inventory"), 1);
    ASSERT_EQ(storage.WriteInt32(&after), 1);
    // Writing has to be ended before the same storage is switched to reading.
    storage.EndAccess();
    storage.BeginRead();

    Held<GrInventory> loaded(new GrInventory());
    AddNew(*loaded.p, "Key");  // a name already listed takes the loaded objects
    ASSERT_EQ(loaded->Load(&storage), 1);
    BkString text;
    BkInt32 value = 0;
    ASSERT_EQ(storage.ReadString(text), 1);
    ASSERT_EQ(storage.ReadInt32(&value), 1);
    EXPECT_EQ(text, "after the inventory");
    EXPECT_EQ(value, 4242);

    // Key had one object and gains the two loaded ones, 1 + 2 = 3, and keeps its first place
    // although Pistol came first in the saved data.
    EXPECT_EQ(Names(*loaded.p), (std::vector<std::string>{"Key:3", "Pistol:1", "Map:1", "Empty:0"}));
    auto* pistol = static_cast<GrInventoryItem*>(loaded->Find("Pistol"));
    // The cast gives null when the rebuilt object is not a shooting weapon, so it is checked
    // before the weapon's fields are read.
    auto* rebuilt = BkCast<GrWeaponShoot>(pistol->GetObject());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_STREQ(rebuilt->GetClassRecord()->Name(), "InventoryGun");
    EXPECT_EQ(rebuilt->GetAmmunition(), 7);
    EXPECT_EQ(rebuilt->GetFamily(), HeroWeaponFamily);
    EXPECT_EQ(rebuilt->GetNode()->m_name, "GUN_W3DMORPH");
    auto* map = static_cast<GrInventoryItem*>(loaded->Find("Map"));
    EXPECT_STREQ(map->GetObject()->GetClassRecord()->Name(), "InventoryProp");
    EXPECT_EQ(map->GetObject()->GetNode()->m_name, "PROP_W3DOBJECT");

    // What it saves again is what it loaded (the merged Key aside).
    EXPECT_EQ(SavedAndLoaded(*loaded.p), Names(*loaded.p));
}

// A prop whose class record has no name: the factory cannot make it again.
class NamelessProp : public InventoryProp {
public:
    // The empty name is what the save trips over, while the parent link still places the class
    // below InventoryProp.
    static inline BkClassRecord s_nameless{"", &InventoryProp::s_classRecord};
    const BkClassRecord* GetClassRecord() const override { return &s_nameless; }
};

// An entry of another class that counts objects it cannot describe.
class CountingEntry : public GrInventoryEntry {
public:
    // It derives from GrInventoryEntry directly, so code that casts entries to GrInventoryItem
    // must not be used on it. The count is whatever the test passes in, with no objects behind it.
    CountingEntry(const BkString& name, BkInt32 count) : GrInventoryEntry(name), m_count(count) {}
    BkInt32 GetCount() override { return m_count; }

private:
    BkInt32 m_count;
};

// These are the limits that fail a save as a whole, in contrast to a single item that cannot be
// rebuilt, which is merely left out. Each case passes its neighbouring limits: the second stays
// within 32 a record and reaches 31 * 32 + 9 = 1001.
TEST_F(InventorySave, SaveRefusesWhatLoadWouldRefuseAndWritesNothing)
{
    struct Case {
        const char* what;
        std::function<void(GrInventory&)> fill;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a record of 33 objects", [](GrInventory& i) { AddNew(i, "Ammo", 33); }, "holds 33 objects"},
        {"1001 objects in all",
         [](GrInventory& i) {
             for (int k = 0; k < 31; ++k)
                 AddNew(i, "Key" + std::to_string(k), 32);
             AddNew(i, "Box", 9);
         },
         "more than 1000 objects"},
        // A text is written up to a NUL byte: one inside would split it.
        {"a name with a NUL byte inside", [](GrInventory& i) { AddNew(i, std::string("Ke\0y", 4)); },
         "a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held<GrInventory> inventory(new GrInventory());
        c.fill(*inventory.p);
        const std::vector<std::string> before = Names(*inventory.p);
        BkStorage storage(0);
        const std::string printed = CaptureOut([&] { EXPECT_EQ(inventory->Save(&storage), 0); });
        // Not even the entry count is there, so the checks have to run before the first write.
        EXPECT_EQ(StorageBytes(storage), "");
        EXPECT_NE(printed.find("GrInventory : inventory not saved: "), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(Names(*inventory.p), before);  // the inventory keeps everything
    }
    // Exactly 1000 objects in all, 32 a record, save and load.
    Held<GrInventory> full(new GrInventory());
    // The largest inventory that may be saved: 31 * 32 = 992, and the 8 maps bring it to 1000.
    for (int k = 0; k < 31; ++k)
        AddNew(*full.p, "Key" + std::to_string(k), 32);
    AddNew(*full.p, "Map", 8);
    EXPECT_EQ(SavedAndLoaded(*full.p), Names(*full.p));
}

TEST_F(InventorySave, AnItemLoadCannotMakeAgainIsLeftOutAndTheRestLoadsBack)
{
    // Each fill puts one item "Odd" between "Key" and "Map" that the load
    // could not make again; the save leaves it out and says why.
    struct Case {
        const char* what;
        std::function<void(GrInventoryItem&)> fill;
        const char* message;
    };
    // Takes an actor straight from new and makes the item its owner. The extra reference is added
    // first, so that the actor is destroyed by the Release if the item turns it down.
    auto hold = [](GrInventoryItem& item, GrActor* actor) {
        BkRefCounted::AddRef(actor);
        item.AddObject(actor);
        BkRefCounted::Release(actor);
    };
    const std::vector<Case> cases = {
        {"a class the factory does not know", [&](GrInventoryItem& i) { hold(i, new UnlistedProp()); },
         "Odd left out of the save (UnlistedProp ): no actor class of that name"},
        {"a class no inventory holds", [&](GrInventoryItem& i) { hold(i, new FixtureProp()); },
         "Odd left out of the save (FixtureProp ): no inventory holds its class"},
        {"a node that is not a model",
         [&](GrInventoryItem& i) {
             // Renaming the node is enough to change what the record describes. The message prints
             // the class and then the node name in brackets, which is why props with an unnamed
             // node show a blank before the closing bracket.
             auto* prop = new InventoryProp();
             prop->GetNode()->m_name = "YARD_W3DWORLD";
             hold(i, prop);
         },
         "Odd left out of the save (InventoryProp YARD_W3DWORLD): its node is not a model"},
        {"an object whose class has no name", [&](GrInventoryItem& i) { hold(i, new NamelessProp()); },
         "Odd left out of the save ( ): its objects cannot be described"},
        {"a node that does not load",
         [&](GrInventoryItem& i) {
             auto* prop = new InventoryProp();
             prop->GetNode()->m_name = "MISSING_W3DOBJECT";
             hold(i, prop);
         },
         "Odd left out of the save (InventoryProp MISSING_W3DOBJECT): its node does not load"},
        {"one good object behind one the factory does not know",
         [&](GrInventoryItem& i) {
             // A record describes its objects by the first one alone, so the good prop behind it
             // cannot be saved separately and the whole item is left out.
             hold(i, new UnlistedProp());
             hold(i, new InventoryProp());
         },
         "Odd left out of the save (UnlistedProp ): no actor class of that name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held<GrInventory> inventory(new GrInventory());
        AddNew(*inventory.p, "Key");
        Held<GrInventoryItem> odd(new GrInventoryItem(nullptr, "Odd"));
        c.fill(*odd.p);
        inventory->Add(odd.get());
        AddNew(*inventory.p, "Map", 2);
        const std::vector<std::string> before = Names(*inventory.p);

        BkStorage storage(0);
        BkInt32 saved = 0;
        const std::string printed = CaptureOut([&] { saved = inventory->Save(&storage); });
        // Leaving an item out still counts as a successful save; only the printed message tells of
        // it.
        EXPECT_EQ(saved, 1);
        EXPECT_NE(printed.find("GrInventory : " + std::string(c.message)), std::string::npos) << printed;
        EXPECT_EQ(Names(*inventory.p), before);  // the inventory keeps the item

        Held<GrInventory> loaded(new GrInventory());
        auto reread = Reading(StorageBytes(storage));
        BkInt32 read = 0;
        const std::string loading = CaptureOut([&] { read = loaded->Load(reread.get()); });
        EXPECT_EQ(read, 1) << loading;
        // The load succeeds with two entries, so the saved entry count covers just the items that
        // were written and not the one left out.
        EXPECT_EQ(Names(*loaded.p), (std::vector<std::string>{"Key:1", "Map:2"}));
    }
    // An entry of another class that counts objects it cannot describe.
    Held<GrInventory> inventory(new GrInventory());
    AddNew(*inventory.p, "Key");
    inventory->AddEntry(Held<CountingEntry>(new CountingEntry("Tally", 2)).get());
    const std::string printed = CaptureOut([&] { EXPECT_EQ(SavedAndLoaded(*inventory.p), (std::vector<std::string>{"Key:1"})); });
    EXPECT_NE(printed.find("GrInventory : Tally left out of the save ( ): its objects cannot be described"),
              std::string::npos)
        << printed;
}

// Builds 40 random inventories and predicts for each whether the save is refused and, if not, what
// loads back. The prediction is kept beside the construction, so a change to the limits or to what
// is left out must be made there too.
TEST_F(InventorySave, EverySaveThatSucceedsLoadsBackTheSameInventory)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The output of mt19937 for a given seed is fixed by the standard. Taking the remainder
        // instead of using a library distribution keeps a seed's inventory the same on each
        // platform.
        std::mt19937 random(seed);
        // Gives 0 to n - 1, so n has to be at least 1.
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        Held<GrInventory> inventory(new GrInventory());
        // The model: the reader refuses a record over 32 objects and more
        // than 1000 in all; objects it cannot describe are left out.
        int total = 0;
        bool refused = false;
        std::vector<std::string> kept;
        const int entries = pick(7);
        for (int e = 0; e < entries; ++e) {
            const std::string name = "item" + std::to_string(e);
            // One time in four the count ranges up to 699, which mostly breaks the limit of 32;
            // otherwise it is 0 to 3. Zero is wanted too, as an empty item is saved like the
            // others.
            const int count = pick(4) == 0 ? pick(700) : pick(4);
            switch (pick(6)) {
            case 0: {  // a weapon
                auto* gun = new InventoryGun();
                BkRefCounted::AddRef(gun);
                gun->SetAmmunition(pick(50));
                inventory->Add(Held<GrInventoryItem>(new GrInventoryItem(gun, name)).get());
                BkRefCounted::Release(gun);
                total += 1;
                kept.push_back(name + ":1");
                break;
            }
            // These objects do not add to the total and do not cause a refusal even above 32,
            // because the item is left out before the limits matter. With a count of 0 there is
            // nothing to describe, so the empty item is kept.
            case 1: {  // objects that cannot be described or made again
                Held<GrInventoryItem> item(new GrInventoryItem(nullptr, name));
                const bool nameless = pick(2) == 0;
                for (int k = 0; k < count; ++k) {
                    // The two classes are siblings, so one branch is cast to their common base to
                    // give the conditional expression a single type.
                    GrActor* prop = nameless ? static_cast<GrActor*>(new NamelessProp()) : new UnlistedProp();
                    BkRefCounted::AddRef(prop);
                    item->AddObject(prop);
                    BkRefCounted::Release(prop);
                }
                inventory->Add(item.get());
                if (count == 0)
                    kept.push_back(name + ":0");
                break;
            }
            case 2:
                inventory->AddEntry(Held<CountingEntry>(new CountingEntry(name, pick(2))).get());
                // The count was picked inside the call and is read back here. At 0 the entry is
                // saved as an empty one; at 1 it claims an object it cannot describe and is left
                // out.
                if (inventory->Find(name)->GetCount() == 0)
                    kept.push_back(name + ":0");
                break;
            // Picks 3, 4 and 5 land here, so about half the entries are ordinary items and can
            // reach the limits.
            default:
                AddNew(*inventory.p, name, count);
                refused = refused || count > kGrInventoryMaxObjectsPerRecord;
                total += count;
                kept.push_back(name + ":" + std::to_string(count));
            }
        }
        // A total of exactly 1000 still passes.
        refused = refused || total > 1000;
        BkStorage storage(0);
        BkInt32 saved = 0;
        CaptureOut([&] { saved = inventory->Save(&storage); });
        ASSERT_EQ(saved, refused ? 0 : 1) << testing::PrintToString(Names(*inventory.p));
        if (refused) {
            EXPECT_EQ(StorageBytes(storage), "");
            continue;
        }
        Held<GrInventory> loaded(new GrInventory());
        auto reread = Reading(StorageBytes(storage));
        std::string printed;
        BkInt32 read = 0;
        printed = CaptureOut([&] { read = loaded->Load(reread.get()); });
        ASSERT_EQ(read, 1) << printed;
        // The names differ by entry number, so nothing merges and the loaded list must match in
        // order as well.
        EXPECT_EQ(Names(*loaded.p), kept);
    }
}

// Each case is a record broken in one way, loaded into an inventory that already holds a Key. Many
// of them also describe a Key, so a load that added objects before finishing its checks would show
// up as a changed count.
TEST_F(InventorySave, BadRecordsAreRefusedAndLoseNothing)
{
    // A valid record that some cases cut short. Its last 35 bytes are the ammunition (4), the
    // empty text (1), "InventoryGun" with its NUL (13), the family (4) and "GUN_W3DMORPH" with its
    // NUL (13), so removing them ends the data just before the ammunition.
    const Bytes good = Bytes().I(2)
                           .S("Key").I(2).I(0).S("").S("InventoryProp").I(0).S("PROP_W3DOBJECT")
                           .S("Pistol").I(1).I(1).I(7).S("").S("InventoryGun").I(16).S("GUN_W3DMORPH");
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nothing", "", "ends before its entry count"},
        {"negative count", Bytes().I(-1).b, "entry count -1"},
        {"count beyond the bytes", Bytes().I(1000).S("Key").b, "entry count 1000"},
        {"cut in the first record", Bytes().I(1).S("A long item name").I(2).b, "record 0 ends early"},
        {"cut before the ammunition", good.b.substr(0, good.b.size() - 35), "record 1 ends early"},
        {"cut in the last text", good.b.substr(0, good.b.size() - 1), "record 1 ends early"},
        {"unknown kind", Bytes().I(1).S("Key").I(1).I(5).S("").S("InventoryProp").I(0).S("").b,
         "unknown object kind 5"},
        {"an object it does not hold", Bytes().I(1).S("Key").I(0).I(0).S("").S("InventoryProp").I(0).S("").b,
         "does not hold"},
        {"no class", Bytes().I(1).S("Key").I(1).I(0).S("").S("").I(0).S("").b, "does not hold"},
        {"none and yet an object", Bytes().I(1).S("Key").I(0).I(2).S("").S("InventoryProp").I(0).S("").b,
         "after saying it has none"},
        {"too many objects", Bytes().I(1).S("Key").I(5000).I(0).S("").S("InventoryProp").I(0).S("").b,
         "holds 5000 objects"},
        {"none and yet a count", Bytes().I(1).S("Key").I(3).I(2).S("").S("").I(0).S("").b,
         "after saying it has none"},
        {"negative ammunition", Bytes().I(1).S("Pistol").I(1).I(1).I(-5).S("").S("InventoryGun").I(0).S("").b,
         "ammunition -5"},
        {"too many objects in all", [] {
             // Each record stays at the permitted 32 objects, but 32 * 32 = 1024 goes over the
             // total of 1000. This way the overall limit is reached and not the one for a single
             // record.
             Bytes all = Bytes().I(32);
             for (int k = 0; k < 32; ++k)
                 all.S("Key" + std::to_string(k)).I(32).I(0).S("").S("InventoryProp").I(0).S("");
             return all.b;
         }(), "more than 1000 objects"},
        {"one object too many", Bytes().I(1).S("Key").I(33).I(0).S("").S("InventoryProp").I(0).S("").b,
         "holds 33 objects"},
        {"negative family", Bytes().I(1).S("Key").I(1).I(0).S("").S("InventoryProp").I(-4).S("").b,
         "family -4"},
        {"zeros", Bytes().I(1).b + std::string(60, '\0'), "does not hold"},
        {"unknown class", Bytes().I(1).S("Key").I(1).I(0).S("").S("NoSuchActor").I(0).S("").b,
         "no actor class of that name"},
        {"a class no inventory holds",
         Bytes().I(1).S("Crate").I(1).I(0).S("").S("FixtureProp").I(0).S("PROP_W3DOBJECT").b,
         "GrInventory : unable to rebuild Crate (FixtureProp PROP_W3DOBJECT): no inventory holds its class"},
        {"a node that is not a model",
         Bytes().I(1).S("Key").I(1).I(0).S("").S("InventoryProp").I(0).S("YARD_W3DWORLD").b,
         "its node is not a model"},
        {"node that does not load", Bytes().I(1).S("Key").I(1).I(0).S("").S("InventoryProp").I(0).S("MISSING_W3DOBJECT").b,
         "its node does not load"},
        {"not a weapon", Bytes().I(1).S("Key").I(1).I(1).I(3).S("").S("InventoryProp").I(0).S("").b,
         "not a shooting weapon"},
        {"unknown family", Bytes().I(1).S("Key").I(1).I(0).S("").S("InventoryProp").I(1 << 20).S("").b,
         "family is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held<GrInventory> inventory(new GrInventory());
        AddNew(*inventory.p, "Key");
        auto storage = Reading(c.bytes);
        // The counter runs on across tests, so it is compared with its value just before the load
        // rather than with zero.
        const int fixtures = FixtureProp::made;
        std::string printed = CaptureOut([&] { EXPECT_EQ(inventory->Load(storage.get()), 0); });
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_NE(printed.find("GrInventory : "), std::string::npos) << printed;
        EXPECT_EQ(Names(*inventory.p), (std::vector<std::string>{"Key:1"}));
        EXPECT_EQ(FixtureProp::made, fixtures);  // nothing of a class it does not hold is made
    }
    // A refused record leaves the storage where it was.
    auto storage = Reading(Bytes().I(-1).S("tail").b);
    Held<GrInventory> inventory(new GrInventory());
    CaptureOut([&] { inventory->Load(storage.get()); });
    BkInt32 count = 0;
    // Reading the count again and getting -1 shows that the refused load put the read position
    // back to the start of its record.
    ASSERT_EQ(storage->ReadInt32(&count), 1);
    EXPECT_EQ(count, -1);

    // A storage not being read.
    BkStorage writing(0);
    // The storage was opened but not switched to reading, so Load has to refuse it instead of
    // taking it for an empty record.
    std::string printed = CaptureOut([&] { EXPECT_EQ(inventory->Load(&writing), 0); });
    EXPECT_NE(printed.find("not being read"), std::string::npos);
}

}  // namespace
