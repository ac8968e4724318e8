// Console commands of the sound module: two that inspect and write the data
// record of a sound's WAV file, and one that shows how the console's number
// formats render two boundary values.
#include "bkcommand.h"
#include "bklink.h"
#include "pufile.h"
#include "pusoundbuffer.h"
#include "puwave.h"

#include <cstdio>

BK_LINK_HOOK(pusoundcommands)

BK_COMMAND(CmdTestRwMacro, "testrwmacro", "")
{
    // Prints as 2147483647 with %d, %i and %u, and as 0x7fffffff in hex; the width of 10 includes
    // the 0x.
    const int forceEnum = 0x7FFFFFFF;
    const unsigned int allSet = 0xFFFFFFFFu;
    std::printf("RWFORCEENUMSIZEINT (d) = `%d`\n", forceEnum);
    std::printf("RWFORCEENUMSIZEINT (i) = `%i`\n", forceEnum);
    std::printf("RWFORCEENUMSIZEINT (u) = `%u`\n", unsigned(forceEnum));
    std::printf("RWFORCEENUMSIZEINT (x) = `%#010x`\n", unsigned(forceEnum));
    // As an int the value with all bits set prints as -1, while %u shows 4294967295.
    std::printf("max (d) = `%d`\n", int(allSet));
    std::printf("max (i) = `%i`\n", int(allSet));
    std::printf("max (u) = `%u`\n", allSet);
    std::printf("max (x) = `%#010x`\n", allSet);
    return 1;
}

// Takes one resource ID; the argument count of 2 includes slot 0. The printed lines are the only
// result, as the command returns 0 on every path.
BK_COMMAND(CmdTestFindPuDataChunk, "testfindpudatachunk", "")
{
    if (args.Count() != 2)
        return 0;
    const BkString path = PuResourceFilePath(args[1].c_str());
    PuFile* file = PuFOpen(path.c_str(), "rb");
    if (!file)
        return 0;
    PuDataRecord record;
    PuWaveFormat format;
    BkInt32 found = 0;
    BkUInt32 size = 0;
    PuLoopInfo loop;
    // The null in the data position means that no sample block is handed back, so there is nothing
    // to release with BkFree here, unlike in PuCreateStaticSoundBuffer.
    if (PuFindWaveChunks(file, &format, &record, &found, nullptr, &size, &loop, nullptr, nullptr, 1)) {
        std::printf("parsed %s ok\n", path.c_str());
        std::printf("wavsize=%i\n", int(size));
        std::printf("foundpudata=%i\n", int(found));
        std::printf("pudata %#010x\n", unsigned(record.version));
    } else {
        std::printf("failed to load %s\n", path.c_str());
    }
    PuFClose(file);
    return 0;
}

BK_COMMAND(CmdTestWritePuDataChunk, "testwritepudatachunk", "")
{
    if (args.Count() != 2)
        return 0;
    const BkString path = PuResourceFilePath(args[1].c_str());
    PuDataRecord record;
    BkUInt8 bytes[kPuDataRecordSize];
    // The record is written just as its constructor leaves it; nothing is read from the file
    // first.
    record.ToBytes(bytes);
    if (PuWriteDataChunk(path.c_str(), "TKVd", kPuDataRecordSize, bytes))
        std::printf("wrote chunk in %s ok\n", PuResourceFilePath(args[1].c_str()).c_str());
    else
        std::printf("unable to write chunk in %s ok\n", PuResourceFilePath(args[1].c_str()).c_str());
    return 0;
}
