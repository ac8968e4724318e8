/*
 * Keeps named settings as text with a type tag, and offers them to code through BkEnvironment and
 * to command files through the console commands below. Each setter turns its value into text and
 * passes it to Set, which refuses names already present; the typed getters go through Lookup,
 * which also demands the matching type, and parse the text again on each call. To change a value,
 * erase the name first and then set it. The map is shared by the whole process and has no lock.
 */
#include "bkenvironment.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bklink.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

BK_LINK_HOOK(bkenvironment)

namespace {

struct Variable {
    BkString text;
    BkInt32 type;
};

// Built on first use, so commands run from static initialisers find it.
std::map<BkString, Variable>& Store()
{
    static std::map<BkString, Variable> store;
    return store;
}

BkInt32 Set(const char* name, BkString text, BkInt32 type)
{
    if (!name)
        return 0;
    auto& store = Store();
    if (store.find(name) != store.end())
        return 0;
    store.emplace(name, Variable{std::move(text), type});
    return 1;
}

const Variable* Lookup(const char* name, BkInt32 type)
{
    if (!name)
        return nullptr;
    auto& store = Store();
    auto it = store.find(name);
    // A wrong type looks the same to the caller as a missing name, so a getter for reals does not
    // see a variable stored as an int32.
    if (it == store.end() || it->second.type != type)
        return nullptr;
    // Points into the map and holds until the variable is erased; the getters copy from it at
    // once.
    return &it->second;
}

}  // namespace

BkInt32 BkTextToInt32(const char* text)
{
    // Parsed in a wider type so that the limits can be tested: "3000000000" becomes 2147483647.
    // Trailing letters are ignored, so "12abc" gives 12.
    const long long v = std::strtoll(text ? text : "", nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return BkInt32(v);
}

BkReal BkTextToReal(const char* text)
{
    const double v = std::strtod(text ? text : "", nullptr);
    // Converting a finite double beyond float's range is undefined, so "1e39" is turned into
    // infinity by hand. Infinities and NaN pass on to the plain conversion.
    if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX))
        return v > 0 ? HUGE_VALF : -HUGE_VALF;
    return BkReal(v);
}

BkInt32 BkEnvironment::SetString(const char* name, const char* value)
{
    // A null value is stored as an empty text, not refused.
    return Set(name, value ? value : "", kString);
}

BkInt32 BkEnvironment::SetReal(const char* name, BkReal value)
{
    // Spares the formatting when the name is taken. A null name passes this test and is refused by
    // Set.
    if (Find(name, nullptr, nullptr))
        return 0;
    // Ample: the largest float in this format takes 39 digits, a point and six decimals.
    char text[512];
    // Six decimals are kept, so 0.0000001 is stored as 0.000000 and reads back as 0.
    std::snprintf(text, sizeof(text), "%f", double(value));
    return Set(name, text, kReal);
}

BkInt32 BkEnvironment::SetInt32(const char* name, BkInt32 value)
{
    if (Find(name, nullptr, nullptr))
        return 0;
    return Set(name, std::to_string(value), kInt32);
}

BkInt32 BkEnvironment::SetBool(const char* name, BkBool value)
{
    if (Find(name, nullptr, nullptr))
        return 0;
    return Set(name, value ? "1" : "0", kBool);
}

BkInt32 BkEnvironment::GetString(const char* name, BkString& value)
{
    const Variable* v = Lookup(name, kString);
    if (!v)
        return 0;
    value = v->text;
    return 1;
}

BkInt32 BkEnvironment::GetReal(const char* name, BkReal& value)
{
    const Variable* v = Lookup(name, kReal);
    if (!v)
        return 0;
    value = BkTextToReal(v->text.c_str());
    return 1;
}

BkInt32 BkEnvironment::GetInt32(const char* name, BkInt32& value)
{
    const Variable* v = Lookup(name, kInt32);
    if (!v)
        return 0;
    value = BkTextToInt32(v->text.c_str());
    return 1;
}

BkInt32 BkEnvironment::GetBool(const char* name, BkBool& value)
{
    const Variable* v = Lookup(name, kBool);
    if (!v)
        return 0;
    value = BkTextToInt32(v->text.c_str()) != 0 ? 1 : 0;
    return 1;
}

BkInt32 BkEnvironment::Erase(const char* name)
{
    if (!name)
        return 0;
    // Frees the name for a new value of any type.
    return Store().erase(name) ? 1 : 0;
}

BkInt32 BkEnvironment::Find(const char* name, BkString* text, BkInt32* type)
{
    if (!name)
        return 0;
    auto& store = Store();
    auto it = store.find(name);
    if (it == store.end())
        return 0;
    // Both outputs are optional, which lets the setters use Find as a plain test for existence.
    if (text)
        *text = it->second.text;
    if (type)
        *type = it->second.type;
    return 1;
}

// ---------------------------------------------------------------------------
// Console commands.

namespace {

#define BK_SET_HELP "{variableName}, {value} . Set the environment variable to a given value"

void SayExists(const BkString& name) { std::printf("environment variable %s already exists.\n", name.c_str()); }

}  // namespace

BK_COMMAND(CmdSetBkString, "SetBkString", BK_SET_HELP)
{
    // The command word counts as an argument, so 3 means a name and a value.
    if (args.Count() != 3)
        return 0;
    // A name already taken only prints a line; the command still returns 1, and 0 is left for a
    // wrong number of arguments.
    if (!BkEnvironment::SetString(args[1].c_str(), args[2].c_str()))
        SayExists(args[1]);
    return 1;
}

BK_COMMAND(CmdSetBkReal, "SetBkReal", BK_SET_HELP)
{
    // A word that is no finite number is refused with a line, as every
    // command's number is: a tunable read from a command file must not be NaN.
    float value = 0.0f;
    // The count is tested first, so argument 2 is read only when it is there.
    if (args.Count() != 3 || !BkReadFloatArgument(args, 2, &value))
        return 0;
    if (!BkEnvironment::SetReal(args[1].c_str(), value))
        SayExists(args[1]);
    return 1;
}

BK_COMMAND(CmdSetBkInt32, "SetBkInt32", BK_SET_HELP)
{
    // A whole number that an int32 holds, or nothing is set, as for reals.
    BkInt32 value = 0;
    if (args.Count() != 3 || !BkReadInt32Argument(args, 2, INT32_MIN, INT32_MAX, &value))
        return 0;
    if (!BkEnvironment::SetInt32(args[1].c_str(), value))
        SayExists(args[1]);
    return 1;
}

BK_COMMAND(CmdSetBkBool, "SetBkBool", BK_SET_HELP)
{
    if (args.Count() != 3)
        return 0;
    BkBool value;
    // Only these exact capitals are accepted; "true" or "1" is reported as invalid and nothing is
    // set.
    if (args[2] == "TRUE") {
        value = 1;
    } else if (args[2] == "FALSE") {
        value = 0;
    } else {
        std::printf("invalid value for Boolean variable %s \n Bool value are TRUE or FALSE\n", args[1].c_str());
        return 1;
    }
    if (!BkEnvironment::SetBool(args[1].c_str(), value))
        SayExists(args[1]);
    return 1;
}

BK_COMMAND(CmdGet, "Get", "{variableName},  Get the environment variable ")
{
    if (args.Count() != 2)
        return 0;
    BkString text;
    // Looks the name up without regard to type and prints the text as stored.
    if (BkEnvironment::Find(args[1].c_str(), &text, nullptr))
        std::printf("%s=%s\n", args[1].c_str(), text.c_str());
    else
        std::printf("variable %s doesn't exist\n", args[1].c_str());
    return 1;
}

BK_COMMAND(CmdDumpEnvironmentVariables, "DumpEnvironmentVariables", "Dump all the environment variables")
{
    // The map is ordered, so the dump comes out sorted by name.
    for (const auto& [name, variable] : Store())
        std::printf("%s=%s\n", name.c_str(), variable.text.c_str());
    return 1;
}

BK_COMMAND(CmdEraseEnvironmentVariable, "EraseEnvironmentVariable", "{variablename} Erase an environment variable\n")
{
    if (args.Count() != 2)
        return 0;
    if (!BkEnvironment::Erase(args[1].c_str()))
        std::printf("variable %s doesn't exist\n", args[1].c_str());
    return 1;
}
