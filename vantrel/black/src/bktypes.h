// The engine's scalar types.
#pragma once

#include <cstdint>
#include <string>

using BkInt32 = int32_t;
using BkUInt32 = uint32_t;
using BkInt16 = int16_t;
using BkUInt16 = uint16_t;
using BkUInt8 = uint8_t;
using BkInt64 = int64_t;
using BkReal = float;
using BkBool = int32_t;
using BkString = std::string;
