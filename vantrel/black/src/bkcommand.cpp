/*
 * Splits a typed line into words, runs the command named by the first word, and reads numeric
 * arguments for handlers. Commands enter the registry from their constructors and leave it from
 * their destructors, unless the exit list has already run. A handler that returns 0 makes the
 * registry dispatch a help line for the same name through the same path. The argument readers
 * share one parser and range check; they print the refusal themselves and write the output only on
 * success, so a handler can simply give up when one returns false.
 */
#include "bkcommand.h"
#include "bknumberargument.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "bkvector.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(bkcommand)

// Word splitting: a space or tab outside quotes and brackets ends a word.
// Quote and bracket characters stay in the words; a closing bracket whose
// counter is 0 is ignored for nesting; each counter runs from 0 to 15.
bool BkParseNumber(const BkString& word, double* out)
{
    const char* text = word.c_str();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The first test catches an empty word, the second a tail as in "12x", the third "inf", "nan"
    // and overflow such as "1e999".
    if (end == text || *end != '\0' || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

namespace {

// The number of the argument within [low, high] and, when `whole`, without a
// fraction; the refusal line otherwise.
bool ReadArgument(const BkCommandArgs& args, size_t index, double low, double high, bool whole, double* out)
{
    // A missing argument becomes an empty word, which cannot parse, so it is refused with the same
    // message as a malformed one.
    const BkString word = index < args.Count() ? args[index] : BkString();
    double value = 0.0;
    // With whole set and a range of 0 to 10, 2.5 is in range but is refused because trunc gives 2.
    if (BkParseNumber(word, &value) && value >= low && value <= high && (!whole || value == std::trunc(value))) {
        *out = value;
        return true;
    }
    const char* const format = whole ? "%s: %s is not a whole number from %.0f to %.0f\n"
                                     : "%s: %s is not a number from %.9g to %.9g\n";
    std::printf(format, args.Count() ? args[0].c_str() : "", word.c_str(), low, high);
    return false;
}

}  // namespace

bool BkReadFloatArgument(const BkCommandArgs& args, size_t index, float* out)
{
    // These bounds keep the later narrowing in range: 1e39 is a finite double but exceeds FLT_MAX,
    // about 3.4e38, and is refused.
    return BkReadFloatArgument(args, index, -FLT_MAX, FLT_MAX, out);
}

bool BkReadFloatArgument(const BkCommandArgs& args, size_t index, float low, float high, float* out)
{
    double value = 0.0;
    if (!ReadArgument(args, index, low, high, false, &value))
        return false;
    *out = float(value);
    return true;
}

bool BkReadInt32Argument(const BkCommandArgs& args, size_t index, BkInt32 low, BkInt32 high, BkInt32* out)
{
    double value = 0.0;
    // A double holds every 32-bit integer exactly, so the bounds are not rounded and an accepted
    // value converts without loss.
    if (!ReadArgument(args, index, double(low), double(high), true, &value))
        return false;
    *out = BkInt32(value);
    return true;
}

bool BkReadPointArgument(const BkCommandArgs& args, size_t first, kit::V3d* out)
{
    // Filled locally so that a bad y or z leaves the caller's point untouched. The tests stop at
    // the first refusal, so only one message is printed.
    kit::V3d point;
    if (!BkReadFloatArgument(args, first, -kBkWorldRange, kBkWorldRange, &point.x) ||
        !BkReadFloatArgument(args, first + 1, -kBkWorldRange, kBkWorldRange, &point.y) ||
        !BkReadFloatArgument(args, first + 2, -kBkWorldRange, kBkWorldRange, &point.z))
        return false;
    *out = point;
    return true;
}

bool BkReadInt64Argument(const BkCommandArgs& args, size_t index, BkInt64 low, BkInt64 high, BkInt64* out)
{
    double value = 0.0;
    if (!ReadArgument(args, index, double(low), double(high), true, &value))
        return false;
    *out = BkInt64(value);
    return true;
}

BkCommandArgs::BkCommandArgs(const char* line)
{
    // A null line yields no words, which Execute reports as 2.
    if (!line)
        return;
    bool dquote = false, squote = false;
    int paren = 0, square = 0, curly = 0;
    bool inWord = false;
    BkString word;
    auto raise = [](int& c) {
        if (c < 15)
            ++c;
    };
    auto lower = [](int& c) {
        if (c > 0)
            --c;
    };
    for (const char* p = line; *p; ++p) {
        char c = *p;
        bool nested = dquote || squote || paren || square || curly;
        if ((c == ' ' || c == '\t') && !nested) {
            // Without this test a run of blanks, or one at the start of the line, would add empty
            // words.
            if (inWord) {
                m_words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        // Brackets count inside quotes too: in "(" the quotes close but paren stays 1, so a
        // following space does not end the word.
        switch (c) {
        case '"': dquote = !dquote; break;
        case '\'': squote = !squote; break;
        case '(': raise(paren); break;
        case ')': lower(paren); break;
        case '[': raise(square); break;
        case ']': lower(square); break;
        case '{': raise(curly); break;
        case '}': lower(curly); break;
        default: break;
        }
        word.push_back(c);
        inWord = true;
    }
    // No blank follows the last word, so it is stored here, as is one whose quote or bracket was
    // never closed.
    if (inWord)
        m_words.push_back(word);
}

BkCommand::BkCommand(const char* name, const char* help) : m_help(help ? help : ""), m_name(name ? name : "")
{
    // Creating the registry on demand lets static commands in any source file be constructed in
    // any order. When the name is already taken, Insert refuses and the earlier command keeps it.
    if (BkCommandRegistry* reg = BkCommandRegistry::Instance())
        reg->Insert(m_name, this);
}

BkCommand::~BkCommand()
{
    // Commands destroyed after the registry's clean-up find no registry.
    if (ExitCallbackList::Finished())
        return;
    if (BkCommandRegistry* reg = BkCommandRegistry::Instance()) {
        // A command refused as a duplicate must not remove the entry of the one that holds its
        // name.
        if (reg->Find(m_name) == this)
            reg->Remove(m_name);
    }
}

BkCommandRegistry* BkCommandRegistry::Instance() { return BkSingleton<BkCommandRegistry>::Instance(); }
BkCommandRegistry* BkCommandRegistry::Get() { return BkSingleton<BkCommandRegistry>::Get(); }

BkCommandRegistry::Entry* BkCommandRegistry::Insert(const BkString& name, BkCommand* command)
{
    // emplace leaves an existing entry alone. The returned pointer stays valid until that entry is
    // erased, since map nodes do not move.
    auto [it, inserted] = m_entries.emplace(name, Entry{name, command});
    return inserted ? &it->second : nullptr;
}

void BkCommandRegistry::Remove(const BkString& name) { m_entries.erase(name); }

BkCommand* BkCommandRegistry::Find(const BkString& name) const
{
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second.command;
}

BkInt32 BkCommandRegistry::Execute(BkCommandArgs& args)
{
    if (args.Count() == 0)
        return 2;
    BkCommand* cmd = Find(args[0]);
    if (!cmd)
        return 2;
    if (cmd->Execute(args))
        return 0;
    BkString helpLine = "help " + args[0];
    BkCommandArgs helpArgs(helpLine.c_str());
    // The recursion ends: a failing "help a b" leads to "help help", whose two words CmdHelp
    // accepts. A result of 2 here means that no command named help is registered.
    if (Execute(helpArgs) == 2)
        std::printf("unknown cmd \n");
    return 1;
}

BkInt32 BkCommandRegistry::ExecuteLine(const char* line)
{
    BkCommandArgs args(line);
    BkInt32 r = Execute(args);
    // An empty or blank line also gives 2 and so prints this message.
    if (r == 2)
        std::printf("unknown cmd \n");
    return r;
}

BkString BkCommandRegistry::Complete(const BkString& typed) const
{
    std::vector<const BkString*> found;
    // Names sharing a prefix are adjacent in the sorted map and start at lower_bound, so the first
    // mismatch ends the walk. An empty prefix matches every name.
    for (auto it = m_entries.lower_bound(typed); it != m_entries.end(); ++it) {
        if (it->first.compare(0, typed.size(), typed) != 0)
            break;
        found.push_back(&it->first);
        if (found.size() == size_t(kListLimit))
            break;
    }
    // The walk stops at the limit, so 20 matches already count as too many and 19 are the most
    // that get listed.
    if (found.size() == size_t(kListLimit)) {
        std::printf("\n too many matching command");
        return typed;
    }
    if (found.empty()) {
        std::printf("\n no matching command");
        return typed;
    }
    if (found.size() == 1)
        return *found[0];
    // Starts as the first match and is cut to what each name shares with it: "hello" and "help"
    // leave "hel". It never gets shorter than the typed text, which all matches begin with.
    BkString common = *found[0];
    for (const BkString* name : found) {
        std::printf("\n %s", name->c_str());
        size_t n = 0;
        while (n < common.size() && n < name->size() && common[n] == (*name)[n])
            ++n;
        common.resize(n);
    }
    return common;
}

BK_COMMAND(CmdHelp, "help",
           "help {string}  Send the list of all commands matching {string} to the debug window. \"help all\" "
           "return all registered commands.")
{
    // Returning 0 makes Execute print this command's own help.
    if (args.Count() > 2)
        return 0;
    BkCommandRegistry* reg = BkCommandRegistry::Instance();
    bool all = args.Count() == 2 && args[1] == "all";
    bool filter = args.Count() == 2 && !all;
    // -1 turns off both limit tests below; plain "help" and a filtered search stop after 20 lines.
    int limit = all ? -1 : BkCommandRegistry::kListLimit;
    int listed = 0;
    for (const auto& [name, entry] : reg->Entries()) {
        if (limit >= 0 && listed >= limit)
            break;
        const BkString& help = entry.command->Help();
        if (filter) {
            // Skipped commands do not reach the counter, so the limit applies to matches and not
            // to commands examined.
            if (name.find(args[1]) == BkString::npos && help.find(args[1]) == BkString::npos)
                continue;
            std::printf("%s\n", (name + "  " + help + "\n").c_str());
        } else {
            std::printf("%s  %s\n", name.c_str(), help.c_str());
        }
        ++listed;
    }
    if (limit >= 0 && listed == limit)
        std::printf("Number of commands exceeds %i commands\n", limit);
    return 1;
}

BK_COMMAND(CmdDumpNumberOfCommands, "DumpNumberOfCommands", "Dump Total Number Of Commands\n")
{
    std::printf("%d \n", int(BkCommandRegistry::Instance()->Count()));
    return 1;
}
