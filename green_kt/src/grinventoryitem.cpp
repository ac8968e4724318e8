/*
 * Holds the actors of one inventory slot and displays the oldest of them as a model under the
 * current camera. An item takes a reference on each actor it accepts and detaches its node from
 * the scene. Opening fits a display scale, showing hangs the first actor's node under the item's
 * own frame and that frame under the camera, and hiding unhooks only the frame. The scale rests on
 * one layout shared by the whole program and worked out from the camera's view window. Saving
 * describes the first actor and the count, and writes nothing if the shared record check refuses
 * it.
 */
#include "grinventoryitem.h"

#include "bklink.h"
#include "bkstorage.h"
#include "gractor.h"
#include "grinventoryrecord.h"
#include "grpython.h"
#include "grweapon.h"
#include "w3dcamera.h"
#include "w3dframe.h"
#include "wrenderer.h"

#include "kit/camera.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(grinventoryitem)

// Entries of every class report the item's record.
BkClassRecord GrInventoryEntry::s_classRecord("GrInventoryItem", &BkRoot::s_classRecord);

namespace {

GrInventoryLayout g_layout;

// The name of the script object's class ("" without one).
BkString ScriptClassName(PyObject* object)
{
    if (!object || !GrPython::IsRunning())
        return BkString();
    // Only the part after the last dot is returned, so a type named "pkg.Sword" gives "Sword".
    const char* name = _PyType_Name(Py_TYPE(object));
    return name ? BkString(name) : BkString();
}

}  // namespace

W3dCamera* GrInventoryCamera()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->CurrentCamera() : nullptr;
}

// ---- Layout -----------------------------------------------------------------

const GrInventoryLayout& GrInventoryLayout::Get() { return g_layout; }

BkInt32 GrInventoryLayout::Compute()
{
    if (g_layout.computed)
        return 1;
    // Without a camera the values stay 0 and the next opening tries again.
    W3dCamera* camera = GrInventoryCamera();
    kit::Camera* kitCamera = camera ? camera->GetKitCamera() : nullptr;
    if (!kitCamera)
        return 0;
    // A zero or non-finite width must not be stored: the computed flag would then keep the useless
    // values until Forget.
    const float w = kitCamera->GetViewWindow().x;
    if (!std::isfinite(w) || w <= 0.0f)
        return 0;
    // Nine slots leave ten gaps across the visible width at depth 90. With w = 0.5 the width is
    // 90, so the spacing is 9, the model size about 6.36 and the row offset 40.5.
    g_layout.itemSpacing = 2.0f * kDistance * w / float(kVisibleSlots + 1);
    g_layout.modelSize = float(double(g_layout.itemSpacing) / std::sqrt(2.0));
    g_layout.rowOffset = (1.0f - 0.1f) * kDistance * 0.5f;
    g_layout.computed = 1;
    return 1;
}

// Scales already fitted to items are not touched; an item picks up a new layout when it is next
// opened with an object, or shown with a scale of 0.
void GrInventoryLayout::Forget() { g_layout = GrInventoryLayout(); }

// ---- Entry ------------------------------------------------------------------

GrInventoryEntry::GrInventoryEntry(const BkString& name) : m_name(name) {}

GrInventoryEntry::~GrInventoryEntry() = default;

void GrInventoryEntry::Close()
{
    m_open = 0;
    if (m_placed)
        Hide();
}

GrInventoryItem* GrInventoryEntry::AsItem()
{
    // The record test is the system's; the cast guards entries of other
    // classes, which report the same record.
    return BkIsKindOf<GrInventoryEntry>(this) ? dynamic_cast<GrInventoryItem*>(this) : nullptr;
}

void GrInventoryEntry::MakeRecord(GrInventoryRecord& record)
{
    record = GrInventoryRecord();
    record.name = m_name;
    record.count = GetCount();
    // Must be set explicitly, because a fresh record's kind of 0 means a plain object.
    record.kind = GrInventoryNoObject;
}

BkInt32 GrInventoryEntry::Save(BkStorageBase* storage)
{
    GrInventoryRecord record;
    MakeRecord(record);
    BkInt32 objects = 0;
    // The total starts at 0 for each entry, so this tests the record alone; the limit on the whole
    // list is not applied here.
    if (!storage || !GrCheckInventoryRecord(record, 0, objects).empty())
        return 0;
    return GrWriteInventoryRecord(storage, record);
}

// ---- Item -------------------------------------------------------------------

GrInventoryItem::GrInventoryItem(GrActor* firstObject, const BkString& name) : GrInventoryEntry(name)
{
    m_displayNode = W3dFrame::Create();
    if (m_displayNode)
        BkRefCounted::AddRef(m_displayNode);
    if (firstObject)
        AddObject(firstObject);
}

GrInventoryItem::~GrInventoryItem()
{
    // Done here and not left to the base destructor, where the virtual call to Hide would no
    // longer reach this class and the frame would stay under the camera.
    if (m_open)
        Close();
    // UnlinkFirst passes on the list's reference, which is dropped at once.
    while (!m_objects.empty())
        BkRefCounted::Release(UnlinkFirst());
    if (m_displayNode) {
        if (W3dNode* parent = m_displayNode->GetParent())
            parent->RemoveChild(m_displayNode);
        BkRefCounted::Release(m_displayNode);
    }
}

GrActor* GrInventoryItem::GetObject() { return m_objects.empty() ? nullptr : m_objects.front(); }

// The list must not be empty. The reference the list held is not released but passes to the
// caller, who has to release it or hand it on.
GrActor* GrInventoryItem::UnlinkFirst()
{
    GrActor* actor = m_objects.front();
    W3dNode* node = actor->GetNode();
    // A node that was never shown is not under the display frame, and one that has another parent
    // is left there.
    if (node && m_displayNode && node->GetParent() == m_displayNode)
        m_displayNode->RemoveChild(node);
    m_objects.pop_front();
    return actor;
}

void GrInventoryItem::TakeObject(GrActor*& out)
{
    if (m_objects.empty())
        return;
    GrActor* actor = UnlinkFirst();
    // ShowAt leaves its tilt and offset in the node's frame; they are cleared so that the next
    // holder does not inherit them.
    if (W3dNode* node = actor->GetNode())
        if (kit::Frame* frame = node->GetFrame())
            frame->SetIdentity();
    out = actor;
}

void GrInventoryItem::AddObject(GrActor* actor)
{
    m_displayAngle = 0;
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node || ContainsObject(actor))
        return;
    // This is the one reference the item holds per actor; UnlinkFirst later hands it out.
    // Appending at the back keeps the oldest actor first, which is the one shown and saved.
    BkRefCounted::AddRef(actor);
    m_objects.push_back(actor);
    if (W3dNode* parent = node->GetParent())
        parent->RemoveChild(node);
}

void GrInventoryItem::RemoveObjects(BkInt32 count)
{
    // A count larger than the number held empties the list, and a negative one does nothing.
    for (BkInt32 i = 0; i < count && !m_objects.empty(); ++i)
        BkRefCounted::Release(UnlinkFirst());
}

BkInt32 GrInventoryItem::ContainsObject(GrActor* actor)
{
    return std::find(m_objects.begin(), m_objects.end(), actor) != m_objects.end() ? 1 : 0;
}

void GrInventoryItem::FitScale()
{
    // Cleared first so that each early return leaves 0, which ShowAt takes as a reason to try
    // again and then to draw nothing.
    m_displayScale = 0.0f;
    GrActor* first = GetObject();
    W3dNode* node = first ? first->GetNode() : nullptr;
    if (!node || !GrInventoryLayout::Compute())
        return;
    // The model's diameter is scaled to the layout's model size: 6.36 with a radius of 2 gives
    // 6.36 / 4 = 1.59. A missing sphere counts as radius 0, and a NaN or negative radius matches
    // neither branch, leaving 0.
    const kit::Sphere* sphere = node->GetBoundingSphere();
    const float r = sphere ? sphere->radius : 0.0f;
    // A model of no size (a bare frame, say) keeps its own scale: its
    // children still show. A radius that is not a size shows nothing.
    if (r > 0.0f && std::isfinite(r))
        m_displayScale = GrInventoryLayout::Get().modelSize / (2.0f * r);
    else if (r == 0.0f)
        m_displayScale = 1.0f;
}

void GrInventoryItem::Open()
{
    m_open = 1;
    if (m_objects.empty())
        return;
    FitScale();
}

namespace {

// The up vector of a node's frame matrix.
kit::V3d UpOf(W3dNode* node)
{
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    return frame ? frame->GetMatrix()->up : kit::V3d{0.0f, 1.0f, 0.0f};
}

}  // namespace

void GrInventoryItem::ShowAt(const kit::V3d& position)
{
    // Set even if nothing can be drawn below, so a later Close still calls Hide.
    m_placed = 1;
    GrActor* first = GetObject();
    W3dNode* node = first ? first->GetNode() : nullptr;
    if (!node || !m_displayNode)
        return;
    // A layout that had no camera when the item opened is tried again.
    if (m_displayScale <= 0.0f)
        FitScale();
    if (m_displayScale <= 0.0f)
        return;
    kit::Frame* display = m_displayNode->GetFrame();
    kit::Frame* model = node->GetFrame();
    if (!display || !model)
        return;
    // UnlinkFirst relies on this parent link to know that it must take the node off again.
    m_displayNode->AddChild(node);
    // Every operation is pre-concatenated: it acts in the frame's own axes.
    display->SetIdentity();
    display->Translate(position, kit::Combine::Precombine);
    model->SetIdentity();
    const kit::Sphere* sphere = node->GetBoundingSphere();
    const kit::V3d centre = sphere ? sphere->center : kit::V3d{0.0f, 0.0f, 0.0f};
    model->Translate({-centre.x, -centre.y, -centre.z}, kit::Combine::Precombine);
    model->Rotate({1.0f, 0.0f, 0.0f}, GrInventoryLayout::kTilt, kit::Combine::Precombine);
    display->Scale({m_displayScale, m_displayScale, m_displayScale}, kit::Combine::Precombine);
    // The axis is read after the model was tilted, so the model turns about its own leaning up
    // vector and not about the camera's. The stored angle is applied again because the frame was
    // reset to identity above.
    display->Rotate(UpOf(node), float(m_displayAngle), kit::Combine::Precombine);
    // Hung under the camera, the model moves with it.
    if (W3dCamera* camera = GrInventoryCamera())
        camera->AddChild(m_displayNode);
}

void GrInventoryItem::Hide()
{
    // The actor's node stays under the display frame and the angle is kept, so the next ShowAt
    // resumes at the same turn.
    m_placed = 0;
    if (m_displayNode)
        if (W3dNode* parent = m_displayNode->GetParent())
            parent->RemoveChild(m_displayNode);
}

void GrInventoryItem::Spin()
{
    // The angle advances even while the item is hidden. A placed item also gets the same step
    // added to its live frame, which keeps the frame in line with the stored angle without a new
    // ShowAt.
    m_displayAngle = BkUInt16(m_displayAngle + GrInventoryLayout::kSpinStep);
    GrActor* first = GetObject();
    if (!m_placed || !first || !m_displayNode)
        return;
    if (kit::Frame* display = m_displayNode->GetFrame())
        display->Rotate(UpOf(first->GetNode()), float(GrInventoryLayout::kSpinStep), kit::Combine::Precombine);
}

void GrInventoryItem::MakeRecord(GrInventoryRecord& record)
{
    // The base part says "no object". For an empty item that stands, giving count 0 with kind 2,
    // which the check accepts.
    GrInventoryEntry::MakeRecord(record);
    GrActor* first = GetObject();
    const BkClassRecord* classRecord = first ? first->GetClassRecord() : nullptr;
    // An object whose class has no name cannot be made again: the record
    // says it has none, which no reader takes with a count.
    if (!classRecord || !classRecord->Name() || !*classRecord->Name())
        return;
    W3dNode* node = first->GetNode();
    record.nodeName = node ? node->m_name : BkString();
    record.scriptClass = ScriptClassName(first->GetScriptObject());
    record.className = classRecord->Name();
    record.family = first->GetFamily();
    record.kind = GrInventoryPlainObject;
    // The kind decides whether ammunition is written at all, so the two are set together. Only the
    // first object's ammunition is recorded, however many are held.
    if (GrWeaponShoot* weapon = BkCast<GrWeaponShoot>(first)) {
        record.kind = GrInventoryShootingWeapon;
        record.ammunition = weapon->GetAmmunition();
    }
}
