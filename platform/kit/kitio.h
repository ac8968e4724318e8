// The byte layer under the kit: kit streams read and write through a StreamIO,
// and the kit opens files through a FileInterface of eleven functions. The
// engine points both at its pak-aware file layer, so that kit chunks and
// engine chunks can share one file record and one position.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

class StreamIO {
public:
    virtual ~StreamIO() = default;
    virtual size_t Read(void* buffer, size_t bytes) = 0;
    virtual size_t Write(const void* buffer, size_t bytes) = 0;
    // whence: SEEK_SET, SEEK_CUR or SEEK_END; true on success.
    virtual bool Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() const = 0;
};

// The kit's file functions, stdio-like. `handle` is an opaque file record.
struct FileInterface {
    void* (*open)(const char* path, const char* mode) = nullptr;
    int (*close)(void* handle) = nullptr;
    size_t (*read)(void* buffer, size_t size, size_t count, void* handle) = nullptr;
    size_t (*write)(const void* buffer, size_t size, size_t count, void* handle) = nullptr;
    char* (*gets)(char* buffer, int max, void* handle) = nullptr;
    int (*puts)(const char* text, void* handle) = nullptr;
    int (*eof)(void* handle) = nullptr;
    int (*seek)(void* handle, long offset, int whence) = nullptr;
    int (*flush)(void* handle) = nullptr;
    long (*tell)(void* handle) = nullptr;
    int (*exists)(const char* path) = nullptr;
};

// The interface the kit uses; the engine installs its own at start-up.
FileInterface& Files();

// A StreamIO over a FileInterface handle, so that a kit stream and the engine's
// stream can share one open file.
StreamIO* NewFileStreamIO(void* handle);

}  // namespace kit
