// Save-storage helpers of the tests: the bytes a storage holds, a storage in
// reading mode over given bytes, a little-endian writer of records, and a
// counted hold on an object made by the test.
#pragma once

#include "bkroot.h"
#include "bkstorage.h"
#include "bkstream.h"

#include <memory>
#include <string>

namespace storagetest {

// The bytes of a storage's data so far.
inline std::string StorageBytes(BkStorage& storage)
{
    BkMemoryDevice& device = storage.MemoryStream()->MemoryDevice();
    return std::string(reinterpret_cast<const char*>(device.Data()), size_t(device.Length()));
}

// Little-endian writer of records: ints of 4 bytes, texts and their NUL.
struct Bytes {
    std::string b;
    Bytes& I(BkInt32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(char((BkUInt32(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& S(const std::string& s)
    {
        b += s;
        b.push_back('\0');
        return *this;
    }
};

// A storage in reading mode over the bytes.
inline std::unique_ptr<BkStorage> Reading(const std::string& bytes)
{
    auto storage = std::make_unique<BkStorage>(bytes.size() + 1);
    storage->GetStream()->GetDevice()->Write(bytes.data(), bytes.size());
    storage->EndAccess();
    storage->BeginRead();
    return storage;
}

// Created with one reference, held by the test until it goes or lets go.
template <class T>
struct Held {
    T* p;
    explicit Held(T* object) : p(object) { BkRefCounted::AddRef(p); }
    Held(const Held&) = delete;
    ~Held() { Drop(); }
    void Drop()
    {
        if (p)
            BkRefCounted::Release(p);
        p = nullptr;
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
};

}  // namespace storagetest
