// The OpenGL render device: an OpenGL 3.3 core context (functions through
// libepoxy) on the application's SDL window. Camera and camera-texture
// rasters are framebuffer textures, depth rasters depth renderbuffers,
// texture rasters textures; showing a camera raster copies it into the
// window and swaps.
#pragma once

#include "kit/device.h"

#include <memory>

namespace gl {

class GlDevice final : public kit::RenderDevice {
public:
    GlDevice();
    ~GlDevice() override;

    const char* Name() const override { return "opengl"; }

    // nativeWindow is the SDL_Window* of the host layer (created with
    // SDL_WINDOW_OPENGL).
    bool Open(void* nativeWindow) override;
    void Close() override;
    bool Start() override;
    void Stop() override;
    bool IsOpen() const override;

    int32_t VideoModeCount() const override;
    bool GetVideoMode(int32_t index, kit::VideoMode& out) const override;
    bool SetVideoMode(int32_t index) override;
    int32_t CurrentVideoMode() const override;

    kit::DeviceIdentity Identity() const override;
    int64_t TextureMemory() const override;

    bool RasterCreate(kit::Raster& raster) override;
    void RasterDestroy(kit::Raster& raster) override;
    bool RasterUpload(kit::Raster& raster, int32_t level, const uint8_t* rgba, int32_t width, int32_t height) override;
    bool RasterRead(const kit::Raster& raster, uint8_t* rgba, int32_t stride) override;

    bool BeginUpdate(const kit::RenderTarget& target, const kit::ViewSetup& view) override;
    void EndUpdate() override;
    bool Clear(const kit::RenderTarget& target, uint32_t argb, int32_t flags) override;
    bool Show(const kit::Raster& raster, uint32_t flags) override;

    void SetState(kit::RenderState state, intptr_t value) override;
    void SetStateReal(kit::RenderState state, float value) override;

    void Draw3D(const kit::DrawCall& call) override;
    void Draw2D(const kit::DrawCall& call) override;
    // Resident meshes: buffer objects made again when the buffers' version
    // moves on; the morph blend, the skinning (bone matrices in a uniform
    // block) and the lighting are done in the vertex shader.
    void DrawMesh(const kit::MeshDraw& draw) override;
    void ReleaseMesh(kit::MeshBuffers& buffers) override;

    // Waits for the display's vertical blank on Show (on by default).
    void SetVsync(bool on);
    // Blocks until every command issued has been executed (benchmarks).
    void Finish();
    // How many times a resident mesh's buffers were made or made again, and
    // how many texture levels were uploaded.
    int32_t MeshUploadCount() const;
    int32_t RasterUploadCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The device for the running host: the OpenGL device when the host has a
// real window, else the headless device.
std::unique_ptr<kit::RenderDevice> CreateDeviceForHost();

}  // namespace gl
