/*
 * Turns the data words of a sector's triangles into billboards in the scene. Static initialization
 * installs two hooks: one fills the kind table, the other walks a sector, and the table has to
 * exist first because the sector walk does nothing without it. For each triangle the kind seeds
 * its generator, has it fill a shared point list, then draws a template and two variations per
 * point. Every draw comes from the same generator state, so adding, removing or reordering draws
 * changes what a triangle grows.
 */
#include "wbillboardgenerator.h"

#include "bkcallbacks.h"
#include "bkconvert.h"
#include "bklink.h"
#include "bkrandom.h"
#include "w3dbillboard.h"
#include "w3dcamera.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "w3dsky.h"
#include "wcollision.h"
#include "wscene.h"
#include "wtexturemanager.h"

#include "kit/frame.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(wbillboardgenerator)

float W3dBillboardShapeExponent = 0.0f;

namespace {

constexpr BkInt32 kTableEntries = 128;

// F(x) = x^2: points spread evenly over the triangle.
float DistributionA(float x) { return x * x; }
// F(x) = x^(k+2): pushed towards the edge opposite the origin corner.
float DistributionB(float x) { return float(std::pow(double(x), double(W3dBillboardShapeExponent) + 2.0)); }
// F(x) = 1 + (k+1)(k+2) [(1-x)^(k+2)/(k+2) - (1-x)^(k+1)/(k+1)]: pushed
// towards the origin corner.
float DistributionC(float x)
{
    // The bracket makes the ends exact: for k = 5, x = 0 gives 1 + 42 * (1/7 - 1/6) = 0, and x = 1
    // gives 1 because both powers vanish.
    const double k = W3dBillboardShapeExponent;
    const double y = 1.0 - double(x);
    return float(1.0 + (k + 1.0) * (k + 2.0) * (std::pow(y, k + 2.0) / (k + 2.0) - std::pow(y, k + 1.0) / (k + 1.0)));
}

const BkDistributionTable& NormalTable()
{
    // Built on the first call and kept for the rest of the program; the range bounds deviates to
    // three either side of zero.
    static const BkDistributionTable table(&BkNormalCdf, -3.0f, 3.0f, kTableEntries);
    return table;
}

// The points of one triangle, reused by every triangle.
std::vector<kit::V3d>& SharedPoints()
{
    static std::vector<kit::V3d> points;
    return points;
}

WBillboardKindTable* g_kindTable = nullptr;

void FreeKindTable()
{
    // Nulling the pointer makes a later Get answer null, which W3dPlaceSectorBillboards takes as
    // nothing to place.
    delete g_kindTable;
    g_kindTable = nullptr;
}

}  // namespace

float W3dBillboardNormalDeviate(float u) { return NormalTable().Lookup(u); }

// --- templates -------------------------------------------------------------------

WBillboardTemplate::WBillboardTemplate(float scaleBase, float scaleRange, kit::Rgba colourBase, kit::Rgba colourRange,
                                       const char* textureId)
    : m_scaleBase(scaleBase), m_scaleRange(scaleRange), m_colourBase(colourBase), m_colourRange(colourRange),
      m_textureId(textureId ? textureId : "")
{
}

W3dBillboard* WBillboardTemplate::CreateBillboard(kit::WorldSector*, const kit::V3d& point, float scaleVariation,
                                                  float colourVariation) const
{
    W3dCamera* camera = W3dGetCurrentCamera();
    WScene* scene = camera ? camera->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    WTextureManager* textures = WTextureManager::Get();
    // The scene comes from the current camera, not from the sector passed in, so without a camera
    // whose scene has a root node nothing is created.
    if (!root || !textures)
        return nullptr;
    kit::Texture* texture = textures->GetTexture(m_textureId.c_str());
    if (!texture)
        return nullptr;
    W3dBillboard* billboard = W3dBillboard::Create();
    if (!billboard) {
        texture->Destroy();
        return nullptr;
    }
    billboard->SetTexture(texture);
    texture->Destroy();  // the quad's material holds its own reference
    root->AddChild(billboard);

    // On the triangle's point, raised to stand on the ground there.
    kit::V3d position = point;
    // Starts at the point's own height, so a failed ground search still leaves a usable value: a
    // point at y = 40 with no ground ends at 65.
    float ground = position.y;
    W3dGetGroundHeightCached(scene, position, 1000.0f, -1000.0f, &ground, nullptr, nullptr);
    position.y = ground + 25.0f;
    if (kit::Frame* frame = billboard->GetFrame())
        frame->Translate(position, kit::Combine::Replace);

    // A variation of 0 gives the base scale. With base 75, range 10 and a deviate of 1.5 the scale
    // is 90 on all axes.
    const float scale = m_scaleBase + m_scaleRange * scaleVariation;
    billboard->SetScale(scale, scale, scale);
    // One variation drives red, green and blue together, so a billboard shifts along a line
    // between colours: base 200 with range 50 at 0.5 gives 225, while a range of 0 leaves its
    // channel at the base.
    auto channel = [colourVariation](BkUInt8 base, BkUInt8 range) {
        return BkUInt8(BkSaturateToInt32(double(float(range) * colourVariation + float(base))) & 0xFF);
    };
    billboard->SetColor({channel(m_colourBase.r, m_colourRange.r), channel(m_colourBase.g, m_colourRange.g),
                         channel(m_colourBase.b, m_colourRange.b), 255});
    return billboard;
}

// --- the generator ---------------------------------------------------------------

WBillboardGenerator::WBillboardGenerator(float k)
    : m_k(k),
      m_state(BkUInt32(BkRandom::DrawRan0())),
      m_tableA(&DistributionA, 0.0f, 1.0f, kTableEntries),
      m_tableB(&DistributionB, 0.0f, 1.0f, kTableEntries),
      m_tableC(&DistributionC, 0.0f, 1.0f, kTableEntries)
{
    // B and C depend on k: built again now that it is stored.
    W3dBillboardShapeExponent = k;
    m_tableA.Build(&DistributionA, 0.0f, 1.0f);
    m_tableB.Build(&DistributionB, 0.0f, 1.0f);
    m_tableC.Build(&DistributionC, 0.0f, 1.0f);
}

float WBillboardGenerator::Uniform() { return BkUniformFromState(m_state); }

BkInt32 WBillboardGenerator::FillTriangle(const kit::V3d& e1, const kit::V3d& e2, float density,
                                          std::vector<kit::V3d>& points, BkInt32 mode)
{
    // The cross product's length is twice the triangle's area. Edges of 1000 at a right angle give
    // 1,000,000; at density 0.00001 mode 0 wants 10 points, and with k = 5 mode 1 wants 20/7,
    // rounded up to 3, and mode 2 wants 20/42, rounded up to 1.
    const double a2 = double(kit::V3dLength(kit::V3dCross(e1, e2)));
    const double k = m_k;
    double wanted;
    switch (mode) {
    case 0: wanted = a2 * density; break;
    case 1: wanted = a2 * density * 2.0 / (k + 2.0); break;
    case 2: wanted = a2 * density * 2.0 / ((k + 1.0) * (k + 2.0)); break;
    default: return 0;
    }
    wanted = std::ceil(wanted);
    // Degenerate or absurd triangles (NaN, huge areas) stay bounded.
    const BkInt32 count = !(wanted > 0.0) ? 0 : wanted >= kMaxPoints ? kMaxPoints : BkInt32(wanted);
    if (points.capacity() < points.size() + size_t(count))
        points.reserve(points.size() + size_t(count));
    const BkDistributionTable& table = mode == 0 ? m_tableA : mode == 1 ? m_tableB : m_tableC;
    for (BkInt32 i = 0; i < count; ++i) {
        // Both from the generator's own state, so that a triangle's seed
        // alone fixes its points.
        const float m = Uniform();
        // The two edge weights add up to o, so o says how far the point lies from the origin
        // corner towards the far edge and m where it lies across. With o = 0.5 and m = 0.25 the
        // point is 0.125 e1 + 0.375 e2, which stays inside the triangle for o up to 1.
        const float o = table.Lookup(Uniform());
        points.push_back(o * m * e1 + o * (1.0f - m) * e2);
    }
    return count;
}

// --- kinds -----------------------------------------------------------------------

WBillboardKind::WBillboardKind(float density, float k) : m_density(density), m_generator(k) {}

WBillboardKind::~WBillboardKind()
{
    for (WBillboardTemplate* t : m_templates)
        BkRefCounted::Release(t);
}

void WBillboardKind::AddTemplate(WBillboardTemplate* billboardTemplate, float weight)
{
    if (!billboardTemplate)
        return;
    BkRefCounted::AddRef(billboardTemplate);
    m_templates.push_back(billboardTemplate);
    // Holds running totals at the same index as the template: weights 1 and 2 are stored as 1 and
    // 3. Both vectors must grow together, since PlaceOnTriangle uses one index for both.
    m_cumulativeWeights.push_back(m_cumulativeWeights.empty() ? weight : m_cumulativeWeights.back() + weight);
}

BkInt32 WBillboardKind::PlaceOnTriangle(const kit::V3d& p, const kit::V3d& q, const kit::V3d& r, BkInt32 variant,
                                        BkInt32 seedVariant, kit::WorldSector* sector)
{
    if (variant <= 0 || variant > 7 || m_templates.empty())
        return 0;
    // The same triangle, the same billboards.
    const int64_t sum = BkSaturateToInt64(double(p.x)) + BkSaturateToInt64(double(q.y)) + BkSaturateToInt64(double(r.z));
    // Adding 1 keeps the corner sum in play for seed variant 0. Corner values 10, 20 and 30 with
    // seed variant 2 give 60 * 3 = 180; larger products keep their low 32 bits.
    m_generator.m_state = BkUInt32(uint64_t(sum) * uint64_t(int64_t(seedVariant) + 1));

    struct Placement {
        int origin, first, second, mode;  // corners 0 P, 1 Q, 2 R
    };
    // The variant's bits name corners: 1 is P, 2 is Q, 4 is R. One bit gathers points at that
    // corner (mode 2 from it), two bits along the edge between them (mode 1 from the third
    // corner), and 7 spreads them evenly. Variant 3, P and Q, therefore starts at R. Entry 0 is a
    // placeholder, as variant 0 has already returned.
    static const Placement kPlacements[8] = {{0, 0, 0, -1}, {0, 1, 2, 2}, {1, 2, 0, 2}, {2, 0, 1, 1},
                                             {2, 0, 1, 2},  {1, 2, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 0}};
    const kit::V3d corners[3] = {p, q, r};
    const Placement& place = kPlacements[variant];
    const kit::V3d origin = corners[place.origin];

    std::vector<kit::V3d>& points = SharedPoints();
    points.clear();
    const BkInt32 n = m_generator.FillTriangle(corners[place.first] - origin, corners[place.second] - origin,
                                               m_density, points, place.mode);
    // By index: a billboard's creation must not invalidate the walk.
    for (size_t k = 0; k < points.size(); ++k) {
        const kit::V3d point = points[k];
        WBillboardTemplate* chosen = m_templates.front();
        if (m_templates.size() > 1) {
            // Picks the first running total not below the value. With totals 1 and 3, a uniform
            // 0.3 gives 0.9 and the first template, 0.5 gives 1.5 and the second. A kind with one
            // template skips this draw.
            const float value = m_generator.Uniform() * m_cumulativeWeights.back();
            for (size_t i = 0; i < m_templates.size(); ++i)
                if (m_cumulativeWeights[i] >= value) {
                    chosen = m_templates[i];
                    break;
                }
        }
        // Colour is drawn before scale although CreateBillboard takes them the other way round;
        // swapping the two draws would change every seeded look.
        const float colour = W3dBillboardNormalDeviate(m_generator.Uniform());
        const float scale = W3dBillboardNormalDeviate(m_generator.Uniform());
        chosen->CreateBillboard(sector, origin + point, scale, colour);
    }
    points.clear();
    return n;
}

// --- the kind table --------------------------------------------------------------

WBillboardKindTable* WBillboardKindTable::Instance()
{
    if (!g_kindTable) {
        g_kindTable = new (std::nothrow) WBillboardKindTable();
        if (g_kindTable)
            if (ExitCallbackList* exits = ExitCallbackList::Instance())
                exits->Add(&FreeKindTable);
    }
    return g_kindTable;
}

WBillboardKindTable* WBillboardKindTable::Get() { return g_kindTable; }

WBillboardKindTable::~WBillboardKindTable()
{
    for (WBillboardKind* kind : m_kinds)
        delete kind;
}

void WBillboardKindTable::AddBuiltInKinds()
{
    // Index 0 stands for a triangle without billboards. A kind that could not be allocated is also
    // stored as null, so the next one keeps its index.
    m_kinds.push_back(nullptr);

    auto* first = new (std::nothrow) WBillboardKind(0.00001f, 5.0f);
    if (first) {
        first->AddTemplate(new (std::nothrow) WBillboardTemplate(50.0f, 0.0f, {0, 255, 0, 255}, {0, 0, 0, 0},
                                                                 "ID_SMOKE_TEXTURE"),
                           1.0f);
        first->AddTemplate(new (std::nothrow) WBillboardTemplate(75.0f, 10.0f, {200, 0, 30, 255}, {50, 10, 0, 0},
                                                                 "ID_SMOKE_TEXTURE"),
                           2.0f);
    }
    m_kinds.push_back(first);

    auto* second = new (std::nothrow) WBillboardKind(0.00001f, 5.0f);
    if (second)
        second->AddTemplate(new (std::nothrow) WBillboardTemplate(200.0f, 200.0f, {0, 0, 255, 255}, {0, 0, 0, 0},
                                                                  "ID_SMOKE_TEXTURE"),
                            1.0f);
    m_kinds.push_back(second);
}

WBillboardKind* WBillboardKindTable::Get(BkInt32 index) const
{
    return index > 0 && size_t(index) < m_kinds.size() ? m_kinds[size_t(index)] : nullptr;
}

// --- world sectors ---------------------------------------------------------------

void W3dPlaceSectorBillboards(kit::WorldSector* sector)
{
    WBillboardKindTable* table = WBillboardKindTable::Get();
    W3dTriangleData* data = sector ? W3dGetSectorData(sector) : nullptr;
    if (!table || !data || !data->triangleWords)
        return;
    for (int i = 0; i < sector->TriangleCount(); ++i) {
        // For the word 0x00E20100 the kind is 1, the seed variant 2 and the placement variant 7.
        // Kind 0 finds no entry and the triangle is skipped.
        const BkUInt32 word = data->triangleWords[i];
        WBillboardKind* kind = table->Get(BkInt32((word >> 8) & 0xFF));
        kit::V3d corners[3];
        if (!kind || !sector->GetTriangle(i, corners))
            continue;
        kind->PlaceOnTriangle(corners[0], corners[1], corners[2], BkInt32((word >> 21) & 7),
                              BkInt32((word >> 16) & 31), sector);
    }
}

namespace {

void PrepareKinds()
{
    if (WBillboardKindTable* table = WBillboardKindTable::Instance())
        table->AddBuiltInKinds();
}

// generateBillboardsAroundAt places billboards through the generator.
[[maybe_unused]] const bool g_hooksInstalled = [] {
    // Stores function pointers only; the kind table is not created until prepareKinds is called.
    W3dBillboardGenerationHooks& hooks = W3dGetBillboardGenerationHooks();
    hooks.prepareKinds = &PrepareKinds;
    hooks.placeOnSector = &W3dPlaceSectorBillboards;
    return true;
}();

}  // namespace
