/*
 * Answers questions about pairs of actors: near or far, seen, inside a box, or counting down. The
 * event tests share one signature, two actors and a float by reference. Distance goes through a
 * probe that reads one actor's node and position once; a row runs it over a whole list, with the
 * places held in a cache, and Next then searches the stored squares. Aim has to come before Next,
 * and again once the placement generation has moved. Sight follows the distance test with a view
 * cone and a line of sight, or with the target's own visibility when the hero is looking.
 */
#include "grsenses.h"

#include "bkcommand.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkvector.h"
#include "gractor.h"
#include "grscripttables.h"
#include "grskillregistry.h"
#include "grspy.h"
#include "w3dnode.h"
#include "wcollision.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>

BK_LINK_HOOK(grsenses)

namespace {

BkInt32 g_heroInvisible = 0;
// Borrowed, not copied: the installed table has to outlive its use here or be replaced first.
const GrBoxHooks* g_boxHooks = nullptr;

GrActor* Hero()
{
    GrSpy* spy = GrSpy::GetInstance();
    return spy ? spy->GetHero() : nullptr;
}

kit::Frame* FrameOf(GrActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    return node ? node->GetFrame() : nullptr;
}

// The sight test from `observer` to `target`, within the squared distance.
BkInt32 Sees(GrActor* observer, GrActor* target, float& limit)
{
    // The distance test runs first, so a target out of range costs no cone or line-of-sight work.
    if (!GrDistanceInTest(observer, target, limit))
        return 0;
    if (observer == Hero())
        return target->IsVisible();
    return GrActorSeesActor(FrameOf(observer), target, observer->GetNode());
}

}  // namespace

BkInt32 GrIsHeroInvisible() { return g_heroInvisible; }
void GrSetHeroInvisible(BkInt32 on) { g_heroInvisible = on ? 1 : 0; }
void GrSetBoxHooks(const GrBoxHooks* hooks) { g_boxHooks = hooks; }

BkInt32 GrActorSeesActor(kit::Frame* frame, GrActor* target, W3dNode* excluded)
{
    W3dNode* node = target ? target->GetNode() : nullptr;
    if (!frame || !node)
        return 0;
    // The field of view: the positive side of two planes through the frame's
    // position, 60 degrees either side of its forward axis.
    const float angle = 1.0471976f;
    // In the frame's own axes the normals are about (0.5, 0, 0.866) and (-0.5, 0, 0.866). An
    // offset of x=1, z=1 (45 degrees) gives 1.366 and 0.366 and passes; x=2, z=1 (63 degrees)
    // gives -0.134 on the second and fails. Just the sign counts, so the offset needs no
    // normalising.
    const kit::V3d normals[2] = {{std::cos(angle), 0.0f, std::sin(angle)}, {-std::cos(angle), 0.0f, std::sin(angle)}};
    const kit::Matrix* world = frame->GetLTM();
    kit::V3d p;
    node->GetWorldPosition(&p);
    const kit::V3d d = p - world->pos;
    for (const kit::V3d& n : normals) {
        if (kit::V3dDot(d, kit::V3dTransformVector(n, *world)) < 0.0f)
            return 0;
    }
    return W3dIsNodeVisibleFromFrame(node->GetScene(), node, frame, excluded);
}

namespace {

// A frame's world position; the origin without one.
kit::V3d PositionOf(kit::Frame* frame) { return frame ? frame->GetLTM()->pos : kit::V3d{0.0f, 0.0f, 0.0f}; }

}  // namespace

GrPlace GrPlaceOf(GrActor* actor)
{
    GrPlace place;
    place.onStage = actor && actor->m_inActiveList;
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    place.hasNode = node != nullptr;
    place.inScene = node && node->GetScene();
    if (place.inScene)
        place.position = PositionOf(node->GetFrame());
    return place;
}

void GrPositionCache::Forget(uint64_t generation)
{
    // Raising the epoch makes the stored places stale without touching them. Epoch 0 means never
    // read, which is why the counter skips it.
    m_generation = generation;
    if (++m_epoch == 0) {
        // Wrapped round: no place may carry the new epoch by chance.
        for (GrPlace& place : m_places)
            place.epoch = 0;
        m_epoch = 1;
    }
}

void GrPositionCache::Read(GrPlace& place, GrActor* actor)
{
    place = GrPlaceOf(actor);
    // Has to follow the assignment above, which replaces the whole place and sets its epoch back
    // to 0.
    place.epoch = m_epoch;
    ++m_reads;
}

void GrDistanceProbe::Aim(GrActor* actor)
{
    m_actor = actor;
    m_hero = Hero();
    m_node = actor ? actor->GetNode() : nullptr;
    m_inScene = m_node && m_node->GetScene();
    // Outside a scene m_position keeps its old value; Measure and Placed check m_inScene before it
    // is used.
    if (m_inScene)
        m_position = PositionOf(m_node->GetFrame());
}

float GrDistanceProbe::HeroDistance(GrActor* actor) { return actor->GetDistanceToReference(); }

void GrDistanceRow::Aim(GrActor* actor, const std::vector<GrActor*>& actors, GrPositionCache& positions)
{
    GrActor* hero = Hero();
    const uint64_t now = kit::Frame::PlacementGeneration();
    // The row is reused while all of these match. Scripts may move actors between calls, and that
    // shows up as a new generation.
    if (actor == m_actor && hero == m_hero && now == m_generation && &actors == m_list && &positions == m_positions &&
        m_kinds.size() == actors.size())
        return;
    m_actor = actor;
    m_hero = hero;
    m_generation = now;
    m_list = &actors;
    m_positions = &positions;
    m_probe.Aim(actor);
    // One Sync here lets the loop use Cached, without comparing generations for each candidate.
    positions.Sync();
    const size_t count = actors.size();
    m_squared.resize(count);
    m_kinds.resize(count);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The usual case first: the actor (not the hero) and the candidate (not
    // the hero either) both stand in a scene; the probe measures the same.
    const bool placed = m_probe.Placed();
    float* squaredOut = m_squared.data();
    Kind* kinds = m_kinds.data();
    for (size_t i = 0; i < count; ++i) {
        GrActor* candidate = actors[i];
        const GrPlace& place = positions.Cached(i, candidate);
        float& squared = squaredOut[i];
        if (placed && place.onStage && place.inScene && candidate != hero) {
            kinds[i] = kMeasured;
            squared = m_probe.DistanceSquared(place);
        } else if (!place.onStage) {
            m_kinds[i] = kOffStage;
            // NaN compares false both ways, so SkipFailing stops here for either kind of search
            // and Next goes on to look at the kind.
            squared = nan;
        } else if (m_probe.Measure(candidate, place, &squared)) {
            m_kinds[i] = kMeasured;
        } else {
            m_kinds[i] = kAsked;
            squared = nan;
        }
    }
    ++m_measures;
}

namespace {

// The first index from `i` below `count` whose squared distance may pass:
// for `within`, not beyond the limit (within it, or NaN); else not within it.
size_t SkipFailing(const float* squared, size_t i, size_t count, float limit, bool within)
{
#if defined(__SSE2__)
    const __m128 l = _mm_set1_ps(limit);
    for (; i + 4 <= count; i += 4) {
        // Unaligned load, since a search can start at any index. With limit 25 and squares 36, 49,
        // 16, 100, a within search gets the failing mask 1011 in binary; its complement is 0100,
        // so the answer is i + 2.
        const __m128 d = _mm_loadu_ps(squared + i);
        // Lanes that fail: beyond the limit (for within), within it (else).
        const int failing = _mm_movemask_ps(within ? _mm_cmpgt_ps(d, l) : _mm_cmple_ps(d, l));
        if (failing != 0xF)
            return i + size_t(__builtin_ctz(unsigned(~failing) & 0xFu));
    }
#endif
    // Takes the last one to three values, or all of them without SSE2. The comparisons are negated
    // so that NaN stops the search here too, as in the vector loop.
    for (; i < count; ++i)
        if (within ? !(squared[i] > limit) : !(squared[i] <= limit))
            break;
    return i;
}

}  // namespace

size_t GrDistanceRow::Next(size_t i, float limit, BkInt32 wanted, GrActor* owner, BkInt32 family) const
{
    const std::vector<GrActor*>& actors = *m_list;
    const size_t count = actors.size();
    const bool within = wanted != 0;
    for (; i < count; ++i) {
        i = SkipFailing(m_squared.data(), i, count, limit, within);
        if (i == count)
            break;
        const Kind kind = m_kinds[i];
        GrActor* candidate = actors[i];
        if (kind == kOffStage || candidate == owner ||
            (family != 0 && !GrFamilyRegistry::Matches(family, candidate->GetFamily())))
            continue;
        // `wanted` has to be exactly 0 or 1 to match. A measured NaN tests as 0, so a candidate
        // without a node is found by a search for those beyond the limit.
        const BkInt32 test = kind == kMeasured ? (m_squared[i] <= limit ? 1 : 0)
                                               : m_probe.Within(candidate, m_positions->Cached(i, candidate), limit);
        if (test == wanted)
            break;
    }
    return i;
}

BkInt32 GrDistanceInTest(GrActor* a, GrActor* b, float& limit)
{
    GrDistanceProbe probe;
    probe.Aim(a);
    return probe.Within(b, limit);
}

// The plain complement of the in test: a null actor or a missing node counts as out of range.
BkInt32 GrDistanceOutTest(GrActor* a, GrActor* b, float& limit) { return GrDistanceInTest(a, b, limit) ? 0 : 1; }

BkInt32 GrSightTest(GrActor* a, GrActor* b, float& limit)
{
    if (!a || !b)
        return 0;
    // Hidden by family, not by comparing with the spy's hero. B is the one looked at here;
    // GrContextTest swaps the roles and so checks A.
    if (g_heroInvisible && b->GetFamily() == HeroFamily)
        return 0;
    return Sees(a, b, limit);
}

BkInt32 GrContextTest(GrActor* a, GrActor* b, float& limit)
{
    if (!a || !b)
        return 0;
    if (g_heroInvisible && a->GetFamily() == HeroFamily)
        return 0;
    return Sees(b, a, limit);
}

BkInt32 GrInBoxTest(GrActor* a, GrActor* b, float&)
{
    W3dNode* node = b ? b->GetNode() : nullptr;
    // A is the box and B the visitor. isBox has to pass before contains is called, and B is tested
    // as a single point, its node's world position.
    if (!a || !node || !g_boxHooks || !g_boxHooks->isBox(a))
        return 0;
    kit::V3d p;
    node->GetWorldPosition(&p);
    const float point[3] = {p.x, p.y, p.z};
    return g_boxHooks->contains(a, point) ? 1 : 0;
}

BkInt32 GrTimerTest(GrActor*, GrActor*, float& countdown)
{
    BkGameTimer* clock = BkGameTimer::Get();
    // Writes through the reference, so the entry's own parameter runs down: 0.50 with a frame of
    // 0.04 s becomes 0.46. It may go below zero, and without a clock it stays as it is.
    countdown -= clock ? clock->m_frameTime : 0.0f;
    return 1;
}

namespace {

PyObject* DoesActorSeesActor(PyObject*, PyObject* args)
{
    PyObject *first, *second;
    if (!PyArg_ParseTuple(args, "OO:DoesActorSeesActor", &first, &second))
        return nullptr;
    GrActor* observer = GrActorOfScriptObject(first);
    if (!observer) {
        PyErr_SetString(PyExc_TypeError, "This object is not an actor (parameter 1)");
        return nullptr;
    }
    GrActor* target = GrActorArgument(second);
    if (!target)
        return nullptr;
    // Calls the cone and line-of-sight test directly, so scripts get neither a distance limit nor
    // the effect of the invisibility switch.
    return PyLong_FromLong(GrActorSeesActor(FrameOf(observer), target, observer->GetNode()));
}

}  // namespace

GR_REGISTER_SPY_FUNCTION(DoesActorSeesActor, "DoesActorSeesActor", "test whether the first actor sees the second one")

BK_COMMAND(CmdShadowMan, "ShadowMan", "Active / Desactive la visibilite du Hero")
{
    g_heroInvisible = !g_heroInvisible;
    std::printf(g_heroInvisible ? "HERO is invisible.\n" : "HERO is visible.\n");
    return 1;
}
