/*
 * Holds the one shared hook table, built on first use.
 */
#include "weapons/keeffecthooks.h"

#include "bklink.h"

BK_LINK_HOOK(keeffecthooks)

KeEffectHooks& KeGetEffectHooks()
{
    static KeEffectHooks hooks;
    return hooks;
}
