// STAND-IN until command files are in the tree (see bkstandin_source.h). Runs
// a command file line by line: blank and comment lines are skipped, each other
// line is echoed and executed; the first rejected line stops the file.
#include "bkstandin_source.h"

#include "bkcommand.h"
#include "bklink.h"

#include <cstdio>
#include <cstring>
#include <memory>

BK_LINK_HOOK(bkstandin_source)

namespace {

int g_depth = 0;
std::unique_ptr<BkFunctionCommand> g_command;

BkInt32 StandinSource(BkCommandArgs& args)
{
    if (args.Count() != 2)
        return 0;
    if (g_depth >= 16) {
        std::printf("source : too many nested command files (%s)\n", args[1].c_str());
        return 0;
    }
    std::FILE* f = std::fopen(args[1].c_str(), "r");
    if (!f) {
        std::printf("file %s not found error\n", args[1].c_str());
        return 0;
    }
    ++g_depth;
    char line[256];
    int number = 0;
    while (std::fgets(line, sizeof(line), f)) {
        ++number;
        line[std::strcspn(line, "\r\n")] = 0;
        const char* p = line + std::strspn(line, " \t,");
        if (!*p || *p == '#')
            continue;
        std::printf("%s\n", line);
        BkCommandArgs words(line);
        if (words.Count() == 0)
            continue;
        if (BkCommandRegistry::Instance()->Execute(words) != 0) {
            std::printf("%s : Syntax error on line %d\n", args[1].c_str(), number);
            break;
        }
    }
    --g_depth;
    std::fclose(f);
    return 1;
}

}  // namespace

void BkStandinEnsureSourceCommand()
{
    BkCommandRegistry* reg = BkCommandRegistry::Instance();
    if (reg && !g_command && !reg->Find("source"))
        g_command = std::make_unique<BkFunctionCommand>(
            "source", "source {string}: execute {string} commands file", &StandinSource);
}
