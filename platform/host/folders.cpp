/*
 * Works out where the user's data belongs, creates folder chains and lists folder entries by
 * wildcard. UserDataFolder only builds a path and touches nothing on disk; MakeFolders is what
 * brings such a path into being. FindFiles leaves the matching to the C library's glob, after
 * escaping the folder part so that only the pattern acts as a wildcard.
 */
#include "host/folders.h"

#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns 0 even when the user has no entry, so found is tested as well. The
    // strings in the entry point into buffer; returning a std::string copies the path before the
    // buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

std::string WithSlash(std::string path)
{
    // An empty path stays empty, since adding a slash would turn it into the root folder.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// The folder with glob's special characters escaped, so that it matches
// only itself.
std::string GlobLiteral(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // The backslash is escaped too, because glob reads it as an escape character itself. A
        // folder "a[1]" becomes "a\[1\]".
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string UserDataFolder(const char* app)
{
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home = HomeFolder();
        if (home.empty())
            return std::string();
        base = WithSlash(home) + ".local/share";
    }
    // A null or empty app gives the base folder itself, still with a single slash at its end.
    return WithSlash(WithSlash(base) + (app ? app : ""));
}

bool MakeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    std::string partial;
    size_t at = 0;
    // Each pass makes one longer prefix: "/a/b" gives "", which is skipped, then "/a" and "/a/b".
    // Parents have to come first because mkdir creates one level only.
    while (at <= path.size()) {
        size_t next = path.find('/', at);
        if (next == std::string::npos)
            next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        at = next + 1;
    }
    struct stat st;
    // EEXIST is also what mkdir reports when a plain file has the name, so the final check is that
    // the path really is a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FindFiles(const std::string& folder, const char* pattern, std::vector<std::string>& names)
{
    if (!pattern)
        return 0;
    const std::string prefix = GlobLiteral(WithSlash(folder.empty() ? std::string(".") : folder));
    glob_t found;
    std::memset(&found, 0, sizeof found);
    // GLOB_ERR makes an unreadable folder an error instead of an empty result. By glob's usual
    // rule, names starting with a dot match only when the pattern starts with a dot too.
    const int result = ::glob((prefix + pattern).c_str(), GLOB_ERR, nullptr, &found);
    if (result == GLOB_NOMATCH) {
        ::globfree(&found);
        return 1;
    }
    if (result != 0) {
        ::globfree(&found);
        // A folder that does not exist holds no match.
        struct stat st;
        return ::stat(WithSlash(folder.empty() ? std::string(".") : folder).c_str(), &st) != 0 && errno == ENOENT
                   ? 1
                   : 0;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        const char* path = found.gl_pathv[i];
        const char* slash = std::strrchr(path, '/');
        names.emplace_back(slash ? slash + 1 : path);
    }
    ::globfree(&found);
    return 1;
}

}  // namespace host
