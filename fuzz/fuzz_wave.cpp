// The WAV reader on arbitrary bytes, with every output combination the loaders use.
#include "bkmemory.h"
#include "pufile.h"
#include "puwave.h"

#include "fuzz_common.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Seeds made by the engine's own WAV builder: plain PCM, a loop, the data
// record, an unknown chunk and an odd-sized one.
std::vector<std::string> FuzzSeeds()
{
    std::vector<BkUInt8> pcm(64);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = BkUInt8(i * 7);
    PuDataRecord record;
    record.volume = -300;
    record.frequency = 22050;
    const char odd[3] = {1, 2, 3};
    std::vector<std::vector<BkUInt8>> files = {
        PuWaveBuilder().Format(1, 16, 22050).Samples(pcm.data(), BkUInt32(pcm.size())).Bytes(),
        PuWaveBuilder().Format(2, 8, 11025).Samples(pcm.data(), BkUInt32(pcm.size())).Loop(4, 20).Bytes(),
        PuWaveBuilder()
            .Format(1, 16, 44100)
            .Record(record)
            .Chunk("junk", odd, 3)
            .Samples(pcm.data(), BkUInt32(pcm.size()))
            .Bytes(),
    };
    std::vector<std::string> seeds;
    for (const auto& f : files)
        seeds.emplace_back(reinterpret_cast<const char*>(f.data()), f.size());
    return seeds;
}
