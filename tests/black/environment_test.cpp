/*
 * Checks a store of named, typed variables by two routes: the static BkEnvironment calls, and text
 * commands run through BkCommandRegistry. Exec links the two by running one command line and
 * returning what it printed, so a test can match the message and then look into the store with
 * Find or a getter. The store outlives a single test, so the fixture erases a fixed list of names
 * after each one. The first set of a name holds until that name is erased, and many expectations
 * depend on that order of calls.
 */
#include "bkcommand.h"
#include "bkenvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Googletest allows one stdout capture at a time, so calls must not nest. The text comes back with
// its newlines, so an exact match on "" means the command printed nothing at all.
std::string Exec(const char* line, BkInt32* result = nullptr)
{
    testing::internal::CaptureStdout();
    BkInt32 r = BkCommandRegistry::Instance()->ExecuteLine(line);
    if (result)
        *result = r;
    return testing::internal::GetCapturedStdout();
}

// Each test uses its own names and erases them, so tests stay independent.
struct Environment : testing::Test {
    // A name that a test sets must be in this list, or its value leaks into later tests and makes
    // their first set return 0. Erasing a name that was never set just returns 0, so the whole
    // list can run every time.
    void TearDown() override
    {
        for (const char* n : {"EV_A", "EV_B", "EV_C", "EV_D", "MODE_WIDTH", "X", "F", "S", "Q"})
            BkEnvironment::Erase(n);
    }
};

const char* kSetHelp = "{variableName}, {value} . Set the environment variable to a given value";

}  // namespace

TEST_F(Environment, FirstSetWinsWhateverTheTypeUntilErased)
{
    EXPECT_EQ(BkEnvironment::SetInt32("EV_A", 800), 1);
    EXPECT_EQ(BkEnvironment::SetInt32("EV_A", 1024), 0);
    // The name alone decides: a set of another type is refused as well, and the int32 800 stays
    // readable.
    EXPECT_EQ(BkEnvironment::SetString("EV_A", "x"), 0);
    EXPECT_EQ(BkEnvironment::SetReal("EV_A", 1.0f), 0);
    EXPECT_EQ(BkEnvironment::SetBool("EV_A", 1), 0);
    BkInt32 v = 0;
    EXPECT_EQ(BkEnvironment::GetInt32("EV_A", v), 1);
    EXPECT_EQ(v, 800);
    // Erase returns 1 only when there was a variable to remove. It frees the name, so the 1024
    // refused above is accepted below.
    EXPECT_EQ(BkEnvironment::Erase("EV_A"), 1);
    EXPECT_EQ(BkEnvironment::Erase("EV_A"), 0);
    EXPECT_EQ(BkEnvironment::SetInt32("EV_A", 1024), 1);
    EXPECT_EQ(BkEnvironment::GetInt32("EV_A", v), 1);
    EXPECT_EQ(v, 1024);
    // Names are case-sensitive.
    EXPECT_EQ(BkEnvironment::GetInt32("ev_a", v), 0);
}

TEST_F(Environment, GettersReadOnlyTheirOwnTypeAndLeaveDefaultsAlone)
{
    ASSERT_EQ(BkEnvironment::SetReal("EV_A", 1.5f), 1);
    ASSERT_EQ(BkEnvironment::SetString("EV_B", "hello world"), 1);
    ASSERT_EQ(BkEnvironment::SetBool("EV_C", 7), 1);
    ASSERT_EQ(BkEnvironment::SetInt32("EV_D", -42), 1);

    // These starting values differ from what is stored, so a getter that wrote its output despite
    // a type mismatch would show up. For the bool, 5 is neither 0 nor 1.
    BkInt32 i = 99;
    BkReal r = 9.0f;
    BkBool b = 5;
    BkString s = "default";
    EXPECT_EQ(BkEnvironment::GetInt32("EV_A", i), 0);
    EXPECT_EQ(i, 99);
    EXPECT_EQ(BkEnvironment::GetReal("EV_D", r), 0);
    EXPECT_EQ(r, 9.0f);
    EXPECT_EQ(BkEnvironment::GetString("EV_C", s), 0);
    EXPECT_EQ(s, "default");
    EXPECT_EQ(BkEnvironment::GetBool("EV_B", b), 0);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(BkEnvironment::GetBool("MISSING", b), 0);

    EXPECT_EQ(BkEnvironment::GetReal("EV_A", r), 1);
    EXPECT_EQ(r, 1.5f);
    EXPECT_EQ(BkEnvironment::GetString("EV_B", s), 1);
    EXPECT_EQ(s, "hello world");
    EXPECT_EQ(BkEnvironment::GetBool("EV_C", b), 1);
    // The 7 set above reads back as 1, since a nonzero bool is stored as "1".
    EXPECT_EQ(b, 1);
    EXPECT_EQ(BkEnvironment::GetInt32("EV_D", i), 1);
    EXPECT_EQ(i, -42);

    // Values are kept as text: reals through "%f", bools as 0 or 1.
    BkString text;
    BkInt32 type = 0;
    ASSERT_EQ(BkEnvironment::Find("EV_A", &text, &type), 1);
    EXPECT_EQ(text, "1.500000");
    EXPECT_EQ(type, BkEnvironment::kReal);
    ASSERT_EQ(BkEnvironment::Find("EV_C", &text, &type), 1);
    EXPECT_EQ(text, "1");
    EXPECT_EQ(type, BkEnvironment::kBool);
}

TEST_F(Environment, SetCommandsConvertLikeTheRunTime)
{
    EXPECT_EQ(Exec("SetBkReal X 1.5"), "");
    EXPECT_EQ(Exec("Get X"), "X=1.500000\n");
    EXPECT_EQ(Exec("SetBkInt32 EV_A -12"), "");
    EXPECT_EQ(Exec("Get EV_A"), "EV_A=-12\n");
    // The largest int32 needs 31 bits; a conversion passing through a 32-bit float would round it
    // to 2147483648.
    EXPECT_EQ(Exec("SetBkInt32 EV_C 2147483647"), "");
    EXPECT_EQ(Exec("Get EV_C"), "EV_C=2147483647\n");
    // An integer that is no whole number an int32 holds is refused the same
    // way, and nothing is set.
    for (const char* word : {"12abc", "words", "99999999999", "-2147483649", "1.5", "nan", "inf", "3e38"}) {
        SCOPED_TRACE(word);
        const std::string out = Exec((std::string("SetBkInt32 EV_B ") + word).c_str());
        // Position 0 means the output starts with this message; the wording of the range after
        // "from" is left open.
        EXPECT_EQ(out.find(std::string("SetBkInt32: ") + word + " is not a whole number from"), 0u) << out;
        // Find takes null for both outputs, which makes it a plain existence check.
        EXPECT_EQ(BkEnvironment::Find("EV_B", nullptr, nullptr), 0);
    }
    // A real that is no finite 32-bit number is refused with a line, and
    // nothing is set: a tunable from a command file is never NaN or infinite.
    for (const char* word : {"1e300", "nan", "inf", "-inf", "words", "1.5x"}) {
        SCOPED_TRACE(word);
        const std::string out = Exec((std::string("SetBkReal EV_D ") + word).c_str());
        EXPECT_EQ(out.find(std::string("SetBkReal: ") + word + " is not a number from"), 0u) << out;
        EXPECT_EQ(BkEnvironment::Find("EV_D", nullptr, nullptr), 0);
    }
    // Close to the float limit of about 3.4e38 but still finite. As "%f" text it takes 47
    // characters, which the stored value must hold uncut to read back equal.
    EXPECT_EQ(Exec("SetBkReal EV_D -3e38"), "");
    BkReal r = 0;
    EXPECT_EQ(BkEnvironment::GetReal("EV_D", r), 1);
    EXPECT_EQ(r, -3e38f);
}

TEST_F(Environment, CommandMessages)
{
    EXPECT_EQ(Exec("SetBkInt32 MODE_WIDTH 800"), "");
    EXPECT_EQ(Exec("SetBkInt32 MODE_WIDTH 1024"), "environment variable MODE_WIDTH already exists.\n");
    EXPECT_EQ(Exec("Get MODE_WIDTH"), "MODE_WIDTH=800\n");
    EXPECT_EQ(Exec("EraseEnvironmentVariable MODE_WIDTH"), "");
    EXPECT_EQ(Exec("EraseEnvironmentVariable MODE_WIDTH"), "variable MODE_WIDTH doesn't exist\n");
    EXPECT_EQ(Exec("SetBkInt32 MODE_WIDTH 1024"), "");
    EXPECT_EQ(Exec("Get MODE_WIDTH"), "MODE_WIDTH=1024\n");
    EXPECT_EQ(Exec("Get NOPE"), "variable NOPE doesn't exist\n");

    EXPECT_EQ(Exec("SetBkBool F true"), "invalid value for Boolean variable F \n Bool value are TRUE or FALSE\n");
    EXPECT_EQ(BkEnvironment::Find("F", nullptr, nullptr), 0);
    EXPECT_EQ(Exec("SetBkBool F FALSE"), "");
    EXPECT_EQ(Exec("Get F"), "F=0\n");
    // F holds 0 here but still counts as set, so the refusal depends on existence, not on the
    // value.
    EXPECT_EQ(Exec("SetBkBool F TRUE"), "environment variable F already exists.\n");

    // Strings with blanks need quotes or brackets, which belong to the value.
    EXPECT_EQ(Exec("SetBkString S \"two words\""), "");
    EXPECT_EQ(Exec("Get S"), "S=\"two words\"\n");
    EXPECT_EQ(Exec("SetBkString Q (a b)"), "");
    EXPECT_EQ(Exec("Get Q"), "Q=(a b)\n");
    // Without quotes the value splits into two words, so the count is wrong and the help is
    // printed instead.
    EXPECT_EQ(Exec("SetBkString EV_A two words").find("SetBkString  " + std::string(kSetHelp)), 0u);
    EXPECT_EQ(BkEnvironment::Find("EV_A", nullptr, nullptr), 0);
}

TEST_F(Environment, WrongWordCountsGetTheHelpAndChangeNothing)
{
    struct Case {
        const char* line;
        const char* help;
    };
    const Case cases[] = {
        {"SetBkString EV_A", "SetBkString  {variableName}, {value} . Set the environment variable to a given value\n\n"},
        {"SetBkReal EV_A 1 2", "SetBkReal  {variableName}, {value} . Set the environment variable to a given value\n\n"},
        {"SetBkInt32", "SetBkInt32  {variableName}, {value} . Set the environment variable to a given value\n\n"},
        {"SetBkBool EV_A", "SetBkBool  {variableName}, {value} . Set the environment variable to a given value\n\n"},
        {"Get", "Get  {variableName},  Get the environment variable \n\n"},
        {"Get EV_A EV_B", "Get  {variableName},  Get the environment variable \n\n"},
        {"EraseEnvironmentVariable", "EraseEnvironmentVariable  {variablename} Erase an environment variable\n\n\n"},
    };
    for (const Case& c : cases) {
        // Starting at -1 proves that the 1 came from ExecuteLine, which returns it even when the
        // word count is refused.
        BkInt32 result = -1;
        const std::string out = Exec(c.line, &result);
        EXPECT_EQ(result, 1) << c.line;
        // The help listing of "help <name>" holds every command whose name or
        // help contains the name; the refused command's own entry is there.
        EXPECT_NE(out.find(c.help), std::string::npos) << c.line << "\n" << out;
    }
    EXPECT_EQ(BkEnvironment::Find("EV_A", nullptr, nullptr), 0);
}

TEST_F(Environment, DumpListsEveryVariableInNameOrder)
{
    // Set in the order B, A, C, so a dump in insertion order would fail.
    BkEnvironment::SetString("EV_B", "b");
    BkEnvironment::SetInt32("EV_A", 1);
    BkEnvironment::SetReal("EV_C", 0.25f);
    const std::string out = Exec("DumpEnvironmentVariables any words");
    const size_t a = out.find("EV_A=1\n"), b = out.find("EV_B=b\n"), c = out.find("EV_C=0.250000\n");
    // These must stop the test: npos is the largest size_t, so a missing EV_C would still pass the
    // b < c comparison.
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}
