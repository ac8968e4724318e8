// The blade trail: the glowing ribbon a swung blade leaves behind. Every frame
// the node is visible it samples the blade's base (its own origin) and tip
// (an offset in its own frame) and keeps the samples of the last trail
// duration, newest first. Each sample's measure is the squared distance from
// its base to the base of the next newer one; a trail whose summed measures
// per trail second fall below the minimum rate is dropped whole, so a slowly
// moving blade leaves nothing. The ribbon is one additive triangle strip of
// two vertices per sample (base v = 0, tip v = 1) whose u runs from 0 at the
// blade to 1 at the tail along the swept measure, coloured (i, i, i, i) by
// the intensity byte. Drawn in render pass 1. The weapons make it through
// their effect table and hang it under the blade.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <vector>

namespace kit {
class Clump;
class Texture;
}  // namespace kit

class KeBladeSfxNode : public W3dNode {
    BK_DECLARE_CLASS(KeBladeSfxNode)
public:
    struct Sample {
        kit::V3d base;
        kit::V3d tip;
        BkInt64 time = 0;
        float measure = 0.0f;
    };

    // Below this many squared units per trail second the trail is dropped.
    static constexpr float kMinimumRate = 10.0f;

    static KeBladeSfxNode* Create();
    ~KeBladeSfxNode() override;

    // The tip in the node's frame, how long a sample stays, the ribbon's
    // texture (none: untextured) and its intensity.
    void SetParameters(const kit::V3d& tipOffset, float seconds, const char* texture, BkUInt8 intensity);
    // A new trail duration and intensity.
    void SetDuration(float seconds, BkUInt8 intensity);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    // Takes this frame's sample and drops what has aged or moves too slowly.
    void PreRender() override;
    void Render() override;
    void AddToWorld() override;
    // Also drops every sample.
    void RemoveFromWorld() override;

    size_t GetSampleCount() const { return m_count; }
    // Sample i, 0 the newest.
    const Sample& GetSample(size_t i) const;
    double GetTotalMeasure() const { return m_totalMeasure; }
    BkInt64 GetTrailDuration() const { return m_trailDuration; }
    BkUInt8 GetIntensity() const { return m_intensity; }
    const kit::V3d& GetTipOffset() const { return m_tipOffset; }
    kit::Texture* GetTexture() const { return m_texture; }

protected:
    KeBladeSfxNode();

private:
    void DropOldest();
    void DropAll();
    void PushNewest(const Sample& sample);
    Sample& Newest() { return GetSampleRef(0); }
    Sample& GetSampleRef(size_t i);

    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 100.0f};
    kit::Clump* m_clump = nullptr;
    kit::V3d m_tipOffset{0.0f, 0.0f, 0.0f};
    BkInt64 m_trailDuration = 0;
    BkUInt8 m_intensity = 0;
    kit::Texture* m_texture = nullptr;  // one reference
    // A ring of samples from m_oldest on, m_count of them; it grows only
    // when full, so a running trail allocates nothing.
    std::vector<Sample> m_ring;
    size_t m_oldest = 0;
    size_t m_count = 0;
    double m_totalMeasure = 0.0;
};

// Puts the blade trail into the weapons' effect table (front end start-up).
void KeInstallBladeTrailHooks();
