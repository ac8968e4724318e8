// The program ends from inside a stage (the microthreads' fatal path calls
// exit(1)) while the renderer is open: the exit list shuts the renderer down
// before the static objects it still uses (the kit's data, commands,
// profiler nodes) are destroyed, and before the managers it made. Under the
// sanitizers a use of any of them after its destruction would be reported on
// the standard error.
#include "greentest.h"

#include "gruthread.h"
#include "w3dlevel.h"
#include "wrenderer.h"
#include "wscene.h"

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/texdict.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child: the renderer open on the headless device with a scene of its
// own, a stage running, then the fatal path.
[[noreturn]] void OpenEverythingAndDie()
{
#if defined(__SANITIZE_ADDRESS__)
    // The leak check at the end of a forked child trips over the
    // interpreter's unloaded modules; use-after-free and undefined behaviour
    // are what this child looks for.
    __lsan_do_leak_check();
#endif
    kit::Terminate();
    kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
    WVideoModeSettings settings;
    settings.m_windowWidth = settings.m_modeWidth = 320;
    settings.m_windowHeight = settings.m_modeHeight = 240;
    WRenderer* renderer = WRenderer::Instance();
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    renderer->Init(settings);
    if (!quiet || renderer->GetStatus() != 1)
        std::_Exit(3);
    auto* scene = new WScene();
    renderer->RegisterScene(scene);
    scene->SetLevel(new W3dLevel(kit::BBox{{100, 100, 100}, {-100, -100, -100}}));
    renderer->ShowScreen();
    // Runs after the exit list: the renderer's shutdown was complete, its
    // texture dictionaries destroyed with the texture manager's help.
    std::atexit([] {
        if (const int left = kit::TexDictionary::LiveCount())
            std::fprintf(stderr, "texture dictionaries left at exit: %d\n", left);
    });
    StartBareStage();
    Script("import uthread\n");
    PyObject* working = GrUthread::Working();
    Py_SET_REFCNT(working, 1);
    Py_DECREF(working);  // fatal: exit(1)
    std::_Exit(4);
}

TEST(ExitInStage, TheFatalPathShutsTheOpenRendererDownCleanly)
{
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        OpenEverythingAndDie();
    }
    close(err[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(err[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("ouch!!"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    EXPECT_EQ(text.find("left at exit"), std::string::npos) << text;
}

}  // namespace
