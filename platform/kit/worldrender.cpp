/*
 * Connects worlds to the render pipelines through the hooks that InstallWorldRendering sets.
 * Drawing a sector runs the default world-sector pipeline on it, while the reader and the light
 * enumerators receive their sector or atomic as an untyped pointer. Lights of both kinds of object
 * pass through Add, which filters them by flag and appends samples to the caller's list. An object
 * outside a world yields no lights.
 */
#include "kit/worldrender.h"

#include "kit/atomic.h"
#include "kit/atomicrender.h"
#include "kit/frame.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/pipeline.h"
#include "kit/pvs.h"
#include "kit/texture.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

namespace kit {

namespace {
bool IsLocal(const Light* l) { return l->GetType() != LightAmbient && l->GetType() != LightDirectional; }

// A light without a frame counts as standing at the origin.
Sphere Reach(Light* l)
{
    Frame* f = l->GetFrame();
    return Sphere{f ? f->GetLTM()->pos : V3d{}, l->GetRadius()};
}

struct Collect {
    std::vector<LightSample>* out;
    uint32_t flag;
};

void Add(Light* l, const Collect& c)
{
    LightSample s;
    // A light that carries the flag is still left out when it cannot be turned into a sample.
    if ((l->GetFlags() & c.flag) && LightSampleFromLight(l, s))
        c.out->push_back(s);
}
}  // namespace

bool ReadWorldSectorInstance(void* object, InstanceSource& out)
{
    WorldSector* s = static_cast<WorldSector*>(object);
    if (!s || !s->GetWorld())
        return false;
    // World space, built once and kept on the device.
    out.hasMatrix = false;
    return ReadInstanceBuffers(SectorMeshBuffers(s), out);
}

void EnumerateWorldSectorLights(void* object, std::vector<LightSample>& out)
{
    WorldSector* s = static_cast<WorldSector*>(object);
    World* w = s ? s->GetWorld() : nullptr;
    if (!w)
        return;
    Collect c{&out, LightLightsWorld};
    w->ForAllGlobalLights(
        [](Light* l, void* d) {
            Add(l, *static_cast<Collect*>(d));
            return l;
        },
        &c);
    s->ForAllLocalLights(
        [](Light* l, void* d) {
            Add(l, *static_cast<Collect*>(d));
            return l;
        },
        &c);
}

void EnumerateAtomicLights(void* object, std::vector<LightSample>& out)
{
    Atomic* a = static_cast<Atomic*>(object);
    World* w = a ? a->GetWorld() : nullptr;
    if (!w)
        return;
    // Ambient and directional lights skip the distance test, having no position to measure from.
    Sphere sphere = a->GetWorldBoundingSphere();
    for (int i = 0; i < w->LightCount(); ++i) {
        Light* l = w->GetLight(i);
        if (IsLocal(l)) {
            Sphere r = Reach(l);
            float d = V3dLength(r.center - sphere.center);
            // Touching spheres count: radii 5 and 2 pass at distance 7. The negated test also
            // drops a light whose distance is NaN.
            if (!(d <= r.radius + sphere.radius))
                continue;
        }
        Add(l, Collect{&out, LightLightsAtomics});
    }
}

WorldSector* RenderSectorThroughPipeline(WorldSector* sector)
{
    if (sector)
        PipelineExecute(DefaultWorldSectorPipeline(), sector);
    return sector;
}

void InstallWorldRendering()
{
    SetWorldSectorRenderer(RenderSectorThroughPipeline);
    SetWorldSectorInstanceReader(ReadWorldSectorInstance);
    SetWorldSectorLightEnumerator(EnumerateWorldSectorLights);
    SetAtomicLightEnumerator(EnumerateAtomicLights);
    SetSectorVisibilityTest([](void* sector) { return PvsSectorVisible(static_cast<WorldSector*>(sector)); });
}

}  // namespace kit
