// The game folder of the level benchmarks and the scratch copy they run in:
// the pak (linked), resource.dat and copies of levels/ and fonts/, since
// loading a level writes texture dictionaries and the PVS beside it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// True when the folder has what a level needs; otherwise prints why the
// program skips (under its name).
inline bool HasLevel(const fs::path& game, const char* program)
{
    for (const char* needed : {"globals.kth", "resource.dat", "levels"}) {
        if (!fs::exists(game / needed)) {
            std::printf("%s: no %s in the game folder %s: skipped (make the folder with scripts/setup.sh, or "
                        "name it as the argument or in VANTREL_GAME_FOLDER)\n",
                        program, needed, game.c_str());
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
