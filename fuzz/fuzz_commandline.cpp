// Fuzz target: console text from outside the program. The bytes are read as
// a command file by the tokenizer, each line the way `source` hands it to the
// command-line splitter, the whole input as one typed command line, and as
// terminal input by the console's key decoder. Each checks its own limits.
#include "bkcommand.h"
#include "bktokenizer.h"

#include "host/console.h"

#include "fuzz_common.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckWords(const char* line)
{
    BkCommandArgs args(line);
    size_t total = 0;
    for (const BkString& word : args.Words()) {
        Check(!word.empty());
        total += word.size();
    }
    Check(total <= std::strlen(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BkTokenizer tokenizer("fuzz", data, size);
    BkInt32 lastCounter = tokenizer.GetLineCounter();
    char line[BkTokenizer::kMaxLineCopy + 1];
    while (tokenizer.NextLine()) {
        const int count = tokenizer.GetTokenCount();
        Check(count >= 1 && count <= BkTokenizer::kMaxTokens);
        for (int i = 0; i < count; ++i)
            Check(std::strlen(tokenizer.GetToken(i)) <= size_t(BkTokenizer::kMaxTokenLength));
        Check(tokenizer.GetToken(count) == nullptr);
        Check(tokenizer.GetLineCounter() > lastCounter);  // every line moves on
        lastCounter = tokenizer.GetLineCounter();
        Check(lastCounter <= BkInt32(size) + 2);
        tokenizer.GetLine(line);
        Check(std::strlen(line) <= size_t(BkTokenizer::kMaxLineCopy));
        CheckWords(line);
    }
    Check(!tokenizer.NextLine());

    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckWords(text.c_str());

    host::KeyDecoder keys;
    keys.Feed(text.data(), text.size());
    while (keys.Available()) {
        const int code = keys.Next();
        Check(code >= 0 && code <= 255);
        if (code == host::key::kExtended || code == host::key::kFunction)
            Check(keys.Available());  // a prefix always comes with its code
    }
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "# start-up settings\n"
        "SetBkInt32 MODE_WIDTH 800\n"
        "SetBkInt32 MODE_HEIGHT 600\n"
        "SetBkBool FULLSCREEN FALSE\n"
        "SetBkReal KePanEnvFactor 0.5\n"
        "SetBkString RESOURCE_MANAGER_LOCKING_FLAGS_PATH \"locks dir\"\n"
        "source other.ini\n"
        "",
        "Get FOO\033[A\033[D\033OP\033[15~\033[1;5C\177\011\015\033\033x\033[",
        "help all\n"
        "SetBkString S (a b) [c d] {e f} 'g h' \"i j\"\n"
        "x ) y\n"
        "\011f (1, 2)\n"
        "",
        "ID_LIFE_TEX textures\\life.png 0\n"
        "EX_SHOCK_SPHERE_W3DOBJECT (models\\shock.dff, 12) \"a b, c\"\n"
        "#ID_OFF_TEX off.png\n"
        "foo(1,2) bar (1 2) \"x(y)\"\015\n"
        "last line without feed",
    };
}
