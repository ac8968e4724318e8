// Replacing a file in one step. The new contents are written to a temporary
// file beside the original, forced to the disk, and renamed over the original
// only when everything was written; the folder is then forced to the disk
// too. A failure on the way prints one line naming the file and the step,
// removes the temporary file and leaves the original exactly as it was. Used
// by the resource savers, the texture cache, screenshots, lock files, the
// profilers' log and the save storage.
//
// The temporary file is made new, with a unique name ("<path>.tmp.XXXXXX",
// six random characters): whatever stands at a name beside the original (a
// link to a file or a folder, a FIFO, a folder, a file) is never opened,
// followed or waited on.
#pragma once

#include "bktypes.h"

#include <cstddef>
#include <functional>

struct BkFileRecord;
namespace kit {
class Stream;
}

// Makes the temporary file that will replace `path`, open for binary
// writing; its name (ending in `suffix` when given) goes to `tempPath`. Null,
// with the line, when it cannot be made.
BkFileRecord* BkCreateReplacement(const char* path, BkString& tempPath, const char* suffix = nullptr);
// Flushes the record's buffer and forces its bytes to the disk; 1 on success.
BkInt32 BkSyncFileRecord(BkFileRecord* record);
// Renames the written temporary file over `path`, then forces the folder to
// the disk; 1 when renamed (a folder that cannot be forced is said in a line
// of its own). On failure, the line; the temporary file is removed.
BkInt32 BkCommitReplacement(const char* tempPath, const char* path);
// Removes a temporary file that will not be committed.
void BkDiscardReplacement(const char* tempPath);
// The line of a replacement that failed at `step` (the old file is kept).
void BkReportReplacementFailure(const char* path, const char* step);

// Writes `path` anew in one step: `write` fills the temporary file (open for
// binary writing) and answers 1 when it wrote everything; the file is then
// forced to the disk and renamed over `path`. 1 on success; any failure
// prints the line, removes the temporary file and leaves `path` as it was.
BkInt32 BkReplaceFile(const char* path, const std::function<BkInt32(BkFileRecord* file)>& write);
// The same with the whole contents in memory.
BkInt32 BkReplaceFileBytes(const char* path, const void* data, size_t size);
// The same through a kit stream on the temporary file.
BkInt32 BkReplaceFileThroughKitStream(const char* path, const std::function<bool(kit::Stream* stream)>& write);
