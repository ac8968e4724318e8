// A loader that refuses a resource and has told why (or told it once before)
// says so here: the resource manager's failed load then adds no line of its
// own ("unable to load"). The sound loaders do it without a sound device.
#pragma once

void ResourceFailureTold();
