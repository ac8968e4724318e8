#include "bkreplacefile.h"

#include "bkfile.h"
#include "bklink.h"

#include "host/files.h"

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
