// A level's static geometry: one kit world (sectors in a BSP tree), owned by
// an engine resource ("W3DWORLD") that also decides when the world's
// potentially visible set (PVS) is made, from which points of view, and how
// it is saved. The PVS data itself is the kit's (kit/pvs.h): it lives inside
// the kit world and travels inside the kit world chunk of the world's file.
//
// Every kit allocation of a world (the world, its PVS data, the rasters of a
// PVS pass, matrices, point-of-view sets) happens with the world pool
// selected (allocator selector 1).
#pragma once

#include "bkroot.h"

#include "kit/types.h"

namespace kit {
class Raster;
class World;
struct Matrix;
}  // namespace kit
class WPovSet;

// The settings every PVS pass reads: one set for the whole program, reset by
// every W3dWorld constructor (the PVS tool sets near and far before its own
// passes).
struct W3dPvsParameters {
    BkReal nearDistance = 10.0f;
    BkReal farDistance = 10000.0f;
    BkInt32 samplingDepth = 2;
};
W3dPvsParameters& W3dGetPvsParameters();

class W3dWorld : public BkRoot {
    BK_DECLARE_CLASS(W3dWorld)
public:
    // No kit world, no point-of-view set, PVS inactive, no rasters.
    W3dWorld();
    // An empty kit world bounded by the box (scenes without a level file);
    // the kit world stays null for a box the kit refuses.
    explicit W3dWorld(const kit::BBox& box);
    ~W3dWorld() override;

    // Worlds are never cloned; Load reads nothing (the world comes from its
    // own file through LoadResource); Save writes nothing.
    BkInt32 CloneInto(BkRoot* target) override;
    BkInt32 Load(BkStream* stream) override;
    BkInt32 Save(BkStream* stream) override;
    // The kit world chunk of the file's kit stream; 1 when a world was read.
    // PVS becomes active exactly when the file carried PVS data.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    // Writes the kit world chunk; 0 when there is no world or the kit could
    // not write it (the resource manager then keeps the old file).
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override;

    // With PVS data: hooks the kit's PVS culling, active = 1, answers 1.
    // Without: active = 0, answers 0.
    BkInt32 EnablePVS();
    void DisablePVS();
    BkInt32 IsPVSActive() const { return m_pvsActive; }

    // Makes the PVS from scratch, then adds every point of view of the set
    // `povSetId` (fetched from the resource manager and kept as the current
    // set), printing its progress. 1 also when that set is already the
    // current one (nothing is redone); 0 when the set cannot be loaded or
    // the rasters cannot be made.
    BkInt32 GeneratePVS(const char* povSetId);
    // Adds one camera position to the PVS and a copy of the matrix to the
    // current set; 0 without a current set or when the kit refuses.
    BkInt32 AddPovToPVS(const kit::Matrix* matrix);
    // A new, empty current set named `povSetId`, and the PVS made again from
    // scratch; answers 1.
    BkInt32 UpdatePVS(const char* povSetId);
    // Saves the current set (if any) to the file its resource ID names.
    void StorePovSet();

    kit::World* GetKitWorld() const { return m_kitWorld; }
    WPovSet* GetPovSet() const { return m_povSet; }
    kit::Raster* GetCameraRaster() const { return m_cameraRaster; }
    kit::Raster* GetZRaster() const { return m_zRaster; }

private:
    BkInt32 CreateRasters();
    void ReleaseRasters();
    void MakeBasePVS();
    void DropPovSet();

    kit::World* m_kitWorld = nullptr;
    WPovSet* m_povSet = nullptr;  // one reference held
    BkInt32 m_pvsActive = 0;
    kit::Raster* m_cameraRaster = nullptr;  // 320 x 200, depth 32, camera; only during a PVS pass
    kit::Raster* m_zRaster = nullptr;       // 320 x 200, z buffer; same life
};
