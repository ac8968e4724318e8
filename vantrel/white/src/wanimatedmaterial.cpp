/*
 * Sets the frames of animated textures on kit materials, chosen by the game clock or by an index.
 * The manager's constructor installs two material data hooks that go through g_manager, so they
 * act on whichever manager is current. From there Add creates an entry per record name, Remove
 * drops it, and Update reads the clock once and hands it to the entries, which ask their
 * WAnimatedTexture for the texture of the elapsed time. The console commands work apart from the
 * manager on one current texture, which must be created or loaded before frames are added or it is
 * saved.
 */
#include "wanimatedmaterial.h"

#include "bkcommand.h"
#include "bkfile.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkvector.h"
#include "resourcemanager.h"
#include "w3ddebugcontext.h"
#include "w3dmaterialdata.h"
#include "wanimatedtexture.h"

#include "kit/material.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

BK_LINK_HOOK(wanimatedmaterial)

WAnimatedTexture* WAnimatedTextureFromResource(BkRoot* object)
{
    // The tag is checked before the cast, so the static_cast only ever sees a "WAT" object. Null
    // falls through to the delete, which does nothing for it.
    if (object && object->GetTypeTag() == "WAT")
        return static_cast<WAnimatedTexture*>(object);
    delete object;  // another type under that ID
    return nullptr;
}

// ---------------------------------------------------------------------------
// WAnimatedMaterial

WAnimatedMaterial::WAnimatedMaterial(kit::Material* material) : m_material(material)
{
    const W3dMaterialData* data = material ? W3dGetMaterialData(material) : nullptr;
    const W3dAnimatedMaterialRecord* record = data ? data->record : nullptr;
    // Without a record the members keep their defaults (manual, no texture, empty name), so Step
    // leaves the material alone.
    if (!record)
        return;
    m_recordName = record->name;
    if (ResourceManager* resources = ResourceManager::Instance()) {
        m_animatedTexture = WAnimatedTextureFromResource(resources->GetLoadedResource(record->textureId.c_str()));
    }
    // This reference keeps the frames alive until the destructor gives it back.
    if (m_animatedTexture)
        BkRefCounted::AddRef(m_animatedTexture);
    m_manual = record->autoPlay == 0 ? 1 : 0;
    m_frameIndex = 0;
    if (m_manual) {
        m_startTime = 0;
        if (m_animatedTexture)
            ShowFrame(0);
    } else {
        // No texture is set yet: the next Step does that, counting elapsed time from here.
        m_startTime = WGameTicks();
    }
}

WAnimatedMaterial::~WAnimatedMaterial()
{
    if (m_animatedTexture)
        BkRefCounted::Release(m_animatedTexture);
}

// Passes the index on unreduced, since GetFrameTexture wraps it: with 4 frames, index 5 shows
// frame 1 and index -1 shows frame 3.
void WAnimatedMaterial::ShowFrame(BkInt32 index)
{
    if (m_animatedTexture && m_material)
        m_material->SetTexture(m_animatedTexture->GetFrameTexture(index));
}

void WAnimatedMaterial::SetFrame(BkInt32 index)
{
    // Stored as given, even when negative or past the last frame; NextFrame brings it back into
    // range.
    m_frameIndex = index;
    m_manual = 1;
    ShowFrame(index);
}

void WAnimatedMaterial::NextFrame()
{
    m_manual = 1;
    // Kept within the frame count so the index never overflows; the frame
    // shown is the same modulo the count.
    const BkInt32 count = m_animatedTexture ? BkInt32(m_animatedTexture->m_frames.size()) : 0;
    m_frameIndex = count > 0 ? BkInt32((BkInt64(m_frameIndex) + 1) % count) : m_frameIndex + 1;
    // The remainder takes the sign of the index, so a negative index set by SetFrame needs
    // lifting: with 3 frames, -5 becomes -4 % 3 = -1, then 2, which is the frame after -5 (frame
    // 1).
    if (m_frameIndex < 0)
        m_frameIndex += count;
    ShowFrame(m_frameIndex);
}

void WAnimatedMaterial::Restart()
{
    // Timed play does not write m_frameIndex, so a NextFrame after this counts on from 0,
    // whichever frame the clock had reached.
    m_frameIndex = 0;
    m_manual = 0;
    m_startTime = WGameTicks();
}

void WAnimatedMaterial::Stop()
{
    m_frameIndex = 0;
    m_manual = 1;
}

void WAnimatedMaterial::Step(BkInt64 now)
{
    // A manual material must be skipped here, or the clock would overwrite the frame chosen by
    // index.
    if (m_manual || !m_animatedTexture || !m_material)
        return;
    // Elapsed ticks, not the clock itself, pick the frame: started at 1000 and stepped at 1500,
    // the material shows the texture of tick 500.
    m_material->SetTexture(m_animatedTexture->GetTextureAtTime(now - m_startTime));
}

// ---------------------------------------------------------------------------
// WAnimatedMaterialManager

namespace {
// Not an owning pointer: the latest constructor sets it and that manager's destructor clears it.
WAnimatedMaterialManager* g_manager = nullptr;

void AddFromMaterialData(kit::Material* material, W3dMaterialData*)
{
    if (g_manager)
        g_manager->Add(material);
}

void RemoveFromMaterialData(kit::Material* material, const char*)
{
    if (g_manager)
        g_manager->Remove(material);
}
}  // namespace

WAnimatedMaterialManager* WAnimatedMaterialManager::Get() { return g_manager; }

WAnimatedMaterialManager::WAnimatedMaterialManager()
{
    m_entries.reserve(100);
    // Set before the hooks and the walk below, so that a material reported while another is being
    // added already finds this manager.
    g_manager = this;
    W3dMaterialServices& services = W3dGetMaterialServices();
    services.addAnimatedMaterial = &AddFromMaterialData;
    services.removeAnimatedMaterial = &RemoveFromMaterialData;
    // By index: adding a material may load resources whose materials join
    // the list as it is walked.
    const std::vector<kit::Material*>& registered = W3dRegisteredAnimatedMaterials();
    for (size_t i = 0; i < registered.size(); ++i)
        Add(registered[i]);
}

WAnimatedMaterialManager::~WAnimatedMaterialManager()
{
    // A manager that a newer one has replaced must leave the pointer and the hooks alone, since
    // they now serve the newer one.
    if (g_manager == this) {
        g_manager = nullptr;
        W3dMaterialServices& services = W3dGetMaterialServices();
        // Cleared only if still ours, so a function installed by other code stays in place.
        if (services.addAnimatedMaterial == &AddFromMaterialData)
            services.addAnimatedMaterial = nullptr;
        if (services.removeAnimatedMaterial == &RemoveFromMaterialData)
            services.removeAnimatedMaterial = nullptr;
    }
    // The entries are moved to a local first, so the loop walks a map that nothing else can reach
    // while the releases run.
    auto entries = std::move(m_entries);
    m_entries.clear();
    for (auto& [name, material] : entries) {
        std::printf("Animated material not destroy : %s!", name.c_str());
        BkRefCounted::Release(material);
    }
}

WAnimatedMaterial* WAnimatedMaterialManager::Add(kit::Material* material)
{
    const W3dMaterialData* data = material ? W3dGetMaterialData(material) : nullptr;
    if (!data || !data->record)
        return nullptr;
    // The name decides, not the material: a second material with the same record name gets the
    // first one's entry and is not animated itself until Remove hands the name on.
    if (WAnimatedMaterial* existing = Find(data->record->name.c_str()))
        return existing;
    auto* animated = new (std::nothrow) WAnimatedMaterial(material);
    if (!animated)
        return nullptr;
    BkRefCounted::AddRef(animated);
    m_entries.emplace(animated->m_recordName, animated);
    return animated;
}

void WAnimatedMaterialManager::Remove(kit::Material* material)
{
    const W3dMaterialData* data = material ? W3dGetMaterialData(material) : nullptr;
    if (!data || !data->record)
        return;
    // A copy, because the name is still compared after the entry has been released.
    const std::string name = data->record->name;
    auto it = m_entries.find(name);
    // The entry may belong to another material of the same name, which must go on animating.
    if (it == m_entries.end() || it->second->m_material != material)
        return;
    WAnimatedMaterial* animated = it->second;
    // Erased before the search below, because Add would otherwise find the old entry and return it
    // instead of creating a new one.
    m_entries.erase(it);
    BkRefCounted::Release(animated);
    // The name's next registered material (a level loaded again before the
    // first one went) animates from now on.
    for (kit::Material* next : W3dRegisteredAnimatedMaterials()) {
        // The material being removed may still be in the registered list, and must not be taken up
        // again.
        const W3dMaterialData* d = next != material ? W3dGetMaterialData(next) : nullptr;
        if (d && d->record && d->record->name == name) {
            Add(next);
            // Leaving at once is required, not just quicker: Add may load resources that extend
            // the list, which would invalidate this loop's iterators.
            break;
        }
    }
}

WAnimatedMaterial* WAnimatedMaterialManager::Find(const char* name) const
{
    auto it = name ? m_entries.find(name) : m_entries.end();
    return it == m_entries.end() ? nullptr : it->second;
}

void WAnimatedMaterialManager::Update()
{
    // Read once, so that all entries are stepped to the same moment.
    const BkInt64 now = WGameTicks();
    for (auto& entry : m_entries)
        entry.second->Step(now);
}

// ---------------------------------------------------------------------------
// Console commands on one current animated texture.

namespace {
WAnimatedTexture*& CurrentAnimatedTexture()
{
    static WAnimatedTexture* current = nullptr;
    return current;
}

// Replaces the current texture, releasing the one it held.
void SetCurrentAnimatedTexture(WAnimatedTexture* texture)
{
    WAnimatedTexture*& current = CurrentAnimatedTexture();
    // Taken before the release below, so that setting the texture that is already current cannot
    // drop its last reference.
    if (texture)
        BkRefCounted::AddRef(texture);
    if (current)
        BkRefCounted::Release(current);
    current = texture;
}
}  // namespace

BK_COMMAND(CmdAnimatedTextureCreate, "AnimatedTextureCreate", " ResourceId, Bool(1/0)")
{
    BkInt32 flag = 0;
    // The count includes index 0, ahead of the command's own arguments: two arguments make 3, and
    // they are read from index 1.
    if (args.Count() != 3 || !BkReadInt32Argument(args, 2, INT32_MIN, INT32_MAX, &flag))
        return 0;
    SetCurrentAnimatedTexture(new (std::nothrow) WAnimatedTexture(args[1], flag));
    return 1;
}

BK_COMMAND(CmdAnimatedTextureAdd, "AnimatedTextureAdd", "time , texturename")
{
    // A frame's time: seconds from 0 within the world's range.
    float seconds = 0.0f;
    if (args.Count() != 3 || !BkReadFloatArgument(args, 1, 0.0f, kBkWorldRange, &seconds))
        return 0;
    WAnimatedTexture* current = CurrentAnimatedTexture();
    if (!current)
        return 0;
    // AddFrame reports a missing texture only in the line it prints; the command answers 1 either
    // way.
    current->AddFrame(args[2].c_str(), seconds);
    return 1;
}

BK_COMMAND(CmdAnimatedTextureSave, "AnimatedTextureSave", " sauvegarde sur disque")
{
    WAnimatedTexture* current = CurrentAnimatedTexture();
    ResourceManager* resources = ResourceManager::Instance();
    if (!current || !resources)
        return 0;
    // The file is the one the resource descriptions give the texture's ID: a
    // path from a data file, which must stay inside the game folder.
    const BkString id = current->GetName();
    const BkString path = resources->GetFilePath(id.c_str());
    if (!path.empty() && !W3dDebugStaysInWorkingFolder(BkDiskPath(path.c_str()))) {
        std::printf("AnimatedTextureSave: %s is outside the game folder, %s not saved\n", path.c_str(), id.c_str());
        return 0;
    }
    return resources->SaveResource(current, id.c_str());
}

BK_COMMAND(CmdAnimatedTextureLoad, "AnimatedTextureLoad", " ResourceId")
{
    if (args.Count() != 2)
        return 0;
    ResourceManager* resources = ResourceManager::Instance();
    // A failed load or a resource of another type leaves no current texture, and
    // AnimatedTextureAdd and AnimatedTextureSave then answer 0 until one is set.
    SetCurrentAnimatedTexture(
        resources ? WAnimatedTextureFromResource(resources->GetLoadedResource(args[1].c_str())) : nullptr);
    return 1;
}
