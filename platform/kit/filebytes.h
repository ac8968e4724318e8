// Whole files read and written through kit::Files(), for the kit's readers of
// images and font metrics, which parse from memory.
#pragma once

#include "kit/memory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

using ByteBuffer = std::vector<uint8_t, Allocator<uint8_t>>;

// Reads the whole file; false (and one reported line naming `what`) when it
// does not open, a read fails, or it is longer than `limit` bytes. A file that
// does not open reports nothing when `quietMissing` is set.
bool ReadFileBytes(const char* path, const char* mode, size_t limit, ByteBuffer* out, bool quietMissing = false);
// Writes the bytes to a new file; false (and one reported line) on failure.
bool WriteFileBytes(const char* path, const void* data, size_t size);

}  // namespace kit
