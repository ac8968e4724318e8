// What hero tests share, in unit tests and in the stage alike: the skills
// the hero's states name, the states that leave when their skill ends, the
// hero placed by hand, and a seeded soak of random keys and skill outcomes.
// Never linked into the program.
#pragma once

#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "recordingskill.h"

#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grskillset.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace herotest {

// Every skill a hero state names.
inline const std::vector<const char*>& HeroSkillNames()
{
    static const std::vector<const char*> names = {
        "MS_NORMAL_WAIT_WEAPON", "MS_COLLISION_NORMAL_MOVE_WEAPON", "MS_COLLISION_NORMAL_ROTATE_WEAPON",
        "MS_NORMAL_CHANGE_NEXT_WEAPON", "MS_SKARN_STRIKE", "MS_NORMAL_MOVE_WEAPON_IN_DUST",
        "MS_NORMAL_ROTATE_WEAPON_IN_DUST", "MS_NORMAL_WAIT_WEAPON_IN_DUST", "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON",
        "MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON", "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON",
        "MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON", "MS_NORMAL_JUMP_DOWN_THREE_HEIGHT_WEAPON",
        "MS_NORMAL_PREPARE_PUSH_PULL", "MS_NORMAL_PUSH_BOX", "MS_NORMAL_PULL_BOX", "MS_START_CLIMB_LADDER",
        "MS_START_GO_DOWN_LADDER", "MS_LADDER_CLIMB", "MS_LADDER_GO_DOWN", "MS_LADDER_WAIT",
        "MS_LADDER_BOTTOM_QUIT", "MS_LADDER_TOP_QUIT", "MS_CROUCH", "MS_STAND_CROUCHED", "MS_RAISE",
        "MS_DESTROY_WALL", "MS_DIE", "MS_WALL_START_WEAPON", "MS_WALL_WAIT_WEAPON", "MS_WALL_END_WEAPON",
        "MS_WALL_CHANGE_WEAPON", "MS_WALL_STRAFE_WEAPON", "MS_WALL_START_LOOK_LEFT_WEAPON",
        "MS_WALL_START_LOOK_RIGHT_WEAPON", "MS_WALL_LOOK_LEFT_WEAPON", "MS_WALL_LOOK_RIGHT_WEAPON",
        "MS_WALL_END_LOOK_LEFT_WEAPON", "MS_WALL_END_LOOK_RIGHT_WEAPON", "MS_MOVE_ROTATE_PLAYANIM",
        "MS_WALL_START_LOCK_LEFT_WEAPON", "MS_WALL_START_LOCK_RIGHT_WEAPON", "MS_WALL_LOCK_LEFT_WAIT_WEAPON",
        "MS_WALL_LOCK_RIGHT_WAIT_WEAPON", "MS_WALL_END_LOCK_LEFT_WEAPON", "MS_WALL_END_LOCK_RIGHT_WEAPON",
        "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON", "MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON",
        "MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON", "MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON",
        "MS_LOCK_WAIT_WEAPON", "MS_LOCK_MOVE_WEAPON", "MS_LOCK_BACK_PEDAL_WEAPON", "MS_LOCK_STRAFE_LEFT_WEAPON",
        "MS_LOCK_STRAFE_RIGHT_WEAPON", "MS_LOCK_ADJUST_TARGET_WEAPON", "MS_LOCK_CHANGE_TARGET_WEAPON",
    };
    return names;
}

// How far the body the contact moves carry reaches about its axis (22 for
// the sample character: his trunk).
inline float BodyReach(GrActor* actor)
{
    GrCapsule body;
    return GrGetBody(actor->GetNode(), &body) ? body.radius : 0.0f;
}

// The distance between two points across the ground (x and z).
inline float FlatDistance(const kit::V3d& a, const kit::V3d& b) { return std::hypot(b.x - a.x, b.z - a.z); }

// The hero (or any character) placed at `position` facing `facing` (a flat
// vector).
inline void PlaceHero(GrActor* hero, const kit::V3d& position, const kit::V3d& facing)
{
    kit::Frame* frame = hero->GetNode()->GetFrame();
    const float degrees = std::atan2(facing.x, facing.z) * 180.0f / 3.14159265f;
    frame->Rotate({0.0f, 1.0f, 0.0f}, degrees, kit::Combine::Replace);
    frame->Translate(position, kit::Combine::Postcombine);
}

// The states that leave once their skill has ended, with that skill: what a
// soak checks the hero is never kept in after the skill ended.
inline const std::map<BkUInt32, const char*>& StatesLeftWhenTheirSkillEnds()
{
    static const std::map<BkUInt32, const char*> states = {
        {HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON"},
        {HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, "MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON"},
        {HEROSTATE_NORMAL_SKARN_STRIKE, "MS_SKARN_STRIKE"},
        {HEROSTATE_NORMAL_PREPARE_PUSH_PULL, "MS_NORMAL_PREPARE_PUSH_PULL"},
        {HEROSTATE_NORMAL_PUSH_CRATE, "MS_NORMAL_PUSH_BOX"},
        {HEROSTATE_NORMAL_PULL_CRATE, "MS_NORMAL_PULL_BOX"},
        {HEROSTATE_WALL_START_WEAPON, "MS_WALL_START_WEAPON"},
        {HEROSTATE_WALL_CHANGE_WEAPON, "MS_WALL_CHANGE_WEAPON"},
        {HEROSTATE_WALL_END_WEAPON, "MS_WALL_END_WEAPON"},
        {HEROSTATE_WALL_START_LOOK_LEFT_WEAPON, "MS_WALL_START_LOOK_LEFT_WEAPON"},
        {HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON, "MS_WALL_START_LOOK_RIGHT_WEAPON"},
        {HEROSTATE_WALL_END_LOOK_LEFT_WEAPON, "MS_WALL_END_LOOK_LEFT_WEAPON"},
        {HEROSTATE_WALL_END_LOOK_RIGHT_WEAPON, "MS_WALL_END_LOOK_RIGHT_WEAPON"},
        {HEROSTATE_WALL_ROLL_LEFT_WEAPON, "MS_MOVE_ROTATE_PLAYANIM"},
        {HEROSTATE_WALL_ROLL_RIGHT_WEAPON, "MS_MOVE_ROTATE_PLAYANIM"},
        {HEROSTATE_WALL_START_LOCK_LEFT_WEAPON, "MS_WALL_START_LOCK_LEFT_WEAPON"},
        {HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON, "MS_WALL_START_LOCK_RIGHT_WEAPON"},
        {HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, "MS_WALL_END_LOCK_LEFT_WEAPON"},
        {HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, "MS_WALL_END_LOCK_RIGHT_WEAPON"},
        {HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON, "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON"},
        {HEROSTATE_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON, "MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON"},
        {HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON, "MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON"},
        {HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON, "MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON"},
        {HEROSTATE_START_CLIMB_LADDER, "MS_START_CLIMB_LADDER"},
        {HEROSTATE_START_GO_DOWN_LADDER, "MS_START_GO_DOWN_LADDER"},
        {HEROSTATE_LADDER_BOTTOM_QUIT, "MS_LADDER_BOTTOM_QUIT"},
        {HEROSTATE_LADDER_TOP_QUIT, "MS_LADDER_TOP_QUIT"},
        {HEROSTATE_CROUCH, "MS_CROUCH"},
        {HEROSTATE_CROUCHED_STAND, "MS_STAND_CROUCHED"},
        {HEROSTATE_RAISE, "MS_RAISE"},
        {HEROSTATE_DESTROY_WALL, "MS_DESTROY_WALL"},
    };
    return states;
}

// A seeded soak of the hero's state machine, frame by frame: now and then a
// state forced as scripts do (death aside), a few skills given a new outcome
// (running, succeeded, failed with a code; ending once, as a real skill
// started again runs, or in every update), a random set of keys; after the
// frame, how long the hero has been kept in a state that leaves when its
// skill ends, after that skill ended.
class Soak {
public:
    using SkillOf = std::function<RecordingSkill*(const char*)>;
    Soak(unsigned seed, SkillOf skill) : m_random(seed), m_skill(std::move(skill)) {}

    // The state to force before this frame, or 0.
    BkUInt32 Forced()
    {
        if (Percent() >= 1)
            return 0;
        const KeHeroStateName& forced = kKeHeroStateNames[size_t(m_random()) % kKeHeroStateNames.size()];
        return forced.id == HEROSTATE_DIE ? 0 : forced.id;
    }
    void ChangeOutcomes()
    {
        const std::vector<const char*>& names = HeroSkillNames();
        for (int i = 0; i < 3; ++i) {
            RecordingSkill* skill = m_skill(names[size_t(m_random()) % names.size()]);
            const int roll = Percent();
            skill->endOnce = roll % 2 == 0;
            skill->errorCode = 2 + roll % 3;
            skill->outcome = roll < 50   ? RecordingSkill::Outcome::Running
                             : roll < 80 ? RecordingSkill::Outcome::Succeeded
                                         : RecordingSkill::Outcome::Failed;
        }
    }
    // Which of `count` keys are down this frame (each one time in five).
    std::vector<size_t> Keys(size_t count)
    {
        std::vector<size_t> down;
        for (size_t k = 0; k < count; ++k)
            if (Percent() < 20)
                down.push_back(k);
        return down;
    }
    // The frames the hero has been kept in `state` with its skill ended.
    int Kept(GrActor* hero, BkUInt32 state)
    {
        const std::map<BkUInt32, const char*>& leaving = StatesLeftWhenTheirSkillEnds();
        auto waits = leaving.find(state);
        RecordingSkill* skill = waits == leaving.end() ? nullptr : m_skill(waits->second);
        const bool ended = skill && skill->ended && hero->GetSkillSet()->GetCurrent() == skill;
        m_keptFrames = ended && state == m_kept ? m_keptFrames + 1 : (ended ? 1 : 0);
        m_kept = state;
        return m_keptFrames;
    }

private:
    int Percent() { return std::uniform_int_distribution<int>(0, 99)(m_random); }

    std::mt19937 m_random;
    SkillOf m_skill;
    BkUInt32 m_kept = 0;
    int m_keptFrames = 0;
};

}  // namespace herotest
