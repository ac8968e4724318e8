/*
 * Attaches a W3dMaterialData block to kit materials as a plug-in, holding flags, a blend pair, an
 * optional environment map and an optional animated-material record. W3dMaterialDataRegister hands
 * the kit the callbacks that construct, copy, stream and destroy the block; it has to run before
 * W3dGetMaterialData can find one. Textures, animated-material notices and the picked nodes are
 * reached through one replaceable table of services, and materials whose record is registered are
 * also kept in a shared list. The flag bits say whether the map and the record count, so flag and
 * pointer are changed together. Console commands at the end exercise the streaming and edit the
 * maps of picked nodes.
 */
#include "w3dmaterialdata.h"

#include "bkcommand.h"
#include "bklink.h"
#include "bkref.h"
#include "bkreplacefile.h"
#include "w3dnode.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/plugin.h"
#include "kit/stream.h"
#include "kit/texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(w3dmaterialdata)

namespace {

// Without a manager the answer is null, which the callers treat like an unknown texture name.
kit::Texture* ManagerFindTexture(const char* name)
{
    WTextureManager* manager = WTextureManager::Instance();
    return manager ? manager->GetTexture(name) : nullptr;
}

const char* ManagerTextureName(const kit::Texture* texture)
{
    WTextureManager* manager = WTextureManager::Get();
    return manager ? manager->GetTextureName(texture) : "";
}

// Only the two texture hooks are set here; the others keep the struct's own defaults. The code
// below tests a hook before calling it, so a null hook simply skips that service.
W3dMaterialServices DefaultServices()
{
    W3dMaterialServices s;
    s.findTexture = ManagerFindTexture;
    s.textureName = ManagerTextureName;
    return s;
}

// Built on first use, so the table is ready even when another static initialiser asks for it.
W3dMaterialServices& Services()
{
    static W3dMaterialServices services = DefaultServices();
    return services;
}

// Turns a null texture, a missing hook and a null answer into "", because callers pass the result
// straight to strlen or std::string.
const char* NameOf(const kit::Texture* texture)
{
    const char* name = texture && Services().textureName ? Services().textureName(texture) : "";
    return name ? name : "";
}

W3dMaterialData* DataAt(kit::PluginHost* object, int32_t offset)
{
    return static_cast<W3dMaterialData*>(object->PluginData(offset));
}

// Lets go of the map and clears its flag, and can be repeated without harm. The blend words stay
// as they were, which is why their getters test the flag.
void ReleaseEnvMap(W3dMaterialData* data)
{
    if ((data->flags & kW3dMaterialEnvMap) && data->envTexture)
        data->envTexture->Destroy();
    data->envTexture = nullptr;
    data->flags &= ~kW3dMaterialEnvMap;
}

// Null pointers and zero flags from the start let Destruct, StreamRead and DropRecord run on a
// block that was never filled in.
bool Construct(kit::PluginHost* object, int32_t offset, int32_t)
{
    W3dMaterialData* data = DataAt(object, offset);
    data->flags = 0;
    data->envTexture = nullptr;
    data->srcBlend = 0;
    data->destBlend = 0;
    data->record = nullptr;
    return true;
}

// The list does not own its materials. DropRecord takes a material out when its record goes, and
// Destruct calls that, so a destroyed material does not stay listed.
std::vector<kit::Material*>& Registered()
{
    static std::vector<kit::Material*> materials;
    return materials;
}

// Frees the block's record. A registered material leaves the registered
// list first; then the manager drops the name's entry when it is this
// material's (a copy's record never owns one; another material of the name
// may take it over).
void DropRecord(kit::Material* material, W3dMaterialData* data)
{
    if (!data->record)
        return;
    if (data->record->registered) {
        std::vector<kit::Material*>& registered = Registered();
        registered.erase(std::remove(registered.begin(), registered.end(), material), registered.end());
    }
    // This runs before the delete because the name passed to the hook lives inside the record.
    if (Services().removeAnimatedMaterial)
        Services().removeAnimatedMaterial(material, data->record->name.c_str());
    delete data->record;
    data->record = nullptr;
}

// The texture and the record lie outside the plug-in block, so they have to be released here
// before the kit frees the material.
void Destruct(kit::PluginHost* object, int32_t offset, int32_t)
{
    W3dMaterialData* data = DataAt(object, offset);
    ReleaseEnvMap(data);
    DropRecord(static_cast<kit::Material*>(object), data);
    data->flags &= ~kW3dMaterialAnimated;
}

bool Copy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t offset, int32_t size)
{
    return W3dMaterialDataCopy(static_cast<kit::Material*>(dst), static_cast<const kit::Material*>(src), offset,
                               size);
}

// A NUL-terminated string read byte by byte; the stream is bounded by the
// plug-in's chunk, so a string cut off by its end is refused. `max` bounds
// the characters (0: no bound other than the chunk).
bool ReadCString(kit::Stream* stream, std::string* out, size_t max)
{
    // On failure the characters read so far stay in the string, so callers must clear or discard
    // it.
    out->clear();
    for (;;) {
        char c;
        if (stream->Read(&c, 1) != 1)
            return false;
        if (c == '\0')
            return true;
        // The test comes after the terminator check, so a string of exactly the maximum length
        // passes. With a maximum of 3, "abc" and its NUL are accepted, while a fourth character
        // "d" is refused.
        if (max && out->size() >= max)
            return false;
        out->push_back(c);
    }
}

bool WriteCString(kit::Stream* stream, const std::string& text)
{
    // The extra byte is the terminating NUL that ReadCString stops at.
    return stream->Write(text.c_str(), text.size() + 1) == text.size() + 1;
}

// The flags as written: a map or record bit without its data is not written,
// so what is stored always reads back.
BkUInt32 StoredFlags(const W3dMaterialData* data)
{
    BkUInt32 flags = data->flags;
    if (!data->envTexture)
        flags &= ~kW3dMaterialEnvMap;
    if (!data->record)
        flags &= ~kW3dMaterialAnimated;
    return flags;
}

// Reads the three fixed words, then the map's texture name, then the record's name, texture ID and
// auto-play word, the last two groups only when their flag is set. StreamWrite and StreamSize must
// keep the same order and conditions. If the fixed words are cut short, the block keeps what it
// had.
bool StreamRead(kit::Stream* stream, int32_t, kit::PluginHost* object, int32_t offset, int32_t)
{
    W3dMaterialData* data = DataAt(object, offset);
    BkUInt32 flags = 0;
    BkInt32 src = 0, dst = 0;
    if (!stream->ReadUInt32(&flags) || !stream->ReadInt32(&src) || !stream->ReadInt32(&dst)) {
        kit::ReportError("material data: the flags and blend words are cut short");
        return false;
    }
    // A block read twice (a damaged file may repeat the chunk) lets go of
    // what the first read attached.
    ReleaseEnvMap(data);
    data->flags = flags;
    data->srcBlend = src;
    data->destBlend = dst;
    data->envTexture = nullptr;

    if (flags & kW3dMaterialEnvMap) {
        std::string name;
        if (!ReadCString(stream, &name, 0))
            name.clear();
        if (name.empty()) {
            data->flags &= ~kW3dMaterialEnvMap;
            kit::ReportError("material data: the environment map has no texture name");
            return false;
        }
        // An unknown texture is not an error: its name has been consumed, so the stream already
        // stands at the record and reading goes on.
        kit::Texture* texture = Services().findTexture ? Services().findTexture(name.c_str()) : nullptr;
        if (texture)
            data->envTexture = texture;
        else
            data->flags &= ~kW3dMaterialEnvMap;  // an unknown texture drops the map
    }

    if (flags & kW3dMaterialAnimated) {
        // The record is filled while still detached from the block, so a failed read can delete it
        // without touching the registered list.
        auto record = new W3dAnimatedMaterialRecord();
        bool ok = ReadCString(stream, &record->name, kW3dMaterialRecordNameMax);
        if (!ok)
            kit::ReportError("material data: the animated-material name is cut off or longer than %d characters",
                             int(kW3dMaterialRecordNameMax));
        // The name may be empty, but the texture ID may not.
        if (ok && (!ReadCString(stream, &record->textureId, 0) || record->textureId.empty())) {
            kit::ReportError("material data: the animated material has no texture ID");
            ok = false;
        }
        if (ok && !stream->ReadInt32(&record->autoPlay)) {
            kit::ReportError("material data: the animated material's auto-play word is cut short");
            ok = false;
        }
        if (!ok) {
            delete record;
            data->flags &= ~kW3dMaterialAnimated;
            return false;
        }
        auto* material = static_cast<kit::Material*>(object);
        DropRecord(material, data);  // a repeated chunk replaces the first one's entry
        data->record = record;
        // Registration finds the record through the material's block, so this has to come after
        // the record is attached.
        W3dRegisterAnimatedMaterial(material);
    } else {
        // Data without the animated flag also removes a record left by an earlier read, keeping
        // flag and pointer in step.
        DropRecord(static_cast<kit::Material*>(object), data);
    }
    return true;
}

// Every condition uses the filtered flags that were written, not the block's own, so the stored
// bits match the data that follows them. A set bit also guarantees that the pointer used below is
// not null.
bool StreamWrite(kit::Stream* stream, int32_t, const kit::PluginHost* object, int32_t offset, int32_t)
{
    const auto* data = static_cast<const W3dMaterialData*>(object->PluginData(offset));
    const BkUInt32 flags = StoredFlags(data);
    if (!stream->WriteUInt32(flags) || !stream->WriteInt32(data->srcBlend) || !stream->WriteInt32(data->destBlend))
        return false;
    if ((flags & kW3dMaterialEnvMap) && !WriteCString(stream, NameOf(data->envTexture)))
        return false;
    if (flags & kW3dMaterialAnimated) {
        if (!WriteCString(stream, data->record->name) || !WriteCString(stream, data->record->textureId) ||
            !stream->WriteInt32(data->record->autoPlay))
            return false;
    }
    return true;
}

// Must give exactly the bytes StreamWrite produces. The fixed words take 12; a map named "chrome"
// adds 7, making 19; a record with name "fire" and texture ID "tex" adds 5 + 4 + 4, making 32.
int32_t StreamSize(const kit::PluginHost* object, int32_t offset, int32_t)
{
    const auto* data = static_cast<const W3dMaterialData*>(object->PluginData(offset));
    const BkUInt32 flags = StoredFlags(data);
    size_t size = 12;
    if (flags & kW3dMaterialEnvMap)
        size += std::strlen(NameOf(data->envTexture)) + 1;
    if (flags & kW3dMaterialAnimated)
        size += data->record->name.size() + 1 + data->record->textureId.size() + 1 + 4;
    return int32_t(size);
}

// Every material of every atomic of the picked nodes that still exist;
// entries naming nothing are released and cleared.
template <class Fn>
void ForPickedMaterials(Fn fn)
{
    std::vector<BkRef>* picked = Services().pickedNodes ? Services().pickedNodes() : nullptr;
    if (!picked)
        return;
    for (BkRef& ref : *picked) {
        if (!ref.IsValid())
            continue;  // IsValid released and cleared it
        W3dNode* node = BkCast<W3dNode>(ref.Object());
        if (!node)
            continue;
        // A lambda without captures converts to a plain callback, so the caller's function travels
        // through the void pointer. A material used by several atomics is passed once for each
        // use, so the function must bear being repeated on the same block.
        node->ForAllAtomics(
            [](W3dNode*, kit::Atomic* atomic, void* f) {
                kit::Geometry* geometry = atomic->GetGeometry();
                if (!geometry)
                    return BkInt32(1);
                for (int i = 0; i < geometry->MaterialCount(); ++i)
                    if (W3dMaterialData* data = W3dGetMaterialData(geometry->GetMaterial(i)))
                        (*static_cast<Fn*>(f))(data);
                return BkInt32(1);
            },
            &fn);
    }
}

}  // namespace

// Answers the live table, so a hook changed through the reference takes effect at the next call.
W3dMaterialServices& W3dGetMaterialServices() { return Services(); }

// Assigns over the same object, so references handed out earlier stay valid; hooks installed by
// others are lost, while the list of registered materials is untouched.
void W3dResetMaterialServices() { Services() = DefaultServices(); }

// Can be called repeatedly: the record's registered mark keeps a material from being listed twice.
// A material without a record is ignored.
void W3dRegisterAnimatedMaterial(kit::Material* material)
{
    W3dMaterialData* data = W3dGetMaterialData(material);
    if (!data || !data->record || data->record->registered)
        return;
    // Mark and list are updated before the hook runs, so a hook that asks for registration again
    // changes nothing.
    data->record->registered = true;
    Registered().push_back(material);
    if (Services().addAnimatedMaterial)
        Services().addAnimatedMaterial(material, data);
}

// This is the live list, and registering or destroying an animated material changes it; copy it
// before a loop that may do either.
const std::vector<kit::Material*>& W3dRegisteredAnimatedMaterials() { return Registered(); }

// Answers 1 only when both steps succeed and the stream callbacks were attached to the same offset
// as the block itself.
BkInt32 W3dMaterialDataRegister()
{
    const int32_t offset = kit::RegisterPlugin(kit::ObjectKind::Material, int32_t(sizeof(W3dMaterialData)),
                                               kW3dMaterialPluginId, Construct, Destruct, Copy);
    if (offset < 0)
        return 0;
    return kit::RegisterPluginStream(kit::ObjectKind::Material, kW3dMaterialPluginId, StreamRead, StreamWrite,
                                     StreamSize) == offset
               ? 1
               : 0;
}

// The offset is asked for on each call rather than kept, and a negative one, meaning the plug-in
// is not registered, gives null.
W3dMaterialData* W3dGetMaterialData(kit::Material* material)
{
    if (!material)
        return nullptr;
    const int32_t offset = kit::GetPluginOffset(kit::ObjectKind::Material, kW3dMaterialPluginId);
    return offset < 0 ? nullptr : DataAt(material, offset);
}

// Expects a destination block that holds no texture or record, since both pointers are overwritten
// without being released.
bool W3dMaterialDataCopy(kit::Material* dst, const kit::Material* src, BkInt32 offset, BkInt32)
{
    W3dMaterialData* to = DataAt(dst, offset);
    const auto* from = static_cast<const W3dMaterialData*>(src->PluginData(offset));
    // The copy starts with neither texture nor record of its own.
    to->flags = from->flags & ~(kW3dMaterialEnvMap | kW3dMaterialAnimated);
    to->srcBlend = from->srcBlend;
    to->destBlend = from->destBlend;
    to->envTexture = nullptr;
    to->record = nullptr;
    // Each block destroys the texture it points to, so the copy looks the texture up again by name
    // instead of taking the source's pointer. If the lookup fails, the copy has no map.
    if ((from->flags & kW3dMaterialEnvMap) && from->envTexture)
        W3dMaterialSetEnvironmentMap(to, NameOf(from->envTexture), 9, 10);
    if ((from->flags & kW3dMaterialAnimated) && from->record) {
        // The record is duplicated because each block deletes its own. The copied registered mark
        // must be cleared, as the copy is not in the list and could otherwise not be registered
        // later.
        to->record = new W3dAnimatedMaterialRecord(*from->record);
        to->record->registered = false;  // the source keeps its entry
        to->flags |= kW3dMaterialAnimated;
    }
    return true;
}

// The old map goes first, whatever follows: a null or empty name just removes it and answers 1,
// while an unknown name answers 0 and leaves no map either. The blend words change only when a
// texture was found. The name must not point into the texture being released.
BkInt32 W3dMaterialSetEnvironmentMap(W3dMaterialData* data, const char* name, BkInt32 srcBlend, BkInt32 destBlend)
{
    if (!data)
        return 0;
    if (data->flags & kW3dMaterialEnvMap)
        ReleaseEnvMap(data);
    if (!name || !*name)
        return 1;
    kit::Texture* texture = Services().findTexture ? Services().findTexture(name) : nullptr;
    if (!texture)
        return 0;
    data->envTexture = texture;
    data->flags |= kW3dMaterialEnvMap;
    data->srcBlend = srcBlend;
    data->destBlend = destBlend;
    return 1;
}

kit::Texture* W3dMaterialGetEnvironmentMap(const W3dMaterialData* data)
{
    return data && (data->flags & kW3dMaterialEnvMap) ? data->envTexture : nullptr;
}

// A removed map leaves its blend words behind, so the flag decides whether they still mean
// anything; 0 stands for no map.
BkInt32 W3dMaterialGetEnvMapSrcBlend(const W3dMaterialData* data)
{
    return data && (data->flags & kW3dMaterialEnvMap) ? data->srcBlend : 0;
}

BkInt32 W3dMaterialGetEnvMapDestBlend(const W3dMaterialData* data)
{
    return data && (data->flags & kW3dMaterialEnvMap) ? data->destBlend : 0;
}

// The answer is the position in the table counted from 1, so the order of the names is
// significant: "rwBLENDZERO" gives 1 and "rwBLENDDESTCOLOR", at index 8, gives 9. Case matters,
// and 0 means null or unknown.
BkInt32 W3dBlendModeFromName(const char* name)
{
    static const char* const kNames[] = {"rwBLENDZERO",        "rwBLENDONE",         "rwBLENDSRCCOLOR",
                                         "rwBLENDINVSRCCOLOR", "rwBLENDSRCALPHA",    "rwBLENDINVSRCALPHA",
                                         "rwBLENDDESTALPHA",   "rwBLENDINVDESTALPHA", "rwBLENDDESTCOLOR",
                                         "rwBLENDINVDESTCOLOR", "rwBLENDSRCALPHASAT"};
    if (!name)
        return 0;
    // The bound must equal the number of names in the table.
    for (int i = 0; i < 11; ++i)
        if (std::strcmp(name, kNames[i]) == 0)
            return i + 1;
    return 0;
}

// Writes a material with the double-sided flag set to "testmaterial", the file
// testmaterialpluginread opens. Without the plug-in there is no block, and the printed property is
// 0 both times.
BK_COMMAND(CmdTestMaterialPluginWrite, "testmaterialpluginwrite", "")
{
    kit::Material* material = kit::Material::Create();
    if (!material) {
        std::printf("ERROR creating the material\n");
        return 1;
    }
    W3dMaterialData* data = W3dGetMaterialData(material);
    std::printf("Just after creation, material's double sided property = %i\n",
                data ? int(data->flags & kW3dMaterialDoubleSided) : 0);
    if (data)
        data->flags |= kW3dMaterialDoubleSided;
    std::printf("we set it to DOUBLESIDED so now the material's double sided property = %i\n",
                data ? int(data->flags & kW3dMaterialDoubleSided) : 0);
    // "testmaterial" is replaced only when the whole material was written.
    if (BkReplaceFileThroughKitStream("testmaterial", [&](kit::Stream* stream) { return material->StreamWrite(stream); }))
        std::printf("the material has been serialized\n");
    else
        std::printf("ERROR serializing the material\n");
    material->Destroy();
    std::printf("the material has been destroyed\n");
    return 1;
}

// Run after testmaterialpluginwrite, this shows whether the flag survived the round trip through
// the plug-in's stream callbacks. Each failure prints its own line and ends the command early.
BK_COMMAND(CmdTestMaterialPluginRead, "testmaterialpluginread", "")
{
    std::unique_ptr<kit::Stream> stream = kit::Stream::OpenFile("testmaterial", kit::StreamAccess::Read);
    if (!stream) {
        std::printf("ERROR opening the stream for reading\n");
        return 1;
    }
    std::printf("stream opened\n");
    uint32_t size = 0, version = 0;
    if (!stream->FindChunk(kit::ChunkMaterial, &size, &version)) {
        std::printf("unable to find material chunk\n");
        return 1;
    }
    std::printf("found material chunk\n");
    kit::Material* material = kit::Material::StreamRead(stream.get());
    if (!material) {
        std::printf("ERROR reading the material from the stream\n");
        return 1;
    }
    std::printf("loaded the material\n");
    W3dMaterialData* data = W3dGetMaterialData(material);
    std::printf("the material's double sided property = %i\n", data ? int(data->flags & kW3dMaterialDoubleSided) : 0);
    material->Destroy();
    std::printf("the material has been destroyed\n");
    return 1;
}

BK_COMMAND(CmdTestEnvMap, "testenvmap", "")
{
    // Any argument count other than 2 leaves the name empty, which removes the map from the picked
    // materials. The blend pair 9 and 10 matches "rwBLENDDESTCOLOR" and "rwBLENDINVDESTCOLOR" in
    // W3dBlendModeFromName.
    const std::string name = args.Count() == 2 ? args[1] : std::string();
    ForPickedMaterials([&](W3dMaterialData* data) { W3dMaterialSetEnvironmentMap(data, name.c_str(), 9, 10); });
    return 1;
}

BK_COMMAND(CmdEnvMapBlendSrc, "envmapblendsrc", "")
{
    if (args.Count() != 2)
        return 1;
    const BkInt32 blend = W3dBlendModeFromName(args[1].c_str());
    ForPickedMaterials([&](W3dMaterialData* data) {
        // The name is copied into a string because setting the map releases the current texture
        // before looking the name up again. A material without a map yields an empty name and
        // stays as it is.
        const std::string name = NameOf(W3dMaterialGetEnvironmentMap(data));
        // The other blend word is read while the arguments are evaluated, before the release
        // clears the flag its getter tests.
        W3dMaterialSetEnvironmentMap(data, name.c_str(), blend, W3dMaterialGetEnvMapDestBlend(data));
    });
    return 1;
}

// Mirrors envmapblendsrc with the source word kept. An unknown blend name is stored as 0 and not
// refused.
BK_COMMAND(CmdEnvMapBlendDest, "envmapblenddest", "")
{
    if (args.Count() != 2)
        return 1;
    const BkInt32 blend = W3dBlendModeFromName(args[1].c_str());
    ForPickedMaterials([&](W3dMaterialData* data) {
        const std::string name = NameOf(W3dMaterialGetEnvironmentMap(data));
        W3dMaterialSetEnvironmentMap(data, name.c_str(), W3dMaterialGetEnvMapSrcBlend(data), blend);
    });
    return 1;
}
