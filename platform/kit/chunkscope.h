// Reading helper of the kit's object readers: reads a chunk header of an
// expected type and bounds reading to its payload for the life of the scope.
#pragma once

#include "kit/stream.h"

namespace kit {

class ChunkScope {
public:
    ChunkScope(Stream* stream, uint32_t type) : m_stream(stream)
    {
        uint32_t size;
        m_headerRead = stream->ExpectChunk(type, &size);
        m_entered = m_headerRead && stream->EnterChunk(size);
    }
    ~ChunkScope()
    {
        if (m_entered)
            m_stream->LeaveChunk();
    }
    ChunkScope(const ChunkScope&) = delete;
    ChunkScope& operator=(const ChunkScope&) = delete;
    bool Ok() const { return m_entered; }
    // False when the header itself was missing or wrong (already reported
    // by the stream); true when only its size is more than is left.
    bool HeaderRead() const { return m_headerRead; }

private:
    Stream* m_stream;
    bool m_headerRead = false;
    bool m_entered = false;
};

// For readers of a payload whose header the caller has read: bounds reading
// to that chunk when the caller has just found it.
class FoundChunkScope {
public:
    FoundChunkScope(Stream* stream, uint32_t type) : m_stream(stream), m_state(stream->EnterFoundChunk(type)) {}
    ~FoundChunkScope()
    {
        if (m_state > 0)
            m_stream->LeaveChunk();
    }
    FoundChunkScope(const FoundChunkScope&) = delete;
    FoundChunkScope& operator=(const FoundChunkScope&) = delete;
    bool Ok() const { return m_state >= 0; }

private:
    Stream* m_stream;
    int m_state;
};

}  // namespace kit
