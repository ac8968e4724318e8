// Writes the sample game's effect textures into <game folder>/effects/ and
// their resource descriptions into <game folder>/effects/effects.dat:
//     ID_SMOKE_TEXTURE  a soft white puff, the smoke particles' and the
//                       generated billboards' texture (tinted by their colour)
//     LENS1_TEX         a bright glow with a hot centre, the sparks' texture
// and the footprints', impacts' and shots' textures (FO_*, IM_ACTOR_*,
// IM_WALL_*, TI_*_TEX): puffs, glows, chips, a bullet hole, a footprint, beams
// and muzzle flames; and the blade trails' ribbons (SK_BLADE_TEX for the
// knife, TI_LASER_BLUR_TEX for the laser). Through the kit's clump writer it
// also writes the firearms' shot objects, whose materials name pictures of
// effects/textures/:
//     TI_PERFO_W3DPARTICLES     hot sparks trailing the perforating shot
//     TI_PROJ_W3DPARTICLES      a short orange streak behind the projectile
//     TI_SHOOT_SPARK_W3DOBJECT  the muzzle spark: crossed glow quads along +y
//                               (the shot's line once placed) and a flash across
//                               it at the origin;
// and the scene effects' files (see AddSceneEffects): the detection beam's,
// drinking's and eating's textures, the sand storm's overlay animation and
// sand particles, and the voice's shock wave ring; and the burrowing
// creature's: its sand sprays (WO_PC_PART_*_W3DPARTICLES), the ring of its
// body (WO_TORUS_W3DOBJECT), its bulges of sand (three W3DBURROWERMORPH
// mounds of ten morph targets), the deep-sand dust (WO_DEEPSAND_SMOKE_TEX)
// and the lightning (TH_LIGHTNING_WAT, four frames).
// The explosions' pictures (EX_*_TEX: flames, the shock plate, burn marks,
// smoke, rock and the rock's tail), the lens sprites LENS2_TEX to LENS7_TEX,
// the knife's and the laser's flares (SK_FLARE_TEX, TI_LASER_FLARE_TEX), the
// atomic explosion's white radial flash NU_RADIAL_FADE_WHITE_WAT (eight
// frames fading out) and the explosions' translucent shock sphere
// EX_SHOCK_SPHERE_W3DOBJECT come from here too.
//
//     keth_fxgen <game folder>
#include "imagefile.h"
#include "kitclump.h"
#include "kitfile.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/particles.h"
#include "kit/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// White, its alpha falling from the centre: a smooth puff with a lumpy rim.
imagefile::Pixel Puff(float u, float v)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float angle = std::atan2(dy, dx);
    const float rim = 0.42f + 0.04f * std::sin(5.0f * angle) + 0.02f * std::sin(11.0f * angle + 1.0f);
    const float d = std::sqrt(dx * dx + dy * dy) / rim;
    const float alpha = std::clamp(1.0f - d * d, 0.0f, 1.0f);
    return {255, 255, 255, uint8_t(std::lround(alpha * 255.0f))};
}

// A glow: a hot core and a soft halo.
imagefile::Pixel Glow(float u, float v)
{
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
    const float core = std::clamp(1.0f - d * 4.0f, 0.0f, 1.0f);
    const float halo = std::clamp(1.0f - d, 0.0f, 1.0f);
    const float value = std::clamp(core + 0.6f * halo * halo, 0.0f, 1.0f);
    const uint8_t level = uint8_t(std::lround(value * 255.0f));
    return {level, level, level, level};
}

// A sand footprint: a dark oval, heel and sole, soft at the rim.
imagefile::Pixel FootPrint(float u, float v)
{
    const float sole = std::hypot((u - 0.5f) / 0.32f, (v - 0.36f) / 0.3f);
    const float heel = std::hypot((u - 0.5f) / 0.24f, (v - 0.76f) / 0.18f);
    const float d = std::min(sole, heel);
    const float alpha = std::clamp((1.0f - d) * 4.0f, 0.0f, 1.0f);
    return {40, 28, 16, uint8_t(std::lround(alpha * 255.0f))};
}

// A chip of stone: an irregular grey blot.
imagefile::Pixel Chip(float u, float v)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float angle = std::atan2(dy, dx);
    const float rim = 0.3f + 0.1f * std::sin(3.0f * angle + 0.5f) + 0.05f * std::sin(7.0f * angle);
    const bool inside = std::hypot(dx, dy) < rim;
    const uint8_t level = uint8_t(150 + std::lround(60.0f * (0.5f - dy)));
    return {level, level, level, uint8_t(inside ? 255 : 0)};
}

// The dust of a collapse: a puff tinted the colour of the stone, denser at
// the centre, with a lumpy rim.
imagefile::Pixel StoneDust(float u, float v)
{
    imagefile::Pixel puff = Puff(u, v);
    const float shade = 0.85f + 0.15f * std::sin(13.0f * u + 7.0f * v);
    return {uint8_t(std::lround(200.0f * shade)), uint8_t(std::lround(180.0f * shade)),
            uint8_t(std::lround(150.0f * shade)), puff.a};
}

// A bullet's impact smoke: a faint, grainy wisp of grey dust in the middle
// of the picture. The impacts draw it on quads of several metres, rising
// fast and a dozen deep over one another, so that each quad holds little
// smoke and lets most of what is behind show through; drawn with the full
// puff, the quads made an opaque white cloud over a third of the screen.
imagefile::Pixel ImpactSmoke(float u, float v)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float angle = std::atan2(dy, dx);
    const float rim = 0.3f + 0.03f * std::sin(5.0f * angle + 0.5f) + 0.02f * std::sin(9.0f * angle);
    const float d = std::sqrt(dx * dx + dy * dy) / rim;
    const float body = std::clamp(1.0f - d, 0.0f, 1.0f);
    const float grain = 0.7f + 0.3f * std::sin(u * 57.0f + 3.0f * std::sin(v * 23.0f)) * std::sin(v * 41.0f);
    const float alpha = std::clamp(body * body * grain * 0.22f, 0.0f, 1.0f);
    return {190, 184, 172, uint8_t(std::lround(alpha * 255.0f))};
}

// Deep sand pouring down: a puff of speckled ochre grains.
imagefile::Pixel SandFall(float u, float v)
{
    imagefile::Pixel puff = Puff(u, v);
    const int x = int(u * 64.0f), y = int(v * 64.0f);
    const bool grain = ((x * 7 + y * 13) ^ (x * y)) % 5 == 0;
    const float alpha = float(puff.a) * (grain ? 1.0f : 0.7f);
    return {uint8_t(grain ? 150 : 215), uint8_t(grain ? 110 : 170), uint8_t(grain ? 60 : 100),
            uint8_t(std::lround(alpha))};
}

// A lump of broken stone: the chip, warmer and darker.
imagefile::Pixel Rubble(float u, float v)
{
    imagefile::Pixel chip = Chip(u, v);
    return {uint8_t(chip.r * 0.8f), uint8_t(chip.g * 0.7f), uint8_t(chip.b * 0.55f), chip.a};
}

// A bullet hole: a black core in a ring of cracked, darkened stone.
imagefile::Pixel BulletHole(float u, float v)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float d = std::hypot(dx, dy) * 2.0f;
    const float angle = std::atan2(dy, dx);
    const float crack = std::pow(std::fabs(std::sin(6.0f * angle + 2.0f * d)), 24.0f);
    const float ring = std::clamp(1.0f - d, 0.0f, 1.0f);
    const float alpha = d < 0.25f ? 1.0f : std::clamp(ring * 0.7f + crack * ring, 0.0f, 1.0f);
    const uint8_t level = d < 0.25f ? 10 : uint8_t(std::lround(40.0f + 40.0f * d));
    return {level, level, level, uint8_t(std::lround(alpha * 255.0f))};
}

// A beam across v: bright in the middle, fading to the edges, in the tint.
imagefile::Pixel Beam(float, float v, uint8_t r, uint8_t g, uint8_t b)
{
    const float across = std::clamp(1.0f - std::fabs(v - 0.5f) * 2.0f, 0.0f, 1.0f);
    const float core = across * across;
    auto mix = [&](uint8_t c) { return uint8_t(std::lround(std::min(255.0f, c * core + 255.0f * core * core * 0.6f))); };
    return {mix(r), mix(g), mix(b), uint8_t(std::lround(core * 255.0f))};
}

// A muzzle flame: a yellow-white star fading to orange.
imagefile::Pixel Flame(float u, float v)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float angle = std::atan2(dy, dx);
    const float reach = 0.25f + 0.2f * std::pow(std::fabs(std::cos(2.5f * angle)), 6.0f);
    const float d = std::hypot(dx, dy) / reach;
    const float heat = std::clamp(1.0f - d, 0.0f, 1.0f);
    return {255, uint8_t(std::lround(140.0f + 115.0f * heat)), uint8_t(std::lround(255.0f * heat * heat)),
            uint8_t(std::lround(heat * 255.0f))};
}

// A blade trail's ribbon: u runs from the blade (0) to the tail (1), v from
// the blade's base (0) to its tip (1). Brightest at the blade and towards the
// tip, fading to black at the tail, soft at both long edges; drawn additively,
// so black is nothing.
imagefile::Pixel Trail(float u, float v, uint8_t r, uint8_t g, uint8_t b)
{
    const float fade = (1.0f - u) * (1.0f - u);
    const float edge = std::clamp(std::min(v, 1.0f - v) * 8.0f, 0.0f, 1.0f);
    const float value = std::clamp(fade * edge * (0.35f + 0.65f * v), 0.0f, 1.0f);
    auto level = [&](uint8_t c) { return uint8_t(std::lround(c * value)); };
    return {level(r), level(g), level(b), uint8_t(std::lround(value * 255.0f))};
}

// --- building blocks of the objects ----------------------------------------

// The geometry as a one-atomic clump, which takes it; null when the kit
// refuses.
kit::Clump* ClumpOf(kit::Geometry* geometry)
{
    kit::Clump* clump = kitclump::OneAtomic(geometry, kit::AtomicRender);
    geometry->Destroy();
    return clump;
}

// Whether both a new geometry and its material were made; when either was
// not, the other is dropped too.
bool BothMade(kit::Geometry* geometry, kit::Material* material)
{
    if (geometry && material)
        return true;
    if (geometry)
        geometry->Destroy();
    if (material)
        material->Destroy();
    return false;
}

// A material drawing the named picture of effects/textures/, or plain
// (untextured) for null.
kit::Material* PictureMaterial(const char* picture, uint32_t addressing)
{
    kit::Material* material = kit::Material::Create();
    if (!material || !picture)
        return material;
    if (kit::Texture* texture = kit::Texture::Read(picture, "")) {
        texture->SetFilterMode(kit::FilterLinear);
        texture->SetAddressing(addressing);
        material->SetTexture(texture);
        texture->Destroy();
    }
    return material;
}

// Triangles over corners with their texture coordinates and prelit colours,
// each of one of the clump's materials.
struct Mesh {
    struct Triangle {
        uint32_t a, b, c;
        int material;
    };
    std::vector<kit::V3d> positions;
    std::vector<kit::TexCoords> uv;
    std::vector<kit::Rgba> colours;
    std::vector<Triangle> triangles;

    uint32_t Corner(const kit::V3d& p, kit::TexCoords t, kit::Rgba c)
    {
        positions.push_back(p);
        uv.push_back(t);
        colours.push_back(c);
        return uint32_t(positions.size() - 1);
    }
    // Both windings, so that culling keeps one side or the other.
    void Both(uint32_t a, uint32_t b, uint32_t c, int material)
    {
        triangles.push_back({a, b, c, material});
        triangles.push_back({a, c, b, material});
    }
    // A quad over four corners (u, v from the first corner round), both sides.
    void Quad(const kit::V3d (&p)[4], kit::Rgba colour, int material)
    {
        const kit::TexCoords t[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        uint32_t i[4];
        for (int k = 0; k < 4; ++k)
            i[k] = Corner(p[k], t[k], colour);
        Both(i[0], i[1], i[2], material);
        Both(i[0], i[2], i[3], material);
    }
};

// The mesh as a one-atomic clump drawing its materials (the clump takes
// them); null when the kit refuses.
kit::Clump* MeshClump(const Mesh& mesh, const std::vector<kit::Material*>& materials)
{
    kit::Geometry* geometry = kit::Geometry::Create(
        int(mesh.positions.size()), int(mesh.triangles.size()),
        kit::GeometryPositions | kit::GeometryTextured | kit::GeometryPrelit);
    bool ok = geometry != nullptr;
    for (kit::Material* material : materials)
        ok = ok && material != nullptr;
    if (ok) {
        geometry->Lock(kit::LockAll);
        kit::MorphTarget* target = geometry->GetMorphTarget(0);
        kit::TexCoords* coords = geometry->GetTexCoords(1);
        kit::Rgba* prelit = geometry->GetPrelitColors();
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            target->positions[i] = mesh.positions[i];
            coords[i] = mesh.uv[i];
            prelit[i] = mesh.colours[i];
        }
        for (size_t t = 0; t < mesh.triangles.size(); ++t) {
            const Mesh::Triangle& tri = mesh.triangles[t];
            geometry->SetTriangleVertexIndices(int(t), tri.a, tri.b, tri.c);
            geometry->SetTriangleMaterial(int(t), materials[size_t(tri.material)]);
        }
        geometry->Unlock();
    }
    for (kit::Material* material : materials)
        if (material)
            material->Destroy();
    if (!ok) {
        if (geometry)
            geometry->Destroy();
        return nullptr;
    }
    return ClumpOf(geometry);
}

// A plain untextured material of a colour.
kit::Material* PlainMaterial(const kit::Rgba& colour)
{
    kit::Material* material = kit::Material::Create();
    if (material)
        material->SetColor(colour);
    return material;
}

// A particle clump: one emitter atomic whose geometry holds no vertex, only
// the material the particles are drawn with (which the clump takes); null
// when the kit refuses.
kit::Clump* ParticleClump(const kit::ParticleSettings& settings, kit::Material* material)
{
    kit::Geometry* geometry = kit::Geometry::Create(0, 0, kit::GeometryPositions);
    const bool dressed = geometry && material && geometry->AddMaterial(material) >= 0;
    if (material)
        material->Destroy();
    if (!dressed) {
        if (geometry)
            geometry->Destroy();
        return nullptr;
    }
    kit::Clump* clump = ClumpOf(geometry);
    if (clump && !kit::ParticlesCreate(clump->GetAtomic(0), settings)) {
        clump->Destroy();
        return nullptr;
    }
    return clump;
}

// --- the shot objects ------------------------------------------------------

// The picture the shot objects' materials name (effects/textures/<name>.bmp).
constexpr const char* kShotGlow = "ti_shot_glow";

// A trail of glowing particles shed where the object passes: `rate` a
// second living `life` (± `lifeVariation`), scattering at up to `scatter` a
// second from a box of half side `box`, shrinking from `startSize` to
// `endSize` and fading from `hot` to `cool`.
struct ParticleTrail {
    float rate, life, lifeVariation, box, scatter, startSize, endSize;
    kit::Rgba hot, cool;
};

kit::Clump* TrailParticles(const ParticleTrail& trail)
{
    kit::ParticleSettings s;
    s.maxParticles = 120;
    s.rate = trail.rate;
    s.life = trail.life;
    s.lifeVariation = trail.lifeVariation;
    s.emitterSize = {trail.box, trail.box, trail.box};
    s.velocity = {0.0f, 0.0f, 0.0f};
    s.velocityVariation = {trail.scatter, trail.scatter, trail.scatter};
    s.startSize = trail.startSize;
    s.endSize = trail.endSize;
    s.startColour = trail.hot;
    s.endColour = trail.cool;
    return ParticleClump(s, PictureMaterial(kShotGlow, kit::AddressClamp));
}

// The perforating shot's trail: hot sparks shed as the object spirals along
// the line, scattering a little.
kit::Clump* PerforatingParticles()
{
    return TrailParticles({400.0f, 0.15f, 0.05f, 2.0f, 30.0f, 7.0f, 2.0f, {255, 240, 180, 255}, {255, 120, 30, 0}});
}

// The projectile's trail: a tight orange streak left behind it.
kit::Clump* ProjectileParticles()
{
    return TrailParticles({600.0f, 0.1f, 0.0f, 1.0f, 8.0f, 5.0f, 1.0f, {255, 220, 140, 255}, {255, 90, 20, 0}});
}

// The muzzle spark: two crossed glow quads from the origin 40 along +y and a
// 24-wide flash across y at the origin, each drawn from both sides, prelit in
// a hot yellow.
kit::Clump* ShootSpark()
{
    const kit::V3d quads[][4] = {
        {{-6, 0, 0}, {6, 0, 0}, {6, 40, 0}, {-6, 40, 0}},
        {{0, 0, -6}, {0, 0, 6}, {0, 40, 6}, {0, 40, -6}},
        {{-12, 0, -12}, {12, 0, -12}, {12, 0, 12}, {-12, 0, 12}},
    };
    Mesh mesh;
    for (const auto& quad : quads)
        mesh.Quad(quad, {255, 230, 150, 255}, 0);
    return MeshClump(mesh, {PictureMaterial(kShotGlow, kit::AddressClamp)});
}


// --- explosions and lens flares ------------------------------------------------

// The shock plate: a bright ring spreading out, its inside faint.
imagefile::Pixel ShockRing(float u, float v)
{
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
    const float ring = std::clamp(1.0f - std::fabs(d - 0.8f) * 6.0f, 0.0f, 1.0f);
    const float inside = d < 0.8f ? 0.25f * d : 0.0f;
    const float value = std::clamp(ring + inside, 0.0f, 1.0f);
    return {255, uint8_t(std::lround(200.0f + 55.0f * ring)), uint8_t(std::lround(150.0f * ring)),
            uint8_t(std::lround(value * 255.0f))};
}

// A burn mark: black soot, ragged at the rim.
imagefile::Pixel Scorch(float u, float v)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float angle = std::atan2(dy, dx);
    const float rim = 0.4f + 0.05f * std::sin(7.0f * angle) + 0.03f * std::sin(13.0f * angle + 2.0f);
    const float d = std::hypot(dx, dy) / rim;
    const float alpha = std::clamp(1.0f - d * d * d, 0.0f, 1.0f);
    return {20, 16, 12, uint8_t(std::lround(alpha * 230.0f))};
}

// A lens ghost: a soft ring of the given radius and width in the tint.
imagefile::Pixel LensRing(float u, float v, float radius, float width, uint8_t r, uint8_t g, uint8_t b)
{
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
    const float value = std::clamp(1.0f - std::fabs(d - radius) / width, 0.0f, 1.0f);
    auto level = [&](uint8_t c) { return uint8_t(std::lround(c * value)); };
    return {level(r), level(g), level(b), uint8_t(std::lround(value * 200.0f))};
}

// A lens ghost: a flat hexagon in the tint, soft at its edges.
imagefile::Pixel LensHexagon(float u, float v, uint8_t r, uint8_t g, uint8_t b)
{
    const float dx = std::fabs(u - 0.5f) * 2.0f, dy = std::fabs(v - 0.5f) * 2.0f;
    const float hex = std::max(dx * 0.866f + dy * 0.5f, dy);
    const float value = std::clamp((0.9f - hex) * 8.0f, 0.0f, 1.0f) * 0.6f;
    auto level = [&](uint8_t c) { return uint8_t(std::lround(c * value)); };
    return {level(r), level(g), level(b), uint8_t(std::lround(value * 255.0f))};
}

// Frame k of the atomic flash: white from the centre out, fading frame by
// frame to nothing in the last.
imagefile::Pixel RadialFlash(float u, float v, int k, int frames)
{
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
    const float fade = 1.0f - float(k) / float(frames - 1);
    const float value = std::clamp(fade * (1.0f - 0.4f * d * d), 0.0f, 1.0f);
    return {255, 255, 255, uint8_t(std::lround(value * 255.0f))};
}

constexpr int kRadialFrames = 8;
constexpr float kRadialFrameSeconds = 0.3f;

// The flash's animated texture (version 0: durations in seconds, not
// looping), its frames named after effects/textures/nu_radial<k>.bmp.
std::string RadialFlashAnimation()
{
    std::string bytes;
    auto put = [&bytes](const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); };
    const int32_t version = 0, looping = 0;
    const uint32_t count = kRadialFrames;
    put(&version, 4);
    put(&looping, 4);
    put(&count, 4);
    for (int k = 0; k < kRadialFrames; ++k) {
        const std::string name = "nu_radial" + std::to_string(k);
        put(name.c_str(), name.size() + 1);
        put(&kRadialFrameSeconds, 4);
    }
    return bytes;
}

// The shock sphere: a sphere of radius 50 of 12 rings of 16 quads, lit
// white-orange, untextured; the explosion sets its alpha.
kit::Clump* ShockSphere()
{
    constexpr int kRings = 12, kSegments = 16;
    constexpr float kRadius = 50.0f;
    constexpr float kPi = 3.14159265f;
    Mesh mesh;
    for (int ring = 0; ring <= kRings; ++ring) {
        const float theta = kPi * float(ring) / float(kRings);
        for (int seg = 0; seg <= kSegments; ++seg) {
            const float phi = 2.0f * kPi * float(seg) / float(kSegments);
            mesh.Corner({kRadius * std::sin(theta) * std::cos(phi), kRadius * std::cos(theta),
                         kRadius * std::sin(theta) * std::sin(phi)},
                        {float(seg) / float(kSegments), float(ring) / float(kRings)}, {255, 220, 170, 255});
        }
    }
    for (int ring = 0; ring < kRings; ++ring)
        for (int seg = 0; seg < kSegments; ++seg) {
            const uint32_t a = uint32_t(ring * (kSegments + 1) + seg), b = a + 1;
            const uint32_t c = a + uint32_t(kSegments + 1), d = c + 1;
            mesh.triangles.push_back({a, c, b, 0});
            mesh.triangles.push_back({b, c, d, 0});
        }
    return MeshClump(mesh, {PlainMaterial({255, 240, 220, 255})});
}

// An object of effects/ made through the kit's clump writer: its resource ID,
// its file and what makes its clump.
struct ObjectFile {
    const char* id;
    const char* file;
    kit::Clump* (*make)();
};

// Writes each object's clump into effects/ and adds its description to the
// list; false (files->Error() says why) at the first that cannot be made.
bool AddObjects(fileset::FileSet* files, const std::filesystem::path& folder, std::string* list,
                const std::vector<ObjectFile>& objects)
{
    for (const ObjectFile& object : objects) {
        kit::Clump* clump = object.make();
        if (!clump) {
            files->SetError(std::string("cannot make ") + object.id);
            return false;
        }
        const bool ok = fileset::AddKitStream(files, (folder / object.file).string(),
                                              [&](kit::Stream* s) { return clump->StreamWrite(s); });
        clump->Destroy();
        if (!ok)
            return false;
        *list += std::string(object.id) + " effects\\" + object.file + " 0\n";
    }
    return true;
}

// --- the missile and the animated screen -------------------------------------
//
// The missile (W3dSfxMissile): its trail beam TI_MISSILE_QUEUE_TEX, its
// fireball TI_MISSILE_FIREBALL_WAT (four frames of flickering fire,
// effects/textures/ti_missile_fireball<n>.bmp), its nose
// TI_MISSILE_FRONT3D_W3DOBJECT (a grey spindle along x) and its smoke trail
// TI_MISSILE_SMOKE_W3DPARTICLES (grey puffs shed along +z). The screen of
// room A: FX_SCREEN_WATOBJECT, a panel whose face (material 0) shows the
// animated texture FX_SCREEN_WAT (four frames of a scrolling green display).

// Flickering fire of frame `frame`: a white-yellow core, orange flames whose
// rim wavers with the frame, transparent outside.
imagefile::Pixel Fireball(float u, float v, int frame)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float angle = std::atan2(dy, dx);
    const float phase = float(frame) * 1.7f;
    const float rim = 0.36f + 0.06f * std::sin(6.0f * angle + phase) + 0.03f * std::sin(13.0f * angle - 2.0f * phase);
    const float d = std::sqrt(dx * dx + dy * dy) / rim;
    const float heat = std::clamp(1.0f - d, 0.0f, 1.0f);
    const uint8_t g = uint8_t(std::lround(std::clamp(80.0f + 220.0f * heat, 0.0f, 255.0f)));
    const uint8_t b = uint8_t(std::lround(std::clamp(400.0f * heat - 180.0f, 0.0f, 255.0f)));
    return {255, g, b, uint8_t(std::lround(std::clamp(heat * 1.6f, 0.0f, 1.0f) * 255.0f))};
}

// A display of frame `frame`: dark green with rows of bright dashes scrolling
// up a quarter of the screen each frame, and a lit band sweeping down.
imagefile::Pixel Screen(float u, float v, int frame)
{
    const float scrolled = std::fmod(v + 0.25f * float(frame), 1.0f);
    const int row = int(scrolled * 12.0f);
    const bool inRow = std::fmod(scrolled * 12.0f, 1.0f) < 0.45f;
    const float dash = std::sin(float(row) * 12.9898f + std::floor(u * 10.0f) * 78.233f);
    const bool lit = inRow && u > 0.08f && u < 0.92f && dash > -0.2f;
    const float band = std::exp(-std::pow((v - 0.25f * float(frame) - 0.125f) * 8.0f, 2.0f));
    const float green = (lit ? 200.0f : 40.0f) + 50.0f * band;
    return {uint8_t(green * 0.3f), uint8_t(std::min(green, 255.0f)), uint8_t(green * 0.45f), 255};
}

// The missile's nose: a grey spindle 80 long along x, 10 thick in the middle,
// pointed at both ends.
kit::Clump* MissileNose()
{
    constexpr int kSides = 8;
    const float rings[][2] = {{-40.0f, 0.0f}, {-15.0f, 10.0f}, {15.0f, 10.0f}, {40.0f, 0.0f}};
    Mesh mesh;
    const kit::Rgba grey{170, 172, 180, 255};
    uint32_t index[4][kSides];
    for (int r = 0; r < 4; ++r)
        for (int s = 0; s < kSides; ++s) {
            const float a = 6.2831853f * float(s) / float(kSides);
            index[r][s] = mesh.Corner({rings[r][0], rings[r][1] * std::cos(a), rings[r][1] * std::sin(a)},
                                      {float(s) / kSides, float(r) / 3.0f}, grey);
        }
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < kSides; ++s) {
            const int n = (s + 1) % kSides;
            mesh.Both(index[r][s], index[r + 1][s], index[r + 1][n], 0);
            mesh.Both(index[r][s], index[r + 1][n], index[r][n], 0);
        }
    return MeshClump(mesh, {PictureMaterial(nullptr, kit::AddressWrap)});
}

// The missile's smoke: grey puffs shed along +z (behind the missile once
// placed), swelling and fading over a second and a half.
kit::Clump* MissileSmoke()
{
    kit::ParticleSettings s;
    s.maxParticles = 120;
    s.rate = 60.0f;
    s.life = 1.5f;
    s.lifeVariation = 0.3f;
    s.emitterSize = {4.0f, 4.0f, 4.0f};
    s.velocity = {0.0f, 0.0f, 120.0f};
    s.velocityVariation = {25.0f, 25.0f, 25.0f};
    s.startSize = 25.0f;
    s.endSize = 110.0f;
    s.startColour = {200, 200, 200, 200};
    s.endColour = {120, 120, 120, 0};
    return ParticleClump(s, PictureMaterial("ti_missile_smoke", kit::AddressClamp));
}

// The screen of room A: a face 160 x 100 from 140 to 240 above its foot
// (material 0, showing the display) facing +z, in a dark casing 4 behind.
kit::Clump* ScreenPanel()
{
    Mesh mesh;
    const kit::V3d face[4] = {{-80, 140, 0}, {80, 140, 0}, {80, 240, 0}, {-80, 240, 0}};
    const kit::V3d casing[4] = {{-88, 132, -4}, {88, 132, -4}, {88, 248, -4}, {-88, 248, -4}};
    mesh.Quad(face, {255, 255, 255, 255}, 0);
    mesh.Quad(casing, {40, 42, 46, 255}, 1);
    return MeshClump(mesh, {PictureMaterial("fx_screen0", kit::AddressClamp), PictureMaterial(nullptr, kit::AddressWrap)});
}

// An animated texture file (WAT, version 1): looping or played once, each
// frame its picture and its milliseconds.
std::string AnimationBytes(const std::vector<std::pair<std::string, int32_t>>& frames, bool looping = true)
{
    std::string out;
    auto word = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    word(1);
    word(looping ? 1 : 0);
    word(uint32_t(frames.size()));
    for (const auto& [name, milliseconds] : frames) {
        out.append(name);
        out.push_back('\0');
        word(uint32_t(milliseconds));
    }
    return out;
}

// Writes the missile's and the screen's pictures, animations and objects,
// and adds their descriptions to the list; false (files->Error() says why)
// when something could not be made.
bool AddMissileAndScreen(fileset::FileSet* files, const std::filesystem::path& folder, std::string* list)
{
    constexpr int kSize = 64;
    constexpr int kFrames = 4;
    auto at = [](int x) { return (float(x) + 0.5f) / kSize; };
    const std::filesystem::path textures = folder / "textures";
    bool ok = imagefile::AddBmp(files, (folder / "ti_missile_queue.bmp").string(), kSize, kSize,
                                [&](int x, int y) { return Beam(at(x), at(y), 210, 210, 210); });
    *list += "TI_MISSILE_QUEUE_TEX effects\\ti_missile_queue.bmp 0\n";
    ok = ok && imagefile::AddBmp(files, (textures / "ti_missile_smoke.bmp").string(), kSize, kSize,
                                 [&](int x, int y) { return Puff(at(x), at(y)); });
    std::vector<std::pair<std::string, int32_t>> fireball, screen;
    for (int f = 0; f < kFrames && ok; ++f) {
        const std::string fire = "ti_missile_fireball" + std::to_string(f);
        const std::string display = "fx_screen" + std::to_string(f);
        ok = imagefile::AddBmp(files, (textures / (fire + ".bmp")).string(), kSize, kSize,
                               [&](int x, int y) { return Fireball(at(x), at(y), f); }) &&
             imagefile::AddBmp(files, (textures / (display + ".bmp")).string(), kSize, kSize,
                               [&](int x, int y) { return Screen(at(x), at(y), f); });
        fireball.push_back({fire, 60});
        screen.push_back({display, 250});
    }
    ok = ok && files->Add((folder / "ti_missile_fireball.wat").string(), AnimationBytes(fireball)) &&
         files->Add((folder / "fx_screen.wat").string(), AnimationBytes(screen));
    *list += "TI_MISSILE_FIREBALL_WAT effects\\ti_missile_fireball.wat 0\n";
    *list += "FX_SCREEN_WAT effects\\fx_screen.wat 0\n";
    return ok && AddObjects(files, folder, list,
                            {
                                {"TI_MISSILE_FRONT3D_W3DOBJECT", "ti_missile_front3d.clp", MissileNose},
                                {"TI_MISSILE_SMOKE_W3DPARTICLES", "ti_missile_smoke.clp", MissileSmoke},
                                {"FX_SCREEN_WATOBJECT", "fx_screen.clp", ScreenPanel},
                            });
}

// --- the scene effects -------------------------------------------------------

// A clamped material of the named picture in the colour (which the
// material multiplies in).
kit::Material* TintedPicture(const char* picture, kit::Rgba colour)
{
    kit::Material* material = PictureMaterial(picture, kit::AddressClamp);
    if (material)
        material->SetColor(colour);
    return material;
}

// A jet of water: u runs up the jet, v across; a narrow blue streak along
// the middle, broken into beads of water and thinning towards the top. The
// jets are drawn additively, a dozen over one another and up to 23 wide a
// few metres from the eye, so the colour carries the jet's own coverage
// (black where there is no water) and stays well short of white: a picture
// light all over drew each jet as a white slab.
imagefile::Pixel WaterJet(float u, float v)
{
    const float across = std::clamp(1.0f - std::fabs(v - 0.5f) / 0.18f, 0.0f, 1.0f);
    const float beads = 0.55f + 0.45f * std::sin(u * 40.0f + 3.0f * std::sin(v * 9.0f));
    const float value = std::clamp(across * std::sqrt(across) * beads * (1.0f - 0.7f * u), 0.0f, 1.0f);
    auto level = [value](float c) { return uint8_t(std::lround(c * value)); };
    return {level(70.0f), level(140.0f), level(230.0f), uint8_t(std::lround(value * 255.0f))};
}

// A sand-coloured puff, grainy.
imagefile::Pixel DustPuff(float u, float v)
{
    const imagefile::Pixel puff = Puff(u, v);
    const float grain = 0.85f + 0.15f * std::sin(u * 91.0f) * std::sin(v * 77.0f);
    return {uint8_t(std::lround(210.0f * grain)), uint8_t(std::lround(185.0f * grain)), uint8_t(std::lround(120.0f * grain)),
            puff.a};
}

// One picture of the storm's overlay: streaks of sand blown across the
// screen, shifted along by `phase` (0 to 1), thin enough to see through.
imagefile::Pixel SandStreaks(float u, float v, float phase)
{
    const float x = u + phase;
    const float streak = 0.5f + 0.5f * std::sin(x * 6.2831853f * 3.0f + v * 40.0f) * std::sin(v * 13.0f + x * 9.0f);
    const float alpha = std::clamp(0.15f + 0.45f * streak * streak, 0.0f, 1.0f);
    return {200, 180, 115, uint8_t(std::lround(alpha * 255.0f))};
}

// A soft white band around the middle of v (the voice ring's picture).
imagefile::Pixel WaveBand(float, float v)
{
    const float across = std::clamp(1.0f - std::fabs(v - 0.5f) * 2.0f, 0.0f, 1.0f);
    const uint8_t level = uint8_t(std::lround(255.0f * across));
    return {255, 255, 255, level};
}

// The storm's sand: big sand puffs drifting slowly out of a wide box and
// fading, drawn with the grainy sand picture.
kit::Clump* SandParticles()
{
    kit::ParticleSettings s;
    s.maxParticles = 150;
    s.rate = 60.0f;
    s.life = 2.5f;
    s.lifeVariation = 0.5f;
    s.emitterSize = {400.0f, 150.0f, 400.0f};
    s.velocity = {0.0f, 10.0f, 0.0f};
    s.velocityVariation = {120.0f, 30.0f, 120.0f};
    s.startSize = 120.0f;
    s.endSize = 260.0f;
    s.startColour = {215, 190, 125, 170};
    s.endColour = {200, 180, 115, 0};
    return ParticleClump(s, TintedPicture("st_grain", {255, 255, 255, 255}));
}

// The voice's shock wave: a flat band ring around the speaker (inner radius
// 30, outer 45) with seven morph targets; each target ripples the ring's
// rim up and down by a wave turned a little further round, and the last
// returns to the flat ring, so that the keys play a wave running round it.
kit::Clump* VoiceWaveRing()
{
    constexpr int kSegments = 32;
    constexpr int kTargets = 7;
    constexpr float kInner = 30.0f, kOuter = 45.0f;
    const int vertices = (kSegments + 1) * 2;
    kit::Geometry* geometry =
        kit::Geometry::Create(vertices, kSegments * 4,
                              kit::GeometryPositions | kit::GeometryTextured | kit::GeometryModulateMaterialColor);
    kit::Material* material = TintedPicture("vo_wave", {230, 240, 255, 255});
    if (!BothMade(geometry, material))
        return nullptr;
    geometry->Lock(kit::LockAll);
    geometry->AddMorphTargets(kTargets - 1);
    kit::TexCoords* coords = geometry->GetTexCoords(1);
    for (int t = 0; t < kTargets; ++t) {
        kit::V3d* p = geometry->GetMorphTarget(t)->positions;
        const float turn = float(t) * 6.2831853f / float(kTargets - 1);
        const float height = t == kTargets - 1 ? 0.0f : 8.0f;
        for (int i = 0; i <= kSegments; ++i) {
            const float a = float(i) * 6.2831853f / float(kSegments);
            const float lift = height * std::sin(3.0f * a + turn);
            p[2 * i] = {kInner * std::cos(a), 0.0f, kInner * std::sin(a)};
            p[2 * i + 1] = {kOuter * std::cos(a), lift, kOuter * std::sin(a)};
        }
    }
    for (int i = 0; i <= kSegments; ++i) {
        const float u = float(i) / float(kSegments);
        coords[2 * i] = {u, 0.0f};
        coords[2 * i + 1] = {u, 1.0f};
    }
    for (int i = 0; i < kSegments; ++i) {
        const uint32_t a = uint32_t(2 * i), b = a + 1, c = a + 2, d = a + 3;
        // Both windings: the ring shows from above and below.
        geometry->SetTriangleVertexIndices(4 * i, a, b, c);
        geometry->SetTriangleVertexIndices(4 * i + 1, b, d, c);
        geometry->SetTriangleVertexIndices(4 * i + 2, a, c, b);
        geometry->SetTriangleVertexIndices(4 * i + 3, b, c, d);
        for (int k = 0; k < 4; ++k)
            geometry->SetTriangleMaterial(4 * i + k, material);
    }
    geometry->Unlock();
    material->Destroy();
    return ClumpOf(geometry);
}

// Writes the scene effects' pictures and objects under `folder` (effects/)
// and adds their descriptions to `list`.
bool AddSceneEffects(fileset::FileSet* files, const std::filesystem::path& folder, std::string* list)
{
    constexpr int kSize = 64;
    auto at = [](int x) { return (float(x) + 0.5f) / kSize; };
    using Painter = std::function<imagefile::Pixel(float, float)>;
    // Described pictures: resource ID, file under effects/, painter.
    const struct {
        const char* id;
        const char* file;
        Painter paint;
    } pictures[] = {
        {"LA_DETECTION_BEAM_TEX", "la_detection_beam.bmp",
         [](float u, float v) { return Beam(u, v, 255, 40, 30); }},
        {"EA_DRINK_WATER_TEX", "ea_drink_water.bmp", WaterJet},
        {"SFXEATDUST_TEX", "sfxeatdust.bmp", DustPuff},
    };
    bool ok = true;
    for (const auto& picture : pictures) {
        ok = ok && imagefile::AddBmp(files, (folder / picture.file).string(), kSize, kSize,
                                     [&](int x, int y) { return picture.paint(at(x), at(y)); });
        *list += std::string(picture.id) + " effects\\" + picture.file + " 0\n";
    }
    // Pictures the objects and the overlay name (effects/textures/<name>.bmp).
    std::vector<std::pair<std::string, int32_t>> overlayFrames;
    constexpr int kOverlayFrames = 4;
    for (int f = 0; ok && f < kOverlayFrames; ++f) {
        const std::string name = "st_front" + std::to_string(f);
        const float phase = float(f) / float(kOverlayFrames);
        ok = imagefile::AddBmp(files, (folder / "textures" / (name + ".bmp")).string(), kSize, kSize,
                               [&](int x, int y) { return SandStreaks(at(x), at(y), phase); });
        overlayFrames.emplace_back(name, 120);
    }
    ok = ok && imagefile::AddBmp(files, (folder / "textures" / "st_grain.bmp").string(), kSize, kSize,
                                 [&](int x, int y) { return DustPuff(at(x), at(y)); });
    ok = ok && imagefile::AddBmp(files, (folder / "textures" / "vo_wave.bmp").string(), kSize, kSize,
                                 [&](int x, int y) { return WaveBand(at(x), at(y)); });
    ok = ok && files->Add((folder / "st_front.wat").string(), AnimationBytes(overlayFrames));
    *list += "ST_FRONT_WAT effects\\st_front.wat 0\n";
    return ok && AddObjects(files, folder, list,
                            {
                                {"ST_SAND_W3DPARTICLES", "st_sand.clp", SandParticles},
                                {"VO_WAVE_W3DVOICEMORPH", "vo_wave.clp", VoiceWaveRing},
                            });
}

// A lightning bolt: a jagged bright line down the middle with a blue glow.
imagefile::Pixel Bolt(float u, float v, int frame)
{
    const float path = 0.5f + 0.12f * std::sin(v * 23.0f + float(frame) * 1.7f) +
                       0.06f * std::sin(v * 57.0f + float(frame) * 0.6f);
    const float d = std::fabs(u - path);
    const float core = std::clamp(1.0f - d * 40.0f, 0.0f, 1.0f);
    const float glow = std::clamp(1.0f - d * 6.0f, 0.0f, 1.0f) * (0.6f - 0.1f * float(frame));
    const float fade = std::clamp(1.0f - float(frame) * 0.22f, 0.0f, 1.0f);
    const float value = std::clamp(core + glow * glow, 0.0f, 1.0f) * fade;
    return {uint8_t(std::lround(value * 230.0f)), uint8_t(std::lround(value * 235.0f)),
            uint8_t(std::lround(value * 255.0f)), uint8_t(std::lround(value * 255.0f))};
}

// Sand-coloured puff: the deep-sand dust.
imagefile::Pixel SandPuff(float u, float v)
{
    imagefile::Pixel p = Puff(u, v);
    p.r = 235;
    p.g = 215;
    p.b = 165;
    return p;
}

// The creature's sprays: sand thrown up and falling back, wide and slow.
kit::Clump* SandSpray()
{
    return TrailParticles({60.0f, 1.6f, 0.4f, 150.0f, 500.0f, 350.0f, 900.0f, {235, 215, 165, 220}, {200, 180, 130, 0}});
}
kit::Clump* FrontSpray()
{
    return TrailParticles({70.0f, 1.2f, 0.3f, 200.0f, 400.0f, 400.0f, 1000.0f, {240, 220, 170, 220}, {205, 185, 135, 0}});
}
kit::Clump* TopSpray()
{
    return TrailParticles({40.0f, 2.0f, 0.5f, 250.0f, 300.0f, 500.0f, 1200.0f, {225, 205, 160, 200}, {195, 175, 125, 0}});
}
kit::Clump* FallSpray()
{
    return TrailParticles({80.0f, 1.0f, 0.3f, 80.0f, 250.0f, 200.0f, 600.0f, {230, 210, 160, 230}, {200, 180, 130, 0}});
}

// The ring of the creature's body: a torus of radius 1500 about the x axis
// (it rolls about x), its tube 350 thick, prelit in dark sandy brown.
kit::Clump* Torus()
{
    constexpr int kAround = 32, kTube = 10;
    constexpr float kRing = 1500.0f, kThick = 350.0f;
    kit::Geometry* geometry = kit::Geometry::Create(kAround * kTube, kAround * kTube * 2,
                                                    kit::GeometryPositions | kit::GeometryPrelit);
    kit::Material* material = PlainMaterial({255, 255, 255, 255});
    if (!BothMade(geometry, material))
        return nullptr;
    geometry->Lock(kit::LockAll);
    kit::V3d* p = geometry->GetMorphTarget(0)->positions;
    kit::Rgba* prelit = geometry->GetPrelitColors();
    for (int a = 0; a < kAround; ++a)
        for (int t = 0; t < kTube; ++t) {
            const float alpha = 2.0f * 3.14159265f * float(a) / kAround;
            const float beta = 2.0f * 3.14159265f * float(t) / kTube;
            const float r = kRing + kThick * std::cos(beta);
            const int i = a * kTube + t;
            p[i] = {kThick * std::sin(beta), r * std::cos(alpha), r * std::sin(alpha)};
            const uint8_t shade = uint8_t(120 + 60 * std::cos(beta));
            prelit[i] = {shade, uint8_t(shade * 0.8f), uint8_t(shade * 0.55f), 255};
        }
    int triangle = 0;
    for (int a = 0; a < kAround; ++a)
        for (int t = 0; t < kTube; ++t) {
            const uint32_t i0 = uint32_t(a * kTube + t);
            const uint32_t i1 = uint32_t(((a + 1) % kAround) * kTube + t);
            const uint32_t i2 = uint32_t(((a + 1) % kAround) * kTube + (t + 1) % kTube);
            const uint32_t i3 = uint32_t(a * kTube + (t + 1) % kTube);
            geometry->SetTriangleVertexIndices(triangle, i0, i1, i2);
            geometry->SetTriangleMaterial(triangle++, material);
            geometry->SetTriangleVertexIndices(triangle, i0, i2, i3);
            geometry->SetTriangleMaterial(triangle++, material);
        }
    geometry->Unlock();
    material->Destroy();
    return ClumpOf(geometry);
}

// A bulge of sand: a round mound of radius `radius` and height `height`,
// its ten morph targets the mound breathing and rippling (the bulge's key
// loop plays them in turn), prelit in sand.
kit::Clump* Mound(float radius, float height, float ripple)
{
    constexpr int kSide = 13, kTargets = 10;
    kit::Geometry* geometry = kit::Geometry::Create(kSide * kSide, (kSide - 1) * (kSide - 1) * 2,
                                                    kit::GeometryPositions | kit::GeometryPrelit);
    kit::Material* material = PlainMaterial({255, 255, 255, 255});
    if (!BothMade(geometry, material))
        return nullptr;
    geometry->Lock(kit::LockAll);
    geometry->AddMorphTargets(kTargets - 1);
    for (int k = 0; k < kTargets; ++k) {
        kit::V3d* p = geometry->GetMorphTarget(k)->positions;
        const float phase = 2.0f * 3.14159265f * float(k) / float(kTargets - 1);
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x) {
                const float u = 2.0f * float(x) / float(kSide - 1) - 1.0f;
                const float w = 2.0f * float(z) / float(kSide - 1) - 1.0f;
                const float d = std::min(1.0f, std::sqrt(u * u + w * w));
                const float mound = 0.5f + 0.5f * std::cos(d * 3.14159265f);
                const float wave = 1.0f + ripple * std::sin(phase + d * 6.0f);
                p[z * kSide + x] = {u * radius, height * mound * wave, w * radius};
            }
    }
    kit::Rgba* prelit = geometry->GetPrelitColors();
    for (int i = 0; i < kSide * kSide; ++i)
        prelit[i] = {214, 190, 140, 255};
    int triangle = 0;
    for (int z = 0; z + 1 < kSide; ++z)
        for (int x = 0; x + 1 < kSide; ++x) {
            const uint32_t i0 = uint32_t(z * kSide + x), i1 = i0 + 1, i2 = i0 + kSide + 1, i3 = i0 + kSide;
            geometry->SetTriangleVertexIndices(triangle, i0, i2, i1);
            geometry->SetTriangleMaterial(triangle++, material);
            geometry->SetTriangleVertexIndices(triangle, i0, i3, i2);
            geometry->SetTriangleMaterial(triangle++, material);
        }
    geometry->Unlock();
    for (int k = 0; k < kTargets; ++k)
        geometry->ComputeMorphTargetSphere(k);
    material->Destroy();
    return ClumpOf(geometry);
}
kit::Clump* UnderSandMound() { return Mound(1400.0f, 600.0f, 0.25f); }
kit::Clump* BreakOutMound() { return Mound(1000.0f, 400.0f, 0.4f); }
kit::Clump* TestMound() { return Mound(600.0f, 250.0f, 0.3f); }

// The lightning's animated texture: version 1 (durations in milliseconds),
// played once, four frames of 125 ms naming the bolt pictures.
std::string LightningAnimation()
{
    std::vector<std::pair<std::string, int32_t>> frames;
    for (int frame = 0; frame < 4; ++frame)
        frames.emplace_back("th_lightning" + std::to_string(frame), 125);
    return AnimationBytes(frames, false);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keth_fxgen <game folder>\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "effects";
    std::error_code ec;
    std::filesystem::create_directories(folder / "textures", ec);
    if (!kit::Init(nullptr, 0)) {
        std::fprintf(stderr, "keth_fxgen: the kit did not start\n");
        return 1;
    }
    if (!kit::AttachPlugin(kit::PluginSet::Particles) || !kit::AttachPlugin(kit::PluginSet::Morph)) {
        std::fprintf(stderr, "keth_fxgen: the kit's particles did not start\n");
        kit::Terminate();
        return 1;
    }
    // The pictures and their descriptions are written together: the list
    // changes only once the pictures are in place.
    constexpr int kSize = 64;
    auto at = [](int x) { return (float(x) + 0.5f) / kSize; };
    using Painter = std::function<imagefile::Pixel(float, float)>;
    auto beam = [](uint8_t r, uint8_t g, uint8_t b) {
        return Painter([=](float u, float v) { return Beam(u, v, r, g, b); });
    };
    auto trail = [](uint8_t r, uint8_t g, uint8_t b) {
        return Painter([=](float u, float v) { return Trail(u, v, r, g, b); });
    };
    auto ring = [](float radius, float width, uint8_t r, uint8_t g, uint8_t b) {
        return Painter([=](float u, float v) { return LensRing(u, v, radius, width, r, g, b); });
    };
    auto hexagon = [](uint8_t r, uint8_t g, uint8_t b) {
        return Painter([=](float u, float v) { return LensHexagon(u, v, r, g, b); });
    };
    // Resource ID, file name (under effects/), painter.
    const struct {
        const char* id;
        const char* file;
        Painter paint;
    } pictures[] = {
        {"ID_SMOKE_TEXTURE", "smoke.bmp", Puff},
        {"LENS1_TEX", "lens1.bmp", Glow},
        // Explosions, rock fragments and lens flares.
        {"EX_FLAME_TEX", "ex_flame.bmp", Flame},
        {"EX_PLATE_TEX", "ex_plate.bmp", ShockRing},
        {"EX_MARK_TEX", "ex_mark.bmp", Scorch},
        {"EX_SMOKE_TEX", "ex_smoke.bmp", Puff},
        {"EX_FRAG_TEX", "ex_frag.bmp", Chip},
        {"EX_QUEUE_TEX", "ex_queue.bmp", trail(255, 200, 120)},
        {"LENS2_TEX", "lens2.bmp", ring(0.7f, 0.15f, 180, 200, 255)},
        {"LENS3_TEX", "lens3.bmp", Glow},
        {"LENS4_TEX", "lens4.bmp", hexagon(120, 255, 160)},
        {"LENS5_TEX", "lens5.bmp", Glow},
        {"LENS6_TEX", "lens6.bmp", ring(0.85f, 0.1f, 255, 190, 120)},
        {"LENS7_TEX", "lens7.bmp", hexagon(160, 140, 255)},
        {"SK_FLARE_TEX", "sk_flare.bmp", Glow},
        {"TI_LASER_FLARE_TEX", "ti_laser_flare.bmp", Glow},
        // Footprints and foot dust.
        {"FO_MARK_TEX", "fo_mark.bmp", FootPrint},
        {"FO_DUST_TEX", "fo_dust.bmp", Puff},
        // The dust raised by wading through deep dust.
        {"WO_FINEDUST_TEX", "wo_finedust.bmp", Puff},
        // Bullet impacts.
        {"IM_ACTOR_SMOKE_TEX", "im_actor_smoke.bmp", ImpactSmoke},
        {"IM_ACTOR_SPARKS_TEX", "im_actor_sparks.bmp", Glow},
        {"IM_ACTOR_FRAG_TEX", "im_actor_frag.bmp", Chip},
        {"IM_WALL_SMOKE_TEX", "im_wall_smoke.bmp", ImpactSmoke},
        {"IM_WALL_SPARKS_TEX", "im_wall_sparks.bmp", Glow},
        {"IM_WALL_FRAG_TEX", "im_wall_frag.bmp", Chip},
        {"IM_WALL_MARK_TEX", "im_wall_mark.bmp", BulletHole},
        // The collapse of a pillar or a wall.
        {"DE_SMOKE_TEX", "de_smoke.bmp", StoneDust},
        {"DE_DEEPSAND_SMOKE_TEX", "de_deepsand_smoke.bmp", SandFall},
        {"DE_FRAG_TEX", "de_frag.bmp", Rubble},
        // The burrowing creature's deep-sand dust.
        {"WO_DEEPSAND_SMOKE_TEX", "wo_deepsand_smoke.bmp", SandPuff},
        // Shots.
        {"TI_LASER_RAY_TEX", "ti_laser_ray.bmp", beam(255, 60, 40)},
        {"TI_LASER_RAY2_TEX", "ti_laser_ray2.bmp", beam(255, 120, 80)},
        {"TI_VEXEL_PATH_TEX", "ti_vexel_path.bmp", beam(90, 160, 255)},
        {"TI_VEXEL_PROJ_TEX", "ti_vexel_proj.bmp", beam(200, 230, 255)},
        {"TI_WEAPON_SMOKE_TEX", "ti_weapon_smoke.bmp", Puff},
        {"TI_PERFORATING_GUN_FLAME_TEX", "ti_perforating_gun_flame.bmp", Flame},
        {"TI_PROJECTILE_GUN_FLAME_TEX", "ti_projectile_gun_flame.bmp", Flame},
        {"TI_PROJECTILE_RIFLE_FLAME_TEX", "ti_projectile_rifle_flame.bmp", Flame},
        // Blade trails.
        {"SK_BLADE_TEX", "sk_blade.bmp", trail(200, 225, 255)},
        {"TI_LASER_BLUR_TEX", "ti_laser_blur.bmp", trail(255, 90, 70)},
    };
    fileset::FileSet files;
    std::string list;
    bool ok = true;
    for (const auto& picture : pictures) {
        ok = ok && imagefile::AddBmp(&files, (folder / picture.file).string(), kSize, kSize,
                                     [&](int x, int y) { return picture.paint(at(x), at(y)); });
        list += std::string(picture.id) + " effects\\" + picture.file + " 0\n";
    }
    // The shot objects and the picture their materials name.
    ok = ok && imagefile::AddBmp(&files, (folder / "textures" / (std::string(kShotGlow) + ".bmp")).string(), kSize,
                                 kSize, [&](int x, int y) { return Glow(at(x), at(y)); });
    ok = ok && AddObjects(&files, folder, &list,
                          {
                              {"TI_PERFO_W3DPARTICLES", "ti_perfo.clp", PerforatingParticles},
                              {"TI_PROJ_W3DPARTICLES", "ti_proj.clp", ProjectileParticles},
                              {"TI_SHOOT_SPARK_W3DOBJECT", "ti_shoot_spark.clp", ShootSpark},
                              {"EX_SHOCK_SPHERE_W3DOBJECT", "ex_shock_sphere.clp", ShockSphere},
                          });
    ok = ok && AddMissileAndScreen(&files, folder, &list);
    ok = ok && AddSceneEffects(&files, folder, &list);
    // The burrowing creature's sprays, ring and bulges, and its lightning: the
    // frames beside the shot glow, the animation naming them.
    ok = ok && AddObjects(&files, folder, &list,
                          {
                              {"WO_PC_PART_W3DPARTICLES", "wo_pc_part.clp", SandSpray},
                              {"WO_PC_PART_FRONT_W3DPARTICLES", "wo_pc_part_front.clp", FrontSpray},
                              {"WO_PC_PART_TOP_W3DPARTICLES", "wo_pc_part_top.clp", TopSpray},
                              {"WO_PC_PART_FALL_W3DPARTICLES", "wo_pc_part_fall.clp", FallSpray},
                              {"WO_TORUS_W3DOBJECT", "wo_torus.clp", Torus},
                              {"WO_MORPH_UNDER_W3DBURROWERMORPH", "wo_morph_under.clp", UnderSandMound},
                              {"WO_MORPH_GETOUT_W3DBURROWERMORPH", "wo_morph_getout.clp", BreakOutMound},
                              {"ID_MORPH_D2_W3DBURROWERMORPH", "id_morph_d2.clp", TestMound},
                          });
    for (int frame = 0; ok && frame < 4; ++frame)
        ok = imagefile::AddBmp(&files, (folder / "textures" / ("th_lightning" + std::to_string(frame) + ".bmp")).string(),
                               kSize, kSize * 2, [&](int x, int y) { return Bolt(at(x), float(y) / (kSize * 2), frame); });
    ok = ok && files.Add((folder / "th_lightning.wat").string(), LightningAnimation());
    list += "TH_LIGHTNING_WAT effects\\th_lightning.wat 0\n";
    // The atomic explosion's flash: its frames and its animation.
    for (int k = 0; ok && k < kRadialFrames; ++k)
        ok = imagefile::AddBmp(&files, (folder / "textures" / ("nu_radial" + std::to_string(k) + ".bmp")).string(),
                               kSize, kSize, [&](int x, int y) { return RadialFlash(at(x), at(y), k, kRadialFrames); });
    ok = ok && files.Add((folder / "nu_radial_fade_white.wat").string(), RadialFlashAnimation());
    list += "NU_RADIAL_FADE_WHITE_WAT effects\\nu_radial_fade_white.wat 0\n";
    ok = ok && files.Add((folder / "effects.dat").string(), list) && files.Commit();
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_fxgen: %s\n", files.Error().c_str());
        return 1;
    }
    std::printf("%s: effect textures and shot objects written\n", argv[1]);
    return 0;
}
