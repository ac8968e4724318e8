// The engine's material data (kit plug-in 0x123403): the double-sided flag,
// an environment map with its two blend functions, and the animated-material
// record a stored material may carry. Streamed with the material
// (docs/formats.md gives the chunk).
#pragma once

#include "bktypes.h"

#include <string>
#include <vector>

namespace kit {
class Material;
class Texture;
}  // namespace kit

class BkRef;

constexpr BkUInt32 kW3dMaterialPluginId = 0x123403;

// Flags of the material data.
constexpr BkUInt32 kW3dMaterialDoubleSided = 0x1;  // no back-face culling
constexpr BkUInt32 kW3dMaterialEnvMap = 0x2;       // an environment map is attached
constexpr BkUInt32 kW3dMaterialAnimated = 0x4;     // an animated-material record is attached

// Longest animated-material record name (a 256-byte buffer).
constexpr size_t kW3dMaterialRecordNameMax = 255;

// The animated material a stored material names; owned by the material.
struct W3dAnimatedMaterialRecord {
    std::string name;       // the animated-material manager's key
    std::string textureId;  // resource ID of the animated texture
    BkInt32 autoPlay = 0;   // nonzero: starts in timed mode
    // Set on the record of a material read from a stream: that material takes
    // part in animation (a copy's record does not). The manager's entry of the
    // name belongs to one such material at a time.
    bool registered = false;
};

struct W3dMaterialData {
    BkUInt32 flags;
    kit::Texture* envTexture;  // one reference, while kW3dMaterialEnvMap is set
    BkInt32 srcBlend;
    BkInt32 destBlend;
    W3dAnimatedMaterialRecord* record;
};

// What the material data needs of other services. The texture functions go
// to the texture manager by default; the animated-material functions and the
// picked-node list stay null until those services exist (then a record is
// kept without an animated material, and the environment-map commands find
// no nodes).
struct W3dMaterialServices {
    // A texture by name with one reference, or null.
    kit::Texture* (*findTexture)(const char* name) = nullptr;
    // The name a texture is known under ("" for none).
    const char* (*textureName)(const kit::Texture* texture) = nullptr;
    // Called after a stored material with a record was read: creates and
    // registers its animated material.
    void (*addAnimatedMaterial)(kit::Material* material, W3dMaterialData* data) = nullptr;
    // Called when a material lets go of its record (destroyed, or read
    // again): removes the entry of the record's name when it is that
    // material's. The material has already left the registered list.
    void (*removeAnimatedMaterial)(kit::Material* material, const char* name) = nullptr;
    // The picked nodes (references; entries that no longer name a node are
    // released and cleared by the users).
    std::vector<BkRef>* (*pickedNodes)() = nullptr;
};
W3dMaterialServices& W3dGetMaterialServices();
// Back to the defaults described above.
void W3dResetMaterialServices();

// 1 on success, 0 when the kit refuses.
BkInt32 W3dMaterialDataRegister();
// The block of a material (null before registration).
W3dMaterialData* W3dGetMaterialData(kit::Material* material);

// What reading a material with a record does: the record is marked
// registered, the material joins the registered list and the manager (when
// there is one) hears of it.
void W3dRegisterAnimatedMaterial(kit::Material* material);
// The materials whose records are registered and still alive, in the order
// they were read: a manager made later (a renderer started again) takes them
// up, and when a name's entry goes, the next material of that name takes it.
const std::vector<kit::Material*>& W3dRegisteredAnimatedMaterials();

// The copy callback: flags and blends copied; an environment map is attached
// again by name with blends 9 and 10; a record is copied (not registered).
bool W3dMaterialDataCopy(kit::Material* dst, const kit::Material* src, BkInt32 offset, BkInt32 size);

// Drops the current map; an empty name stops there (1); otherwise the texture
// of that name with the two blends (1), or 0 when there is none.
BkInt32 W3dMaterialSetEnvironmentMap(W3dMaterialData* data, const char* name, BkInt32 srcBlend, BkInt32 destBlend);
// The texture / blends while a map is attached; null / 0 otherwise.
kit::Texture* W3dMaterialGetEnvironmentMap(const W3dMaterialData* data);
BkInt32 W3dMaterialGetEnvMapSrcBlend(const W3dMaterialData* data);
BkInt32 W3dMaterialGetEnvMapDestBlend(const W3dMaterialData* data);

// "rwBLENDZERO" 1 ... "rwBLENDSRCALPHASAT" 11, exact case; 0 otherwise.
BkInt32 W3dBlendModeFromName(const char* name);
