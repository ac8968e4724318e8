/*
 * Checks a tree of frames, where a world matrix comes from a frame's own modelling matrix and
 * those of its ancestors, and the objects that hang on the frames. The usual pattern is to build a
 * small tree, read world positions, change a matrix or a link, and read again to see that the
 * subtree followed. The last test watches a generation number that changes of place move on and
 * reads leave alone. A hierarchy is freed in one call, while attached objects need their own.
 */
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/light.h"

#include "kit_testutil.h"

#include <cstdint>
#include <functional>
#include <vector>

using kit::Combine;
using kit::Frame;
using kit::V3d;
using kittest::Near;
using kittest::NearMatrix;

namespace {
class KitFrame : public kittest::KitTest {};

// Follows the sibling chain, so the answer holds direct children only, in link order, and is empty
// for a leaf.
std::vector<Frame*> Children(Frame* f)
{
    std::vector<Frame*> out;
    for (Frame* c = f->FirstChild(); c; c = c->NextSibling())
        out.push_back(c);
    return out;
}
}  // namespace

TEST_F(KitFrame, WorldMatrixIsModellingTimesParentWorld)
{
    Frame* root = Frame::Create();
    Frame* child = Frame::Create();
    Frame* grandchild = Frame::Create();
    root->AddChild(child);
    child->AddChild(grandchild);
    root->Rotate({0, 1, 0}, 90, Combine::Replace)->Translate({0, 0, 100}, Combine::Postcombine);
    child->Translate({0, 0, 10}, Combine::Replace);
    grandchild->Translate({1, 0, 0}, Combine::Replace);
    // The child's local z is the root's world x.
    EXPECT_TRUE(Near(child->GetLTM()->pos, {10, 0, 100}));
    // The turn sends local x to world -z, so the grandchild's one unit takes z from 100 to 99.
    EXPECT_TRUE(Near(grandchild->GetLTM()->pos, {10, 0, 99}));
    // A root's world matrix is its modelling matrix, even when written directly.
    root->GetMatrix()->pos = {0, 0, 0};
    EXPECT_TRUE(Near(root->GetLTM()->pos, {0, 0, 0}));
    // The position was written through the pointer from GetMatrix and is announced here; the
    // grandchild then loses the root's 100 and goes from z 99 to -1.
    root->UpdateObjects();
    // Children follow the parent right after a change.
    EXPECT_TRUE(Near(grandchild->GetLTM()->pos, {10, 0, -1}));
    root->Translate({0, 5, 0}, Combine::Postcombine);
    EXPECT_TRUE(Near(grandchild->GetLTM()->pos, {10, 5, -1}));
    root->DestroyHierarchy();
}

TEST_F(KitFrame, PreconcatenatedTranslationMovesAlongTheFrameOwnAxes)
{
    // A frame turned 90 degrees moves along its own axes.
    Frame* parent = Frame::Create();
    Frame* f = Frame::Create();
    parent->AddChild(f);
    parent->Translate({0, 0, 50}, Combine::Replace);
    f->Rotate({0, 1, 0}, 90, Combine::Replace);
    f->Translate({0, 0, 1}, Combine::Precombine);  // forward along its at, world x
    EXPECT_TRUE(Near(f->GetLTM()->pos, {1, 0, 50}));
    f->Translate({0, 0, 1}, Combine::Postcombine);  // along the parent's z
    EXPECT_TRUE(Near(f->GetLTM()->pos, {1, 0, 51}));
    f->Rotate({0, 1, 0}, 90, Combine::Precombine);  // turns in place
    EXPECT_TRUE(Near(f->GetLTM()->pos, {1, 0, 51}));
    // Two turns of 90 degrees about y take the at axis from z through x to -z; precombined, they
    // leave the position alone.
    EXPECT_TRUE(Near(f->GetLTM()->at, {0, 0, -1}));
    f->Scale({2, 2, 2}, Combine::Precombine);
    EXPECT_NEAR(kit::V3dLength(f->GetLTM()->at), 2.0f, 1e-5f);
    parent->DestroyHierarchy();
}

TEST_F(KitFrame, ChildrenKeepTheirOrderAndMoveBetweenParents)
{
    Frame* a = Frame::Create();
    Frame* b = Frame::Create();
    Frame* c1 = Frame::Create();
    Frame* c2 = Frame::Create();
    Frame* c3 = Frame::Create();
    // AddChild answers the frame it was called on, so the chain makes three siblings and not a
    // line of descent. The count of 4 includes a itself.
    a->AddChild(c1)->AddChild(c2)->AddChild(c3);
    EXPECT_EQ(Children(a), (std::vector<Frame*>{c1, c2, c3}));
    EXPECT_EQ(a->CountHierarchy(), 4);

    a->Translate({5, 0, 0}, Combine::Replace);
    c2->Translate({1, 0, 0}, Combine::Replace);
    EXPECT_TRUE(Near(c2->GetLTM()->pos, {6, 0, 0}));
    b->AddChild(c2);  // taken from a, its modelling matrix kept
    EXPECT_EQ(Children(a), (std::vector<Frame*>{c1, c3}));
    EXPECT_EQ(c2->Parent(), b);
    EXPECT_TRUE(Near(c2->GetLTM()->pos, {1, 0, 0}));

    // A frame cannot become its own descendant.
    EXPECT_EQ(c2->AddChild(b), nullptr);
    EXPECT_EQ(c2->AddChild(c2), nullptr);

    // RemoveChild is called on the child that leaves, not on its parent; c1 is then a root and has
    // to be destroyed by itself.
    c1->RemoveChild();
    EXPECT_EQ(c1->Parent(), nullptr);
    EXPECT_EQ(Children(a), (std::vector<Frame*>{c3}));
    c1->Destroy();

    // Destroying a frame makes its children roots.
    Frame* g = Frame::Create();
    c3->AddChild(g);
    c3->Destroy();
    EXPECT_EQ(g->Parent(), nullptr);
    EXPECT_EQ(a->FirstChild(), nullptr);
    g->Destroy();
    a->Destroy();
    // b still holds c2, so both go here; a has no children left and needs just Destroy.
    b->DestroyHierarchy();
}

TEST_F(KitFrame, DetachedSubtreesStopFollowingTheirFormerParent)
{
    Frame* root = Frame::Create();
    Frame* mid = Frame::Create();
    Frame* leaf = Frame::Create();
    root->AddChild(mid);
    mid->AddChild(leaf);
    root->Translate({100, 0, 0}, Combine::Replace);
    leaf->Translate({0, 1, 0}, Combine::Replace);
    // This read may leave a world matrix with the root's 100 cached in the leaf. The link is cut
    // one level higher, at mid, so the leaf has to drop that value although its own parent stays
    // the same.
    EXPECT_TRUE(Near(leaf->GetLTM()->pos, {100, 1, 0}));
    mid->RemoveChild();
    EXPECT_TRUE(Near(leaf->GetLTM()->pos, {0, 1, 0}));
    root->AddChild(mid);
    EXPECT_TRUE(Near(leaf->GetLTM()->pos, {100, 1, 0}));
    root->DestroyHierarchy();
}

TEST_F(KitFrame, SyncHierarchyMatchesOnDemandWorldMatrices)
{
    // A tree of 200 frames, three children each, changed at several levels.
    std::vector<Frame*> frames{Frame::Create()};
    for (int i = 1; i < 200; ++i) {
        frames.push_back(Frame::Create());
        // Frame i hangs under frame (i - 1) / 3: frames 1 to 3 under 0, frame 4 under 1, frame 199
        // under 66.
        frames[size_t((i - 1) / 3)]->AddChild(frames.back());
        frames.back()->Rotate({0, 1, 0}, float(i), Combine::Replace)->Translate({1, 0, 0}, Combine::Precombine);
    }
    frames[0]->Translate({0, 3, 0}, Combine::Postcombine);
    frames[4]->Rotate({1, 0, 0}, 30, Combine::Precombine);
    std::vector<kit::Matrix> expected;
    for (Frame* f : frames) {
        // Recompute by hand: modelling times parent's world.
        kit::Matrix m = *f->GetMatrix();
        // Multiplying by the ancestors in turn, nearest first, gives the world matrix from
        // modelling matrices alone, without any cached value.
        for (Frame* p = f->Parent(); p; p = p->Parent())
            kit::MatrixMultiply(&m, m, *p->GetMatrix());
        expected.push_back(m);
    }
    frames[0]->SyncHierarchy();
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(NearMatrix(*frames[i]->GetLTM(), expected[i], 1e-3f)) << "frame " << i;
    frames[0]->DestroyHierarchy();
}

TEST_F(KitFrame, CloneHierarchyCopiesMatricesAndOrderButNotObjects)
{
    Frame* root = Frame::Create();
    Frame* c1 = Frame::Create();
    Frame* c2 = Frame::Create();
    root->AddChild(c1)->AddChild(c2);
    c2->Translate({0, 0, 7}, Combine::Replace);
    kit::Atomic* atomic = kit::Atomic::Create();
    atomic->SetFrame(c2);
    Frame* copy = root->CloneHierarchy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->CountHierarchy(), 3);
    // The copy's second child answers to c2, so finding the 7 on it also shows that sibling order
    // was kept.
    Frame* second = copy->FirstChild()->NextSibling();
    EXPECT_TRUE(Near(second->GetLTM()->pos, {0, 0, 7}));
    EXPECT_EQ(second->ObjectCount(), 0);
    second->Translate({1, 0, 0}, Combine::Postcombine);
    EXPECT_TRUE(Near(c2->GetLTM()->pos, {0, 0, 7}));
    copy->DestroyHierarchy();
    atomic->Destroy();
    root->DestroyHierarchy();
}

TEST_F(KitFrame, ObjectsKeepTheirOrderAndLoseTheirFrameWithIt)
{
    Frame* f = Frame::Create();
    kit::Atomic* a1 = kit::Atomic::Create();
    kit::Atomic* a2 = kit::Atomic::Create();
    kit::Light* l = kit::Light::Create(kit::LightPoint);
    a1->SetFrame(f);
    l->SetFrame(f);
    a2->SetFrame(f);
    std::vector<kit::FrameObject*> seen;
    // The callback captures nothing and gets the vector through the void pointer, so the cast has
    // to name the exact type of seen.
    f->ForAllObjects(
        [](kit::FrameObject* o, void* d) {
            static_cast<std::vector<kit::FrameObject*>*>(d)->push_back(o);
            return o;
        },
        &seen);
    // The order is that of the SetFrame calls, not of creation: the light was made last but
    // attached second.
    EXPECT_EQ(seen, (std::vector<kit::FrameObject*>{a1, l, a2}));
    EXPECT_EQ(seen[1]->ObjectType(), kit::FrameObjectType::Light);
    a1->SetFrame(nullptr);
    EXPECT_EQ(f->ObjectCount(), 2);
    // The frame does not own its objects: destroying it clears their frame pointers, and the test
    // still destroys them one by one.
    f->Destroy();
    EXPECT_EQ(a2->GetFrame(), nullptr);
    EXPECT_EQ(l->GetFrame(), nullptr);
    a1->Destroy();
    a2->Destroy();
    l->Destroy();
}

TEST_F(KitFrame, WritingAModellingMatrixDirectlyMovesTheSubtree)
{
    // Root, child and grandchild, their world matrices read (and cached)
    // before each write.
    Frame* root = Frame::Create();
    Frame* child = Frame::Create();
    Frame* grandchild = Frame::Create();
    root->AddChild(child);
    child->AddChild(grandchild);
    child->Translate({0, 1, 0}, Combine::Replace);
    grandchild->Translate({0, 0, 1}, Combine::Replace);
    EXPECT_TRUE(Near(grandchild->GetLTM()->pos, {0, 1, 1}));
    // No update call follows this write; the next read of a descendant's world matrix has to
    // notice it by itself.
    root->GetMatrix()->pos = {5, 0, 0};
    EXPECT_TRUE(Near(child->GetLTM()->pos, {5, 1, 0}));
    EXPECT_TRUE(Near(grandchild->GetLTM()->pos, {5, 1, 1}));
    *child->GetMatrix() = kit::MatrixIdentityValue();
    EXPECT_TRUE(Near(grandchild->GetLTM()->pos, {5, 0, 1}));
    root->DestroyHierarchy();
}

// Every operation that may change a world position, or which frame places an
// object, moves the placement generation on; reading world matrices does not,
// so that copies of positions stay usable across reads.
TEST_F(KitFrame, ThePlacementGenerationMovesOnWithEveryChangeOfPlaceAndNotWithReads)
{
    Frame* parent = Frame::Create();
    Frame* child = Frame::Create();
    parent->AddChild(child);
    Frame* spare = Frame::Create();
    kit::Atomic* atomic = kit::Atomic::Create();
    kit::Clump* clump = kit::Clump::Create();
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    // The rows run in order and lean on one another: spare is added before it is removed, then
    // carries the atomic and the clump, and is destroyed by the last row, so the cleanup below
    // must not touch it.
    const Row rows[] = {
        {"translate", [&] { parent->Translate({1, 0, 0}, Combine::Postcombine); }},
        {"rotate", [&] { child->Rotate({0, 1, 0}, 10, Combine::Precombine); }},
        {"writable matrix handed out", [&] { child->GetMatrix()->pos = {2, 0, 0}; }},
        {"update after a late write", [&] { child->UpdateObjects(); }},
        {"identity", [&] { child->SetIdentity(); }},
        {"child added", [&] { parent->AddChild(spare); }},
        {"child removed", [&] { spare->RemoveChild(); }},
        {"frame created", [&] { Frame::Create()->Destroy(); }},
        {"object attached", [&] { atomic->SetFrame(spare); }},
        {"clump given a frame", [&] { clump->SetFrame(spare); }},
        {"object detached", [&] { atomic->SetFrame(nullptr); }},
        {"clump's frame taken away", [&] { clump->SetFrame(nullptr); }},
        {"frame destroyed", [&] { spare->Destroy(); }},
    };
    for (const Row& row : rows) {
        // Taken afresh for each row. The check asks for a different number, not for one more, so a
        // row may move the generation on several times.
        const uint64_t before = Frame::PlacementGeneration();
        row.change();
        EXPECT_NE(Frame::PlacementGeneration(), before) << row.name;
    }
    parent->Translate({0, 0, 1}, Combine::Postcombine);
    const uint64_t before = Frame::PlacementGeneration();
    // The x of 1 is left from the first row, the z from the move above; the child was reset to
    // identity in between.
    EXPECT_TRUE(Near(child->GetLTM()->pos, {1, 0, 1}));
    parent->SyncHierarchy();
    EXPECT_EQ(Frame::PlacementGeneration(), before);
    clump->Destroy();
    atomic->Destroy();
    parent->DestroyHierarchy();
}
