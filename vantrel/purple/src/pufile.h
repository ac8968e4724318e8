// The sound module's view of an open file: the WAV reader works on it (so
// sounds read the same from a pak or from disk), and the streaming buffer
// asks it where its bytes lie so that it can open a handle of its own from
// the notification thread.
//
// Files are records of the engine's pak-aware file layer (bkfile.h): PuFOpen
// opens one with BkFOpen, and PuStreamFile lends a resource stream's record.
#pragma once

#include "bktypes.h"

#include <cstddef>

class BkStream;

class PuFile {
public:
    virtual ~PuFile() = default;
    // As fread: whole items read.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    // As fseek within the file (origin SEEK_SET, SEEK_CUR or SEEK_END): 0 on success.
    virtual int Seek(BkInt64 offset, int origin) = 0;
    virtual BkInt64 Tell() = 0;
    virtual int Eof() = 0;
    virtual int Error() = 0;
    // The file that holds these bytes when it is a window of a larger file
    // (a pak), else null; and the window's byte range in it (0 for a disk file).
    virtual const char* PakPath() const { return nullptr; }
    virtual BkInt32 PakRange(BkInt64* begin, BkInt64* end) const { return 0; }
    // Releases what the file holds; 0 on success, as fclose.
    virtual int Close() { return 0; }
};

// Opens through the pak-aware file layer (BkFOpen); null on failure.
PuFile* PuFOpen(const char* path, const char* mode);
// Closes and deletes the file; 0 on success, as fclose.
BkInt32 PuFClose(PuFile* file);

// A file over bytes in memory (not copied; they must outlive the file).
PuFile* PuFOpenMemory(const void* data, size_t size);

// The open file record of a resource stream, lent as a PuFile, and handing
// it back once read (the record stays the stream's). Null when the stream
// has no open file.
PuFile* PuStreamFile(BkStream* stream);
void PuStreamFileDone(BkStream* stream, PuFile* file);
