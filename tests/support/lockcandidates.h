// Lock candidates for the hero tests: node actors in a scene that the
// scheduler offers to the hero's lock while they are lockable, and the set of
// them a test keeps among the scheduler's active actors. Never linked into
// the program.
#pragma once

#include "skillstandin.h"

#include "grspy.h"

#include "kit/frame.h"

#include <algorithm>
#include <vector>

namespace herotest {

class LockCandidate : public skilltest::NodeActor {
public:
    // `centre`: the bounding sphere's middle in the node's own frame.
    LockCandidate(WScene* scene, const kit::V3d& at, float radius = 50.0f, const kit::V3d& centre = {0, 0, 0})
        : skilltest::NodeActor(skilltest::FrameNode::Create(centre, radius), scene)
    {
        MoveTo(at);
        SetMaxHitPoints(100);
    }
    void MoveTo(const kit::V3d& at)
    {
        GetNode()->GetFrame()->GetMatrix()->pos = at;
        kit::Frame::NotePlacementChange();
    }
    BkInt32 IsLockable() override { return lockable; }
    BkInt32 lockable = 1;
};

// The candidates a test made, held by the scheduler's active list until they
// leave it (all of them when the set goes).
class LockCandidates {
public:
    ~LockCandidates()
    {
        for (LockCandidate* c : m_joined)
            GrSpy::GetInstance()->RemoveActor(c);
    }
    LockCandidate* Join(WScene* scene, const kit::V3d& at)
    {
        auto* c = new LockCandidate(scene, at);
        BkRefCounted::AddRef(c);
        GrSpy::GetInstance()->AddActor(c);
        BkRefCounted::Release(c);
        m_joined.push_back(c);
        return c;
    }
    void Leave(LockCandidate* c)
    {
        m_joined.erase(std::find(m_joined.begin(), m_joined.end(), c));
        GrSpy::GetInstance()->RemoveActor(c);
    }

private:
    std::vector<LockCandidate*> m_joined;
};

}  // namespace herotest
