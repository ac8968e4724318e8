// buildPak: builds a pak from every file that resource.dat names. The new pak
// is opened for writing, so each file the command (or the script host, or a
// resource's loader) reads from disk while it is open is copied into it. A
// build that could not copy a file, read resource.dat or write the pak
// leaves no pak behind.
#include "bkcommand.h"
#include "bkfile.h"
#include "bklink.h"
#include "bkpak.h"
#include "bkpakmanager.h"
#include "bkroot.h"
#include "bktokenizer.h"
#include "grpython.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "wtexturemanager.h"

#include <cstdio>
#include <cstring>

BK_LINK_HOOK(kebuildpakcommand)

namespace {

// Opens and closes a file through the file layer; one that does not open is
// skipped.
void Touch(const BkString& name, const char* mode)
{
    if (BkFileRecord* file = BkFOpen(name.c_str(), mode))
        BkFClose(file);
}

// The type tag: the text after the resource ID's last '_', or the whole ID.
BkString TypeTag(const char* id)
{
    const char* underscore = std::strrchr(id, '_');
    return underscore ? BkString(underscore + 1) : BkString(id);
}

void TouchResource(const char* id, const BkString& file)
{
    const BkString tag = TypeTag(id);
    if (tag == "CODE") {
        // A level script: the host imports it, and everything it imports,
        // through the file layer.
        if (GrSpy* spy = GrSpy::GetInstance()) {
            spy->Init(id);
            spy->Shutdown();
        }
    } else if (tag == "FONT") {
        // The metrics, the glyph bitmap and its mask ("m" before the name).
        Touch(file + ".met", "r");
        Touch(file + ".bmp", "rb");
        const size_t slash = file.rfind('\\');
        const size_t cut = slash == BkString::npos ? 0 : slash + 1;
        Touch(file.substr(0, cut) + "m" + file.substr(cut) + ".bmp", "rb");
    } else if (tag == "PRE") {
        Touch(file, "rt");
    } else if (tag == "TEX" || tag == "STR2DSB") {
        Touch(file, "rb");
    } else {
        if (ResourceManager* resources = ResourceManager::Instance()) {
            BkRoot* object = resources->GetLoadedResource(id);
            if (object && object->m_refCount < 1)
                delete object;
        }
        Touch(file, "rb");
    }
}

// The pak the command is writing, while it is still on the pak stack (a
// level script could close every pak).
BkPak* OpenedPak(BkPakManager* paks, const char* name)
{
    for (const BkPakManager::StackEntry& entry : paks->Stack())
        if (entry.name == name)
            return entry.pak;
    return nullptr;
}

// While a pak is built, texture loads read every image, as on a machine
// with no dictionary of its own yet: the per-machine dictionary files stay
// on the disk, so the pak must hold the images.
class DictionaryFilesOff {
public:
    DictionaryFilesOff() : m_textures(WTextureManager::Get())
    {
        if (m_textures) {
            m_used = m_textures->DictionaryFilesUsed();
            m_textures->SetDictionaryFilesUsed(0);
        }
    }
    ~DictionaryFilesOff()
    {
        if (m_textures && WTextureManager::Get() == m_textures)
            m_textures->SetDictionaryFilesUsed(m_used);
    }
    DictionaryFilesOff(const DictionaryFilesOff&) = delete;
    DictionaryFilesOff& operator=(const DictionaryFilesOff&) = delete;

private:
    WTextureManager* m_textures;
    BkInt32 m_used = 1;
};

}  // namespace

// The stage game state and the player record that the command also sets up
// for the level scripts belong to the game states, which come later; the
// scripts are imported without them.
BK_COMMAND(CmdBuildPak, "buildPak", "{pakName} Build the pak file from resource.dat\n ")
{
    if (args.Count() != 2)
        return 0;
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    BkPakManager* paks = BkPakManager::Instance();
    if (!registry || !paks)
        return 1;
    const char* pakName = args[1].c_str();

    // The level scripts are imported in stages of the script host's own: a
    // stage that is running (a level being played) is never torn down for it.
    if (GrPython::StageActive()) {
        std::printf("buildPak : a level is running; the pak is not built\n");
        return 1;
    }

    registry->ExecuteLine("closeAllPaks");
    paks->SetEnabled(1);
    for (const char* ext : {"ini", "kth", "pov", "ddx", "sav"})
        paks->AddExclusion(ext);
    paks->SetDiskFallback(1);

    // The pak is a new file: an existing one is never touched.
    if (BkFileExistsOnDisk(pakName)) {
        std::printf("invalid pak name : pak already exists\n");
        return 1;
    }
    // The resources are loaded by the descriptions of the folder's
    // resource.dat as it is now, not by those start-up read (perhaps from an
    // older pak); locale.dat replaces entries as at start-up. Read before the
    // pak opens, so that only the walk below decides what goes into it.
    ResourceManager* resources = ResourceManager::Instance();
    if (!resources || !resources->LoadDescriptions("resource.dat")) {
        std::printf("unable to build pak %s : resource.dat cannot be read\n", pakName);
        return 1;
    }
    resources->LoadDescriptions("locale.dat");
    // A pak that cannot be created (the pak layer says why) builds nothing:
    // reading every resource without it would only look like success.
    if (!paks->OpenPak(pakName))
        return 1;

    bool complete = true;
    {
        DictionaryFilesOff sourcesOnly;
        BkTokenizer descriptions("resource.dat");
        if (!descriptions.IsOpened()) {
            std::printf("unable to build pak %s : resource.dat cannot be read\n", pakName);
            complete = false;
        }
        while (descriptions.NextLine()) {
            if (descriptions.GetTokenCount() != 3)
                continue;
            const char* id = descriptions.GetToken(0);
            if (id[0] == '#')
                continue;
            const BkString file = descriptions.GetToken(1);
            std::printf("building %s\n", id);
            TouchResource(id, file);
        }
    }

    // The pak is finished only once every file it was given is in it and its
    // directory is written; otherwise the incomplete file is removed, so that
    // nothing installs it.
    BkPak* pak = OpenedPak(paks, pakName);
    if (!pak) {
        std::printf("unable to build pak %s : it was closed during the build\n", pakName);
        complete = false;
    } else if (pak->Failed()) {
        std::printf("unable to build pak %s : a file could not be copied into it\n", pakName);
        complete = false;
    }
    if (pak && pak->Close() != 0) {
        std::printf("unable to build pak %s : it could not be written\n", pakName);
        complete = false;
    }
    registry->ExecuteLine("closeAllPaks");
    if (!complete) {
        std::remove(pakName);
        return 1;
    }
    std::printf("Finish to build pak\n");
    return 1;
}
