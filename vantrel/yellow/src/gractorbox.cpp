/*
 * Ties the names used in level scripts to places: naming an actor looks the name up in the spy's
 * scenario manager and moves the actor's frame node to what was found. The node is made with the
 * actor but joins the scene only when a name is set, even if the lookup then fails. A static
 * installer hands the box test to the scheduler as function pointers, so containment can be asked
 * there through the base actor type alone.
 */
#include "gractorbox.h"

#include "bklink.h"
#include "grscenaricmanager.h"
#include "grscripttables.h"
#include "grsenses.h"
#include "grspy.h"
#include "w3dframe.h"
#include "wscene.h"
#include "yoscenaricbox.h"
#include "yoscenaricmark.h"

BK_LINK_HOOK(gractorbox)
BK_IMPLEMENT_CLASS(GrActorBox, GrFrameNodeActor)
BK_IMPLEMENT_CLASS(GrDummyActor, GrFrameNodeActor)
GR_REGISTER_ACTOR_CLASS(GrActorBox)
GR_REGISTER_ACTOR_CLASS(GrDummyActor)

namespace {

// Null when there is no spy, so both naming methods test the result before they search it.
GrScenaricManager* SpyManager()
{
    GrSpy* spy = GrSpy::GetInstance();
    return spy ? GrScenaricManager::FromRoot(spy->GetScenaricManager()) : nullptr;
}

// The scheduler's in-box test asks the box actors through these.
const GrBoxHooks kBoxHooks = {
    [](GrActor* actor) -> BkInt32 { return BkIsKindOf<GrActorBox>(actor) ? 1 : 0; },
    [](GrActor* box, const float point[3]) -> BkInt32 {
        // An actor of another class fails the cast and counts as not containing the point.
        auto* actor = BkCast<GrActorBox>(box);
        return actor ? actor->Contains(kit::V3d{point[0], point[1], point[2]}) : 0;
    },
};

// Runs during static initialisation; the table it passes on has static storage, so the stored
// pointer stays valid.
struct BoxHookInstaller {
    BoxHookInstaller() { GrSetBoxHooks(&kBoxHooks); }
};
const BoxHookInstaller g_boxHooks;

}  // namespace

// --- the frame node -----------------------------------------------------------------

GrFrameNodeActor::GrFrameNodeActor()
{
    m_node = W3dFrame::Create();
    if (m_node) {
        BkRefCounted::AddRef(m_node);
        GrSetNodeOwner(m_node, this);
    }
}

GrFrameNodeActor::~GrFrameNodeActor()
{
    // The actor's own reference is given back last: it keeps the node alive while the node leaves
    // its parent and forgets its owner.
    if (W3dFrame* node = m_node) {
        m_node = nullptr;
        // The scene's root holds the node too: an actor that is gone leaves no
        // frame behind in the scene.
        if (W3dNode* parent = node->GetParent())
            parent->RemoveChild(node);
        node->SetOwner(nullptr);
        BkRefCounted::Release(node);
    }
}

W3dNode* GrFrameNodeActor::GetNode() { return m_node; }

void GrFrameNodeActor::AttachToSpyScene()
{
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    if (m_node && scene && scene->GetRootNode())
        scene->GetRootNode()->AddChild(m_node);
}

void GrFrameNodeActor::MoveTo(const kit::V3d& point)
{
    if (m_node)
        m_node->SetWorldPosition(point);
}

// --- the box actor ------------------------------------------------------------------

GrActorBox::~GrActorBox()
{
    if (YoScenaricBox* box = m_box) {
        m_box = nullptr;
        BkRefCounted::Release(box);
    }
}

BkInt32 GrActorBox::SetNodeByName(const char* name)
{
    AttachToSpyScene();
    GrScenaricManager* manager = SpyManager();
    YoScenaricBox* box = manager && name ? manager->FindBox(name) : nullptr;
    if (!box)
        return 0;
    // Taken before the old reference is released: naming the same box twice could otherwise drop
    // its last reference.
    BkRefCounted::AddRef(box);
    // A second name replaces the first box (its reference given back).
    if (YoScenaricBox* old = m_box)
        BkRefCounted::Release(old);
    m_box = box;
    MoveTo(box->GetCentre());
    return 1;
}

BkInt32 GrActorBox::Contains(const kit::V3d& point) const { return m_box ? m_box->IsInside(point) : 0; }

// --- the dummy actor ------------------------------------------------------------------

BkInt32 GrDummyActor::SetNodeByName(const char* name)
{
    AttachToSpyScene();
    GrScenaricManager* manager = SpyManager();
    YoScenaricMark* mark = manager && name ? manager->FindMark(name) : nullptr;
    if (!mark)
        return 0;
    MoveTo(mark->GetPosition());
    return 1;
}
