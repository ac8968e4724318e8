// The spy's distance questions over the active actors.
#include "grspy.h"

#include "bklink.h"
#include "bkvector.h"
#include "gractor.h"
#include "grscripttables.h"
#include "w3dnode.h"

#include "kit/types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

BK_LINK_HOOK(grspyqueries)

namespace {

// Actors ordered by a key, each new one going before the first kept entry
// whose key is not below its threshold (the key minus a margin): a treap in
// list order whose nodes know the largest key below them, so an insertion
// costs O(log n) where a walk from the front costs O(n). The order kept is
// exactly the walk's, also where keys within the margin leave it out of
// ascending order.
class KeyedTreap {
public:
    explicit KeyedTreap(size_t reserve) { m_nodes.reserve(reserve); }

    void Insert(float key, float threshold, GrActor* actor)
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        m_nodes.push_back({key, Largest(key), m_seed, -1, -1, actor});
        const int node = int(m_nodes.size()) - 1;
        int before, after;
        Split(m_root, threshold, before, after);
        m_root = Merge(Merge(before, node), after);
    }
    // The actors in order, appended.
    template <class Out>
    void AppendTo(Out& out) const
    {
        std::vector<int> stack;
        for (int at = m_root; at >= 0 || !stack.empty();) {
            for (; at >= 0; at = m_nodes[size_t(at)].left)
                stack.push_back(at);
            at = stack.back();
            stack.pop_back();
            out.emplace_back(m_nodes[size_t(at)].actor);
            at = m_nodes[size_t(at)].right;
        }
    }

private:
    struct Node {
        float key;
        float largest;  // of the subtree, a key that is no number counting as infinite
        BkUInt32 priority;
        int left, right;
        GrActor* actor;
    };
    static float Largest(float key) { return key == key ? key : std::numeric_limits<float>::infinity(); }
    // An entry the new one goes before: its key is not below the threshold.
    static bool Stops(float key, float threshold) { return !(key < threshold); }
    float LargestOf(int node) const { return node < 0 ? -std::numeric_limits<float>::infinity() : m_nodes[size_t(node)].largest; }
    void Update(int node)
    {
        Node& n = m_nodes[size_t(node)];
        n.largest = std::max({Largest(n.key), LargestOf(n.left), LargestOf(n.right)});
    }
    // `before`: the entries ahead of the first one that stops a new entry
    // of that threshold; `after`: that one and the rest.
    void Split(int node, float threshold, int& before, int& after)
    {
        if (node < 0) {
            before = after = -1;
            return;
        }
        Node& n = m_nodes[size_t(node)];
        if (n.left >= 0 && Stops(LargestOf(n.left), threshold)) {
            int leftAfter;
            Split(n.left, threshold, before, leftAfter);
            m_nodes[size_t(node)].left = leftAfter;
            Update(node);
            after = node;
        } else if (Stops(n.key, threshold)) {
            before = n.left;
            n.left = -1;
            Update(node);
            after = node;
        } else {
            int rightBefore;
            Split(n.right, threshold, rightBefore, after);
            m_nodes[size_t(node)].right = rightBefore;
            Update(node);
            before = node;
        }
    }
    int Merge(int a, int b)
    {
        if (a < 0)
            return b;
        if (b < 0)
            return a;
        if (m_nodes[size_t(a)].priority > m_nodes[size_t(b)].priority) {
            const int right = Merge(m_nodes[size_t(a)].right, b);
            m_nodes[size_t(a)].right = right;
            Update(a);
            return a;
        }
        const int left = Merge(a, m_nodes[size_t(b)].left);
        m_nodes[size_t(b)].left = left;
        Update(b);
        return b;
    }

    std::vector<Node> m_nodes;
    int m_root = -1;
    BkUInt32 m_seed = 0x9E3779B9u;
};


// The walk's order without the walk: each actor goes before the first kept
// one whose key is not below its own minus `margin`. Kept keys that lie more
// than the margin apart never change places, so the actors are sorted by key
// and cut where neighbours lie farther apart than that; within each run the
// walk is replayed in the order the actors came (by a plain walk for a short
// run, through the treap for a long one). O(n log n) where the walk is O(n^2).
class GrNearestFirst {
    struct Kept {
        float key;
        GrActor* actor;
    };
    // The buffers of a query, lent to each query in turn and given back
    // (sized) when it ends, so that steady frames allocate nothing. Queries
    // end in the reverse order they began (they live in scopes), so the
    // lent sets form a stack; queries beyond its depth start empty.
    struct Buffers {
        std::vector<Kept> kept;
        std::vector<std::uint32_t> order;
        std::vector<std::uint32_t> run;
        std::vector<const Kept*> walk;
        void Swap(Buffers& other)
        {
            kept.swap(other.kept);
            order.swap(other.order);
            run.swap(other.run);
            walk.swap(other.walk);
        }
    };
    static constexpr int kLent = 4;
    struct LentSets {
        Buffers sets[kLent];
        int depth = 0;
    };
    static LentSets& Lent()
    {
        static LentSets lent;
        return lent;
    }

public:
    GrNearestFirst(float margin, size_t reserve) : m_margin(margin)
    {
        LentSets& lent = Lent();
        m_borrowed = lent.depth < kLent;
        if (m_borrowed)
            m_buffers.Swap(lent.sets[lent.depth++]);
        m_buffers.kept.clear();
        m_buffers.kept.reserve(reserve);
    }
    ~GrNearestFirst()
    {
        if (m_borrowed)
            m_buffers.Swap(Lent().sets[--Lent().depth]);
    }
    GrNearestFirst(const GrNearestFirst&) = delete;
    GrNearestFirst& operator=(const GrNearestFirst&) = delete;

    void Add(float key, GrActor* actor) { m_kept.push_back({key, actor}); }

    template <class Out>
    void AppendTo(Out& out)
    {
        const size_t n = m_kept.size();
        std::vector<std::uint32_t>& order = m_buffers.order;
        order.resize(n);
        bool numbers = true;
        for (size_t i = 0; i < n; ++i) {
            order[i] = std::uint32_t(i);
            numbers = numbers && m_kept[i].key == m_kept[i].key;
        }
        // A key that is no number stops every later walk at the front: no
        // runs then, the whole walk is replayed.
        if (!numbers) {
            Replay(order, out, true);
            return;
        }
        auto key = [&](std::uint32_t i) { return m_kept[i].key; };
        // By key, equal keys in the order they came (a sort that needs no
        // buffer of its own).
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b) || (key(a) == key(b) && a < b); });
        std::vector<std::uint32_t>& run = m_buffers.run;
        for (size_t begin = 0; begin < n;) {
            size_t end = begin + 1;
            while (end < n && !(key(order[end - 1]) < key(order[end]) - m_margin))
                ++end;
            run.assign(order.begin() + std::ptrdiff_t(begin), order.begin() + std::ptrdiff_t(end));
            std::sort(run.begin(), run.end());  // the order the actors came in
            Replay(run, out, run.size() > 32);
            begin = end;
        }
    }

private:
    template <class Out>
    void Replay(const std::vector<std::uint32_t>& run, Out& out, bool throughTreap)
    {
        if (throughTreap) {
            KeyedTreap treap(run.size());
            for (std::uint32_t i : run)
                treap.Insert(m_kept[i].key, m_kept[i].key - m_margin, m_kept[i].actor);
            treap.AppendTo(out);
            return;
        }
        std::vector<const Kept*>& walk = m_buffers.walk;
        walk.clear();
        for (std::uint32_t i : run) {
            const float threshold = m_kept[i].key - m_margin;
            auto at = walk.begin();
            while (at != walk.end() && (*at)->key < threshold)
                ++at;
            walk.insert(at, &m_kept[i]);
        }
        for (const Kept* kept : walk)
            out.emplace_back(kept->actor);
    }

    float m_margin;
    bool m_borrowed = false;
    Buffers m_buffers;
    std::vector<Kept>& m_kept = m_buffers.kept;
};

}  // namespace

BkInt32 GrSpy::GetActorsInRadius(std::vector<GrActor*>* out, GrActor* centre, float squaredRadius, BkInt32 family)
{
    if (!out || !centre || !(squaredRadius > 0.0f))
        return 0;
    const bool side = family == HeroFamily || family == HeroFriendFamily || family == HeroEnemyFamily;
    const std::vector<GrActor*>& candidates =
        family == HeroFamily || family == HeroFriendFamily ? m_allies : family == HeroEnemyFamily ? m_enemies : m_active;
    const bool exact = !side && family != 0;
    // Nearest first; a new actor goes before the first kept one whose
    // distance is at least its own minus 0.01.
    GrNearestFirst kept(0.01f, candidates.size());
    for (GrActor* candidate : candidates) {
        if (candidate == centre || (exact && candidate->GetFamily() != family))
            continue;
        const float d = ActorDistanceSquared(candidate, centre);
        if (!(d >= 0.0f && d <= squaredRadius))
            continue;
        kept.Add(d, candidate);
    }
    kept.AppendTo(*out);
    return 1;
}

BkInt32 GrSpy::BroadcastEvent(GrActor* sender, float radius, BkInt32 kind, BkInt32 family)
{
    std::vector<GrActor*> receivers;
    if (!GetActorsInRadius(&receivers, sender, radius * radius, family))
        return 0;
    for (GrActor* receiver : receivers) {
        GrActorEvent event;
        event.m_kind = kind;
        event.m_sender = sender;
        event.m_target = receiver;
        event.m_value = radius;
        SendEvent(event);
    }
    return 1;
}

void GrSpy::GetActorsNearPoint(std::vector<GrActor*>& out, const kit::V3d& point, float distance)
{
    for (GrActor* actor : m_active) {
        W3dNode* node = actor->GetNode();
        if (!node || !node->GetScene())
            continue;
        kit::V3d p;
        node->GetWorldPosition(&p);
        if (BkMaxAxisDistance(p, point) < distance - 0.01f)
            out.push_back(actor);
    }
}

void GrSpy::SortActorsForTargeting(std::vector<BkRef>& out, const kit::V3d* centre, const kit::V3d* direction)
{
    out.clear();
    W3dNode* heroNode = m_hero ? m_hero->GetNode() : nullptr;
    kit::V3d c{}, d{};
    if (centre)
        c = *centre;
    else if (heroNode)
        heroNode->GetWorldPosition(&c);
    if (direction)
        d = *direction;
    else if (heroNode)
        heroNode->GetWorldAt(&d);
    // Each group stays in ascending order of the distance to the hero; a new
    // actor goes before the first one whose distance is not smaller.
    GrNearestFirst groups[3] = {GrNearestFirst(0.0f, m_active.size()), GrNearestFirst(0.0f, m_active.size()),
                                GrNearestFirst(0.0f, m_active.size())};
    for (GrActor* actor : m_active) {
        W3dNode* node = actor->GetNode();
        if (!node || node == heroNode || !actor->IsLockable())
            continue;
        kit::V3d p;
        node->GetWorldPosition(&p);
        const int group = node->m_visible ? 0 : kit::V3dDot(d, p - c) > 0.0f ? 1 : 2;
        const float distance = actor->GetDistanceToReference();
        groups[group].Add(distance, actor);
    }
    for (GrNearestFirst& group : groups)
        group.AppendTo(out);
}
