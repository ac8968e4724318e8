/*
 * Keeps a run of untagged values in a memory stream and moves it to and from files in the save
 * folder. A mode gates the typed operations: a new storage writes, and EndAccess followed by
 * BeginRead turns it round to read from the first value. A load leaves the storage idle, so
 * BeginRead must come before the first read there too. Both file directions build their path with
 * BkSavePath, whose empty result means the name was refused or no folder is known.
 */
#include "bkstorage.h"

#include "bkfile.h"
#include "bklink.h"
#include "bkmemory.h"
#include "bkreplacefile.h"
#include "bkstream.h"

#include "host/files.h"
#include "host/folders.h"

#include <algorithm>
#include <cstdint>
#include <string>

BK_LINK_HOOK(bkstorage)

// Storage base

BkInt32 BkStorageBase::BeginRead()
{
    // Rewinding happens only from idle, so a second call in the middle of reading cannot lose the
    // position.
    if (m_mode != kIdle)
        return m_mode;
    BkStream* stream = GetStream();
    const BkInt32 rewound = stream && stream->GetDevice()->Seek(0, 0) ? 1 : 0;
    // The mode changes even when the rewind fails: a 0 from here still leaves the storage in
    // reading mode.
    m_mode = kReading;
    return rewound;
}

BkInt32 BkStorageBase::EndAccess()
{
    if (m_mode == kIdle)
        return 0;
    const BkInt32 previous = m_mode;
    m_mode = kIdle;
    return previous;
}

BkInt32 BkStorageBase::WriteInt32(const BkInt32* value)
{
    BkStream* stream = GetStream();
    if (m_mode != kWriting || !value || !stream)
        return 0;
    return stream->WriteInt32(*value);
}

BkInt32 BkStorageBase::WriteString(const BkString& text)
{
    BkStream* stream = GetStream();
    if (m_mode != kWriting || !stream)
        return 0;
    return BkStreamWriteString(stream, text);
}

BkInt32 BkStorageBase::ReadInt32(BkInt32* value)
{
    BkStream* stream = GetStream();
    if (m_mode != kReading || !value || !stream)
        return 0;
    return stream->ReadInt32(*value);
}

BkInt32 BkStorageBase::ReadString(BkString& text)
{
    BkStream* stream = GetStream();
    if (m_mode != kReading || !stream)
        return 0;
    return BkStreamReadString(stream, text);
}

BkInt32 BkStorageBase::Save(const char*) { return 0; }

BkInt32 BkStorageBase::Load(const char*)
{
    m_mode = kIdle;
    return 1;
}

// Storage

BkStorage::BkStorage(size_t capacity)
    : m_stream(new BkMemoryStream(capacity ? capacity : kDefaultCapacity))
{
    // Reading is the fallback: if the stream does not open, the write methods refuse instead of
    // using it.
    m_mode = kReading;
    if (m_stream->Open(nullptr, nullptr))
        m_mode = kWriting;
    m_stream->GetDevice()->Seek(0, 0);
}

BkStorage::~BkStorage() { delete m_stream; }

BkStream* BkStorage::GetStream() { return m_stream; }

BkInt32 BkStorage::Save(const char* fileName)
{
    const BkString path = BkSavePath(fileName);
    if (path.empty())
        return 0;
    void* copy = nullptr;
    size_t size = 0;
    // The copy belongs to this function from here on and is freed below whether or not the file
    // gets written.
    if (!m_stream->MemoryDevice().TakeCopy(copy, size))
        return 0;
    const BkInt32 ok = host::MakeFolders(BkSaveFolder()) ? BkReplaceFileBytes(path.c_str(), copy, size) : 0;
    BkFree(copy);
    return ok;
}

BkInt32 BkStorage::Load(const char* fileName) { return LoadBytes(fileName, m_loadLimit); }

BkInt32 BkStorage::LoadHead(const char* fileName, size_t bytes) { return LoadBytes(fileName, bytes); }

BkInt32 BkStorage::LoadBytes(const char* fileName, size_t most)
{
    m_loadError.clear();
    const BkString path = BkSavePath(fileName);
    if (path.empty()) {
        m_loadError = "not a plain file name of the save folder";
        return 0;
    }
    host::File file;
    if (!file.Open(path.c_str(), host::File::Mode::ReadRegular)) {
        m_loadError = host::FileExists(path.c_str()) ? "not a regular file" : "the file cannot be opened";
        return 0;
    }
    const int64_t size = file.Size();
    // The limit applies to the whole file even for LoadHead, so a short header of an oversized
    // file is refused too. Returns up to this point leave buffer, position and mode as they were.
    if (size < 0 || uint64_t(size) > uint64_t(m_loadLimit)) {
        m_loadError = "larger than any save (" + std::to_string(m_loadLimit) + " bytes at most)";
        return 0;
    }
    BkStreamDevice* device = m_stream->GetDevice();
    bool whole = true;
    // With a 1300-byte file and no smaller cap, the loop reads 512, 512 and 276 bytes; with a cap
    // of 100 it does one read of 100.
    size_t left = std::min(size_t(size), most);
    char block[kLoadBlock];
    // Up to the size seen at the opening: a file that grows meanwhile is
    // not followed.
    while (left > 0) {
        const int64_t got = file.Read(block, int64_t(std::min(left, sizeof block)));
        if (got <= 0) {  // an error, or a file cut shorter meanwhile
            whole = false;
            break;
        }
        if (device->Write(block, size_t(got)) != size_t(got)) {
            whole = false;
            break;
        }
        left -= size_t(got);
    }
    // Reached after a failed read or write as well: the blocks already appended stay in the
    // buffer, and only the result and the error text tell the caller.
    device->Seek(0, 0);
    m_mode = kIdle;
    if (!whole)
        m_loadError = "the file cannot be read whole";
    return whole ? 1 : 0;
}

// Save folder

BkString BkSaveFolder() { return host::UserDataFolder("keth"); }

BkInt32 BkIsPlainFileName(const char* name)
{
    if (!name || !*name)
        return 0;
    const BkString n = name;
    if (n == "." || n == "..")
        return 0;
    // The bytes are taken as unsigned so that those of UTF-8 names pass: 0xC3 as a signed char
    // would be -61 and fail the control-byte test.
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return 0;
    return 1;
}

BkString BkSavePath(const char* name)
{
    if (!BkIsPlainFileName(name))
        return BkString();
    const BkString folder = BkSaveFolder();
    return folder.empty() ? BkString() : folder + name;
}
