// The common base of scene nodes and billboards: a root object (whose name is
// the object's name) with one flag, 1 from construction. In a scene node the
// flag is the visible-this-frame flag; the particle pools draw an element only
// while its owner's flag is set.
#pragma once

#include "bkroot.h"

class W3dBase : public BkRoot {
    BK_DECLARE_CLASS(W3dBase)
public:
    BkInt32 m_visible = 1;
};
