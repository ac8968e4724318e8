// A character walking a loop of way points through the level viewer's scene,
// driven the way the game drives its characters: an animated actor in the
// spy scheduler's active list, whose per-frame evaluation runs a state
// machine, whose walk state starts one skill by name on the actor's skill set
// for each leg. The skill steps toward the way point through the contact
// moves, so that the character slides along walls and stops at crates, keeps
// its feet on the ground and plays its walk animation while it goes.
//
// The walk is set up by console commands, so that a command file (the
// level's walk.ini, run by the viewer through `source`) or the developer
// shell drives it:
//
//     walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150
//     walkerpoint 1000 460        the first point places the walker
//     walkerpoint 1300 460        from the second on, it walks the loop
//     walkerastar MISSION01_IN_GRASTAR   (optional) legs follow the level's paths
//
// Without a path finder each leg goes straight at its point; with one, it
// follows the path the path finder gives from where the walker stands
// (round the platform, the ramp, the building), point after point, and
// straight when the path finder finds none.
//
// A way point it cannot reach (no progress for a while) is skipped with a
// line; when every way point of the loop failed in a row, it walks back the
// way it came to the way point it last reached (a straight leg may have
// taken it up the platform's steps, from whose top no straight leg leads
// down again), with a line, and leaves the leg that stranded it out of the
// loop from then on (until a point is added); when there is no way back, or the way back
// failed too, it stands for a while (kRetrySeconds of game time) with a line,
// then tries the loop again: another character may have stood in its way. A
// new point ends the wait.
#pragma once

#include "granimactor.h"
#include "grastarpathfinder.h"
#include "grmsstate.h"
#include "grskillclock.h"

#include "kit/types.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class GrStateMachine;
class WScene;

namespace levelview {

class Walker;

// The name of the walk skill in the walker's skill set.
extern const char* const kWalkSkill;

// What the walk skill counts, for the walker's owner and the tests.
struct WalkStats {
    size_t steps = 0;    // steps taken
    size_t bent = 0;     // steps the contact moves bent along a wall
    size_t refused = 0;  // steps the contact moves refused
    size_t sidesteps = 0;  // steps taken aside, the way ahead refused
    size_t givenWay = 0;   // steps taken out of a walker's way that waited longer
    // Legs (to a way point or a point of a path on the way) given up, by
    // what refused the last step before: another character, the level
    // (walls, crates, the ground), the edge of the path finder's zones, or
    // nothing (steps taken that brought it no nearer).
    size_t failedAmongOthers = 0;
    size_t failedAtLevel = 0;
    size_t failedAtZoneEdge = 0;
    size_t failedMoving = 0;  // stepping, without getting nearer
    // Walks back along the trail to the way point last reached, after every
    // leg from where the walker stood failed.
    size_t wayBacks = 0;
};

// One leg of the walk. Parameters (skill set): vector slot 0 the way point
// (its height ignored), numeric slot 0 the speed (centimetres a second),
// numeric slot 1 how near is near enough (kArrival when less),
// string slot 0 the animation played while walking, string slot 1 the one
// the character returns to when the skill leaves. Each frame's stride goes
// through the contact moves in steps of at most kMaxStep, a refused one
// tried again shorter, then, against another walker that has waited longer
// for its way point, out of that one's way, else aside (turned 90 and 45
// degrees, one hand first, then the other), so that characters meeting
// head-on pass. A walker following the path finder's paths slides along
// the zones' edges as along walls. Succeeds within kArrival of the point
// (a point on the way: see Walker::CanPassOn); fails (kErrorStalled) when
// the distance left has not shrunk by kProgress for kStallSeconds of game
// time, so that a leg others stand in is given up soon and the next point
// taken; but when the walker holding it off stands on the point itself,
// the point counts as reached.
class WalkToPointSkill : public GrMSState {
public:
    static constexpr float kArrival = 5.0f;
    // A walker's point on the way whose next one cannot be walked to
    // straight from near it is walked onto (centimetres).
    static constexpr float kOnPoint = 0.5f;
    static constexpr float kProgress = 1.0f;
    static constexpr float kStallSeconds = 0.75f;
    // A step aside starts a way round: to a point kAsideWidth to that side
    // and as far ahead (wider than a character), for at most kAsideSeconds
    // of a leg, which do not count as a stall; time spent out of another's
    // way counts against the same allowance. (Among many walkers, longer
    // ways round led into the others and legs failed more.)
    static constexpr float kAsideWidth = 200.0f;
    static constexpr float kAsideSeconds = 0.5f;
    // The longest step tried at once (centimetres); a refused step is tried
    // again at half its length, down to kMinStep.
    static constexpr float kMaxStep = 25.0f;
    static constexpr float kMinStep = 1.0f;
    // The gap a step keeps ahead of it to other characters (centimetres).
    static constexpr float kGap = 4.0f;
    // The top speed (centimetres a second): a greater one walks at it.
    static constexpr float kMaxSpeed = 10000.0f;
    static constexpr BkInt32 kErrorStalled = 2;
    static constexpr BkInt32 kErrorNoNode = 3;

    WalkToPointSkill(GrAnimActor* actor, WalkStats* stats);

    void Start() override;
    void Enter() override;
    void Leave() override;
    BkInt32 Update() override;
    BkInt32 IsCompatible(GrActor* actor) override;

private:
    // True when the step would end inside another character's volume (the
    // node ends where it started).
    static bool ActorAhead(GrAnimActor* actor, const kit::V3d& step);
    // The contact moves' answer to *wanted, halved while refused down to
    // kMinStep: true with the allowed step in *step. A step ending outside
    // keepIn's zones (when given) is refused too, unless its part along x
    // or along z stays in (taken instead); *zoneEdge is set when a step the
    // contact moves allowed left the zones.
    static bool TryStep(GrAnimActor* actor, float speed, const GrAStarPathfinder* keepIn, kit::V3d* wanted,
                        kit::V3d* step, bool* zoneEdge);
    // Counts the failed leg by what refused its last step.
    void CountFailure();
    // True when the step, or the step carried on by kGap, would end in
    // another character's volume: a character's volume changes with its
    // pose (the walk's swing, the fade to standing), so walkers keep that
    // gap. (The contact moves let bodies come closer, up to where their
    // parts meet; the walkers keep their whole volumes apart.)
    static bool TooClose(GrAnimActor* actor, const kit::V3d& step);
    // True when the walker standing on `point` would be inside another
    // walker's volume, and that walker's volume refuses the step straight
    // towards the point.
    static bool HeldOffByTaker(GrAnimActor* actor, const kit::V3d& point);
    // The walker whose volume the step would end in, or null.
    static const Walker* WalkerAhead(GrAnimActor* actor, const kit::V3d& step);
    // Whether this walker makes way for `other`: the one that waited longer
    // since its last way point goes first (ties: the lower address).
    static bool GivesWay(GrAnimActor* actor, const Walker* other);
    // A step of `length` out of the other's way: across the line it walks
    // along, to the side this one stands on, else away from it.
    static bool GiveWay(GrAnimActor* actor, const Walker* other, float speed, const GrAStarPathfinder* keepIn,
                        float length, kit::V3d* wanted, kit::V3d* step);
    // Fades the named animation in (looping) over the one playing.
    void PlayLooped(const BkString& animation);

    WalkStats* m_stats;
    kit::V3d m_target{0.0f, 0.0f, 0.0f};
    float m_speed = 0.0f;
    float m_arrival = kArrival;
    double m_best = 0.0;   // least distance left so far
    float m_stalled = 0.0f;  // seconds since the distance last shrank
    float m_aside = 0.0f;    // seconds of the leg spent going round others
    bool m_detouring = false;  // walking to m_detour first
    bool m_gaveWay = false;    // the last frame stepped out of another's way
    kit::V3d m_detour{0.0f, 0.0f, 0.0f};
    enum Refusal { kNotRefused, kRefusedByLevel, kRefusedByOther, kRefusedByZoneEdge };
    Refusal m_refusedBy = kNotRefused;  // what refused a step of the last frame
    BkString m_walkAnimation;
    BkString m_restAnimation;
};

struct WalkerSettings {
    std::string object;          // animated object resource ID (PRS)
    std::string walkAnimation;   // played while walking
    std::string standAnimation;  // played while standing
    float speed = 0.0f;          // centimetres a second
};

class Walker : public GrAnimActor {
public:
    static constexpr size_t kMaxPoints = 1000;
    // How near a walker comes to a point of a path on the way (centimetres).
    static constexpr float kPassing = 50.0f;
    // Seconds of game time a walker that could reach no point stands
    // before it tries the loop again.
    static constexpr float kRetrySeconds = 5.0f;

    Walker();
    ~Walker() override;

    // Loads the object into the spy's scene (its own colours kept), starts
    // the stand animation and joins the scheduler's active list. False with
    // `error` when the object or the stand animation does not load.
    bool Start(const WalkerSettings& settings, std::string* error);
    // Leaves the scheduler and the scene.
    void Stop();
    // Appends a way point (the first one places the walker); false when the
    // loop is full.
    bool AddPoint(float x, float z);
    // Legs follow the paths of this path finder (held; null: straight);
    // from the next leg on.
    void SetPathFinder(GrAStarPathfinder* finder);
    GrAStarPathfinder* GetPathFinder() const { return m_pathFinder; }
    // The points of the leg under way (its path's points after the start,
    // the way point last) and the one walked to.
    const std::vector<kit::V3d>& GetRoute() const { return m_route; }
    size_t GetRouteAt() const { return m_routeAt; }

    // A leg's route is planned again from where the walker stands at most
    // this many times, when it missed a point of it.
    static constexpr size_t kReplans = 2;

    // Whether the walker at `here` may turn for the route's next point
    // before it reached the one walked to: there is a next one, and the
    // walk to it stays in the path finder's zones.
    bool CanPassOn(const kit::V3d& here) const;

    // The state machine's frame; 1.
    BkInt32 EvaluateState() override;

    const std::vector<kit::V3d>& GetPoints() const { return m_points; }
    size_t GetTarget() const { return m_target; }
    // Way points reached and skipped since the start, and the last reached.
    size_t GetReached() const { return m_reached; }
    size_t GetSkipped() const { return m_skipped; }
    size_t GetLastReached() const { return m_lastReached; }
    // Without a loop to walk (fewer than two points).
    bool IsStopped() const { return m_points.size() < 2; }
    // Standing after every point of the loop failed, until kRetrySeconds
    // passed or a point is added.
    bool IsWaiting() const { return m_waiting; }
    const WalkStats& GetStats() const { return m_stats; }
    // Game seconds since the last way point reached (or the start).
    float GetSecondsSinceReached() const { return m_sinceReached; }
    const WalkerSettings& GetSettings() const { return m_settings; }

    // The walk state's work: one frame of the current leg, and the next
    // point when the leg ended.
    BkInt32 ExecuteWalk();
    // The walk skill's frame went from `from` to `to`: the trail since the
    // last way point reached grows by a point every kTrailSpacing. A walker
    // found elsewhere than the last frame left it (placed) starts its trail
    // afresh there, which leads back to a way point only when it stands on
    // one.
    void NoteWalked(const kit::V3d& from, const kit::V3d& to);
    // The trail walked since the way point last reached, that point first.
    const std::vector<kit::V3d>& GetTrail() const { return m_trail; }
    static constexpr float kTrailSpacing = 25.0f;
    // A trail longer than this (points) leads back nowhere: the walker has
    // wandered kilometres since its last point.
    static constexpr size_t kMaxTrail = 8000;
    // The stand state's work: standing, and the wait's count.
    BkInt32 ExecuteStand();

private:
    // The leg's route to `point` from where the walker stands.
    void PlanRoute(const kit::V3d& point);
    // Starts the walk back along the trail to the way point last reached:
    // false when the trail leads to none (or this leg was the way back).
    bool StartWayBack();
    // The trail starts afresh at `p`; at a way point when `fromPoint`.
    void RestartTrail(const kit::V3d& p, bool fromPoint);

    WalkerSettings m_settings;
    std::unique_ptr<GrStateMachine> m_machine;
    WalkStats m_stats;
    std::vector<kit::V3d> m_points;
    size_t m_target = 0;
    size_t m_reached = 0;
    size_t m_skipped = 0;
    size_t m_lastReached = 0;
    size_t m_failedInRow = 0;
    bool m_legChanged = true;
    bool m_routeChanged = false;  // the next point of the route is to be walked to
    GrAStarPathfinder* m_pathFinder = nullptr;  // one reference
    std::vector<kit::V3d> m_route;
    size_t m_routeAt = 0;
    size_t m_replans = 0;    // routes planned again in this leg
    size_t m_offCourse = 0;  // legs failed at a zone edge or the level, as last seen
    std::vector<kit::V3d> m_trail;
    bool m_trailFromPoint = false;  // m_trail starts at m_points[m_lastReached]
    kit::V3d m_trailEnd{0.0f, 0.0f, 0.0f};  // where the last frame left the walker
    bool m_trailStarted = false;
    bool m_wayBack = false;  // the leg under way walks the trail back
    // The way point whose leg on stranded the walker (it walked back to it
    // after), or kNoPoint.
    static constexpr size_t kNoPoint = size_t(-1);
    size_t m_strandedFrom = kNoPoint;
    bool m_waiting = false;
    float m_waitLeft = 0.0f;  // seconds of the wait left
    GrSkillClock m_waitClock;
    GrSkillClock m_reachClock;
    float m_sinceReached = 0.0f;
    bool m_started = false;
};

// The path finder's path `raw` (its start, one point on each portal it
// crosses, its goal) pulled taut: each crossing moved along its portal to
// where the way through it is shortest, and the crossings the way then
// passes straight through left out. The points stay on the zones' portals.
std::vector<kit::V3d> TautPath(const GrAStarPathfinder& finder, const std::vector<kit::V3d>& raw);

// The walker the console commands made, or null.
Walker* GetWalker();
// The commands' walker leaves (the viewer calls it when it closes).
void RemoveWalker();

}  // namespace levelview
