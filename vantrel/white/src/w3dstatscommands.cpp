// Console commands that report on the level's kit world and on the picked
// nodes (polygon, vertex, mesh and raster statistics with their
// distributions, collision sets), list and change the texture dictionaries,
// and inspect or change the kit's default pipelines.
#include "bkcommand.h"
#include "bkhistogram.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "w3ddebugcontext.h"
#include "w3ddump.h"
#include "w3dnode.h"
#include "wcollisionset.h"
#include "wpipelinemanager.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/pipeline.h"
#include "kit/raster.h"
#include "kit/texdict.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

BK_LINK_HOOK(w3dstatscommands)

namespace {

// A fine division costs little output, because PrintHistogram leaves out empty bins.
constexpr BkInt32 kHistogramBins = 10000;

// One pass's figures. Rasters are counted once each, by identity.
struct ModelStats {
    long long units = 0;  // world sectors, or atomics
    // Stays 0 in the level's pass, which counts sectors as units and has no geometries.
    long long geometries = 0;
    long long meshes = 0;
    long long polygons = 0;
    long long vertices = 0;
    // The sum of the meshes' index counts, so a vertex used by several triangles may count several
    // times and this can exceed the vertex total.
    long long meshVertices = 0;
    std::unordered_set<const kit::Raster*> rasters;
    long long rasterBytes = 0;

    // Untextured materials are passed over silently; a texture without a raster is reported and
    // adds nothing to the figures.
    void CollectRaster(kit::Material* material)
    {
        kit::Texture* texture = material ? material->GetTexture() : nullptr;
        if (!texture)
            return;
        const kit::Raster* raster = texture->GetRaster();
        if (!raster) {
            std::printf("IMPORTANT WARNING: unable to retrieve the raster of a texture\n");
            return;
        }
        // The insertion succeeds once per raster. Two materials sharing a raster of 65,536 bytes
        // therefore add 65,536, not 131,072.
        if (rasters.insert(raster).second)
            rasterBytes += W3dGetRasterByteSize(raster);
    }
};

// Returns 0 for an empty count, so a pass that found nothing prints zeros instead of dividing by
// zero.
double Average(long long total, long long count) { return count > 0 ? double(total) / double(count) : 0.0; }

void PrintHistogram(const char* title, const BkHistogram& histogram)
{
    std::printf("%s", title);
    const size_t n = histogram.m_bins.size();
    for (size_t i = 0; i < n; ++i) {
        const BkHistogramBin& bin = histogram.m_bins[i];
        if (!bin.m_count)
            continue;
        // A bin stores just its lower bound; its end is the next bin's lower bound, or the
        // histogram's maximum for the last bin.
        const float end = i + 1 < n ? histogram.m_bins[i + 1].m_lowerBound : histogram.m_maximum;
        std::printf("  %f to %f : %i\n", double(bin.m_lowerBound), double(end), bin.m_count);
    }
}

// Three distributions of one statistics pass, each from 0 to its total.
struct Distributions {
    BkHistogram polygons, vertices, meshVertices;
    // The range must be known when a histogram is built, so a complete statistics pass has to come
    // first. One sector or geometry can't exceed the total of the pass, which makes the total a
    // sufficient upper end.
    explicit Distributions(const ModelStats& s)
        : polygons(0.0f, float(s.polygons), kHistogramBins), vertices(0.0f, float(s.vertices), kHistogramBins),
          meshVertices(0.0f, float(s.meshVertices), kHistogramBins)
    {
        polygons.Clear();
        vertices.Clear();
        meshVertices.Clear();
    }
    void AddMeshes(const kit::MeshHeader* header)
    {
        // The null test sits in the loop condition, so an object without a mesh header adds no
        // entries.
        for (uint32_t i = 0; header && i < header->meshCount; ++i)
            meshVertices.Add(float(header->meshes[i].indexCount));
    }
    void Print(const char* polygonTitle, const char* vertexTitle) const
    {
        std::printf("\n");
        std::printf("Distribution:\n");
        PrintHistogram(polygonTitle, polygons);
        PrintHistogram(vertexTitle, vertices);
        PrintHistogram("Mesh Vertices:\n", meshVertices);
    }
};

// Adds to the running totals, whereas the method of the same name in Distributions records each
// mesh's size separately. Both must read the same figure, or the totals wouldn't bound the
// histogram.
void AddMeshes(ModelStats& s, const kit::MeshHeader* header)
{
    for (uint32_t i = 0; header && i < header->meshCount; ++i) {
        ++s.meshes;
        s.meshVertices += header->meshes[i].indexCount;
    }
}

// The atomics of every picked node, in list order.
void ForEachPickedAtomic(void (*visit)(kit::Atomic* atomic, void* data), void* data)
{
    // The function pointer and the data pointer are copied into the lambda. Visitors can't capture
    // anything themselves, so they reach their totals through the data pointer.
    W3dDebugForEachPickedNode([=](W3dNode* node) { W3dDebugForEachAtomic(node, visit, data); });
}

}  // namespace

BK_COMMAND(CmdLevelStats, "levelstats", "dumps stats about the level's RpWorld modelization")
{
    // A missing world still returns 1; in this file 0 is the answer to arguments that can't be
    // used.
    kit::World* world = W3dDebugRequireKitWorld();
    if (!world)
        return 1;
    W3dDumpRpWorld(world, 0);

    ModelStats s;
    // First pass: adds up the totals that both the report and the histogram ranges need. Each
    // callback hands its sector back so that the walk goes on.
    world->ForAllWorldSectors(
        [](kit::WorldSector* sector, void* data) -> kit::WorldSector* {
            auto* st = static_cast<ModelStats*>(data);
            ++st->units;
            st->polygons += sector->TriangleCount();
            st->vertices += sector->VertexCount();
            AddMeshes(*st, sector->GetMeshHeader());
            return sector;
        },
        &s);
    // Rasters come from the world's material list, not from the sectors, so a material used by
    // many sectors needs no repeated look-up.
    world->ForAllMaterials(
        [](kit::Material* material, void* data) -> kit::Material* {
            static_cast<ModelStats*>(data)->CollectRaster(material);
            return material;
        },
        &s);

    std::printf("\n");
    std::printf("  number of world sectors = %lld\n", s.units);
    std::printf("  number of meshes = %lld\n", s.meshes);
    // Averages per sector divide by all sectors, including those without meshes.
    std::printf("  average number of mesh per world sector = %f\n", Average(s.meshes, s.units));
    std::printf("\n");
    std::printf("  number of world sectors polygons = %lld\n", s.polygons);
    std::printf("  number of world sectors vertices = %lld\n", s.vertices);
    std::printf("  number of mesh vertices = %lld\n", s.meshVertices);
    std::printf("\n");
    std::printf("  average number of polygons per world sector = %f\n", Average(s.polygons, s.units));
    std::printf("  average number of vertices per world sector = %f\n", Average(s.vertices, s.units));
    std::printf("  average number of vertices per mesh = %f\n", Average(s.meshVertices, s.meshes));
    std::printf("\n");
    std::printf("  number of rasters = %zu\n", s.rasters.size());
    std::printf("  total size in bytes = %lld\n", s.rasterBytes);

    Distributions d(s);
    // Second pass over the same sectors, now that the ranges are fixed. The world must not change
    // between the two passes, or a value could fall outside its range.
    world->ForAllWorldSectors(
        [](kit::WorldSector* sector, void* data) -> kit::WorldSector* {
            auto* dd = static_cast<Distributions*>(data);
            dd->polygons.Add(float(sector->TriangleCount()));
            dd->vertices.Add(float(sector->VertexCount()));
            dd->AddMeshes(sector->GetMeshHeader());
            return sector;
        },
        &d);
    d.Print("WorldSector Polygons:\n", "WorldSector Vertices:\n");
    return 1;
}

BK_COMMAND(CmdPickedStats, "pickedstats", "dumps stats about the selected nodes modelizations (based on NodeForAllAtomics)")
{
    ModelStats s;
    ForEachPickedAtomic(
        [](kit::Atomic* atomic, void* data) {
            auto* st = static_cast<ModelStats*>(data);
            // Counted before the geometry test, so atomics can outnumber geometries. With 10
            // atomics of which 2 have no geometry, the averages below divide by 8.
            ++st->units;
            kit::Geometry* geometry = atomic->GetGeometry();
            if (!geometry)
                return;
            // Geometries are counted per atomic: one shared by two atomics adds its polygons and
            // vertices twice. Rasters are still counted once, by identity.
            ++st->geometries;
            st->polygons += geometry->TriangleCount();
            st->vertices += geometry->VertexCount();
            AddMeshes(*st, geometry->GetMeshHeader());
            // Walks the geometry's own material list, so a material counts even if no mesh uses
            // it.
            for (int i = 0; i < geometry->MaterialCount(); ++i)
                st->CollectRaster(geometry->GetMaterial(i));
            if (!geometry->IsSortedByMaterial())
                std::printf("IMPORTANT WARNING: a geometry is not correctly sorted\n");
        },
        &s);

    std::printf("\n");
    std::printf("  number of atomics = %lld\n", s.units);
    std::printf("  number of geometries = %lld\n", s.geometries);
    std::printf("  number of meshes = %lld\n", s.meshes);
    std::printf("\n");
    std::printf("  number of geometry polygons = %lld\n", s.polygons);
    std::printf("  number of geometry vertices = %lld\n", s.vertices);
    std::printf("  number of mesh vertices = %lld\n", s.meshVertices);
    std::printf("\n");
    // These divide by the geometries found, not by the atomics, because an atomic without a
    // geometry has no polygons to average.
    std::printf("  average number of polygons per geometry = %f\n", Average(s.polygons, s.geometries));
    std::printf("  average number of vertices per geometry = %f\n", Average(s.vertices, s.geometries));
    std::printf("  average number of vertices per mesh = %f\n", Average(s.meshVertices, s.meshes));
    std::printf("\n");
    std::printf("  average number of mesh per geometry = %f\n", Average(s.meshes, s.geometries));
    std::printf("  number of rasters = %zu\n", s.rasters.size());
    std::printf("  total size in bytes = %lld\n", s.rasterBytes);

    Distributions d(s);
    // Repeats the walk with the same rule for missing geometries, so the histograms describe
    // exactly the objects that were totalled.
    ForEachPickedAtomic(
        [](kit::Atomic* atomic, void* data) {
            auto* dd = static_cast<Distributions*>(data);
            kit::Geometry* geometry = atomic->GetGeometry();
            if (!geometry)
                return;
            dd->polygons.Add(float(geometry->TriangleCount()));
            dd->vertices.Add(float(geometry->VertexCount()));
            dd->AddMeshes(geometry->GetMeshHeader());
        },
        &d);
    d.Print("Geometry Polygons:\n", "Geometry Vertices:\n");
    return 1;
}

namespace {

// Prints a volume and then its children, depth first, four columns further in at each level: the
// root starts at 8, its children at 12, theirs at 16. Null children are skipped.
void PrintVolume(const WCollisionVolume* volume, int prefix)
{
    std::printf("%sframe = 0x%lx\n", W3dDumpIndent(prefix), W3dDumpAddress(volume->m_frame));
    std::printf("%satomic = 0x%lx\n", W3dDumpIndent(prefix), W3dDumpAddress(volume->m_atomic));
    for (const WCollisionVolume* child : volume->m_children)
        if (child)
            PrintVolume(child, prefix + 4);
}

}  // namespace

BK_COMMAND(CmdCollisionSetInfo, "wcollisionsetinfo", "gives some info about the selected nodes' collisionsets")
{
    // Each picked node gets its own block. The three headings are printed even when nothing
    // follows, so an empty section means the set has no such part.
    W3dDebugForEachPickedNode([](W3dNode* node) {
        WCollisionSet& set = node->GetCollisionSet();
        std::printf("NODE 0x%lx\n", W3dDumpAddress(node));
        std::printf("    HIERARCHY:\n");
        if (const WCollisionVolume* root = set.GetRootVolume())
            PrintVolume(root, 8);
        std::printf("    VISIBILITY FRAMES:\n");
        for (const kit::Frame* frame : set.GetVisibilityFrames())
            std::printf("        0x%lx\n", W3dDumpAddress(frame));
        std::printf("    LOWRESGEOMETRY:\n");
        if (const kit::Clump* clump = set.GetLowResolutionClump())
            std::printf("        0x%lx\n", W3dDumpAddress(clump));
    });
    return 1;
}

namespace {

// Prints the reason when there is no manager, so callers just test for null and return.
WTextureManager* RequireTextureManager()
{
    WTextureManager* textures = WTextureManager::Get();
    if (!textures)
        std::printf("the texture manager is not started\n");
    return textures;
}

kit::Texture* ToggleWrapClamp(kit::Texture* texture, void*)
{
    // A texture whose two directions differ is left alone, because the single mode set below would
    // lose that difference.
    const BkUInt32 u = texture->AddressingU();
    if (u != texture->AddressingV())
        return texture;
    // Modes other than clamp and wrap fall through both branches unchanged. The texture is
    // returned in each case so that the dictionary walk continues.
    if (u == kit::AddressClamp) {
        if (texture->SetAddressing(kit::AddressWrap))
            std::printf("changed from CLAMP to WRAP\n");
        else
            std::printf("change adressing FAILED (clamp to wrap)\n");
    } else if (u == kit::AddressWrap) {
        if (texture->SetAddressing(kit::AddressClamp))
            std::printf("changed from WRAP to CLAMP\n");
        else
            std::printf("change adressing FAILED (wrap to clamp)\n");
    }
    return texture;
}

// The texture contexts in the order of their resource IDs.
std::vector<std::pair<const std::string*, WTextureManager::Context*>> SortedContexts(WTextureManager& textures)
{
    std::vector<std::pair<const std::string*, WTextureManager::Context*>> out;
    for (auto& [id, context] : textures.GetContexts())
        out.emplace_back(&id, &context);
    // Compares the ID texts through the pointers; comparing the pointers themselves would sort by
    // address.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    return out;
}

// The printed labels differ from the field names: ALREADY LOADED shows reEntered, ENTERED CONTEXT
// shows active, and PREVIOUS CONTEXT ID shows outer.
void PrintContextFlags(const WTextureManager::Context& c)
{
    std::printf("  TO SAVE = %i / ALREADY LOADED = %i / ENTERED CONTEXT = %i / INHERIT CONTEXT = %i\n", c.toSave,
                c.reEntered, c.active, c.inherits);
    std::printf("  PREVIOUS CONTEXT ID %s\n", c.outer.c_str());
}

const char* const kDashes = "--------------------------\n";

}  // namespace

BK_COMMAND(CmdToggleWrapClamp, "togglewrapclamp",
           "toggles between clamp and wrap texture address mode for all textures of the current texture dictionnary")
{
    WTextureManager* textures = RequireTextureManager();
    if (!textures)
        return 1;
    // The default dictionary is held apart from the contexts, so it is handled first and
    // separately.
    if (kit::TexDictionary* dictionary = textures->GetDefaultDictionary())
        dictionary->ForAllTextures(ToggleWrapClamp, nullptr);
    // A context may have no dictionary yet and is then skipped. Where the changes succeed, running
    // the command twice brings the textures back to their first mode.
    for (auto& [id, context] : SortedContexts(*textures))
        if (context->dictionary)
            context->dictionary->ForAllTextures(ToggleWrapClamp, nullptr);
    return 1;
}

BK_COMMAND(CmdDumpTextures, "dumptextures",
           "dumps the list of textures currently in texture dictionaries. Specify a resource id or DEFAULT if you want "
           "to see only one dictionary")
{
    WTextureManager* textures = RequireTextureManager();
    if (!textures)
        return 1;
    // Tested before the look-up by ID, so this word selects the default dictionary even if a
    // resource has the same name.
    if (args.Count() == 2 && args[1] == "DEFAULT") {
        std::printf("DEFAULT TEXTURE DICTIONARY\n");
        std::printf("%s", kDashes);
        const int64_t total = W3dDumpRwTexDictionary(textures->GetDefaultDictionary(), 2);
        // Whole units of 1024 bytes, rounded down: 1,535 bytes print as 1.
        std::printf("SIZE in Ko = %lld\n", static_cast<long long>(total / 1024));
        return 1;
    }
    if (args.Count() == 2) {
        const char* id = args[1].c_str();
        WTextureManager::ContextMap& contexts = textures->GetContexts();
        // Looked up with find, so asking for an unknown ID doesn't add an empty context to the
        // map.
        auto it = contexts.find(args[1]);
        if (it == contexts.end()) {
            std::printf("  NO TEXTURE DICTIONARY FOR IDRESOURCE %s\n", id);
            return 1;
        }
        std::printf("  FOR IDRESOURCE %s\n", id);
        PrintContextFlags(it->second);
        const int64_t total = W3dDumpRwTexDictionary(it->second.dictionary, 4);
        std::printf("SIZE in Ko = %lld\n", static_cast<long long>(total / 1024));
        return 1;
    }
    // Reached for any argument count other than 2, so extra arguments list everything instead of
    // being refused.
    std::printf("DEFAULT TEXTURE DICTIONARY\n");
    std::printf("%s", kDashes);
    int64_t total = W3dDumpRwTexDictionary(textures->GetDefaultDictionary(), 2);
    std::printf("OTHER TEXTURE DICTIONARIES\n");
    std::printf("%s", kDashes);
    for (auto& [id, context] : SortedContexts(*textures)) {
        std::printf("  FOR IDRESOURCE %s\n", id->c_str());
        PrintContextFlags(*context);
        // Bytes are added up and divided once at the end. Two dictionaries of 1,536 bytes give 3,
        // where dividing each first would give 2.
        total += W3dDumpRwTexDictionary(context->dictionary, 4);
        std::printf("\n");
    }
    std::printf("\nTOTAL TEXTURE SIZE in Ko = %lld\n", static_cast<long long>(total / 1024));
    return 1;
}

BK_COMMAND(CmdPreloadTextures, "preloadtextures", "preloads the textures of the given resource id")
{
    // The command's name counts as an argument, so exactly one resource ID is required; anything
    // else returns 0.
    if (args.Count() != 2)
        return 0;
    if (WTextureManager* textures = RequireTextureManager())
        textures->Precache(args[1].c_str());
    return 1;
}

BK_COMMAND(CmdReleasePreloadedTextures, "releasepreloadedtextures", "releases textures of the given resource id")
{
    if (args.Count() != 2)
        return 0;
    // Takes the same resource ID that was given to preloadtextures. As there, a missing manager is
    // reported and the command still returns 1.
    if (WTextureManager* textures = RequireTextureManager())
        textures->ReleasePrecached(args[1].c_str());
    return 1;
}

namespace {

// The three kinds of pipelines the manager holds.
struct PipelineKind {
    const char* word;
    // Valid indexes run from 0 to count - 1; both commands check this before they call managed.
    BkInt32 count;
    // A plain function pointer in front of the manager's getter, so one piece of command code can
    // serve the three kinds.
    kit::Pipeline* (*managed)(const WPipelineManager& manager, BkInt32 index);
    kit::Pipeline* (*getDefault)();
    kit::Pipeline* (*setDefault)(kit::Pipeline* pipeline);
    const char* defaultTitle;
    // This and settingTitle are printf formats that must hold exactly one %i for the index. The
    // default title is printed as plain text.
    const char* numberTitle;
    const char* settingTitle;
};

// A further kind needs one more entry here, and its word added by hand to the two usage texts,
// which don't read this table.
const PipelineKind kPipelineKinds[] = {
    {"ATOMIC", WPipelineManager::kAtomicCount,
     [](const WPipelineManager& m, BkInt32 i) { return m.GetAtomicPipeline(i); }, kit::DefaultAtomicPipeline,
     kit::SetDefaultAtomicPipeline, "CURRENT DEFAULT ATOMIC INSTANCE PIPELINE\n",
     "ATOMIC INSTANCE PIPELINE NUMBER %i OF THE PIPELINE MANAGER\n",
     "SETTING ATOMIC INSTANCE PIPELINE NUMBER %i OF THE PIPELINE MANAGER AS DEFAULT\n"},
    {"SECTOR", WPipelineManager::kSectorCount,
     [](const WPipelineManager& m, BkInt32 i) { return m.GetSectorPipeline(i); }, kit::DefaultWorldSectorPipeline,
     kit::SetDefaultWorldSectorPipeline, "CURRENT DEFAULT SECTOR INSTANCE PIPELINE\n",
     "SECTOR INSTANCE PIPELINE NUMBER %i OF THE PIPELINE MANAGER\n",
     "SETTING SECTOR INSTANCE PIPELINE NUMBER %i OF THE PIPELINE MANAGER AS DEFAULT\n"},
    {"MATERIAL", WPipelineManager::kMaterialCount,
     [](const WPipelineManager& m, BkInt32 i) { return m.GetMaterialPipeline(i); }, kit::DefaultMaterialPipeline,
     kit::SetDefaultMaterialPipeline, "CURRENT DEFAULT MATERIAL RENDER PIPELINE\n",
     "MATERIAL RENDER PIPELINE NUMBER %i OF THE PIPELINE MANAGER\n",
     "SETTING MATERIAL RENDER PIPELINE NUMBER %i OF THE PIPELINE MANAGER AS DEFAULT\n"},
};

const PipelineKind* FindPipelineKind(const BkString& word)
{
    for (const PipelineKind& kind : kPipelineKinds)
        if (word == kind.word)
            return &kind;
    // The callers treat null differently: analyzepipe goes on to read the word as an address,
    // while setdefaultpipeline prints its usage.
    return nullptr;
}

// The manager's pipeline of that kind and index; null when the manager has
// no pipelines.
kit::Pipeline* ManagedPipeline(const PipelineKind& kind, BkInt32 index)
{
    // The index isn't checked here, so callers must have compared it with the kind's count.
    const WPipelineManager* manager = WPipelineManager::Get();
    return manager && manager->HasPipelines() ? kind.managed(*manager, index) : nullptr;
}

// Returns 0 so that a caller can print the help and report failure in one return statement.
BkInt32 AnalyzePipeUsage()
{
    std::printf("syntax:\n");
    std::printf("first param is ATOMIC, SECTOR or MATERIAL or RxPipeline*\n");
    std::printf("if ATOMIC, SECTOR or MATERIAL, second param is pipe index or nothing for current default pipeline\n");
    return 0;
}

BkInt32 SetDefaultPipelineUsage()
{
    std::printf("syntax:\n");
    std::printf("first param is ATOMIC, SECTOR or MATERIAL\n");
    std::printf("second param is pipe index\n");
    return 0;
}

}  // namespace

BK_COMMAND(CmdAnalyzePipe, "analyzepipe", "dumps a pipeline analysis")
{
    if (args.Count() != 2 && args.Count() != 3)
        return AnalyzePipeUsage();
    if (const PipelineKind* kind = FindPipelineKind(args[1])) {
        // A kind without an index means the kit's current default, which need not be one of the
        // manager's pipelines.
        if (args.Count() == 2) {
            std::printf("%s", kind->defaultTitle);
            W3dDumpRxPipeline(kind->getDefault(), 1);
            return 1;
        }
        BkInt32 index = 0;
        // The whole integer range is accepted here, so that a number out of bounds reaches the
        // test below and gets the usage text. Text that isn't a number returns 0 at once.
        if (!BkReadInt32Argument(args, 2, INT32_MIN, INT32_MAX, &index))
            return 0;
        std::printf(kind->numberTitle, index);
        if (index < 0 || index >= kind->count)
            return AnalyzePipeUsage();
        // The result is null when the manager is missing or has no pipelines, and is passed on as
        // it is, like address 0 below.
        W3dDumpRxPipeline(ManagedPipeline(*kind, index), 1);
        return 1;
    }
    // A pipeline named by its address in decimal: only a live pipeline is
    // read; 0 is the null pipeline.
    errno = 0;
    // Text without leading digits converts to 0, so a misspelt kind word ends up as the null
    // pipeline. A number too large sets errno and is also turned into 0.
    const unsigned long long value = std::strtoull(args[1].c_str(), nullptr, 10);
    auto* pipeline = reinterpret_cast<kit::Pipeline*>(static_cast<uintptr_t>(errno ? 0 : value));
    if (pipeline && !kit::PipelineIsLive(pipeline)) {
        std::printf("no live pipeline at that address\n");
        return AnalyzePipeUsage();
    }
    W3dDumpRxPipeline(pipeline, 1);
    return 1;
}

BK_COMMAND(CmdSetDefaultPipeline, "setdefaultpipeline", "sets a default RxPipeline")
{
    if (args.Count() != 3)
        return SetDefaultPipelineUsage();
    // The kind is tested only after the index has been read, so an index that isn't a number
    // returns 0 without the usage text, whatever the kind.
    const PipelineKind* kind = FindPipelineKind(args[1]);
    BkInt32 index = 0;
    if (!BkReadInt32Argument(args, 2, INT32_MIN, INT32_MAX, &index))
        return 0;
    // The null test comes first, because the range test reads the kind's count.
    if (!kind || index < 0 || index >= kind->count)
        return SetDefaultPipelineUsage();
    kit::Pipeline* pipeline = ManagedPipeline(*kind, index);
    // Stops here so that a null pipeline doesn't replace the current default. The arguments were
    // valid, so the command returns 1.
    if (!pipeline) {
        std::printf("the pipeline manager has no pipelines\n");
        return 1;
    }
    std::printf(kind->settingTitle, index);
    kind->setDefault(pipeline);
    return 1;
}
