/*
 * Checks the console command layer from the text of a line to the command that runs. A line is
 * split into words, the registry looks up the first word and calls that command's Execute, and the
 * result decides whether the command's help is printed. TestCommand objects register when they are
 * constructed and leave the registry when destroyed, so a test declares the commands it needs as
 * locals. The registry is one shared instance that also holds other commands; tests therefore use
 * name prefixes of their own or work out expected values from Count() and Entries(). Printed text
 * is checked by capturing stdout.
 */
#include "bkcommand.h"
#include "bknumberargument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Returns a copy of the words, since the argument object ends with this function.
Words Split(const char* line)
{
    BkCommandArgs args(line);
    return args.Words();
}

// A command that records its calls and returns a fixed result.
class TestCommand : public BkCommand {
public:
    // The base constructor enters the name in the registry, so declaring an object is enough to
    // make it callable. A result of 1 stands for success and 0 for a refusal.
    TestCommand(const char* name, const char* help, BkInt32 result = 1) : BkCommand(name, help), m_result(result) {}
    BkInt32 Execute(BkCommandArgs& args) override
    {
        ++calls;
        // The words are copied because the arguments belong to the caller and may be gone when the
        // test looks at them.
        last = args.Words();
        return m_result;
    }
    int calls = 0;
    Words last;

private:
    BkInt32 m_result;
};

// gtest allows one stdout capture at a time, so the function passed in must not capture on its
// own.
std::string Capture(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

BkCommandRegistry& Registry() { return *BkCommandRegistry::Instance(); }

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(CommandArgs, SplitsWordsKeepingQuotesAndBrackets)
{
    struct Case {
        const char* line;
        Words words;
    };
    // Blanks split words only outside quotes and brackets, and the quotes and brackets stay in the
    // word. In the row with "it's", the apostrophe opens a second kind of quote that is never
    // closed, so the blank and the "l" join the word. An unclosed bracket likewise takes the rest
    // of the line.
    const Case cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"  help   all\t", {"help", "all"}},
        {"a 'b c' d", {"a", "'b c'", "d"}},
        {"f (1, 2)", {"f", "(1, 2)"}},
        {"x ) y", {"x", ")", "y"}},                              // a stray closer opens nothing
        {"SetBkString S \"two words\"", {"SetBkString", "S", "\"two words\""}},
        {"g [a b]{c d} e", {"g", "[a b]{c d}", "e"}},
        {"h ((a) b) c", {"h", "((a) b)", "c"}},                  // nesting counts
        {"k \"it's\" l", {"k", "\"it's\" l"}},                   // a quote inside quotes still toggles
        {"tab\tseparated\twords", {"tab", "separated", "words"}},
        {"unclosed (a b c", {"unclosed", "(a b c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.line), c.words) << "line: " << c.line;
}

TEST(NumberArguments, OnlyAWholeWordFiniteNumberInRangeIsTaken)
{
    struct Case {
        const char* word;
        bool real, whole;  // taken as a float, taken as a whole number in -5..5
        double value;
    };
    // 3.4e38 lies just under the largest float, while 3.5e38 fits a double but not a float and is
    // refused. 6 and -6 are good floats just outside the whole-number range.
    const Case cases[] = {
        {"2", true, true, 2.0},        {"-5", true, true, -5.0},      {"1e0", true, true, 1.0},
        {"0x3", true, true, 3.0},      {"1.5", true, false, 1.5},     {"6", true, false, 6.0},
        {"-6", true, false, -6.0},     {"3.4e38", true, false, 3.4e38}, {"3.5e38", false, false, 0.0},
        {"nan", false, false, 0.0},    {"-inf", false, false, 0.0},   {"1e999", false, false, 0.0},
        {"12abc", false, false, 0.0},  {"", false, false, 0.0},       {"two", false, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        BkCommandArgs args;
        // The first word is the command name, which the refusal messages start with. The words are
        // added one by one because splitting a line of blanks gives no words, so it could not
        // supply the empty one.
        args.Add("cmd");
        args.Add(c.word);
        float real = 7.0f;
        // 7 lies outside -5..5, so it can only remain if a refused argument leaves the target
        // alone.
        BkInt32 whole = 7;
        testing::internal::CaptureStdout();
        EXPECT_EQ(BkReadFloatArgument(args, 1, &real), c.real);
        EXPECT_EQ(BkReadInt32Argument(args, 1, -5, 5, &whole), c.whole);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FLOAT_EQ(real, c.real ? float(c.value) : 7.0f);
        EXPECT_EQ(whole, c.whole ? BkInt32(c.value) : 7);
        std::string expected;
        // Each reader prints its own line on refusal, in the order of the calls: "1.5" gives only
        // the second line, "two" gives both.
        if (!c.real)
            expected += std::string("cmd: ") + c.word + " is not a number from -3.40282347e+38 to 3.40282347e+38\n";
        if (!c.whole)
            expected += std::string("cmd: ") + c.word + " is not a whole number from -5 to 5\n";
        EXPECT_EQ(printed, expected);
    }
    // A missing argument is refused the same way.
    BkCommandArgs bare("cmd");
    float real = 7.0f;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(BkReadFloatArgument(bare, 1, &real));
    // The missing word prints as nothing, which leaves two blanks after the colon.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cmd:  is not a number from -3.40282347e+38 to 3.40282347e+38\n");
    EXPECT_EQ(real, 7.0f);
}

TEST(CommandArgs, NestingCountersStopAtFifteen)
{
    // Sixteen openers count as fifteen: fifteen closers end the nesting.
    const std::string line = "w " + std::string(16, '(') + std::string(15, ')') + " z";
    // If all sixteen openers counted, one level would still be open after fifteen closers and " z"
    // would join the word.
    EXPECT_EQ(Split(line.c_str()), (Words{"w", std::string(16, '(') + std::string(15, ')'), "z"}));
}

// The registry's codes run against those of the commands: 0 means the command ran and accepted, 1
// that it refused by returning 0, and 2 that no such name exists.
TEST(CommandRegistry, DispatchResults)
{
    TestCommand ok("zt_ok", "ok help", 1);
    TestCommand bad("zt_bad", "bad help text", 0);

    BkCommandArgs okArgs("zt_ok one \"two three\"");
    EXPECT_EQ(Registry().Execute(okArgs), 0);
    EXPECT_EQ(ok.calls, 1);
    EXPECT_EQ(ok.last, (Words{"zt_ok", "one", "\"two three\""}));

    // A refusal prints the command's help listing and gives 1.
    BkCommandArgs badArgs("zt_bad x");
    std::string out = Capture([&] { EXPECT_EQ(Registry().Execute(badArgs), 1); });
    EXPECT_EQ(bad.calls, 1);
    // A listing holds the name, two blanks, the help text and an empty line.
    EXPECT_EQ(out, "zt_bad  bad help text\n\n");

    // Unknown names: 2, silent from Execute; ExecuteLine says so.
    BkCommandArgs unknown("ZT_OK");  // names are case-sensitive
    // Execute leaves reporting an unknown name to its caller; ExecuteLine prints the message
    // itself.
    out = Capture([&] { EXPECT_EQ(Registry().Execute(unknown), 2); });
    EXPECT_EQ(out, "");
    out = Capture([&] { EXPECT_EQ(Registry().ExecuteLine("zt_nothing 1 2"), 2); });
    EXPECT_EQ(out, "unknown cmd \n");
    out = Capture([&] { EXPECT_EQ(Registry().ExecuteLine("zt_ok"), 0); });
    EXPECT_EQ(out, "");
}

TEST(CommandRegistry, DuplicateNameKeepsTheFirstAndRegistrationFollowsLifetime)
{
    // Other commands are registered as well, so the counts are compared with this starting value.
    const size_t before = Registry().Count();
    {
        TestCommand first("zt_dup", "first");
        TestCommand second("zt_dup", "second");
        // Two objects with one name add a single entry, and the second never becomes reachable by
        // that name.
        EXPECT_EQ(Registry().Count(), before + 1);
        EXPECT_EQ(Registry().Find("zt_dup"), &first);
        // Inserting a taken name gives null and leaves the entry as it was.
        EXPECT_EQ(Registry().Insert("zt_dup", &second), nullptr);
        BkCommandArgs args("zt_dup");
        Registry().Execute(args);
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(second.calls, 0);
    }
    // Once both objects are gone the name is too, so the registry keeps no pointer to a destroyed
    // command.
    EXPECT_EQ(Registry().Find("zt_dup"), nullptr);
    EXPECT_EQ(Registry().Count(), before);
}

TEST(CommandRegistry, DumpNumberOfCommands)
{
    const std::string out = Capture([] { EXPECT_EQ(Registry().ExecuteLine("DumpNumberOfCommands"), 0); });
    EXPECT_EQ(out, std::to_string(Registry().Count()) + " \n");
}

TEST(HelpCommand, FilterMatchesNamesAndHelpTexts)
{
    TestCommand a("zt_alpha", "first of the zt family");
    TestCommand b("zt_beta", "mentions QQmarker in its help");
    TestCommand c("zt_gamma", "nothing");

    // Filter found only in a help text.
    std::string out = Capture([] { EXPECT_EQ(Registry().ExecuteLine("help QQmarker"), 0); });
    // The whole output is compared, so the marker word must not occur in the name or help of any
    // other command.
    EXPECT_EQ(out, "zt_beta  mentions QQmarker in its help\n\n");
    // Filter found in names, case-sensitive, listed in name order.
    out = Capture([] { Registry().ExecuteLine("help zt_"); });
    EXPECT_EQ(out, "zt_alpha  first of the zt family\n\nzt_beta  mentions QQmarker in its help\n\n"
                   "zt_gamma  nothing\n\n");
    out = Capture([] { Registry().ExecuteLine("help ZT_"); });
    EXPECT_EQ(out, "");
}

TEST(HelpCommand, TwoWordsRefusedSoHelpListsItself)
{
    // The output is searched, not compared whole, because other commands that mention "help" may
    // be listed as well.
    const std::string out = Capture([] { EXPECT_EQ(Registry().ExecuteLine("help a b"), 1); });
    // The refusal runs "help help": every command whose name or help holds "help".
    EXPECT_NE(out.find("help  help {string}  Send the list of all commands matching {string} to the debug window. "
                       "\"help all\" return all registered commands.\n\n"),
              std::string::npos);
}

TEST(HelpCommand, ListsAreLimitedToTwentyExceptAll)
{
    // The registry keeps pointers to the commands, so each one is allocated on its own; objects
    // held directly in the vector would move when it grows.
    std::vector<std::unique_ptr<TestCommand>> many;
    for (int i = 0; i < 25; ++i) {
        char name[32];
        // Two digits make name order equal number order, so zt_many19 is the twentieth match and
        // zt_many20 the first one cut off.
        std::snprintf(name, sizeof(name), "zt_many%02d", i);
        many.push_back(std::make_unique<TestCommand>(name, "many"));
    }
    // Without a filter: the first twenty in name order, one line each.
    std::string expected;
    int listed = 0;
    // The expected text is built from the registry itself, because other commands may sort before
    // these. The loop writes twenty entries and stops at the next; the 25 commands above make sure
    // that the limit is reached.
    for (const auto& [name, entry] : Registry().Entries()) {
        if (listed++ == 20)
            break;
        expected += name + "  " + entry.command->Help() + "\n";
    }
    std::string out = Capture([] { Registry().ExecuteLine("help"); });
    EXPECT_EQ(out, expected + "Number of commands exceeds 20 commands\n");

    out = Capture([] { Registry().ExecuteLine("help zt_many"); });
    // A filtered listing puts an empty line after each entry, while the plain and "all" listings
    // do not.
    EXPECT_EQ(CountOf(out, "  many\n\n"), 20);
    EXPECT_NE(out.find("zt_many19  many"), std::string::npos);
    EXPECT_EQ(out.find("zt_many20"), std::string::npos);
    EXPECT_NE(out.find("Number of commands exceeds 20 commands\n"), std::string::npos);

    expected.clear();
    for (const auto& [name, entry] : Registry().Entries())
        expected += name + "  " + entry.command->Help() + "\n";
    out = Capture([] { Registry().ExecuteLine("help all"); });
    // "all" works as a keyword, not as a filter: every entry appears and no limit line follows.
    EXPECT_EQ(out, expected);

    // Fewer than twenty matches: no limit line.
    out = Capture([] { Registry().ExecuteLine("help zt_many0"); });
    // The prefix matches zt_many00 to zt_many09, which makes ten.
    EXPECT_EQ(CountOf(out, "  many\n\n"), 10);
    EXPECT_EQ(out.find("exceeds"), std::string::npos);
}

TEST(CommandRegistry, CompletionNoneOneManyAndTooMany)
{
    TestCommand a("zc_setalpha", "");
    TestCommand b("zc_setalps", "");
    TestCommand c("zc_setbeta", "");
    TestCommand d("zc_unique", "");

    std::string result;
    std::string out = Capture([&] { result = Registry().Complete("zc_nope"); });
    // Without a match the typed text comes back unchanged, so a caller can use the result as the
    // new input in every case.
    EXPECT_EQ(result, "zc_nope");
    EXPECT_EQ(out, "\n no matching command");

    out = Capture([&] { result = Registry().Complete("zc_u"); });
    // A single match is completed in full and prints nothing.
    EXPECT_EQ(result, "zc_unique");
    EXPECT_EQ(out, "");

    out = Capture([&] { result = Registry().Complete("zc_s"); });
    EXPECT_EQ(result, "zc_set");  // the longest common beginning
    // Each match starts with a line break and none ends with one, so the output begins on a fresh
    // line below the typed text.
    EXPECT_EQ(out, "\n zc_setalpha\n zc_setalps\n zc_setbeta");

    out = Capture([&] { result = Registry().Complete("zc_setal"); });
    // Only zc_setalpha and zc_setalps still match, and they share one more letter, the "p".
    EXPECT_EQ(result, "zc_setalp");

    std::vector<std::unique_ptr<TestCommand>> many;
    for (int i = 0; i < 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "zs%02d", i);
        many.push_back(std::make_unique<TestCommand>(name, ""));
    }
    out = Capture([&] { result = Registry().Complete("zs"); });
    EXPECT_EQ(result, "zs");
    // With 25 matches the names are replaced by this one message.
    EXPECT_EQ(out, "\n too many matching command");
    // Nineteen matches still list.
    out = Capture([&] { result = Registry().Complete("zs0"); });
    EXPECT_EQ(result, "zs0");
    // zs00 to zs09 are ten matches, few enough to be listed; their last digits differ, so nothing
    // is added to "zs0".
    EXPECT_EQ(CountOf(out, "\n zs0"), 10);
}

TEST(DumpMemoryCommand, UnknownSelectorGetsTheHelpLine)
{
    const std::string out = Capture([] { EXPECT_EQ(Registry().ExecuteLine("dumpmemory NOPE"), 1); });
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test of how the output begins.
    EXPECT_EQ(out.rfind("dumpmemory  dumps memory info.", 0), 0u);
}
