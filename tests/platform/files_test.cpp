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
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(f.Seek(3, SEEK_SET), 3);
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
    EXPECT_TRUE(host::RenameFile(tmpPath.c_str(), path.c_str()));
    EXPECT_FALSE(host::FileExists(tmpPath.c_str()));
    ASSERT_TRUE(r.Open(path.c_str(), host::File::Mode::Read));
    EXPECT_EQ(r.Size(), 2);
    r.Close();
    EXPECT_TRUE(host::DeleteFile(path.c_str()));
    EXPECT_FALSE(host::DeleteFile(path.c_str()));
}

}  // namespace
