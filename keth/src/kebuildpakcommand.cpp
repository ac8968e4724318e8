// buildPak: builds a pak from every file that resource.dat names. The new pak
// is opened for writing, so each file the command (or the script host, or a
// resource's loader) reads from disk while it is open is copied into it.
#include "bkcommand.h"
#include "bkfile.h"
#include "bklink.h"
#include "bkpakmanager.h"
#include "bkroot.h"
#include "bktokenizer.h"
#include "grpython.h"
#include "grspy.h"
#include "resourcemanager.h"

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
    // A pak that cannot be created (the pak layer says why) builds nothing:
    // reading every resource without it would only look like success.
    if (!paks->OpenPak(pakName))
        return 1;

    BkTokenizer descriptions("resource.dat");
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

    std::printf("Finish to build pak\n");
    registry->ExecuteLine("closeAllPaks");
    return 1;
}
