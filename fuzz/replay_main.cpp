// Replay driver of the fuzz targets, for builds without libFuzzer.
//   <target>_replay                  runs the built-in seeds and, for each,
//                                    every prefix and a fixed set of byte
//                                    mutations
//   <target>_replay FILE|DIR ...     runs the given inputs (a crash corpus)
//   <target>_replay --shard K/N      runs the inputs of the first form whose
//                                    number modulo N is K, so that a long
//                                    replay runs as N processes side by side
//   <target>_replay --write-seeds DIR  writes the seeds as a starting corpus
#include "fuzz_common.h"

#include "host/host.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

size_t g_runs = 0;
size_t g_inputs = 0;       // inputs met, run or not
size_t g_shard = 0;        // run the inputs whose number modulo g_shards is g_shard
size_t g_shards = 1;

void RunOne(const std::string& input)
{
    if (g_inputs++ % g_shards != g_shard)
        return;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ++g_runs;
}

// "K/N" with N > 0 and K < N.
bool ReadShard(const std::string& word)
{
    unsigned long k = 0, n = 0;
    char slash = 0, rest = 0;
    if (std::sscanf(word.c_str(), "%lu%c%lu%c", &k, &slash, &n, &rest) != 3 || slash != '/' || n == 0 || k >= n)
        return false;
    g_shard = k;
    g_shards = n;
    return true;
}

void RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    RunOne(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Every prefix (the truncations), and at each byte a few replacements that
// reach the checks of a parser: extremes, off-by-one and a sign flip.
void RunMutations(const std::string& seed)
{
    RunOne(seed);
    for (size_t n = 0; n < seed.size(); ++n)
        RunOne(seed.substr(0, n));
    const unsigned char replacements[] = {0x00, 0xFF, 0x80, 0x7F, 0xCC};
    for (size_t i = 0; i < seed.size(); ++i) {
        std::string m = seed;
        for (unsigned char r : replacements) {
            m[i] = char(r);
            RunOne(m);
        }
        m[i] = char(seed[i] + 1);
        RunOne(m);
        m[i] = char(seed[i] - 1);
        RunOne(m);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    host::ForceHeadless();
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        std::filesystem::create_directories(argv[2]);
        int n = 0;
        for (const std::string& seed : FuzzSeeds()) {
            std::ofstream out(std::filesystem::path(argv[2]) / ("seed" + std::to_string(n++)), std::ios::binary);
            out.write(seed.data(), std::streamsize(seed.size()));
        }
        std::printf("wrote %d seeds to %s\n", n, argv[2]);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--shard") {
        if (!ReadShard(argv[2])) {
            std::fprintf(stderr, "--shard takes K/N with K < N, not %s\n", argv[2]);
            return 2;
        }
        for (const std::string& seed : FuzzSeeds())
            RunMutations(seed);
    } else if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::filesystem::path p(argv[i]);
            if (std::filesystem::is_directory(p)) {
                for (const auto& entry : std::filesystem::directory_iterator(p))
                    if (entry.is_regular_file())
                        RunFile(entry.path());
            } else {
                RunFile(p);
            }
        }
    } else {
        for (const std::string& seed : FuzzSeeds())
            RunMutations(seed);
    }
    std::fprintf(stderr, "replayed %zu inputs\n", g_runs);
    return 0;
}
