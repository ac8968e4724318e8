// The build-time parsers of the project's own descriptions (levels,
// scenarios, characters, dialogs) over their corpus, the descriptions of
// data/: each is accepted whole; cut after any of its lines, or with any one
// line cut short by its last word, it is accepted or refused with a reason
// that names a line of the text it was given.
#include "characterdesc.h"
#include "dialogdesc.h"
#include "levelbuild.h"
#include "scenariobuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(KETH_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A parser on a text: true when accepted, else false with the reason.
using Parser = std::function<bool(const std::string&, std::string*)>;

bool ParseScenario(const std::string& text, std::string* error)
{
    const std::string file =
        (std::filesystem::temp_directory_path() / ("keth_scn_" + std::to_string(getpid()) + ".scn")).string();
    std::ofstream(file, std::ios::binary) << text;
    scenariobuild::Description d;
    const bool ok = scenariobuild::Parse(file, &d, error);
    std::filesystem::remove(file);
    return ok;
}

struct Corpus {
    const char* file;
    Parser parse;
};

const Parser kLevel = [](const std::string& t, std::string* e) {
    levelbuild::Level level;
    return levelbuild::ParseLevel(t, &level, e);
};
const Parser kCharacter = [](const std::string& t, std::string* e) {
    character::Description d;
    return character::ParseDescription(t, &d, e);
};
const Parser kDialog = [](const std::string& t, std::string* e) {
    dialog::Description d;
    return dialog::ParseDescription(t, &d, e);
};

// The lines of a text, each with its line feed.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(from, next - from));
        from = next;
    }
    return lines;
}

// Accepted, or refused with a reason naming a line of the text (or none).
void ExpectAnswered(const Parser& parse, const std::string& text, size_t lines, const std::string& what)
{
    std::string error;
    if (parse(text, &error))
        return;
    ASSERT_FALSE(error.empty()) << what;
    static const std::regex line("line (\\d+)");
    std::smatch m;
    if (std::regex_search(error, m, line)) {
        EXPECT_LE(std::stoul(m[1]), lines) << what << ": " << error;
    }
}

TEST(Descriptions, TheCorpusIsAcceptedAndItsCutsAreAnsweredWithTheirLine)
{
    const Corpus corpus[] = {
        {"data/levels/mission01.lvl", kLevel},          {"data/levels/tutorial.lvl", kLevel},
        {"data/levels/example.lvl", kLevel},            {"data/levels/mission01.scn", ParseScenario},
        {"data/levels/tutorial.scn", ParseScenario},    {"data/characters/varek.chr", kCharacter},
        {"data/dialogs/sentry.dialog", kDialog},
    };
    for (const Corpus& c : corpus) {
        SCOPED_TRACE(c.file);
        const std::string text = ReadSource(c.file);
        ASSERT_FALSE(text.empty());
        std::string error;
        ASSERT_TRUE(c.parse(text, &error)) << error;
        const std::vector<std::string> lines = Lines(text);
        std::string head;
        for (size_t i = 0; i < lines.size(); ++i) {
            ExpectAnswered(c.parse, head, i, "the first " + std::to_string(i) + " lines");
            // The line cut short by its last word.
            std::string line = lines[i];
            const size_t blank = line.find_last_of(" \t", line.find_last_not_of(" \t\r\n"));
            if (blank != std::string::npos) {
                std::string cut = text;
                cut.replace(head.size(), lines[i].size(), line.substr(0, blank) + "\n");
                ExpectAnswered(c.parse, cut, lines.size(), "line " + std::to_string(i + 1) + " cut short");
            }
            head += lines[i];
        }
    }
}

}  // namespace
