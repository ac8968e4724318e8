// A StreamIO over a growable memory buffer: the kit's chunk writers build
// payloads in it, and tests and tools use it in place of a file.
#pragma once

#include "kit/kitio.h"
#include "kit/memory.h"

#include <cstdint>
#include <vector>

namespace kit {

class MemoryStreamIO final : public StreamIO {
public:
    MemoryStreamIO() = default;
    // Reads (and may overwrite) a copy of the given bytes.
    MemoryStreamIO(const void* data, size_t bytes);

    size_t Read(void* buffer, size_t bytes) override;
    size_t Write(const void* buffer, size_t bytes) override;
    bool Seek(int64_t offset, int whence) override;  // within [0, size]
    int64_t Tell() const override { return int64_t(m_pos); }

    const uint8_t* Data() const { return m_data.data(); }
    size_t Size() const { return m_data.size(); }
    void Clear();

private:
    std::vector<uint8_t, Allocator<uint8_t>> m_data;
    size_t m_pos = 0;
};

}  // namespace kit
