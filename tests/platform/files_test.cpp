/*
 * Exercises host::File and the path functions around it on real files in the test's temporary
 * folder. One test walks through the replace sequence: create a temporary beside the target, write
 * it, close it, rename it over the target. The other repeats that sequence with file names close
 * to the length limit. Both begin by deleting their target, as a file left by an earlier run could
 * change the results.
 */
#include "host/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

TEST(HostFile, WriteReadSeekTruncateRename)
{
    std::string path = ::testing::TempDir() + "hostfile_test.bin";
    host::DeleteFile(path.c_str());
    host::File f;
    EXPECT_FALSE(f.Open(path.c_str(), host::File::Mode::ReadWrite));  // existing only
    ASSERT_TRUE(f.Open(path.c_str(), host::File::Mode::CreateReadWrite));
    EXPECT_EQ(f.Write("abcdef", 6), 6);
    EXPECT_EQ(f.Size(), 6);
    EXPECT_EQ(f.Seek(-2, SEEK_END), 4);
    // Zeroed so that the two bytes read are followed by a terminator for the string comparison.
    // Asking for 8 bytes with 2 left returns 2.
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(f.Seek(3, SEEK_SET), 3);
    // Cuts the file at the current position, which the seek has just put at 3.
    EXPECT_TRUE(f.SetEndOfFile());
    EXPECT_EQ(f.Size(), 3);
    f.Close();

    // Backslashes name the same file.
    std::string back = path;
    for (char& c : back)
        if (c == '/')
            c = '\\';
    host::File r;
    ASSERT_TRUE(r.Open(back.c_str(), host::File::Mode::Read));
    EXPECT_EQ(r.Write("x", 1), -1);  // read-only handle
    r.Close();

    host::File tmp;
    std::string tmpPath;
    ASSERT_TRUE(tmp.CreateTemporary(path.c_str(), tmpPath));
    EXPECT_NE(tmpPath, path);
    EXPECT_EQ(tmpPath.rfind(path + ".tmp.", 0), 0u);
    // Eleven is the 5 characters of ".tmp." plus the 6 that tell one temporary from another.
    EXPECT_EQ(tmpPath.size(), path.size() + 11);
    {
        // Each is new, named with the suffix given, made with the permissions
        // of the file it is beside.
        host::File other;
        std::string otherPath;
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_TRUE(other.CreateTemporary(path.c_str(), otherPath, ".bmp"));
        EXPECT_NE(otherPath, tmpPath);
        EXPECT_EQ(otherPath.substr(otherPath.size() - 4), ".bmp");
        struct stat info;
        ASSERT_EQ(::stat(otherPath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        other.Close();
        EXPECT_TRUE(host::DeleteFile(otherPath.c_str()));
        EXPECT_TRUE(host::SyncFolderOf(path.c_str()));
    }
    EXPECT_EQ(tmp.Write("zz", 2), 2);
    tmp.Close();
    // The target still exists with 3 bytes, so a size of 2 afterwards shows that the rename
    // replaced it.
    EXPECT_TRUE(host::RenameFile(tmpPath.c_str(), path.c_str()));
    EXPECT_FALSE(host::FileExists(tmpPath.c_str()));
    ASSERT_TRUE(r.Open(path.c_str(), host::File::Mode::Read));
    EXPECT_EQ(r.Size(), 2);
    r.Close();
    EXPECT_TRUE(host::DeleteFile(path.c_str()));
    EXPECT_FALSE(host::DeleteFile(path.c_str()));
}

}  // namespace

namespace {

// A file whose own name is as long as a name may be still gets a temporary
// beside it: the temporary's name gives up the end of the file's name, never
// its own ".tmp.XXXXXX" and suffix, and replaces the file.
TEST(HostFile, TemporaryBesideALongNameFitsTheFolder)
{
    const std::string folder = ::testing::TempDir();
    // A temporary adds 11 characters, or 15 with ".bmp". From 240 that gives 251 and 255, which
    // still fit in 255; from 245 it gives 256 and 260, so the file's name has to be cut; 255
    // leaves no room at all.
    for (size_t length : {size_t(240), size_t(245), size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string path = folder + std::string(length, 'n');
        host::DeleteFile(path.c_str());
        host::File old;
        ASSERT_TRUE(old.Open(path.c_str(), host::File::Mode::CreateReadWrite));
        ASSERT_EQ(old.Write("old", 3), 3);
        old.Close();
        // The cast gives both list elements one type; a bare nullptr beside a string literal would
        // leave the list's type undeducible.
        for (const char* suffix : {static_cast<const char*>(nullptr), ".bmp"}) {
            host::File tmp;
            std::string tmpPath;
            ASSERT_TRUE(tmp.CreateTemporary(path.c_str(), tmpPath, suffix));
            EXPECT_EQ(tmpPath.rfind(folder, 0), 0u);
            const std::string name = tmpPath.substr(folder.size());
            EXPECT_LE(name.size(), 255u);
            EXPECT_EQ(name.find('/'), std::string::npos);
            const std::string ending = std::string(".tmp.") + (suffix ? suffix : "");
            ASSERT_GT(name.size(), ending.size() + 6);
            // For a 255-character name with the ".bmp" suffix, ending is 9 long: ".tmp." starts at
            // 240, the six varying characters at 245 and the suffix at 251.
            EXPECT_EQ(name.substr(name.size() - ending.size() - 6, 5), ".tmp.");
            EXPECT_EQ(name.substr(name.size() - ending.size() + 5), suffix ? suffix : "");
            EXPECT_EQ(tmp.Write("new", 3), 3);
            tmp.Close();
            EXPECT_TRUE(host::RenameFile(tmpPath.c_str(), path.c_str()));
        }
        host::File r;
        ASSERT_TRUE(r.Open(path.c_str(), host::File::Mode::Read));
        char buf[4] = {};
        EXPECT_EQ(r.Read(buf, 3), 3);
        EXPECT_STREQ(buf, "new");
        r.Close();
        EXPECT_TRUE(host::DeleteFile(path.c_str()));
    }
}

}  // namespace
