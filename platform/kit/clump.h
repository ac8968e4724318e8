// Clumps: a frame hierarchy with the atomics, lights and cameras that hang
// from it; the unit the kit clones and streams. The clump owns what it holds:
// destroying it destroys its atomics, lights and cameras and its frame
// hierarchy. Lists keep insertion order.
#pragma once

#include "kit/memory.h"
#include "kit/plugin.h"

#include <vector>

namespace kit {

class Atomic;
class Camera;
class Frame;
class Light;
class Stream;
class World;

class Clump : public PluginHost, public Allocated {
public:
    static Clump* Create();
    // Leaves its world, then destroys what it holds.
    void Destroy();
    // A copy with its own frame hierarchy, atomics (sharing their geometries),
    // lights and cameras, every plug-in's copy callback run. Objects whose
    // frame lies outside the clump's hierarchy keep that same frame. The copy
    // is placed in the source's world, if any.
    Clump* Clone() const;

    Frame* GetFrame() const { return m_frame; }
    // The clump's frame; the clump then owns its hierarchy.
    Clump* SetFrame(Frame* frame);

    // The world the clump is in, or null.
    World* GetWorld() const { return m_world; }

    // Adding takes the object from any other clump; adding it twice is
    // harmless. An atomic that was in a world by itself leaves it and follows
    // the clump.
    Clump* AddAtomic(Atomic* atomic);
    Clump* RemoveAtomic(Atomic* atomic);
    int AtomicCount() const { return int(m_atomics.size()); }
    Atomic* GetAtomic(int index) const;
    // Calls `callback` on each atomic in order until it answers null; the
    // callback may remove the atomic it is given.
    Clump* ForAllAtomics(Atomic* (*callback)(Atomic* atomic, void* data), void* data);

    Clump* AddLight(Light* light);
    Clump* RemoveLight(Light* light);
    int LightCount() const { return int(m_lights.size()); }
    Light* GetLight(int index) const;
    Clump* ForAllLights(Light* (*callback)(Light* light, void* data), void* data);

    Clump* AddCamera(Camera* camera);
    Clump* RemoveCamera(Camera* camera);
    int CameraCount() const { return int(m_cameras.size()); }
    Camera* GetCamera(int index) const;
    Clump* ForAllCameras(Camera* (*callback)(Camera* camera, void* data), void* data);

    // Renders every atomic that has the render flag, in order.
    Clump* Render();

    // Writes a clump chunk (header included).
    bool StreamWrite(Stream* stream) const;
    // Reads a clump whose chunk header has just been read (FindChunk); null,
    // and a reported error, on damaged data (nothing is left allocated).
    static Clump* StreamRead(Stream* stream);

private:
    friend class World;
    Clump() = default;
    ~Clump() = default;

    Frame* m_frame = nullptr;
    World* m_world = nullptr;
    std::vector<Atomic*, Allocator<Atomic*>> m_atomics;
    std::vector<Light*, Allocator<Light*>> m_lights;
    std::vector<Camera*, Allocator<Camera*>> m_cameras;
};

}  // namespace kit
