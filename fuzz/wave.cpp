// The WAV reader on arbitrary bytes, with every output combination the loaders use.
#include "bkmemory.h"
#include "pufile.h"
#include "puwave.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PuFile* file = PuFOpenMemory(data, size);
    if (!file)
        return 0;
    PuWaveFormat format;
    PuDataRecord record;
    BkInt32 found = 0;
    void* samples = nullptr;
    BkUInt32 dataSize = 0;
    PuLoopInfo loop;
    BkInt64 start = 0, end = 0;
    // The static buffers' read: the whole sample data.
    if (PuFindWaveChunks(file, &format, &record, &found, &samples, &dataSize, &loop, nullptr, nullptr, 1)) {
        volatile BkUInt8 sink = 0;
        for (BkUInt32 i = 0; i < dataSize; i += 4096)
            sink = sink + static_cast<BkUInt8*>(samples)[i];
        if (loop.loop && (loop.start >= loop.end || loop.end > dataSize))
            __builtin_trap();  // the reader promises loops inside the data
    }
    BkFree(samples);
    // The streaming buffers' read: places only.
    file->Seek(0, SEEK_SET);
    if (PuFindWaveChunks(file, &format, &record, &found, nullptr, &dataSize, &loop, &start, &end, 1)) {
        if (end - start != BkInt64(dataSize) || end > BkInt64(size))
            __builtin_trap();
    }
    // A record wanted without a found flag.
    file->Seek(0, SEEK_SET);
    PuFindWaveChunks(file, nullptr, &record, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 16);
    PuFClose(file);
    return 0;
}
