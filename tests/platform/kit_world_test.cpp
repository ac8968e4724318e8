#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

#include "kit_worldfixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kit;
using kittest::Near;

namespace {
class KitWorld : public kittest::WorldTest {};

// A grid of n x n unit squares on y = 0 from (0, 0) to (n, n), two triangles
// each.
std::vector<V3d> Grid(int n)
{
    std::vector<V3d> p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            V3d a{float(i), 0, float(j)}, b{float(i), 0, float(j + 1)}, c{float(i + 1), 0, float(j + 1)},
                d{float(i + 1), 0, float(j)};
            p.insert(p.end(), {a, b, c, a, c, d});
        }
    return p;
}

bool BoxHolds(const BBox& b, const V3d& p)
{
    return p.x >= b.inf.x && p.x <= b.sup.x && p.y >= b.inf.y && p.y <= b.sup.y && p.z >= b.inf.z && p.z <= b.sup.z;
}

std::vector<WorldSector*> Sectors(World* w)
{
    std::vector<WorldSector*> out;
    w->ForAllWorldSectors(
        [](WorldSector* s, void* d) {
            static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
            return s;
        },
        &out);
    return out;
}

// A camera at `eye` looking along +x, view window 1 x 1 (90 degrees), clip
// 0.1 to 1000, in `world`.
Camera* CameraLookingAlongX(World* world, const V3d& eye, Frame** frame)
{
    Camera* c = Camera::Create();
    Frame* f = Frame::Create();
    // at = +x, up = +y, right = up x at = -z.
    Matrix* m = f->GetMatrix();
    m->right = {0, 0, -1};
    m->up = {0, 1, 0};
    m->at = {1, 0, 0};
    m->pos = eye;
    MatrixUpdate(m);
    f->UpdateObjects();
    c->SetFrame(f)->SetViewWindow({1, 1})->SetNearClip(0.1f)->SetFarClip(1000.0f);
    if (world)
        world->AddCamera(c);
    *frame = f;
    return c;
}
}  // namespace

TEST_F(KitWorld, ABoxWorldHasOneEmptySectorThatAnswersQueries)
{
    World* w = World::Create(BBox{{100, 100, 100}, {-100, -100, -100}});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->SectorCount(), 1);
    EXPECT_EQ(w->NodeCount(), 0);
    EXPECT_EQ(w->TriangleCount(), 0);
    EXPECT_TRUE(Near(w->GetBoundingBox().sup, {100, 100, 100}));
    WorldSector* s = w->GetSector(0);
    EXPECT_TRUE(Near(s->GetBoundingBox().inf, {-100, -100, -100}));
    EXPECT_EQ(s->GetMeshHeader()->meshCount, 0u);
    EXPECT_EQ(w->GetRenderOrder(), WorldRenderFrontToBack);
    Intersection is;
    is.type = IntersectionType::Point;
    is.point = {5, 5, 5};
    int found = 0;
    w->ForAllSectorIntersections(
        is,
        [](const Intersection*, WorldSector* s, void* d) {
            ++*static_cast<int*>(d);
            return s;
        },
        &found);
    EXPECT_EQ(found, 1);
    // A box upside down is refused.
    EXPECT_EQ(World::Create(BBox{{-1, 0, 0}, {1, 0, 0}}), nullptr);
    w->Destroy();
}

TEST_F(KitWorld, ATriangleSoupIsSplitIntoSectorsThatHoldEveryTriangleOnce)
{
    std::vector<V3d> pts = Grid(8);  // 128 triangles
    World* w = kittest::WorldFromTriangles(pts, 16);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->TriangleCount(), 128);
    EXPECT_GE(w->SectorCount(), 8);
    EXPECT_EQ(w->NodeCount(), w->SectorCount() - 1);
    std::set<int> seen;
    for (WorldSector* s : Sectors(w)) {
        EXPECT_LE(s->TriangleCount(), 16);
        for (int i = 0; i < s->TriangleCount(); ++i) {
            V3d v[3];
            ASSERT_TRUE(s->GetTriangle(i, v));
            int src = kittest::SourceOf(s, i);
            EXPECT_TRUE(seen.insert(src).second) << "triangle " << src << " twice";
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(BoxHolds(s->GetBoundingBox(), v[k]));
                EXPECT_TRUE(Near(v[k], pts[size_t(3 * src + k)])) << "triangle " << src;
            }
        }
        // Vertices are the sector's own: no more than its triangles use.
        EXPECT_LE(s->VertexCount(), 3 * s->TriangleCount());
        EXPECT_FALSE(s->GetTriangle(s->TriangleCount(), nullptr));
    }
    EXPECT_EQ(seen.size(), 128u);
    // The world box holds every sector box.
    for (WorldSector* s : Sectors(w)) {
        EXPECT_TRUE(BoxHolds(w->GetBoundingBox(), s->GetBoundingBox().inf));
        EXPECT_TRUE(BoxHolds(w->GetBoundingBox(), s->GetBoundingBox().sup));
    }
    w->Destroy();
}

TEST_F(KitWorld, TheSizeLimitSplitsOnlyCellsWithTrianglesAndBadDescriptionsAreRefused)
{
    // One triangle in a corner of a big box: only the size limit splits, and
    // only the cells that hold the triangle (x, z, x, z halves), each split
    // leaving one empty sector beside it.
    std::vector<V3d> pts = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    BBox box{{100, 10, 100}, {0, 0, 0}};
    std::vector<Triangle> tris = {Triangle{{0, 1, 2}, 0}};
    WorldDescription d;
    d.vertexCount = 3;
    d.positions = pts.data();
    d.triangleCount = 1;
    d.triangles = tris.data();
    d.box = &box;
    d.maxSectorSize = 30.0f;
    World* w = World::Create(d);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->SectorCount(), 5);
    EXPECT_EQ(w->TriangleCount(), 1);
    w->Destroy();
    // A size limit far below the box: the split cells stay along the
    // triangle's way down (twice the halvings, not their cube).
    d.maxSectorSize = 0.01f;
    w = World::Create(d);
    ASSERT_NE(w, nullptr);
    EXPECT_LE(w->SectorCount(), 2 * 3 * 14);
    EXPECT_EQ(w->TriangleCount(), 1);
    w->Destroy();

    struct Case {
        int vertexCount;
        uint32_t index;
        uint32_t material;
        int materials;
        const char* message;
    } cases[] = {
        {3, 3, 0, 0, "beyond its 3 vertices"},
        {-1, 0, 0, 0, "-1 vertices"},
        {3, 2, 1, 1, "uses material 1 of 1"},
    };
    Material* m = Material::Create();
    for (const Case& k : cases) {
        std::vector<Triangle> bad = {Triangle{{0, 1, k.index}, k.material}};
        WorldDescription b;
        b.vertexCount = k.vertexCount;
        b.positions = pts.data();
        b.triangleCount = 1;
        b.triangles = bad.data();
        b.materialCount = k.materials;
        b.materials = &m;
        kittest::Errors().clear();
        EXPECT_EQ(World::Create(b), nullptr);
        ASSERT_FALSE(kittest::Errors().empty());
        EXPECT_NE(kittest::Errors().back().find(k.message), std::string::npos) << kittest::Errors().back();
    }
    EXPECT_EQ(m->RefCount(), 1);
    m->Destroy();
}

TEST_F(KitWorld, SectorsKeepAttributesMaterialsAndMeshesByMaterial)
{
    // Two squares of two materials, with normals, prelit colours and two
    // texture sets.
    std::vector<V3d> pos = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {3, 0, 1}, {3, 0, 0}};
    std::vector<V3d> nrm(8, V3d{0, 1, 0});
    std::vector<Rgba> col;
    std::vector<TexCoords> uv1, uv2;
    for (int i = 0; i < 8; ++i) {
        col.push_back({uint8_t(i), 2, 3, 255});
        uv1.push_back({float(i), 0});
        uv2.push_back({0, float(i)});
    }
    std::vector<Triangle> tris = {
        {{0, 1, 2}, 1}, {{4, 5, 6}, 0}, {{0, 2, 3}, 1}, {{4, 6, 7}, 0},
    };
    Material* mats[2] = {Material::Create(), Material::Create()};
    WorldDescription d;
    d.flags = WorldNormals | WorldPrelit | WorldTextured2 | WorldLight;
    d.vertexCount = 8;
    d.positions = pos.data();
    d.normals = nrm.data();
    d.prelit = col.data();
    d.texCoords[0] = uv1.data();
    d.texCoords[1] = uv2.data();
    d.triangleCount = 4;
    d.triangles = tris.data();
    d.materialCount = 2;
    d.materials = mats;
    d.origin = {1, 2, 3};
    World* w = World::Create(d);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetFlags(), WorldPositions | WorldNormals | WorldPrelit | WorldTextured2 | WorldLight);
    EXPECT_TRUE(Near(w->GetOrigin(), {1, 2, 3}));
    EXPECT_EQ(w->MaterialCount(), 2);
    EXPECT_EQ(mats[0]->RefCount(), 2);
    ASSERT_EQ(w->SectorCount(), 1);
    WorldSector* s = w->GetSector(0);
    EXPECT_EQ(s->VertexCount(), 8);
    // Vertices are numbered in the order the triangles first use them.
    EXPECT_TRUE(Near(s->GetVertices()[3], {2, 0, 0}));
    EXPECT_EQ(s->GetPrelitColors()[3].r, 4);
    EXPECT_EQ(s->GetTexCoords(1)[3].u, 4.0f);
    EXPECT_EQ(s->GetTexCoords(2)[3].v, 4.0f);
    EXPECT_EQ(s->GetTexCoords(3), nullptr);
    EXPECT_TRUE(Near(s->GetNormals()[0], {0, 1, 0}));
    EXPECT_EQ(s->GetTriangleMaterial(0), mats[1]);
    const MeshHeader* mh = s->GetMeshHeader();
    ASSERT_EQ(mh->meshCount, 2u);
    EXPECT_EQ(mh->type, MeshType::TriangleList);
    EXPECT_EQ(mh->meshes[0].material, mats[0]);  // in the world's material order
    EXPECT_EQ(mh->meshes[0].indexCount, 6u);
    EXPECT_EQ(mh->meshes[1].material, mats[1]);
    std::vector<Material*> walked;
    w->ForAllMaterials(
        [](Material* m, void* data) {
            static_cast<std::vector<Material*>*>(data)->push_back(m);
            return m;
        },
        &walked);
    EXPECT_EQ(walked, (std::vector<Material*>{mats[0], mats[1]}));
    w->Destroy();
    EXPECT_EQ(mats[0]->RefCount(), 1);
    mats[0]->Destroy();
    mats[1]->Destroy();
}

TEST_F(KitWorld, ObjectsJoinOneWorldAtATimeAndLeaveItWhenDestroyed)
{
    World* w1 = World::Create(BBox{{10, 10, 10}, {-10, -10, -10}});
    World* w2 = World::Create(BBox{{10, 10, 10}, {-10, -10, -10}});
    Clump* c1 = kittest::CubeClump({0, 0, 0}, 1);
    Clump* c2 = kittest::CubeClump({1, 0, 0}, 1);
    Atomic* loose = Atomic::Create();
    Light* amb = Light::Create(LightAmbient);
    Light* point = Light::Create(LightPoint);
    Light* dir = Light::Create(LightDirectional);
    Camera* cam = Camera::Create();

    w1->AddClump(c1)->AddClump(c2)->AddClump(c1);
    EXPECT_EQ(w1->ClumpCount(), 2);
    w2->AddClump(c1);  // leaves w1 first
    EXPECT_EQ(c1->GetWorld(), w2);
    EXPECT_EQ(w1->ClumpCount(), 1);
    EXPECT_EQ(c1->GetAtomic(0)->GetWorld(), w2);
    w1->AddAtomic(loose);
    EXPECT_EQ(w1->AtomicCount(), 2);
    EXPECT_EQ(w1->AddAtomic(c2->GetAtomic(0)), nullptr);  // an atomic of a clump follows its clump
    w1->AddLight(point)->AddLight(amb)->AddLight(dir)->AddCamera(cam);
    EXPECT_EQ(point->GetWorld(), w1);

    std::vector<Light*> all, global, local;
    auto collect = [](Light* l, void* d) {
        static_cast<std::vector<Light*>*>(d)->push_back(l);
        return l;
    };
    w1->ForAllLights(collect, &all);
    w1->ForAllGlobalLights(collect, &global);
    w1->ForAllLocalLights(collect, &local);
    EXPECT_EQ(all, (std::vector<Light*>{point, amb, dir}));
    EXPECT_EQ(global, (std::vector<Light*>{amb, dir}));
    EXPECT_EQ(local, (std::vector<Light*>{point}));

    // The world's atomics: clumps' first, then those added by themselves.
    Clump* c3 = kittest::CubeClump({2, 0, 0}, 1);
    w1->AddClump(c3);
    std::vector<Atomic*> atomics;
    w1->ForAllAtomics(
        [](Atomic* a, void* d) {
            static_cast<std::vector<Atomic*>*>(d)->push_back(a);
            return a;
        },
        &atomics);
    EXPECT_EQ(atomics, (std::vector<Atomic*>{c2->GetAtomic(0), c3->GetAtomic(0), loose}));

    // A loose atomic added to a clump leaves its world and follows the clump.
    c1->AddAtomic(loose);
    EXPECT_EQ(loose->GetWorld(), w2);
    EXPECT_EQ(w1->AtomicCount(), 2);

    // A clone comes back in its source's world.
    Clump* clone = c3->Clone();
    EXPECT_EQ(clone->GetWorld(), w1);
    EXPECT_EQ(w1->ClumpCount(), 3);

    // Destroying objects takes them out; removing twice is harmless.
    clone->Destroy();
    point->Destroy();
    cam->Destroy();
    w1->RemoveClump(c3)->RemoveClump(c3);
    EXPECT_EQ(c3->GetWorld(), nullptr);
    EXPECT_EQ(w1->ClumpCount(), 1);
    EXPECT_EQ(w1->LightCount(), 2);
    EXPECT_EQ(w1->CameraCount(), 0);

    // Destroying the world leaves its objects alive and in no world.
    w1->Destroy();
    EXPECT_EQ(c2->GetWorld(), nullptr);
    EXPECT_EQ(amb->GetWorld(), nullptr);
    w2->Destroy();
    EXPECT_EQ(c1->GetWorld(), nullptr);
    for (Clump* c : {c1, c2, c3})
        c->Destroy();
    amb->Destroy();
    dir->Destroy();
}

TEST_F(KitWorld, SectorsKnowTheirAtomicsAndLocalLights)
{
    // Two sectors split at x = 5.
    std::vector<V3d> pts = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {9, 0, 0}, {10, 0, 0}, {9, 0, 1}};
    World* w = kittest::WorldFromTriangles(pts, 1);
    ASSERT_EQ(w->SectorCount(), 2);
    Clump* left = kittest::CubeClump({1, 0, 0}, 0.5f);
    Clump* both = kittest::CubeClump({5, 0, 0}, 0.5f);
    Clump* outside = kittest::CubeClump({50, 0, 0}, 0.5f);  // nearest: the right sector
    w->AddClump(left)->AddClump(both)->AddClump(outside);
    Light* lamp = Light::Create(LightPoint);
    Frame* lf = Frame::Create();
    lf->Translate({8, 0, 0}, Combine::Replace);
    lamp->SetFrame(lf)->SetRadius(2.0f);
    w->AddLight(lamp);
    auto atomicsOf = [](WorldSector* s) {
        std::vector<Atomic*> out;
        s->ForAllAtomics(
            [](Atomic* a, void* d) {
                static_cast<std::vector<Atomic*>*>(d)->push_back(a);
                return a;
            },
            &out);
        return out;
    };
    auto lightsOf = [](WorldSector* s) {
        int n = 0;
        s->ForAllLocalLights(
            [](Light* l, void* d) {
                ++*static_cast<int*>(d);
                return l;
            },
            &n);
        return n;
    };
    EXPECT_EQ(atomicsOf(w->GetSector(0)), (std::vector<Atomic*>{left->GetAtomic(0), both->GetAtomic(0)}));
    EXPECT_EQ(atomicsOf(w->GetSector(1)), (std::vector<Atomic*>{both->GetAtomic(0), outside->GetAtomic(0)}));
    EXPECT_EQ(lightsOf(w->GetSector(0)), 0);
    EXPECT_EQ(lightsOf(w->GetSector(1)), 1);
    w->Destroy();
    for (Clump* c : {left, both, outside})
        c->Destroy();
    lamp->Destroy();
    lf->Destroy();
}

namespace {
std::vector<int> g_rendered;       // sectors handed to the callback
std::vector<Atomic*> g_atomicsRendered;

WorldSector* RecordSector(WorldSector* s)
{
    g_rendered.push_back(s->Index());
    return WorldSector::DefaultRender(s);
}

Atomic* RecordAtomic(Atomic* a)
{
    g_atomicsRendered.push_back(a);
    return a;
}
}  // namespace

TEST_F(KitWorld, RenderHandsOnlySectorsInTheFrustumToTheCallbackInRenderOrder)
{
    // Slabs of 7.5 units along x (the box is too thin to split along y or z),
    // six of them with a small triangle.
    std::vector<V3d> pts;
    for (int i = 0; i < 6; ++i)
        pts.insert(pts.end(), {{10.0f * i + 1, 0, 0}, {10.0f * i + 2, 0, 0}, {10.0f * i + 1, 0, 1}});
    BBox box{{60, 1, 1}, {0, -1, -1}};
    std::vector<Triangle> tris;
    for (uint32_t i = 0; i < 6; ++i)
        tris.push_back(Triangle{{3 * i, 3 * i + 1, 3 * i + 2}, 0});
    WorldDescription d;
    d.vertexCount = int(pts.size());
    d.positions = pts.data();
    d.triangleCount = 6;
    d.triangles = tris.data();
    d.box = &box;
    d.maxSectorSize = 10.0f;
    d.maxSectorTriangles = 100;
    World* w = World::Create(d);
    ASSERT_NE(w, nullptr);
    // Sectors numbered left to right along x.
    std::vector<int> columns;
    for (WorldSector* s : Sectors(w))
        if (s->TriangleCount())
            columns.push_back(s->Index());
    ASSERT_EQ(columns.size(), 6u);
    for (size_t i = 1; i < columns.size(); ++i)
        EXPECT_LT(w->GetSector(columns[i - 1])->GetBoundingBox().inf.x,
                  w->GetSector(columns[i])->GetBoundingBox().inf.x);

    // A camera at x = 25 looking along +x: only sectors from x = 20 on.
    Frame* f;
    Camera* cam = CameraLookingAlongX(w, {25, 0, 0}, &f);
    Clump* seen = kittest::CubeClump({41, 0, 0}, 1);
    Clump* behind = kittest::CubeClump({5, 0, 0}, 1);
    Clump* straddling = kittest::CubeClump({52.5f, 0, 0}, 1);  // touches two sectors
    seen->GetAtomic(0)->SetRenderCallback(RecordAtomic);
    behind->GetAtomic(0)->SetRenderCallback(RecordAtomic);
    straddling->GetAtomic(0)->SetRenderCallback(RecordAtomic);
    w->AddClump(seen)->AddClump(behind)->AddClump(straddling);
    w->SetSectorRenderCallback(RecordSector);
    g_rendered.clear();
    g_atomicsRendered.clear();
    ASSERT_EQ(w->Render(cam), w);
    std::vector<float> order;
    for (int i : g_rendered) {
        EXPECT_GE(w->GetSector(i)->GetBoundingBox().sup.x, 20.0f);
        order.push_back(w->GetSector(i)->GetBoundingBox().inf.x);
    }
    ASSERT_FALSE(order.empty());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "front to back";
    EXPECT_EQ(g_atomicsRendered, (std::vector<Atomic*>{seen->GetAtomic(0), straddling->GetAtomic(0)}));

    w->SetRenderOrder(WorldRenderBackToFront);
    g_rendered.clear();
    w->Render(cam);
    std::vector<float> back;
    for (int i : g_rendered)
        back.push_back(w->GetSector(i)->GetBoundingBox().inf.x);
    EXPECT_TRUE(std::is_sorted(back.rbegin(), back.rend())) << "back to front";

    // Atomics without the render flag stay undrawn; a callback answering null
    // ends the walk.
    straddling->GetAtomic(0)->SetFlags(AtomicCollisionTest);
    w->SetSectorRenderCallback([](WorldSector* s) -> WorldSector* {
        g_rendered.push_back(s->Index());
        WorldSector::DefaultRender(s);
        return nullptr;
    });
    g_rendered.clear();
    g_atomicsRendered.clear();
    w->Render(cam);
    EXPECT_EQ(g_rendered.size(), 1u);
    EXPECT_TRUE(g_atomicsRendered.empty());
    w->SetSectorRenderCallback(nullptr);
    EXPECT_EQ(w->GetSectorRenderCallback(), &WorldSector::DefaultRender);

    // A camera without a frame cannot render.
    Camera* blind = Camera::Create();
    EXPECT_EQ(w->Render(blind), nullptr);
    blind->Destroy();
    w->Destroy();
    for (Clump* c : {seen, behind, straddling})
        c->Destroy();
    cam->Destroy();
    f->Destroy();
}

namespace {
int g_sectorNow = -1;  // the sector the world render is in
std::vector<std::pair<int, Atomic*>> g_filed;

WorldSector* NoteSector(WorldSector* s)
{
    g_sectorNow = s->Index();
    return WorldSector::DefaultRender(s);
}

Atomic* NoteAtomic(Atomic* a)
{
    g_filed.push_back({g_sectorNow, a});
    return a;
}
}  // namespace

TEST_F(KitWorld, RenderFindsTheSectorsOfAMovedAtomicAgainAndKeepsThoseOfAStillOne)
{
    // Two sectors split at x = 5, both before the camera.
    std::vector<V3d> pts = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {9, 0, 0}, {10, 0, 0}, {9, 0, 1}};
    World* w = kittest::WorldFromTriangles(pts, 1);
    ASSERT_EQ(w->SectorCount(), 2);
    Frame* f;
    Camera* cam = CameraLookingAlongX(w, {-5, 0.5f, 0.5f}, &f);
    Clump* still = kittest::CubeClump({1, 0, 0}, 0.5f);
    Clump* mover = kittest::CubeClump({2, 0, 0}, 0.5f);
    Atomic* s = still->GetAtomic(0);
    Atomic* m = mover->GetAtomic(0);
    s->SetRenderCallback(NoteAtomic);
    m->SetRenderCallback(NoteAtomic);
    w->AddClump(still)->AddClump(mover);
    w->SetSectorRenderCallback(NoteSector);
    auto render = [&] {
        g_filed.clear();
        EXPECT_EQ(w->Render(cam), w);
        return g_filed;
    };
    using Filed = std::vector<std::pair<int, Atomic*>>;
    EXPECT_EQ(render(), (Filed{{0, s}, {0, m}}));
    // Nothing moved: the next renders search no sectors again.
    const uint64_t searches = WorldAccess::SphereSectorings();
    EXPECT_EQ(render(), (Filed{{0, s}, {0, m}}));
    EXPECT_EQ(render(), (Filed{{0, s}, {0, m}}));
    EXPECT_EQ(WorldAccess::SphereSectorings(), searches);
    // The mover's frame moves into the right sector: it alone is searched
    // again, and drawn there.
    mover->GetFrame()->Translate({9, 0, 0}, Combine::Replace);
    EXPECT_EQ(render(), (Filed{{0, s}, {1, m}}));
    EXPECT_EQ(WorldAccess::SphereSectorings(), searches + 1);
    // A frame moved and put back where it was keeps its sectors.
    mover->GetFrame()->Translate({9, 0, 0}, Combine::Replace);
    EXPECT_EQ(render(), (Filed{{0, s}, {1, m}}));
    EXPECT_EQ(WorldAccess::SphereSectorings(), searches + 1);
    // In another world the atomics are searched again.
    World* other = kittest::WorldFromTriangles(pts, 1);
    w->RemoveClump(still)->RemoveClump(mover);
    other->AddClump(still)->AddClump(mover)->AddCamera(cam);
    other->SetSectorRenderCallback(NoteSector);
    g_filed.clear();
    other->Render(cam);
    EXPECT_EQ(g_filed, (Filed{{0, s}, {1, m}}));
    EXPECT_EQ(WorldAccess::SphereSectorings(), searches + 3);
    other->Destroy();
    w->Destroy();
    for (Clump* c : {still, mover})
        c->Destroy();
    cam->Destroy();
    f->Destroy();
}

TEST_F(KitWorld, RenderAllocatesNothingWhenMovingAtomicsMeetMoreSectors)
{
    kittest::LargestAllocation allocations;
    ASSERT_TRUE(allocations.Started());
    ASSERT_GE(levelbuild::RegisterSectorWords(), 0);  // the restarted kit's
    World* w = kittest::WorldFromTriangles(Grid(4), 2);
    ASSERT_EQ(w->SectorCount(), 16);
    Frame* f;
    Camera* cam = CameraLookingAlongX(w, {-5, 0.5f, 2}, &f);
    std::vector<Clump*> cubes;
    for (int i = 0; i < 9; ++i) {
        cubes.push_back(kittest::CubeClump({0, 0, 0}, 0.1f));
        w->AddClump(cubes.back());
    }
    // Each cube in the middle of a square (one sector), or on a corner
    // shared by four, or nearly: every render moves them all.
    auto place = [&](float offset) {
        for (int i = 0; i < 9; ++i)
            cubes[size_t(i)]->GetFrame()->Translate({float(i % 3) + offset, 0, float(i / 3) + offset},
                                                    Combine::Replace);
    };
    place(0.5f);
    EXPECT_EQ(w->Render(cam), w);
    const uint64_t before = kittest::LargestAllocation::Count();
    for (int frame = 0; frame < 6; ++frame) {
        place(frame % 2 ? 1.0f : 1.0f + 0.01f * float(frame));
        EXPECT_EQ(w->Render(cam), w);
    }
    EXPECT_EQ(kittest::LargestAllocation::Count(), before);
    w->Destroy();
    for (Clump* c : cubes)
        c->Destroy();
    cam->Destroy();
    f->Destroy();
}

TEST_F(KitWorld, TheSectorRendererOfTheDeviceDrawsEachRenderedSector)
{
    World* w = kittest::WorldFromTriangles(Grid(2), 2);
    static int drawn;
    drawn = 0;
    SetWorldSectorRenderer([](WorldSector* s) {
        ++drawn;
        return s;
    });
    Frame* f;
    Camera* cam = CameraLookingAlongX(w, {-5, 1, 1}, &f);
    w->Render(cam);
    EXPECT_EQ(drawn, w->SectorCount());
    SetWorldSectorRenderer(nullptr);
    w->Destroy();
    cam->Destroy();
    f->Destroy();
}

namespace {
// The nearest sector as a scan of the sector list finds it: the first at the
// least squared box distance.
WorldSector* ScannedNearest(World* w, const V3d& p)
{
    WorldSector* nearest = w->GetSector(0);
    float best = BoxDistanceSquared(nearest->GetBoundingBox(), p);
    for (int i = 1; i < w->SectorCount(); ++i) {
        const float d = BoxDistanceSquared(w->GetSector(i)->GetBoundingBox(), p);
        if (d < best) {
            best = d;
            nearest = w->GetSector(i);
        }
    }
    return nearest;
}

std::string Text(const Sphere& s)
{
    char text[160];
    std::snprintf(text, sizeof text, "centre (%.9g, %.9g, %.9g) radius %.9g", s.center.x, s.center.y, s.center.z,
                  s.radius);
    return text;
}

// A seeded sequence of spheres around the world: inside its box, outside it,
// above it, far away, on the faces, edges and corners of its sectors (where
// sectors tie), with coordinates snapped to `grid` when it is above 0, and
// non-finite centres; radii 0, small, huge and not finite. Each must give the
// scan's nearest sector, and the sphere's sectors must be those its sphere
// touches, or the nearest alone, whatever sector the search starts from.
// Answers the first difference ("" for none).
std::string NearestAsScanned(World* w, uint32_t seed, int count, float grid = 0.0f)
{
    std::mt19937 rng(seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const BBox& box = w->GetBoundingBox();
    const V3d size = box.sup - box.inf;
    const float extent = std::max({size.x, size.y, size.z, 1.0f});
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e38f, -3e38f};
    SectorList got;
    for (int i = 0; i < count; ++i) {
        V3d p;
        const int kind = pick(6);
        const BBox& s = w->GetSector(pick(w->SectorCount()))->GetBoundingBox();
        for (int a = 0; a < 3; ++a) {
            const float lo = Axis(box.inf, a), hi = Axis(box.sup, a);
            float& v = Axis(p, a);
            if (kind == 0)  // inside
                v = uniform(lo, hi);
            else if (kind == 1)  // around, mostly outside
                v = uniform(lo - extent, hi + extent);
            else if (kind == 2)  // above
                v = a == 1 ? hi + uniform(0.0f, extent) : uniform(lo, hi);
            else if (kind == 3)  // far away
                v = (pick(2) ? 1.0f : -1.0f) * std::pow(10.0f, uniform(4.0f, 30.0f));
            else if (kind == 4) {  // on a face, edge or corner of a sector
                const int where = pick(3);
                v = where == 0 ? Axis(s.inf, a) : where == 1 ? Axis(s.sup, a) : uniform(Axis(s.inf, a), Axis(s.sup, a));
                if (a == 1 && pick(2))
                    v = Axis(s.sup, a) + uniform(0.0f, extent);
            } else  // partly not finite
                v = pick(2) ? odd[pick(5)] : uniform(lo - extent, hi + extent);
            if (grid > 0.0f && std::isfinite(v) && std::fabs(v) < 1e6f)
                v = std::round(v / grid) * grid;
        }
        const float radii[] = {0.0f, uniform(0.0f, 1.0f), uniform(0.0f, extent * 0.1f), extent * 10.0f, 1e30f,
                               std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
        const Sphere sphere{p, radii[pick(7)]};
        WorldSector* scanned = ScannedNearest(w, p);
        // Any sector to start from, or none that exists.
        const int near = pick(w->SectorCount() + 2) - 1;
        WorldSector* found = WorldAccess::NearestSector(w, p, near);
        if (found != scanned)
            return Text(sphere) + ": nearest sector " + std::to_string(found->Index()) + ", the scan's " +
                   std::to_string(scanned->Index());
        // A centre that is not finite touches no sector. Far enough for the
        // squared distances to overflow, the box search may find none of
        // those the sphere test says it touches.
        std::set<WorldSector*> touched;
        for (int k = 0; k < w->SectorCount() && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); ++k)
            if (SphereTouchesBox(sphere, w->GetSector(k)->GetBoundingBox()))
                touched.insert(w->GetSector(k));
        if (touched.empty())
            touched.insert(scanned);
        const bool overflows = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}) > 1e18f;
        WorldAccess::SectorsOfSphere(w, sphere, &got, near);
        const std::set<WorldSector*> gotSet(got.begin(), got.end());
        if ((gotSet != touched || got.size() != touched.size()) &&
            !(overflows && got.size() == 1 && got[0] == scanned))
            return Text(sphere) + ": " + std::to_string(got.size()) + " sectors, expected " +
                   std::to_string(touched.size());
    }
    return "";
}

// A world of sectors with the given boxes and tree (children after their
// parent), as a stream would give it.
World* HandMadeWorld(const std::vector<BBox>& boxes, const std::vector<WorldNode>& nodes)
{
    World* w = WorldAccess::NewWorld();
    BBox all = boxes[0];
    for (const BBox& b : boxes) {
        WorldSector* s = WorldAccess::NewSector(w, 0, 0);
        EXPECT_TRUE(s && WorldAccess::ConstructSector(s));
        WorldAccess::SetSectorBox(s, b);
        all.inf = {std::min(all.inf.x, b.inf.x), std::min(all.inf.y, b.inf.y), std::min(all.inf.z, b.inf.z)};
        all.sup = {std::max(all.sup.x, b.sup.x), std::max(all.sup.y, b.sup.y), std::max(all.sup.z, b.sup.z)};
    }
    WorldAccess::SetBox(w, all);
    WorldAccess::Nodes(w).assign(nodes.begin(), nodes.end());
    EXPECT_TRUE(WorldAccess::CheckTree(w));
    WorldAccess::FinishTree(w);
    return w;
}

// A random tree over the sectors `first`..`first + count - 1` of `order`:
// appends its nodes and answers its child reference.
int32_t RandomTree(std::mt19937& rng, const std::vector<int32_t>& order, size_t first, size_t count,
                   std::vector<WorldNode>* nodes)
{
    if (count == 1)
        return -order[first] - 1;
    const int32_t index = int32_t(nodes->size());
    nodes->push_back({});
    const size_t left = 1 + rng() % (count - 1);
    const int32_t l = RandomTree(rng, order, first, left, nodes);
    const int32_t r = RandomTree(rng, order, first + left, count - left, nodes);
    WorldNode& n = (*nodes)[size_t(index)];
    n.axis = int32_t(rng() % 3);
    n.left = l;
    n.right = r;
    return index;
}
}  // namespace

TEST_F(KitWorld, TheNearestSectorIsTheScansOnTheFirstLevel)
{
    std::ifstream in(std::string(KETH_SOURCE_DIR) + "/data/levels/mission01.lvl");
    std::stringstream text;
    text << in.rdbuf();
    World* w = kittest::WorldFromText(text.str().c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->SectorCount(), 100);
    EXPECT_EQ(NearestAsScanned(w, 84, 5000), "");
    EXPECT_EQ(NearestAsScanned(w, 85, 5000, 100.0f), "");
    w->Destroy();
    // A floor of 12 x 12 squares of 500 units under a box 3,000 high, split
    // into sectors of 500 at most, as the effects benches walk.
    std::vector<V3d> points;
    std::vector<Triangle> triangles;
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j)
            points.push_back({float(i) * 500.0f - 3000.0f, 0.0f, float(j) * 500.0f - 3000.0f});
    const auto at = [](int i, int j) { return uint32_t(i * 13 + j); };
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) {
            triangles.push_back({{at(i, j), at(i, j + 1), at(i + 1, j + 1)}, 0});
            triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i + 1, j)}, 0});
        }
    BBox box;
    box.inf = {-3000.0f, -10.0f, -3000.0f};
    box.sup = {3000.0f, 3000.0f, 3000.0f};
    WorldDescription d;
    d.vertexCount = int(points.size());
    d.positions = points.data();
    d.triangleCount = int(triangles.size());
    d.triangles = triangles.data();
    d.box = &box;
    d.maxSectorSize = 500.0f;
    World* floor = World::Create(d);
    EXPECT_GT(floor->SectorCount(), 100);
    EXPECT_EQ(NearestAsScanned(floor, 86, 5000), "");
    EXPECT_EQ(NearestAsScanned(floor, 87, 5000, 250.0f), "");
    floor->Destroy();
}

TEST_F(KitWorld, TheNearestSectorIsTheScansInSmallWorlds)
{
    // One sector; two touching at x = 5.
    BBox one;
    one.inf = {0, 0, 0};
    one.sup = {10, 10, 10};
    World* single = World::Create(one);
    EXPECT_EQ(NearestAsScanned(single, 1, 2000), "");
    single->Destroy();
    World* two = kittest::WorldFromTriangles({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {9, 0, 0}, {10, 0, 0}, {9, 0, 1}}, 1);
    ASSERT_EQ(two->SectorCount(), 2);
    EXPECT_EQ(NearestAsScanned(two, 2, 2000), "");
    EXPECT_EQ(NearestAsScanned(two, 3, 2000, 0.5f), "");
    two->Destroy();

    // Nested, flat, point and twin boxes, the tree visiting them in the
    // reverse of their order (the twin of sector 1 is sector 4, met first).
    auto b = [](V3d lo, V3d hi) {
        BBox box;
        box.inf = lo;
        box.sup = hi;
        return box;
    };
    const std::vector<BBox> odd = {b({0, 0, 0}, {10, 10, 10}), b({2, 2, 2}, {3, 3, 3}), b({0, 0, 0}, {10, 0, 10}),
                                   b({5, 20, 5}, {5, 20, 5}), b({2, 2, 2}, {3, 3, 3})};
    World* nested = HandMadeWorld(odd, {{0, 5, 1, -1}, {1, 5, -5, 2}, {2, 5, -4, 3}, {0, 5, -3, -2}});
    EXPECT_EQ(WorldAccess::NearestSector(nested, {2.5f, 30, 2.5f})->Index(), 3);
    EXPECT_EQ(WorldAccess::NearestSector(nested, {5, -1, 5})->Index(), 0);  // as near as sector 2
    EXPECT_EQ(NearestAsScanned(nested, 4, 4000), "");
    EXPECT_EQ(NearestAsScanned(nested, 5, 4000, 1.0f), "");
    nested->Destroy();

    // Random boxes on a coarse grid (many ties, twins and flat boxes) under
    // random trees.
    std::mt19937 rng(84);
    for (int world = 0; world < 60; ++world) {
        const int count = 1 + int(rng() % 40);
        std::vector<BBox> boxes;
        for (int i = 0; i < count; ++i) {
            V3d lo{float(rng() % 8), float(rng() % 4), float(rng() % 8)};
            boxes.push_back(b(lo, lo + V3d{float(rng() % 4), float(rng() % 2), float(rng() % 4)}));
        }
        std::vector<int32_t> order(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<WorldNode> nodes;
        if (count > 1)
            RandomTree(rng, order, 0, order.size(), &nodes);
        World* w = HandMadeWorld(boxes, nodes);
        EXPECT_EQ(NearestAsScanned(w, uint32_t(world), 500, world % 2 ? 1.0f : 0.5f), "") << "world " << world;
        w->Destroy();
    }
}
