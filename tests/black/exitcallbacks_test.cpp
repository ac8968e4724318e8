// Exit callbacks run at process exit, so each case runs in a child process
// that prints what ran.
#include "bkcallbacks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void PrintA() { std::printf("A"); std::fflush(stdout); }
void PrintB() { std::printf("B"); std::fflush(stdout); }
void PrintC() { std::printf("C"); std::fflush(stdout); }
void AddsC()
{
    std::printf("+");
    ExitCallbackList::Instance()->Add(PrintC);
}

// Run the exit list in a pipe-captured child and compare the order.
std::string RunChild(void (*body)())
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        body();
        std::exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[64];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(ExitCallbacks, OrderAndCallbacksAddedWhileRunning)
{
    EXPECT_EQ(RunChild([] {
                  ExitCallbackList::Instance()->Add(PrintA);
                  ExitCallbackList::Instance()->Add(PrintB);
              }),
              "BA");
    EXPECT_EQ(RunChild([] {
                  ExitCallbackList::Instance()->Add(PrintA);
                  ExitCallbackList::Instance()->Add(AddsC);
                  ExitCallbackList::Instance()->Add(PrintB);
              }),
              "B+CA");
}

// Objects made after the pools (commands, profiler nodes, the kit's data)
// are destroyed after the exit list has run, whether the program returns
// from main or calls exit from deep inside a frame.
struct MadeLate {
    ~MadeLate()
    {
        std::printf("S");
        std::fflush(stdout);
    }
};
MadeLate& LateObject()
{
    static MadeLate late;
    return late;
}

TEST(ExitCallbacks, RunBeforeTheStaticObjectsMadeAfterThePools)
{
    EXPECT_EQ(RunChild([] {
                  LateObject();
                  ExitCallbackList::Instance()->Add(PrintA);
              }),
              "AS");
    // exit(1) from a thread that is not the main one still runs the list.
    EXPECT_EQ(RunChild([] {
                  ExitCallbackList::Instance()->Add(PrintB);
                  std::thread([] { std::exit(1); }).join();
              }),
              "B");
}

}  // namespace
