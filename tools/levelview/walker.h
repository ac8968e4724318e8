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
// line; when every way point of the loop failed in a row it stands for a
// while (kRetrySeconds of game time) with a line, then tries the loop again:
// another character may have stood in its way. A new point ends the wait.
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

// The name of the walk skill in the walker's skill set.
extern const char* const kWalkSkill;

// What the walk skill counts, for the walker's owner and the tests.
struct WalkStats {
    size_t steps = 0;    // steps taken
    size_t bent = 0;     // steps the contact moves bent along a wall
    size_t refused = 0;  // steps the contact moves refused
    size_t sidesteps = 0;  // steps taken aside, the way ahead refused
};

// One leg of the walk. Parameters (skill set): vector slot 0 the way point
// (its height ignored), numeric slot 0 the speed (centimetres a second),
// numeric slot 1 how near is near enough (kArrival when less),
// string slot 0 the animation played while walking, string slot 1 the one
// the character returns to when the skill leaves. Each frame's stride goes
// through the contact moves in steps of at most kMaxStep, a refused one
// tried again shorter, then aside (turned 90 and 45 degrees, one hand first,
// then the other), so that characters meeting head-on pass. Succeeds within
// kArrival of the point; fails (kErrorStalled) when the distance left has
// not shrunk by kProgress for kStallSeconds of game time.
class WalkToPointSkill : public GrMSState {
public:
    static constexpr float kArrival = 5.0f;
    static constexpr float kProgress = 1.0f;
    static constexpr float kStallSeconds = 1.5f;
    // A step aside starts a way round: to a point kAsideWidth to that side
    // and as far ahead (wider than a character), for at most kAsideSeconds
    // of a leg, which do not count as a stall.
    static constexpr float kAsideWidth = 200.0f;
    static constexpr float kAsideSeconds = 3.0f;
    // The longest step tried at once (centimetres); a refused step is tried
    // again at half its length, down to kMinStep.
    static constexpr float kMaxStep = 25.0f;
    static constexpr float kMinStep = 1.0f;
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
    // The contact moves' answer to *wanted, halved while refused down to
    // kMinStep: true with the allowed step in *step.
    // True when the step would end inside another character's volume (the
    // node ends where it started).
    static bool ActorAhead(GrAnimActor* actor, const kit::V3d& step);
    // A step ending outside keepIn's zones (when given) is refused too.
    static bool TryStep(GrAnimActor* actor, float speed, const GrAStarPathfinder* keepIn, kit::V3d* wanted,
                        kit::V3d* step);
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
    kit::V3d m_detour{0.0f, 0.0f, 0.0f};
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
    const WalkerSettings& GetSettings() const { return m_settings; }

    // The walk state's work: one frame of the current leg, and the next
    // point when the leg ended.
    BkInt32 ExecuteWalk();
    // The stand state's work: standing, and the wait's count.
    BkInt32 ExecuteStand();

private:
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
    bool m_waiting = false;
    float m_waitLeft = 0.0f;  // seconds of the wait left
    GrSkillClock m_waitClock;
    bool m_started = false;
};

// The walker the console commands made, or null.
Walker* GetWalker();
// The commands' walker leaves (the viewer calls it when it closes).
void RemoveWalker();

}  // namespace levelview
