// The world's atomic index against the plain walk over every placed atomic:
// seeded runs of random changes (frames moved, turned, scaled, written through
// their matrix, re-parented and destroyed; atomics and clumps joining and
// leaving, moving between clumps, destroyed; spheres set, geometries changed
// and swapped, interpolators handed out; the collision flag turned off and
// on), each followed by random queries of every primitive, whose answers
// (atomic, distance, sector, in order) must be the plain walk's exactly.
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

#include "kit_worldfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace kit;

namespace {
class KitAtomicIndex : public kittest::WorldTest {};

struct Met {
    Atomic* atomic;
    uint32_t distance;  // the bits: the two walks must agree exactly
    WorldSector* sector;
    bool operator==(const Met& o) const
    {
        return atomic == o.atomic && distance == o.distance && sector == o.sector;
    }
};

std::vector<Met> Query(World* w, const Intersection& is, bool indexed)
{
    std::vector<Met> out;
    WorldAccess::AtomicIntersections(
        w, is,
        [](const Intersection*, WorldSector* s, Atomic* a, float d, void* data) {
            uint32_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            static_cast<std::vector<Met>*>(data)->push_back(Met{a, bits, s});
            return a;
        },
        &out, indexed);
    return out;
}

// A floor of 16 x 16 squares over [0, 400] x [0, 400], eight triangles a
// sector.
World* Floor()
{
    std::vector<V3d> pts;
    const float side = 25.0f;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const V3d a{i * side, 0, j * side}, b{(i + 1) * side, 0, j * side}, c{(i + 1) * side, 0, (j + 1) * side},
                d{i * side, 0, (j + 1) * side};
            for (const V3d& p : {a, c, b, a, d, c})
                pts.push_back(p);
        }
    return kittest::WorldFromTriangles(pts, 8);
}

class Churn {
public:
    Churn(World* w, unsigned seed) : m_world(w), m_random(seed) {}
    ~Churn()
    {
        for (Clump* c : m_clumps)
            c->Destroy();
        for (Atomic* a : m_loose)
            a->Destroy();
        for (Frame* f : m_frames)
            f->Destroy();
    }

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_random); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    // Mostly over the world, now and then well beyond it.
    V3d Place()
    {
        const float far = Pick(10) == 0 ? 900.0f : 0.0f;
        return {Uniform(-20 - far, 420 + far), Uniform(-30, 60), Uniform(-20 - far, 420 + far)};
    }

    // A clump of one cube, its frame the run's (clumps destroy frames of
    // their own), now and then under a parent frame.
    Clump* NewClump()
    {
        Clump* c = kittest::CubeClump(Place(), Uniform(0.5f, 12.0f));
        Frame* f = c->GetFrame();
        c->SetFrame(nullptr);
        m_frames.push_back(f);
        if (Pick(3) == 0) {
            Frame* parent = Frame::Create();
            parent->Translate(Place(), Combine::Replace);
            m_frames.push_back(parent);
            f->Translate({Uniform(-20, 20), 0, Uniform(-20, 20)}, Combine::Replace);
            parent->AddChild(f);
        }
        m_clumps.push_back(c);
        return c;
    }

    Atomic* AnyAtomic()
    {
        std::vector<Atomic*> all(m_loose.begin(), m_loose.end());
        for (Clump* c : m_clumps)
            for (int i = 0; i < c->AtomicCount(); ++i)
                all.push_back(c->GetAtomic(i));
        return all.empty() ? nullptr : all[size_t(Pick(int(all.size())))];
    }

    Frame* AnyFrame()
    {
        if (m_frames.empty() || Pick(2) == 0) {
            Atomic* a = AnyAtomic();
            Frame* f = a ? a->GetFrame() : nullptr;
            if (f)
                return f->Parent() && Pick(2) == 0 ? f->Parent() : f;
        }
        return m_frames.empty() ? nullptr : m_frames[size_t(Pick(int(m_frames.size())))];
    }

    // A random change, or the one of `kind`.
    void Change(int kind = -1)
    {
        switch (kind < 0 ? Pick(16) : kind) {
        case 0:
            if (Frame* f = AnyFrame())
                f->Translate({Uniform(-40, 40), Uniform(-5, 5), Uniform(-40, 40)}, Combine::Postcombine);
            break;
        case 1:
            if (Frame* f = AnyFrame())
                f->Rotate({Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)}, Uniform(-180, 180), Combine::Precombine);
            break;
        case 2:
            if (Frame* f = AnyFrame()) {
                const float k = Uniform(0.5f, 2.0f);
                f->Scale({k, k, k}, Combine::Precombine);
            }
            break;
        case 3:
            // Written through the matrix handed out.
            if (Frame* f = AnyFrame())
                f->GetMatrix()->pos = Place();
            break;
        case 4: {
            // Into or out of the world, as a clump; about 40 stay in.
            if (m_clumps.empty() || Pick(4) == 0)
                NewClump();
            Clump* c = m_clumps[size_t(Pick(int(m_clumps.size())))];
            if (c->GetWorld() && m_world->AtomicCount() > 35)
                m_world->RemoveClump(c);
            else
                m_world->AddClump(c);
            break;
        }
        case 5: {
            // A loose atomic joins or leaves; one of a clump is let loose.
            if (!m_loose.empty() && Pick(2) == 0) {
                Atomic* a = m_loose[size_t(Pick(int(m_loose.size())))];
                if (a->GetWorld())
                    m_world->RemoveAtomic(a);
                else
                    m_world->AddAtomic(a);
            } else if (!m_clumps.empty()) {
                Clump* c = m_clumps[size_t(Pick(int(m_clumps.size())))];
                if (c->AtomicCount() > 0) {
                    Atomic* a = c->GetAtomic(Pick(c->AtomicCount()));
                    c->RemoveAtomic(a);
                    m_loose.push_back(a);
                    m_world->AddAtomic(a);
                }
            }
            break;
        }
        case 6: {
            // An atomic into another clump (out of the world, or into it).
            Atomic* a = AnyAtomic();
            if (!a || m_clumps.empty())
                break;
            Clump* c = m_clumps[size_t(Pick(int(m_clumps.size())))];
            m_loose.erase(std::remove(m_loose.begin(), m_loose.end(), a), m_loose.end());
            c->AddAtomic(a);
            break;
        }
        case 7: {
            // A clump destroyed, in the world or not.
            if (m_clumps.empty())
                break;
            const size_t i = size_t(Pick(int(m_clumps.size())));
            m_clumps[i]->Destroy();
            m_clumps.erase(m_clumps.begin() + long(i));
            m_world->AddClump(NewClump());
            break;
        }
        case 8:
            if (Atomic* a = AnyAtomic()) {
                Sphere s{{Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10)}, Uniform(0, 15)};
                const int odd = Pick(12);
                if (odd == 0)
                    s.radius = Uniform(200, 2000);  // reaches many cells
                else if (odd == 1)
                    s.center.x = std::numeric_limits<float>::quiet_NaN();
                else if (odd == 2)
                    s.radius = -s.radius;
                a->SetBoundingSphere(s);
            }
            break;
        case 9:
            if (Atomic* a = AnyAtomic()) {
                if (Pick(2) == 0)
                    a->MarkBoundingSphereDirty();
                else
                    a->GetInterpolator()->flags |= InterpolatorDirtySphere;
            }
            break;
        case 10:
            // The geometry grows or shrinks (every atomic sharing it).
            if (Atomic* a = AnyAtomic()) {
                Geometry* g = a->GetGeometry();
                if (!g)
                    break;
                const float k = Uniform(0.5f, 2.0f);
                g->Lock(LockVertices);
                V3d* p = g->GetMorphTarget(0)->positions;
                for (int i = 0; i < g->VertexCount(); ++i)
                    p[i] = p[i] * k;
                g->Unlock();
            }
            break;
        case 11: {
            // Another atomic's geometry, or none.
            Atomic* a = AnyAtomic();
            Atomic* b = AnyAtomic();
            if (a && b && (b->GetGeometry() || Pick(8) == 0))
                a->SetGeometry(b->GetGeometry());
            break;
        }
        case 12:
            if (Atomic* a = AnyAtomic())
                a->SetFlags(a->GetFlags() ^ AtomicCollisionTest);
            break;
        case 13:
            // Another frame, a frame of its own, or none.
            if (Atomic* a = AnyAtomic()) {
                const int how = Pick(3);
                if (how == 0) {
                    a->SetFrame(AnyFrame());
                } else if (how == 1) {
                    Frame* f = Frame::Create();
                    f->Translate(Place(), Combine::Replace);
                    m_frames.push_back(f);
                    a->SetFrame(f);
                } else {
                    a->SetFrame(nullptr);
                }
            }
            break;
        case 14: {
            // A frame under another, or made a root.
            Frame* f = AnyFrame();
            Frame* g = AnyFrame();
            if (!f)
                break;
            if (g && Pick(2) == 0)
                g->AddChild(f);
            else
                f->RemoveChild();
            break;
        }
        case 15:
            // A frame destroyed: its atomics are left without one, its
            // children become roots.
            if (!m_frames.empty()) {
                const size_t i = size_t(Pick(int(m_frames.size())));
                m_frames[i]->Destroy();
                m_frames.erase(m_frames.begin() + long(i));
            }
            break;
        }
    }

    // A frame sent far off, blown up or shrunk to nothing, or made no number.
    void Extreme()
    {
        Frame* f = AnyFrame();
        if (!f)
            return;
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        switch (Pick(6)) {
        case 0:
            f->Translate({Pick(2) ? 1e30f : -1e30f, 0, Pick(2) ? 3e38f : -3e38f}, Combine::Replace);
            break;
        case 1:
            f->Scale({1e20f, 1e20f, 1e20f}, Combine::Precombine);
            break;
        case 2:
            f->Scale({1e-20f, 1e-20f, 1e-20f}, Combine::Precombine);
            break;
        case 3:
            f->GetMatrix()->pos = {nan, 0, 5};
            break;
        case 4:
            f->GetMatrix()->pos = {inf, 0, -inf};
            break;
        default:
            f->Translate(Place(), Combine::Replace);
            break;
        }
    }

    // Half the queries start about an atomic, so that they meet some.
    Intersection AnyQuery()
    {
        Intersection is;
        V3d at = Place();
        if (Atomic* a = Pick(2) == 0 ? AnyAtomic() : nullptr)
            if (Frame* f = a->GetFrame())
                at = f->GetLTM()->pos + V3d{Uniform(-15, 15), Uniform(-15, 15), Uniform(-15, 15)};
        switch (Pick(5)) {
        case 0:
        case 1: {
            is.type = IntersectionType::Line;
            const float reach = Pick(4) == 0 ? 600.0f : 40.0f;
            is.line = {at, at + V3d{Uniform(-reach, reach), Uniform(-20, 20), Uniform(-reach, reach)}};
            if (Pick(30) == 0)
                is.line.end.z = std::numeric_limits<float>::quiet_NaN();
            break;
        }
        case 2:
            is.type = IntersectionType::Point;
            is.point = at;
            break;
        case 3:
            is.type = IntersectionType::Sphere;
            is.sphere = {at, Uniform(0, 60)};
            break;
        default:
            is.type = IntersectionType::Box;
            is.box.inf = at;
            is.box.sup = at + V3d{Uniform(-10, 80), Uniform(-10, 80), Uniform(-10, 80)};  // now and then inside out
            break;
        }
        return is;
    }

private:
    World* m_world;
    std::mt19937 m_random;
    std::vector<Clump*> m_clumps;
    std::vector<Atomic*> m_loose;
    std::vector<Frame*> m_frames;
};
}  // namespace

TEST_F(KitAtomicIndex, AnswersAsThePlainWalkWhileAtomicsMoveComeAndGo)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        World* w = Floor();
        ASSERT_NE(w, nullptr);
        ASSERT_GT(w->SectorCount(), 8);
        {
            Churn run(w, seed);
            for (int i = 0; i < 40; ++i)
                w->AddClump(run.NewClump());
            int met = 0;
            for (int round = 0; round < 1500; ++round) {
                for (int k = run.Pick(3); k >= 0; --k)
                    run.Change();
                for (int q = 0; q < 3; ++q) {
                    const Intersection is = run.AnyQuery();
                    const std::vector<Met> plain = Query(w, is, false);
                    const std::vector<Met> indexed = Query(w, is, true);
                    ASSERT_TRUE(indexed == plain) << "round " << round << ", query type " << int(is.type) << ": "
                                                  << indexed.size() << " met against " << plain.size();
                    met += int(plain.size());
                }
            }
            // The runs meet atomics: the comparison is not of empty lists.
            EXPECT_GT(met, 2000);
        }
        w->Destroy();
    }
}

// Changes made from within a query's callback (frames moved and re-parented,
// atomics joining, leaving and changing clump, spheres and geometries
// changed), queries asked from within the callback, and frames sent to huge,
// tiny, infinite and no-number places: the index answers as the plain walk.
TEST_F(KitAtomicIndex, AnswersAsThePlainWalkWithChangesInsideCallbacksAndExtremePlaces)
{
    struct Inside {
        Churn* run;
        World* w;
        int calls = 0;
        bool same = true;
    };
    for (unsigned seed : {7u, 8u}) {
        SCOPED_TRACE(seed);
        World* w = Floor();
        ASSERT_NE(w, nullptr);
        {
            Churn run(w, seed);
            for (int i = 0; i < 40; ++i)
                w->AddClump(run.NewClump());
            Inside inside{&run, w};
            for (int round = 0; round < 400; ++round) {
                if (run.Pick(4) == 0)
                    run.Extreme();
                const Intersection outer = run.AnyQuery();
                w->ForAllAtomicIntersections(
                    outer,
                    [](const Intersection*, WorldSector*, Atomic* a, float, void* data) {
                        auto* in = static_cast<Inside*>(data);
                        ++in->calls;
                        // Every change but a clump destroyed (the atomics the
                        // walk has yet to hand out must live on).
                        int kind = in->run->Pick(16);
                        if (kind == 7)
                            kind = 0;
                        in->run->Change(kind);
                        if (in->run->Pick(3) == 0) {
                            const Intersection is = in->run->AnyQuery();
                            in->same = in->same && Query(in->w, is, true) == Query(in->w, is, false);
                        }
                        return a;
                    },
                    &inside);
                ASSERT_TRUE(inside.same) << "round " << round;
                for (int q = 0; q < 2; ++q) {
                    const Intersection is = run.AnyQuery();
                    ASSERT_TRUE(Query(w, is, true) == Query(w, is, false)) << "round " << round;
                }
            }
            EXPECT_GT(inside.calls, 200);
        }
        w->Destroy();
    }
}
