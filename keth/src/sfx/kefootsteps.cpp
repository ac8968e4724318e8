/*
 * Leaves the traces of a step on a stage: a footprint passed on to the stage the caller gives, and
 * a dust burst for which the running stage is looked up here. The burst's smoke record is built
 * afresh per call and handed to the stage by pointer.
 */
#include "sfx/kefootsteps.h"

#include "sfx/kefxtime.h"

#include "script/kescenaric.h"
#include "stage/kestage.h"

#include "bklink.h"
#include "bkconvert.h"
#include "bkref.h"
#include "bkstopwatch.h"
#include "w3dparticlesemitter.h"

BK_LINK_HOOK(kefootsteps)

void KeAddFootPrint(KeStage* stage, const kit::V3d& position, const kit::V3d& normal, const kit::V3d& forward,
                    BkInt64 lifetime)
{
    if (stage)
        stage->AddFootPrint(position, normal, forward, lifetime);
}

W3dSmokeEmitterParams KeFootDustParams(const std::vector<std::string>*& textures)
{
    // Static because the returned record carries only a pointer to this list, which must stay
    // valid after the function returns.
    static const std::vector<std::string> kTextures{"FO_DUST_TEX"};
    textures = &kTextures;
    W3dSmokeEmitterParams params;
    params.rate = 0.0f;  // the stage emits bursts only
    params.boxA = {-5.0f, 0.0f, -5.0f};
    params.boxB = {5.0f, 0.0f, 5.0f};
    params.lifetime = KeFxTicks(0.8);
    params.rise = 60.0f;
    params.swayAmplitude = 50.0f;
    params.swayFrequency = 0.6f;
    params.size = 2.0f;
    params.growth = 40.0f;
    params.colourStart = {220, 150, 50, 255};
    params.colourEnd = {200, 200, 200, 0};
    params.textures = textures;
    return params;
}

void KeEmitFootDust(const kit::V3d& position)
{
    BkRef hold;
    KeStage* stage = KeRunningStage(hold);
    if (!stage)
        return;
    const std::vector<std::string>* textures = nullptr;
    W3dSmokeEmitterParams params = KeFootDustParams(textures);
    stage->EmitFootDust(kKeFootDustCount, position, &params);
}
