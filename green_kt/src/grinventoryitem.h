// Inventory entries and items. An entry is a named slot of an inventory list
// with the open and placed flags of the display cycle; an item is the
// concrete entry: the actors of one kind the hero carries (all under the
// item's name, oldest first), shown as one slowly turning model in front of
// the current camera. The held actors have left the scene: their nodes hang
// under the item's own display frame node instead.
//
// Entries of both classes report one class record, "GrInventoryItem".
#pragma once

#include "bkroot.h"

#include "kit/types.h"

#include <list>

class BkStorageBase;
class GrActor;
class GrInventoryItem;
class W3dCamera;
class W3dFrame;
struct GrInventoryRecord;

// The renderer's current camera, the one the carousel hangs under; null
// without a renderer or a camera.
W3dCamera* GrInventoryCamera();

// The carousel's layout, shared by every inventory and computed from the
// current camera's view window the first time an item that holds an object
// opens while a camera exists (until then the computed values are 0).
struct GrInventoryLayout {
    static constexpr float kDistance = 90.0f;   // camera-space depth of the row
    static constexpr BkInt32 kVisibleSlots = 9;
    static constexpr float kTilt = -45.0f;      // degrees about the model's x axis
    static constexpr BkUInt16 kSpinStep = 3;    // degrees per Spin

    BkInt32 computed = 0;
    float itemSpacing = 0.0f;  // 2 D w / (N + 1), w the view window's half width
    float modelSize = 0.0f;    // spacing / sqrt(2)
    float rowOffset = 0.0f;    // (1 - 0.1) D / 2

    static const GrInventoryLayout& Get();
    // Computes the values from the current camera unless they are computed;
    // 1 when they are.
    static BkInt32 Compute();
    // Forgets the values (a new renderer or camera set-up computes them again).
    static void Forget();
};

// What an item's save record says of its first object. The kind word: 0 an
// object, 1 a shooting weapon (its ammunition follows), 2 no object.
enum GrInventoryObjectKind : BkInt32 {
    GrInventoryPlainObject = 0,
    GrInventoryShootingWeapon = 1,
    GrInventoryNoObject = 2,
};

class GrInventoryEntry : public BkRoot {
    BK_DECLARE_CLASS(GrInventoryEntry)
public:
    using BkRoot::Save;

    explicit GrInventoryEntry(const BkString& name);
    ~GrInventoryEntry() override;

    virtual void Update() {}
    virtual BkString GetName() const { return m_name; }
    virtual BkInt32 GetCount() = 0;
    virtual void Open() { m_open = 1; }
    // Closed; a placed entry is hidden.
    virtual void Close();
    // placed = 1; the position is not used.
    virtual void MarkPlaced(const kit::V3d& position) { m_placed = 1; }
    // Places the entry's model at a camera-space position.
    virtual void ShowAt(const kit::V3d& position) { m_placed = 1; }
    virtual void Hide() { m_placed = 0; }
    // Writes the entry's save record (MakeRecord); 0, and nothing written,
    // for a record no reader takes; else 1 when all of it was written.
    virtual BkInt32 Save(BkStorageBase* storage);
    // The entry's save record: name, count and no object.
    virtual void MakeRecord(GrInventoryRecord& record);

    BkInt32 IsOpen() const { return m_open; }
    BkInt32 IsPlaced() const { return m_placed; }
    const BkString& GetSecondText() const { return m_secondText; }
    void SetSecondText(const BkString& text) { m_secondText = text; }

    // The entry as an item: null for an entry of another class.
    GrInventoryItem* AsItem();

protected:
    BkString m_name;
    BkString m_secondText;
    BkInt32 m_placed = 0;
    BkInt32 m_open = 0;
};

class GrInventoryItem : public GrInventoryEntry {
public:
    // The item takes the object (AddObject) when one is given.
    GrInventoryItem(GrActor* firstObject, const BkString& name);
    // Closes an open item, gives back every held object (their nodes taken
    // off the display frame) and releases the display frame node.
    ~GrInventoryItem() override;

    BkInt32 GetCount() override { return BkInt32(m_objects.size()); }
    // Opened; with an object, the layout is computed when it can be and the
    // display scale fitted to the first object's bounding sphere.
    void Open() override;
    // See the definition; nothing is drawn while the display scale is 0.
    void ShowAt(const kit::V3d& position) override;
    // Unplaced; the display frame node leaves the camera.
    void Hide() override;
    // Name, count, then the first object's kind word, [ammunition], script
    // class name, class record name, family and node name.
    void MakeRecord(GrInventoryRecord& record) override;

    // The first held object, or null.
    virtual GrActor* GetObject();
    // Hands the first object and the item's reference on it to the caller,
    // its node off the display frame and back at identity; with no object
    // `out` is left alone.
    virtual void TakeObject(GrActor*& out);
    // Turns the model by the spin step.
    virtual void Spin();
    // Holds the actor (a reference taken; its node leaves its parent).
    // Ignored for an actor without a node or one already held; the display
    // angle starts again at 0 either way.
    virtual void AddObject(GrActor* actor);
    // Gives back up to `count` objects, oldest first.
    virtual void RemoveObjects(BkInt32 count);
    virtual BkInt32 ContainsObject(GrActor* actor);

    BkUInt16 GetDisplayAngle() const { return m_displayAngle; }
    float GetDisplayScale() const { return m_displayScale; }
    W3dFrame* GetDisplayNode() const { return m_displayNode; }
    const std::list<GrActor*>& Objects() const { return m_objects; }

private:
    // Fits the display scale to the first object; 1 for a model of no size,
    // 0 when the layout is not computed or the radius is not a size.
    void FitScale();
    // The first object's node off the display frame node, then unlinked.
    GrActor* UnlinkFirst();

    std::list<GrActor*> m_objects;  // counted
    BkUInt16 m_displayAngle = 0;
    float m_displayScale = 0.0f;
    W3dFrame* m_displayNode = nullptr;  // counted
};
