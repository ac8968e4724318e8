// Helpers of the world and level tests: a fixture with the headless render
// device (the PVS passes need camera rasters), the engine's world-sector data
// plug-in and a scratch folder for resource files; small worlds built from
// level descriptions; level files written section by section.
#pragma once

#include "white_testutil.h"

#include "bkchunk.h"
#include "bkenvironment.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "w3dlevel.h"

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/matrix.h"
#include "kit/stream.h"
#include "kit/world.h"
#include "levelbuild.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace leveltest {

// One room 0..400 x 0..200 x 0..400 cut into a few sectors; logical
// materials 1 (walls and ceiling) and 2 (floor).
inline const char* kRoom = R"(
sector_triangles 4
material plaster 200 200 200 255
material stone 170 165 150 255
room 0 0 0 400 200 400 material plaster logical 1 bottom stone 2
)";

inline kit::World* WorldFromText(const char* text)
{
    levelbuild::Level level;
    std::string error;
    EXPECT_TRUE(levelbuild::ParseLevel(text, &level, &error)) << error;
    kit::World* w = levelbuild::LevelToWorld(level, &error);
    EXPECT_NE(w, nullptr) << error;
    return w;
}

// A camera matrix at `pos` looking along +z.
inline kit::Matrix PovAt(const kit::V3d& pos)
{
    kit::Matrix m = kit::MatrixIdentityValue();
    m.pos = pos;
    kit::MatrixUpdate(&m);
    return m;
}

// A section of a level file: minor ID and its entries (resource IDs, each
// followed by `payload` bytes).
struct Section {
    BkUInt32 minor;
    std::vector<std::string> entries;
};

class LevelTest : public whitetest::WhiteTest {
protected:
    void SetUp() override
    {
        WhiteTest::SetUp();
        ASSERT_GE(levelbuild::RegisterSectorWords(), 0);
        W3dSetSectorTriangleWordsReader([](kit::WorldSector* s) -> const BkUInt32* {
            levelbuild::SectorWords* w = levelbuild::Words(s);
            return w ? w->triangleWords : nullptr;
        });
        auto dev = std::make_unique<gl::HeadlessDevice>();
        device = dev.get();
        kit::InstallDevice(std::move(dev));
        ASSERT_TRUE(device->Open(nullptr));
        ASSERT_TRUE(device->SetVideoMode(0));
        ASSERT_TRUE(device->Start());
        char pattern[] = "/tmp/vantrel-levels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        BkEnvironment::Erase("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT");
    }
    void TearDown() override
    {
        BkEnvironment::Erase("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT");
        W3dSetSectorTriangleWordsReader(nullptr);
        kit::RemoveDevice();
        std::filesystem::remove_all(dir);
        WhiteTest::TearDown();
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    static ResourceManager* Resources() { return ResourceManager::Instance(); }

    // Writes the world as a kit world stream and describes `id` as that file.
    void WriteWorld(const std::string& id, kit::World* world, const std::string& file)
    {
        auto stream = kit::Stream::OpenFile(Path(file).c_str(), kit::StreamAccess::Write);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(world->StreamWrite(stream.get()));
        stream.reset();
        Resources()->SetDescription(id.c_str(), Path(file).c_str(), 0);
    }

    // A world resource of the room, without PVS data.
    void WriteRoomWorld(const std::string& id, const std::string& file)
    {
        kit::World* w = WorldFromText(kRoom);
        ASSERT_NE(w, nullptr);
        WriteWorld(id, w, file);
        w->Destroy();
    }

    // A level file: the level chunk (unless `withLevelChunk` is false) holding
    // the sections in the order given; section 7 holds its one entry as the
    // PVS name.
    void WriteLevel(const std::string& file, const std::vector<Section>& sections, bool withLevelChunk = true)
    {
        BkFileStream s;
        ASSERT_TRUE(s.Open(Path(file).c_str(), "wb"));
        if (withLevelChunk)
            s.OpenChunk(0x1001, 0, 0, BkUInt32(sections.size()));
        for (const Section& section : sections) {
            s.OpenChunk(0x1001, section.minor, 0, BkUInt32(section.entries.size()));
            for (const std::string& e : section.entries)
                BkStreamWriteCString(&s, e.c_str());
            s.CloseChunk();
        }
        if (withLevelChunk)
            s.CloseChunk();
        ASSERT_TRUE(s.Close());
    }

    // Loads a level file directly; the level and its printed text. The level's
    // ID is described as that file, so its texture dictionary file is named
    // after this test's own folder: no other test's dictionary is read back.
    W3dLevel* LoadLevel(const std::string& file, std::string* printed, BkInt32* result = nullptr)
    {
        Resources()->SetDescription("TEST_W3DLEVEL", Path(file).c_str(), 0);
        auto* level = new W3dLevel();
        BkRefCounted::AddRef(level);
        BkFileStream s;
        EXPECT_TRUE(s.Open(Path(file).c_str(), "rb"));
        testing::internal::CaptureStdout();
        BkInt32 r = level->Load(&s, "TEST_W3DLEVEL");
        std::fflush(stdout);
        *printed = testing::internal::GetCapturedStdout();
        s.Close();
        if (result)
            *result = r;
        return level;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::string out;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            std::fclose(f);
        }
        return out;
    }

    gl::HeadlessDevice* device = nullptr;
    std::string dir;
};

}  // namespace leveltest
