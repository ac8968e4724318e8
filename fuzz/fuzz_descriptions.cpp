// Fuzz target: resource description files (resource.dat, locale.dat) and
// text resources. The bytes are read as a description file into a manager of
// their own; every description must come from a line of exactly three
// tokens, and the path helpers must answer for each ID. The same bytes are
// then read as a text resource, which must be the bytes before the first NUL.
#include "fuzz_common.h"

#include "bkstream.h"
#include "bktext.h"
#include "bktokenizer.h"
#include "resourcemanager.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition)
        fuzz::Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Which IDs a description reader may keep: first tokens of three-token lines.
    std::set<std::string> candidates;
    {
        BkTokenizer lines("fuzz", data, size);
        while (lines.NextLine())
            if (lines.GetTokenCount() == 3 && lines.GetToken(0)[0] != '#')
                candidates.insert(lines.GetToken(0));
    }
    ResourceManager manager;
    BkTokenizer tokenizer("fuzz", data, size);
    manager.ReadDescriptions(tokenizer);
    Check(manager.DescriptionCount() == candidates.size(), "description count");
    for (const std::string& id : candidates) {
        const ResourceManager::Description* d = manager.FindDescription(id.c_str());
        Check(d != nullptr, "described ID missing");
        Check(d->filePath.size() <= size_t(BkTokenizer::kMaxTokenLength), "path longer than a token");
        const BkString path = manager.GetFilePath(id.c_str());
        const BkString name = manager.GetFileName(id.c_str());
        const BkString folder = manager.GetDirectory(id.c_str());
        Check(name.size() <= path.size(), "file name longer than its path");
        Check(path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0,
              "file name is not the path's end");
        Check(!folder.empty(), "empty folder");
        Check(manager.LockFileName(id.c_str()).empty(), "lock file without a locking path");
        const BkString tag = ResourceManager::GetTypeTag(id.c_str());
        const BkString base = ResourceManager::GetBaseName(id.c_str());
        if (id.find('_') == std::string::npos)
            Check(tag == id && base == id, "tag or base name of an ID without '_'");
        else
            Check(base + "_" + tag == id, "tag and base name do not make the ID");
    }

    // The bytes as a text resource, read from a memory stream.
    BkMemoryStream stream(64);
    stream.Open(nullptr, nullptr);
    if (size)
        stream.GetDevice()->Write(data, size);
    stream.GetDevice()->Seek(0, 0);
    BkText text;
    Check(text.LoadResource(&stream, "FUZZ_TXT") == 1, "text load failed");
    const size_t nul = std::find(data, data + size, 0) - data;
    Check(text.GetText() == std::string(reinterpret_cast<const char*>(data), nul), "text differs");
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "# Keth resource descriptions\n"
        "ID_LIFE_TEX textures\\life.png 0\n"
        "LEVEL04_TEST_GRASTAR levels\\level04\\test.gra 0\n"
        "ID_MAINMUSIC_STR2DSB sounds\\mainmusic.wav 0\n"
        "FRONTEND_TITLE_BEGIN_NEW_STORY_TXT texts\\english\\newstory.txt 0\n"
        "SHARED_W3DWORLD levels\\level1\\level1.bsp 4096\n",
        "FRONTEND_TITLE_BEGIN_NEW_STORY_TXT texts\\french\\newstory.txt 0\r\n"
        "TWO_TOKENS only\n"
        "FOUR_TOKENS a b c\n"
        "\"#QUOTED\" \"a path\\with blank.txt\" 12abc\n"
        "(PAREN_ID) (x, y) -5\n"
        "NOPATH \"\" 0\n"
        "_TXT plain 99999999999999999999\n"
        "last line without feed 0",
        std::string("NUL_IN\0LINE_TXT file.txt 0\nAFTER_TXT after.txt 0\n", 46),
    };
}
