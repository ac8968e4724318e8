// Scenery the hero can break: walls, pillars and decorations. Each is a DOF
// actor with a single model; breaking it is a change of model, asked by the
// destroy-wall skill of whichever class of the family it was given. The
// classes differ by their class records only (a wall and a pillar are also
// decorations).
#pragma once

#include "grdof.h"

class KeDestructiveDecoration : public GrDof {
    BK_DECLARE_CLASS(KeDestructiveDecoration)
public:
    static const BkInt32 s_kind;

    // The named model in place of the current one: the current model is let
    // go (once) and leaves its parent; the new one, when it loads, takes its
    // place (same parent, same placement). A name that does not load leaves
    // the actor without a model. 1.
    BkInt32 ReplaceModel(const char* resourceId);
};

class KeDestructivePillar : public KeDestructiveDecoration {
    BK_DECLARE_CLASS(KeDestructivePillar)
public:
    static const BkInt32 s_kind;
};

class KeDestructiveWall : public KeDestructiveDecoration {
    BK_DECLARE_CLASS(KeDestructiveWall)
public:
    static const BkInt32 s_kind;
};
