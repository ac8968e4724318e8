/*
 * Writes new contents to a temporary file and renames it over the target. BkReplaceFile drives the
 * whole path: create, let the callback write, flush, sync, close, then commit or discard. The byte
 * and kit stream variants only supply a different callback. Callers that use the steps themselves
 * must keep that order, since the rename must not come before the data is on the disk.
 */
#include "bkreplacefile.h"

#include "bkfile.h"
#include "bklink.h"

#include "host/files.h"
#include "kit/stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

BK_LINK_HOOK(bkreplacefile)

void BkReportReplacementFailure(const char* path, const char* step)
{
    std::printf("%s not replaced: %s; the old file is kept\n", path ? path : "", step);
}

BkFileRecord* BkCreateReplacement(const char* path, BkString& tempPath, const char* suffix)
{
    tempPath.clear();
    if (!path || !*path)
        return nullptr;
    host::File file;
    std::string created;
    // The name is derived from the target path, which keeps both in one folder; a rename cannot
    // cross file systems.
    if (!file.CreateTemporary(path, created, suffix)) {
        const std::string why = std::string("the temporary file cannot be made (") + std::strerror(errno) + ")";
        BkReportReplacementFailure(path, why.c_str());
        return nullptr;
    }
    // From here on the descriptor belongs to this function, until BkFdopen succeeds and the record
    // takes it over.
    const int fd = file.Release();
    BkFileRecord* record = BkFdopen(fd, "wb");
    if (!record) {
        ::close(fd);
        host::DeleteFile(created.c_str());
        BkReportReplacementFailure(path, "the temporary file cannot be opened");
        return nullptr;
    }
    // Set only on success, so after a failure tempPath is empty and discarding it does nothing.
    tempPath = created;
    return record;
}

BkInt32 BkSyncFileRecord(BkFileRecord* record)
{
    // The flush must come first: fsync only covers bytes that have already left the record's own
    // buffer.
    if (!record || record->IsWindow() || BkFFlush(record) != 0)
        return 0;
    const int fd = BkFileno(record);
    return fd >= 0 && ::fsync(fd) == 0 ? 1 : 0;
}

BkInt32 BkCommitReplacement(const char* tempPath, const char* path)
{
    if (!tempPath || !path)
        return 0;
    if (!host::RenameFile(tempPath, path)) {
        // The message is built before the discard, because deleting the file may change errno.
        const std::string why = std::string("the new file cannot take its place (") + std::strerror(errno) + ")";
        BkDiscardReplacement(tempPath);
        BkReportReplacementFailure(path, why.c_str());
        return 0;
    }
    // The new name is lasting only once the folder is on the disk. The file
    // has its new contents either way: a failure here is only said.
    if (!host::SyncFolderOf(path))
        std::printf("%s replaced, but its folder cannot be forced to the disk (%s)\n", path, std::strerror(errno));
    return 1;
}

void BkDiscardReplacement(const char* tempPath)
{
    if (tempPath && *tempPath)
        host::DeleteFile(tempPath);
}

BkInt32 BkReplaceFile(const char* path, const std::function<BkInt32(BkFileRecord* file)>& write)
{
    BkString temp;
    BkFileRecord* file = BkCreateReplacement(path, temp);
    if (!file)
        return 0;
    // What the buffer still holds is written before the file is forced to
    // the disk, so that a disk that is full is said as such.
    const bool written = write(file) != 0 && BkFFlush(file) == 0;
    const bool synced = written && BkSyncFileRecord(file) != 0;
    // Closed on every path, even after a failed write, so that the record is released before the
    // temporary file is removed or renamed.
    const bool closed = BkFClose(file) == 0;
    // A failed close counts as a failure too, and is reported with the sync message.
    if (!written || !synced || !closed) {
        BkDiscardReplacement(temp.c_str());
        BkReportReplacementFailure(path, !written ? "the new contents cannot be written whole"
                                                  : "the new file cannot be forced to the disk");
        return 0;
    }
    return BkCommitReplacement(temp.c_str(), path);
}

BkInt32 BkReplaceFileBytes(const char* path, const void* data, size_t size)
{
    return BkReplaceFile(path, [&](BkFileRecord* file) {
        // Empty contents succeed without a write call, as a zero-byte item could not be counted as
        // written.
        return BkInt32(size == 0 || BkFWrite(data, size, 1, file) == 1);
    });
}

BkInt32 BkReplaceFileThroughKitStream(const char* path, const std::function<bool(kit::Stream* stream)>& write)
{
    return BkReplaceFile(path, [&](BkFileRecord* file) {
        // Declared before the stream, so it outlives it; both are gone before BkReplaceFile
        // flushes and closes the record.
        std::unique_ptr<kit::StreamIO> io(BkNewRecordStreamIO(file));
        if (!io)
            return BkInt32(0);
        kit::Stream stream(io.get(), kit::StreamAccess::Write);
        return BkInt32(write(&stream));
    });
}
