/*
 * Serves reads from a stack of open paks, the last opened first, and fills the top pak with the
 * disk files being read while it is in WRITE mode. OpenPak picks the mode from what is on disk and
 * from m_created, the names this manager has created, and pushes the pak; the stack owns it until
 * CloseAllPaks deletes it. Opening a pak does not enable lookups: ConsultsPaks also needs
 * m_enabled, which OpenPak leaves alone and CloseAllPaks clears. FileExists and OpenFile test
 * neither that switch nor the exclusions themselves.
 */
#include "bkpakmanager.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkfile.h"
#include "bklink.h"
#include "bkpak.h"

#include <cstring>

BK_LINK_HOOK(bkpakmanager)

namespace {

// A pak that did not open is rebuilt only when it does not exist or when it
// starts with the in-progress marker of a writer that never finished. Any
// other file is left alone: a good data file is never truncated.
bool MayRebuild(const char* name)
{
    if (!BkFileExistsOnDisk(name))
        return true;
    BkFileRecord* file = BkFOpenDisk(name, "rb");
    if (!file)
        return false;
    unsigned char head[4] = {};
    size_t n = BkFRead(head, 1, 4, file);
    BkFClose(file);
    // A file shorter than four bytes, even an empty one, cannot show the whole marker and is left
    // alone.
    if (n != 4)
        return false;
    for (unsigned char b : head)
        if (b != BkPak::kMarkerByte)
            return false;
    return true;
}

}  // namespace

BkPakManager::~BkPakManager() { CloseAllPaks(); }

BkPakManager* BkPakManager::Instance() { return BkSingleton<BkPakManager>::Instance(); }
BkPakManager* BkPakManager::Get() { return BkSingleton<BkPakManager>::Get(); }

BkInt32 BkPakManager::OpenPak(const char* name)
{
    if (!name)
        return 0;
    // Names are compared as exact strings, so two spellings of one path count as two paks.
    for (const StackEntry& entry : m_stack) {
        if (entry.name == name) {
            BkErrorBox("PakError : Trying to open an already opened pak\n", "Vantrel Error");
            BkErrorBox("Your pak will not be opened\n", "Vantrel Error");
            return 0;
        }
    }
    // The pak file is a disk file: whether it exists is asked of the disk.
    const char* mode;
    // A pak created earlier through this manager is reopened to add to it, not to read it.
    // CloseAllPaks keeps m_created, so this holds after a close too: the first open of a missing
    // file uses "wb", the next one "ab".
    if (m_created.count(name))
        mode = "ab";
    else
        mode = BkFileExistsOnDisk(name) ? "rb" : "wb";

    BkPak* pak = new (std::nothrow) BkPak(name);
    if (!pak)
        return 0;
    if (!pak->Open(name, mode)) {
        if (!MayRebuild(name)) {
            std::printf("unable to open pak %s \n", name);
            delete pak;
            return 0;
        }
        std::printf("pak %s is corrupted - rebuilding pak ...\n", name);
        mode = "wb";
        if (!pak->Open(name, mode)) {
            std::printf("unable to open pak %s \n", name);
            delete pak;
            return 0;
        }
    }
    // Only a creation is recorded, including a rebuild, which has changed mode to "wb" by now. A
    // pak first opened with "rb" is opened for reading again next time.
    if (std::strchr(mode, 'w'))
        m_created.insert(name);
    m_stack.push_back(StackEntry{name, pak});
    return 1;
}

void BkPakManager::CloseAllPaks()
{
    while (!m_stack.empty()) {
        BkPak* pak = m_stack.back().pak;
        m_stack.pop_back();
        pak->Close();
        delete pak;
    }
    m_enabled = 0;
}

BkInt32 BkPakManager::FileExists(const char* name)
{
    if (!name)
        return 0;
    // During write capture OpenFile returns the disk file, so only the disk can answer here, even
    // if a lower pak holds the name.
    BkPak* top = Top();
    if (top && top->GetMode() == BkPak::WRITE)
        return BkFileExistsOnDisk(name);
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
        if (it->pak->Contains(name))
            return 1;
    return m_diskFallback ? BkFileExistsOnDisk(name) : 0;
}

BkFileRecord* BkPakManager::OpenFile(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    BkFileRecord* window = nullptr;
    bool found = false;
    for (auto it = m_stack.rbegin(); it != m_stack.rend() && !found; ++it) {
        BkPak* pak = it->pak;
        switch (pak->GetMode()) {
        case BkPak::READ:
            window = pak->OpenEntry(name, mode);
            found = window != nullptr;
            break;
        case BkPak::WRITE:
        // A pak being written gives no window; it only reports that it already has the name. That
        // ends the search and keeps a file read twice from being added twice.
        case BkPak::APPEND: found = pak->Contains(name) != 0; break;
        default: break;
        }
    }
    BkPak* top = Top();
    if (!top || top->GetMode() != BkPak::WRITE)
        return window;
    // Write capture: a file found in no pak is copied into the top pak; the
    // caller always reads the disk file.
    if (!found)
        top->AddFile(name, mode);
    // With a READ pak holding the name under a WRITE pak, the window only proved that no copy was
    // needed. It is closed here because the caller gets the disk record instead.
    if (window)
        BkFClose(window);
    return BkFOpenDisk(name, mode);
}

BkInt32 BkPakManager::IsExcluded(const char* name) const
{
    if (!name)
        return 0;
    // Only the last dot counts and it stays in the key: "a.tar.gz" looks up ".gz". The match is
    // case-sensitive.
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return 0;
    return m_exclusions.count(dot) ? 1 : 0;
}

BkInt32 BkPakManager::AddExclusion(const char* extension)
{
    if (!extension || !*extension)
        return 0;
    // The extension comes without its dot: "tga" is stored as ".tga", the form IsExcluded looks
    // up. Adding it again changes nothing and still returns 1.
    m_exclusions.insert(BkString(".") + extension);
    return 1;
}

bool BkPakManager::ConsultsPaks(const char* name) const
{
    return !m_stack.empty() && m_enabled && !IsExcluded(name);
}

BK_COMMAND(CmdDumpTopPack, "dumptoppack", "dumps the pack currently at the top of the pack stack")
{
    if (BkPak* top = BkPakManager::Instance()->Top())
        top->Dump();
    return 1;
}

BK_COMMAND(CmdCloseAllPaks, "closeAllPaks", "close all the open paks")
{
    BkPakManager::Instance()->CloseAllPaks();
    return 1;
}

BK_COMMAND(CmdAddExtensionToPaksExclusionList, "AddExtensionToPaksExclusionList",
           "(ext) Add extension to the pak exclusion list\n")
{
    if (args.Count() != 2)
        return 0;
    if (BkPakManager::Instance()->AddExclusion(args[1].c_str()))
        std::printf("Adding extension .%s in exclusion list\n", args[1].c_str());
    else
        std::printf("invalid extension\n");
    return 1;
}

BK_COMMAND(CmdToggleVerboseOnPaks, "ToggleVerboseOnPaks", "toggle debug infos on pak building loading ...")
{
    BkPakVerbose = !BkPakVerbose;
    return 1;
}
