/*
 * Registers W3dBase with the class system under BkRoot; it has no other out-of-line code.
 */
#include "w3dbase.h"

#include "bklink.h"

BK_LINK_HOOK(w3dbase)

BK_IMPLEMENT_CLASS(W3dBase, BkRoot)
