// Replacing a file in one step. The new contents are written to a file
// beside the original ("<path>.tmp"), forced to the disk, and renamed over the
// original only when everything was written; a failure on the way removes
// the temporary file and leaves the original exactly as it was. Used by the
// resource savers and the save storage.
#pragma once

#include "bktypes.h"

struct BkFileRecord;

// "<path>.tmp": the file the new contents go to.
BkString BkReplacementPath(const char* path);
// Flushes the record's buffer and forces its bytes to the disk; 1 on success.
BkInt32 BkSyncFileRecord(BkFileRecord* record);
// Renames the written temporary file over `path`; 1 on success. On failure
// the temporary file is removed.
BkInt32 BkCommitReplacement(const char* tempPath, const char* path);
// Removes a temporary file that will not be committed.
void BkDiscardReplacement(const char* tempPath);
