// Standard output to /dev/null for a scope: the engine's console lines (the
// renderer's start-up, level loading) would mix with the benchmark's table.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace benchquiet {

class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, 1);
            close(m_saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved = -1;
};

}  // namespace benchquiet
