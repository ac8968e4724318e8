// Fuzz target: level files and point-of-view set files. The first input byte
// picks the reader (even: a level file, odd: a point-of-view set); the rest
// is the file. A level loads through the loader with a resource manager that
// describes one small world file; a level that says it loaded must have a
// world, one that failed none, and releasing it must leave no kit object
// alive. A set that loads must hold no more matrices than the file has room
// for, and write bytes that read back to the same set; a set that fails is
// empty.
#include "fuzz_common.h"
#include "fuzz_kit.h"

#include "bkchunk.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "w3dlevel.h"
#include "w3dworld.h"
#include "wpovset.h"

#include "kit/engine.h"
#include "kit/matrix.h"
#include "kit/plugin.h"
#include "kit/stream.h"
#include "kit/world.h"

#include <cstring>

namespace {

const fuzz::ScratchFile& WorldFile()
{
    static const fuzz::ScratchFile file(".wld");
    return file;
}

const fuzz::ScratchFile& InputFile()
{
    static const fuzz::ScratchFile file(".in");
    return file;
}

void EnsureInit()
{
    if (!fuzz::StartKitOnce())
        return;
    // The loaders print a line for every entry they skip: not wanted here.
    if (!std::freopen("/dev/null", "w", stdout))
        fuzz::Fail("stdout cannot be silenced");
    // One world of two triangles that the level files can name.
    const kit::V3d positions[4] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    const kit::Triangle triangles[2] = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
    kit::WorldDescription d;
    d.vertexCount = 4;
    d.positions = positions;
    d.triangleCount = 2;
    d.triangles = triangles;
    kit::World* w = kit::World::Create(d);
    auto stream = kit::Stream::OpenFile(WorldFile().Path().c_str(), kit::StreamAccess::Write);
    if (!w || !stream || !w->StreamWrite(stream.get()))
        fuzz::Fail("the seed world cannot be written");
    stream.reset();
    w->Destroy();
    ResourceManager::Instance()->SetDescription("FUZZ_W3DWORLD", WorldFile().Path().c_str(), 0);
}

void CheckNoKitObjects()
{
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            fuzz::Fail("a kit object of a level or set was not released");
}

void RunLevel()
{
    auto* level = new W3dLevel();
    BkRefCounted::AddRef(level);
    BkFileStream s;
    if (!s.Open(InputFile().Path().c_str(), "rb"))
        fuzz::Fail("the input file does not open");
    const BkInt32 result = level->Load(&s, "FUZZ_W3DLEVEL");
    s.Close();
    if (result == 1 && !level->GetWorld())
        fuzz::Fail("a level loaded without a world");
    if (result == 0 && level->GetWorld())
        fuzz::Fail("a level that failed kept a world");
    if (result == 1) {
        level->SetViewBspMesh(1);
        level->CycleBspMesh();
        level->SetViewBspLogicalMaterial(1);
    }
    BkRefCounted::Release(level);
}

std::string Bytes(const WPovSet& set)
{
    std::string out;
    for (const kit::Matrix* m : set.Matrices()) {
        const float v[12] = {m->right.x, m->right.y, m->right.z, m->up.x, m->up.y, m->up.z,
                             m->at.x,    m->at.y,    m->at.z,    m->pos.x, m->pos.y, m->pos.z};
        out.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    return out;
}

void RunPovSet(size_t fileSize)
{
    auto* set = new WPovSet();
    BkRefCounted::AddRef(set);
    BkFileStream s;
    if (!s.Open(InputFile().Path().c_str(), "rb"))
        fuzz::Fail("the input file does not open");
    const BkInt32 result = set->LoadResource(&s, "FUZZ_POV");
    s.Close();
    if (result == 0 && !set->Matrices().empty())
        fuzz::Fail("a set that failed kept matrices");
    if (set->Matrices().size() * 48 > fileSize)
        fuzz::Fail("a set holds more matrices than its file");
    if (result == 1) {
        // Written back and read again: the same matrices.
        const fuzz::ScratchFile copy(".pov");
        BkFileStream w;
        if (!w.Open(copy.Path().c_str(), "wb") || !set->SaveResource(&w) || !w.Close())
            fuzz::Fail("a loaded set cannot be written");
        auto* again = new WPovSet();
        BkRefCounted::AddRef(again);
        BkFileStream r;
        if (!r.Open(copy.Path().c_str(), "rb") || again->LoadResource(&r, "FUZZ_POV") != 1)
            fuzz::Fail("a written set does not read back");
        r.Close();
        if (Bytes(*again) != Bytes(*set))
            fuzz::Fail("a set read back differs");
        BkRefCounted::Release(again);
    }
    BkRefCounted::Release(set);
}

std::string FileOf(void (*write)(BkFileStream& s))
{
    const fuzz::ScratchFile file(".seed");
    BkFileStream s;
    if (!s.Open(file.Path().c_str(), "wb"))
        fuzz::Fail("a seed cannot be written");
    write(s);
    s.Close();
    return file.Read();
}

void Section(BkFileStream& s, BkUInt32 minor, std::initializer_list<const char*> entries)
{
    s.OpenChunk(0x1001, minor, 0, BkUInt32(entries.size()));
    for (const char* e : entries)
        BkStreamWriteCString(&s, e);
    s.CloseChunk();
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    std::vector<std::string> seeds;
    seeds.push_back(std::string(1, '\0') + FileOf([](BkFileStream& s) {
                        s.OpenChunk(0x1001, 0, 0, 5);
                        Section(s, 3, {"FUZZ_W3DWORLD"});
                        Section(s, 4, {"_W3DSKY"});
                        Section(s, 1, {"_POV", "NONE_W3DLEVEL"});
                        Section(s, 2, {"_W3DWORLD"});
                        Section(s, 7, {"FUZZ_POV"});
                        s.CloseChunk();
                    }));
    seeds.push_back(std::string(1, '\0') + FileOf([](BkFileStream& s) {
                        s.OpenChunk(0x1001, 0, 0, 2);
                        Section(s, 1, {"_W3DWORLD"});
                        Section(s, 3, {"_W3DWORLD", "FUZZ_W3DWORLD"});
                        s.CloseChunk();
                    }));
    seeds.push_back(std::string(1, '\1') + FileOf([](BkFileStream& s) {
                        s.OpenChunk(0x154BF, 0, 0, 2);
                        BkReal rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 4, 5};
                        BkStreamWriteMatrix(&s, rows);
                        rows[9] = -2;
                        BkStreamWriteMatrix(&s, rows);
                        s.CloseChunk();
                    }));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    if (size == 0)
        return 0;
    if (!InputFile().Write(data + 1, size - 1))
        fuzz::Fail("the input file cannot be written");
    if (data[0] % 2 == 0)
        RunLevel();
    else
        RunPovSet(size - 1);
    CheckNoKitObjects();
    return 0;
}
