// A stack whose rows expire: each child is stamped with the game time at
// which it joined, and every activation drops, oldest first, the rows older
// than the lifetime (none while the lifetime is not above 0).
#pragma once

#include "w2dnameditem.h"

#include <vector>

class W2dTimedList : public W2dNamedItem {
public:
    explicit W2dTimedList(const BkString& name);

    // The group's activation (the list, then every child), then the expiry.
    BkInt32 Activate() override;
    // The stack's AddChild; 1 when the child was added, else 0.
    BkInt32 AddChild(W2dGenericItem* child) override;
    // The stack's RemoveChildByName; 1 when a child went, else 0.
    BkInt32 RemoveChildByName(const BkString& name) override;
    BkInt32 RemoveFirst() override;
    // Seconds of game time; -1 (never) at construction. 1.
    virtual BkInt32 SetLifetime(float seconds);

    float GetLifetime() const { return m_lifetime; }
    // One game-clock time per child, in child order.
    const std::vector<BkInt64>& GetStamps() const { return m_stamps; }

protected:
    // The stamps follow the children through every way in and out of the
    // group, so they never fall out of step.
    void ChildAdded(size_t index) override;
    void ChildErased(size_t index) override;

private:
    std::vector<BkInt64> m_stamps;
    float m_lifetime = -1.0f;
};
