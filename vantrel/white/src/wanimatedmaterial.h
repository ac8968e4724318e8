// Animated materials: a kit material of a level or model whose texture
// follows an animated texture, either timed (the frame shown is the one of
// the game time elapsed since it started) or manual (a frame index set by
// script). A material becomes animated when its material data carries an
// animated-material record (w3dmaterialdata.h): reading such a material hands
// it to the renderer's manager, which keeps one animated material per record
// name and steps the timed ones every frame (WRenderer::ClearScreen).
#pragma once

#include "bkroot.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kit {
class Material;
}

class WAnimatedTexture;

class WAnimatedMaterial : public BkRoot {
public:
    // Reads the material's record: the name, the animated texture fetched by
    // its resource ID (may be null), manual when the record's auto-play word
    // is 0 (the material then shows frame 0), else timed from now.
    explicit WAnimatedMaterial(kit::Material* material);
    // Releases the animated texture.
    ~WAnimatedMaterial() override;

    // Manual from now on, showing frame index modulo the frame count.
    void SetFrame(BkInt32 index);
    // Manual from now on, one frame further.
    void NextFrame();
    // Timed again from frame 0 at the current game time (the next manager
    // step shows it).
    void Restart();
    // Manual on index 0; the material keeps the texture it shows.
    void Stop();
    // A timed material with an animated texture shows the frame of `now`
    // (game ticks).
    void Step(BkInt64 now);

    kit::Material* m_material = nullptr;            // not owned
    WAnimatedTexture* m_animatedTexture = nullptr;  // one reference held; may be null
    BkInt32 m_manual = 1;
    BkInt32 m_frameIndex = 0;
    BkInt64 m_startTime = 0;  // game ticks
    BkString m_recordName;

private:
    void ShowFrame(BkInt32 index);
};

class WAnimatedMaterialManager : public BkRoot {
public:
    // The manager the material data reports to: the last one created that is
    // still alive (the renderer's).
    static WAnimatedMaterialManager* Get();

    // Hooks the material data's animated-material functions to this manager
    // and takes up the registered materials still alive (those of a renderer
    // started again).
    WAnimatedMaterialManager();
    // Prints "Animated material not destroy : <name>!" for every entry still
    // registered, releases them and unhooks the material data.
    ~WAnimatedMaterialManager() override;

    // Creates the material's animated material and registers it under its
    // record name; a name already registered keeps its entry (the new one is
    // dropped). Answers the registered entry, or null when the material has
    // no record.
    WAnimatedMaterial* Add(kit::Material* material);
    // Releases and erases the entry of the material's record name when the
    // entry is that material's (another material of the name, or one of an
    // earlier manager, leaves it alone); the next registered material of the
    // name then takes the entry.
    void Remove(kit::Material* material);
    WAnimatedMaterial* Find(const char* name) const;
    // Every timed animated material shows its frame of the current game time.
    void Update();
    size_t Count() const { return m_entries.size(); }

private:
    std::unordered_map<std::string, WAnimatedMaterial*> m_entries;  // one reference each
};

// The object when it is an animated texture; otherwise it is deleted (null).
WAnimatedTexture* WAnimatedTextureFromResource(BkRoot* object);
