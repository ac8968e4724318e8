// What may stand at a file's name before a program writes there: a link to a
// file elsewhere, a link to a folder, a FIFO, a folder, an unreadable file.
// Plant puts one there (its targets in a folder of their own beside it);
// Snapshot describes the name and its target so that a test can check both
// are as they were. FileSizeLimit makes writes fail on the way, NoMoreFiles
// the opening of any new file, ReadOnlyFolder the making of a name in a
// folder, whoever runs the test (root included).
#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace standing {

enum class Kind { LinkToFile, LinkToFolder, Fifo, Folder, UnreadableFile };

struct Case {
    Kind kind;
    const char* name;
};

inline const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {Kind::LinkToFile, "a link to a file elsewhere"},
        {Kind::LinkToFolder, "a link to a folder elsewhere"},
        {Kind::Fifo, "a FIFO"},
        {Kind::Folder, "a folder"},
        {Kind::UnreadableFile, "an unreadable file"},
    };
    return cases;
}

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts a thing of that kind at `at`; what a link points to goes in
// `elsewhere` (made as needed).
inline void Plant(Kind kind, const std::filesystem::path& at, const std::filesystem::path& elsewhere)
{
    namespace fs = std::filesystem;
    fs::create_directories(elsewhere);
    switch (kind) {
    case Kind::LinkToFile:
        std::ofstream(elsewhere / "victim.txt") << "the file a link points to";
        fs::create_symlink(elsewhere / "victim.txt", at);
        break;
    case Kind::LinkToFolder:
        fs::create_directories(elsewhere / "victim-folder");
        std::ofstream(elsewhere / "victim-folder" / "inside.txt") << "in the folder a link points to";
        fs::create_directory_symlink(elsewhere / "victim-folder", at);
        break;
    case Kind::Fifo:
        ::mkfifo(at.c_str(), 0600);
        break;
    case Kind::Folder:
        fs::create_directory(at);
        std::ofstream(at / "inside.txt") << "in a folder of that name";
        break;
    case Kind::UnreadableFile:
        std::ofstream(at) << "an unreadable file";
        fs::permissions(at, fs::perms::none);
        break;
    }
}

// The name's type, its link's target, and the contents of the file (or of
// the folder's files) it leads to.
inline std::string Snapshot(const std::filesystem::path& at)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status own = fs::symlink_status(at, error);
    std::string out = std::to_string(int(own.type())) + ":" + std::to_string(int(own.permissions())) + ":";
    if (fs::is_symlink(own))
        out += fs::read_symlink(at, error).string() + ":";
    const fs::path target = fs::is_symlink(own) ? fs::read_symlink(at, error) : at;
    if (fs::is_regular_file(target, error)) {
        out += ReadAll(target);
    } else if (fs::is_directory(target, error)) {
        for (const auto& entry : fs::directory_iterator(target, error))
            out += entry.path().filename().string() + "=" + ReadAll(entry.path()) + ";";
    }
    return out;
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While alive, no file of the process may grow past `bytes`: a write beyond
// fails (EFBIG; the signal it would raise is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// While alive, the process cannot open one more file (EMFILE).
class NoMoreFiles {
public:
    NoMoreFiles()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        // A new descriptor takes the lowest free number: none from it on.
        const int lowestFree = ::dup(0);
        if (lowestFree >= 0)
            ::close(lowestFree);
        rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(lowestFree >= 0 ? lowestFree : 0);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~NoMoreFiles() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    NoMoreFiles(const NoMoreFiles&) = delete;
    NoMoreFiles& operator=(const NoMoreFiles&) = delete;

private:
    rlimit m_saved{};
};

// While alive, the folder is read-only (mode 0555) and no file may be made,
// renamed or removed in it. A process that may override permissions (root)
// gives that up meanwhile, on this thread.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : m_folder(folder)
    {
        std::filesystem::permissions(m_folder, std::filesystem::perms(0555));
        if (Capabilities(false) && (m_caps[0].effective & kOverride)) {
            m_caps[0].effective &= ~kOverride;
            m_dropped = Capabilities(true);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_dropped) {
            m_caps[0].effective |= kOverride;
            Capabilities(true);
        }
        std::filesystem::permissions(m_folder, std::filesystem::perms(0755));
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    static constexpr __u32 kOverride = 1u << CAP_DAC_OVERRIDE;
    bool Capabilities(bool set)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(set ? SYS_capset : SYS_capget, &header, m_caps) == 0;
    }

    std::filesystem::path m_folder;
    __user_cap_data_struct m_caps[2] = {};
    bool m_dropped = false;
};

}  // namespace standing
