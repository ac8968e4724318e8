// The pak manager: a stack of open paks consulted by read-mode opens from the
// top down, an exclusion list of extensions that always come from the disk,
// a disk fall-back switch, and write capture: while a pak open for writing
// is on top, every file opened for reading and found in no pak is copied
// into it.
#pragma once

#include "bktypes.h"

#include <set>
#include <vector>

class BkPak;
struct BkFileRecord;

class BkPakManager {
public:
    struct StackEntry {
        BkString name;
        BkPak* pak;
    };

    BkPakManager() = default;
    ~BkPakManager();
    BkPakManager(const BkPakManager&) = delete;
    BkPakManager& operator=(const BkPakManager&) = delete;

    static BkPakManager* Instance();
    static BkPakManager* Get();

    BkInt32 OpenPak(const char* name);
    // Closes and deletes every pak from the top down and disables the paks.
    void CloseAllPaks();
    BkInt32 FileExists(const char* name);
    BkFileRecord* OpenFile(const char* name, const char* mode);
    BkInt32 IsExcluded(const char* name) const;
    BkInt32 AddExclusion(const char* extension);

    BkInt32 IsEnabled() const { return m_enabled; }
    void SetEnabled(BkInt32 on) { m_enabled = on; }
    BkInt32 DiskFallback() const { return m_diskFallback; }
    void SetDiskFallback(BkInt32 on) { m_diskFallback = on; }

    bool StackEmpty() const { return m_stack.empty(); }
    const std::vector<StackEntry>& Stack() const { return m_stack; }
    BkPak* Top() const { return m_stack.empty() ? nullptr : m_stack.back().pak; }
    const std::set<BkString>& Exclusions() const { return m_exclusions; }

    // True when a read of `name` is looked up in the paks at all: the stack
    // is not empty, paks are enabled and the extension is not excluded.
    bool ConsultsPaks(const char* name) const;

private:
    BkInt32 m_enabled = 0;
    BkInt32 m_diskFallback = 0;
    std::vector<StackEntry> m_stack;
    std::set<BkString> m_created;
    std::set<BkString> m_exclusions;
};
