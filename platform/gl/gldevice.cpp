/*
 * Draws the kit's rasters, immediate primitives and resident meshes with OpenGL 3.3 in an SDL
 * window. Open makes the context, one shader program and the shared buffers, and drawing needs all
 * of them. State calls only record values; a draw between BeginUpdate and EndUpdate binds the
 * target, compares the recorded states with what GL was last given and sends the differences.
 * Drawing goes into framebuffers of the rasters' own, and Show copies one raster to the window.
 * Code that binds a framebuffer, texture or vertex array directly must also update or invalidate
 * the cached value, or a later draw skips a call it needs.
 */
#include "gl/gldevice.h"

#include "gl/devicemath.h"
#include "gl/headless.h"
#include "host/host.h"
#include "kit/meshbuffers.h"
#include "kit/packet.h"
#include "kit/raster.h"
#include "kit/skin.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace gl {

namespace {

// In mode 1 the vertex's w is a reciprocal: the position is multiplied by 1/w so that GL's own
// division returns the screen place, while colour and texture coordinates are still interpolated
// with perspective. In a viewport 640 pixels wide x = 320 gives 0, and depth 0..1 is stretched to
// -1..1; a w of zero or less counts as 1. vFog is the share of the unfogged colour: with linear
// fog from 10 to 50, a view depth of 20 gives (50 - 20) / 40 = 0.75. Morphing comes before
// skinning, and lighting uses the result of both.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec3 aPosition2;   // resident meshes: the morph's end target
layout(location = 4) in vec3 aNormal;
layout(location = 5) in vec3 aNormal2;
layout(location = 6) in uvec4 aBones;
layout(location = 7) in vec4 aWeights;
uniform int uMode;            // 0: 3D vertices, 1: screen-space vertices, 2: a resident mesh
uniform mat4 uModelView;
uniform mat4 uProjection;
uniform vec2 uViewport;
uniform int uFogMode;         // 0 off, 1 linear, 2 exponential, 3 exponential squared
uniform vec3 uFogParams;      // start, end, density
// Resident meshes: morph blend, skinning, lighting (as the kit's LightVertices).
uniform float uMorph;
uniform int uSkinned;
layout(std140) uniform Bones { vec4 uBoneRows[765]; };  // per bone: the rows of x, y and z
uniform mat4 uWorld;
uniform mat3 uNormalMatrix;
// x: lit (0: the vertex colours as they are), y: mesh-state flags (prelit 8,
// normals 16, light 32, modulate 64), z: the normal matrix exists, w: lights.
uniform ivec4 uLighting;
uniform vec4 uMaterial;
uniform vec2 uSurface;        // ambient, diffuse
// Per light four vec4: (type, radius, cos cone, 0), colour, position, direction.
uniform vec4 uLights[32];
out vec4 vColour;
out vec2 vUV;
out float vFog;

vec4 Lit(vec3 p, vec3 n, vec4 base)
{
    int flags = uLighting.y;
    bool prelit = (flags & 8) != 0;
    bool lit = (flags & 32) != 0;
    vec3 light = prelit ? base.rgb : (lit ? vec3(0.0) : vec3(1.0));
    if (lit) {
        vec3 wp = (uWorld * vec4(p, 1.0)).xyz;
        vec3 wn = uNormalMatrix * n;
        float nl = length(wn);
        bool normals = (flags & 16) != 0 && uLighting.z != 0 && nl >= 1e-6;
        if (normals)
            wn /= nl;
        for (int i = 0; i < uLighting.w; ++i) {
            vec4 kind = uLights[i * 4];
            vec3 colour = uLights[i * 4 + 1].rgb;
            vec3 dir = uLights[i * 4 + 3].xyz;
            int t = int(kind.x + 0.5);
            if (t == 2) {
                light += colour * uSurface.x;
                continue;
            }
            if (!normals)
                continue;
            float amount = 0.0;
            if (t == 1) {
                amount = max(0.0, -dot(wn, dir));
            } else if (t >= 128 && t <= 130) {
                vec3 toLight = uLights[i * 4 + 2].xyz - wp;
                float d = length(toLight);
                if (d < 1e-6 || d >= kind.y)
                    continue;
                toLight /= d;
                amount = max(0.0, dot(wn, toLight)) * (1.0 - d / kind.y);
                if (t != 128) {
                    float c = -dot(toLight, dir);
                    float cc = kind.z;
                    if (c < cc)
                        continue;
                    if (t == 130 && cc < 1.0)
                        amount *= clamp((c - cc) / (1.0 - cc), 0.0, 1.0);
                }
            }
            if (amount > 0.0)
                light += colour * amount * uSurface.y;
        }
    }
    vec4 rgba = vec4(clamp(light, 0.0, 1.0), prelit ? base.a : 1.0);
    if ((flags & 64) != 0)
        rgba *= uMaterial;
    return rgba;
}

void main()
{
    vColour = aColour;
    vec3 p = aPosition.xyz;
    if (uMode == 2) {
        vec3 n = aNormal;
        if (uMorph != 0.0) {
            p = mix(p, aPosition2, uMorph);
            n = mix(n, aNormal2, uMorph);
        }
        if (uSkinned != 0) {
            vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0);
            for (int k = 0; k < 4; ++k) {
                float w = aWeights[k];
                if (w != 0.0) {
                    int b = int(aBones[k]) * 3;
                    r0 += w * uBoneRows[b];
                    r1 += w * uBoneRows[b + 1];
                    r2 += w * uBoneRows[b + 2];
                }
            }
            vec4 hp = vec4(p, 1.0), hn = vec4(n, 0.0);
            p = vec3(dot(hp, r0), dot(hp, r1), dot(hp, r2));
            n = vec3(dot(hn, r0), dot(hn, r1), dot(hn, r2));
        }
        if (uLighting.x != 0)
            vColour = Lit(p, n, aColour);
    }
    if (uMode != 1) {
        vec4 view = uModelView * vec4(p, 1.0);
        gl_Position = uProjection * view;
        float d = view.z;
        float f = 1.0;
        if (uFogMode == 1) {
            if (uFogParams.y > uFogParams.x)
                f = (uFogParams.y - d) / (uFogParams.y - uFogParams.x);
            else
                f = d < uFogParams.y ? 1.0 : 0.0;
        } else if (uFogMode == 2) {
            f = exp(-uFogParams.z * d);
        } else if (uFogMode == 3) {
            float k = uFogParams.z * d;
            f = exp(-k * k);
        }
        vFog = clamp(f, 0.0, 1.0);
    } else {
        float w = aPosition.w > 0.0 ? 1.0 / aPosition.w : 1.0;
        vec2 ndc = aPosition.xy / uViewport * 2.0 - 1.0;
        gl_Position = vec4(ndc * w, (aPosition.z * 2.0 - 1.0) * w, w);
        vFog = 1.0;
    }
    vUV = aUV;
}
)";

// Fog mixes the colour after texturing and leaves alpha alone. With uDropZeroAlpha set, a pixel of
// no alpha is discarded instead of blended, so it leaves the depth buffer as it was too; otherwise
// an invisible texel could hide what is drawn behind it later.
const char* kFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec2 vUV;
in float vFog;
uniform sampler2D uTexture;
uniform int uTextured;
uniform int uDropZeroAlpha;
uniform vec3 uFogColour;
out vec4 oColour;
void main()
{
    vec4 c = vColour;
    if (uTextured != 0)
        c *= texture(uTexture, vUV);
    c.rgb = mix(uFogColour, c.rgb, vFog);
    c = clamp(c, 0.0, 1.0);
    if (uDropZeroAlpha != 0 && c.a <= 0.0)
        discard;
    oColour = c;
}
)";

// The device's copy of a resident mesh: one vertex buffer (positions and
// normals of every morph target, colours, texture coordinates, skin
// weights) and one index buffer.
struct GlMesh {
    // ForgetMesh clears this owner's deviceData, so the buffers must stay at their address until
    // ReleaseMesh or Close has run.
    kit::MeshBuffers* owner = nullptr;
    GLuint vao = 0, vbo = 0, ibo = 0;
    // -1 means the position and normal pointers are not set for the present buffer contents;
    // DrawResident sets them before it draws.
    int32_t start = -1, end = -1;  // the morph targets the vertex array reads
    int32_t vertexCount = 0, targetCount = 0;
    size_t normals = 0, colours = 0, uv = 0, weights = 0;  // byte offsets
    bool hasNormals = false, hasColours = false, hasUV = false, hasWeights = false;
};

// The bone block of the shader: 255 bones of three rows.
constexpr size_t kBoneRows = 3 * 255;
// 765 rows of four floats are 12240 bytes, the std140 size of uBoneRows; the shader's array and
// kBoneRows have to change together.
constexpr size_t kBoneBlockBytes = kBoneRows * 16;
constexpr size_t kBoneRingBytes = 1u << 20;

// The GL objects behind one kit raster: a z-buffer raster has a renderbuffer and no texture, the
// other types a texture and no renderbuffer. Code that uploads, reads or shows a raster therefore
// tests texture first.
struct Storage {
    int32_t type = 0;
    int32_t width = 0, height = 0;
    int32_t levels = 1;
    GLuint texture = 0;
    GLuint renderbuffer = 0;
};

// GL_SRC_ALPHA_SATURATE is used as a destination factor only where the context is known to take
// it; otherwise the destination gets GL_ONE. An unknown value gives one for the source and zero
// for the destination, which together overwrite the pixel as if blending were off.
GLenum BlendFactor(int32_t f, bool destination, bool saturateAsDest)
{
    switch (f) {
    case kit::BlendZero: return GL_ZERO;
    case kit::BlendOne: return GL_ONE;
    case kit::BlendSrcColour: return GL_SRC_COLOR;
    case kit::BlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
    case kit::BlendSrcAlpha: return GL_SRC_ALPHA;
    case kit::BlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kit::BlendDestAlpha: return GL_DST_ALPHA;
    case kit::BlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kit::BlendDestColour: return GL_DST_COLOR;
    case kit::BlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
    case kit::BlendSrcAlphaSat: return destination && !saturateAsDest ? GL_ONE : GL_SRC_ALPHA_SATURATE;
    default: return destination ? GL_ZERO : GL_ONE;
    }
}

GLenum Primitive(kit::PrimType p)
{
    switch (p) {
    case kit::PrimType::LineList: return GL_LINES;
    case kit::PrimType::PolyLine: return GL_LINE_STRIP;
    case kit::PrimType::TriList: return GL_TRIANGLES;
    case kit::PrimType::TriStrip: return GL_TRIANGLE_STRIP;
    case kit::PrimType::TriFan: return GL_TRIANGLE_FAN;
    case kit::PrimType::PointList: return GL_POINTS;
    default: return GL_NONE;
    }
}

GLint Wrap(int32_t mode)
{
    switch (mode) {
    case kit::AddressMirror: return GL_MIRRORED_REPEAT;
    case kit::AddressClamp: return GL_CLAMP_TO_EDGE;
    case kit::AddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// Magnification has no mip levels to choose from, so magFilter takes the texel part of the filter
// alone: FilterMipLinear minifies with GL_NEAREST_MIPMAP_LINEAR and magnifies with GL_NEAREST.
void Filters(int32_t filter, GLint& minFilter, GLint& magFilter)
{
    switch (filter) {
    case kit::FilterNearest: minFilter = GL_NEAREST; magFilter = GL_NEAREST; break;
    case kit::FilterMipNearest: minFilter = GL_NEAREST_MIPMAP_NEAREST; magFilter = GL_NEAREST; break;
    case kit::FilterMipLinear: minFilter = GL_NEAREST_MIPMAP_LINEAR; magFilter = GL_NEAREST; break;
    case kit::FilterLinearMipNearest: minFilter = GL_LINEAR_MIPMAP_NEAREST; magFilter = GL_LINEAR; break;
    case kit::FilterLinearMipLinear: minFilter = GL_LINEAR_MIPMAP_LINEAR; magFilter = GL_LINEAR; break;
    default: minFilter = GL_LINEAR; magFilter = GL_LINEAR; break;
    }
}

GLuint Compile(GLenum type, const char* source)
{
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "GL shader: %s\n", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

struct GlDevice::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool started = false;
    // Kept while no context exists, so that a SetVsync before Open takes effect in Open.
    bool vsync = true;
    bool saturateAsDest = false;
    int32_t meshUploads = 0, rasterUploads = 0;

    GLuint program = 0;
    GLuint vao = 0, vbo = 0, ibo = 0;
    size_t vboSize = 0, iboSize = 0, vboOffset = 0, iboOffset = 0;
    struct {
        GLint mode, modelView, projection, viewport, fogMode, fogParams, texture, textured, dropZeroAlpha, fogColour;
        GLint morph, skinned, world, normalMatrix, lighting, material, surface, lights;
    } loc{};

    // Resident meshes, and the ring of bone blocks.
    std::set<GlMesh*> meshes;
    GLuint bones = 0;
    size_t boneOffset = 0;
    size_t boneAlign = 256;
    std::vector<float> boneRows;   // staging of one bone block
    // Its length tells how many lights were sent, 16 floats each; a different count makes the
    // block go out again.
    std::vector<float> lightBlock;  // uLights as last sent
    // Valid for the shared array alone: resident meshes keep their enables in vertex arrays of
    // their own.
    uint32_t enabledArrays = 0;     // arrays enabled in the shared vertex array (bit per location)
    GLuint boundVao = 0;
    // Uniforms of resident meshes as last sent (resent only when they change).
    struct MeshUniforms {
        float modelView[16] = {};
        float world[16] = {};
        float normalMatrix[9] = {};
        GLint lighting[4] = {-1, -1, -1, -1};
        float material[4] = {-1, -1, -1, -1};
        float surface[2] = {-1, -1};
        float morph = -1.0f;
        GLint skinned = -1;
    } sent;

    // Binds go through here so that boundVao stays true. The element buffer binding belongs to the
    // vertex array, so the right array must be bound before an index buffer is.
    void BindVao(GLuint vao)
    {
        if (vao != boundVao) {
            glBindVertexArray(vao);
            boundVao = vao;
        }
    }

    // Compares the bytes and keeps the new ones on a difference, so the caller must send the value
    // when this returns true. 0.0 and -0.0 count as different, which costs a send and nothing
    // else.
    template <size_t N, class T>
    static bool Changed(T (&last)[N], const T* now)
    {
        if (std::memcmp(last, now, sizeof last) == 0)
            return false;
        std::memcpy(last, now, sizeof last);
        return true;
    }

    std::vector<kit::VideoMode> modes;
    int32_t currentMode = 0;
    std::set<int32_t> depthFormats;  // supported depth-raster depths

    std::set<Storage*> storages;
    // One framebuffer per pair of colour and depth storage, where the depth may be null. Entries
    // go when one of the two is forgotten, since a later storage can get the same address.
    std::map<std::pair<Storage*, Storage*>, GLuint> fbos;
    std::map<std::tuple<int32_t, int32_t, int32_t, uint32_t>, GLuint> samplers;

    // Kit states as last set.
    DrawStates states;
    // What GL holds (applied lazily at the next draw).
    bool blendOn = false, depthTestOn = false, depthMask = true, cullOn = false;
    GLenum depthFunc = GL_LESS;
    GLenum srcFactor = GL_ONE, dstFactor = GL_ZERO, frontFace = GL_CCW;
    GLuint boundTexture = 0, boundSampler = 0;
    int32_t uMode = -1, uFogMode = -1, uTextured = -1, uDrop = -1;
    float uFogParams[3] = {-1, -1, -1};
    float uFogColour[3] = {-1, -1, -1};
    float uViewport[2] = {-1, -1};

    // The update in progress.
    bool inUpdate = false;
    kit::RenderTarget target;
    kit::ViewSetup view;
    Storage* targetColour = nullptr;
    Storage* targetDepth = nullptr;
    GLuint targetFbo = 0;
    // Set by code that binds another framebuffer or changes the target; BindTarget then binds and
    // sets the viewport again at the next draw.
    bool fboDirty = true;

    // deviceData may be left over from storage that Close has freed, so the pointer is looked up
    // in storages before anything reads through it. Null means the raster has no storage here, and
    // callers refuse or go without it.
    Storage* Find(const kit::Raster& r) const
    {
        auto* s = static_cast<Storage*>(r.deviceData);
        return s && storages.count(s) ? s : nullptr;
    }

    // A new framebuffer is left bound, while a cached one is not bound at all. Callers therefore
    // bind the result themselves, or set fboDirty and leave it to BindTarget.
    GLuint Fbo(Storage* colour, Storage* depth)
    {
        auto key = std::make_pair(colour, depth);
        auto it = fbos.find(key);
        if (it != fbos.end())
            return it->second;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (colour)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour->texture, 0);
        if (depth)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
        fbos[key] = fbo;
        return fbo;
    }

    GLuint Sampler(int32_t filter, int32_t u, int32_t v, uint32_t border, bool mipmapped)
    {
        // A raster of one level has no mips to choose, so a mip filter falls back to its texel
        // part: FilterMipLinear to FilterNearest, FilterLinearMipLinear to FilterLinear. The
        // comparisons rely on the kit numbering the plain filters below the mip ones and the
        // FilterLinearMip pair last.
        if (!mipmapped && filter >= int32_t(kit::FilterMipNearest))
            filter = filter >= int32_t(kit::FilterLinearMipNearest) ? int32_t(kit::FilterLinear) : int32_t(kit::FilterNearest);
        // The border colour joins the key only when an axis samples it; otherwise rasters with
        // different border colours share one sampler.
        const bool bordered = u == int32_t(kit::AddressBorder) || v == int32_t(kit::AddressBorder);
        auto key = std::make_tuple(filter, u, v, bordered ? border : 0u);
        auto it = samplers.find(key);
        if (it != samplers.end())
            return it->second;
        GLuint s = 0;
        glGenSamplers(1, &s);
        GLint minF, magF;
        Filters(filter, minF, magF);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minF);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magF);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, Wrap(u));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, Wrap(v));
        const float b[4] = {float((border >> 16) & 255) / 255.0f, float((border >> 8) & 255) / 255.0f,
                            float(border & 255) / 255.0f, float(border >> 24) / 255.0f};
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, b);
        samplers[key] = s;
        return s;
    }

    // Takes the storage out of the caches before freeing it. GL names and addresses can be used
    // again, so an entry left behind would match a new object: a stale boundTexture would skip a
    // needed bind, and a stale framebuffer key would return a framebuffer that lacks the new
    // attachment.
    void ForgetStorage(Storage* s)
    {
        for (auto it = fbos.begin(); it != fbos.end();) {
            if (it->first.first == s || it->first.second == s) {
                glDeleteFramebuffers(1, &it->second);
                if (it->second == targetFbo)
                    targetFbo = 0, fboDirty = true;
                it = fbos.erase(it);
            } else {
                ++it;
            }
        }
        if (s->texture) {
            if (boundTexture == s->texture)
                boundTexture = 0;
            glDeleteTextures(1, &s->texture);
        }
        if (s->renderbuffer)
            glDeleteRenderbuffers(1, &s->renderbuffer);
        if (targetColour == s)
            targetColour = nullptr;
        if (targetDepth == s)
            targetDepth = nullptr;
        storages.erase(s);
        delete s;
    }

    bool ProbeColour(GLenum internal)
    {
        GLuint tex = 0, fbo = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, 0);
        boundTexture = 0;
        return ok && glGetError() == GL_NO_ERROR;
    }

    bool ProbeDepth(GLenum internal)
    {
        GLuint tex = 0, rb = 0, fbo = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, internal, 4, 4);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &rb);
        glDeleteTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, 0);
        boundTexture = 0;
        return ok && glGetError() == GL_NO_ERROR;
    }

    void BuildModes()
    {
        modes.clear();
        int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
        if (display < 0)
            display = 0;
        SDL_DisplayMode desktop{};
        int dw = 800, dh = 600;
        if (SDL_GetDesktopDisplayMode(display, &desktop) == 0) {
            dw = desktop.w;
            dh = desktop.h;
        }
        std::vector<int32_t> depths;
        if (ProbeColour(GL_RGBA8))
            depths.push_back(32);
        if (ProbeColour(GL_RGB8))
            depths.push_back(24);
        if (ProbeColour(GL_RGB565))
            depths.push_back(16);
        // One windowed mode for each colour depth that rendered, at the desktop's size, or 800 by
        // 600 when SDL cannot tell it. They come before the full-screen modes, so index 0 is
        // windowed at the first depth found.
        for (int32_t d : depths)
            modes.push_back({dw, dh, d, 0});
        int n = SDL_GetNumDisplayModes(display);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(display, i, &m) != 0)
                continue;
            int bytes = SDL_BYTESPERPIXEL(m.format);
            int32_t d = bytes >= 4 ? 32 : bytes == 3 ? 24 : 16;
            if (std::find(depths.begin(), depths.end(), d) == depths.end())
                continue;
            kit::VideoMode km{m.w, m.h, d, kit::VideoModeFullScreen};
            // SDL lists a size once for each refresh rate; these collapse to one entry, since the
            // fields compared here hold no rate.
            bool seen = false;
            for (const kit::VideoMode& e : modes)
                seen = seen || (e.width == km.width && e.height == km.height && e.depth == km.depth && e.flags == km.flags);
            if (!seen)
                modes.push_back(km);
        }
        currentMode = 0;
    }

    // Appends the data to a streaming buffer and gives its place in `at`. The offset is first
    // rounded up to a multiple of align: 6 with align 4 becomes 8. The division works for any
    // align, which matters because a vertex stride need not be a power of two.
    void Upload(GLuint buffer, GLenum target, size_t& capacity, size_t& offset, const void* data, size_t bytes,
                size_t align, size_t& at)
    {
        // For GL_ELEMENT_ARRAY_BUFFER this bind is stored in the bound vertex array, so Submit
        // binds the shared one first; with a resident mesh's array bound, that mesh would lose its
        // own index buffer.
        glBindBuffer(target, buffer);
        offset = (offset + align - 1) / align * align;
        if (bytes > capacity) {
            // At least doubling keeps regrowth rare: 5 MiB into a 4 MiB buffer makes it 8 MiB. The
            // new storage is empty, so writing starts at 0.
            capacity = std::max(bytes, capacity * 2);
            glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
            offset = 0;
        } else if (offset + bytes > capacity) {
            // Orphan the buffer: the driver keeps the old storage for draws in flight.
            glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
            offset = 0;
        }
        glBufferSubData(target, GLintptr(offset), GLsizeiptr(bytes), data);
        at = offset;
        offset += bytes;
    }

    void BindTarget()
    {
        if (!fboDirty)
            return;
        glBindFramebuffer(GL_FRAMEBUFFER, targetFbo);
        glViewport(target.x, target.y, target.width, target.height);
        fboDirty = false;
    }

    // The vertex attribute arrays in use; the others give their constant.
    void EnableArrays(uint32_t mask)
    {
        // The exclusive or leaves the arrays whose state differs: from 0x7 to 0x5 only bit 1, the
        // colour array, is switched. The shared vertex array must be bound.
        const uint32_t change = mask ^ enabledArrays;
        for (GLuint i = 0; i < 8; ++i)
            if (change & (1u << i))
                (mask & (1u << i)) ? glEnableVertexAttribArray(i) : glDisableVertexAttribArray(i);
        enabledArrays = mask;
    }

    GlMesh* MeshCopy(kit::MeshBuffers& b);
    void ForgetMesh(GlMesh* g);
    bool SendBones(const kit::Matrix* skinning, int32_t count);
    void SendLighting(const kit::MeshLighting* lighting, const kit::DeviceMatrix& world);
    void DrawResident(const kit::MeshDraw& draw);

    // mode: 0 3D vertices, 1 screen-space vertices, 2 a resident mesh.
    void ApplyStates(int32_t mode, bool textured)
    {
        const bool is2D = mode == 1;
        bool blend = states.vertexAlpha;
        if (blend != blendOn) {
            blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            blendOn = blend;
        }
        if (blend) {
            GLenum s = BlendFactor(states.srcBlend, false, saturateAsDest);
            GLenum d = BlendFactor(states.destBlend, true, saturateAsDest);
            if (s != srcFactor || d != dstFactor) {
                glBlendFunc(s, d);
                srcFactor = s;
                dstFactor = d;
            }
        }
        bool depthTest = states.zTest && targetDepth;
        if (depthTest != depthTestOn) {
            depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            depthTestOn = depthTest;
        }
        // Depth writes need the depth test enabled in GL; a disabled z test
        // with z writes on becomes an always-passing test.
        if (!states.zTest && states.zWrite && targetDepth) {
            if (!depthTestOn) {
                glEnable(GL_DEPTH_TEST);
                depthTestOn = true;
            }
            if (depthFunc != GL_ALWAYS)
                glDepthFunc(depthFunc = GL_ALWAYS);
        } else if (depthFunc != GL_LEQUAL) {
            glDepthFunc(depthFunc = GL_LEQUAL);
        }
        if (states.zWrite != depthMask) {
            glDepthMask(states.zWrite ? GL_TRUE : GL_FALSE);
            depthMask = states.zWrite;
        }
        bool cull = states.cull != kit::CullNone;
        if (cull != cullOn) {
            cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
            cullOn = cull;
        }
        if (cull) {
            // Raster rows run top-down in window y, so a triangle clockwise on
            // the screen is counter-clockwise to GL.
            GLenum front = states.cull == kit::CullClockwise ? GL_CW : GL_CCW;
            // GL culls back faces by default, and nothing here changes that. For CullClockwise the
            // front is declared GL_CW, so the triangle that is clockwise on the screen, which GL
            // sees as counter-clockwise, is a back face and is dropped.
            if (front != frontFace) {
                glFrontFace(front);
                frontFace = front;
            }
        }
        // tex stays null for an untextured draw, a raster with no storage here or one refused
        // below; the draw then goes on with vertex colours alone.
        Storage* tex = nullptr;
        if (textured && states.texture) {
            tex = Find(*states.texture);
            // A raster being drawn into cannot be read in the same draw.
            if (tex && (tex == targetColour || !tex->texture))
                tex = nullptr;
        }
        int32_t texturedFlag = tex ? 1 : 0;
        if (tex) {
            if (tex->texture != boundTexture) {
                glBindTexture(GL_TEXTURE_2D, tex->texture);
                boundTexture = tex->texture;
            }
            // A bound sampler object overrides the texture's own filter and wrap parameters, so
            // one raster can be drawn with different states without touching its texture.
            GLuint s = Sampler(states.filter, states.addressU, states.addressV, states.borderColour, tex->levels > 1);
            if (s != boundSampler) {
                glBindSampler(0, s);
                boundSampler = s;
            }
        }
        if (texturedFlag != uTextured) {
            glUniform1i(loc.textured, texturedFlag);
            uTextured = texturedFlag;
        }
        if (mode != uMode) {
            glUniform1i(loc.mode, mode);
            uMode = mode;
        }
        // The kit's fog type goes to the shader as it is, so its values must agree with uFogMode.
        // Screen-space draws have no view depth and go unfogged.
        int32_t fogMode = !is2D && states.fogEnable ? states.fogType : 0;
        if (fogMode != uFogMode) {
            glUniform1i(loc.fogMode, fogMode);
            uFogMode = fogMode;
        }
        if (fogMode) {
            const float p[3] = {view.fogStart, view.fogEnd, states.fogDensity};
            if (std::memcmp(p, uFogParams, sizeof p) != 0) {
                glUniform3fv(loc.fogParams, 1, p);
                std::memcpy(uFogParams, p, sizeof p);
            }
            const float c[3] = {float((states.fogColour >> 16) & 255) / 255.0f,
                                float((states.fogColour >> 8) & 255) / 255.0f, float(states.fogColour & 255) / 255.0f};
            if (std::memcmp(c, uFogColour, sizeof c) != 0) {
                glUniform3fv(loc.fogColour, 1, c);
                std::memcpy(uFogColour, c, sizeof c);
            }
        }
        // Tied to blending: with it off, a pixel of zero alpha is opaque and must be drawn.
        int32_t drop = blend ? 1 : 0;
        if (drop != uDrop) {
            glUniform1i(loc.dropZeroAlpha, drop);
            uDrop = drop;
        }
        if (is2D) {
            // Only mode 1 divides by the viewport size. The size is that of the target's
            // rectangle, so 2D pixel positions count from its corner.
            const float vp[2] = {float(target.width), float(target.height)};
            if (vp[0] != uViewport[0] || vp[1] != uViewport[1]) {
                glUniform2fv(loc.viewport, 1, vp);
                uViewport[0] = vp[0];
                uViewport[1] = vp[1];
            }
        }
    }

    void Submit(const kit::DrawCall& call, bool is2D);

    // A mipmapped raster rendered into (a camera texture) samples its lower
    // levels from what was rendered: they are made again once it is drawn.
    void RefreshMips(Storage* s)
    {
        if (!s || !s->texture || s->levels <= 1)
            return;
        glBindTexture(GL_TEXTURE_2D, s->texture);
        boundTexture = s->texture;
        glGenerateMipmap(GL_TEXTURE_2D);
    }

    // Sets the cache to what a new context holds: blending and tests off, depth writes on,
    // GL_LESS, GL_CCW. It sends nothing to GL, so it is right only while GL still has those
    // defaults. The uniform copies become -1 so that the first comparison fails and the value is
    // sent.
    void ResetCache()
    {
        blendOn = false;
        depthTestOn = false;
        depthMask = true;
        depthFunc = GL_LESS;
        cullOn = false;
        srcFactor = GL_ONE;
        dstFactor = GL_ZERO;
        frontFace = GL_CCW;
        boundTexture = boundSampler = 0;
        uMode = uFogMode = uTextured = uDrop = -1;
        for (float& f : uFogParams)
            f = -1;
        for (float& f : uFogColour)
            f = -1;
        uViewport[0] = uViewport[1] = -1;
    }
};

GlDevice::GlDevice() : m(std::make_unique<Impl>()) {}

GlDevice::~GlDevice() { Close(); }

bool GlDevice::IsOpen() const { return m->context != nullptr; }

// Returns true at once when already open. Once the context exists, a failure goes through Close,
// which frees the context and the objects recorded so far, so the device can be opened again.
bool GlDevice::Open(void* nativeWindow)
{
    if (m->context)
        return true;
    m->window = static_cast<SDL_Window*>(nativeWindow);
    if (!m->window)
        return false;
    // SDL reads these attributes when the context is created, so they come first. A core profile
    // draws only with a vertex array bound, so streamed draws need the shared one made below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    m->context = SDL_GL_CreateContext(m->window);
    if (!m->context) {
        std::fprintf(stderr, "OpenGL context: %s\n", SDL_GetError());
        m->window = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(m->window, m->context);
    if (epoxy_gl_version() < 33) {
        std::fprintf(stderr, "OpenGL 3.3 is needed, the context gives %d.%d\n", epoxy_gl_version() / 10,
                     epoxy_gl_version() % 10);
        Close();
        return false;
    }
    SDL_GL_SetSwapInterval(m->vsync ? 1 : 0);
    m->saturateAsDest = epoxy_gl_version() >= 44;

    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) {
        Close();
        return false;
    }
    m->program = glCreateProgram();
    glAttachShader(m->program, vs);
    glAttachShader(m->program, fs);
    glLinkProgram(m->program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(m->program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::fprintf(stderr, "OpenGL program link failed\n");
        Close();
        return false;
    }
    glUseProgram(m->program);
    m->loc.mode = glGetUniformLocation(m->program, "uMode");
    m->loc.modelView = glGetUniformLocation(m->program, "uModelView");
    m->loc.projection = glGetUniformLocation(m->program, "uProjection");
    m->loc.viewport = glGetUniformLocation(m->program, "uViewport");
    m->loc.fogMode = glGetUniformLocation(m->program, "uFogMode");
    m->loc.fogParams = glGetUniformLocation(m->program, "uFogParams");
    m->loc.texture = glGetUniformLocation(m->program, "uTexture");
    m->loc.textured = glGetUniformLocation(m->program, "uTextured");
    m->loc.dropZeroAlpha = glGetUniformLocation(m->program, "uDropZeroAlpha");
    m->loc.fogColour = glGetUniformLocation(m->program, "uFogColour");
    m->loc.morph = glGetUniformLocation(m->program, "uMorph");
    m->loc.skinned = glGetUniformLocation(m->program, "uSkinned");
    m->loc.world = glGetUniformLocation(m->program, "uWorld");
    m->loc.normalMatrix = glGetUniformLocation(m->program, "uNormalMatrix");
    m->loc.lighting = glGetUniformLocation(m->program, "uLighting");
    m->loc.material = glGetUniformLocation(m->program, "uMaterial");
    m->loc.surface = glGetUniformLocation(m->program, "uSurface");
    m->loc.lights = glGetUniformLocation(m->program, "uLights");
    glUniform1i(m->loc.texture, 0);
    // The bone block: a ring of blocks, a whole block bound at each use.
    const GLuint block = glGetUniformBlockIndex(m->program, "Bones");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(m->program, block, 0);
    GLint align = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    m->boneAlign = size_t(std::max(align, 16));
    glGenBuffers(1, &m->bones);
    glBindBuffer(GL_UNIFORM_BUFFER, m->bones);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kBoneRingBytes), nullptr, GL_STREAM_DRAW);
    // The shader's block needs a full range behind it even when a mesh is not skinned, so the
    // first block is bound from the start and boneOffset begins after it.
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, m->bones, 0, GLsizeiptr(kBoneBlockBytes));
    m->boneOffset = kBoneBlockBytes;
    m->boneRows.assign(kBoneRows * 4, 0.0f);
    m->lightBlock.clear();

    glGenVertexArrays(1, &m->vao);
    glBindVertexArray(m->vao);
    m->boundVao = m->vao;
    m->sent = Impl::MeshUniforms{};
    glGenBuffers(1, &m->vbo);
    glGenBuffers(1, &m->ibo);
    m->vboSize = 4u << 20;
    m->iboSize = 1u << 20;
    glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m->vboSize), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m->iboSize), nullptr, GL_STREAM_DRAW);
    m->enabledArrays = 0;
    m->EnableArrays(0x7u);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m->ResetCache();

    m->depthFormats.clear();
    if (m->ProbeDepth(GL_DEPTH_COMPONENT16))
        m->depthFormats.insert(16);
    if (m->ProbeDepth(GL_DEPTH_COMPONENT24))
        m->depthFormats.insert(24);
    if (m->ProbeDepth(GL_DEPTH_COMPONENT32F))
        m->depthFormats.insert(32);
    m->BuildModes();
    // GL keeps an error until it is read, so this one check covers the set-up calls since the last
    // query.
    if (glGetError() != GL_NO_ERROR) {
        std::fprintf(stderr, "OpenGL set-up failed\n");
        Close();
        return false;
    }
    return true;
}

void GlDevice::Close()
{
    if (!m->context)
        return;
    // GL objects can be deleted only with their context current, so this comes before the loops,
    // and the context itself goes last.
    SDL_GL_MakeCurrent(m->window, m->context);
    // ForgetMesh and ForgetStorage erase from their sets, so each loop takes the first element
    // until none is left. Mesh buffers get their deviceData cleared; rasters keep theirs, which
    // Find then checks against the set.
    while (!m->meshes.empty())
        m->ForgetMesh(*m->meshes.begin());
    if (m->bones)
        glDeleteBuffers(1, &m->bones);
    m->bones = 0;
    while (!m->storages.empty())
        m->ForgetStorage(*m->storages.begin());
    for (auto& [key, s] : m->samplers)
        glDeleteSamplers(1, &s);
    m->samplers.clear();
    if (m->vbo)
        glDeleteBuffers(1, &m->vbo);
    if (m->ibo)
        glDeleteBuffers(1, &m->ibo);
    if (m->vao)
        glDeleteVertexArrays(1, &m->vao);
    if (m->program)
        glDeleteProgram(m->program);
    m->vbo = m->ibo = m->vao = m->program = 0;
    SDL_GL_DeleteContext(m->context);
    m->context = nullptr;
    m->window = nullptr;
    m->started = false;
    m->inUpdate = false;
    m->modes.clear();
}

bool GlDevice::Start()
{
    if (!m->context)
        return false;
    m->started = true;
    return true;
}

void GlDevice::Stop() { m->started = false; }

int32_t GlDevice::VideoModeCount() const { return int32_t(m->modes.size()); }

bool GlDevice::GetVideoMode(int32_t index, kit::VideoMode& out) const
{
    if (index < 0 || index >= int32_t(m->modes.size()))
        return false;
    out = m->modes[size_t(index)];
    return true;
}

bool GlDevice::SetVideoMode(int32_t index)
{
    if (!m->window || index < 0 || index >= int32_t(m->modes.size()))
        return false;
    const kit::VideoMode& mode = m->modes[size_t(index)];
    if (mode.flags & kit::VideoModeFullScreen) {
        // Only the size is asked for; format and refresh rate stay zero, which leaves them to SDL.
        // Each failure returns before currentMode changes.
        SDL_DisplayMode want{};
        want.w = mode.width;
        want.h = mode.height;
        SDL_DisplayMode closest{};
        int display = std::max(0, SDL_GetWindowDisplayIndex(m->window));
        if (!SDL_GetClosestDisplayMode(display, &want, &closest))
            return false;
        if (SDL_SetWindowDisplayMode(m->window, &closest) != 0)
            return false;
        if (SDL_SetWindowFullscreen(m->window, SDL_WINDOW_FULLSCREEN) != 0)
            return false;
    } else if (SDL_GetWindowFlags(m->window) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(m->window, 0);
    }
    m->currentMode = index;
    return true;
}

int32_t GlDevice::CurrentVideoMode() const { return m->currentMode; }

kit::DeviceIdentity GlDevice::Identity() const
{
    kit::DeviceIdentity id;
    if (!m->context)
        return id;
    auto str = [](GLenum e) {
        // glGetString can give null, from which std::string cannot be built, so that case becomes
        // an empty string.
        const GLubyte* s = glGetString(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    id.name = str(GL_VENDOR);
    id.description = str(GL_RENDERER);
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    id.versionHigh = major;
    id.versionLow = minor;
    return id;
}

int64_t GlDevice::TextureMemory() const
{
    if (!m->context)
        return 0;
    // Total video memory where the driver tells it (kilobytes).
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        GLint kb = 0;
        glGetIntegerv(0x9048, &kb);
        // Widened before multiplying: 8388608 kilobytes times 1024 is 8589934592, which does not
        // fit 32 bits.
        return int64_t(kb) * 1024;
    }
    if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        GLint info[4] = {};
        glGetIntegerv(0x87FC, info);
        return int64_t(info[0]) * 1024;
    }
    return 0;
}

bool GlDevice::RasterCreate(kit::Raster& raster)
{
    if (!m->context)
        return false;
    auto* s = new Storage();
    s->type = raster.Type();
    s->width = raster.Width();
    s->height = raster.Height();
    s->levels = raster.NumLevels();
    bool ok = true;
    if (s->type == kit::kRasterZBuffer) {
        // Depths other than 16 and 24 map to the 32-bit float format, but only a depth that Open
        // found to work is accepted.
        GLenum internal = raster.Depth() == 16 ? GL_DEPTH_COMPONENT16
                          : raster.Depth() == 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT32F;
        ok = m->depthFormats.count(raster.Depth()) != 0;
        if (ok) {
            glGenRenderbuffers(1, &s->renderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
            glRenderbufferStorage(GL_RENDERBUFFER, internal, s->width, s->height);
        }
    } else {
        GLenum internal = GL_RGBA8;
        // Only rasters that are rendered to follow the raster's depth; the rest keep four 8-bit
        // channels, which is also the layout RasterUpload takes.
        if (s->type == kit::kRasterCamera || s->type == kit::kRasterCameraTexture)
            internal = raster.Depth() == 16 ? GL_RGB565 : raster.Depth() == 24 ? GL_RGB8 : GL_RGBA8;
        glGenTextures(1, &s->texture);
        glBindTexture(GL_TEXTURE_2D, s->texture);
        m->boundTexture = s->texture;
        // Each level halves both sides and stops at 1: for 64 by 16, level 5 is 2 by 1. The
        // contents are undefined until something writes them.
        for (int32_t l = 0; l < s->levels; ++l)
            glTexImage2D(GL_TEXTURE_2D, l, GLint(internal), std::max(1, s->width >> l), std::max(1, s->height >> l), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Without this limit GL expects levels down to 1 by 1 and, under a mipmap filter, treats a
        // shorter chain as incomplete and does not sample it properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, s->levels - 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s->levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        if (s->type == kit::kRasterCamera || s->type == kit::kRasterCameraTexture) {
            // Cleared to opaque black, as a new display is.
            GLuint fbo = m->Fbo(s, nullptr);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            m->fboDirty = true;
            m->RefreshMips(s);
        }
    }
    if (glGetError() != GL_NO_ERROR)
        ok = false;
    // Entered before the check below, so ForgetStorage undoes the framebuffer, GL names and set
    // entry alike. deviceData is set only on success.
    m->storages.insert(s);
    if (!ok) {
        m->ForgetStorage(s);
        return false;
    }
    raster.deviceData = s;
    return true;
}

void GlDevice::RasterDestroy(kit::Raster& raster)
{
    Storage* s = m->Find(raster);
    if (!s)
        return;
    // The recorded state is a bare pointer; left in place, the next textured draw would look
    // through a raster that may be gone.
    if (m->states.texture == &raster)
        m->states.texture = nullptr;
    m->ForgetStorage(s);
    raster.deviceData = nullptr;
}

bool GlDevice::RasterUpload(kit::Raster& raster, int32_t level, const uint8_t* rgba, int32_t width, int32_t height)
{
    Storage* s = m->Find(raster);
    if (!s || !s->texture || level < 0 || level >= s->levels || !rgba)
        return false;
    glBindTexture(GL_TEXTURE_2D, s->texture);
    m->boundTexture = s->texture;
    // The size is the caller's: GL raises an error when it goes past the level, and the result is
    // then false. The rows must be tightly packed, and lower levels are not made from this one.
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    ++m->rasterUploads;
    return glGetError() == GL_NO_ERROR;
}

bool GlDevice::RasterRead(const kit::Raster& raster, uint8_t* rgba, int32_t stride)
{
    Storage* s = m->Find(raster);
    if (!s || !s->texture || !rgba || stride % 4 != 0)
        return false;
    GLuint fbo = m->Fbo(s, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // GL counts the row length in pixels: a stride of 1024 bytes is 256. It goes back to 0
    // afterwards, which means tightly packed. No flip is needed, as GL's row 0 holds the raster's
    // top row.
    glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
    glReadPixels(0, 0, s->width, s->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    m->fboDirty = true;
    return glGetError() == GL_NO_ERROR;
}

bool GlDevice::BeginUpdate(const kit::RenderTarget& target, const kit::ViewSetup& view)
{
    if (!m->context || m->inUpdate || !target.colour)
        return false;
    Storage* colour = m->Find(*target.colour);
    Storage* depth = target.depth ? m->Find(*target.depth) : nullptr;
    if (!colour || !colour->texture || target.width <= 0 || target.height <= 0)
        return false;
    // A framebuffer's usable area is the part its attachments share, so a smaller depth raster
    // would cut off the colour raster. It is dropped instead, and the update runs without depth
    // tests or writes.
    if (depth && (depth->width < colour->width || depth->height < colour->height))
        depth = nullptr;
    m->inUpdate = true;
    m->target = target;
    m->view = view;
    m->targetColour = colour;
    m->targetDepth = depth;
    m->targetFbo = m->Fbo(colour, depth);
    m->fboDirty = true;
    glUniformMatrix4fv(m->loc.projection, 1, GL_FALSE, view.projection.m);
    return true;
}

void GlDevice::EndUpdate()
{
    if (m->inUpdate)
        m->RefreshMips(m->targetColour);
    m->inUpdate = false;
    m->targetColour = nullptr;
    m->targetDepth = nullptr;
}

bool GlDevice::Clear(const kit::RenderTarget& target, uint32_t argb, int32_t flags)
{
    if (!m->context || !target.colour)
        return false;
    Storage* colour = m->Find(*target.colour);
    Storage* depth = target.depth ? m->Find(*target.depth) : nullptr;
    if (!colour || !colour->texture)
        return false;
    if (depth && (depth->width < colour->width || depth->height < colour->height))
        depth = nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, m->Fbo(colour, depth));
    // glClear ignores the viewport, so the scissor limits it to the target's rectangle. It is off
    // again before returning, as it would clip draws and the blit in Show too.
    glEnable(GL_SCISSOR_TEST);
    glScissor(target.x, target.y, target.width, target.height);
    GLbitfield bits = 0;
    if (flags & kit::kClearImage) {
        glClearColor(float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f,
                     float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & kit::kClearZ) && depth) {
        // The depth mask also blocks glClear, so it is opened for the clear and closed again
        // below; depthMask keeps describing the state GL returns to.
        if (!m->depthMask)
            glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits)
        glClear(bits);
    if (!m->depthMask)
        glDepthMask(GL_FALSE);
    glDisable(GL_SCISSOR_TEST);
    m->fboDirty = true;
    if (!m->inUpdate && (bits & GL_COLOR_BUFFER_BIT))
        m->RefreshMips(colour);
    return true;
}

bool GlDevice::Show(const kit::Raster& raster, uint32_t)
{
    Storage* s = m->Find(raster);
    if (!s || !s->texture || !m->window)
        return false;
    // The drawable size is in pixels, which on a high-density display can differ from the window
    // size in SDL's units. At equal size the blit copies pixel for pixel; otherwise it stretches
    // to the whole window with linear filtering and does not keep the aspect ratio.
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(m->window, &ww, &wh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m->Fbo(s, nullptr));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Raster rows run top-down; the window's rows bottom-up.
    glBlitFramebuffer(0, 0, s->width, s->height, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT,
                      ww == s->width && wh == s->height ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(m->window);
    m->fboDirty = true;
    return true;
}

// Only records: GL hears of it when ApplyStates runs at the next draw, so setting a state and
// setting it back between draws costs no GL call. States not listed are ignored, and the fog
// density comes through SetStateReal.
void GlDevice::SetState(kit::RenderState state, intptr_t value)
{
    DrawStates& s = m->states;
    switch (state) {
    case kit::rsTextureRaster: s.texture = reinterpret_cast<const kit::Raster*>(value); break;
    case kit::rsTextureAddressU: s.addressU = int32_t(value); break;
    case kit::rsTextureAddressV: s.addressV = int32_t(value); break;
    case kit::rsTextureFilter: s.filter = int32_t(value); break;
    case kit::rsSrcBlend: s.srcBlend = int32_t(value); break;
    case kit::rsDestBlend: s.destBlend = int32_t(value); break;
    case kit::rsZTestEnable: s.zTest = value != 0; break;
    case kit::rsZWriteEnable: s.zWrite = value != 0; break;
    case kit::rsVertexAlphaEnable: s.vertexAlpha = value != 0; break;
    case kit::rsCullMode: s.cull = int32_t(value); break;
    case kit::rsFogEnable: s.fogEnable = value != 0; break;
    case kit::rsFogType: s.fogType = int32_t(value); break;
    case kit::rsFogColour: s.fogColour = uint32_t(value); break;
    case kit::rsBorderColour: s.borderColour = uint32_t(value); break;
    default: break;
    }
}

void GlDevice::SetStateReal(kit::RenderState state, float value)
{
    if (state == kit::rsFogDensity)
        m->states.fogDensity = value;
}

void GlDevice::Impl::Submit(const kit::DrawCall& call, bool is2D)
{
    GLenum mode = Primitive(call.prim);
    if (mode == GL_NONE || !call.vertices || call.numVertices <= 0)
        return;
    // This comes before Upload and EnableArrays, which both change the bound vertex array.
    BindVao(vao);
    BindTarget();
    ApplyStates(is2D ? 1 : 0, call.textured);
    if (!is2D) {
        // The world matrix acts on the vertex first, then the view. A null world means the
        // vertices are already in world space.
        kit::DeviceMatrix mv = call.world ? Multiply(view.view, *call.world) : view.view;
        if (Changed(sent.modelView, mv.m))
            glUniformMatrix4fv(loc.modelView, 1, GL_FALSE, mv.m);
    }
    const size_t stride = is2D ? sizeof(kit::Im2DVertex) : sizeof(kit::Im3DVertex);
    size_t at = 0;
    Upload(vbo, GL_ARRAY_BUFFER, vboSize, vboOffset, call.vertices, stride * size_t(call.numVertices),
             stride, at);
    const auto base = [&](size_t offset) { return reinterpret_cast<const void*>(at + offset); };
    if (is2D) {
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), base(offsetof(kit::Im2DVertex, x)));
        // GL_BGRA reads the bytes blue, green, red, alpha, which is how a 32-bit argb value lies
        // in little-endian memory.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), base(offsetof(kit::Im2DVertex, argb)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), base(offsetof(kit::Im2DVertex, u)));
    } else {
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), base(offsetof(kit::Im3DVertex, x)));
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), base(offsetof(kit::Im3DVertex, argb)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), base(offsetof(kit::Im3DVertex, u)));
    }
    // 0x5 leaves out bit 1, the colour array; the shader then reads the constant attribute, white,
    // so the texture shows unchanged.
    EnableArrays(call.coloured ? 0x7u : 0x5u);
    if (!call.coloured)
        glVertexAttrib4f(1, 1, 1, 1, 1);
    if (call.indices && call.numIndices > 0) {
        size_t isize = call.indexSize == 4 ? 4 : 2;
        size_t iat = 0;
        Upload(ibo, GL_ELEMENT_ARRAY_BUFFER, iboSize, iboOffset, call.indices, isize * size_t(call.numIndices),
                 isize, iat);
        // Indices count from the first vertex of this call, because the attribute pointers already
        // include its place in the buffer.
        glDrawElements(mode, call.numIndices, isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(iat));
    } else {
        glDrawArrays(mode, 0, call.numVertices);
    }
}

// A draw outside an update is dropped without a sign, as there is no target for it.
void GlDevice::Draw3D(const kit::DrawCall& call)
{
    if (m->inUpdate)
        m->Submit(call, false);
}

void GlDevice::Draw2D(const kit::DrawCall& call)
{
    if (m->inUpdate)
        m->Submit(call, true);
}

// Returns the GL copy of the mesh, filling it only when the copy is new or the version differs.
// Code that changes the buffers must change their version too, or the old copy is drawn.
GlMesh* GlDevice::Impl::MeshCopy(kit::MeshBuffers& b)
{
    auto* g = static_cast<GlMesh*>(b.deviceData);
    if (!g || !meshes.count(g)) {
        g = new GlMesh();
        g->owner = &b;
        glGenVertexArrays(1, &g->vao);
        glGenBuffers(1, &g->vbo);
        glGenBuffers(1, &g->ibo);
        meshes.insert(g);
        b.deviceData = g;
        // One less than the current version makes the comparison below fail, so a new copy is
        // filled at once.
        b.deviceVersion = b.version - 1;
    }
    if (b.deviceVersion == b.version)
        return g;
    ++meshUploads;
    // Made again: every array of the buffers in one vertex buffer.
    const size_t n = size_t(b.vertexCount);
    // The arrays follow each other in vbo. For 100 vertices and 2 morph targets with normals, at
    // 12 bytes a vector, positions take bytes 0 to 2399, normals start at 2400, colours at 4800
    // and texture coordinates at 5200. A colour, coordinate or weight array whose length is not
    // the vertex count is left out.
    size_t at = b.positions.size() * sizeof(kit::V3d);
    g->hasNormals = !b.normals.empty();
    g->normals = at;
    at += b.normals.size() * sizeof(kit::V3d);
    g->hasColours = b.colours.size() == n;
    g->colours = at;
    at += g->hasColours ? n * 4 : 0;
    g->hasUV = b.uv.size() == n;
    g->uv = at;
    at += g->hasUV ? n * sizeof(kit::TexCoords) : 0;
    g->hasWeights = b.weights.size() == n;
    g->weights = at;
    at += g->hasWeights ? n * sizeof(kit::SkinWeights) : 0;
    g->vertexCount = b.vertexCount;
    g->targetCount = b.targetCount;
    glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(at), nullptr, GL_STATIC_DRAW);
    auto put = [](size_t offset, const void* data, size_t bytes) {
        if (bytes)
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
    };
    put(0, b.positions.data(), b.positions.size() * sizeof(kit::V3d));
    put(g->normals, b.normals.data(), b.normals.size() * sizeof(kit::V3d));
    if (g->hasColours)
        put(g->colours, b.colours.data(), n * 4);
    if (g->hasUV)
        put(g->uv, b.uv.data(), n * sizeof(kit::TexCoords));
    if (g->hasWeights)
        put(g->weights, b.weights.data(), n * sizeof(kit::SkinWeights));
    // The mesh's vertex array: every stream it has, its index buffer; the
    // morph targets are pointed at by the draw.
    BindVao(g->vao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b.indices.size() * 4), b.indices.data(), GL_STATIC_DRAW);
    const auto offset = [](size_t bytes) { return reinterpret_cast<const void*>(bytes); };
    // A renewed mesh may have lost a stream it had before, so the arrays go off and the present
    // ones on again. EnableArrays is not used, as its mask describes the shared vertex array.
    for (GLuint i = 0; i < 8; ++i)
        glDisableVertexAttribArray(i);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(3);
    if (g->hasNormals) {
        glEnableVertexAttribArray(4);
        glEnableVertexAttribArray(5);
    }
    if (g->hasColours) {
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4, offset(g->colours));
        glEnableVertexAttribArray(1);
    }
    if (g->hasUV) {
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(kit::TexCoords), offset(g->uv));
        glEnableVertexAttribArray(2);
    }
    if (g->hasWeights) {
        glVertexAttribIPointer(6, 4, GL_UNSIGNED_BYTE, sizeof(kit::SkinWeights), offset(g->weights));
        glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(kit::SkinWeights),
                              offset(g->weights + offsetof(kit::SkinWeights, weights)));
        glEnableVertexAttribArray(6);
        glEnableVertexAttribArray(7);
    }
    // The offsets may have moved with the new contents, so DrawResident must point the morph
    // targets again.
    g->start = g->end = -1;
    b.deviceVersion = b.version;
    return g;
}

void GlDevice::Impl::ForgetMesh(GlMesh* g)
{
    // Deleting the bound vertex array makes GL fall back to none; binding the shared one first
    // keeps boundVao true.
    if (boundVao == g->vao)
        BindVao(vao);
    glDeleteVertexArrays(1, &g->vao);
    glDeleteBuffers(1, &g->vbo);
    glDeleteBuffers(1, &g->ibo);
    g->owner->deviceData = nullptr;
    meshes.erase(g);
    delete g;
}

bool GlDevice::Impl::SendBones(const kit::Matrix* skinning, int32_t count)
{
    // At most 255 bones fit the shader's block: 255 * 3 = 765 rows. With more, or none, nothing is
    // sent and DrawResident draws the mesh unskinned.
    if (count <= 0 || size_t(count) * 3 > kBoneRows)
        return false;
    float* r = boneRows.data();
    for (int32_t i = 0; i < count; ++i) {
        const kit::Matrix& m = skinning[i];
        // Each row gathers one output coordinate, so the shader gets x as the dot product of (p,
        // 1) with (right.x, up.x, at.x, pos.x).
        const float rows[12] = {m.right.x, m.up.x, m.at.x, m.pos.x, m.right.y, m.up.y, m.at.y, m.pos.y,
                                m.right.z, m.up.z, m.at.z, m.pos.z};
        std::memcpy(r + size_t(i) * 12, rows, sizeof rows);
    }
    // A whole block is bound at an aligned place of the ring; a full ring
    // is orphaned (the driver keeps the old storage for draws in flight).
    boneOffset = (boneOffset + boneAlign - 1) / boneAlign * boneAlign;
    glBindBuffer(GL_UNIFORM_BUFFER, bones);
    // With an alignment of 256 the blocks lie 12288 bytes apart, so 85 fit: an 86th would start at
    // 1044480 and end at 1056720, past the ring's 1048576.
    if (boneOffset + kBoneBlockBytes > kBoneRingBytes) {
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kBoneRingBytes), nullptr, GL_STREAM_DRAW);
        boneOffset = 0;
    }
    // Only the bones in use are written, 48 bytes each, but the whole block is bound, because the
    // shader declares all 765 rows. The vertices' bone indices must stay below count; rows beyond
    // it hold old or undefined data.
    glBufferSubData(GL_UNIFORM_BUFFER, GLintptr(boneOffset), GLsizeiptr(size_t(count) * 48), r);
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, bones, GLintptr(boneOffset), GLsizeiptr(kBoneBlockBytes));
    boneOffset += kBoneBlockBytes;
    return true;
}

void GlDevice::Impl::SendLighting(const kit::MeshLighting* l, const kit::DeviceMatrix& world)
{
    // Null lighting keeps the vertex colours. Only the first value matters to the shader then, so
    // the other lighting uniforms stay as they were.
    if (!l) {
        const GLint off[4] = {0, 0, 0, 0};
        if (Changed(sent.lighting, off))
            glUniform4iv(loc.lighting, 1, off);
        return;
    }
    float nm[3][3];
    // When the world matrix gives no normal matrix, the shader is told through uLighting.z and
    // skips the lights that need a normal, while ambient ones still count. The matrix is stored by
    // rows, so GL is asked to transpose it.
    const bool canLight = kit::DeviceNormalMatrix(world, nm);
    if (canLight && Changed(sent.normalMatrix, &nm[0][0]))
        glUniformMatrix3fv(loc.normalMatrix, 1, GL_TRUE, &nm[0][0]);
    if (Changed(sent.world, world.m))
        glUniformMatrix4fv(loc.world, 1, GL_FALSE, world.m);
    // Lights that are no number light nothing: they are left out.
    float block[32 * 4];
    // block has room for 8 lights of 16 floats, as uLights has 32 vec4, so kit::kMaxDeviceLights
    // must not be larger. Lights beyond the limit are dropped in list order, and a skipped light
    // takes no place.
    int32_t count = 0;
    for (int32_t i = 0; i < l->lightCount && count < kit::kMaxDeviceLights; ++i) {
        const kit::LightSample& s = l->lights[i];
        if (!kit::LightSampleIsNumbers(s))
            continue;
        float dir[3] = {s.direction[0], s.direction[1], s.direction[2]};
        // The shader takes the direction as a unit vector or zero. One too short to normalise
        // becomes zero, and a light of type 1 then adds nothing.
        const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (float& d : dir)
            d = len < 1e-6f ? 0.0f : d / len;
        // The order matches the shader's four vec4 per light. The cone angle comes in degrees and
        // goes over as its cosine: 60 gives 0.5, and a cone light reaches only points whose
        // direction from the light makes at least that cosine with its axis.
        const float v[16] = {float(s.type), s.radius, std::cos(s.coneAngle * 3.14159265358979f / 180.0f), 0,
                             s.colour[0], s.colour[1], s.colour[2], 0,
                             s.position[0], s.position[1], s.position[2], 0,
                             dir[0], dir[1], dir[2], 0};
        std::memcpy(block + count * 16, v, sizeof v);
        ++count;
    }
    // Only the lights in use are compared. With none, nothing is sent: the count in uLighting.w
    // keeps the shader from reading the old ones.
    if (count && (lightBlock.size() != size_t(count) * 16 ||
                  std::memcmp(lightBlock.data(), block, size_t(count) * 16 * sizeof(float)) != 0)) {
        glUniform4fv(loc.lights, count * 4, block);
        lightBlock.assign(block, block + count * 16);
    }
    const GLint lighting[4] = {1, GLint(l->flags), canLight ? 1 : 0, count};
    if (Changed(sent.lighting, lighting))
        glUniform4iv(loc.lighting, 1, lighting);
    const float material[4] = {l->colour[0] / 255.0f, l->colour[1] / 255.0f, l->colour[2] / 255.0f,
                               l->colour[3] / 255.0f};
    if (Changed(sent.material, material))
        glUniform4fv(loc.material, 1, material);
    const float surface[2] = {l->ambient, l->diffuse};
    if (Changed(sent.surface, surface))
        glUniform2fv(loc.surface, 1, surface);
}

void GlDevice::Impl::DrawResident(const kit::MeshDraw& d)
{
    kit::MeshBuffers& b = *d.buffers;
    if (d.part < 0 || d.part >= int32_t(b.parts.size()))
        return;
    const kit::MeshPart& part = b.parts[size_t(d.part)];
    const GLenum mode = Primitive(b.prim);
    if (part.indexCount == 0 || mode == GL_NONE || b.vertexCount <= 0)
        return;
    GlMesh* g = MeshCopy(b);
    BindTarget();
    ApplyStates(2, d.textured);
    const kit::DeviceMatrix world = d.world ? *d.world : kit::DeviceMatrix{};
    const kit::DeviceMatrix mv = Multiply(view.view, world);
    if (Changed(sent.modelView, mv.m))
        glUniformMatrix4fv(loc.modelView, 1, GL_FALSE, mv.m);

    const size_t n = size_t(g->vertexCount);
    // Blending needs two different targets that both exist and a position other than 0. Otherwise
    // one target is drawn: a start out of range falls back to target 0, and an end out of range is
    // ignored.
    const bool blend = d.morphStart != d.morphEnd && d.morphPosition != 0.0f && d.morphStart >= 0 &&
                       d.morphEnd >= 0 && d.morphStart < g->targetCount && d.morphEnd < g->targetCount;
    const int32_t start = d.morphStart >= 0 && d.morphStart < g->targetCount ? d.morphStart : 0;
    const int32_t end = blend ? d.morphEnd : start;
    BindVao(g->vao);
    // The pointers stay in the mesh's vertex array, so a mesh that keeps its pair of targets skips
    // this.
    if (start != g->start || end != g->end) {
        // The morph's two targets as the position (and normal) streams.
        const auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
        glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
        // Target t begins at t * vertexCount * 12 bytes: with 100 vertices, target 2 begins at
        // 2400. Stream 0 is the start of the morph and stream 3 its end, so a morph position of
        // 0.25 gives 3/4 of the first and 1/4 of the second.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, at(size_t(start) * n * 12));
        glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, 12, at(size_t(end) * n * 12));
        if (g->hasNormals) {
            glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, 12, at(g->normals + size_t(start) * n * 12));
            glVertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, 12, at(g->normals + size_t(end) * n * 12));
        }
        g->start = start;
        g->end = end;
    }
    // Streams the mesh lacks read their constant value.
    if (!g->hasNormals) {
        // Constant attributes belong to the context, not to the vertex array, so they are set at
        // each draw: another mesh or Submit may have changed them. A zero normal makes the shader
        // leave out the lights that need one.
        glVertexAttrib3f(4, 0, 0, 0);
        glVertexAttrib3f(5, 0, 0, 0);
    }
    if (!g->hasColours)
        glVertexAttrib4f(1, 1, 1, 1, 1);
    if (!g->hasUV)
        glVertexAttrib2f(2, 0, 0);
    const float morph = blend ? d.morphPosition : 0.0f;
    if (morph != sent.morph)
        glUniform1f(loc.morph, sent.morph = morph);
    // The tests run left to right, so bones are sent only for a mesh that has weights; if one of
    // them fails the draw is unskinned.
    const bool skinned = d.skinning && g->hasWeights && SendBones(d.skinning, d.boneCount);
    if (GLint(skinned) != sent.skinned)
        glUniform1i(loc.skinned, sent.skinned = GLint(skinned));
    SendLighting(d.lighting, world);
    glDrawElements(mode, GLsizei(part.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(size_t(part.firstIndex) * 4));
}

void GlDevice::DrawMesh(const kit::MeshDraw& draw)
{
    if (m->inUpdate && draw.buffers)
        m->DrawResident(draw);
}

void GlDevice::ReleaseMesh(kit::MeshBuffers& buffers)
{
    auto* g = static_cast<GlMesh*>(buffers.deviceData);
    // For buffers whose copy is not in this device's set nothing is freed; only their pointer is
    // cleared.
    if (m->context && g && m->meshes.count(g))
        m->ForgetMesh(g);
    buffers.deviceData = nullptr;
}

void GlDevice::SetVsync(bool on)
{
    m->vsync = on;
    if (m->context)
        SDL_GL_SetSwapInterval(on ? 1 : 0);
}

int32_t GlDevice::MeshUploadCount() const { return m->meshUploads; }
int32_t GlDevice::RasterUploadCount() const { return m->rasterUploads; }

void GlDevice::Finish()
{
    if (m->context)
        glFinish();
}

std::unique_ptr<kit::RenderDevice> CreateDeviceForHost()
{
    // The device comes back unopened: a GlDevice draws nothing until Open has succeeded.
    if (!host::IsHeadless())
        return std::make_unique<GlDevice>();
    return std::make_unique<HeadlessDevice>();
}

}  // namespace gl
