#include "walker.h"

#include "grastarpathfinder.h"
#include "grcontactmove.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"

#include "bkcommand.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdchanneldata.h"
#include "rdvocabulary.h"
#include "resourcemanager.h"
#include "w3danimobject.h"
#include "w3dnode.h"
#include "wcollision.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

namespace levelview {

const char* const kWalkSkill = "MS_WALK_TO_POINT";

namespace {

constexpr float kFadeSeconds = 0.25f;
constexpr float kMaxSpeed = WalkToPointSkill::kMaxSpeed;
// The turns (radians, from the heading) of a step aside, in the order tried.
constexpr float kSideTurns[] = {1.5707964f, 0.7853982f, -1.5707964f, -0.7853982f};

// The walker's states: walking the loop, and standing without a loop or
// while it waits after no way point of the loop could be reached.
constexpr BkUInt32 kWalking = 1;
constexpr BkUInt32 kStanding = 2;

// Both states go by whether the walker stands.
class WalkerState : public GrState {
public:
    using GrState::GrState;
    BkUInt32 NextState(GrActor* actor) override
    {
        const auto* walker = static_cast<Walker*>(actor);
        return walker->IsStopped() || walker->IsWaiting() ? kStanding : kWalking;
    }
};

class WalkState : public WalkerState {
public:
    WalkState() : WalkerState(kWalking) {}
    BkInt32 Execute(GrActor* actor) override { return static_cast<Walker*>(actor)->ExecuteWalk(); }
};

class StandState : public WalkerState {
public:
    StandState() : WalkerState(kStanding) {}
    BkInt32 Execute(GrActor* actor) override { return static_cast<Walker*>(actor)->ExecuteStand(); }
};


// A number that is all of the word, finite.
bool ReadNumber(const BkString& word, float* out)
{
    char* end = nullptr;
    const float value = std::strtof(word.c_str(), &end);
    if (word.empty() || !end || *end != '\0' || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

// Whether the point lies in the path finder's zones or within kZoneSlack of
// them. Portal points lie on zone edges, and a walk along an edge (from a
// portal to the next, round a corner) drifts by a fraction either side of
// it: 699.99 would leave a zone starting at 700. The zones keep 5 cm more
// than a walker needs from the level.
constexpr float kZoneSlack = 2.0f;
bool InZones(const GrAStarPathfinder* finder, const kit::V3d& p)
{
    for (const float dx : {0.0f, kZoneSlack, -kZoneSlack})
        for (const float dz : {0.0f, kZoneSlack, -kZoneSlack})
            if (finder->IsPointInBase(kit::V3d{p.x + dx, p.y, p.z + dz}))
                return true;
    return false;
}

// The portal of the finder's zones that holds p (its ends in *a and *b);
// false when none does.
bool PortalHolding(const GrAStarPathfinder& finder, const kit::V3d& p, kit::V3d* a, kit::V3d* b)
{
    for (const GrAStarPathfinder::Zone& zone : finder.GetZones())
        for (const GrAStarPathfinder::Portal& portal : zone.portals) {
            const float x0 = float(std::min(portal.x0, portal.x1)), x1 = float(std::max(portal.x0, portal.x1));
            const float z0 = float(std::min(portal.z0, portal.z1)), z1 = float(std::max(portal.z0, portal.z1));
            if (p.x >= x0 - 0.01f && p.x <= x1 + 0.01f && p.z >= z0 - 0.01f && p.z <= z1 + 0.01f) {
                *a = kit::V3d{float(portal.x0), p.y, float(portal.z0)};
                *b = kit::V3d{float(portal.x1), p.y, float(portal.z1)};
                return true;
            }
        }
    return false;
}

}  // namespace

std::vector<kit::V3d> TautPath(const GrAStarPathfinder& finder, const std::vector<kit::V3d>& raw)
{
    // The path finder crosses each portal at a random point of it: a path
    // through the portal between two zones side by side may run to the far
    // end of a long edge and back. Each crossing slides along its portal to
    // where the way from the point before to the point after is shortest,
    // a few rounds over the path; the way between two crossings of one zone
    // stays in that zone (a rectangle holds the segment between two points
    // of its edges), so the path stays in the zones.
    std::vector<kit::V3d> points = raw;
    if (points.size() < 3)
        return points;
    std::vector<std::pair<kit::V3d, kit::V3d>> portals(points.size());
    std::vector<bool> onPortal(points.size(), false);
    for (size_t i = 1; i + 1 < points.size(); ++i)
        onPortal[i] = PortalHolding(finder, points[i], &portals[i].first, &portals[i].second);
    const auto length = [](const kit::V3d& a, const kit::V3d& b) { return std::hypot(a.x - b.x, a.z - b.z); };
    for (int round = 0; round < 8; ++round)
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            if (!onPortal[i])
                continue;
            const kit::V3d& a = portals[i].first;
            const kit::V3d& b = portals[i].second;
            const auto at = [&](float t) { return kit::V3d{a.x + (b.x - a.x) * t, points[i].y, a.z + (b.z - a.z) * t}; };
            const auto cost = [&](float t) {
                const kit::V3d q = at(t);
                return length(points[i - 1], q) + length(q, points[i + 1]);
            };
            // The cost is convex along the portal: a ternary search.
            float lo = 0.0f, hi = 1.0f;
            for (int k = 0; k < 40; ++k) {
                const float m1 = lo + (hi - lo) / 3.0f, m2 = hi - (hi - lo) / 3.0f;
                if (cost(m1) <= cost(m2))
                    hi = m2;
                else
                    lo = m1;
            }
            points[i] = at(0.5f * (lo + hi));
        }
    // Crossings that now lie on the straight way between their neighbours
    // go.
    std::vector<kit::V3d> taut{points.front()};
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const kit::V3d& p = taut.back();
        const kit::V3d& q = points[i];
        const kit::V3d& r = points[i + 1];
        const float cross = (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x);
        if (std::fabs(cross) > 0.5f * std::max(1.0f, length(p, r)))
            taut.push_back(q);
    }
    taut.push_back(points.back());
    return taut;
}

namespace {

Walker* g_walker = nullptr;  // one reference

}  // namespace

// ---------------------------------------------------------------------------
// The walk skill

WalkToPointSkill::WalkToPointSkill(GrAnimActor* actor, WalkStats* stats) : GrMSState(actor), m_stats(stats)
{
    SetName(kWalkSkill);
}

void WalkToPointSkill::Start()
{
    GrSkillSet* skills = GetSkillSet();
    if (!skills)
        return;
    const GrSkillParameters& p = skills->m_parameters;
    m_target = kit::V3d{p.vectors[0][0], 0.0f, p.vectors[0][2]};
    m_speed = p.numbers[0].real;
    m_arrival = p.numbers[1].real > kArrival ? p.numbers[1].real : kArrival;
    m_walkAnimation = p.strings[0];
    m_restAnimation = p.strings[1];
    m_best = INFINITY;
    m_stalled = 0.0f;
    m_aside = 0.0f;
    m_detouring = false;
    m_refusedBy = kNotRefused;
    m_gaveWay = false;
    m_clock.Reset();
}

void WalkToPointSkill::Enter()
{
    m_clock.Reset();
    PlayLooped(m_walkAnimation);
}

void WalkToPointSkill::Leave()
{
    PlayLooped(m_restAnimation);
}

void WalkToPointSkill::PlayLooped(const BkString& animation)
{
    GrActor* actor = GetActor();
    RdAnimController* controller = actor ? actor->GetAnimController() : nullptr;
    if (!controller || animation.empty())
        return;
    // The other animation of the pair fades out as this one fades in.
    const BkString& other = animation == m_walkAnimation ? m_restAnimation : m_walkAnimation;
    const RdChannelId old = other.empty() ? RdChannelId(0) : controller->GetChannelIdByName(other, RD_BODY_PART_ALL);
    if (controller->GetChannelIdByName(animation, RD_BODY_PART_ALL) != 0)
        return;  // playing already
    RdAnimChannelData* data = controller->StartAnim(animation, RD_BODY_PART_ALL, 0.0f);
    if (!data)
        return;
    data->SetLoop(1);
    if (old != 0) {
        const BkInt64 fade = BkInt64(kFadeSeconds * float(RdTicksPerSecond()));
        controller->StartRamp(old, 1.0f, 0.0f, fade);
        controller->StartRamp(data->GetId(), 0.0f, 1.0f, fade);
    }
}

BkInt32 WalkToPointSkill::Update()
{
    auto* actor = static_cast<GrAnimActor*>(GetActor());
    if (!actor || !actor->GetNode())
        return Failed(kErrorNoNode);
    m_clock.Update();
    const float seconds = m_clock.m_delta;

    kit::V3d here;
    actor->GetPosition(&here);
    // In double: the distance between two far points would overflow a float.
    const double dx = double(m_target.x) - double(here.x);
    const double dz = double(m_target.z) - double(here.z);
    const double left = std::hypot(dx, dz);
    // A point on the way is passed near enough only where the walk on to
    // the next one stays in the zones: turning early elsewhere cuts the
    // corner the point was put round.
    const auto* walker = dynamic_cast<const Walker*>(actor);
    const bool passing = walker && m_arrival > kArrival;
    if (passing ? left <= kOnPoint || (left <= m_arrival && walker->CanPassOn(here)) : left <= m_arrival)
        return Succeeded();
    if (!(seconds > 0.0f) || !(m_speed > 0.0f))
        return Running();
    const float speed = std::fmin(m_speed, kMaxSpeed);

    // A way round another character: walked to first, for kAsideSeconds at
    // most over the leg.
    if (m_detouring && (m_aside >= kAsideSeconds ||
                        std::hypot(double(m_detour.x) - here.x, double(m_detour.z) - here.z) <= kAsideWidth * 0.25))
        m_detouring = false;
    // No progress for a while: the point lies behind something.
    if (left < m_best - kProgress) {
        m_best = left;
        m_stalled = 0.0f;
    } else if (m_detouring || (m_gaveWay && m_aside < kAsideSeconds)) {
        // Going round another character, or out of its way, gains no
        // distance for a while: that time does not count as a stall, and
        // progress counts from where the way round leaves it (before, the
        // walk back to the nearest distance counted as a stall, and a leg
        // that went round someone mostly failed after it).
        m_aside += seconds;
        m_best = left;
    } else {
        m_stalled += seconds;
        if (m_stalled >= kStallSeconds) {
            // Held off by a walker that stands where this one would stand
            // on its point: it came as near as the point's taker lets it,
            // and counts the point reached (else it gave up a point it
            // stood by, and among a crowd went on missing its points).
            if (HeldOffByTaker(actor, m_target))
                return Succeeded();
            CountFailure();
            return Failed(kErrorStalled);
        }
    }

    // The frame's stride in pieces no longer than kMaxStep: the contact
    // moves test where a step ends, so a long one could pass a wall. The
    // count is bounded by the top speed and the skill clock's longest frame.
    const double ax = m_detouring ? double(m_detour.x) - here.x : dx;
    const double az = m_detouring ? double(m_detour.z) - here.z : dz;
    const double aim = std::fmax(std::hypot(ax, az), 1e-3);
    const double stride = std::fmin(double(speed) * double(seconds), m_detouring ? aim : left);
    const int pieces = int(std::ceil(stride / double(kMaxStep)));
    const kit::V3d ahead{float(ax / aim), 0.0f, float(az / aim)};
    // A walker following the level's paths keeps to its walkable zones
    // (clear of the platform, the ramp, the building's walls) once in them.
    const GrAStarPathfinder* keepIn = nullptr;
    if (auto* walker = dynamic_cast<Walker*>(actor); walker && walker->GetPathFinder() &&
                                              InZones(walker->GetPathFinder(), here))
        keepIn = walker->GetPathFinder();
    kit::V3d facing = ahead;
    m_refusedBy = kNotRefused;
    bool gaveWay = false;
    for (int i = 0; i < pieces; ++i) {
        const kit::V3d full = ahead * float(std::fmin(stride - double(i) * kMaxStep, double(kMaxStep)));
        kit::V3d wanted = full;
        kit::V3d step = wanted;
        // A refused step is tried again shorter: from the same place, at a
        // fixed frame length, the same step would be refused frame after
        // frame (short of a corner its trial meets, or where the ground
        // probe fails at its end), stranding the walker for good.
        bool zoneEdge = false;
        bool moved = TryStep(actor, speed, keepIn, &wanted, &step, &zoneEdge);
        // Refused every way ahead (another character in the way, most
        // often coming the other way): a step aside, turning the same hand
        // from its own heading each time, and on round the other by a point
        // ahead on that side, so that two characters meeting head-on both
        // go round to their own side and pass each other.
        const bool someoneAhead = !moved && TooClose(actor, full);
        // The walker in the way has waited longer for its way point: this
        // one steps out of its way instead of pressing on.
        if (someoneAhead) {
            if (const Walker* other = WalkerAhead(actor, full + ahead * kGap); other && GivesWay(actor, other)) {
                moved = GiveWay(actor, other, speed, keepIn, float(std::hypot(full.x, full.z)), &wanted, &step);
                m_stats->givenWay += moved;
                gaveWay |= moved;
            }
        }
        for (size_t turn = 0; !moved && !gaveWay && someoneAhead && turn < std::size(kSideTurns); ++turn) {
            const float c = std::cos(kSideTurns[turn]), s = std::sin(kSideTurns[turn]);
            wanted = kit::V3d{full.x * c - full.z * s, 0.0f, full.x * s + full.z * c};
            moved = TryStep(actor, speed, keepIn, &wanted, &step, &zoneEdge);
            m_stats->sidesteps += moved;
            if (moved && !m_detouring && m_aside < kAsideSeconds) {
                const kit::V3d side{ahead.x * c - ahead.z * s, 0.0f, ahead.x * s + ahead.z * c};
                m_detour = here + (side + ahead) * kAsideWidth;
                m_detouring = true;
            }
        }
        if (!moved) {
            ++m_stats->refused;
            m_refusedBy = someoneAhead ? kRefusedByOther : zoneEdge ? kRefusedByZoneEdge : kRefusedByLevel;
            break;
        }
        if (std::fabs(step.x - wanted.x) + std::fabs(step.z - wanted.z) > 1e-4f)
            ++m_stats->bent;
        ++m_stats->steps;
        facing = step;  // along the wall while it slides
        kit::V3d next;
        actor->GetPosition(&next);
        next = next + step;
        actor->SetPosition(&next);
    }
    m_gaveWay = gaveWay;
    actor->SetHeading(&facing);
    if (auto* self = dynamic_cast<Walker*>(actor)) {
        kit::V3d there;
        actor->GetPosition(&there);
        self->NoteWalked(here, there);
    }
    return Running();
}

void WalkToPointSkill::CountFailure()
{
    switch (m_refusedBy) {
    case kRefusedByOther:
        ++m_stats->failedAmongOthers;
        break;
    case kRefusedByZoneEdge:
        ++m_stats->failedAtZoneEdge;
        break;
    case kNotRefused:
        ++m_stats->failedMoving;
        break;
    default:
        ++m_stats->failedAtLevel;
        break;
    }
}

const Walker* WalkToPointSkill::WalkerAhead(GrAnimActor* actor, const kit::V3d& step)
{
    W3dNode* node = actor->GetNode();
    GrSpy* spy = GrSpy::GetInstance();
    if (!node || !spy)
        return nullptr;
    kit::V3d p0;
    node->GetWorldPosition(&p0);
    std::vector<GrActor*> near;
    spy->GetActorsNearPoint(near, p0 + step, 400.0f);
    node->SetWorldPosition(p0 + step);
    const Walker* found = nullptr;
    for (GrActor* other : near) {
        auto* walker = dynamic_cast<Walker*>(other);
        if (!walker || other == actor || !walker->GetNode())
            continue;
        if (W3dCollideSets(&node->GetCollisionSet(), &walker->GetNode()->GetCollisionSet(), 0, -1)) {
            found = walker;
            break;
        }
    }
    node->SetWorldPosition(p0);
    return found;
}

bool WalkToPointSkill::HeldOffByTaker(GrAnimActor* actor, const kit::V3d& point)
{
    kit::V3d here;
    actor->GetPosition(&here);
    const kit::V3d to{point.x - here.x, 0.0f, point.z - here.z};
    kit::V3d dir;
    if (!(kit::V3dNormalize(&dir, to) > 0.0f))
        return false;
    const Walker* taker = WalkerAhead(actor, to);
    return taker && WalkerAhead(actor, dir * (kMaxStep + kGap)) == taker;
}

bool WalkToPointSkill::GivesWay(GrAnimActor* actor, const Walker* other)
{
    const auto* self = dynamic_cast<const Walker*>(actor);
    if (!self)
        return false;
    // The one that waited longer goes first; a standing walker makes no way
    // for anyone, so nobody gives way to it.
    if (other->IsStopped() || other->IsWaiting())
        return false;
    const float mine = self->GetSecondsSinceReached(), its = other->GetSecondsSinceReached();
    return mine < its || (mine == its && self < other);
}

bool WalkToPointSkill::GiveWay(GrAnimActor* actor, const Walker* other, float speed, const GrAStarPathfinder* keepIn,
                               float length, kit::V3d* wanted, kit::V3d* step)
{
    kit::V3d here, there;
    actor->GetPosition(&here);
    const_cast<Walker*>(other)->GetPosition(&there);
    // Out of the line the other walks along, on the side this one stands;
    // straight ahead of it, to its right hand.
    kit::V3d heading{0.0f, 0.0f, 0.0f};
    if (!other->GetRoute().empty()) {
        const kit::V3d& goal = other->GetRoute()[std::min(other->GetRouteAt(), other->GetRoute().size() - 1)];
        heading = kit::V3d{goal.x - there.x, 0.0f, goal.z - there.z};
    }
    kit::V3d away{here.x - there.x, 0.0f, here.z - there.z};
    kit::V3d d, a;
    if (!(kit::V3dNormalize(&a, away) > 0.0f))
        a = kit::V3d{1.0f, 0.0f, 0.0f};
    kit::V3d side = a;
    if (kit::V3dNormalize(&d, heading) > 0.0f) {
        const float cross = d.x * a.z - d.z * a.x;
        side = cross >= 0.0f ? kit::V3d{-d.z, 0.0f, d.x} : kit::V3d{d.z, 0.0f, -d.x};
    }
    kit::V3d tries[3];
    kit::V3d mix = side + a;
    kit::V3dNormalize(&mix, mix);
    tries[0] = side;
    tries[1] = mix;
    tries[2] = a;
    bool zoneEdge = false;
    for (const kit::V3d& t : tries) {
        *wanted = t * length;
        if (TryStep(actor, speed, keepIn, wanted, step, &zoneEdge))
            return true;
    }
    return false;
}

bool WalkToPointSkill::TooClose(GrAnimActor* actor, const kit::V3d& step)
{
    kit::V3d dir;
    if (!(kit::V3dNormalize(&dir, kit::V3d{step.x, 0.0f, step.z}) > 0.0f))
        return false;
    // The contact moves keep bodies apart as they are drawn; the walkers
    // keep their whole volumes apart, where the step ends and ahead of it.
    return ActorAhead(actor, step) || ActorAhead(actor, step + dir * kGap);
}

bool WalkToPointSkill::ActorAhead(GrAnimActor* actor, const kit::V3d& step)
{
    W3dNode* node = actor->GetNode();
    if (!node)
        return false;
    kit::V3d p0;
    node->GetWorldPosition(&p0);
    node->SetWorldPosition(p0 + step);
    const bool blocked = GrIsBlockedByActor(actor) != 0;
    node->SetWorldPosition(p0);
    return blocked;
}

bool WalkToPointSkill::TryStep(GrAnimActor* actor, float speed, const GrAStarPathfinder* keepIn, kit::V3d* wanted,
                               kit::V3d* step, bool* zoneEdge)
{
    kit::V3d here;
    actor->GetPosition(&here);
    for (;;) {
        *step = *wanted;
        if (GrComputeContactMove(actor, step, speed) && (step->x != 0.0f || step->z != 0.0f) &&
            !TooClose(actor, *step)) {
            if (!keepIn || InZones(keepIn, here + *step))
                return true;
            *zoneEdge = true;
            // Along the zone's edge, the way the contact moves slide along a
            // wall: the step's part along x, else along z, when it stays in.
            const kit::V3d along[2] = {{step->x, 0.0f, 0.0f}, {0.0f, 0.0f, step->z}};
            const int first = std::fabs(step->x) >= std::fabs(step->z) ? 0 : 1;
            for (int k = 0; k < 2; ++k) {
                kit::V3d slide = along[(first + k) % 2];
                if (std::fabs(slide.x) + std::fabs(slide.z) < 0.5f * kMinStep || !InZones(keepIn, here + slide))
                    continue;
                if (GrComputeContactMove(actor, &slide, speed) && (slide.x != 0.0f || slide.z != 0.0f) &&
                    !TooClose(actor, slide) && InZones(keepIn, here + slide)) {
                    *wanted = slide;
                    *step = slide;
                    return true;
                }
            }
        }
        if (kit::V3dLength(*wanted) < 2.0f * kMinStep)
            return false;
        *wanted = *wanted * 0.5f;
    }
}

BkInt32 WalkToPointSkill::IsCompatible(GrActor* actor)
{
    return BkIsKindOf<GrAnimActor>(actor) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The walker

Walker::Walker() : m_machine(std::make_unique<GrStateMachine>(this))
{
    m_machine->AddState(new WalkState());
    m_machine->AddState(new StandState());
    m_machine->SetState(kWalking);
    auto* skill = new WalkToPointSkill(this, &m_stats);
    GetSkillSet()->InsertSkill(skill);
}

// The scheduler held a reference while the walker was started: by now it
// has left, and the animated actor's destructor lets the node go.
Walker::~Walker()
{
    SetPathFinder(nullptr);
}

void Walker::SetPathFinder(GrAStarPathfinder* finder)
{
    if (finder)
        BkRefCounted::AddRef(finder);
    if (m_pathFinder)
        BkRefCounted::Release(m_pathFinder);
    m_pathFinder = finder;
}

bool Walker::Start(const WalkerSettings& settings, std::string* error)
{
    auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    m_settings = settings;
    // The node as loaded: the sample character's colours are its materials'.
    GrSetNodeFromResource(this, settings.object.c_str());
    auto* object = BkCast<W3dAnimObject>(GetNode());
    if (!object) {
        SetNode(nullptr);
        return fail("unable to load the animated object " + settings.object);
    }
    object->m_alwaysVisible = 1;
    RdAnimChannelData* stand = GetAnimController()->StartAnim(settings.standAnimation, RD_BODY_PART_ALL, 0.0f);
    if (!stand) {
        SetNode(nullptr);
        return fail("unable to play the animation " + settings.standAnimation + " on " + settings.object);
    }
    stand->SetLoop(1);
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->AddActor(this);
    m_started = true;
    return true;
}

void Walker::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    BkRefCounted::AddRef(this);  // the spy may hold the last reference
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->RemoveActor(this);
    if (GrSkillSet* skills = GetSkillSet())
        skills->ChangeSkill(MS_DO_NOTHING);
    SetNode(nullptr);
    BkRefCounted::Release(this);
}

bool Walker::AddPoint(float x, float z)
{
    if (m_points.size() >= kMaxPoints)
        return false;
    m_points.push_back(kit::V3d{x, 0.0f, z});
    if (m_points.size() == 1) {
        kit::V3d start = m_points[0];
        SetPosition(&start);
        m_target = 0;
        m_lastReached = 0;
    } else if (m_points.size() == 2) {
        m_target = 1;
        m_legChanged = true;
    }
    // A new point gives a waiting walker another chance at once, and every
    // leg of the loop another try.
    m_strandedFrom = kNoPoint;
    m_failedInRow = 0;
    m_waiting = false;
    return true;
}

void Walker::PlanRoute(const kit::V3d& point)
{
    // The leg's route: the path from here when a path finder gives one, its
    // last point the way point itself; else the way point alone.
    m_route.clear();
    m_routeAt = 0;
    kit::V3d here;
    GetPosition(&here);
    if (m_pathFinder && m_pathFinder->FindPath(here, point, 0.0f)) {
        const std::vector<kit::V3d> path = TautPath(*m_pathFinder, m_pathFinder->GetRawPath());
        m_route.assign(path.begin() + std::min<ptrdiff_t>(1, ptrdiff_t(path.size())), path.end());
    }
    if (m_route.empty())
        m_route.push_back(point);
    m_route.back() = point;
    m_routeChanged = true;
}

void Walker::RestartTrail(const kit::V3d& p, bool fromPoint)
{
    m_trail.assign(1, p);
    m_trailFromPoint = fromPoint;
    m_trailEnd = p;
    m_trailStarted = true;
}

void Walker::NoteWalked(const kit::V3d& from, const kit::V3d& to)
{
    const auto apart = [](const kit::V3d& a, const kit::V3d& b) { return std::hypot(a.x - b.x, a.z - b.z); };
    if (!m_trailStarted || apart(from, m_trailEnd) > 1.0f) {
        // Placed: a trail from here leads back to a way point only when the
        // walker was placed on the one it last reached (the first point
        // places it on its first).
        const bool onPoint = !m_points.empty() && apart(from, m_points[m_lastReached]) <= WalkToPointSkill::kArrival;
        RestartTrail(from, onPoint);
    }
    m_trailEnd = to;
    if (m_wayBack || apart(to, m_trail.back()) < kTrailSpacing)
        return;
    if (m_trail.size() >= kMaxTrail) {
        RestartTrail(to, false);
        return;
    }
    m_trail.push_back(to);
}

bool Walker::StartWayBack()
{
    if (m_wayBack || !m_trailFromPoint || m_trail.size() < 2)
        return false;
    // The trail backwards, the way point last reached at its end; no new
    // plan from the path finder, which gave no way from here.
    m_route.assign(m_trail.rbegin(), m_trail.rend());
    m_target = m_lastReached;
    m_route.back() = m_points[m_target];
    m_routeAt = 0;
    m_routeChanged = true;
    m_legChanged = false;
    m_replans = kReplans;
    m_wayBack = true;
    ++m_stats.wayBacks;
    return true;
}

bool Walker::CanPassOn(const kit::V3d& here) const
{
    if (m_routeAt + 1 >= m_route.size())
        return false;
    return !m_pathFinder || m_pathFinder->IsSegmentInBase(here, m_route[m_routeAt + 1]);
}

BkInt32 Walker::EvaluateState()
{
    m_reachClock.Update();
    if (m_reachClock.m_delta > 0.0f)
        m_sinceReached += m_reachClock.m_delta;
    m_machine->Update();
    return 1;
}

BkInt32 Walker::ExecuteWalk()
{
    GrSkillSet* skills = GetSkillSet();
    if (!skills || IsStopped() || m_waiting)
        return 1;
    const kit::V3d& point = m_points[m_target];
    if (m_legChanged) {
        PlanRoute(point);
        m_replans = 0;
        m_legChanged = false;
    }
    if (m_routeChanged) {
        const kit::V3d& next = m_route[m_routeAt];
        const float target[3] = {next.x, point.y, next.z};
        SetSkillVector0(this, target);
        SetSkillFloat0(this, m_settings.speed);
        // A point on the way (not the way point) is passed near enough.
        skills->m_parameters.numbers[1].real = m_routeAt + 1 < m_route.size() ? kPassing : 0.0f;
        SetSkillString0(this, m_settings.walkAnimation);
        SetSkillString1(this, m_settings.standAnimation);
        m_routeChanged = false;
    }
    if (skills->ChangeSkill(kWalkSkill))
        return 1;
    const bool failed = !(skills->m_status & MS_SUCCEEDED);
    const size_t offCourse = m_stats.failedAtZoneEdge + m_stats.failedAtLevel;
    if (failed && m_pathFinder && m_replans < kReplans &&
        (m_routeAt + 1 < m_route.size() || offCourse != m_offCourse)) {
        // A point of the route missed (others in the way, a way round them)
        // leaves the walker off the path: a new one from where it stands,
        // rather than straight on to the next point through whatever the
        // path went round.
        m_offCourse = offCourse;
        ++m_replans;
        PlanRoute(point);
        return 1;
    }
    m_offCourse = offCourse;
    if (m_routeAt + 1 < m_route.size()) {
        // On along the route, from the next frame: a point on the way that
        // could not be reached (too near a wall for the walker's width,
        // another character on it) is passed by.
        ++m_routeAt;
        m_routeChanged = true;
        return 1;
    }
    const bool wasWayBack = m_wayBack;
    m_wayBack = false;
    kit::V3d here;
    GetPosition(&here);
    if (skills->m_status & MS_SUCCEEDED) {
        ++m_reached;
        m_lastReached = m_target;
        m_sinceReached = 0.0f;
        m_failedInRow = 0;
        RestartTrail(here, true);
    } else {
        std::printf("walker: way point %zu (%g, %g) cannot be reached from (%g, %g); skipped\n", m_target,
                    double(point.x), double(point.z), double(here.x), double(here.z));
        ++m_skipped;
        if (wasWayBack)
            RestartTrail(here, false);
        if (++m_failedInRow >= m_points.size() && StartWayBack()) {
            // Every leg from here failed, and the walker came here
            // from a way point: back the way it came.
            std::printf("walker: no way point of the loop can be reached; the walker walks back the way it came to "
                        "way point %zu\n",
                        m_target);
            return 1;
        }
        if (m_failedInRow >= m_points.size()) {
            // Standing for good would leave it in others' way for ever, and
            // what stood in its own way may move: it waits, then tries again.
            std::printf("walker: no way point of the loop can be reached; the walker waits %g s and tries again\n",
                        double(kRetrySeconds));
            m_waiting = true;
            m_waitLeft = kRetrySeconds;
            m_waitClock.Reset();
        }
    }
    if (wasWayBack && m_failedInRow == 0)
        m_strandedFrom = m_lastReached;
    // The next leg starts at the next frame; the leg that stranded the
    // walker before is left out of the loop (in a loop of three points or
    // more), the next point taken instead.
    m_target = (m_target + 1) % m_points.size();
    if (m_points.size() > 2 && m_failedInRow == 0 && m_lastReached == m_strandedFrom &&
        m_target == (m_strandedFrom + 1) % m_points.size())
        m_target = (m_target + 1) % m_points.size();
    m_legChanged = true;
    return 1;
}

BkInt32 Walker::ExecuteStand()
{
    if (GrSkillSet* skills = GetSkillSet())
        skills->ChangeSkill(MS_DO_NOTHING);
    if (m_waiting) {
        m_waitClock.Update();
        m_waitLeft -= m_waitClock.m_delta;
        if (m_waitLeft <= 0.0f) {
            m_waiting = false;
            m_failedInRow = 0;
        }
    }
    return 1;
}

Walker* GetWalker()
{
    return g_walker;
}

void RemoveWalker()
{
    if (Walker* walker = g_walker) {
        g_walker = nullptr;
        walker->Stop();
        BkRefCounted::Release(walker);
    }
}

// ---------------------------------------------------------------------------
// Console commands

BK_COMMAND(CmdWalker, "walker",
           "walker {object} {walk animation} {stand animation} {speed}: a character walking the way points of "
           "walkerpoint through the level, {speed} centimetres a second")
{
    if (args.Count() != 5)
        return 0;
    GrSpy* spy = GrSpy::GetInstance();
    if (!spy || !spy->GetScene()) {
        std::printf("walker: no level is loaded\n");
        return 1;
    }
    WalkerSettings settings;
    settings.object = args[1];
    settings.walkAnimation = args[2];
    settings.standAnimation = args[3];
    if (!ReadNumber(args[4], &settings.speed) || !(settings.speed > 0.0f) || settings.speed > kMaxSpeed) {
        std::printf("walker: the speed must be a number above 0 and at most %g\n", double(kMaxSpeed));
        return 1;
    }
    // The old walker goes only once the new one stands.
    auto* walker = new Walker();
    BkRefCounted::AddRef(walker);
    std::string error;
    if (!walker->Start(settings, &error)) {
        std::printf("walker: %s\n", error.c_str());
        BkRefCounted::Release(walker);
        return 1;
    }
    RemoveWalker();
    g_walker = walker;
    return 1;
}

BK_COMMAND(CmdWalkerAStar, "walkerastar",
           "walkerastar {path finder}: the walker's legs follow the paths of this path finder (a GRASTAR resource) "
           "from the next leg on; walkerastar - : straight again")
{
    if (args.Count() != 2)
        return 0;
    Walker* walker = GetWalker();
    if (!walker) {
        std::printf("walker: no walker (the command walker makes one)\n");
        return 1;
    }
    if (args[1] == "-") {
        walker->SetPathFinder(nullptr);
        return 1;
    }
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* loaded = resources ? resources->GetLoadedResource(args[1].c_str()) : nullptr;
    auto* finder = BkCast<GrAStarPathfinder>(loaded);
    if (!finder) {
        std::printf("walker: no path finder %s\n", args[1].c_str());
        if (loaded && loaded->m_refCount <= 0)
            delete loaded;
        return 1;
    }
    walker->SetPathFinder(finder);
    return 1;
}

BK_COMMAND(CmdWalkerPoint, "walkerpoint",
           "walkerpoint {x} {z}: the walker's next way point; the first places it, the last leads back to the first")
{
    if (args.Count() != 3)
        return 0;
    Walker* walker = GetWalker();
    if (!walker) {
        std::printf("walker: no walker (the command walker makes one)\n");
        return 1;
    }
    float x = 0.0f, z = 0.0f;
    if (!ReadNumber(args[1], &x) || !ReadNumber(args[2], &z)) {
        std::printf("walker: a way point needs two numbers, x and z\n");
        return 1;
    }
    if (!walker->AddPoint(x, z))
        std::printf("walker: at most %zu way points\n", Walker::kMaxPoints);
    return 1;
}

}  // namespace levelview
