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
//
// A way point it cannot reach (no progress for a while) is skipped with a
// line; when every way point of the loop failed in a row it stops with a
// line, until a new point is added.
#pragma once

#include "granimactor.h"
#include "grmsstate.h"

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
};

// One leg of the walk. Parameters (skill set): vector slot 0 the way point
// (its height ignored), numeric slot 0 the speed (centimetres a second),
// string slot 0 the animation played while walking, string slot 1 the one
// the character returns to when the skill leaves. Each frame's stride goes
// through the contact moves in steps of at most kMaxStep, a refused one
// tried again shorter. Succeeds within
// kArrival of the point; fails (kErrorStalled) when the distance left has
// not shrunk by kProgress for kStallSeconds of game time.
class WalkToPointSkill : public GrMSState {
public:
    static constexpr float kArrival = 5.0f;
    static constexpr float kProgress = 1.0f;
    static constexpr float kStallSeconds = 1.5f;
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
    // Fades the named animation in (looping) over the one playing.
    void PlayLooped(const BkString& animation);

    WalkStats* m_stats;
    kit::V3d m_target{0.0f, 0.0f, 0.0f};
    float m_speed = 0.0f;
    double m_best = 0.0;   // least distance left so far
    float m_stalled = 0.0f;  // seconds since the distance last shrank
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

    // The state machine's frame; 1.
    BkInt32 EvaluateState() override;

    const std::vector<kit::V3d>& GetPoints() const { return m_points; }
    size_t GetTarget() const { return m_target; }
    // Way points reached and skipped since the start, and the last reached.
    size_t GetReached() const { return m_reached; }
    size_t GetSkipped() const { return m_skipped; }
    size_t GetLastReached() const { return m_lastReached; }
    bool IsStopped() const { return m_stopped || m_points.size() < 2; }
    const WalkStats& GetStats() const { return m_stats; }
    const WalkerSettings& GetSettings() const { return m_settings; }

    // The walk state's work: one frame of the current leg, and the next
    // point when the leg ended.
    BkInt32 ExecuteWalk();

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
    bool m_stopped = false;
    bool m_started = false;
};

// The walker the console commands made, or null.
Walker* GetWalker();
// The commands' walker leaves (the viewer calls it when it closes).
void RemoveWalker();

}  // namespace levelview
