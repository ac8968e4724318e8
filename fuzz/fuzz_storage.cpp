// Fuzz target: save files read back through a storage. The bytes are saved
// as a file in a scratch save folder, loaded, and read as a mix of integers
// and strings chosen by the bytes themselves; every read stays within the
// loaded data and the walk always ends.
#include "fuzz_common.h"

#include "bkstorage.h"
#include "bkstream.h"

#include <cstdlib>
#include <filesystem>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition)
        fuzz::Fail(what);
}

// The save folder of this process: <tmp>/vantrel-fuzz-<pid>-data/keth/.
const std::string& SaveFolder()
{
    static const std::string folder = [] {
        fuzz::ScratchFile base("-data");
        setenv("XDG_DATA_HOME", base.Path().c_str(), 1);
        std::filesystem::create_directories(base.Path() + "/keth");
        std::atexit([] { std::filesystem::remove_all(std::getenv("XDG_DATA_HOME")); });
        return BkSaveFolder();
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = SaveFolder() + "fuzz.sav";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    BkStorage* storage = new BkStorage(0);
    BkRefCounted::AddRef(storage);
    Check(storage->Load("fuzz.sav") == 1, "load failed");
    Check(storage->BeginRead() == 1, "rewind failed");
    size_t reads = 0, bytes = 0;
    for (;; ++reads) {
        Check(reads <= size + 1, "more reads than bytes");
        const bool asString = reads < size && (data[reads] & 1);
        if (asString) {
            BkString text;
            if (!storage->ReadString(text))
                break;
            bytes += text.size() + 1;
        } else {
            BkInt32 value = 0;
            if (!storage->ReadInt32(&value))
                break;
            bytes += 4;
        }
        Check(bytes <= size, "read past the loaded data");
    }
    Check(storage->EndAccess() == BkStorageBase::kReading, "mode");
    BkRefCounted::Release(storage);
    // Removed, not truncated by the next run: rewriting a file in place makes
    // some file systems flush it on close.
    std::remove(path.c_str());
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    std::string save;
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            save += char(v >> (8 * i));
    };
    save += std::string("Keth_AB", 8);
    le32(3);
    save += std::string("TUTORIAL_LEVEL_CODE", 20);
    le32(0);
    save.resize(64, '\0');
    return {save, std::string(5, '\0'), "no terminating NUL", std::string(600, 'x')};
}
