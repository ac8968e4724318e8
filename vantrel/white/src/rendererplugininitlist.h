// The list of kit plug-in registrations the renderer runs at each start,
// after attaching the kit's world, collision and PVS plug-ins and before the
// kit opens (the kit takes registrations only then). It holds the kit's other
// plug-in attachments (skin, morph, particles, random numbers) and the
// engine's own plug-ins (atomic owner, world-sector data, material data,
// geometry data); the walk stops at the first that fails.
#pragma once

#include "bkcallbacks.h"

class RendererPluginInitList {
public:
    // Created on first use, with WFreeRendererInitCallbacks in the exit list.
    static InitCallbackList* Instance();
};

// The exit clean-up: clears and frees the list, clears the global.
void WFreeRendererInitCallbacks();

// The renderer's extension list, run forward once at each start after the
// frame vertex pool exists (a failure stops the start as the pipeline
// manager's does). Nothing of the engine fills it.
class RendererExtensionList {
public:
    // Created on first use, with WFreeRendererList in the exit list.
    static InitCallbackList* Instance();
};

void WFreeRendererList();
