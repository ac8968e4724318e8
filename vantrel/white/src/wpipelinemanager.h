// The pipeline manager: the fixed set of kit pipelines the renderer draws
// with. Index 0 of each group is the kit's default pipeline of that kind as
// found at set-up; the others are the engine's (w3dpipelines.h):
//   atomic:       1 instance/lights/scatter, 2 dummy, 3 dummy with the PVS test
//   world sector: 1 with the PVS node, 2 instance/lights/scatter
//   material:     1 generic, 2 environment map (installed as the default)
// The renderer switches the default atomic pipeline to 2 or 3 around each
// world render; the pipeline console commands list these under
// "PIPELINE MANAGER".
#pragma once

#include "bktypes.h"

namespace kit {
class Pipeline;
}

class WPipelineManager {
public:
    static constexpr int kAtomicCount = 4;
    static constexpr int kSectorCount = 3;
    static constexpr int kMaterialCount = 3;

    // Created on first use (all fields 0) with WFreePipelineManager in the
    // exit list.
    static WPipelineManager* Instance();
    static WPipelineManager* Get();

    // Fills the three groups, then installs atomic 0, sector 0 and material 2
    // as the kit's defaults; 1 on success, 0 on a missing pipeline or a
    // refused default (the partial groups stay until Destroy).
    BkInt32 Init();
    // Destroys the engine's pipelines (the kit's, at index 0, are the kit's)
    // and frees the groups; answers 1.
    BkInt32 Destroy();

    // Indices are not checked: callers keep to the ranges above.
    kit::Pipeline* GetAtomicPipeline(BkInt32 index) const { return m_atomic[index]; }
    kit::Pipeline* GetSectorPipeline(BkInt32 index) const { return m_sector[index]; }
    kit::Pipeline* GetMaterialPipeline(BkInt32 index) const { return m_material[index]; }
    BkInt32 IsReady() const { return m_ready; }
    // 1 while the groups exist.
    BkInt32 HasPipelines() const { return m_atomic ? 1 : 0; }

    ~WPipelineManager();

private:
    friend void WFreePipelineManager();
    WPipelineManager() = default;

    BkInt32 m_ready = 0;
    kit::Pipeline** m_atomic = nullptr;
    kit::Pipeline** m_sector = nullptr;
    kit::Pipeline** m_material = nullptr;
};

// The exit clean-up: destroys the pipelines, deletes the manager, clears the
// global.
void WFreePipelineManager();
