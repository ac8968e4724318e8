// The engine's stdio-like file layer. Every file the engine, the game and the
// 3D kit open goes through these functions. A file record stands either for a
// disk file (a standard stream) or for a read-only window onto one entry of a
// pak archive; a read-mode open looks in the open paks first (see
// BkPakManager).
//
// Paths: data names paths with backslashes. On disk both separators work (a
// '\' becomes '/'); inside paks names are byte-exact and case-sensitive.
// Text mode: a disk file opened with 't', or without 'b', drops a CR that
// precedes an LF when read. Pak windows are always read as binary.
#pragma once

#include "bktypes.h"

#include <cstdarg>
#include <cstdio>

namespace kit {
class StreamIO;
}
class BkPak;

struct BkFileRecord {
    // Record flags. Bits 0 and 1 are the window's end-of-file and error
    // indicators; the others are the layer's own bookkeeping.
    enum : BkUInt32 {
        kEof = 1u << 0,
        kError = 1u << 1,
        kTextMode = 1u << 8,   // disk: drop CR before LF on reads
        kOrphan = 1u << 9,     // window whose pak was closed under it
        kPipe = 1u << 10,      // disk: opened by BkPopen
        kStatic = 1u << 11,    // one of the three standard records
    };

    FILE* file = nullptr;      // disk stream; null for a pak window
    void* userData = nullptr;  // owner's word, untouched by the layer
    BkPak* pak = nullptr;      // the window's pak; null for a disk file
    BkInt64 position = 0;      // window: absolute read position in the pak file
    BkInt64 begin = 0;         // window: absolute offset of its first byte
    BkInt64 end = 0;           // window: one past its last byte
    BkUInt32 flags = 0;
    // The pak's list of its open windows.
    BkFileRecord* prevWindow = nullptr;
    BkFileRecord* nextWindow = nullptr;

    bool IsWindow() const { return pak != nullptr || (flags & kOrphan); }
};

// The run-time's standard streams; never closed.
extern BkFileRecord* const BkStdin;
extern BkFileRecord* const BkStdout;
extern BkFileRecord* const BkStderr;

BkFileRecord* BkFOpen(const char* name, const char* mode);
int BkFClose(BkFileRecord* record);
size_t BkFRead(void* buffer, size_t size, size_t count, BkFileRecord* record);
char* BkFGets(char* buffer, int size, BkFileRecord* record);
int BkFGetc(BkFileRecord* record);
int BkFSeek(BkFileRecord* record, long offset, int origin);
long BkFTell(BkFileRecord* record);
int BkFEof(BkFileRecord* record);
int BkFError(BkFileRecord* record);
void BkFClearErr(BkFileRecord* record);
int BkFileno(BkFileRecord* record);
size_t BkFWrite(const void* buffer, size_t size, size_t count, BkFileRecord* record);
int BkFPuts(const char* text, BkFileRecord* record);
int BkFPutc(int c, BkFileRecord* record);
int BkFFlush(BkFileRecord* record);
int BkFPrintf(BkFileRecord* record, const char* format, ...) __attribute__((format(printf, 2, 3)));
int BkFVPrintf(BkFileRecord* record, const char* format, va_list args);
FILE* BkFGetFile(BkFileRecord* record);
// Stores the user word and returns the previous one.
void* BkFSetUserData(BkFileRecord* record, void* data);
void* BkFGetUserData(BkFileRecord* record);
BkPak* BkFGetPak(BkFileRecord* record);
// For readers that open the pak file with their own handle: the window's
// absolute byte range. 0 for a disk record.
int BkFGetPakRange(BkFileRecord* record, BkUInt32* begin, BkUInt32* end);
BkFileRecord* BkFdopen(int descriptor, const char* mode);
BkFileRecord* BkPopen(const char* command, const char* mode);
int BkPclose(BkFileRecord* record);
// 1 when the file can be opened for reading: from the paks under the same
// conditions as a read-mode BkFOpen, otherwise from the disk.
int BkFileExists(const char* name);
int BkFileExistsOnDisk(const char* name);

// Opens a disk file, bypassing the paks (separators mapped, text mode
// handled). Used by the pak code for the pak files and for captured files.
BkFileRecord* BkFOpenDisk(const char* name, const char* mode);
// Opens a file for reading as a read-mode BkFOpen does, for readers that
// take a whole file in: a disk file must be a regular file (a FIFO, a device
// or a folder of that name is refused at once, never waited on) and no file
// may hold more than `most` bytes. Null when refused or not opened; `why`
// then says which ("not a regular file", "larger than <most> bytes", "it
// cannot be opened"), and is empty when no such file exists.
BkFileRecord* BkFOpenWhole(const char* name, const char* mode, BkInt64 most, BkString* why);
// The disk form of a data path: every '\' becomes '/'.
BkString BkDiskPath(const char* name);

// A kit byte stream over an open record, at the record's own position, so
// that kit chunks and engine chunks can share one file. The caller owns it;
// it does not close the record.
kit::StreamIO* BkNewRecordStreamIO(BkFileRecord* record);

// Points the 3D kit's file interface (kit::Files()) at this layer, so kit
// streams, images and dictionaries are read through the paks.
void BkInstallKitFileInterface();
