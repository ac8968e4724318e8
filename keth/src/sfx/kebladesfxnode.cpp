/*
 * Draws the ribbon behind a blade from a ring of timed samples and puts its maker into the
 * weapons' effect table. PreRender runs before Render each frame: it drops aged samples from the
 * old end, pushes one new sample and keeps m_totalMeasure equal to the sum of the samples'
 * measures. Render only reads the ring, turning it into one triangle strip and using that sum to
 * spread the texture. Ring and sum must change together, which is why samples leave only through
 * DropOldest and DropAll.
 */
#include "sfx/kebladesfxnode.h"

#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"
#include "weapons/keeffecthooks.h"

#include "bklink.h"
#include "bkstopwatch.h"
#include "w3dobject.h"
#include "w3drenderstate.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"

#include "kit/clump.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/immediate.h"
#include "kit/matrix.h"
#include "kit/renderstate.h"
#include "kit/texture.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(kebladesfxnode)

BK_IMPLEMENT_CLASS(KeBladeSfxNode, W3dNode)

namespace {

// A trail whose summed measures are no larger than this is empty.
constexpr double kEmptyMeasure = 0.01;

// No root is taken, so the measures, kEmptyMeasure and kMinimumRate are all in squared units. Long
// steps therefore weigh more: 10 units in one step count 100, in ten equal steps only 10.
float SquaredDistance(const kit::V3d& a, const kit::V3d& b)
{
    const kit::V3d d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

KeBladeSfxNode::KeBladeSfxNode()
{
    m_renderPass = 1;
    m_clump = W3dCreateVisibilityClump(this, m_sphere);
}

KeBladeSfxNode* KeBladeSfxNode::Create()
{
    auto* node = new (std::nothrow) KeBladeSfxNode();
    if (node && !node->Init()) {
        delete node;
        return nullptr;
    }
    return node;
}

KeBladeSfxNode::~KeBladeSfxNode()
{
    // The children go first, while GetFrame can still give the clump's frame.
    RemoveAllChildren();
    KeFxRelease(m_texture);
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

kit::Frame* KeBladeSfxNode::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void KeBladeSfxNode::SetParameters(const kit::V3d& tipOffset, float seconds, const char* texture, BkUInt8 intensity)
{
    // Stored tips are world positions, so a new offset shapes only later samples, while a new
    // duration already decides at the next PreRender which old samples stay.
    m_tipOffset = tipOffset;
    m_trailDuration = KeFxTicks(double(seconds));
    m_intensity = intensity;
    KeFxRelease(m_texture);
    m_texture = KeFxTexture(texture);
}

void KeBladeSfxNode::SetDuration(float seconds, BkUInt8 intensity)
{
    m_trailDuration = KeFxTicks(double(seconds));
    m_intensity = intensity;
}

const KeBladeSfxNode::Sample& KeBladeSfxNode::GetSample(size_t i) const
{
    // Counts back from the newest slot, wrapping at the ring's end: with 16 slots, m_oldest 14 and
    // m_count 5, sample 0 is in slot 2 and sample 4 in slot 14. Needs i < m_count; an empty ring
    // would make the modulo divide by zero.
    return m_ring[(m_oldest + m_count - 1 - i) % m_ring.size()];
}

KeBladeSfxNode::Sample& KeBladeSfxNode::GetSampleRef(size_t i)
{
    return m_ring[(m_oldest + m_count - 1 - i) % m_ring.size()];
}

void KeBladeSfxNode::DropOldest()
{
    // The oldest sample's measure is the step to the next newer one, so exactly that step leaves
    // the sum.
    m_totalMeasure -= m_ring[m_oldest].measure;
    m_oldest = (m_oldest + 1) % m_ring.size();
    --m_count;
    // What is left of the sum after the last moving sample went is rounding.
    if (m_count <= 1)
        m_totalMeasure = 0.0;
}

void KeBladeSfxNode::DropAll()
{
    // The ring keeps its slots, so the next trail reuses the memory.
    m_oldest = 0;
    m_count = 0;
    m_totalMeasure = 0.0;
}

void KeBladeSfxNode::PushNewest(const Sample& sample)
{
    // True for the first push too, when both are 0: the ring gets 16 slots and the copy loop, with
    // its modulo by the old size, does not run.
    if (m_count == m_ring.size()) {
        // Full: the samples move, oldest first, into a ring twice as long.
        std::vector<Sample> grown(m_ring.empty() ? 16 : m_ring.size() * 2);
        for (size_t i = 0; i < m_count; ++i)
            grown[i] = m_ring[(m_oldest + i) % m_ring.size()];
        m_ring.swap(grown);
        m_oldest = 0;
    }
    m_ring[(m_oldest + m_count) % m_ring.size()] = sample;
    ++m_count;
}

void KeBladeSfxNode::PreRender()
{
    kit::Frame* frame = GetFrame();
    if (!frame)
        return;
    const BkInt64 now = W3dGameNow();
    // Samples lie in time order, so the loop can stop at the first one young enough.
    while (m_count > 0 && now - m_ring[m_oldest].time >= m_trailDuration)
        DropOldest();

    const kit::Matrix& world = *frame->GetLTM();
    Sample sample;
    sample.base = world.pos;
    sample.tip = kit::V3dTransformPoint(m_tipOffset, world);
    sample.time = now;
    if (m_count > 0) {
        // The step is stored in the older sample, and before the push, which may replace the ring
        // and leave this reference dangling.
        Sample& newest = Newest();
        newest.measure = SquaredDistance(sample.base, newest.base);
        m_totalMeasure += newest.measure;
    }
    PushNewest(sample);

    // A blade that moves too slowly leaves no trail.
    const double seconds = double(m_trailDuration) / double(BkCounterFrequency ? BkCounterFrequency : 1);
    // With a half-second trail a sum of 4 gives 8 a second and is dropped, while 6 gives 12 and
    // stays. A zero duration has already emptied the ring above, so the sum is 0 and the first
    // test prevents the division by zero.
    if (std::fabs(m_totalMeasure) > kEmptyMeasure && m_totalMeasure / seconds < double(kMinimumRate))
        DropAll();
}

void KeBladeSfxNode::Render()
{
    // Also guards the division by m_totalMeasure below. A sum above the limit implies at least two
    // samples, enough for a strip.
    if (std::fabs(m_totalMeasure) <= kEmptyMeasure || m_count == 0)
        return;
    const BkUInt32 count = BkUInt32(m_count * 2);
    auto* v = static_cast<kit::Im3DVertex*>(W3dAllocFrameVertices(count));
    if (!v)
        return;

    W3dSetBackfaceCulling(0);
    kit::Raster* raster = KeFxRaster(m_texture);
    W3dSetRenderState(kit::rsTextureRaster, reinterpret_cast<intptr_t>(raster));
    if (raster) {
        W3dSetRenderState(kit::rsTextureAddress, kit::AddressClamp);
        W3dSetRenderState(kit::rsTextureFilter, kit::FilterLinear);
    }
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendOne);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendOne);

    const BkUInt8 i = m_intensity;
    const BkUInt32 argb = W3dPackArgb(kit::Rgba{i, i, i, i});
    double swept = 0.0;
    for (size_t k = 0; k < m_count; ++k) {
        const Sample& s = GetSample(k);
        // The newest sample's measure is still 0, so u starts at 0: measures 0, 4 and 12 give u 0,
        // 0.25 and 1.
        swept += s.measure;
        const float u = float(swept / m_totalMeasure);
        W3dSetBeamVertex(v[2 * k], s.base, argb, u, 0.0f);
        W3dSetBeamVertex(v[2 * k + 1], s.tip, argb, u, 1.0f);
    }
    if (kit::Im3DTransform(v, int32_t(count), nullptr, kit::Im3DVertexUV)) {
        kit::Im3DRenderPrimitive(kit::PrimType::TriStrip);
        kit::Im3DEnd();
    }

    W3dSetRenderState(kit::rsSrcBlend, kit::BlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendInvSrcAlpha);
    W3dSetBackfaceCulling(1);
}

void KeBladeSfxNode::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
}

void KeBladeSfxNode::RemoveFromWorld()
{
    // Otherwise a node put back elsewhere soon after would draw a ribbon from its old place to the
    // new one.
    DropAll();
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

// --- the weapons' effect table ---------------------------------------------------

namespace {

W3dNode* CreateBladeTrail(const kit::V3d& tipOffset, float seconds, const char* texture, BkInt32 intensity)
{
    KeBladeSfxNode* trail = KeBladeSfxNode::Create();
    if (!trail)
        return nullptr;
    // This reference belongs to the caller. The intensity below keeps only its low eight bits, so
    // 300 becomes 44.
    BkRefCounted::AddRef(trail);
    trail->SetParameters(tipOffset, seconds, texture, BkUInt8(intensity));
    return trail;
}

void SetBladeTrailDuration(W3dNode* node, float seconds, BkInt32 intensity)
{
    if (auto* trail = BkCast<KeBladeSfxNode>(node))
        trail->SetDuration(seconds, BkUInt8(intensity));
}

}  // namespace

void KeInstallBladeTrailHooks()
{
    KeEffectHooks& hooks = KeGetEffectHooks();
    hooks.createBladeTrail = &CreateBladeTrail;
    hooks.setBladeTrailDuration = &SetBladeTrailDuration;
}
