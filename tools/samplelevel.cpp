#include "samplelevel.h"

#include "imagefile.h"
#include "kitclump.h"
#include "kitfile.h"

#include "levelbuild.h"

#include "bkclassidregistry.h"
#include "bkstream.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/image.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/stream.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <utility>

namespace samplelevel {

using kit::V3d;

const Resource kResources[] = {
    {"MISSION01_IN_W3DLEVEL", "levels\\mission01\\mission01.lev"},
    {"MISSION01_IN_W3DWORLD", "levels\\mission01\\mission01.wld"},
    {"MISSION01_IN_W3DSKY", "levels\\mission01\\sky.clp"},
    {"MISSION01_IN_POV", "levels\\mission01\\mission01.pov"},
    {"MISSION01_CRATE_W3DOBJECT", "levels\\mission01\\crate.clp"},
    {"MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\crate.clp"},
    {"MISSION01_PUSHCRATE_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\pushcrate.clp"},
    {"MISSION01_LADDER_W3DOBJECT", "levels\\mission01\\ladder.clp"},
    {"MISSION01_BARREL_W3DOBJECT", "levels\\mission01\\barrel.clp"},
    {"MISSION01_PILLAR_W3DOBJECT", "levels\\mission01\\pillar.clp"},
    {"MISSION01_BENCH_W3DOBJECT", "levels\\mission01\\bench.clp"},
    // The props as collideable objects, solid by their own shape (the level
    // and its script place these).
    {"MISSION01_BARREL_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\barrel.clp"},
    {"MISSION01_PILLAR_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\pillar.clp"},
    {"MISSION01_BENCH_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\bench.clp"},
    {"MISSION01_SIGN_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\sign.clp"},
    {"MISSION01_DOOR_W3DOBJECT", "levels\\mission01\\door.clp"},
    {"MISSION01_DOOR_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\door.clp"},
    {"MISSION01_SIGN_W3DOBJECT", "levels\\mission01\\sign.clp"},
    {"MISSION01_SIGN_WAT", "levels\\mission01\\sign.wat"},
    {"MISSION01_BEACON_W3DMORPH", "levels\\mission01\\beacon.clp"},
    // The beacon's plinth, with the collision set that makes the beacon solid.
    {"MISSION01_BEACON_PLINTH_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\beacon_plinth.clp"},
    {"MISSION01_LAMP_W3DALPHALOD", "levels\\mission01\\lamp.lod"},
    // The destructible pillar, intact and broken, and the burrowing creature.
    {"MISSION01_DPILLAR_W3DOBJECT", "levels\\mission01\\dpillar.clp"},
    {"MISSION01_DPILLAR_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\dpillar.clp"},
    {"MISSION01_DPILLAR_BROKEN_W3DOBJECT", "levels\\mission01\\dpillar_broken.clp"},
    {"MISSION01_BURROWER_W3DMORPH", "levels\\mission01\\burrower.clp"},
    // The keypad terminal beside the inner door (room A), and the same file
    // as a collideable object: the keypad and the beam's post, solid.
    {"MISSION01_KEYPAD_W3DOBJECT", "levels\\mission01\\keypad.clp"},
    {"MISSION01_KEYPAD_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\keypad.clp"},
    // The sentry gun's base, solid round every way the gun on it turns.
    {"MISSION01_SENTRY_BASE_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\sentry_base.clp"},
    {"MISSION01_TARGET_W3DOBJECT", "levels\\mission01\\target.clp"},
    // The same file as a collideable object: the practice target, solid.
    {"MISSION01_TARGET_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\target.clp"},
    // The water trough in the courtyard's south-west corner.
    {"MISSION01_TROUGH_W3DOBJECT", "levels\\mission01\\trough.clp"},
    {"MISSION01_TROUGH_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\trough.clp"},
    // The courtyard's explosive barrel and what a shot leaves of it.
    {"MISSION01_EXPLOSIVE_BARREL_W3DOBJECT", "levels\\mission01\\xbarrel.clp"},
    {"MISSION01_EXPLOSIVE_BARREL_W3DCOLLIDEABLEOBJECT", "levels\\mission01\\xbarrel.clp"},
    {"MISSION01_BARREL_WRECK_W3DOBJECT", "levels\\mission01\\barrel_wreck.clp"},
    // The weapons' models: each has a chain of one child frame at its blade
    // tip or muzzle.
    {"ID_SKARN_W3DMORPH", "weapons\\skarn.clp"},
    {"ID_VEXEL_W3DMORPH", "weapons\\vexel.clp"},
    {"ID_GUN_LASER_W3DMORPH", "weapons\\laser.clp"},
    {"ID_FUSIL_PERFORANT_W3DMORPH", "weapons\\perforant.clp"},
    {"ID_FUSIL_W3DMORPH", "weapons\\fusil.clp"},
    {"ID_EXPLOSIVE_W3DMORPH", "weapons\\explosive.clp"},
    // The objects the inventory test fill shows.
    {"ID_FUSIL_W3DOBJECT", "weapons\\fusil_object.clp"},
    {"ID_FUSIL_PERFORANT_W3DOBJECT", "weapons\\perforant_object.clp"},
    {"ID_GUN_LASER_W3DOBJECT", "weapons\\laser_object.clp"},
    {"KASP_BROUILLEUR_W3DOBJECT", "weapons\\brouilleur_object.clp"},
    {"ID_TOLVEK_W3DOBJECT", "weapons\\tolvek_object.clp"},
    {"KASP_EXPLOSIF_W3DOBJECT", "weapons\\explosif_object.clp"},
    {"WEAPON_VEXEL_W3DOBJECT", "weapons\\vexel_object.clp"},
    {"ID_PASS_W3DOBJECT", "weapons\\pass_object.clp"},
    {"ID_EXPLOSIVE_W3DOBJECT", "weapons\\explosive_object.clp"},
};
const size_t kResourceCount = sizeof(kResources) / sizeof(kResources[0]);

// Lights have no file: the "_TAG" form of their IDs gives a fresh light of the
// tag's class without a description line, and every light entry of the level
// reads its own colour and placement.
constexpr const char* kSunId = "_W3DDIRECTIONALLIGHT";
constexpr const char* kAmbientId = "_W3DAMBIENTLIGHT";
constexpr const char* kLampId = "_W3DPOINTLIGHT";

std::string OnDisk(const std::string& folder, const char* path)
{
    std::string p = folder + "/" + path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

namespace {

const char* Path(const char* id)
{
    for (const Resource& r : kResources)
        if (std::string(r.id) == id)
            return r.path;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Matrices: rows right, up, at, position (the engine files' 12 reals).

struct Placement {
    float m[12];
};

V3d Normalised(V3d v)
{
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? V3d{v.x / l, v.y / l, v.z / l} : V3d{0, 0, 1};
}

V3d Cross(V3d a, V3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

Placement Basis(V3d right, V3d up, V3d at, V3d pos)
{
    return {{right.x, right.y, right.z, up.x, up.y, up.z, at.x, at.y, at.z, pos.x, pos.y, pos.z}};
}

// Turned `degrees` about y (counter-clockwise seen from above: +90 takes +x
// to -z), standing at `pos`.
Placement Turned(float degrees, V3d pos)
{
    float a = degrees * 3.14159265f / 180.0f;
    float c = std::cos(a), s = std::sin(a);
    if (std::fabs(c) < 1e-7f)
        c = 0;
    if (std::fabs(s) < 1e-7f)
        s = 0;
    return Basis({c, 0, -s}, {0, 1, 0}, {s, 0, c}, pos);
}

// Looking from `eye` along `direction`, with a horizontal right vector.
Placement Looking(V3d eye, V3d direction)
{
    V3d at = Normalised(direction);
    V3d right = Normalised(Cross({0, 1, 0}, at));
    return Basis(right, Cross(at, right), at, eye);
}

// ---------------------------------------------------------------------------
// Procedural textures: deterministic noise, 32-bit images written as BMP.

uint32_t Hash(int x, int y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float Random(int x, int y, uint32_t seed) { return float(Hash(x, y, seed) >> 8) / float(1u << 24); }

// Value noise on a lattice of `period` cells across the texture, so that it
// tiles; x and y in 0..1.
float Noise(float x, float y, int period, uint32_t seed)
{
    float fx = x * float(period), fy = y * float(period);
    int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    float tx = fx - float(x0), ty = fy - float(y0);
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto at = [&](int i, int j) {
        return Random(((i % period) + period) % period, ((j % period) + period) % period, seed);
    };
    float a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

float Fbm(float x, float y, int period, uint32_t seed)
{
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < 4; ++o) {
        sum += amp * Noise(x, y, period << o, seed + uint32_t(o));
        norm += amp;
        amp *= 0.5f;
    }
    return sum / norm;
}

struct Colour {
    float r, g, b;
};

Colour Mix(Colour a, Colour b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Colour Scaled(Colour c, float k) { return {c.r * k, c.g * k, c.b * k}; }

uint8_t Byte(float v) { return uint8_t(std::lround(std::fmax(0.0f, std::fmin(255.0f, v)))); }

using Shader = Colour (*)(float u, float v, int x, int y);

Colour Stone(float u, float v, int x, int y)
{
    // Courses of blocks 32 pixels high, 64 long, every other course offset.
    int row = y / 32;
    int bx = (x + (row % 2) * 32) / 64;
    int inX = (x + (row % 2) * 32) % 64, inY = y % 32;
    bool mortar = inX < 2 || inY < 2;
    float tint = 0.85f + 0.25f * Random(bx, row, 11);
    float n = Fbm(u, v, 8, 12);
    Colour base = Scaled({168, 160, 146}, tint * (0.75f + 0.5f * n));
    return mortar ? Scaled({110, 104, 96}, 0.8f + 0.3f * n) : base;
}

Colour Grass(float u, float v, int x, int y)
{
    float n = Fbm(u, v, 8, 21);
    float blade = Random(x, y, 22);
    Colour c = Mix({52, 96, 38}, {104, 150, 62}, n);
    if (blade > 0.93f)
        c = Scaled(c, 1.25f);
    else if (blade < 0.05f)
        c = Scaled(c, 0.7f);
    return c;
}

// The sand field's sand: pale dunes of fine grains, ripples across v.
Colour Sand(float u, float v, int x, int y)
{
    float n = Fbm(u, v, 6, 41);
    float ripple = 0.5f + 0.5f * std::sin((v * 24.0f + n * 3.0f) * 3.14159265f);
    Colour c = Mix({188, 156, 104}, {226, 198, 146}, 0.6f * n + 0.4f * ripple);
    float grain = Random(x, y, 42);
    if (grain > 0.95f)
        c = Scaled(c, 1.1f);
    else if (grain < 0.04f)
        c = Scaled(c, 0.85f);
    return c;
}

Colour Wood(float u, float v, int x, int)
{
    // Planks 32 pixels wide along v, with a grain that waves along them.
    int plank = x / 32;
    bool seam = x % 32 < 1;
    float grain = std::sin((u * 60.0f + Fbm(u, v, 4, 31 + uint32_t(plank)) * 8.0f) * 3.14159265f);
    float tint = 0.85f + 0.2f * Random(plank, 0, 32);
    Colour c = Scaled(Mix({120, 78, 40}, {166, 118, 66}, 0.5f + 0.5f * grain), tint);
    return seam ? Scaled(c, 0.45f) : c;
}

// Red paint over metal with two yellow warning bands across the drum.
Colour Hazard(float u, float v, int x, int y)
{
    const float n = 0.85f + 0.25f * Fbm(u, v, 4, 43);
    const int band = y % 64;
    if (band >= 8 && band < 20)
        return (x / 16 + y / 8) % 2 ? Scaled({40, 36, 30}, n) : Scaled({230, 190, 40}, n);
    return Scaled({170, 40, 30}, n);
}

Colour Metal(float u, float v, int x, int y)
{
    // Brushed plates of 64 pixels with a rivet in each corner.
    float brushed = Noise(u * 0.25f, v * 4.0f, 64, 41);
    Colour c = Scaled({128, 138, 150}, 0.85f + 0.25f * brushed + 0.1f * Fbm(u, v, 4, 42));
    int px = x % 64, py = y % 64;
    if (px < 1 || py < 1)
        c = Scaled(c, 0.55f);
    int rx = std::min(px, 64 - px), ry = std::min(py, 64 - py);
    if ((rx - 6) * (rx - 6) + (ry - 6) * (ry - 6) <= 4)
        c = Scaled(c, 1.3f);
    return c;
}

Colour Sky(float u, float v, int, int)
{
    // Deep blue at the zenith (top row) to a pale horizon, soft clouds
    // between; tiles across u.
    Colour c = Mix({42, 92, 182}, {196, 214, 236}, std::pow(v, 1.6f));
    float cloud = Fbm(u, v * 0.5f, 4, 51);
    float amount = std::fmax(0.0f, cloud - 0.52f) * 2.6f * std::sin(std::fmin(v, 1.0f) * 3.14159265f);
    return Mix(c, {250, 250, 252}, std::fmin(1.0f, amount));
}

// The flickering sign's three frames: a dark panel with a lit band that
// moves down a third each frame, and a glowing border.
Colour Sign(float v, int x, int y, int frame)
{
    const bool border = x < 4 || y < 4 || x >= 60 || y >= 60;
    const int band = int(v * 3.0f);
    if (border)
        return {255, 150, 40};
    return band == frame ? Colour{250, 70, 140} : Colour{40, 20, 36};
}
Colour Sign0(float, float v, int x, int y) { return Sign(v, x, y, 0); }
Colour Sign1(float, float v, int x, int y) { return Sign(v, x, y, 1); }
Colour Sign2(float, float v, int x, int y) { return Sign(v, x, y, 2); }

bool WriteTexture(fileset::FileSet* files, const std::string& path, int width, int height, Shader shader)
{
    return imagefile::AddBmp(files, path, width, height, [&](int x, int y) {
        Colour c = shader((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height), x, y);
        return imagefile::Pixel{Byte(c.r), Byte(c.g), Byte(c.b), 255};
    });
}

// ---------------------------------------------------------------------------
// Prop geometry: faces with their own vertices, texture coordinates in world
// units over `uvScale`, one material index and one triangle word (logical
// material) each. A face's front is the side its (b - a) x (c - a) points to.

struct Mesh {
    struct Tri {
        uint32_t v[3];
        int material;
        uint32_t word;
    };
    std::vector<V3d> positions, normals;
    std::vector<kit::TexCoords> uv;
    std::vector<Tri> triangles;

    // A triangle or quadrilateral (corners in order around it) whose front
    // faces along `front`; flat normals unless `smooth` gives one a corner.
    void Face(const V3d* p, const kit::TexCoords* t, int n, V3d front, int material, uint32_t word,
              const V3d* smooth = nullptr)
    {
        V3d c = Cross(p[1] - p[0], p[2] - p[0]);
        bool flip = c.x * front.x + c.y * front.y + c.z * front.z < 0;
        V3d normal = Normalised(flip ? V3d{-c.x, -c.y, -c.z} : c);
        uint32_t first = uint32_t(positions.size());
        for (int i = 0; i < n; ++i) {
            positions.push_back(p[i]);
            normals.push_back(smooth ? smooth[i] : normal);
            uv.push_back(t[i]);
        }
        for (int i = 1; i + 1 < n; ++i) {
            uint32_t b = first + uint32_t(i), d = first + uint32_t(i + 1);
            triangles.push_back({{first, flip ? d : b, flip ? b : d}, material, word});
        }
    }

    // A box between two corners, faces outwards; one texture repeat per
    // `repeat` units.
    void Box(V3d lo, V3d hi, float repeat, int material, uint32_t word)
    {
        V3d centre = (lo + hi) * 0.5f;
        auto corner = [&](int i) { return V3d{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}; };
        static const int kSides[6][4] = {{2, 3, 7, 6}, {0, 1, 5, 4}, {4, 5, 7, 6},
                                         {0, 1, 3, 2}, {1, 3, 7, 5}, {0, 2, 6, 4}};
        for (const auto& side : kSides) {
            V3d p[4] = {corner(side[0]), corner(side[1]), corner(side[2]), corner(side[3])};
            V3d mid = (p[0] + p[2]) * 0.5f;
            // Texture coordinates across the face's two spans.
            V3d e1 = p[1] - p[0], e2 = p[3] - p[0];
            float w = std::sqrt(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z) / repeat;
            float h = std::sqrt(e2.x * e2.x + e2.y * e2.y + e2.z * e2.z) / repeat;
            const kit::TexCoords t[4] = {{0, h}, {w, h}, {w, 0}, {0, 0}};
            Face(p, t, 4, mid - centre, material, word);
        }
    }

    // An upright cylinder on the y axis, with its two caps.
    void Cylinder(float radius, float y0, float y1, int segments, float repeat, int material, uint32_t word)
    {
        const float kTau = 6.28318531f;
        float around = kTau * radius / repeat, tall = (y1 - y0) / repeat;
        for (int i = 0; i < segments; ++i) {
            float a0 = kTau * float(i) / float(segments), a1 = kTau * float(i + 1) / float(segments);
            V3d d0{std::sin(a0), 0, std::cos(a0)}, d1{std::sin(a1), 0, std::cos(a1)};
            V3d p0 = d0 * radius, p1 = d1 * radius;
            const V3d side[4] = {{p0.x, y0, p0.z}, {p1.x, y0, p1.z}, {p1.x, y1, p1.z}, {p0.x, y1, p0.z}};
            const V3d smooth[4] = {d0, d1, d1, d0};
            float u0 = around * float(i) / float(segments), u1 = around * float(i + 1) / float(segments);
            const kit::TexCoords t[4] = {{u0, tall}, {u1, tall}, {u1, 0}, {u0, 0}};
            Face(side, t, 4, d0 + d1, material, word, smooth);
            const V3d top[3] = {{0, y1, 0}, {p0.x, y1, p0.z}, {p1.x, y1, p1.z}};
            const V3d bottom[3] = {{0, y0, 0}, {p0.x, y0, p0.z}, {p1.x, y0, p1.z}};
            const kit::TexCoords cap[3] = {{0.5f, 0.5f}, {0.5f + 0.5f * d0.x, 0.5f + 0.5f * d0.z},
                                           {0.5f + 0.5f * d1.x, 0.5f + 0.5f * d1.z}};
            Face(top, cap, 3, {0, 1, 0}, material, word);
            Face(bottom, cap, 3, {0, -1, 0}, material, word);
        }
    }
};

struct MaterialDef {
    const char* texture;
    uint32_t addressV;
};

// A clump of one frame and one atomic whose geometry is the mesh.
kit::Clump* MakeClump(const Mesh& mesh, const std::vector<MaterialDef>& defs, uint32_t format, uint32_t atomicFlags)
{
    std::vector<kit::Material*> materials;
    for (const MaterialDef& d : defs) {
        kit::Material* m = kit::Material::Create();
        if (!m)
            break;
        if (kit::Texture* t = kit::Texture::Read(d.texture, "")) {
            t->SetFilterMode(kit::FilterLinear);
            t->SetAddressingU(kit::AddressWrap);
            t->SetAddressingV(d.addressV);
            m->SetTexture(t);
            t->Destroy();
        }
        materials.push_back(m);
    }
    kit::Clump* clump = nullptr;
    kit::Geometry* g = materials.size() == defs.size()
                           ? kit::Geometry::Create(int(mesh.positions.size()), int(mesh.triangles.size()), format)
                           : nullptr;
    if (g) {
        g->Lock(kit::LockAll);
        kit::MorphTarget* target = g->GetMorphTarget(0);
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            target->positions[i] = mesh.positions[i];
            if (target->normals)
                target->normals[i] = mesh.normals[i];
            if (kit::TexCoords* uv = g->GetTexCoords(1))
                uv[i] = mesh.uv[i];
            if (kit::Rgba* prelit = g->GetPrelitColors())
                prelit[i] = {255, 255, 255, 255};
        }
        levelbuild::SectorWords* words = levelbuild::GeometryWords(g);
        for (size_t i = 0; i < mesh.triangles.size(); ++i) {
            const Mesh::Tri& t = mesh.triangles[i];
            g->SetTriangleVertexIndices(int(i), t.v[0], t.v[1], t.v[2]);
            g->SetTriangleMaterial(int(i), materials[size_t(t.material)]);
            if (words && words->triangleWords)
                words->triangleWords[i] = t.word;
        }
        g->Unlock();
        clump = kitclump::OneAtomic(g, atomicFlags);
        g->Destroy();
    }
    for (kit::Material* m : materials)
        m->Destroy();
    return clump;
}

// Logical materials of the game's ground sounds.
constexpr uint32_t kNoSound = 0, kMetal = 6, kRock = 7;
constexpr uint32_t kLitModel =
    kit::GeometryPositions | kit::GeometryTextured | kit::GeometryNormals | kit::GeometryLight;

// The clump with a second, collision-only atomic of the `solid` mesh (in
// one material of `texture`) added: loaded as a collideable object it gives
// the prop the collision set that characters' contact moves and the camera's
// line queries meet, loaded as a camera-solid object one that only the
// camera's line of sight meets; as a plain object the second atomic is never
// drawn. Null (the clump destroyed) when either cannot be made.
kit::Clump* AddCollision(kit::Clump* clump, const Mesh& solid, const char* texture)
{
    Mesh one = solid;
    for (Mesh::Tri& t : one.triangles)
        t.material = 0;
    kit::Clump* box = MakeClump(one, {{texture, kit::AddressWrap}}, kit::GeometryPositions | kit::GeometryNormals,
                                kit::AtomicCollisionTest);
    if (!clump || !box) {
        if (clump)
            clump->Destroy();
        if (box)
            box->Destroy();
        return nullptr;
    }
    kit::Atomic* collision = box->GetAtomic(0);
    box->RemoveAtomic(collision);
    collision->SetFrame(clump->GetFrame());
    clump->AddAtomic(collision);
    box->Destroy();
    return clump;
}

// A prop drawn from `drawn` in one material, with a collision-only atomic of
// the `solid` mesh (AddCollision).
kit::Clump* WithCollision(const Mesh& drawn, const Mesh& solid, const char* texture)
{
    return AddCollision(
        MakeClump(drawn, {{texture, kit::AddressWrap}}, kLitModel, kit::AtomicCollisionTest | kit::AtomicRender), solid,
        texture);
}

// A wooden prop whose collision atomic is its own mesh.
kit::Clump* WoodWithCollision(const Mesh& m) { return WithCollision(m, m, "wood"); }

// A crate `half` x 2 wide and `height` high (with its collision atomic).
kit::Clump* CrateBox(float half, float height)
{
    Mesh m;
    m.Box({-half, 0, -half}, {half, height, half}, 80, 0, kNoSound);
    return WoodWithCollision(m);
}

// The stacked crates of the courtyard and room A (MISSION01_CRATE_*).
kit::Clump* Crate() { return CrateBox(40, 80); }

// The crate the hero pushes (MISSION01_PUSHCRATE_*): the game's crate size,
// 100 on each side, standing on its base.
kit::Clump* PushCrate() { return CrateBox(50, 100); }

// A ladder 2 m high against the platform's east face: two rails and seven
// rungs, facing its frame's +z (where a climber stands), with one child
// frame at the top, the height of the platform it leads up to.
kit::Clump* Ladder()
{
    constexpr float kHeight = 200.0f;
    Mesh m;
    m.Box({-30, 0, -8}, {-24, kHeight + 20, -2}, 100, 0, kNoSound);
    m.Box({24, 0, -8}, {30, kHeight + 20, -2}, 100, 0, kNoSound);
    for (int rung = 1; rung <= 7; ++rung) {
        const float y = 25.0f * float(rung) + 5.0f;
        m.Box({-24, y, -7}, {24, y + 4, -3}, 100, 0, kNoSound);
    }
    kit::Clump* clump =
        MakeClump(m, {{"wood", kit::AddressWrap}}, kLitModel, kit::AtomicCollisionTest | kit::AtomicRender);
    if (!clump)
        return nullptr;
    kit::Frame* top = kit::Frame::Create();
    top->Translate({0.0f, kHeight, 0.0f}, kit::Combine::Replace);
    clump->GetFrame()->AddChild(top);
    return clump;
}

// A drum's height: 88, clear of the 1 m ledge a character climbs (a top
// 90 to 110 up), so that walked into a drum stops him.
constexpr float kDrumHeight = 88.0f;

// A metal drum, with a collision-only atomic of its own shape.
kit::Clump* Barrel()
{
    Mesh m;
    m.Cylinder(30, 0, kDrumHeight, 16, 90, 0, kMetal);
    return WithCollision(m, m, "metal");
}

// The explosive barrel: a red-painted drum with yellow warning bands
// ("hazard" texture, the bands across v), with collision (shots hit it) and
// a collision-only atomic of its own shape.
kit::Clump* ExplosiveBarrel()
{
    Mesh m;
    m.Cylinder(30, 0, kDrumHeight, 16, 90, 0, kMetal);
    return WithCollision(m, m, "hazard");
}

// What is left of it: the burst bottom of the drum and torn plates on the
// ground around it.
kit::Clump* BarrelWreck()
{
    Mesh m;
    m.Cylinder(32, 0, 22, 16, 90, 0, kMetal);
    m.Box({40, 0, -12}, {85, 5, 20}, 90, 0, kMetal);
    m.Box({-75, 0, 25}, {-38, 4, 60}, 90, 0, kMetal);
    m.Box({-20, 0, -80}, {18, 6, -42}, 90, 0, kMetal);
    return MakeClump(m, {{"hazard", kit::AddressWrap}}, kLitModel, kit::AtomicCollisionTest | kit::AtomicRender);
}

// The stone pillar, the bench, the signpost, the barrels and the trough
// carry a collision-only atomic of their own shape: the level places them as
// collideable objects, which characters and the camera meet where they are
// drawn.
kit::Clump* Pillar()
{
    Mesh m;
    m.Box({-40, 0, -40}, {40, 30, 40}, 100, 0, kRock);      // base
    m.Cylinder(24, 30, 270, 12, 100, 0, kRock);               // shaft
    m.Box({-36, 270, -36}, {36, 300, 36}, 100, 0, kRock);   // capital
    return WithCollision(m, m, "stone");
}

// The door between the rooms: 2.4 m wide, 2.2 m high, 8 cm thick, hinged on
// its frame's vertical axis (the leaf reaches along +x), with collision: as
// a collideable object (MISSION01_DOOR_W3DCOLLIDEABLEOBJECT) the shut door
// stops characters.
kit::Clump* Door()
{
    Mesh m;
    m.Box({0, 0, -4}, {240, 220, 4}, 100, 0, kNoSound);
    return WoodWithCollision(m);
}

// The keypad terminal: a metal post with a head at hand height, where the
// level's code panel actor stands, with a collision-only atomic of its shape
// (as a collideable object, the keypad and the beam's post stop characters).
kit::Clump* KeypadTerminal()
{
    Mesh m;
    m.Box({-5, 0, -5}, {5, 105, 5}, 100, 0, kMetal);        // post
    m.Box({-10, 105, -14}, {10, 145, 14}, 100, 0, kMetal);  // head
    return WithCollision(m, m, "metal");
}

// The sentry gun's base: a squat drum wider than the gun on it reaches from
// its pivot (36, the gun standing 100 up, over the drum's top), so that
// however the gun turns it stays over the drum, and a body stopped against
// the drum is never in the gun. With a collision-only atomic of its shape.
constexpr float kSentryBaseRadius = 40.0f;
kit::Clump* SentryBase()
{
    Mesh m;
    m.Cylinder(kSentryBaseRadius, 0, kDrumHeight, 16, 90, 0, kMetal);
    return WithCollision(m, m, "metal");
}

// The target dummy (the sentry's and the practice target): a wooden post
// with a crossbar for arms, a torso and a head, 1.85 m high, with collision
// (shots hit it) and its collision atomic (as a collideable object it stops
// characters and the camera).
kit::Clump* TargetDummy()
{
    Mesh m;
    m.Box({-4, 0, -4}, {4, 155, 4}, 100, 0, kNoSound);        // post
    m.Box({-45, 125, -3}, {45, 133, 3}, 100, 0, kNoSound);    // arms
    m.Box({-22, 80, -8}, {22, 150, 8}, 100, 0, kNoSound);     // torso
    m.Box({-10, 155, -10}, {10, 185, 10}, 100, 0, kNoSound);  // head
    return WoodWithCollision(m);
}

kit::Clump* Bench()
{
    Mesh m;
    m.Box({-75, 40, -20}, {75, 48, 20}, 100, 0, kNoSound);  // seat
    m.Box({-65, 0, -16}, {-57, 40, 16}, 100, 0, kNoSound);  // legs
    m.Box({57, 0, -16}, {65, 40, 16}, 100, 0, kNoSound);
    return WoodWithCollision(m);
}

// A stone water trough, 1.2 m long, 50 cm wide and 50 cm high: a floor,
// four walls 6 cm thick and the still water 8 cm below the rim (metal
// stands for the water's sheen), with collision and a collision-only atomic
// of its own shape.
kit::Clump* Trough()
{
    Mesh m;
    m.Box({-60, 0, -25}, {60, 10, 25}, 100, 0, kRock);    // floor
    m.Box({-60, 10, -25}, {60, 50, -19}, 100, 0, kRock);  // long walls
    m.Box({-60, 10, 19}, {60, 50, 25}, 100, 0, kRock);
    m.Box({-60, 10, -19}, {-54, 50, 19}, 100, 0, kRock);  // ends
    m.Box({54, 10, -19}, {60, 50, 19}, 100, 0, kRock);
    m.Box({-54, 10, -19}, {54, 42, 19}, 100, 1, kNoSound);  // the water
    return AddCollision(MakeClump(m, {{"stone", kit::AddressWrap}, {"metal", kit::AddressWrap}}, kLitModel,
                                  kit::AtomicCollisionTest | kit::AtomicRender),
                        m, "stone");
}

// A signpost whose panel shows the animated texture MISSION01_SIGN_WAT
// (timed): a metal post and a panel of its own material with the record.
// The panel's top stands clear of the 2 m ledge a character climbs (190 to
// 210 up): walked into along it, the sign stops him.
kit::Clump* Sign()
{
    Mesh m;
    m.Box({-5, 0, -5}, {5, 160, 5}, 100, 0, kMetal);          // post
    m.Box({-60, 160, -4}, {60, 225, 4}, 120, 1, kNoSound);    // panel
    kit::Clump* clump = MakeClump(m, {{"metal", kit::AddressWrap}, {"sign0", kit::AddressClamp}}, kLitModel,
                                  kit::AtomicCollisionTest | kit::AtomicRender);
    if (clump)
        if (kit::Geometry* g = clump->GetAtomic(0)->GetGeometry())
            levelbuild::SetAnimatedMaterial(g->GetMaterial(1), "mission01_sign", "MISSION01_SIGN_WAT", 1);
    return AddCollision(clump, m, "metal");
}

// A beacon of four morph targets: the rest shape, then stretched up,
// widened and squashed, which the morph object plays as keys 0, 1, 2.
kit::Clump* Beacon()
{
    Mesh m;
    m.Cylinder(25, 0, 120, 12, 100, 0, kMetal);
    kit::Clump* clump = MakeClump(m, {{"metal", kit::AddressWrap}}, kLitModel,
                                  kit::AtomicCollisionTest | kit::AtomicRender);
    kit::Geometry* g = clump ? clump->GetAtomic(0)->GetGeometry() : nullptr;
    if (!g)
        return clump;
    const V3d scales[3] = {{1.0f, 1.6f, 1.0f}, {1.5f, 0.9f, 1.5f}, {0.8f, 0.6f, 0.8f}};
    g->Lock(kit::LockAll);
    if (g->AddMorphTargets(3) == 1) {
        const kit::MorphTarget* rest = g->GetMorphTarget(0);
        for (int t = 1; t < 4; ++t) {
            kit::MorphTarget* target = g->GetMorphTarget(t);
            const V3d k = scales[t - 1];
            for (int v = 0; v < g->VertexCount(); ++v) {
                const V3d p = rest->positions[v];
                target->positions[v] = {p.x * k.x, p.y * k.y, p.z * k.z};
                if (target->normals && rest->normals)
                    target->normals[v] = rest->normals[v];
            }
            g->ComputeMorphTargetSphere(t);
        }
    }
    g->Unlock();
    return clump;
}

// The beacon's stone plinth, which the beacon stands on, and a
// collision-only cylinder round both, wide and tall enough for every shape
// the beacon morphs to (radius 25 at rest, 37.5 widened, 192 high stretched):
// a morph object has no collision set of its own, so as a collideable
// object the plinth makes the beacon solid to characters and the camera.
// The cylinder rises to 2.4 m, clear of the heights the hero climbs (a top
// 2 m up, give or take 10, is a ledge to him).
constexpr float kBeaconPlinthHeight = 12.0f;
constexpr float kBeaconSolidHeight = 240.0f;
kit::Clump* BeaconPlinth()
{
    Mesh plinth;
    plinth.Cylinder(40, 0, kBeaconPlinthHeight, 12, 100, 0, kRock);
    Mesh solid;
    solid.Cylinder(42, 0, kBeaconSolidHeight, 12, 100, 0, kRock);
    return WithCollision(plinth, solid, "stone");
}

// The destructible pillar: a square base and a fluted shaft of stone, 260
// high, with collision and a collision-only atomic of its shape (the level
// script sets it as a camera-solid object); broken, a stump and fallen
// blocks around it.
kit::Clump* DestructiblePillar()
{
    Mesh m;
    m.Box({-35, 0, -35}, {35, 25, 35}, 100, 0, kRock);
    m.Cylinder(22, 25, 260, 10, 100, 0, kRock);
    return WithCollision(m, m, "stone");
}

kit::Clump* BrokenPillar()
{
    Mesh m;
    m.Box({-35, 0, -35}, {35, 25, 35}, 100, 0, kRock);
    m.Cylinder(22, 25, 70, 10, 100, 0, kRock);
    m.Box({40, 0, -20}, {120, 30, 15}, 100, 0, kRock);
    m.Box({-90, 0, 30}, {-40, 25, 80}, 100, 0, kRock);
    m.Box({10, 0, 50}, {45, 20, 110}, 100, 0, kRock);
    return MakeClump(m, {{"stone", kit::AddressWrap}}, kLitModel, kit::AtomicCollisionTest | kit::AtomicRender);
}

// The burrowing creature: a thick segmented body rising from the sand with a
// head on top, in three morph targets: risen, half sunk and nearly under.
kit::Clump* Burrower()
{
    Mesh m;
    m.Cylinder(70, 0, 60, 14, 120, 0, kNoSound);
    m.Cylinder(58, 60, 140, 14, 120, 0, kNoSound);
    m.Cylinder(46, 140, 210, 14, 120, 0, kNoSound);
    m.Box({-40, 210, -50}, {40, 260, 60}, 120, 0, kNoSound);
    kit::Clump* clump = MakeClump(m, {{"wood", kit::AddressWrap}}, kLitModel, kit::AtomicRender);
    kit::Geometry* g = clump ? clump->GetAtomic(0)->GetGeometry() : nullptr;
    if (!g)
        return clump;
    const float heights[2] = {0.55f, 0.15f};
    g->Lock(kit::LockAll);
    if (g->AddMorphTargets(2) == 1) {
        const kit::MorphTarget* rest = g->GetMorphTarget(0);
        for (int t = 1; t < 3; ++t) {
            kit::MorphTarget* target = g->GetMorphTarget(t);
            for (int v = 0; v < g->VertexCount(); ++v) {
                const V3d p = rest->positions[v];
                target->positions[v] = {p.x, p.y * heights[t - 1], p.z};
                if (target->normals && rest->normals)
                    target->normals[v] = rest->normals[v];
            }
        }
    }
    g->Unlock();
    for (int t = 0; t < g->MorphTargetCount(); ++t)
        g->ComputeMorphTargetSphere(t);
    return clump;
}

// A hand weapon pointing along +z, of metal: its boxes, and one child frame of
// the clump's frame at z = `tip` (the blade tip or the muzzle). Weapons are
// morph objects, which take two targets at least: the second is the first.
kit::Clump* HandWeapon(std::initializer_list<std::pair<V3d, V3d>> boxes, float tip)
{
    Mesh m;
    for (const auto& b : boxes)
        m.Box(b.first, b.second, 20, 0, kNoSound);
    kit::Clump* clump = MakeClump(m, {{"metal", kit::AddressWrap}}, kLitModel, kit::AtomicRender);
    if (kit::Geometry* g = clump ? clump->GetAtomic(0)->GetGeometry() : nullptr) {
        g->Lock(kit::LockAll);
        if (g->AddMorphTargets(1) == 1) {
            const kit::MorphTarget* rest = g->GetMorphTarget(0);
            kit::MorphTarget* same = g->GetMorphTarget(1);
            for (int v = 0; v < g->VertexCount(); ++v) {
                same->positions[v] = rest->positions[v];
                if (same->normals && rest->normals)
                    same->normals[v] = rest->normals[v];
            }
        }
        g->Unlock();
        for (int t = 0; t < g->MorphTargetCount(); ++t)
            g->ComputeMorphTargetSphere(t);
    }
    kit::Frame* end = clump ? kit::Frame::Create() : nullptr;
    if (end) {
        end->Translate({0, 0, tip}, kit::Combine::Replace);
        clump->GetFrame()->AddChild(end);
    }
    return clump;
}

kit::Clump* Knife() { return HandWeapon({{{-1.5f, -4, -2}, {1.5f, 4, 12}}, {{-0.5f, -3, 12}, {0.5f, 3, 40}}}, 40); }
kit::Clump* Pistol() { return HandWeapon({{{-2, -10, -2}, {2, 0, 4}}, {{-2, 0, -4}, {2, 5, 22}}}, 22); }
kit::Clump* LaserGun() { return HandWeapon({{{-2, -10, -2}, {2, 0, 4}}, {{-4, 0, -10}, {4, 8, 30}}}, 32); }
kit::Clump* PerforatingGun() { return HandWeapon({{{-2, -10, -2}, {2, 0, 4}}, {{-3, 0, -6}, {3, 6, 36}}}, 36); }
kit::Clump* Rifle() { return HandWeapon({{{-3, -6, -30}, {3, 3, 0}}, {{-2, 0, 0}, {2, 4, 60}}}, 60); }
kit::Clump* Charge() { return HandWeapon({{{-10, 0, -6}, {10, 8, 6}}, {{-2, 8, -2}, {2, 12, 2}}}, 0); }
// A small box for the inventory's other objects (a pass, a jammer).
kit::Clump* SmallThing() { return HandWeapon({{{-6, 0, -4}, {6, 3, 4}}}, 0); }

// A lamp post in two levels of detail, 24 and 6 sides, in one clump (each
// atomic on a frame of its own).
kit::Clump* LampLevels()
{
    auto post = [](int sides) {
        Mesh m;
        m.Cylinder(10, 0, 260, sides, 100, 0, kMetal);
        m.Box({-22, 260, -22}, {22, 290, 22}, 100, 0, kMetal);
        return MakeClump(m, {{"metal", kit::AddressWrap}}, kLitModel, kit::AtomicCollisionTest | kit::AtomicRender);
    };
    kit::Clump* fine = post(24);
    kit::Clump* coarse = post(6);
    if (!fine || !coarse) {
        if (fine)
            fine->Destroy();
        if (coarse)
            coarse->Destroy();
        return nullptr;
    }
    kit::Atomic* atomic = coarse->GetAtomic(0);
    kit::Frame* frame = kit::Frame::Create();
    fine->GetFrame()->AddChild(frame);
    atomic->SetFrame(frame);
    coarse->RemoveAtomic(atomic);
    fine->AddAtomic(atomic);
    coarse->Destroy();
    return fine;
}

// A dome seen from inside, radius 50 (the sky is drawn scaled by 100 around
// the camera), from the zenith down to 20 degrees below the horizon; the
// texture's top row at the zenith, its bottom at the lowest ring, repeating
// twice around.
kit::Clump* SkyDome()
{
    const int kSegments = 24, kRings = 8;
    const float kRadius = 50.0f, kLowest = -20.0f;
    Mesh m;
    auto point = [&](int seg, int ring) {
        float elevation = (90.0f - (90.0f - kLowest) * float(ring) / float(kRings)) * 3.14159265f / 180.0f;
        float azimuth = 6.28318531f * float(seg) / float(kSegments);
        return V3d{kRadius * std::cos(elevation) * std::sin(azimuth), kRadius * std::sin(elevation),
                   kRadius * std::cos(elevation) * std::cos(azimuth)};
    };
    for (int ring = 0; ring < kRings; ++ring)
        for (int seg = 0; seg < kSegments; ++seg) {
            V3d p[4] = {point(seg, ring), point(seg + 1, ring), point(seg + 1, ring + 1), point(seg, ring + 1)};
            float u0 = 2.0f * float(seg) / float(kSegments), u1 = 2.0f * float(seg + 1) / float(kSegments);
            float v0 = float(ring) / float(kRings), v1 = float(ring + 1) / float(kRings);
            const kit::TexCoords t[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            V3d inward = (p[0] + p[2]) * -1.0f;
            if (ring == 0) {  // the zenith: one triangle
                const V3d tri[3] = {p[0], p[2], p[3]};
                const kit::TexCoords tt[3] = {{(u0 + u1) * 0.5f, 0}, t[2], t[3]};
                m.Face(tri, tt, 3, inward, 0, 0);
            } else {
                m.Face(p, t, 4, inward, 0, 0);
            }
        }
    // Never lit, never collided with: prelit white, render flag only.
    return MakeClump(m, {{"sky", kit::AddressClamp}},
                     kit::GeometryPositions | kit::GeometryTextured | kit::GeometryPrelit, kit::AtomicRender);
}

// ---------------------------------------------------------------------------
// Files

bool MakeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            struct stat st;
            if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0755) != 0)
                return false;
        }
    return true;
}

bool WriteClump(fileset::FileSet* files, const std::string& folder, const char* id, kit::Clump* clump)
{
    if (!clump)
        return false;
    bool ok = fileset::AddKitStream(files, OnDisk(folder, Path(id)),
                                    [&](kit::Stream* s) { return clump->StreamWrite(s); });
    clump->Destroy();
    return ok;
}

bool WriteMemoryStream(fileset::FileSet* files, const std::string& path, BkMemoryStream& s)
{
    return files->Add(path, s.MemoryDevice().Data(), size_t(s.GetDevice()->Length()));
}

// The sign's animated texture (version 1: durations in milliseconds),
// looping over its three frames.
bool WriteSignAnimation(fileset::FileSet* files, const std::string& path)
{
    const struct {
        const char* texture;
        int32_t milliseconds;
    } frames[] = {{"sign0", 300}, {"sign1", 300}, {"sign2", 600}};
    BkMemoryStream s(256);
    s.Open(nullptr, nullptr);
    bool ok = s.WriteInt32(1) && s.WriteInt32(1) && s.WriteUInt32(BkUInt32(sizeof(frames) / sizeof(frames[0])));
    for (const auto& f : frames)
        ok = ok && BkStreamWriteCString(&s, f.texture) && s.WriteInt32(f.milliseconds);
    return ok && WriteMemoryStream(files, path, s);
}

// The alpha LOD's file: engine chunk 0x1000 minor 0 around the kit clump,
// minor 1 with the levels' distances (start, fade start, fade end, end): the
// fine post to 8 metres, fading into the coarse one from 6, which fades out
// between 30 and 35 metres.
bool WriteLamp(fileset::FileSet* files, const std::string& path)
{
    constexpr BkInt32 kLodChunk = 0x1000;
    kit::Clump* clump = LampLevels();
    if (!clump)
        return false;
    kit::MemoryStreamIO io;
    bool ok;
    {
        kit::Stream ks(&io, kit::StreamAccess::Write);
        ok = clump->StreamWrite(&ks);
    }
    clump->Destroy();
    BkMemoryStream s(4096);
    s.Open(nullptr, nullptr);
    s.OpenChunk(kLodChunk, 0, 0, 1);
    for (size_t i = 0; ok && i < io.Size(); ++i)
        ok = s.WriteByte(char(io.Data()[i]));
    s.CloseChunk();
    const float borders[2][4] = {{0, 600, 800, 800}, {800, 3000, 3500, 3500}};
    s.OpenChunk(kLodChunk, 1, 0, 1);
    ok = ok && s.WriteUInt8(2);
    for (const auto& b : borders)
        for (float d : b)
            ok = ok && s.WriteReal(d);
    s.CloseChunk();
    return ok && WriteMemoryStream(files, path, s);
}

struct ObjectEntry {
    const char* id;
    Placement place;
};

struct LightEntry {
    const char* id;
    float colour[4];
    Placement place;
};

// What a level file lists: its world, sky and points of view by ID, the props
// of its three object sections (minors 1, 5 and 6) and its lights.
struct LevelContent {
    const char* world;
    const char* sky;
    const char* pov;
    std::vector<ObjectEntry> sections[3];
    std::vector<LightEntry> lights;
};

// Sunlight from the south-east, high, and a dim ambient: every level's.
std::vector<LightEntry> DaylightLights()
{
    return {
        {kSunId, {1.0f, 0.93f, 0.8f, 1.0f}, Looking({0, 2000, 0}, {0.45f, -0.8f, 0.4f})},
        {kAmbientId, {0.32f, 0.33f, 0.38f, 1.0f}, Turned(0, {0, 0, 0})},
    };
}

LevelContent MissionContent()
{
    LevelContent c{"MISSION01_IN_W3DWORLD", "MISSION01_IN_W3DSKY", "MISSION01_IN_POV", {}, {}};
    // Courtyard props (section 1), room A (section 5), room B (section 6).
    c.sections[0] = {
        {"MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", Turned(15, {760, 0, 560})},
        {"MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", Turned(-10, {850, 0, 520})},
        {"MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", Turned(40, {800, 80, 545})},
        // The props are solid by their shape, so each stands out of the
        // ways a character walks: a stone pillar in the courtyard's west and
        // one out on the sand west of the gate, 9 m along the wall, out of
        // the creature chase's view (east of the gate, where the chase turns
        // to follow the creature, it filled a third of the picture), the
        // signpost west of the low block, clear of the walk down its west end
        // and of the strip south of it (the bench stands in room A).
        {"MISSION01_PILLAR_W3DCOLLIDEABLEOBJECT", Turned(0, {1500, 0, -280})},
        {"MISSION01_PILLAR_W3DCOLLIDEABLEOBJECT", Turned(0, {1750, 0, 600})},
        {"MISSION01_SIGN_W3DCOLLIDEABLEOBJECT", Turned(0, {1130, 0, 215})},
        // The beacon on its plinth, behind the steps in the strip along the
        // courtyard's north wall: clear of every walk and of the follow
        // camera's view of the pillar.
        {"MISSION01_BEACON_PLINTH_W3DCOLLIDEABLEOBJECT", Turned(0, {640, 0, 1500})},
        {"MISSION01_BEACON_W3DMORPH", Turned(0, {640, kBeaconPlinthHeight, 1500})},
        {"MISSION01_LAMP_W3DALPHALOD", Turned(0, {100, 0, 1530})},
        {"MISSION01_TROUGH_W3DCOLLIDEABLEOBJECT", Turned(90, {1940, 0, 150})},
    };
    c.sections[1] = {
        {"MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", Turned(0, {1080, 4, 1420})},
        {"MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", Turned(25, {1180, 4, 1410})},
        // Against the north wall between the crates and the keypad.
        {"MISSION01_BENCH_W3DCOLLIDEABLEOBJECT", Turned(0, {1360, 4, 1465})},
    };
    c.sections[2] = {
        {"MISSION01_BARREL_W3DCOLLIDEABLEOBJECT", Turned(0, {1820, 4, 980})},
        {"MISSION01_BARREL_W3DCOLLIDEABLEOBJECT", Turned(0, {1830, 4, 1420})},
        {"MISSION01_BENCH_W3DCOLLIDEABLEOBJECT", Turned(90, {1560, 4, 1380})},
    };
    // Daylight, and a warm lamp under the ceiling of each room.
    c.lights = DaylightLights();
    c.lights.push_back({kLampId, {0.7f, 0.55f, 0.35f, 1.0f}, Turned(0, {1225, 260, 1200})});
    c.lights.push_back({kLampId, {0.55f, 0.6f, 0.7f, 1.0f}, Turned(0, {1675, 260, 1200})});
    return c;
}

bool WriteLevel(fileset::FileSet* files, const std::string& path, const LevelContent& content)
{
    BkMemoryStream s(4096);
    s.Open(nullptr, nullptr);
    bool ok = true;
    auto objects = [&](BkUInt32 minor, const std::vector<ObjectEntry>& list) {
        s.OpenChunk(BkInt32(BkClassId::W3dLevel), minor, 0, BkUInt32(list.size()));
        for (const ObjectEntry& e : list)
            ok = ok && BkStreamWriteCString(&s, e.id) && BkStreamWriteMatrix(&s, e.place.m);
        s.CloseChunk();
    };
    auto names = [&](BkUInt32 minor, const char* id) {
        s.OpenChunk(BkInt32(BkClassId::W3dLevel), minor, 0, 1);
        ok = ok && BkStreamWriteCString(&s, id);
        s.CloseChunk();
    };
    s.OpenChunk(BkInt32(BkClassId::W3dLevel), 0, 0, BkUInt32(sizeof(kSectionOrder) / sizeof(kSectionOrder[0])));
    for (uint32_t minor : kSectionOrder) {
        switch (minor) {
        case 3:
            names(3, content.world);
            break;
        case 4:
            names(4, content.sky);
            break;
        case 1:
            objects(1, content.sections[0]);
            break;
        case 2:
            s.OpenChunk(BkInt32(BkClassId::W3dLevel), 2, 0, BkUInt32(content.lights.size()));
            for (const LightEntry& l : content.lights) {
                ok = ok && BkStreamWriteCString(&s, l.id);
                for (float c : l.colour)
                    ok = ok && s.WriteReal(c);
                ok = ok && BkStreamWriteMatrix(&s, l.place.m);
            }
            s.CloseChunk();
            break;
        case 5:
            objects(5, content.sections[1]);
            break;
        case 6:
            objects(6, content.sections[2]);
            break;
        case 7:
            names(7, content.pov);
            break;
        }
    }
    s.CloseChunk();
    return ok && WriteMemoryStream(files, path, s);
}

// Points of view for the PVS of the first level: eye height 170 (370 on the
// platform), spread over the courtyard, the platform, the entrance, both rooms
// and the door.
std::vector<Placement> MissionViews()
{
    return {
        Looking({300, 170, 200}, {1, 0, 1}),         Looking({1000, 170, 200}, {0, 0, 1}),
        Looking({1850, 170, 250}, {-1, 0, 1}),       Looking({350, 370, 1250}, {1, 0, -0.3f}),
        Looking({650, 170, 850}, {1, 0, 0.2f}),      Looking({1500, 170, 800}, {0, 0, 1}),
        Looking({1210, 170, 850}, {0, 0, 1}),        Looking({1100, 170, 1000}, {1, 0, 1}),
        Looking({1350, 170, 1400}, {-1, 0, -1}),     Looking({1450, 170, 1150}, {1, 0, 0}),
        Looking({1560, 170, 1000}, {1, 0, 1}),       Looking({1820, 170, 1420}, {-1, 0, -1}),
    };
}

bool WritePovSet(fileset::FileSet* files, const std::string& path, const std::vector<Placement>& views)
{
    BkMemoryStream s(1024);
    s.Open(nullptr, nullptr);
    bool ok = true;
    s.OpenChunk(BkInt32(BkClassId::WPovSet), 0, 0, BkUInt32(views.size()));
    for (const Placement& v : views)
        ok = ok && BkStreamWriteMatrix(&s, v.m);
    s.CloseChunk();
    return ok && WriteMemoryStream(files, path, s);
}

bool ReadText(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

// The world description read and parsed; false with the reason.
bool ReadDescription(const std::string& description, levelbuild::Level* level, std::string* error)
{
    std::string text;
    if (!ReadText(description, &text)) {
        *error = "cannot read " + description;
        return false;
    }
    if (!levelbuild::ParseLevel(text, level, error)) {
        *error = description + ": " + *error;
        return false;
    }
    return true;
}

// The world built from the description, added to the set under `path`.
bool AddWorld(fileset::FileSet* files, const levelbuild::Level& level, const std::string& path, std::string* error)
{
    kit::World* world = levelbuild::LevelToWorld(level, error);
    if (!world)
        return false;
    const bool written = fileset::AddKitStream(files, path, [&](kit::Stream* s) { return world->StreamWrite(s); });
    world->Destroy();
    if (!written)
        *error = files->Error().empty() ? "cannot write " + path : files->Error();
    return written;
}

}  // namespace

bool Build(const std::string& description, const std::string& gameFolder, std::string* error)
{
    levelbuild::Level level;
    if (!ReadDescription(description, &level, error))
        return false;
    const std::string folder = OnDisk(gameFolder, "levels\\mission01");
    if (!MakeFolders(folder + "/textures")) {
        *error = "cannot make " + folder + "/textures";
        return false;
    }
    if (!MakeFolders(OnDisk(gameFolder, "weapons\\textures"))) {
        *error = "cannot make " + OnDisk(gameFolder, "weapons\\textures");
        return false;
    }

    // Every file goes into one set, the description list last: a failure
    // anywhere leaves the level as it was, and the next run tries again.
    fileset::FileSet files;
    auto failed = [&](const std::string& what) {
        *error = files.Error().empty() ? "cannot write " + what : files.Error();
        return false;
    };
    struct Texture {
        const char* name;
        int width, height;
        Shader shader;
    } textures[] = {
        {"stone", 128, 128, Stone}, {"grass", 128, 128, Grass}, {"wood", 128, 128, Wood},
        {"metal", 128, 128, Metal}, {"sky", 128, 128, Sky},     {"sign0", 64, 64, Sign0},
        {"sign1", 64, 64, Sign1},   {"sign2", 64, 64, Sign2},   {"hazard", 128, 128, Hazard},
        {"sand", 128, 128, Sand},
    };
    for (const Texture& t : textures) {
        std::string path = folder + "/textures/" + t.name + ".bmp";
        if (!WriteTexture(&files, path, t.width, t.height, t.shader))
            return failed(path);
    }
    // The weapons' models take their metal from a textures folder of their own.
    const std::string weaponMetal = OnDisk(gameFolder, "weapons\\textures") + "/metal.bmp";
    if (!WriteTexture(&files, weaponMetal, 128, 128, Metal))
        return failed(weaponMetal);

    if (!AddWorld(&files, level, OnDisk(gameFolder, Path("MISSION01_IN_W3DWORLD")), error))
        return false;

    struct Prop {
        const char* id;
        kit::Clump* (*make)();
    } props[] = {
        {"MISSION01_IN_W3DSKY", SkyDome},         {"MISSION01_CRATE_W3DOBJECT", Crate},
        {"MISSION01_BARREL_W3DOBJECT", Barrel},   {"MISSION01_PILLAR_W3DOBJECT", Pillar},
        {"MISSION01_BENCH_W3DOBJECT", Bench},     {"MISSION01_SIGN_W3DOBJECT", Sign},
        {"MISSION01_BEACON_W3DMORPH", Beacon},    {"MISSION01_DOOR_W3DOBJECT", Door},
        {"MISSION01_BEACON_PLINTH_W3DCOLLIDEABLEOBJECT", BeaconPlinth},
        {"MISSION01_PUSHCRATE_W3DCOLLIDEABLEOBJECT", PushCrate}, {"MISSION01_LADDER_W3DOBJECT", Ladder},
        {"MISSION01_DPILLAR_W3DOBJECT", DestructiblePillar},
        {"MISSION01_DPILLAR_BROKEN_W3DOBJECT", BrokenPillar},
        {"MISSION01_BURROWER_W3DMORPH", Burrower},
        {"MISSION01_KEYPAD_W3DOBJECT", KeypadTerminal},
        {"MISSION01_SENTRY_BASE_W3DCOLLIDEABLEOBJECT", SentryBase},
        {"MISSION01_TARGET_W3DOBJECT", TargetDummy},
        {"MISSION01_TROUGH_W3DOBJECT", Trough},
        {"MISSION01_EXPLOSIVE_BARREL_W3DOBJECT", ExplosiveBarrel},
        {"MISSION01_BARREL_WRECK_W3DOBJECT", BarrelWreck},
        {"ID_SKARN_W3DMORPH", Knife},
        {"ID_VEXEL_W3DMORPH", Pistol},
        {"ID_GUN_LASER_W3DMORPH", LaserGun},
        {"ID_FUSIL_PERFORANT_W3DMORPH", PerforatingGun},
        {"ID_FUSIL_W3DMORPH", Rifle},
        {"ID_EXPLOSIVE_W3DMORPH", Charge},
        {"ID_FUSIL_W3DOBJECT", Rifle},
        {"ID_FUSIL_PERFORANT_W3DOBJECT", PerforatingGun},
        {"ID_GUN_LASER_W3DOBJECT", LaserGun},
        {"KASP_BROUILLEUR_W3DOBJECT", SmallThing},
        {"ID_TOLVEK_W3DOBJECT", Knife},
        {"KASP_EXPLOSIF_W3DOBJECT", Charge},
        {"WEAPON_VEXEL_W3DOBJECT", Pistol},
        {"ID_PASS_W3DOBJECT", SmallThing},
        {"ID_EXPLOSIVE_W3DOBJECT", Charge},
    };
    for (const Prop& p : props)
        if (!WriteClump(&files, gameFolder, p.id, p.make()))
            return failed(OnDisk(gameFolder, Path(p.id)));
    const std::string signPath = OnDisk(gameFolder, Path("MISSION01_SIGN_WAT"));
    if (!WriteSignAnimation(&files, signPath))
        return failed(signPath);
    const std::string lampPath = OnDisk(gameFolder, Path("MISSION01_LAMP_W3DALPHALOD"));
    if (!WriteLamp(&files, lampPath))
        return failed(lampPath);

    std::string levelPath = OnDisk(gameFolder, Path("MISSION01_IN_W3DLEVEL"));
    std::string povPath = OnDisk(gameFolder, Path("MISSION01_IN_POV"));
    if (!WriteLevel(&files, levelPath, MissionContent()))
        return failed(levelPath);
    if (!WritePovSet(&files, povPath, MissionViews()))
        return failed(povPath);

    std::string lines =
        "# The first sample level, written by keth_levelgen (docs/sample-level.md). Its lights need no\n"
        "# description: the level names them _W3DDIRECTIONALLIGHT, _W3DAMBIENTLIGHT and _W3DPOINTLIGHT.\n";
    for (const Resource& r : kResources)
        lines += std::string(r.id) + " " + r.path + " 0\n";
    std::string datPath = OnDisk(gameFolder, "levels\\levels.dat");
    if (!files.Add(datPath, lines) || !files.Commit())
        return failed(datPath);
    return true;
}

const Resource kYardResources[] = {
    {"TUTORIAL_W3DLEVEL", "levels\\mission01\\tutorial.lev"},
    {"TUTORIAL_W3DWORLD", "levels\\mission01\\tutorial.wld"},
    {"TUTORIAL_POV", "levels\\mission01\\tutorial.pov"},
};
const size_t kYardResourceCount = sizeof(kYardResources) / sizeof(kYardResources[0]);

bool BuildYard(const std::string& description, const std::string& gameFolder, std::string* error)
{
    levelbuild::Level level;
    if (!ReadDescription(description, &level, error))
        return false;
    const std::string folder = OnDisk(gameFolder, "levels\\mission01");
    if (!MakeFolders(folder)) {
        *error = "cannot make " + folder;
        return false;
    }
    fileset::FileSet files;
    auto failed = [&](const std::string& what) {
        *error = files.Error().empty() ? "cannot write " + what : files.Error();
        return false;
    };
    const std::string worldPath = OnDisk(gameFolder, kYardResources[1].path);
    if (!AddWorld(&files, level, worldPath, error))
        return false;
    // No props: the crate and the ladder are actors the level script places.
    // The first level's sky and textures serve the yard too.
    LevelContent content{kYardResources[1].id, "MISSION01_IN_W3DSKY", kYardResources[2].id, {}, DaylightLights()};
    const std::string levelPath = OnDisk(gameFolder, kYardResources[0].path);
    if (!WriteLevel(&files, levelPath, content))
        return failed(levelPath);
    // Eye height over the start, the ledges, the platform, the dust and the wall.
    const std::vector<Placement> views = {
        Looking({350, 170, 250}, {0, 0, 1}),    Looking({1000, 170, 300}, {0, 0, 1}),
        Looking({1800, 470, 900}, {0, 0, -1}),  Looking({1800, 170, 200}, {0, 0, 1}),
        Looking({600, 170, 1250}, {1, 0, 0}),   Looking({1150, 170, 1200}, {1, 0, 1}),
    };
    const std::string povPath = OnDisk(gameFolder, kYardResources[2].path);
    if (!WritePovSet(&files, povPath, views))
        return failed(povPath);
    std::string lines = "# The tutorial yard, written by keth_levelgen --yard (docs/sample-level.md).\n";
    for (const Resource& r : kYardResources)
        lines += std::string(r.id) + " " + r.path + " 0\n";
    const std::string datPath = OnDisk(gameFolder, "levels\\tutorial.dat");
    if (!files.Add(datPath, lines) || !files.Commit())
        return failed(datPath);
    return true;
}

}  // namespace samplelevel
