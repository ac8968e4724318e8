/*
 * Measures and prints what small structures cost in memory and what elementary statements cost in
 * time. The space part allocates runs of equal blocks and prints the distances between their
 * addresses. The time part runs each statement n times n in five trials over shared globals: i and
 * j are the loop counters, k takes results, and x is the test array. The loop count is clamped
 * before it becomes n, because n also bounds the array indexes.
 */
#include "bksysteminfo.h"

#include "bkcommand.h"
#include "bklink.h"
#include "bkmemory.h"
#include "bkstopwatch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(bksysteminfo)

namespace {

constexpr int kMaxN = 5000;

// Kept apart from n, which TimeModel lowers for its slower groups and sets again from this value
// at the start of each run.
BkInt32 g_baseCount = kMaxN;

// The array the timed statements read and swap. Statements index it with i and
// j up to n and with k, which a comparison statement leaves at -1 or 1: one
// guard element on each side keeps every index inside the storage.
int g_storage[kMaxN + 2];
// With this offset x[-1] is g_storage[0] and x[5000] is g_storage[5001], the last element.
int* const x = g_storage + 1;
int n = 0;

// The timed statements work on these; volatile keeps every loop body.
volatile int i, j, k;
volatile float fi, fj, fk;

// The record types of the space model.
struct structc { char c; };
// Shows padding: where int takes four bytes with four-byte alignment, 5 bytes of members become a
// size of 8.
struct structic { int i; char c; };
struct structip { int i; structip* p; };
struct structdc { double d; char c; };
struct structcd { char c; double d; };
// With an eight-byte aligned double, each char costs a full eight bytes here: 1 + 7 padding + 8 +
// 1 + 7 padding = 24, against 16 for structdc.
struct structcdc { char c1; double d; char c2; };
struct structiii { int i1, i2, i3; };
struct structiic { int i1, i2; char c; };
// From here the sizes come in pairs one byte apart. A jump in the printed distance between 12 and
// 13, for example, shows where the allocator moves to a larger block.
struct structc12 { char c[12]; };
struct structc13 { char c[13]; };
struct structc28 { char c[28]; };
struct structc29 { char c[29]; };
struct structc44 { char c[44]; };
struct structc45 { char c[45]; };
struct structc60 { char c[60]; };
struct structc61 { char c[61]; };

// Kept out of line so that the timing includes a real call. The local copies read each element
// once, however many comparisons follow.
[[gnu::noinline]] int intcmp(volatile int* a, volatile int* b)
{
    int va = *a, vb = *b;
    return va < vb ? -1 : (va > vb ? 1 : 0);
}

// Each argument is expanded twice, so the volatile i and j are read again at every use; swapfunc
// reads them once, when they are passed.
#define swapmac(a, b)          \
    {                          \
        int t_ = x[a];         \
        x[a] = x[b];           \
        x[b] = t_;             \
    }

[[gnu::noinline]] void swapfunc(int a, int b)
{
    int t = x[a];
    x[a] = x[b];
    x[b] = t;
}

// The chosen argument is evaluated twice, once to compare and once as the result, while maxfunc
// evaluates both arguments once.
#define maxmac(a, b) ((a) > (b) ? (a) : (b))

[[gnu::noinline]] int maxfunc(int a, int b) { return a > b ? a : b; }

void SpaceRow(const char* name, size_t size)
{
    std::printf("%-12s", name);
    std::printf("%-8d", int(size));
    // Eleven blocks give ten distances. All stay allocated until the row is complete, since a
    // block freed early could be handed out again and make the distance meaningless.
    void* blocks[11];
    for (int b = 0; b < 11; ++b) {
        blocks[b] = BkMalloc(size);
        // The addresses are subtracted as signed integers, so a block placed below the previous
        // one prints as a negative distance.
        if (b > 0)
            std::printf(" %-8lld", (long long)(intptr_t(blocks[b]) - intptr_t(blocks[b - 1])));
    }
    for (void* block : blocks)
        BkFree(block);
    std::printf("\n");
}

void SpaceModel()
{
    std::printf("\nspace cost model\n");
    std::printf("----------------\n");
    std::printf("\nRaw sizeof");
    std::printf("\nsizeof(char)=%d", int(sizeof(char)));
    std::printf("  sizeof(short)=%d", int(sizeof(short)));
    std::printf("  sizeof(int)=%d", int(sizeof(int)));
    std::printf("\nsizeof(float)=%d", int(sizeof(float)));
    std::printf("  sizeof(struct *)=%d", int(sizeof(structc*)));
    std::printf("  sizeof(long)=%d", int(sizeof(long)));
    std::printf("\nsizeof(double)=%d", int(sizeof(double)));
    std::printf("\n\nMEASURE macro\n");
// The macro passes the type's own spelling as the row label, so name and size cannot drift apart.
#define MEASURE(T) SpaceRow(#T, sizeof(T))
    MEASURE(int);
    MEASURE(structc);
    MEASURE(structic);
    MEASURE(structip);
    MEASURE(structdc);
    MEASURE(structcd);
    MEASURE(structcdc);
    MEASURE(structiii);
    MEASURE(structiic);
    MEASURE(structc12);
    MEASURE(structc13);
    MEASURE(structc28);
    MEASURE(structc29);
    MEASURE(structc44);
    MEASURE(structc45);
    MEASURE(structc60);
    MEASURE(structc61);
#undef MEASURE
}

// Prints the statement, then five trials of n x n executions and the mean cost.
#define TIME_STATEMENT(TEXT, ...)                                                        \
    do {                                                                                 \
        std::printf(" %-28s", TEXT);                                                     \
        k = 0;                                                                           \
        double sum = 0.0;                                                                \
        for (int trial = 0; trial < 5; ++trial) {                                        \
            BkInt64 before = stopwatch.GetElapsed();                                     \
            for (int ii = 1; ii <= n; ++ii) {                                            \
                i = ii;                                                                  \
                fi = float(ii);                                                          \
                for (int jj = 1; jj <= n; ++jj) {                                        \
                    j = jj;                                                              \
                    __VA_ARGS__;                                                         \
                }                                                                        \
            }                                                                            \
            double seconds = double(stopwatch.GetElapsed() - before) / double(freq);     \
            sum += seconds;                                                              \
            std::printf("  %6.2f", seconds);                                             \
        }                                                                                \
        std::printf("  %4.2f ns\n", sum * 1.0e9 / (double(n) * double(n) * 5.0));        \
    } while (0)

// TIME_STATEMENT picks up stopwatch and freq from this function by name, so neither can be renamed
// alone. The mean divides the summed seconds by n * n * 5 executions: with n = 5000 that is 125
// million, so 0.25 seconds in total prints as 2 ns.
void TimeModel()
{
    std::printf("\ntime cost model\n");
    std::printf("---------------\n");
    BkStopwatch stopwatch;
    // The stopwatch runs on through the whole function. Each trial takes the difference of two
    // readings, and the last line prints the total.
    stopwatch.Start();
    const BkInt64 freq = BkCounterFrequency;

    n = g_baseCount;
    // Values in 0 .. 32767, the least range a C library gives rand(), so that
    // the sum of two elements stays an int.
    for (int a = 0; a < n; ++a)
        x[a] = std::rand() % 32768;
    std::printf("n=%d\n", n);

    std::printf("%s (n=%d)\n", "Integer Arithmetic", n);
    // The empty statement times the loops and the stores to i, fi and j alone. The other rows of
    // the same n include this cost, so subtract it to judge the operation itself.
    TIME_STATEMENT("{}", {});
    TIME_STATEMENT("k++", k = k + 1);
    TIME_STATEMENT("k = i + j", k = i + j);
    TIME_STATEMENT("k = i - j", k = i - j);
    // The largest product is 5000 * 5000 = 25,000,000, well within a 32-bit int.
    TIME_STATEMENT("k = i * j", k = i * j);
    // Both counters start at 1, so neither the division nor the remainder can meet a zero divisor.
    TIME_STATEMENT("k = i / j", k = i / j);
    TIME_STATEMENT("k = i % j", k = i % j);
    TIME_STATEMENT("k = i & j", k = i & j);
    TIME_STATEMENT("k = i | j", k = i | j);

    std::printf("%s (n=%d)\n", "Floating Point Arithmetic", n);
    TIME_STATEMENT("fj=(float)j;", fj = float(j));
    // The conversion is timed again here and in the rows below; subtract the row above to get the
    // arithmetic alone.
    TIME_STATEMENT("fj=(float)j; fk = fi + fj;", fj = float(j); fk = fi + fj);
    TIME_STATEMENT("fj=(float)j; fk = fi - fj;", fj = float(j); fk = fi - fj);
    TIME_STATEMENT("fj=(float)j; fk = fi * fj;", fj = float(j); fk = fi * fj);
    TIME_STATEMENT("fj=(float)j; fk = fi / fj;", fj = float(j); fk = fi / fj);

    std::printf("%s (n=%d)\n", "Array Operations", n);
    TIME_STATEMENT("k = i + j", k = i + j);
    TIME_STATEMENT("k = x[i] + j", k = x[i] + j);
    TIME_STATEMENT("k = i + x[j]", k = i + x[j]);
    TIME_STATEMENT("k = x[i] + x[j]", k = x[i] + x[j]);

    std::printf("%s (n=%d)\n", "Comparisons", n);
    TIME_STATEMENT("if (i < j) k++", if (i < j) k = k + 1);
    TIME_STATEMENT("if (x[i] < x[j]) k++", if (x[i] < x[j]) k = k + 1);

    std::printf("%s (n=%d)\n", "Array Comparisons and Swaps", n);
    // Here k is also an index. The macro resets it to 0 before each row; without that, the count
    // left by the row above could point far outside the array.
    TIME_STATEMENT("k = (x[i]<x[k]) ? -1:1", k = (x[i] < x[k]) ? -1 : 1);
    TIME_STATEMENT("k = intcmp(x+i, x+j)", k = intcmp((volatile int*)x + i, (volatile int*)x + j));
    // Swaps only reorder the stored values, so the elements keep their range for later rows.
    TIME_STATEMENT("swapmac(i, j)", swapmac(i, j));
    TIME_STATEMENT("swapfunc(i, j)", swapfunc(i, j));

    std::printf("%s (n=%d)\n", "Max Function, Macro and Inline", n);
    TIME_STATEMENT("k = (i > j) ? i : j", k = (i > j) ? i : j);
    TIME_STATEMENT("k = maxmac(i, j)", k = maxmac(i, j));
    TIME_STATEMENT("k = maxfunc(i, j)", k = maxfunc(i, j));

    // A smaller n shortens the costlier rows: 5000 becomes 1000, or 5 million executions a row.
    // The floor of 1 matters for loop counts below 5, where the division gives 0 and the mean
    // would divide by zero.
    n = g_baseCount / 5 > 0 ? g_baseCount / 5 : 1;
    std::printf("%s (n=%d)\n", "Math Functions", n);
    TIME_STATEMENT("fk = j+fi;", fk = j + fi);
    TIME_STATEMENT("k = rand();", k = std::rand());
    TIME_STATEMENT("fk = (float)sqrt(j+fi)", fk = float(std::sqrt(j + fi)));
    TIME_STATEMENT("fk = (float)sin(j+fi)", fk = float(std::sin(j + fi)));
    TIME_STATEMENT("fk = (float)sinh(j+fi)", fk = float(std::sinh(j + fi)));
    // The argument is at least 2, outside the domain of asin, so this row times the path that
    // yields NaN.
    TIME_STATEMENT("fk = (float)asin(j+fi)", fk = float(std::asin(j + fi)));
    TIME_STATEMENT("fk = (float)cos(j+fi)", fk = float(std::cos(j + fi)));
    TIME_STATEMENT("fk = (float)tan(j+fi)", fk = float(std::tan(j + fi)));
    TIME_STATEMENT("fk = (float)exp(j+fi)", fk = float(std::exp(j + fi)));
    TIME_STATEMENT("fk = (float)log(j+fi)", fk = float(std::log(j + fi)));

    n = g_baseCount / 10 > 0 ? g_baseCount / 10 : 1;
    std::printf("%s (n=%d)\n", "Memory Allocation", n);
    // Each execution frees its block before the next one allocates, so the row gives the cost of
    // an allocate and free pair with no build-up of blocks.
    TIME_STATEMENT("BkFree(BkMalloc(16));", BkFree(BkMalloc(16)));
    TIME_STATEMENT("BkFree(BkMalloc(100));", BkFree(BkMalloc(100)));
    TIME_STATEMENT("BkFree(BkMalloc(2000));", BkFree(BkMalloc(2000)));

    std::printf("  Secs: %4.2f\n", double(stopwatch.GetElapsed()) / double(freq));
}

}  // namespace

void BkSetSystemInfoLoopCount(BkInt32 count)
{
    // Clamping to 1 .. 5000 keeps every index inside the storage and the divisor above zero: 0
    // becomes 1 and 9000 becomes 5000. The new value takes effect at the next run.
    g_baseCount = count < 1 ? 1 : (count > kMaxN ? kMaxN : count);
}

BkInt32 BkGetSystemInfoLoopCount() { return g_baseCount; }

BkInt32 BkSystemInfo()
{
    SpaceModel();
    TimeModel();
    return 1;
}

BK_COMMAND(CmdSystemInfo, "systeminfo", "various system infos and benchs") { return BkSystemInfo(); }
