// The game folder of the level benchmarks and the scratch copy they run in:
// the pak (linked, when there is one), resource.dat and copies of levels/ and
// fonts/, since loading a level writes texture dictionaries and the PVS
// beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace benchgame {

namespace fs = std::filesystem;

// The argument, the environment, or ../game beside the program.
inline fs::path GameFolder(int argc, char** argv)
{
    if (argc > 1)
        return fs::absolute(argv[1]);
    if (const char* env = std::getenv("VANTREL_GAME_FOLDER"); env && *env)
        return fs::absolute(env);
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::absolute("game") : self.parent_path().parent_path() / "game";
}

// A benchmark program's start: the benchmark library's options, then at most
// the game folder, which must hold the files named. False when the program
// ends here, with *exitCode (2 for a bad command line, 0 when it skips
// because the game folder lacks a file, saying why).
inline bool Start(int& argc, char** argv, const char* program, std::initializer_list<const char*> needed,
                  fs::path* game, int* exitCode)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [benchmark options] [game folder]\n", program);
        *exitCode = 2;
        return false;
    }
    *game = GameFolder(argc, argv);
    for (const char* file : needed) {
        if (!fs::exists(*game / file)) {
            std::printf("%s: no %s in the game folder %s: skipped (make the folder with scripts/setup.sh, or "
                        "name it as the argument or in VANTREL_GAME_FOLDER)\n",
                        program, file, game->c_str());
            *exitCode = 0;
            return false;
        }
    }
    return true;
}

// Lays out a scratch copy of the game folder and works in it while alive.
class Scratch {
public:
    Scratch(const fs::path& game, const char* program)
    {
        std::string folder = (fs::temp_directory_path() / (std::string("vantrel-") + program + "-XXXXXX")).string();
        if (!mkdtemp(folder.data())) {
            std::fprintf(stderr, "%s: no scratch folder in %s\n", program, fs::temp_directory_path().c_str());
            return;
        }
        m_folder = folder;
        std::error_code ec;
        if (fs::exists(game / "globals.kth"))
            fs::create_symlink(game / "globals.kth", m_folder / "globals.kth", ec);
        if (!ec)
            fs::copy(game / "resource.dat", m_folder / "resource.dat", ec);
        if (!ec)
            fs::copy(game / "levels", m_folder / "levels", fs::copy_options::recursive, ec);
        if (!ec && fs::exists(game / "fonts"))
            fs::copy(game / "fonts", m_folder / "fonts", fs::copy_options::recursive, ec);
        if (ec) {
            std::fprintf(stderr, "%s: cannot lay out %s: %s\n", program, m_folder.c_str(), ec.message().c_str());
            fs::remove_all(m_folder, ec);
            m_folder.clear();
            return;
        }
        m_previous = fs::current_path();
        fs::current_path(m_folder);
    }
    ~Scratch()
    {
        if (m_folder.empty())
            return;
        std::error_code ec;
        fs::current_path(m_previous, ec);
        fs::remove_all(m_folder, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool Ok() const { return !m_folder.empty(); }

private:
    fs::path m_folder;
    fs::path m_previous;
};

}  // namespace benchgame
