// A frame of the first sample level ("MISSION01_IN_W3DLEVEL") on the OpenGL
// device, against a minimal OpenGL loop drawing the same triangles from
// buffers uploaded once.
//
// - BM_GlLevelFrame/V: one frame through the level viewer's code (clear,
//   camera render, show, glFinish) at 800 x 600 from the viewer tests'
//   placements (V), vsync off. Counter "allocs" = heap allocations per
//   steady frame.
// - BM_GlMinimalLoop/V: the triangles of that frame (every 3D draw of it, as
//   the headless device logs them: world-space positions and colours, in
//   their primitive order) in one vertex buffer uploaded once; a frame clears,
//   makes one draw call per draw of the level frame with a shader that only
//   transforms by the camera and passes the colour, swaps and finishes.
//   Counter "ratio" = level frame / minimal frame (the level frame's time is
//   taken from the BM_GlLevelFrame run of the same placement). BM_GlMinimalLoop/V/1
//   does the fragment work the level's frame does as well: a mipmapped
//   texture on the draws that were textured, linear fog, and the frame drawn
//   in a framebuffer then copied to the window.
//
// Needs a display: run it under tests/gl/xvfb.sh (Mesa's software renderer):
//
//     tests/gl/xvfb.sh build/bin/bench_gl_level [game folder]
#include "bench_allocs.h"
#include "bench_gamefolder.h"
#include "bench_levelviews.h"
#include "bench_quiet.h"

#include "levelview.h"

#include "w3dcamera.h"

#include "gl/drawlog.h"
#include "gl/gldevice.h"
#include "gl/headless.h"
#include "host/host.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/device.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using benchlevel::Clock;
using benchlevel::kHeight;
using benchlevel::kWidth;
using benchlevel::kLevel;
using benchlevel::kViews;
using benchlevel::Seconds;


// The triangles of one level frame, as the minimal loop draws them.
struct Capture {
    struct Vertex {
        float x, y, z;
        uint32_t argb;
        float u, v;
    };
    struct Draw {
        GLenum mode;
        GLint first;
        GLsizei count;
        bool textured;
    };
    std::vector<Vertex> vertices;
    std::vector<Draw> draws;
    kit::ViewSetup view;
    size_t triangles = 0;
};

std::map<int, Capture>& Captures()
{
    static std::map<int, Capture> c;
    return c;
}

std::map<int, double>& LevelFrameSeconds()
{
    static std::map<int, double> s;
    return s;
}

GLenum Mode(kit::PrimType p)
{
    switch (p) {
    case kit::PrimType::TriStrip: return GL_TRIANGLE_STRIP;
    case kit::PrimType::TriFan: return GL_TRIANGLE_FAN;
    case kit::PrimType::TriList: return GL_TRIANGLES;
    default: return GL_NONE;
    }
}

using LevelOn = benchlevel::ViewerOn;

// One frame of the placement on the headless device, log only: its 3D
// triangles and the camera's view.
bool CaptureFrame(int index, std::string* error)
{
    auto device = std::make_unique<gl::HeadlessDevice>();
    gl::HeadlessDevice* headless = device.get();
    headless->SetRasterise(false);
    LevelOn level(std::move(device), true);
    if (!level.IsOpen()) {
        *error = level.Error();
        return false;
    }
    level.Viewer().Place(kViews[index].placement);
    {
        benchquiet::QuietStdout quiet;
        level.Viewer().Frame();
    }
    Capture c;
    if (!kit::CameraGetViewSetup(level.Viewer().GetCamera()->GetKitCamera(), c.view)) {
        *error = "no camera view";
        return false;
    }
    for (const gl::LogEntry* d : headless->ShownLog().Draws()) {
        const GLenum mode = Mode(d->prim);
        if (d->is2D || mode == GL_NONE)
            continue;
        const std::vector<gl::LoggedVertex> v = d->Ordered();
        c.draws.push_back({mode, GLint(c.vertices.size()), GLsizei(v.size()), d->states.texture != nullptr});
        for (const gl::LoggedVertex& x : v)
            c.vertices.push_back({x.x, x.y, x.z, x.argb, x.u, x.v});
        c.triangles += mode == GL_TRIANGLES ? v.size() / 3 : v.size() >= 2 ? v.size() - 2 : 0;
    }
    Captures()[index] = std::move(c);
    return true;
}

void BM_GlLevelFrame(benchmark::State& state)
{
    const int index = int(state.range(0));
    state.SetLabel(kViews[index].name);
    std::string error;
    if (!CaptureFrame(index, &error)) {
        state.SkipWithError(("the level did not load: " + error).c_str());
        return;
    }
    auto device = std::make_unique<gl::GlDevice>();
    gl::GlDevice* gl = device.get();
    gl->SetVsync(false);
    LevelOn level(std::move(device), true);
    if (!level.IsOpen()) {
        state.SkipWithError(("the level did not load on OpenGL: " + level.Error()).c_str());
        return;
    }
    level.Viewer().Place(kViews[index].placement);
    double seconds = 0;
    uint64_t allocations = 0;
    {
        benchquiet::QuietStdout quiet;
        for (int i = 0; i < 3; ++i)
            level.Viewer().Frame();  // buffers made and grown
        gl->Finish();
        for (auto _ : state) {
            const uint64_t before = benchallocs::Count();
            const auto t0 = Clock::now();
            level.Viewer().Frame();
            gl->Finish();
            const auto t1 = Clock::now();
            allocations += benchallocs::Count() - before;
            seconds += Seconds(t0, t1);
            state.SetIterationTime(Seconds(t0, t1));
        }
    }
    const double n = double(state.iterations());
    LevelFrameSeconds()[index] = seconds / n;
    state.counters["frame_ms"] = seconds / n * 1e3;
    state.counters["allocs"] = double(allocations) / n;
    state.counters["draws"] = double(Captures()[index].draws.size());
    state.counters["triangles"] = double(Captures()[index].triangles);
}
BENCHMARK(BM_GlLevelFrame)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

const char* kMinimalVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aUV;
uniform mat4 uViewProjection;
out vec4 vColour;
out vec2 vUV;
out float vFog;
void main()
{
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
    vColour = aColour;
    vUV = aUV;
    vFog = clamp((5000.0 - gl_Position.w) / 4000.0, 0.0, 1.0);
}
)";

// The plain loop passes the colour; the shaded one also samples a texture
// and fogs, as the level's fragments are.
const char* kMinimalFragment = R"(#version 330 core
in vec4 vColour;
in vec2 vUV;
in float vFog;
uniform int uShaded;
uniform int uTextured;
uniform sampler2D uTexture;
out vec4 oColour;
void main()
{
    vec4 c = vColour;
    if (uShaded != 0) {
        if (uTextured != 0)
            c *= texture(uTexture, vUV);
        c.rgb = mix(vec3(0.5, 0.5, 0.6), c.rgb, vFog);
    }
    oColour = c;
}
)";

GLuint Compile(GLenum type, const char* source)
{
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

void BM_GlMinimalLoop(benchmark::State& state)
{
    const int index = int(state.range(0));
    const bool shaded = state.range(1) != 0;
    state.SetLabel(std::string(kViews[index].name) + (shaded ? ", textured, fogged, through a framebuffer" : ""));
    auto found = Captures().find(index);
    if (found == Captures().end()) {
        state.SkipWithError("run with BM_GlLevelFrame of the same placement first");
        return;
    }
    const Capture& c = found->second;
    SDL_Window* window = static_cast<SDL_Window*>(host::Get().NativeWindow());
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(0);
    GLuint program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, kMinimalVertex), fs = Compile(GL_FRAGMENT_SHADER, kMinimalFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glUseProgram(program);
    // Clip space as the device makes it: projection x view.
    kit::DeviceMatrix vp;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += c.view.projection.m[k * 4 + row] * c.view.view.m[col * 4 + k];
            vp.m[col * 4 + row] = s;
        }
    glUniformMatrix4fv(glGetUniformLocation(program, "uViewProjection"), 1, GL_FALSE, vp.m);
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(c.vertices.size() * sizeof(Capture::Vertex)), c.vertices.data(),
                 GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Capture::Vertex), nullptr);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Capture::Vertex),
                          reinterpret_cast<const void*>(offsetof(Capture::Vertex, argb)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Capture::Vertex),
                          reinterpret_cast<const void*>(offsetof(Capture::Vertex, u)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glUniform1i(glGetUniformLocation(program, "uShaded"), shaded ? 1 : 0);
    const GLint texturedLoc = glGetUniformLocation(program, "uTextured");
    // The shaded loop: a mipmapped 256 x 256 texture, and the frame drawn in
    // a framebuffer of its own, then copied to the window.
    GLuint texture = 0, fbo = 0, colour = 0, depth = 0;
    if (shaded) {
        std::vector<uint8_t> texels(256 * 256 * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t((i * 37) ^ (i >> 9));
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLint textured = -1;
        for (const Capture::Draw& d : c.draws) {
            if (shaded && GLint(d.textured) != textured)
                glUniform1i(texturedLoc, textured = GLint(d.textured));
            glDrawArrays(d.mode, d.first, d.count);
        }
        if (shaded) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        SDL_GL_SwapWindow(window);
        glFinish();
    };
    for (int i = 0; i < 3; ++i)
        frame();
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frame();
        const auto t1 = Clock::now();
        seconds += Seconds(t0, t1);
        state.SetIterationTime(Seconds(t0, t1));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (shaded) {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(1, &colour);
        glDeleteTextures(1, &texture);
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    SDL_GL_DeleteContext(context);
    const double n = double(state.iterations());
    state.counters["frame_ms"] = seconds / n * 1e3;
    state.counters["draws"] = double(c.draws.size());
    if (auto level = LevelFrameSeconds().find(index); level != LevelFrameSeconds().end())
        state.counters["ratio"] = level->second / (seconds / n);
}
BENCHMARK(BM_GlMinimalLoop)->ArgsProduct({{0, 1, 2}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    fs::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_gl_level", {"globals.kth", "resource.dat", "levels"}, &game, &exitCode))
        return exitCode;
    if (host::IsHeadless()) {
        std::printf("bench_gl_level: no display: skipped (run it under tests/gl/xvfb.sh)\n");
        return 0;
    }
    if (!host::Get().CreateMainWindow("bench_gl_level", kWidth, kHeight, true)) {
        std::fprintf(stderr, "bench_gl_level: no window\n");
        return 1;
    }
    {
        benchgame::Scratch scratch(game, "benchgllevel");
        if (!scratch.Ok())
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    host::Get().DestroyMainWindow();
    return 0;
}
