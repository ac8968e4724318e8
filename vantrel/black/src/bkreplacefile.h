// Replacing a file in one step. The new contents are written to a file
// beside the original ("<path>.tmp"), forced to the disk, and renamed over the
// original only when everything was written; a failure on the way removes
// the temporary file and leaves the original exactly as it was. Used by the
// resource savers and the save storage.
#pragma once

#include "bktypes.h"

#include <cstddef>
#include <functional>

struct BkFileRecord;
namespace kit {
class Stream;
}

// "<path>.tmp": the file the new contents go to.
BkString BkReplacementPath(const char* path);
// Flushes the record's buffer and forces its bytes to the disk; 1 on success.
BkInt32 BkSyncFileRecord(BkFileRecord* record);
// Renames the written temporary file over `path`; 1 on success. On failure
// the temporary file is removed.
BkInt32 BkCommitReplacement(const char* tempPath, const char* path);
// Removes a temporary file that will not be committed.
void BkDiscardReplacement(const char* tempPath);

// Writes `path` anew in one step: `write` fills the temporary file (open for
// binary writing) and answers 1 when it wrote everything; the file is then
// forced to the disk and renamed over `path`. 1 on success; any failure
// removes the temporary file and leaves `path` as it was.
BkInt32 BkReplaceFile(const char* path, const std::function<BkInt32(BkFileRecord* file)>& write);
// The same with the whole contents in memory.
BkInt32 BkReplaceFileBytes(const char* path, const void* data, size_t size);
// The same through a kit stream on the temporary file.
BkInt32 BkReplaceFileThroughKitStream(const char* path, const std::function<bool(kit::Stream* stream)>& write);
