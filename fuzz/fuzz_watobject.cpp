// Fuzz target: the animated-texture object file (type "WATOBJECT"): one kit
// clump chunk. What loads must have its clump, name itself the owner of every
// atomic and have a bounding radius that is no less than 0; its walks visit
// each atomic once and each atomic's frame after the clump's; given an
// animation, every atomic with a material shows the animation's frame of the
// moment in material 0; its copy has a clump of its own with as many
// atomics, the same sphere and the same animation. What does not load stays
// empty with a radius of 100. Nothing of the kit is left alive.
#include "fuzz_white.h"

#include "sfx/watobject.h"

#include "bkroot.h"
#include "w3dtimedquad.h"
#include "wanimatedtexture.h"

#include "kit/texture.h"

#include <cstring>

namespace {

using fuzz::Check;

constexpr uint64_t kFrameTicks = 1000;

BkInt32 CountAtomic(W3dNode*, kit::Atomic*, void* data)
{
    ++*static_cast<int*>(data);
    return 1;
}

BkInt32 CountFrame(W3dNode*, kit::Frame*, void* data)
{
    ++*static_cast<int*>(data);
    return 1;
}

void CheckLoaded(WATObject& o)
{
    kit::Clump* clump = o.GetClump();
    Check(clump != nullptr, "loaded without a clump");
    Check(o.GetFrame() == clump->GetFrame(), "the frame is not the clump's");
    Check(!(o.GetBoundingSphere()->radius < 0.0f), "a negative bounding radius");
    for (int i = 0; i < clump->AtomicCount(); ++i)
        Check(W3dGetAtomicOwner(clump->GetAtomic(i)) == &o, "an atomic owned by another");
    int atomics = 0;
    Check(o.ForAllAtomics(CountAtomic, &atomics) == 1 && atomics == clump->AtomicCount(), "the atomic walk");
    int frames = 0;
    o.ForAllFrames(CountFrame, &frames);
    Check(frames == 1 + clump->AtomicCount(), "the frame walk");
}

// Material 0 of every atomic that has one shows the texture.
void CheckShows(WATObject& o, kit::Texture* texture)
{
    kit::Clump* clump = o.GetClump();
    for (int i = 0; i < clump->AtomicCount(); ++i) {
        kit::Geometry* g = clump->GetAtomic(i)->GetGeometry();
        if (g && g->MaterialCount() > 0 && g->GetMaterial(0))
            Check(g->GetMaterial(0)->GetTexture() == texture, "material 0 does not show the frame");
    }
}

}  // namespace

void EnsureInit() { fuzz::StartWhiteOnce(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    WATObject* object = WATObject::Create();
    if (!fuzz::LoadFromBytes(object, data, size, "FUZZ_WATOBJECT")) {
        Check(!object->GetClump() && !object->GetFrame(), "a refused stream left a clump");
        Check(object->GetBoundingSphere()->radius == 100.0f, "a refused stream changed the sphere");
        fuzz::DeleteLast(object);
        return 0;
    }
    CheckLoaded(*object);
    Check(object->GetAnimation() == nullptr, "an animation no resource describes");
    // Two frames, each kFrameTicks long, looping.
    kit::Texture* textures[2] = {kit::Texture::Create(nullptr), kit::Texture::Create(nullptr)};
    auto* animation = new WAnimatedTexture("FUZZ_WAT", 1);
    BkRefCounted::AddRef(animation);
    for (kit::Texture* texture : textures)
        animation->AppendFrame(texture, kFrameTicks);
    object->SetAnimation(animation);
    object->PreRender();
    kit::Texture* shown = animation->GetTextureAtTime(W3dGameNow() - object->GetStartTime());
    Check(shown == textures[0] || shown == textures[1], "no frame of the animation");
    CheckShows(*object, shown);

    WATObject* copy = WATObject::Create();
    if (object->CloneInto(copy)) {
        CheckLoaded(*copy);
        Check(copy->GetClump() != object->GetClump(), "the copy shares the clump");
        Check(copy->GetClump()->AtomicCount() == object->GetClump()->AtomicCount(), "the copy has other atomics");
        Check(std::memcmp(copy->GetBoundingSphere(), object->GetBoundingSphere(), sizeof(kit::Sphere)) == 0,
              "the copy has another sphere");
        Check(copy->GetAnimation() == animation, "the copy has another animation");
        copy->PreRender();
        CheckShows(*copy, animation->GetTextureAtTime(W3dGameNow() - copy->GetStartTime()));
    }
    delete copy;
    object->SetAnimation(nullptr);
    BkRefCounted::Release(animation);
    for (kit::Texture* texture : textures)
        texture->Destroy();
    // Loaded again over itself: the first clump goes.
    Check(fuzz::LoadFromBytes(object, data, size, "FUZZ_WATOBJECT"), "the bytes load only once");
    CheckLoaded(*object);
    fuzz::DeleteLast(object);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    return {
        fuzz::ClumpBytes({{fuzz::FanGeometry(4, 1.0f), fuzz::kDrawn}}),
        fuzz::ClumpBytes({{fuzz::FanGeometry(2, 3.0f), kit::AtomicRender},
                          {fuzz::FanGeometry(1, 1.0f), fuzz::kDrawn},
                          {fuzz::FanGeometry(3, 2.0f, 2), kit::AtomicRender}}),
        fuzz::ClumpBytes({}),
    };
}
