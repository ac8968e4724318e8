// `systeminfo` with a small loop bound: the layout of both cost models.
#include "bkcommand.h"
#include "bksysteminfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs of blanks count as one separator, so the column padding of the tables does not matter.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

TEST(SystemInfo, PrintsBothCostModelsRowByRow)
{
    // The loop count is shared by the whole process, so it is put back as soon as the command has
    // run, before the output is checked.
    const BkInt32 saved = BkGetSystemInfoLoopCount();
    BkSetSystemInfoLoopCount(20);
    testing::internal::CaptureStdout();
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("systeminfo"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    BkSetSystemInfoLoopCount(saved);

    // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
    // text stops before the pointer size, which depends on the platform.
    EXPECT_EQ(out.rfind("\nspace cost model\n----------------\n\nRaw sizeof\nsizeof(char)=1  sizeof(short)=2  "
                        "sizeof(int)=4\nsizeof(float)=4  sizeof(struct *)=",
                        0),
              0u);
    EXPECT_NE(out.find("\nsizeof(double)=8\n\nMEASURE macro\n"), std::string::npos);

    std::istringstream lines(out);
    const std::vector<std::string> records = {"int",       "structc",   "structic",  "structip",  "structdc",
                                              "structcd",  "structcdc", "structiii", "structiic", "structc12",
                                              "structc13", "structc28", "structc29", "structc44", "structc45",
                                              "structc60", "structc61"};
    std::vector<std::string> names, groups;
    int timed = 0;
    std::string secs;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = Words(line);
        // Twelve words alone could also be a timed statement, but those lines are indented; a
        // record's name starts in the first column.
        if (words.size() == 12 && line.rfind(' ', 0) != 0) {
            names.push_back(words[0]);  // name, size, then the ten spacings
        } else if (line.size() > 3 && line.compare(line.size() - 3, 3, " ns") == 0) {
            // The statement, five trial times and the mean cost.
            std::vector<std::string> tail(words.end() - 7, words.end() - 1);
            // The tail leaves out the closing "ns" and holds the six figures before it, so a
            // statement that itself contains blanks does not disturb the count.
            for (const std::string& figure : tail)
                EXPECT_NE(figure.find('.'), std::string::npos) << line;
            // A result of 0 means that the line starts with a blank.
            EXPECT_EQ(line.compare(0, 1, " "), 0) << line;
            ++timed;
        } else if (line.find(" (n=") != std::string::npos) {
            groups.push_back(line);
        } else if (line.rfind("  Secs: ", 0) == 0) {
            secs = line;
        }
    }
    EXPECT_EQ(names, records);
    EXPECT_NE(out.find("\ntime cost model\n---------------\nn=20\n"), std::string::npos);
    // The bound is printed per group: the last two groups run with 4 and 2 instead of the 20 set
    // above.
    EXPECT_EQ(groups, (std::vector<std::string>{"Integer Arithmetic (n=20)", "Floating Point Arithmetic (n=20)",
                                                "Array Operations (n=20)", "Comparisons (n=20)",
                                                "Array Comparisons and Swaps (n=20)",
                                                "Max Function, Macro and Inline (n=20)", "Math Functions (n=4)",
                                                "Memory Allocation (n=2)"}));
    // Counted over all groups together, so a statement that is lost or printed in another layout
    // shows here.
    EXPECT_EQ(timed, 40);
    EXPECT_FALSE(secs.empty());
    EXPECT_NE(out.find(" k = (x[i]<x[k]) ? -1:1      "), std::string::npos);
}

}  // namespace
