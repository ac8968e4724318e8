#include "bkreplacefile.h"

#include "bkfile.h"
#include "bklink.h"

#include "host/files.h"
#include "kit/stream.h"

#include <memory>

#include <unistd.h>

BK_LINK_HOOK(bkreplacefile)

BkString BkReplacementPath(const char* path) { return BkString(path ? path : "") + ".tmp"; }

BkInt32 BkSyncFileRecord(BkFileRecord* record)
{
    if (!record || record->IsWindow() || BkFFlush(record) != 0)
        return 0;
    const int fd = BkFileno(record);
    return fd >= 0 && ::fsync(fd) == 0 ? 1 : 0;
}

BkInt32 BkCommitReplacement(const char* tempPath, const char* path)
{
    if (!tempPath || !path)
        return 0;
    if (host::RenameFile(tempPath, path))
        return 1;
    BkDiscardReplacement(tempPath);
    return 0;
}

void BkDiscardReplacement(const char* tempPath)
{
    if (tempPath)
        host::DeleteFile(tempPath);
}

BkInt32 BkReplaceFile(const char* path, const std::function<BkInt32(BkFileRecord* file)>& write)
{
    if (!path || !*path)
        return 0;
    const BkString temp = BkReplacementPath(path);
    BkFileRecord* file = BkFOpenDisk(temp.c_str(), "wb");
    if (!file)
        return 0;
    BkInt32 ok = write(file) ? 1 : 0;
    ok = BkSyncFileRecord(file) && ok;
    ok = BkFClose(file) == 0 && ok;
    if (!ok) {
        BkDiscardReplacement(temp.c_str());
        return 0;
    }
    return BkCommitReplacement(temp.c_str(), path);
}

BkInt32 BkReplaceFileBytes(const char* path, const void* data, size_t size)
{
    return BkReplaceFile(path, [&](BkFileRecord* file) {
        return BkInt32(size == 0 || BkFWrite(data, size, 1, file) == 1);
    });
}

BkInt32 BkReplaceFileThroughKitStream(const char* path, const std::function<bool(kit::Stream* stream)>& write)
{
    return BkReplaceFile(path, [&](BkFileRecord* file) {
        std::unique_ptr<kit::StreamIO> io(BkNewRecordStreamIO(file));
        if (!io)
            return BkInt32(0);
        kit::Stream stream(io.get(), kit::StreamAccess::Write);
        return BkInt32(write(&stream));
    });
}
