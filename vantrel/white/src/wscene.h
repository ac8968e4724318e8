// A scene: what a camera looks at. A root node under which everything of the
// scene hangs, and the current level, whose objects are children of the root
// while the level is set.
#pragma once

#include "bkroot.h"

#include "kit/types.h"

class W3dLevel;
class W3dNode;

class WScene : public BkRoot {
    BK_DECLARE_CLASS(WScene)
public:
    // A frame node (W3dFrame) as the root, visible.
    // The first scene installs the scene hooks that put the nodes' clumps
    // into the kit world of their scene's level.
    WScene();
    ~WScene() override;

    // Nothing when `level` is the current level. Otherwise the old level's
    // tree leaves the scene and its objects the root; the new level's join.
    void SetLevel(W3dLevel* level);

    W3dNode* GetRootNode() const { return m_root; }
    W3dLevel* GetLevel() const { return m_level; }

private:
    W3dNode* m_root = nullptr;  // counted references
    W3dLevel* m_level = nullptr;
};
