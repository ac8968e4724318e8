// What the process writes to its standard output and error, caught through a
// pipe instead of a file: a limit on file sizes (standing::FileSizeLimit)
// does not cut it short, since a pipe is no file it limits.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

class PipedOutput {
public:
    PipedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedErr = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        const int readEnd = ends[0];
        m_reader = std::thread([this, readEnd] {
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(readEnd, buffer, sizeof buffer)) > 0)
                m_text.append(buffer, size_t(got));
            ::close(readEnd);
        });
    }
    ~PipedOutput() { Take(); }
    PipedOutput(const PipedOutput&) = delete;
    PipedOutput& operator=(const PipedOutput&) = delete;

    // Everything written since the start; the outputs are given back.
    std::string Take()
    {
        if (m_reader.joinable()) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_savedOut, STDOUT_FILENO);
            ::dup2(m_savedErr, STDERR_FILENO);
            ::close(m_savedOut);
            ::close(m_savedErr);
            m_reader.join();  // the pipe's last write end is gone: the reader ends
        }
        return m_text;
    }

private:
    int m_savedOut = -1;
    int m_savedErr = -1;
    std::thread m_reader;
    std::string m_text;
};
