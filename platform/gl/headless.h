// The headless render device: no GPU and no window. Rasters live in memory,
// primitives are drawn by the software rasteriser and every call is written
// to the draw log. The pixels are filled when something reads them (a
// raster read back, the pixels shown), not as each draw arrives: the
// device records what the fill needs and replays it then, with the bytes an
// immediate fill gives. Every step that can fail on a real display can be made to
// fail here: the life-cycle steps, chosen (colour depth, depth-buffer depth)
// pairs, and camera updates.
#pragma once

#include "gl/deferredfill.h"
#include "gl/drawlog.h"
#include "gl/softraster.h"
#include "kit/device.h"
#include "kit/meshbuffers.h"

#include <set>
#include <utility>
#include <vector>

namespace gl {

class HeadlessDevice final : public kit::RenderDevice {
public:
    HeadlessDevice();
    ~HeadlessDevice() override;

    const char* Name() const override { return "headless"; }

    bool Open(void* nativeWindow) override;
    void Close() override;
    bool Start() override;
    void Stop() override;
    bool IsOpen() const override { return m_open; }

    int32_t VideoModeCount() const override { return int32_t(m_modes.size()); }
    bool GetVideoMode(int32_t index, kit::VideoMode& out) const override;
    bool SetVideoMode(int32_t index) override;
    int32_t CurrentVideoMode() const override { return m_currentMode; }

    kit::DeviceIdentity Identity() const override;
    int64_t TextureMemory() const override { return m_textureMemory; }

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
    // Resident meshes: the device keeps its own copy of the arrays, made
    // again when their version moves on, and draws from it through the
    // kit's CPU expansion and lighting (morph blend and skinning included).
    void DrawMesh(const kit::MeshDraw& draw) override;
    void ReleaseMesh(kit::MeshBuffers& buffers) override;

    // --- test interface ---

    // The log of the frame being drawn (everything since the last Show) and
    // the log of the last frame shown (ending with its Show entry).
    DrawLog& Log() { return m_log; }
    const DrawLog& ShownLog() const { return m_shownLog; }
    void ClearLog() { m_log.Clear(); m_shownLog.Clear(); }
    void SetLogging(bool on) { m_logging = on; }
    // Software rasterisation on (default) or off (the log only).
    void SetRasterise(bool on) { m_rasterise = on; }
    // Pixels filled when they are read (default), or as each clear and
    // draw arrives. Turning it off fills what is waiting.
    void SetDeferredFill(bool on);
    // Clears, draws and shows recorded and not yet filled, and the memory
    // their record holds.
    size_t PendingFillSteps() const { return m_fill.StepCount(); }
    size_t PendingFillBytes() const { return m_fill.PendingBytes(); }
    // The record's memory budget (64 MB by default): past it, steps nothing
    // can read are dropped, and when more than half of it is still held the
    // steps are filled.
    void SetFillBudget(size_t bytes) { m_fillBudget = bytes; }

    // Video modes offered, in index order (the default list: windowed
    // 800x600 at 32, 24 and 16 bits, then full screen 640x480, 800x600 and
    // 1024x768, each at 16 and 32 bits). Resets the current mode to 0.
    void SetVideoModes(std::vector<kit::VideoMode> modes);
    // Depth rasters of this depth cannot be made while the current video
    // mode has this colour depth.
    void RefuseDepthPair(int32_t colourDepth, int32_t zDepth) { m_refusedPairs.insert({colourDepth, zDepth}); }
    void ClearRefusals();
    // Life-cycle failures.
    void FailOpen(bool fail) { m_failOpen = fail; }
    void FailStart(bool fail) { m_failStart = fail; }
    void FailSetVideoMode(bool fail) { m_failSetMode = fail; }
    // The next `count` camera updates are refused (-1: all of them).
    void RefuseBeginUpdate(int32_t count) { m_refuseUpdates = count; }
    void SetTextureMemory(int64_t bytes) { m_textureMemory = bytes; }

    // Number of Show calls, and the pixels (RGBA, top row first) and size of
    // the raster last shown.
    int32_t ShowCount() const { return m_showCount; }
    // Reading the pixels fills what they wait for.
    const std::vector<uint8_t>& ShownPixels();
    int32_t ShownWidth() const { return m_shownWidth; }
    int32_t ShownHeight() const { return m_shownHeight; }
    bool InUpdate() const { return m_inUpdate; }
    // Copies of resident meshes held, and how many times one was made or
    // made again.
    int32_t MeshCopyCount() const { return int32_t(m_meshes.size()); }
    int32_t MeshUploadCount() const { return m_meshUploads; }
    // Texture levels uploaded.
    int32_t RasterUploadCount() const { return m_rasterUploads; }

private:
    struct Storage;
    struct MeshCopy;
    Storage* Find(const kit::Raster& raster) const;
    SoftTarget TargetOf(const kit::RenderTarget& target) const;
    void Draw(const kit::DrawCall& call, bool is2D);
    void Log(LogEntry&& entry);
    // After a step is recorded: filled at once when the fill is not
    // deferred, and the record kept within its memory budget.
    void Recorded();
    // Memory a recorded step may still use is kept for it before it is freed
    // or overwritten.
    template <typename T>
    void Release(std::vector<T>& memory);

    bool m_open = false;
    bool m_started = false;
    std::vector<kit::VideoMode> m_modes;
    int32_t m_currentMode = 0;
    std::set<std::pair<int32_t, int32_t>> m_refusedPairs;
    bool m_failOpen = false, m_failStart = false, m_failSetMode = false;
    int32_t m_refuseUpdates = 0;
    int64_t m_textureMemory = 64 * 1024 * 1024;

    std::set<Storage*> m_storages;
    DrawStates m_states;
    bool m_inUpdate = false;
    kit::RenderTarget m_target;
    kit::ViewSetup m_view;
    SoftTarget m_softTarget;
    SoftRasteriser m_raster;  // the recording's fog factors
    DeferredFill m_fill;
    bool m_deferred = true;
    size_t m_fillBudget = size_t(64) << 20;
    std::vector<ClipVertex> m_clip;
    std::vector<uint32_t> m_indices;
    std::set<MeshCopy*> m_meshes;
    int32_t m_meshUploads = 0;
    int32_t m_rasterUploads = 0;
    kit::MeshScratch m_meshScratch;

    bool m_logging = true;
    bool m_rasterise = true;
    DrawLog m_log;
    DrawLog m_shownLog;

    int32_t m_showCount = 0;
    std::vector<uint8_t> m_shownPixels;
    int32_t m_shownWidth = 0, m_shownHeight = 0;
};

}  // namespace gl
