/*
 * Supplies the stdio version of the kit's file functions and a StreamIO that works on one open
 * handle. A stream call goes to the FileInterface returned by Files(), which forwards it with the
 * stored handle. The table is looked up at each call, so a handle must belong to the interface
 * installed at that moment.
 */
#include "kit/kitio.h"

#include <cstdio>

namespace kit {

namespace {
void* StdOpen(const char* path, const char* mode) { return std::fopen(path, mode); }
int StdClose(void* h) { return std::fclose(static_cast<FILE*>(h)); }
size_t StdRead(void* b, size_t s, size_t c, void* h) { return std::fread(b, s, c, static_cast<FILE*>(h)); }
size_t StdWrite(const void* b, size_t s, size_t c, void* h) { return std::fwrite(b, s, c, static_cast<FILE*>(h)); }
char* StdGets(char* b, int m, void* h) { return std::fgets(b, m, static_cast<FILE*>(h)); }
int StdPuts(const char* t, void* h) { return std::fputs(t, static_cast<FILE*>(h)); }
int StdEof(void* h) { return std::feof(static_cast<FILE*>(h)); }
int StdSeek(void* h, long o, int w) { return std::fseek(static_cast<FILE*>(h), o, w); }
int StdFlush(void* h) { return std::fflush(static_cast<FILE*>(h)); }
long StdTell(void* h) { return std::ftell(static_cast<FILE*>(h)); }
int StdExists(const char* path)
{
    // Existence is tested by opening for reading, so a file that cannot be opened counts as
    // absent.
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::fclose(f);
    return 1;
}

FileInterface MakeStdio()
{
    FileInterface f;
    f.open = StdOpen;
    f.close = StdClose;
    f.read = StdRead;
    f.write = StdWrite;
    f.gets = StdGets;
    f.puts = StdPuts;
    f.eof = StdEof;
    f.seek = StdSeek;
    f.flush = StdFlush;
    f.tell = StdTell;
    f.exists = StdExists;
    return f;
}

class FileStreamIO final : public StreamIO {
public:
    explicit FileStreamIO(void* handle) : m_handle(handle) {}
    // An element size of 1 makes the returned count a number of bytes, even for a short read.
    size_t Read(void* buffer, size_t bytes) override { return Files().read(buffer, 1, bytes, m_handle); }
    size_t Write(const void* buffer, size_t bytes) override { return Files().write(buffer, 1, bytes, m_handle); }
    bool Seek(int64_t offset, int whence) override { return Files().seek(m_handle, long(offset), whence) == 0; }
    int64_t Tell() const override { return Files().tell(m_handle); }

private:
    // Not owned: deleting the stream leaves the handle open for whoever opened it.
    void* m_handle;
};
}  // namespace

FileInterface& Files()
{
    // Built on the first call. Callers get a reference, so assigning to it changes the table for
    // every later use.
    static FileInterface files = MakeStdio();
    return files;
}

// The caller owns the returned stream and deletes it.
StreamIO* NewFileStreamIO(void* handle) { return new FileStreamIO(handle); }

}  // namespace kit
