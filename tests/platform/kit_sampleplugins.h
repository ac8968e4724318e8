// Plug-ins of the kind the engine registers, used by the kit tests: an atomic
// owner block that is not streamed and is cleared on copy, per-triangle and
// per-vertex words of a geometry whose counts come from the object, a flags
// word on materials and a tag on frames.
#pragma once

#include "kit/plugin.h"

#include <cstdint>

namespace kittest {

constexpr uint32_t kOwnerId = 0x123401;
constexpr uint32_t kGeometryDataId = 0x123406;
constexpr uint32_t kMaterialFlagsId = 0x123403;
constexpr uint32_t kFrameTagId = 0x7E57;

struct OwnerBlock {
    void* owner;
    uint32_t collision;
};

struct WordsBlock {
    uint32_t* triangleWords;
    uint32_t* vertexWords;
};

struct SampleOffsets {
    int32_t owner = -1;
    int32_t geometryData = -1;
    int32_t materialFlags = -1;
    int32_t frameTag = -1;
};

// Registers the four sample plug-ins; answers their offsets.
SampleOffsets RegisterSamplePlugins();
// Calls made to the callbacks since the last reset.
struct PluginCalls {
    int constructed = 0;
    int destroyed = 0;
    int copied = 0;
    int read = 0;
    int written = 0;
};
PluginCalls& Calls();

OwnerBlock* Owner(kit::PluginHost* atomic);
WordsBlock* Words(kit::PluginHost* geometry);
uint32_t* MaterialFlags(kit::PluginHost* material);
uint32_t* FrameTag(kit::PluginHost* frame);

}  // namespace kittest
