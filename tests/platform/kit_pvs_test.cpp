#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/pvs.h"
#include "kit/world.h"

#include "kit_worldfixture.h"

#include <vector>

using namespace kit;

namespace {
class KitPvs : public kittest::WorldTest {};

// Room A (x 0 to 100) and room B (x 150 to 250) on either side of a solid
// wall 50 thick. The world splits once, inside the wall, and each sector takes
// some of the wall's faces: A's sector reaches through the wall (to x = 150),
// so some of its sample points lie in solid geometry, where they see only the
// wall from behind, B's side of it included.
const char* kSealedRooms = R"(
sector_triangles 20
room 0 0 0 100 100 100 open west
room 150 0 0 250 100 100 open east
wall 125 0 125 100 0 100 50
)";

// Room A (x 0 to 100) and room B (x 120 to 220) joined by a doorway at the
// north end of the partition (z 85 to 100, below y 60); a baffle in A (x 83
// to 87, z 60 to 100) hides the doorway from A's middle. Two sectors, A's
// (x up to 120) and B's (from x 100), sharing the partition's faces.
const char* kDoorway = R"(
sector_triangles 40
room 0 0 0 100 100 100 open west
room 120 0 0 220 100 100 open east
wall 110 0 110 85 0 100 20
wall 110 85 110 100 60 100 20
box 100 -1 85 120 0 100
wall 85 60 85 100 0 100 4
)";

PvsSampling Sampling(int depth)
{
    PvsSampling s;
    s.nearClip = 1.0f;
    s.depth = depth;
    return s;
}

bool SeesFrom(World* w, const V3d& eye, int sector)
{
    PvsSetViewPosition(w, eye);
    return PvsSectorVisible(w->GetSector(sector));
}

std::vector<int> g_rendered;
WorldSector* Record(WorldSector* s)
{
    g_rendered.push_back(s->Index());
    return s;
}
}  // namespace

TEST_F(KitPvs, FromInsideRoomARoomBIsCulledEvenWhenSamplesFallInsideTheWall)
{
    World* w = kittest::WorldFromText(kSealedRooms);
    ASSERT_EQ(w->SectorCount(), 2);
    EXPECT_FALSE(PvsHasData(w));
    EXPECT_TRUE(SeesFrom(w, {50, 50, 50}, 1));  // no PVS: everything is visible
    ASSERT_EQ(PvsCreate(w, Sampling(2), nullptr, nullptr), w);
    ASSERT_TRUE(PvsHasData(w));
    EXPECT_TRUE(SeesFrom(w, {50, 50, 50}, 0));
    EXPECT_FALSE(SeesFrom(w, {50, 50, 50}, 1));
    EXPECT_EQ(PvsViewSector(w), 0);
    EXPECT_FALSE(SeesFrom(w, {200, 50, 50}, 0));
    EXPECT_TRUE(SeesFrom(w, {200, 50, 50}, 1));
    // A view position outside every sector sees everything.
    EXPECT_TRUE(SeesFrom(w, {1000, 0, 0}, 1));
    EXPECT_EQ(PvsViewSector(w), -1);
    w->Destroy();
}

TEST_F(KitPvs, AddingAViewpointGrowsTheVisibleSetAndTheWorldStreamKeepsIt)
{
    World* w = kittest::WorldFromText(kDoorway);
    ASSERT_EQ(w->SectorCount(), 2);
    // One sample in the middle of each sector: A's cannot see round the baffle.
    ASSERT_EQ(PvsCreate(w, Sampling(0), nullptr, nullptr), w);
    EXPECT_FALSE(SeesFrom(w, {50, 50, 50}, 1));
    // A point between the baffle and the doorway sees into B.
    Matrix at = MatrixIdentityValue();
    at.pos = {95, 30, 92};
    ASSERT_EQ(PvsAddViewpoint(w, Sampling(0), &at), w);
    EXPECT_TRUE(SeesFrom(w, {50, 50, 50}, 1));
    EXPECT_TRUE(SeesFrom(w, {50, 50, 50}, 0));  // only grows

    // Saved and read back, the world keeps its PVS.
    std::vector<uint8_t> bytes = kittest::WriteWorld(w);
    w->Destroy();
    World* r = kittest::ReadWorld(bytes);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(PvsHasData(r));
    EXPECT_TRUE(SeesFrom(r, {50, 50, 50}, 1));

    // Refusals: no viewpoint, a point outside the world, bad sampling, no data.
    EXPECT_EQ(PvsAddViewpoint(r, Sampling(0), nullptr), nullptr);
    at.pos = {-500, 0, 0};
    EXPECT_EQ(PvsAddViewpoint(r, Sampling(0), &at), nullptr);
    at.pos = {50, 50, 50};
    PvsSampling bad = Sampling(0);
    bad.width = 0;
    EXPECT_EQ(PvsAddViewpoint(r, bad, &at), nullptr);
    ASSERT_EQ(PvsDestroy(r), r);
    EXPECT_FALSE(PvsHasData(r));
    EXPECT_EQ(PvsDestroy(r), nullptr);
    EXPECT_EQ(PvsAddViewpoint(r, Sampling(0), &at), nullptr);
    r->Destroy();
}

TEST_F(KitPvs, HookedCullingKeepsInvisibleSectorsFromTheRenderCallback)
{
    World* w = kittest::WorldFromText(kSealedRooms);
    EXPECT_EQ(PvsHook(w), nullptr);  // no data yet
    ASSERT_EQ(PvsCreate(w, Sampling(1), nullptr, nullptr), w);
    // A camera in A looking west, at the wall and room B behind it.
    Camera* cam = Camera::Create();
    Frame* f = Frame::Create();
    Matrix* m = f->GetMatrix();
    m->right = {0, 0, -1};
    m->up = {0, 1, 0};
    m->at = {1, 0, 0};
    m->pos = {20, 50, 50};
    MatrixUpdate(m);
    cam->SetFrame(f)->SetNearClip(1)->SetFarClip(1000);
    w->AddCamera(cam);
    w->SetSectorRenderCallback(Record);

    g_rendered.clear();
    w->Render(cam);
    EXPECT_EQ(g_rendered, (std::vector<int>{0, 1}));  // both in the frustum

    ASSERT_EQ(PvsHook(w), w);
    EXPECT_TRUE(PvsIsHooked(w));
    PvsSetViewPosition(w, m->pos);
    g_rendered.clear();
    w->Render(cam);
    EXPECT_EQ(g_rendered, (std::vector<int>{0}));

    ASSERT_EQ(PvsUnhook(w), w);
    EXPECT_EQ(w->GetSectorRenderCallback(), &Record);
    g_rendered.clear();
    w->Render(cam);
    EXPECT_EQ(g_rendered, (std::vector<int>{0, 1}));

    // Atomics are visible when a sector they touch is.
    Clump* inA = kittest::CubeClump({50, 50, 50}, 5);
    Clump* inB = kittest::CubeClump({200, 50, 50}, 5);
    Clump* far = kittest::CubeClump({1000, 50, 50}, 5);  // nearest sector: B's
    Clump* loose = kittest::CubeClump({0, 0, 0}, 1);      // in no world
    w->AddClump(inA)->AddClump(inB)->AddClump(far);
    EXPECT_TRUE(PvsAtomicVisible(inA->GetAtomic(0)));
    EXPECT_FALSE(PvsAtomicVisible(inB->GetAtomic(0)));
    EXPECT_FALSE(PvsAtomicVisible(far->GetAtomic(0)));
    EXPECT_TRUE(PvsAtomicVisible(loose->GetAtomic(0)));

    // Destroying the data while hooked unhooks first.
    PvsHook(w);
    PvsDestroy(w);
    EXPECT_FALSE(PvsIsHooked(w));
    EXPECT_EQ(w->GetSectorRenderCallback(), &Record);
    EXPECT_TRUE(PvsAtomicVisible(inB->GetAtomic(0)));
    w->Destroy();
    for (Clump* c : {inA, inB, far, loose})
        c->Destroy();
    cam->Destroy();
    f->Destroy();
}

TEST_F(KitPvs, CreationReportsEachSectorAndCanBeStoppedOrRefused)
{
    World* w = kittest::WorldFromText(kSealedRooms);
    std::vector<int> reported;
    ASSERT_EQ(PvsCreate(
                  w, Sampling(0),
                  [](WorldSector* s, void* d) {
                      static_cast<std::vector<int>*>(d)->push_back(s->Index());
                      return s;
                  },
                  &reported),
              w);
    EXPECT_EQ(reported, (std::vector<int>{0, 1}));
    // A callback answering null ends the creation without PVS data.
    EXPECT_EQ(PvsCreate(w, Sampling(0), [](WorldSector*, void*) -> WorldSector* { return nullptr; }, nullptr),
              nullptr);
    EXPECT_FALSE(PvsHasData(w));
    PvsSampling bad = Sampling(0);
    bad.nearClip = 0;
    EXPECT_EQ(PvsCreate(w, bad, nullptr, nullptr), nullptr);
    bad = Sampling(0);
    bad.farClip = bad.nearClip;
    EXPECT_EQ(PvsCreate(w, bad, nullptr, nullptr), nullptr);
    EXPECT_FALSE(PvsHasData(w));
    w->Destroy();
}
