// Plain disk files with a handle of their own (the sound streams read theirs
// from a second thread, and the WAV writer rewrites files in place), plus
// rename, delete and unique temporary files. Paths may use '\' or '/'.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The path with every '\' turned into '/'.
std::string DiskPath(const char* path);

class File {
public:
    enum class Mode {
        Read,            // existing file, reading
        ReadRegular,     // existing regular file, reading: a FIFO, a device or a
                         // folder of that name is refused at once, never waited on
        ReadWrite,       // existing file, reading and writing
        CreateReadWrite, // created or truncated, reading and writing
    };

    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    bool Open(const char* path, Mode mode);
    // Creates a new file with a unique name beside `nearPath` (same folder):
    // `nearPath`, ".tmp.", six random characters, then `suffix` (an extension
    // a writer goes by, say); of a name too long for that, its end gives way
    // to the rest. The file is made exclusively, so
    // nothing that stands at a name (a file, a link, a FIFO) is ever opened
    // or followed. The name is given back through `createdPath`. It takes
    // the permissions of `nearPath` when that exists, else 0644.
    bool CreateTemporary(const char* nearPath, std::string& createdPath, const char* suffix = nullptr);
    // Gives up the descriptor without closing it (-1 when none is open).
    int Release();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes read or written (fewer at the end of the file), -1 on error.
    int64_t Read(void* buffer, int64_t bytes);
    int64_t Write(const void* buffer, int64_t bytes);
    // whence: SEEK_SET, SEEK_CUR or SEEK_END. The new position, -1 on error.
    int64_t Seek(int64_t offset, int whence);
    int64_t Tell() const;
    int64_t Size() const;
    // Cuts (or extends) the file at the current position.
    bool SetEndOfFile();
    // Forces the written bytes to the disk.
    bool Flush();

private:
    int m_fd = -1;
};

// Renames (replacing a file of the new name at once); false on failure.
bool RenameFile(const char* from, const char* to);
bool DeleteFile(const char* path);
bool FileExists(const char* path);
// Forces the folder that holds `path` to the disk (after a rename in it, so
// that the new name survives a crash); false on failure.
bool SyncFolderOf(const char* path);

}  // namespace host
