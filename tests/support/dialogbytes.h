// A little-endian writer of the dialog file layout (docs/formats.md), for
// tests that build dialogs by code: the option word, the flag, the
// speakers' animation pairs, then the lines with their phrases. Never
// linked into the program.
#pragma once

#include "bktypes.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace dialogtest {

struct Bytes {
    std::string b;
    Bytes& U8(unsigned v)
    {
        b.push_back(char(v));
        return *this;
    }
    Bytes& U32(BkUInt32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& I32(BkInt32 v) { return U32(BkUInt32(v)); }
    Bytes& F32(float v)
    {
        BkUInt32 u;
        std::memcpy(&u, &v, 4);
        return U32(u);
    }
    Bytes& S(const std::string& s)
    {
        b += s;
        b.push_back('\0');
        return *this;
    }
    // A phrase: sound, text, arms, junction, eyes, emotion, keys (each a
    // mouth animation and how long it lasts).
    Bytes& Phrase(const std::string& sound, const std::string& text,
                  std::initializer_list<std::pair<const char*, float>> keys)
    {
        S(sound).S(text).S("ARMS_ANM").S("").S("EYES_ANM").S("");
        I32(BkInt32(keys.size()));
        for (auto& k : keys)
            S(k.first).F32(k.second);
        return *this;
    }
};

}  // namespace dialogtest
