// Text resources ("TXT"): one text per file, up to a NUL or the end of the
// file, shared by copying while the first object lives.
#include "bkfiletestutil.h"
#include "bkref.h"
#include "bktext.h"
#include "resourcemanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace bktest;

namespace {

// The loaded text of an ID (held while the object lives), or null.
struct LoadedText {
    explicit LoadedText(const char* id) : text(static_cast<BkText*>(ResourceManager::Instance()->GetLoadedResource(id)))
    {
        if (text)
            BkRefCounted::AddRef(text);
    }
    ~LoadedText()
    {
        if (text)
            BkRefCounted::Release(text);
    }
    BkText* text;
};

}  // namespace

TEST(BkText, ReadsUpToTheFirstNulOrTheEndOfTheFile)
{
    ScratchDir dir;
    ResourceManager* rm = ResourceManager::Instance();
    struct Case {
        const char* id;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"CRLF_TXT", "first line\r\nsecond line", "first line\r\nsecond line"},
        {"NULFIRST_TXT", std::string("\0after", 6), ""},
        {"AFTERNUL_TXT", std::string("shown\0hidden", 12), "shown"},
        {"EMPTY_TXT", "", ""},
        {"LATIN1_TXT", "caf\xe9\n\xff", "caf\xe9\n\xff"},  // bytes kept as they are
    };
    for (const Case& c : cases) {
        WriteFile(std::string("texts/") + c.id + ".txt", c.bytes);
        rm->SetDescription(c.id, (std::string("texts\\") + c.id + ".txt").c_str(), 0);
        LoadedText t(c.id);
        ASSERT_NE(t.text, nullptr) << c.id;
        EXPECT_EQ(t.text->GetText(), c.text) << c.id;
        EXPECT_EQ(t.text->GetTypeTag(), "TXT");
        EXPECT_STREQ(t.text->GetClassRecord()->Name(), "BkRoot");
    }
    // A file that does not open gives no text.
    rm->SetDescription("GONE_TXT", "texts\\gone.txt", 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(rm->GetLoadedResource("GONE_TXT"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ResourceManager : unable to open texts\\gone.txt for GONE_TXT\n");
}

TEST(BkText, LocaleTextsAndSharingWhileTheFirstLives)
{
    ScratchDir dir;
    WriteFile("en/title.txt", "New story");
    WriteFile("fr/title.txt", "Nouvelle histoire");
    WriteFile("resource.dat", "MENU_TITLE_TXT en\\title.txt 0\n");
    WriteFile("locale.dat", "MENU_TITLE_TXT fr\\title.txt 0\n");
    ResourceManager* rm = ResourceManager::Instance();
    rm->LoadDescriptions("resource.dat");
    rm->LoadDescriptions("locale.dat");

    LoadedText first("MENU_TITLE_TXT");
    ASSERT_NE(first.text, nullptr);
    EXPECT_EQ(first.text->GetText(), "Nouvelle histoire");
    std::filesystem::remove("fr/title.txt");
    {
        LoadedText second("MENU_TITLE_TXT");  // copied, not read
        ASSERT_NE(second.text, nullptr);
        EXPECT_NE(second.text, first.text);
        EXPECT_EQ(second.text->GetText(), "Nouvelle histoire");
    }
    // Copying needs a text as the target.
    BkRoot other;
    EXPECT_EQ(first.text->CloneInto(&other), 0);
    EXPECT_EQ(first.text->CloneInto(nullptr), 0);
}

TEST(BkText, ReadFromAPakWindowToItsLastByte)
{
    ScratchDir dir;
    BkPakManager* paks = FreshPaks();
    BkPakVerbose = 0;
    WriteFile("texts/a.txt", "alpha");
    WriteFile("texts/b.txt", "bravo");
    {
        BkPak pak;
        ASSERT_NE(pak.Open("texts.kth", "wb"), nullptr);
        ASSERT_EQ(pak.AddFile("texts\\a.txt", "rb"), 1);
        ASSERT_EQ(pak.AddFile("texts\\b.txt", "rb"), 1);
        pak.Close();
    }
    std::filesystem::remove("texts/a.txt");  // from now on only in the pak
    paks->SetEnabled(1);
    ASSERT_EQ(paks->OpenPak("texts.kth"), 1);
    ResourceManager::Instance()->SetDescription("PAKTEXT_TXT", "texts\\a.txt", 0);
    {
        LoadedText t("PAKTEXT_TXT");
        ASSERT_NE(t.text, nullptr);
        EXPECT_EQ(t.text->GetText(), "alpha");  // the window ends where the next entry begins
    }
    FreshPaks();
}
