// The controller manager's command query and its per-frame update, with 120
// bound commands. The query is read against a plain ordered-map look-up of the
// same names (the least a named query can cost); the update against a plain
// loop that reads each command's key bytes.
#include "bkcontrolermanager.h"
#include "bkinputcommand.h"

#include "host/headless.h"
#include "host/host.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Every benchmark here counts iterations times this number as items, so the reported rates are per
// command and compare directly across all four.
constexpr int kCommands = 120;

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (int i = 0; i < kCommands; ++i)
        names.push_back("CMD_GAME_ACTION_" + std::to_string(i));
    return names;
}

// The manager is built on the first call and kept for the whole process, so the query and update
// benchmarks share one set of bindings and the setup runs outside their timed loops.
BkControlerManager& Manager()
{
    static BkControlerManager* m = [] {
        host::Get().CreateMainWindow("Vantrel", 800, 600, true);
        auto* manager = new BkControlerManager();
        manager->PushContext("Game");
        const char* keys[] = {"VK_A", "VK_S", "VK_CONTROL+VK_S", "VK_SPACE", "VK_LEFT", "VK_F1"};
        int n = 0;
        for (const std::string& name : Names()) {
            // Keys cycle by 6 and the fourth argument by 7, so a pairing repeats only after 42
            // commands: command 7 gets "VK_S" with 1, whereas command 1 has "VK_S" with 2.
            manager->BindCommand(1, name.c_str(), keys[n % 6], 1 + n % 7, nullptr);
            ++n;
        }
        // 0x41 is the code of VK_A, the key string given to 20 of the 120 commands. It stays down,
        // so updates don't run on an idle keyboard.
        host::headless::SetKey(0x41, true);
        return manager;
    }();
    return *m;
}

void BM_GetCommand(benchmark::State& state)
{
    BkControlerManager& m = Manager();
    const std::vector<std::string> names = Names();
    for (auto _ : state)
        for (const std::string& n : names)
            benchmark::DoNotOptimize(m.GetCommand(n.c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
}
BENCHMARK(BM_GetCommand);

void BM_PlainMapLookup(benchmark::State& state)
{
    // The transparent comparator lets find take a string_view without building a std::string for
    // each look-up.
    std::map<std::string, int, std::less<>> map;
    const std::vector<std::string> names = Names();
    for (const std::string& n : names)
        map[n] = 1;
    for (auto _ : state)
        for (const std::string& n : names) {
            // Starting from the bare pointer makes each look-up measure the string's length, since
            // GetCommand is also handed only a char pointer.
            auto it = map.find(std::string_view(n.c_str()));
            // No end check is needed, because the same names filled the map.
            benchmark::DoNotOptimize(it->second);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
}
BENCHMARK(BM_PlainMapLookup);

void BM_ManagerUpdate(benchmark::State& state)
{
    BkControlerManager& m = Manager();
    for (auto _ : state)
        m.Update();
    // One Update call counts as 120 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
}
BENCHMARK(BM_ManagerUpdate);

void BM_PlainKeyLoop(benchmark::State& state)
{
    // Copy the state, then read one byte per command and store a value.
    uint8_t keys[256];
    std::vector<uint32_t> ids(kCommands);
    std::vector<int> values(kCommands);
    // Ids run through 0x41 to 0x5A and wrap, so command 26 reads 0x41 again.
    for (int i = 0; i < kCommands; ++i)
        ids[i] = 0x41 + i % 26;
    for (auto _ : state) {
        host::Get().UpdateKeyboardState();
        std::memcpy(keys, host::Get().KeyboardState(), sizeof(keys));
        for (int i = 0; i < kCommands; ++i)
            values[i] = keys[ids[i]] & 0xF0 ? 1 : 0;
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
}
BENCHMARK(BM_PlainKeyLoop);

}  // namespace

int main(int argc, char** argv)
{
    // This must come before the benchmarks run, as the first use of Manager() creates the main
    // window.
    host::ForceHeadless();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
