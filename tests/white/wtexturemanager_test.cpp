// The texture manager: nested texture contexts, per-machine dictionary files
// (generated once, then read back; damaged or unwritable files), the file name
// rule, precache and release counts, and the TIFF reader and writer.
#include "wtexturemanager.h"
#include "wrenderer.h"

#include "bkfile.h"
#include "bkroot.h"
#include "resourcemanager.h"
#include "standingfiles.h"

#include "kit/engine.h"
#include "kit/image.h"
#include "kit/plugin.h"
#include "kit/raster.h"
#include "kit/stream.h"
#include "kit/texdict.h"
#include "kit/texture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string>& KitErrors()
{
    static std::vector<std::string> errors;
    return errors;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A 32-bit image whose pixels count up from `seed`.
kit::Image* MakeImage(int32_t w, int32_t h, uint8_t seed)
{
    kit::Image* image = kit::Image::Create(w, h, 32);
    EXPECT_TRUE(image && image->AllocatePixels());
    for (int32_t i = 0; i < w * h * 4; ++i)
        image->Pixels()[i] = uint8_t(seed + i * 5);
    return image;
}

void WriteBmp(const std::string& path, int32_t w, int32_t h, uint8_t seed)
{
    kit::Image* image = MakeImage(w, h, seed);
    EXPECT_EQ(kit::ImageWriteBmp(image, path.c_str()), image);
    image->Destroy();
}

class TextureManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        KitErrors().clear();
        kit::SetErrorHandler([](const char* text) { KitErrors().push_back(text); });
        ASSERT_TRUE(kit::Init(nullptr, 0));
        BkInstallKitFileInterface();
        const char* tmp = std::getenv("TMPDIR");
        m_root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("vantrel-tex-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "work");
        fs::create_directories(m_root / "data" / "textures");
        m_oldCwd = fs::current_path();
        // Dictionary files are written to the working folder.
        fs::current_path(m_root / "work");
        m_data = (m_root / "data").string() + "/";
        Describe("COURT_CLP", m_data + "court.dff");
        Describe("HALL_CLP", m_data + "hall.dff");
        Describe("DOOR_CLP", m_data + "door.dff");
        Describe("SKY_SKY", m_data + "sky.dff");
        StartManager();
    }
    void TearDown() override
    {
        StopManager();
        kit::SetImagePath(nullptr);
        kit::TexDictionary::SetCurrent(nullptr);
        EXPECT_EQ(kit::TexDictionary::LiveCount(), 0);
        for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
            EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind(k)), 0) << "kit objects of kind " << k << " leaked";
        kit::Terminate();
        kit::SetErrorHandler(nullptr);
        fs::current_path(m_oldCwd);
        fs::remove_all(m_root);
    }

    static void Describe(const std::string& id, const std::string& path)
    {
        ResourceManager::Instance()->SetDescription(id.c_str(), path.c_str(), 0);
    }

    void StartManager()
    {
        m_manager = std::make_unique<WTextureManager>();
        std::string out = Captured([&] { ASSERT_EQ(m_manager->Init(), 1); });
        // The machine id of the renderer when one exists (other suites of this
        // program create it), else 0.
        char id[9];
        std::snprintf(id, sizeof id, "%08x", WRenderer::Get() ? WRenderer::Get()->GetMachineIdHash() : 0u);
        EXPECT_EQ(out, std::string("WTEXTUREMANAGER INFO - machine id = ") + id +
                           "\nWTEXTUREMANAGER INFO - texture dictionaries will have extension ." + id + ".ddx\n");
    }
    void StopManager()
    {
        if (m_manager)
            m_manager->Shutdown();
        m_manager.reset();
    }

    // Standard output of `f`.
    static std::string Captured(const std::function<void()>& f)
    {
        testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // A texture as a material reads it while its resource loads.
    static kit::Texture* MaterialTexture(const char* name) { return kit::Texture::Read(name, nullptr); }

    std::string DictionaryFile(const char* id) { return m_manager->GetDictionaryFileName(id); }

    WTextureManager& M() { return *m_manager; }

    fs::path m_root;
    fs::path m_oldCwd;
    std::string m_data;
    std::unique_ptr<WTextureManager> m_manager;
};

TEST_F(TextureManagerTest, ContextsNestInheritAndRestoreTheOuterOne)
{
    WriteBmp(m_data + "textures/stone.bmp", 4, 4, 1);
    WriteBmp(m_data + "textures/glass.bmp", 2, 2, 9);

    // The first bracket has no enclosing context: the inherit request is
    // dropped and a dictionary is generated.
    std::string out = Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    EXPECT_EQ(out, "WTEXTUREMANAGER INFO: generating texture dictionary for COURT_CLP\n");
    kit::TexDictionary* court = M().GetContexts().at("COURT_CLP").dictionary;
    ASSERT_NE(court, nullptr);
    EXPECT_EQ(kit::TexDictionary::Current(), court);
    EXPECT_EQ(std::string(kit::ImagePath()), m_data + "textures\\");

    // A nested bracket inherits: no dictionary of its own, no file.
    out = Captured([&] { M().StartTextureLoad("HALL_CLP", 1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(M().GetContexts().at("HALL_CLP").dictionary, nullptr);
    EXPECT_EQ(M().GetContexts().at("HALL_CLP").inherits, 1);
    EXPECT_EQ(M().GetCurrentContext(), "HALL_CLP");
    EXPECT_EQ(kit::TexDictionary::Current(), court);
    kit::Texture* stone = MaterialTexture("stone");
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->GetDictionary(), court);

    // An own context inside the inheriting one; leaving it walks past the
    // inheriting context to the court's.
    Captured([&] { M().StartTextureLoad("DOOR_CLP", 0); });
    kit::TexDictionary* door = M().GetContexts().at("DOOR_CLP").dictionary;
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(kit::TexDictionary::Current(), door);
    kit::Texture* glass = MaterialTexture("glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->GetDictionary(), door);
    out = Captured([&] { M().StopTextureLoad("DOOR_CLP"); });
    EXPECT_EQ(out, "WTEXTUREMANAGER INFO: writing texture dictionary for DOOR_CLP\n");
    EXPECT_EQ(M().GetCurrentContext(), "COURT_CLP");
    EXPECT_EQ(kit::TexDictionary::Current(), court);
    EXPECT_EQ(std::string(kit::ImagePath()), m_data + "textures\\");

    // Leaving the inheriting context erases it and keeps the court current.
    out = Captured([&] { M().StopTextureLoad("HALL_CLP"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(M().GetContexts().count("HALL_CLP"), 0u);
    EXPECT_EQ(M().GetCurrentContext(), "COURT_CLP");

    // Unmatched stops: never started, and started but already left.
    const size_t records = M().GetContexts().size();
    for (const char* id : {"NEVER_CLP", "DOOR_CLP"}) {
        out = Captured([&] { M().StopTextureLoad(id); });
        EXPECT_EQ(out, std::string("WTEXTUREMANAGER SEVERE WARNING: StopTextureLoad called without matching "
                                   "StartTextureLoad for ") +
                           id + "\n");
        EXPECT_EQ(M().GetContexts().size(), records);
        EXPECT_EQ(M().GetCurrentContext(), "COURT_CLP");
    }

    out = Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    EXPECT_EQ(out, "WTEXTUREMANAGER INFO: writing texture dictionary for COURT_CLP\n");
    EXPECT_EQ(M().GetCurrentContext(), "");
    EXPECT_EQ(kit::TexDictionary::Current(), nullptr);
    EXPECT_TRUE(fs::exists(DictionaryFile("COURT_CLP")));
    EXPECT_TRUE(fs::exists(DictionaryFile("DOOR_CLP")));
    EXPECT_FALSE(fs::exists(DictionaryFile("HALL_CLP")));

    // The materials go; the emptied dictionaries are collected.
    stone->Destroy();
    glass->Destroy();
    M().CollectUnused();
    EXPECT_TRUE(M().GetContexts().empty());
}

// A material with an environment map asks for the map by resource ID in the
// middle of its resource's bracket. On a first run (no dictionary file) the
// textures after it must still be read from the bracket's image folder, so
// that the generated dictionary holds them all.
TEST_F(TextureManagerTest, AnEnvironmentMapLookedUpInsideABracketKeepsItsImageFolder)
{
    WriteBmp(m_data + "textures/stone.bmp", 2, 2, 1);
    WriteBmp(m_data + "textures/glass.bmp", 2, 2, 9);
    WriteBmp(m_data + "chrome.bmp", 2, 2, 5);
    Describe("CHROME_TEX", m_data + "chrome.bmp");
    ASSERT_FALSE(fs::exists(DictionaryFile("COURT_CLP")));
    Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    kit::Texture* stone = MaterialTexture("stone");
    kit::Texture* chrome = M().GetTexture("CHROME_TEX");
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(std::string(kit::ImagePath()), m_data + "textures\\");
    kit::Texture* glass = MaterialTexture("glass");
    ASSERT_NE(glass, nullptr) << "looked for in the working folder";
    kit::TexDictionary* court = M().GetContexts().at("COURT_CLP").dictionary;
    EXPECT_EQ(glass->GetDictionary(), court);
    EXPECT_EQ(chrome->GetDictionary(), M().GetDefaultDictionary());
    Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    EXPECT_NE(court->FindNamedTexture("glass"), nullptr);
    for (kit::Texture* t : {stone, chrome, glass})
        if (t)
            t->Destroy();
}

TEST_F(TextureManagerTest, AContextEnteredInsideItselfLeavesWithoutSpinning)
{
    WriteBmp(m_data + "textures/stone.bmp", 2, 2, 1);
    Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    kit::Texture* stone = MaterialTexture("stone");
    Captured([&] { M().StartTextureLoad("HALL_CLP", 1); });
    Captured([&] { M().StartTextureLoad("HALL_CLP", 1); });  // its own outer context now
    Captured([&] { M().StopTextureLoad("HALL_CLP"); });
    EXPECT_EQ(M().GetCurrentContext(), "");
    Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    stone->Destroy();
}

TEST_F(TextureManagerTest, ASecondRunReadsTheDictionaryFileInsteadOfTheImages)
{
    WriteBmp(m_data + "textures/stone.bmp", 4, 2, 3);
    Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    kit::Texture* stone = MaterialTexture("stone");
    ASSERT_NE(stone, nullptr);
    std::string out = Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    EXPECT_EQ(out, "WTEXTUREMANAGER INFO: writing texture dictionary for COURT_CLP\n");
    const std::string file = DictionaryFile("COURT_CLP");
    const std::string written = ReadFile(file);
    ASSERT_FALSE(written.empty());
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    // The same resource again in this run: re-entered, nothing written.
    out = Captured([&] {
        M().StartTextureLoad("COURT_CLP", 1);
        M().StopTextureLoad("COURT_CLP");
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(M().GetContexts().at("COURT_CLP").reEntered, 1);
    stone->Destroy();

    // Next run, without the images: the textures come from the file.
    StopManager();
    fs::remove(m_data + "textures/stone.bmp");
    StartManager();
    out = Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(M().GetContexts().at("COURT_CLP").toSave, 0);
    stone = MaterialTexture("stone");
    ASSERT_NE(stone, nullptr);
    ASSERT_NE(stone->GetRaster(), nullptr);
    EXPECT_EQ(stone->GetRaster()->Width(), 4);
    EXPECT_EQ(stone->RefCount(), 2);  // the reader's and the material's
    out = Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFile(file), written);
    EXPECT_EQ(stone->RefCount(), 1);  // the reader's reference went at the stop
    stone->Destroy();
    M().CollectUnused();
    EXPECT_TRUE(M().GetContexts().empty());
}

// A pak build reads every image, whatever dictionary files this machine has:
// with the files switched off, the images are read and nothing is saved.
TEST_F(TextureManagerTest, WithoutDictionaryFilesTheImagesAreReadAndNothingIsSaved)
{
    WriteBmp(m_data + "textures/stone.bmp", 4, 2, 3);
    Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    kit::Texture* stone = MaterialTexture("stone");
    ASSERT_NE(stone, nullptr);
    Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    stone->Destroy();
    const std::string file = DictionaryFile("COURT_CLP");
    const std::string written = ReadFile(file);
    ASSERT_FALSE(written.empty());

    StopManager();
    WriteBmp(m_data + "textures/stone.bmp", 8, 2, 3);  // the image changed since
    StartManager();
    M().SetDictionaryFilesUsed(0);
    std::string out = Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    EXPECT_EQ(out, "WTEXTUREMANAGER INFO: generating texture dictionary for COURT_CLP\n");
    stone = MaterialTexture("stone");
    ASSERT_NE(stone, nullptr);
    ASSERT_NE(stone->GetRaster(), nullptr);
    EXPECT_EQ(stone->GetRaster()->Width(), 8);
    out = Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFile(file), written);
    EXPECT_EQ(stone->RefCount(), 1);  // the material's
    // Entered again after the files are back on: still nothing to save.
    M().SetDictionaryFilesUsed(1);
    out = Captured([&] {
        M().StartTextureLoad("COURT_CLP", 1);
        M().StopTextureLoad("COURT_CLP");
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFile(file), written);
    stone->Destroy();
    M().CollectUnused();
    EXPECT_TRUE(M().GetContexts().empty());
}

TEST_F(TextureManagerTest, ADamagedDictionaryFileIsRegeneratedAndReplaced)
{
    WriteBmp(m_data + "textures/stone.bmp", 2, 2, 3);
    const std::string file = DictionaryFile("COURT_CLP");
    // A dictionary chunk whose payload claims a texture it does not hold.
    std::string damaged(12, '\0');
    const uint32_t header[3] = {kit::ChunkTexDictionary, 40, kit::kStreamVersion};
    std::memcpy(damaged.data(), header, sizeof header);
    damaged += std::string(40, '\x7f');
    WriteFile(file, damaged);

    std::string out = Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    EXPECT_EQ(out,
              "WTEXTUREMANAGER WARNING: unable to read texture dictionary for COURT_CLP\n"
              "WTEXTUREMANAGER INFO: generating texture dictionary for COURT_CLP\n");
    kit::Texture* stone = MaterialTexture("stone");
    out = Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    EXPECT_EQ(out, "WTEXTUREMANAGER INFO: writing texture dictionary for COURT_CLP\n");
    stone->Destroy();

    // The replaced file reads back.
    StopManager();
    StartManager();
    out = Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    EXPECT_EQ(out, "");
    EXPECT_NE(kit::TexDictionary::Current()->FindNamedTexture("stone"), nullptr);
    Captured([&] { M().StopTextureLoad("COURT_CLP"); });
}

TEST_F(TextureManagerTest, AFailedWriteKeepsTheOldFileAndTheTextures)
{
    WriteBmp(m_data + "textures/stone.bmp", 512, 512, 3);  // a dictionary far above 64 KiB
    const std::string file = DictionaryFile("COURT_CLP");
    WriteFile(file, "older bytes");  // no dictionary chunk: generated again

    std::string out = Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    EXPECT_EQ(out, "WTEXTUREMANAGER INFO: generating texture dictionary for COURT_CLP\n");
    kit::Texture* stone = MaterialTexture("stone");
    out = Captured([&] {
        standing::FileSizeLimit limit(1 << 16);  // the new file cannot be written whole; the output fits
        M().StopTextureLoad("COURT_CLP");
    });
    EXPECT_EQ(out, file + " not replaced: the new contents cannot be written whole; the old file is kept\n"
                          "WTEXTUREMANAGER SEVERE WARNING: unable to write texture dictionary for COURT_CLP\n");
    EXPECT_EQ(ReadFile(file), "older bytes");
    EXPECT_EQ(standing::Names(m_root / "work"), std::vector<std::string>{fs::path(file).filename().string()});
    ASSERT_EQ(M().GetContexts().count("COURT_CLP"), 1u);
    EXPECT_EQ(M().GetContexts().at("COURT_CLP").dictionary->Count(), 1);
    stone->Destroy();
}

// Whatever stands at the names beside a dictionary file before it is
// written is never opened, followed or waited on: the dictionary is
// written, the thing and what a link points to stay as they were.
TEST_F(TextureManagerTest, WhatStandsBesideADictionaryIsNeverWrittenThroughOrWaitedOn)
{
    WriteBmp(m_data + "textures/stone.bmp", 2, 2, 3);
    const std::string file = DictionaryFile("COURT_CLP");
    const fs::path elsewhere = m_root / "elsewhere";
    for (const standing::Case& c : standing::Cases()) {
        SCOPED_TRACE(c.name);
        WriteFile(file, "older bytes");  // no dictionary chunk: generated again
        standing::Plant(c.kind, file + ".tmp", elsewhere);
        const std::string before = standing::Snapshot(file + ".tmp");
        const std::vector<std::string> outside = standing::Names(elsewhere);
        Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
        kit::Texture* stone = MaterialTexture("stone");
        const std::string out = Captured([&] { M().StopTextureLoad("COURT_CLP"); });
        EXPECT_EQ(out, "WTEXTUREMANAGER INFO: writing texture dictionary for COURT_CLP\n");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_NE(ReadFile(file), "older bytes");
        EXPECT_EQ(standing::Snapshot(file + ".tmp"), before);
        EXPECT_EQ(standing::Names(elsewhere), outside);
        const std::string name = fs::path(file).filename().string();
        EXPECT_EQ(standing::Names(m_root / "work"), (std::vector<std::string>{name, name + ".tmp"}));
        if (stone)
            stone->Destroy();
        StopManager();
        fs::remove_all(file + ".tmp");
        fs::remove_all(elsewhere);
        StartManager();
    }
}

TEST_F(TextureManagerTest, DictionaryFileNamesAndFolders)
{
    // Independent reckoning of the name hash, through 64-bit arithmetic.
    auto hash = [](const std::string& s) {
        uint64_t h = 0;
        for (char c : s)
            h = (5 * h + uint64_t(int64_t(static_cast<signed char>(c)))) & 0xffffffffu;
        return std::to_string(int32_t(uint32_t(h)));
    };
    EXPECT_EQ(WTextureManager::HashName(""), 0);
    EXPECT_EQ(WTextureManager::HashName("abc"), 3014);

    const std::string deep = "data\\levels\\courtyard\\";
    ASSERT_LT(std::stoll(hash(deep)), 0) << "the table wants a directory with a negative hash";
    struct Case {
        const char* id;
        std::string path;
        std::string stem;
        std::string directory;
    } cases[] = {
        {"ROCK_CLP", "data\\props\\rock", "roc", "data\\props\\"},
        {"LEVEL_LVL", "data\\level.one.bsp", "level.one", "data\\"},
        {"ROOM_CLP", deep + "room.dff", "room", deep},
        {"LOOSE_CLP", "loose.dff", "loose", ".\\"},
    };
    for (const Case& c : cases) {
        Describe(c.id, c.path);
        EXPECT_EQ(DictionaryFile(c.id), hash(c.directory) + c.stem + M().GetExtension()) << c.id;
        EXPECT_EQ(std::string(M().GetDictionaryFolder(c.id)), c.directory + "textures\\") << c.id;
    }
    // The image formats, in the order the kit tries them.
    EXPECT_TRUE(kit::ImageFormatCanRead("bmp") && kit::ImageFormatCanWrite("bmp"));
    EXPECT_TRUE(kit::ImageFormatCanRead("tif") && kit::ImageFormatCanWrite("tif"));
    EXPECT_TRUE(kit::ImageFormatCanRead("png") && !kit::ImageFormatCanWrite("png"));
}

TEST_F(TextureManagerTest, TexturesByResourceIdAndTheirPrecacheCounts)
{
    WriteBmp(m_data + "badge.bmp", 4, 4, 7);
    Describe("BADGE_TEX", m_data + "badge.bmp");
    Describe("MISSING_TEX", m_data + "missing.bmp");

    std::string out = Captured([&] {
        EXPECT_EQ(M().Precache("BADGE_TEX"), 1);
        EXPECT_EQ(M().Precache("BADGE_TEX"), 1);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(M().GetPrecached().count("BADGE_TEX"), 1u);
    kit::Texture* badge = M().GetDefaultDictionary()->FindNamedTexture("BADGE_TEX");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->RefCount(), 2);
    EXPECT_EQ(badge->FilterMode(), uint32_t(kit::FilterLinear));
    EXPECT_EQ(std::string(M().GetTextureName(badge)), "BADGE_TEX");
    EXPECT_EQ(kit::ImagePath(), std::string());

    // A texture got by ID is the same object, one reference more.
    kit::Texture* again = M().GetTexture("BADGE_TEX");
    EXPECT_EQ(again, badge);
    EXPECT_EQ(badge->RefCount(), 3);
    again->Destroy();

    out = Captured([&] { M().ReleasePrecached("BADGE_TEX"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(M().GetPrecached().count("BADGE_TEX"), 0u);
    EXPECT_EQ(badge->RefCount(), 1);

    out = Captured([&] { M().ReleasePrecached("BADGE_TEX"); });
    EXPECT_EQ(out, "WTEXTUREMANAGER SEVERE WARNING: trying to improperly release precached texture for BADGE_TEX - "
                   "release ignored\n");
    EXPECT_EQ(badge->RefCount(), 1);

    // An image that cannot be read: no texture, nothing precached.
    EXPECT_EQ(M().GetTexture("MISSING_TEX"), nullptr);
    EXPECT_EQ(M().Precache("MISSING_TEX"), 0);
    EXPECT_EQ(M().GetPrecached().count("MISSING_TEX"), 0u);

    // Textures of another dictionary have no name here.
    kit::Texture* other = kit::Texture::Create(nullptr);
    other->SetName("other");
    EXPECT_EQ(std::string(M().GetTextureName(other)), "");
    other->Destroy();

    // The second precache's reference stays with its taker (the set holds
    // the ID once): destroying the default dictionary at shutdown releases
    // only references the dictionary holds.
    badge->Destroy();
}

TEST_F(TextureManagerTest, PrecachedResourceTexturesOutliveTheResource)
{
    WriteBmp(m_data + "textures/stone.bmp", 2, 2, 3);
    Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    kit::Texture* stone = MaterialTexture("stone");
    Captured([&] { M().StopTextureLoad("COURT_CLP"); });

    EXPECT_EQ(M().Precache("COURT_CLP"), 1);
    EXPECT_EQ(stone->RefCount(), 2);
    stone->Destroy();  // the resource is unloaded
    M().CollectUnused();
    ASSERT_EQ(M().GetContexts().count("COURT_CLP"), 1u);
    EXPECT_EQ(stone->RefCount(), 1);
    std::string out = Captured([&] { M().ReleasePrecached("COURT_CLP"); });
    EXPECT_EQ(out, "");
    M().CollectUnused();
    EXPECT_TRUE(M().GetContexts().empty());

    // A precached ID whose textures have gone: ReleasePrecached keeps it,
    // ReleaseAllPrecached does not spin on it.
    WriteBmp(m_data + "badge.bmp", 2, 2, 7);
    Describe("BADGE_TEX", m_data + "badge.bmp");
    ASSERT_EQ(M().Precache("BADGE_TEX"), 1);
    M().GetDefaultDictionary()->FindNamedTexture("BADGE_TEX")->Destroy();
    out = Captured([&] { M().ReleasePrecached("BADGE_TEX"); });
    EXPECT_EQ(out, "WTEXTUREMANAGER SEVERE WARNING: precached texture has disappeared for BADGE_TEX\n");
    EXPECT_EQ(M().GetPrecached().count("BADGE_TEX"), 1u);
    Captured([&] { M().StartTextureLoad("COURT_CLP", 1); });
    stone = MaterialTexture("stone");
    Captured([&] { M().StopTextureLoad("COURT_CLP"); });
    ASSERT_EQ(M().Precache("COURT_CLP"), 1);
    stone->Destroy();
    stone->Destroy();  // every holder gone: the dictionary empties
    out = Captured([&] { M().ReleaseAllPrecached(); });
    EXPECT_TRUE(Contains(out, "WTEXTUREMANAGER SEVERE WARNING: precached texture has disappeared for BADGE_TEX\n"));
    EXPECT_TRUE(Contains(out, "WTEXTUREMANAGER SEVERE WARNING: precached textures have disappeared for COURT_CLP\n"));
    EXPECT_TRUE(M().GetPrecached().empty());
}

// A resource whose loading reads one texture, as a clump's materials do.
WTextureManager* g_loadingManager = nullptr;
int g_propLoads = 0;

class StoneProp : public BkRoot {
public:
    BkInt32 LoadResource(BkStream*, const char* id) override
    {
        ++g_propLoads;
        g_loadingManager->StartTextureLoad(id, 1);
        m_texture = kit::Texture::Read("stone", nullptr);
        g_loadingManager->StopTextureLoad(id);
        return m_texture ? 1 : 0;
    }
    ~StoneProp() override
    {
        if (m_texture)
            m_texture->Destroy();
    }
    kit::Texture* m_texture = nullptr;
};

TEST_F(TextureManagerTest, PrecacheLoadsTheResourceOnlyWithoutItsDictionary)
{
    WriteBmp(m_data + "textures/stone.bmp", 2, 2, 3);
    WriteFile(m_data + "stone.prp", "prop");
    Describe("STONE_TSTPROP", m_data + "stone.prp");
    ResourceManager* resources = ResourceManager::Instance();
    BkResourceCreate before =
        resources->ReplaceType("TSTPROP", []() -> BkRoot* { return new StoneProp(); });
    g_loadingManager = m_manager.get();
    g_propLoads = 0;

    // First run: no dictionary file, so the resource is loaded (and deleted
    // again) and its texture keeps the precache's reference only.
    std::string out = Captured([&] { EXPECT_EQ(M().Precache("STONE_TSTPROP"), 1); });
    EXPECT_EQ(g_propLoads, 1);
    EXPECT_TRUE(Contains(out, "WTEXTUREMANAGER INFO: writing texture dictionary for STONE_TSTPROP\n"));
    kit::TexDictionary* dictionary = M().GetContexts().at("STONE_TSTPROP").dictionary;
    kit::Texture* stone = dictionary->FindNamedTexture("stone");
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->RefCount(), 1);
    Captured([&] { M().ReleasePrecached("STONE_TSTPROP"); });
    M().CollectUnused();
    EXPECT_TRUE(M().GetContexts().empty());

    // Next run: the dictionary file gives the texture; nothing is loaded.
    StopManager();
    StartManager();
    g_loadingManager = m_manager.get();
    out = Captured([&] { EXPECT_EQ(M().Precache("STONE_TSTPROP"), 1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_propLoads, 1);
    stone = M().GetContexts().at("STONE_TSTPROP").dictionary->FindNamedTexture("stone");
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->RefCount(), 1);
    Captured([&] { M().ReleaseAllPrecached(); });
    EXPECT_TRUE(M().GetPrecached().empty());

    // A resource that cannot be loaded precaches nothing.
    Describe("GONE_TSTPROP", m_data + "gone.prp");
    Captured([&] { EXPECT_EQ(M().Precache("GONE_TSTPROP"), 0); });
    EXPECT_EQ(M().GetPrecached().count("GONE_TSTPROP"), 0u);
    resources->ReplaceType("TSTPROP", before);
}

// ---------------------------------------------------------------------------
// TIFF files made with libtiff.

struct TiffSpec {
    uint32_t width = 3;
    uint32_t height = 2;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    bool colourMap = false;
};

// Pixel byte i of the file is uint8_t(i * 3 + 1).
void WriteTiff(const std::string& path, const TiffSpec& s)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.height);
    if (s.samples > 4) {
        std::vector<uint16_t> extra(s.samples - 3, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    }
    if (s.colourMap) {
        std::vector<uint16_t> r(256), g(256), b(256);
        for (int i = 0; i < 256; ++i) {
            r[size_t(i)] = uint16_t(i * 257);
            g[size_t(i)] = uint16_t(65535 - i * 257);
            b[size_t(i)] = uint16_t(i * 100);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const tmsize_t line = TIFFScanlineSize(tif);
    std::vector<uint8_t> row(static_cast<size_t>(line));
    size_t n = 0;
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < s.height; ++y) {
            for (auto& byte : row)
                byte = uint8_t(n++ * 3 + 1);
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, uint16_t(plane)), 1);
        }
    TIFFClose(tif);
}

using TiffTest = TextureManagerTest;

TEST_F(TiffTest, ImagesWrittenReadBackTheSame)
{
    // 32-bit: alpha is not stored and reads back as 255.
    kit::Image* rgba = MakeImage(5, 3, 11);
    const std::string rgbPath = m_data + "rgb.tif";
    ASSERT_EQ(kit::ImageWrite(rgba, rgbPath.c_str()), rgba);
    kit::Image* back = kit::ImageRead(rgbPath.c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Depth(), 32);
    ASSERT_EQ(back->Width(), 5);
    ASSERT_EQ(back->Height(), 3);
    for (int32_t i = 0; i < 5 * 3; ++i) {
        EXPECT_EQ(std::memcmp(back->Pixels() + i * 4, rgba->Pixels() + i * 4, 3), 0) << "pixel " << i;
        EXPECT_EQ(back->Pixels()[i * 4 + 3], 255);
    }
    back->Destroy();
    rgba->Destroy();

    // 8-bit with its palette (components kept through the 16-bit colour map).
    kit::Image* pal = kit::Image::Create(3, 4, 8);
    ASSERT_TRUE(pal->AllocatePixels());
    for (int i = 0; i < 12; ++i)
        pal->Pixels()[i] = uint8_t(i * 20);
    for (int i = 0; i < 256; ++i)
        pal->Palette()[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 255};
    const std::string palPath = m_data + "pal.tif";
    ASSERT_TRUE(WWriteImage(pal, palPath.c_str()));
    back = WReadTiffImage(palPath.c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Depth(), 8);
    EXPECT_EQ(std::memcmp(back->Pixels(), pal->Pixels(), 12), 0);
    EXPECT_EQ(std::memcmp(back->Palette(), pal->Palette(), 256 * sizeof(kit::Rgba)), 0);
    back->Destroy();
    pal->Destroy();

    EXPECT_FALSE(WWriteImage(nullptr, palPath.c_str()));
}

// A TIFF replaces its file in one step (a temporary file renamed over it): a
// reader that opened the old file still reads it whole, and a write that
// cannot be made leaves the old file alone.
TEST_F(TiffTest, WritingReplacesTheFileInsteadOfTruncatingIt)
{
    const std::string path = m_data + "replaced.tif";
    {
        std::ofstream old(path, std::ios::binary);
        old << "the old contents";
    }
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(reader.good());
    kit::Image* image = MakeImage(4, 4, 3);
    ASSERT_TRUE(WWriteImage(image, path.c_str()));
    const std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "the old contents");
    kit::Image* back = WReadTiffImage(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 4);
    back->Destroy();
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    testing::internal::CaptureStdout();
    {
        standing::FileSizeLimit limit(16);  // the new file cannot be written whole
        EXPECT_FALSE(WWriteImage(image, path.c_str()));
    }
    testing::internal::GetCapturedStdout();  // cut short by the limit, and not read
    back = WReadTiffImage(path.c_str());
    ASSERT_NE(back, nullptr) << "the previous image is still there";
    back->Destroy();
    image->Destroy();
}

TEST_F(TiffTest, FilesOfOtherWritersReadAsTheFormatSays)
{
    // Four samples are copied; two take the first as the palette index.
    TiffSpec four;
    four.samples = 4;
    four.width = 2;
    four.height = 2;
    four.photometric = PHOTOMETRIC_RGB;
    const std::string fourPath = m_data + "four.tif";
    WriteTiff(fourPath, four);
    kit::Image* image = WReadTiffImage(fourPath.c_str());
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(image->Pixels()[i], uint8_t(i * 3 + 1)) << i;
    image->Destroy();

    TiffSpec two;
    two.samples = 2;
    two.photometric = PHOTOMETRIC_PALETTE;
    two.colourMap = true;
    const std::string twoPath = m_data + "two.tif";
    WriteTiff(twoPath, two);
    image = WReadTiffImage(twoPath.c_str());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Depth(), 8);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(image->Pixels()[i], uint8_t(i * 2 * 3 + 1)) << i;
    EXPECT_EQ(image->Palette()[10].r, 10);
    EXPECT_EQ(image->Palette()[10].g, 245);
    EXPECT_EQ(image->Palette()[10].b, 1000 * 255 / 65535);
    EXPECT_EQ(image->Palette()[10].a, 255);
    image->Destroy();

    // Another orientation: the image comes back with its pixels left zero.
    TiffSpec flipped;
    flipped.orientation = ORIENTATION_BOTLEFT;
    const std::string flippedPath = m_data + "flipped.tif";
    WriteTiff(flippedPath, flipped);
    image = WReadTiffImage(flippedPath.c_str());
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 3 * 2 * 4; ++i)
        EXPECT_EQ(image->Pixels()[i], 0) << i;
    image->Destroy();
}

TEST_F(TiffTest, FilesItCannotReadCorrectlyAreRefused)
{
    TiffSpec wide;
    wide.bits = 16;
    TiffSpec planar;
    planar.planar = PLANARCONFIG_SEPARATE;
    TiffSpec five;
    five.samples = 5;
    TiffSpec huge;
    huge.width = uint32_t(kit::kMaxImageSide) + 1;
    huge.height = 1;
    huge.samples = 1;
    huge.photometric = PHOTOMETRIC_PALETTE;
    huge.colourMap = true;
    TiffSpec grey;  // one sample without a colour map
    grey.samples = 1;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    struct Case {
        const char* name;
        TiffSpec spec;
        size_t keep;  // bytes of the file kept (0: all)
    } cases[] = {
        {"16-bit", wide, 0}, {"planar", planar, 0}, {"five", five, 0}, {"huge", huge, 0}, {"grey", grey, 0},
    };
    for (const Case& c : cases) {
        const std::string path = m_data + c.name + std::string(".tif");
        WriteTiff(path, c.spec);
        KitErrors().clear();
        EXPECT_EQ(WReadTiffImage(path.c_str()), nullptr) << c.name;
        EXPECT_EQ(KitErrors().size(), 1u) << c.name;
    }

    // Truncated: the file cut inside its header or before its directory, and
    // a whole directory whose pixel strip runs past the end of the file.
    TiffSpec good;
    good.width = 64;
    good.height = 64;
    const std::string path = m_data + "good.tif";
    WriteTiff(path, good);
    const std::string bytes = ReadFile(path);
    auto decode = [](const std::string& b, const char* what) {
        return WDecodeTiffImage(reinterpret_cast<const uint8_t*>(b.data()), b.size(), what);
    };
    kit::Image* whole = decode(bytes, "whole");
    ASSERT_NE(whole, nullptr);
    whole->Destroy();
    for (size_t keep : {size_t(0), size_t(8), size_t(200)})
        EXPECT_EQ(decode(bytes.substr(0, keep), "cut"), nullptr) << keep;

    ASSERT_EQ(bytes.substr(0, 2), "II");
    std::string moved = bytes;
    uint32_t ifd;
    std::memcpy(&ifd, moved.data() + 4, 4);
    uint16_t entries;
    std::memcpy(&entries, moved.data() + ifd, 2);
    bool found = false;
    for (uint16_t e = 0; e < entries; ++e) {
        char* entry = moved.data() + ifd + 2 + size_t(e) * 12;
        uint16_t tag;
        std::memcpy(&tag, entry, 2);
        if (tag == TIFFTAG_STRIPOFFSETS) {
            const uint32_t late = uint32_t(moved.size() - 100);
            std::memcpy(entry + 8, &late, 4);
            found = true;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(decode(moved, "strip past the end"), nullptr);
    EXPECT_EQ(WReadTiffImage((m_data + "absent.tif").c_str()), nullptr);
}

}  // namespace
