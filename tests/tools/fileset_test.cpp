// The data builders' sets of files: renamed into place together, list last;
// a failed write or an uncommitted set leaves the old files whole and no
// temporary file behind.
#include "fileset.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        m_dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("vantrel-fileset-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        for (const char* name : {"a.bin", "b.bin", "list.dat"})
            std::ofstream(m_dir / name) << "old " << name;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string P(const char* name) const { return (m_dir / name).string(); }
    bool Temporaries() const
    {
        for (const auto& entry : fs::directory_iterator(m_dir))
            if (entry.path().extension() == ".tmp")
                return true;
        return false;
    }
    bool OldFilesWhole() const
    {
        return Read(m_dir / "a.bin") == "old a.bin" && Read(m_dir / "b.bin") == "old b.bin" &&
               Read(m_dir / "list.dat") == "old list.dat";
    }

    fs::path m_dir;
};

TEST_F(FileSetTest, ACommittedSetReplacesEveryFile)
{
    fileset::FileSet files;
    ASSERT_TRUE(files.Add(P("a.bin"), std::string("new a")));
    ASSERT_TRUE(files.AddWritten(P("b.bin"), [](const std::string& temp) {
        std::ofstream out(temp, std::ios::binary);
        out << "new b";
        out.close();
        return bool(out);
    }));
    ASSERT_TRUE(files.Add(P("list.dat"), std::string("")));  // empty files too
    EXPECT_TRUE(OldFilesWhole());  // nothing changes before the commit
    ASSERT_TRUE(files.Commit());
    EXPECT_EQ(Read(m_dir / "a.bin"), "new a");
    EXPECT_EQ(Read(m_dir / "b.bin"), "new b");
    EXPECT_EQ(Read(m_dir / "list.dat"), "");
    EXPECT_FALSE(Temporaries());
    EXPECT_TRUE(files.Commit());  // nothing left to commit
}

TEST_F(FileSetTest, FailuresLeaveTheOldFilesWhole)
{
    // A set dropped without its commit.
    {
        fileset::FileSet files;
        ASSERT_TRUE(files.Add(P("a.bin"), std::string("new a")));
        ASSERT_TRUE(files.Add(P("list.dat"), std::string("new list")));
    }
    EXPECT_TRUE(OldFilesWhole());
    EXPECT_FALSE(Temporaries());

    // A write the disk refuses at the close (the temporary file leads to a
    // full device), and a writer that reports a failure.
    {
        fileset::FileSet files;
        ASSERT_TRUE(files.Add(P("a.bin"), std::string("new a")));
        fs::create_symlink("/dev/full", m_dir / "b.bin.tmp");
        EXPECT_FALSE(files.Add(P("b.bin"), std::string("new b")));
        EXPECT_NE(files.Error().find("cannot write " + P("b.bin.tmp")), std::string::npos) << files.Error();
        EXPECT_FALSE(files.AddWritten(P("list.dat"), [](const std::string&) { return false; }));
    }
    EXPECT_TRUE(OldFilesWhole());
    EXPECT_FALSE(Temporaries());
    EXPECT_FALSE(fs::is_symlink(m_dir / "b.bin.tmp"));

    // A rename that fails: the files after it are not renamed, and removed.
    fs::create_directories(m_dir / "dir.bin" / "inside");
    fileset::FileSet files;
    ASSERT_TRUE(files.Add(P("a.bin"), std::string("new a")));
    ASSERT_TRUE(files.Add(P("dir.bin"), std::string("not a folder")));
    ASSERT_TRUE(files.Add(P("list.dat"), std::string("new list")));
    EXPECT_FALSE(files.Commit());
    EXPECT_NE(files.Error().find("cannot rename"), std::string::npos) << files.Error();
    EXPECT_EQ(Read(m_dir / "a.bin"), "new a");
    EXPECT_EQ(Read(m_dir / "list.dat"), "old list.dat");
    EXPECT_FALSE(Temporaries());
}

}  // namespace
