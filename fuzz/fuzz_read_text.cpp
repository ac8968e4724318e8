// Fuzz target: the game's texts (type TXT: menu titles, help and story
// texts) read by KeReadText through the resource manager. The bytes are the
// file that FUZZ_TXT describes; the text read must be the bytes before the
// first NUL, and what the game shows (KeGetText) that text or, for an empty
// file, an empty text. The same file described as an objective (FUZZ_OBJ)
// is no text: KeReadText refuses it and leaves the caller's text alone.
#include "fuzz_common.h"

#include "frontend/kescreens.h"

#include "resourcemanager.h"

#include <algorithm>

namespace {

const fuzz::ScratchFile& TextFile()
{
    static const fuzz::ScratchFile file(".txt");
    static const bool described = [] {
        ResourceManager* manager = ResourceManager::Instance();
        manager->SetDescription("FUZZ_TXT", file.Path().c_str(), 0);
        manager->SetDescription("FUZZ_OBJ", file.Path().c_str(), 0);
        return true;
    }();
    (void)described;
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::ScratchFile& file = TextFile();
    if (!file.Write(data, size))
        fuzz::Fail("the text cannot be written");
    const std::string expected(reinterpret_cast<const char*>(data),
                               size_t(std::find(data, data + size, 0) - data));
    BkString text = "before";
    if (KeReadText("FUZZ_TXT", text) != 1 || text != expected)
        fuzz::Fail("a text file read other than its bytes before the first NUL");
    if (KeGetText("FUZZ_TXT") != expected)
        fuzz::Fail("the shown text differs from the text read");
    text = "before";
    if (KeReadText("FUZZ_OBJ", text) != 0 || text != "before")
        fuzz::Fail("an objective read as a text");
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "Begin a new story\n",
        "Two lines\r\nof a help text, without a final line feed",
        std::string("before a NUL\0after it", 21),
        "",
        std::string(5000, 'w'),
        "\xc3\xa9t\xc3\xa9 \xff\xfe invalid UTF-8",
    };
}
