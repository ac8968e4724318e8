// The sound module's view of an open file of the pak-aware file layer: the
// WAV reader works on it (so sounds read the same from a pak or from disk),
// and the streaming buffer asks it where its bytes lie so that it can open a
// handle of its own from the notification thread.
//
// PuFOpen goes through the installed opener; the default opener reads disk
// files. The engine's pak-aware layer installs itself with PuSetFileOpener.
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
};

using PuFileOpener = PuFile* (*)(const char* path, const char* mode);

// Opens through the installed opener (disk by default); null on failure.
PuFile* PuFOpen(const char* path, const char* mode);
// 0 on success, as fclose.
BkInt32 PuFClose(PuFile* file);
// Installs an opener; null restores the disk opener.
void PuSetFileOpener(PuFileOpener opener);

// A disk file ('\' and '/' both separate folders).
PuFile* PuFOpenDisk(const char* path, const char* mode);
// The bytes [begin, end) of a disk file, seen as a file of their own that lies
// inside `path` (the way a file inside a pak is seen).
PuFile* PuFOpenWindow(const char* path, BkInt64 begin, BkInt64 end);
// A file over bytes in memory (not copied; they must outlive the file).
PuFile* PuFOpenMemory(const void* data, size_t size);

// The open file record of a resource stream, and handing it back to the
// stream once read. Null until the engine's stream layer is linked in.
PuFile* PuStreamFile(BkStream* stream);
void PuStreamFileDone(BkStream* stream);
