// A texture dictionary read from memory (16 textures of 256 x 256 in 8888
// with their mip levels, about 5.6 MB) against a plain copy of the same
// bytes: the native raster format is meant to load without conversion. No
// render device is installed, so no upload is counted.
#include "kit/memio.h"
#include "kit/raster.h"
#include "kit/stream.h"
#include "kit/texdict.h"
#include "kit/texture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t>& DictionaryBytes()
{
    static std::vector<uint8_t> bytes = [] {
        kit::TexDictionary* d = kit::TexDictionary::Create();
        for (int i = 0; i < 16; ++i) {
            kit::Raster* r = kit::RasterCreate(256, 256, 32, kit::kRasterTexture | kit::kFormat8888 | kit::kFormatMipmap);
            for (int32_t level = 0; level < r->NumLevels(); ++level) {
                uint8_t* px = kit::RasterLock(r, level, kit::kLockWrite);
                size_t n = size_t(kit::RasterLevelStride(*r, level)) * size_t(kit::RasterLevelHeight(*r, level));
                for (size_t k = 0; k < n; ++k)
                    px[k] = uint8_t(k * 31 + size_t(i));
                kit::RasterUnlock(r);
            }
            kit::Texture* t = kit::Texture::Create(r);
            t->SetName(("texture" + std::to_string(i)).c_str());
            d->AddTexture(t);
            t->Destroy();  // the dictionary holds it
        }
        kit::MemoryStreamIO io;
        kit::Stream s(&io, kit::StreamAccess::Write);
        d->StreamWrite(&s);
        d->Destroy();
        return std::vector<uint8_t>(io.Data(), io.Data() + io.Size());
    }();
    return bytes;
}

void BM_DictionaryRead(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = DictionaryBytes();
    kit::MemoryStreamIO io(bytes.data(), bytes.size());
    for (auto _ : state) {
        io.Seek(0, SEEK_SET);
        kit::Stream s(&io, kit::StreamAccess::Read);
        uint32_t size, version;
        s.FindChunk(kit::ChunkTexDictionary, &size, &version);
        kit::TexDictionary* d = kit::TexDictionary::StreamRead(&s);
        benchmark::DoNotOptimize(d);
        d->Destroy();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DictionaryRead)->Unit(benchmark::kMillisecond);

// The floor: the same bytes copied into freshly allocated buffers of the
// textures' sizes.
void BM_CopyBaseline(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = DictionaryBytes();
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> levels;
        size_t at = 0;
        for (int i = 0; i < 16 * 9; ++i) {
            size_t n = bytes.size() / (16 * 9);
            levels.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + n));
            at += n;
        }
        benchmark::DoNotOptimize(levels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
