// The billboard generator: scatters W3dBillboards over the world triangles
// whose triangle data word names a billboard kind (bits 8-15), with a seed
// variant (bits 16-20) and a placement variant (bits 21-23). The same
// triangle always gets the same billboards: each triangle seeds the kind's
// generator from its corners. generateBillboardsAroundAt runs it over every
// world sector of the current camera's level.
#pragma once

#include "bkdistributiontable.h"
#include "bkroot.h"

#include "kit/types.h"

#include <string>
#include <vector>

namespace kit {
class WorldSector;
}
class W3dBillboard;

// Written by every generator construction; read by the distributions B and C.
extern float W3dBillboardShapeExponent;
// A normal deviate in [-3, 3] for a uniform value in [0, 1).
float W3dBillboardNormalDeviate(float u);

// One look of billboard: scale and colour, each a base plus a range scaled by
// a normal deviate, and a texture by resource ID.
class WBillboardTemplate : public BkRoot {
public:
    WBillboardTemplate(float scaleBase, float scaleRange, kit::Rgba colourBase, kit::Rgba colourRange,
                       const char* textureId);

    // A billboard under the current camera's scene root at the point, 25
    // above the ground found within 1000 units up or down (above the point
    // when there is none), scaled and coloured by the variations. Null
    // (nothing placed) when the texture or the current camera's scene is
    // missing.
    W3dBillboard* CreateBillboard(kit::WorldSector* sector, const kit::V3d& point, float scaleVariation,
                                  float colourVariation) const;

    float m_scaleBase, m_scaleRange;
    kit::Rgba m_colourBase, m_colourRange;  // red, green and blue are used
    std::string m_textureId;
};

class WBillboardGenerator {
public:
    // Seeds its state from the seed generator, stores k (also as the shape
    // exponent) and builds the three point distributions.
    explicit WBillboardGenerator(float k);

    // Appends the points of one triangle of edges e1 and e2 from its origin
    // corner: ceil(doubled area x density) points spread evenly (mode 0),
    // that count x 2 / (k + 2) pushed towards the far edge (mode 1), or x 2 /
    // ((k + 1)(k + 2)) pushed towards the origin corner (mode 2); none for
    // another mode. Each point takes two uniform values of the generator's
    // state. Answers the count (at most kMaxPoints).
    BkInt32 FillTriangle(const kit::V3d& e1, const kit::V3d& e2, float density, std::vector<kit::V3d>& points,
                         BkInt32 mode);
    // One uniform value in [0, 1) from the generator's own state.
    float Uniform();

    // Bound on the points of one triangle, whatever its area and density.
    static constexpr BkInt32 kMaxPoints = 65536;

    float m_k;
    BkUInt32 m_state = 0;
    BkDistributionTable m_tableA, m_tableB, m_tableC;
};

class WBillboardKind {
public:
    WBillboardKind(float density, float k);
    ~WBillboardKind();
    WBillboardKind(const WBillboardKind&) = delete;
    WBillboardKind& operator=(const WBillboardKind&) = delete;

    // Appends the template (one reference taken) with its cumulative weight.
    void AddTemplate(WBillboardTemplate* billboardTemplate, float weight);
    // Places the billboards of one triangle; answers the number of points
    // (0 for variant 0 or a kind without templates).
    BkInt32 PlaceOnTriangle(const kit::V3d& p, const kit::V3d& q, const kit::V3d& r, BkInt32 variant,
                            BkInt32 seedVariant, kit::WorldSector* sector);

    float m_density;
    std::vector<WBillboardTemplate*> m_templates;
    std::vector<float> m_cumulativeWeights;
    WBillboardGenerator m_generator;
};

class WBillboardKindTable {
public:
    // The one table, created on first use (freed at exit), or null.
    static WBillboardKindTable* Instance();
    static WBillboardKindTable* Get();
    ~WBillboardKindTable();

    // Appends an empty entry and the two built-in kinds; each call appends
    // them again (lookups keep the first set).
    void AddBuiltInKinds();
    // The kind of an index; null for 0, an empty entry or beyond the table.
    WBillboardKind* Get(BkInt32 index) const;
    size_t Count() const { return m_kinds.size(); }

private:
    std::vector<WBillboardKind*> m_kinds;
};

// The billboards of one world sector, by its triangles' data words.
void W3dPlaceSectorBillboards(kit::WorldSector* sector);
