// The monolog group: the 2D group named "MONOLOG", a band over the full
// screen width whose top edge lies at 85 % of the screen height and which is
// 8 % of it high, in which the speech player shows its subtitles. Built once
// by the front end's start-up, deleted at exit.
#pragma once

#include "w2dnameditem.h"

class RdMonologGroup : public W2dNamedItem {
public:
    RdMonologGroup();
    ~RdMonologGroup() override;
};

// A new group at position (0, 0.85, 0) with size (1.0, 0.08, 0), set through
// the group's own position and size operations; no children.
RdMonologGroup* RdBuildMonologGroup();
// The singleton, or null before the front end has built it (never creates).
RdMonologGroup* RdGetMonologGroup();
// Clean-up callback of the exit list: deletes the group when it is set and
// clears the singleton.
void RdDestroyMonologGroup();
// Start-up: builds the group unless it exists and registers its clean-up.
void RdCreateMonologGroup();
