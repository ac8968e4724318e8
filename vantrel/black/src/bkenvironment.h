// The environment-variable store: the settings table, a process-wide map
// from case-sensitive name to a typed value kept as text. The first set of a
// name wins: setters refuse a name that exists (whatever its type) until it is
// erased. Getters succeed only for the getter's own type and otherwise leave
// the caller's value (its default) untouched.
#pragma once

#include "bktypes.h"

class BkEnvironment {
public:
    enum Type : BkInt32 { kString = 1, kReal = 2, kInt32 = 3, kBool = 4 };

    // 1 when stored, 0 when the name exists already. Print nothing.
    static BkInt32 SetString(const char* name, const char* value);
    static BkInt32 SetReal(const char* name, BkReal value);    // stored through "%f"
    static BkInt32 SetInt32(const char* name, BkInt32 value);  // stored through "%d"
    static BkInt32 SetBool(const char* name, BkBool value);    // stored as 0 or 1

    // 1 and the value when the name exists with the getter's type, else 0.
    static BkInt32 GetString(const char* name, BkString& value);
    static BkInt32 GetReal(const char* name, BkReal& value);
    static BkInt32 GetInt32(const char* name, BkInt32& value);
    static BkInt32 GetBool(const char* name, BkBool& value);

    // 1 when a variable was removed, else 0.
    static BkInt32 Erase(const char* name);

    // The stored text and type of a variable; 0 when it does not exist.
    static BkInt32 Find(const char* name, BkString* text, BkInt32* type);
};

// The run-time's text conversions as the store and its commands use them: a
// non-numeric text gives 0; values beyond the target range saturate (an int32
// at its limits, a real at infinity) instead of being undefined.
BkInt32 BkTextToInt32(const char* text);
BkReal BkTextToReal(const char* text);
