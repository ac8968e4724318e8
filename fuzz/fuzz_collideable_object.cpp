// Fuzz target: the collideable object file (type "W3DCOLLIDEABLEOBJECT"): a
// kit clump whose atomics without the render flag are its collision
// geometry. What loads must keep only drawn atomics in its clump and the
// collision atomics in its collision clump, and a collision set whose
// levels hold each volume once at its depth and find the volume of every
// atomic they hold; it collides with itself, copies into another object, and
// nothing of the kit is left alive.
#include "fuzz_white.h"

#include "w3dcollideableobject.h"
#include "wcollision.h"
#include "wcollisionset.h"

namespace {

using fuzz::Check;



void CheckSet(WCollisionSet& set)
{
    size_t volumes = 0;
    for (BkInt32 level = 0; level < set.GetLevelCount(); ++level)
        for (WCollisionVolume* v : *set.GetLevel(level)) {
            ++volumes;
            Check(v->m_depth == level && v->m_set == &set, "a volume on the wrong level or of another set");
            if (v->m_atomic)
                Check(set.FindVolumeOfAtomic(v->m_atomic) != nullptr, "a volume's atomic is not found");
        }
    size_t inTree = 0;
    std::vector<WCollisionVolume*> pending;
    if (set.GetRootVolume())
        pending.push_back(set.GetRootVolume());
    while (!pending.empty()) {
        WCollisionVolume* v = pending.back();
        pending.pop_back();
        ++inTree;
        pending.insert(pending.end(), v->m_children.begin(), v->m_children.end());
    }
    Check(volumes == inTree, "the levels do not hold the tree");
}

void CheckLoaded(W3dCollideableObject& o)
{
    kit::Clump* clump = o.GetClump();
    Check(clump != nullptr, "loaded without a clump");
    for (int i = 0; i < clump->AtomicCount(); ++i)
        Check(clump->GetAtomic(i)->GetFlags() & kit::AtomicRender, "a collision-only atomic left in the clump");
    // The collision clump's atomics are drawn by the collision view: they
    // carry both flags once moved.
    if (kit::Clump* collision = o.m_collisionClump)
        for (int i = 0; i < collision->AtomicCount(); ++i)
            Check(collision->GetAtomic(i)->GetFlags() & kit::AtomicCollisionTest, "a collision atomic that collides not");
    CheckSet(o.GetCollisionSet());
    W3dCollideSets(&o.GetCollisionSet(), &o.GetCollisionSet(), 0, -1);
    WSetContacts report;
    if (WCollisionVolume* root = o.GetCollisionSet().GetRootVolume())
        for (BkInt32 level = 0; level <= o.GetCollisionSet().GetLevelCount(); ++level)
            W3dCollideVolumeWithSet(&report, root, &o.GetCollisionSet(), level);
}

}  // namespace

void EnsureInit() { fuzz::StartWhiteOnce(); }
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    W3dCollideableObject* object = W3dCollideableObject::Create();
    if (fuzz::LoadFromBytes(object, data, size, "FUZZ_W3DCOLLIDEABLEOBJECT")) {
        CheckLoaded(*object);
        W3dCollideableObject* copy = W3dCollideableObject::Create();
        if (object->CloneInto(copy)) {
            CheckLoaded(*copy);
            Check(copy->GetClump()->AtomicCount() == object->GetClump()->AtomicCount(), "the copy has other atomics");
            Check(!copy->m_collisionClump == !object->m_collisionClump, "the copy has another collision clump");
        }
        delete copy;
        // Loaded again over itself: the first clump and collision clump go.
        Check(fuzz::LoadFromBytes(object, data, size, "FUZZ_W3DCOLLIDEABLEOBJECT"), "the bytes load only once");
        CheckLoaded(*object);
    }
    fuzz::DeleteLast(object);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    return {
        fuzz::ClumpBytes({{fuzz::FanGeometry(4, 1.0f), fuzz::kDrawn}, {fuzz::FanGeometry(2, 3.0f), kit::AtomicCollisionTest}}),
        fuzz::ClumpBytes({{fuzz::FanGeometry(2, 1.0f), kit::AtomicCollisionTest},
                          {fuzz::FanGeometry(3, 1.0f), kit::AtomicCollisionTest},
                          {fuzz::FanGeometry(1, 1.0f), fuzz::kDrawn}}),
        fuzz::ClumpBytes({{fuzz::FanGeometry(1, 1.0f), fuzz::kDrawn}}),
    };
}
