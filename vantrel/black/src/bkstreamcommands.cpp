/*
 * Runs console commands that build or read one engine file step by step through a single shared
 * file stream. A create or open command replaces the stream, the chunk, store and load commands
 * then act at its current position, and closing destroys it. Chunk commands must therefore be
 * typed in the order in which the file is laid out. Command objects register themselves by name
 * during static initialisation, so that callers wanting a result text can look them up and run
 * them with a result holder.
 */
#include "bkstreamcommands.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkstream.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

BK_LINK_HOOK(bkstreamcommands)

namespace {

BkFileStream* g_stream = nullptr;
BkInt32 g_verbose = 1;
bool g_exitRegistered = false;

// The map is a local static because the command objects fill it from their constructors during
// static initialisation. The first constructor to call this creates the map, whatever order the
// objects are built in.
std::map<BkString, BkStreamTestCommand*>& Commands()
{
    static std::map<BkString, BkStreamTestCommand*> commands;
    return commands;
}

// Destroying the stream also closes its file. Resetting the pointer lets Initialised report the
// missing stream, and makes a second call, such as the one at exit, do nothing.
void DeleteStream()
{
    delete g_stream;
    g_stream = nullptr;
}

// The old stream is destroyed before the new one is made, so its file is already closed when the
// caller opens the next one, even under the same name. The exit callback deletes whatever g_stream
// holds at that time, so one registration serves every later stream.
BkFileStream* NewStream()
{
    DeleteStream();
    g_stream = new BkFileStream;
    if (!g_exitRegistered) {
        g_exitRegistered = true;
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(&DeleteStream);
    }
    return g_stream;
}

BkInt32 WrongCount()
{
    std::printf("invalid number of arguments\n");
    return 0;
}

// Callers choose what a missing stream means for their return value: opening and finding a chunk
// return 0, while closing, leaving, storing and loading return 1 after the message.
bool Initialised()
{
    if (g_stream)
        return true;
    std::printf(" Maya stream has not been initiaized\n");
    return false;
}

void SetResult(BkString* result, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats a short number into the result holder, or does nothing when the command was run through
// Execute, which passes null. Text beyond 63 characters would be cut; the longest %d text,
// -2147483648, needs 11.
void SetResult(BkString* result, const char* format, ...)
{
    if (!result)
        return;
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *result = text;
}

// Opens a new test stream on `name` with `mode`; `created` is the verbose
// success line.
void OpenStream(const BkString& name, const char* mode, const char* created)
{
    BkFileStream* stream = NewStream();
    if (g_verbose)
        std::printf("opening file %s\n", name.c_str());
    if (!stream->Open(name.c_str(), mode))
        std::printf("Failed to open maya stream\n");
    else if (g_verbose)
        std::printf("%s", created);
}

// A whole number of a 32-bit word, typed signed or unsigned (-2^31 to
// 2^32 - 1); else the reader's line.
bool ReadWord(const BkCommandArgs& args, size_t index, BkInt64* out)
{
    // The range covers both ways of typing the same 32 bits: -1 and 4294967295 are both accepted
    // and become the same word once the caller casts them down.
    return BkReadInt64Argument(args, index, INT32_MIN, UINT32_MAX, out);
}

// Declares the handler, defines a static command object that registers it, then starts the
// handler's definition, so the braces after the macro are its body. The declaration comes first
// because the object takes the handler's address.
#define BK_STREAM_COMMAND(ident, name, help)                                    \
    BkInt32 ident(BkCommandArgs& args, BkString* result);                       \
    BkStreamTestCommand ident##_command(name, help, &ident);                    \
    BkInt32 ident([[maybe_unused]] BkCommandArgs& args, [[maybe_unused]] BkString* result)

BK_STREAM_COMMAND(CmdToggleMayaVerbose, "ToggleMayaVerbose", "Toggle Maya verbose mode")
{
    g_verbose = !g_verbose;
    return 1;
}

BK_STREAM_COMMAND(CmdBkCreateStream, "BkCreateStream", "{ \"filename\" }. create and open the Maya stream. ")
{
    // The count includes word 0, and arguments start at index 1, so a command with one argument
    // expects 2.
    if (args.Count() != 2)
        return WrongCount();
    // The current stream goes before the name is checked, so a name that is too short returns 0
    // and leaves no stream at all.
    DeleteStream();
    const BkString& word = args[1];
    // One character is dropped below, so at least two are needed for a name to remain.
    if (word.size() < 2)
        return 0;
    for (const BkString& w : args.Words())
        std::printf("%s ", w.c_str());
    // The argument is the file name between double quotes: the first
    // character is dropped, and the closing quote with it when it opened one.
    BkString name = word.substr(1);
    // With the argument "a.bin" in its quotes, substr leaves a.bin followed by the closing quote,
    // and this step removes that quote.
    if (word[0] == '"' && !name.empty() && name.back() == '"')
        name.pop_back();
    OpenStream(name, "wb", "the Maya Stream has been succesfully created and opened\n");
    return 1;
}

BK_STREAM_COMMAND(CmdBkCreateAppendStream, "BkCreateAppendStream", "create and open the Maya stream")
{
    if (args.Count() != 2)
        return WrongCount();
    // The device turns append mode into an update open positioned at the file's end, so chunks
    // added here can still have their headers patched. The name is used exactly as typed, with no
    // quote handling.
    OpenStream(args[1], "ab", "the Maya Stream has been succesfully created and opened in append mode\n");
    return 1;
}

BK_STREAM_COMMAND(CmdBkOpenStreamForReading, "BkOpenStreamForReading", "create and open the Maya stream for reading")
{
    if (args.Count() != 2)
        return WrongCount();
    OpenStream(args[1], "rb", "the Maya Stream has been succesfully created and opened\n");
    return 1;
}

BK_STREAM_COMMAND(CmdBkCloseStream, "BkCloseStream", "close the Maya stream ")
{
    if (args.Count() != 1)
        return WrongCount();
    DeleteStream();
    if (g_verbose)
        std::printf("the Maya Stream has been succesfully closed and destroyed \n");
    return 1;
}

BK_STREAM_COMMAND(CmdBkOpenChunk, "BkOpenChunk", "{chunkID} {minorId} {Version} {Nelements}, open a new chunk ")
{
    if (args.Count() != 5)
        return WrongCount();
    BkInt64 id = 0, minor = 0, version = 0, count = 0;
    // Numbers are parsed before the stream is checked, so a bad argument is reported first.
    // Parsing stops at the first word that fails.
    if (!ReadWord(args, 1, &id) || !ReadWord(args, 2, &minor) || !ReadWord(args, 3, &version) ||
        !ReadWord(args, 4, &count))
        return 0;
    if (!Initialised())
        return 0;
    // The casts keep the low 32 bits, so an id typed as 4294967295 reaches the stream as -1.
    g_stream->OpenChunk(BkInt32(id), BkUInt32(minor), BkUInt32(version), BkUInt32(count));
    if (g_verbose)
        std::printf("Opening Chunk %d %d %d with %d elements \n", int(id), int(minor), int(version), int(count));
    return 1;
}

BK_STREAM_COMMAND(CmdBkCloseChunk, "BkCloseChunk", "close  chunk")
{
    if (args.Count() != 1)
        return WrongCount();
    if (!Initialised())
        return 1;
    g_stream->CloseChunk();
    if (g_verbose)
        std::printf("Closing Chunk \n");
    return 1;
}

BK_STREAM_COMMAND(CmdBkFindAndEnterChunk, "BkFindAndEnterChunk", "{chunkID} {minorId} {Version} , open a new chunk ")
{
    if (args.Count() != 4)
        return WrongCount();
    BkInt64 id = 0, minor = 0, version = 0;
    if (!ReadWord(args, 1, &id) || !ReadWord(args, 2, &minor) || !ReadWord(args, 3, &version))
        return 0;
    if (!Initialised())
        return 0;
    // A chunk that is not found gives 0 elements, yet the command still returns 1. Callers must
    // look at the result text to tell the two apart, and an existing chunk with no elements also
    // reads as 0.
    BkUInt32 n = g_stream->FindAndEnterChunk(BkInt32(id), BkUInt32(minor), BkUInt32(version));
    if (g_verbose) {
        std::printf("Opening Chunk %d %d %d with %d elements \n", int(id), int(minor), int(version), int(n));
        std::printf("the chunk has %d elements \n", int(n));
    }
    SetResult(result, "%d", int(n));
    return 1;
}

BK_STREAM_COMMAND(CmdBkLeaveChunk, "BkLeaveChunk", "leave  chunk")
{
    if (args.Count() != 1)
        return WrongCount();
    if (!Initialised())
        return 1;
    g_stream->LeaveChunk();
    if (g_verbose)
        std::printf("Leaving Chunk \n");
    return 1;
}

BK_STREAM_COMMAND(CmdBkStoreBkInt32ToStream, "BkStoreBkInt32ToStream", "{BkInt32} save a BkUInt32 ")
{
    if (args.Count() != 2)
        return WrongCount();
    BkInt64 value = 0;
    if (!ReadWord(args, 1, &value))
        return 0;
    // Without a stream only the message is printed and the command still returns 1. Going through
    // the unsigned type keeps the bit pattern, so 4294967295 and -1 both store four FF bytes.
    if (Initialised())
        g_stream->WriteInt32(BkInt32(BkUInt32(value)));
    return 1;
}

BK_STREAM_COMMAND(CmdBkStoreBkRealToStream, "BkStoreBkRealToStream", "{BkReal} save a Real ")
{
    if (args.Count() != 2)
        return WrongCount();
    BkReal value = 0.0f;
    if (!BkReadFloatArgument(args, 1, &value))
        return 0;
    if (Initialised())
        g_stream->WriteReal(value);
    return 1;
}

BK_STREAM_COMMAND(CmdBkStoreBkUInt8ToStream, "BkStoreBkUInt8ToStream", "{BkUInt8} save a byte ")
{
    if (args.Count() != 2)
        return WrongCount();
    BkInt64 value = 0;
    if (!ReadWord(args, 1, &value))
        return 0;
    if (!Initialised())
        return 1;
    if (value > 256) {
        std::printf("trying to save byte which is bigger than 256\n");
        return 0;
    }
    // The mask keeps the low byte, so -1 is stored as 255.
    g_stream->WriteUInt8(BkUInt8(value & 0xFF));
    return 1;
}

BK_STREAM_COMMAND(CmdBkStoreStringToStream, "BkStoreStringToStream", "{string} save string ")
{
    if (args.Count() < 2)
        return WrongCount();
    if (!Initialised())
        return 1;
    BkString text = args[1];
    // The string may span several words, which are joined again with one space each: the words
    // red, green and blue are stored as "red green blue".
    for (size_t i = 2; i < args.Count(); ++i)
        text += " " + args[i];
    BkStreamWriteCString(g_stream, text.c_str());
    return 1;
}

BK_STREAM_COMMAND(CmdBkInitBkInt32FromStream, "BkInitBkInt32FromStream", "{BkInt32} load a BkUInt32 ")
{
    if (!Initialised())
        return 1;
    // A failed read leaves the variable unchanged, so starting from 0 makes the result a defined
    // "0". The return value stays 1 either way; the stream's status word carries the failure.
    BkInt32 value = 0;
    g_stream->ReadInt32(value);
    std::printf("loading  a int to stream : %d \n", int(value));
    SetResult(result, "%d", int(value));
    return 1;
}

BK_STREAM_COMMAND(CmdBkInitBkRealFromStream, "BkInitBkRealFromStream", "{BkReal} load a BkReal ")
{
    if (!Initialised())
        return 1;
    BkReal value = 0;
    g_stream->ReadReal(value);
    // %g keeps six significant digits, so a stored 123456.789 comes back as 123457.
    SetResult(result, "%g", double(value));
    return 1;
}

BK_STREAM_COMMAND(CmdBkInitStringFromStream, "BkInitStringFromStream", "{string} load a string ")
{
    if (!Initialised())
        return 1;
    BkString text;
    BkStreamReadString(g_stream, text);
    // Assigned directly because SetResult's fixed buffer would cut a long string.
    if (result)
        *result = text;
    return 1;
}

BK_STREAM_COMMAND(CmdBkInitBkUInt8FromStream, "BkInitBkUInt8FromStream", "{string} load a byte ")
{
    if (!Initialised())
        return 1;
    BkUInt8 value = 0;
    g_stream->ReadUInt8(value);
    SetResult(result, "%d", int(value));
    return 1;
}

}  // namespace

// The map stores a bare pointer, so a command must live as long as lookups can happen; the macro's
// static objects do. With a duplicate name, emplace keeps the first command.
BkStreamTestCommand::BkStreamTestCommand(const char* name, const char* help, Handler handler)
    : BkCommand(name, help), m_handler(handler)
{
    Commands().emplace(name, this);
}

BkStreamTestCommand* BkStreamTestCommand::Find(const BkString& name)
{
    // Uses find because operator[] would add a null entry for each unknown name.
    auto it = Commands().find(name);
    return it == Commands().end() ? nullptr : it->second;
}

// The stream stays owned here. The pointer is valid only until the next create, open or close
// command.
BkFileStream* BkStreamTestStream() { return g_stream; }
