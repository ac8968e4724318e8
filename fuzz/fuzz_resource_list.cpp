// Fuzz target: resource lists (type PRE, the lists/*.pre files: one resource
// ID a line, up to the first line without one). The bytes are the file that
// FUZZ_LIST_PRE describes; KeLoadResourceList preloads what it names, the
// first byte choosing whether the libraries are emptied before the checks.
// The IDs it may load are those of a seed character (a skeleton, a model, an
// animation) and a text. Every preloaded resource must be one the list names
// (a token of its lines), or the skeleton a named model or animation takes
// with it; no more are held than the list has lines and that skeleton; the
// libraries emptied, no kit object may be left.
#include "fuzz_common.h"
#include "fuzz_character.h"

#include "frontend/kefrontend.h"

#include "bktokenizer.h"
#include "rdresourcedictionary.h"
#include "resourcemanager.h"

#include "kit/engine.h"
#include "kit/plugin.h"

#include <algorithm>
#include <set>

namespace {

const fuzz::ScratchFile& ListFile()
{
    static const fuzz::ScratchFile file(".pre");
    return file;
}

void EnsureInit()
{
    static std::vector<std::unique_ptr<fuzz::ScratchFile>> scratch;
    static std::vector<character::OutputFile> files;
    if (!fuzz::StartSkinKitOnce())
        return;
    fuzz::BuildSeedCharacter(fuzz::kSmallCharacter, &files);
    fuzz::DescribeSeedFiles(files, &scratch);
    static const fuzz::ScratchFile text(".txt");
    if (!text.Write("a text", 6))
        fuzz::Fail("the seed text cannot be written");
    ResourceManager* manager = ResourceManager::Instance();
    manager->SetDescription("FUZZ_TXT", text.Path().c_str(), 0);
    manager->SetDescription("FUZZ_LIST_PRE", ListFile().Path().c_str(), 0);
    RdResourceLibrarySet::Instance();
}

std::vector<RdResourceDictionary*> Dictionaries()
{
    return {RdResourceLibrarySet::Instance(), RdAnimLibrary::Instance(), RdModelLibrary::Instance(),
            RdSkeletonLibrary::Instance()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!ListFile().Write(bytes.data(), bytes.size()))
        fuzz::Fail("the list cannot be written");
    const BkInt32 emptyFirst = size > 0 && (data[0] & 1) ? 1 : 0;
    if (KeLoadResourceList("FUZZ_LIST_PRE", emptyFirst) != 1)
        fuzz::Fail("a described list was not read");

    // What may be held: the tokens of the list's lines, as the tokenizer
    // reads them.
    std::set<std::string> words;
    {
        BkTokenizer tokens(ListFile().Path().c_str());
        while (tokens.NextLine())
            for (int i = 0; i < tokens.GetTokenCount(); ++i)
                words.insert(tokens.GetToken(i));
    }
    // Lines as the tokenizer ends them: at a line feed or a NUL.
    const size_t lines = size_t(std::count(bytes.begin(), bytes.end(), '\n')) +
                         size_t(std::count(bytes.begin(), bytes.end(), '\0')) + 1;
    // A model or an animation brings its skeleton into the skeleton library.
    if (words.count("FUZZ_ANM") || words.count("FUZZ_MDL"))
        words.insert("FUZZ_SKL");
    size_t held = 0;
    for (RdResourceDictionary* dictionary : Dictionaries()) {
        held += dictionary->Count();
        for (const char* id : {"FUZZ_SKL", "FUZZ_MDL", "FUZZ_ANM", "FUZZ_TXT"})
            if (dictionary->Find(id) && !words.count(id))
                fuzz::Fail("a resource the list does not name was preloaded");
    }
    if (held > lines + 1)
        fuzz::Fail("more resources held than the list names");

    // An empty list ID empties the set first and reads nothing.
    if (KeLoadResourceList("", 1) != 0 || RdResourceLibrarySet::Instance()->Count() != 0)
        fuzz::Fail("an empty list ID kept the preloaded set");
    for (RdResourceDictionary* dictionary : Dictionaries())
        dictionary->Clear();
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            fuzz::Fail("a kit object of a preloaded resource was not released");
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    using namespace std::string_literals;
    return {
        // As the game's lists are written: one ID a line.
        "FUZZ_SKL\nFUZZ_MDL\nFUZZ_ANM\nFUZZ_TXT\n",
        // Windows line ends, a second word, an ID twice, an unknown ID and
        // one of an unknown type, the list itself.
        "FUZZ_MDL extra words\r\nFUZZ_MDL\r\nNOT_DESCRIBED_ANM\r\nFUZZ_LIST_PRE\r\nODD_XYZ\r\n",
        // The list ends at its first empty line.
        "FUZZ_SKL\n\nFUZZ_ANM\n",
        // A comment, quotes, a NUL inside, no final line feed.
        "# preloaded\n\"FUZZ_TXT\"\nFUZZ_A\0NM\nFUZZ_ANM"s,
        // An ID far longer than a token.
        std::string(600, 'X') + "_ANM\nFUZZ_SKL\n",
        // A quoted ID after a comment cut by a carriage return.
        "FUZZ_MDL extra words\r# preloaded\n\"FUZZ_TXT\"\nF"s + std::string(43, 'B'),
        // A NUL ends a line as a line feed does: two lines, two resources.
        "\"_A\0FUZZ_ANM"s,
    };
}
