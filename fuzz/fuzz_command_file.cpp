// Fuzz target: command files run as the game runs them at start-up. The
// bytes are written as configpc.ini and kethpc.ini in a scratch folder (the
// working folder of the process); `source configpc.ini` runs them through
// the command registry, then the controller manager's LoadBindings runs the
// key-binding file, and two frames of every key pressed and let go run the
// bound commands. The registry keeps only the commands the game's command
// files are made of (the settings, contexts, bindings, `source` and `Get`):
// others would quit or delete files. Each input's settings, contexts and
// bindings are undone before the next; every run must end, with the
// context stack no deeper than the file's lines push. The target writes only
// regular files; a line may name a device or a folder, which `source`
// refuses (the file-type cases have their own test, tests/black).
#include "fuzz_common.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkenvironment.h"
#include "bkinputdevice.h"
#include "bktokenizer.h"

#include "host/headless.h"
#include "host/host.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace {

const char* const kKept[] = {"source",    "SetBkString",       "SetBkReal", "SetBkInt32",
                             "SetBkBool", "SetCommandContext", "bind",      "Get"};

BkControlerManager* Start()
{
    static BkControlerManager* manager = [] {
        if (!std::freopen("/dev/null", "w", stdout))
            fuzz::Fail("stdout cannot be silenced");
        host::ForceHeadless();
        host::headless::Reset();
        if (!host::Get().CreateMainWindow("Vantrel", 800, 600, true))
            fuzz::Fail("no window");
        static fuzz::ScratchFile folder("-commands");
        std::filesystem::create_directories(folder.Path());
        std::filesystem::current_path(folder.Path());
        std::atexit([] {
            std::filesystem::current_path("/");
            std::filesystem::remove_all(folder.Path());
        });
        BkCommandRegistry* registry = BkCommandRegistry::Instance();
        std::vector<BkString> names;
        for (const auto& [name, entry] : registry->Entries())
            if (std::find(std::begin(kKept), std::end(kKept), name) == std::end(kKept))
                names.push_back(name);
        for (const BkString& name : names)
            registry->Remove(name);
        return BkControlerManager::Instance();
    }();
    return manager;
}

// The names the file's setting lines may have set, and the count of its lines.
std::set<std::string> SettingNames(const uint8_t* data, size_t size, size_t& lines)
{
    std::set<std::string> names;
    BkTokenizer tokenizer("fuzz", data, size);
    lines = 0;
    while (tokenizer.NextLine()) {
        ++lines;
        const std::string first = tokenizer.GetToken(0);
        if (first.rfind("SetBk", 0) == 0 && tokenizer.GetTokenCount() > 1)
            names.insert(tokenizer.GetToken(1));
    }
    return names;
}

void PressEveryKey(BkControlerManager* manager, bool down)
{
    for (int vk = 1; vk < 256; ++vk)
        host::headless::SetKey(vk, down);
    manager->Update();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BkControlerManager* manager = Start();
    for (const char* name : {"configpc.ini", "kethpc.ini"}) {
        FILE* f = std::fopen(name, "wb");
        if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
            fuzz::Fail("a command file cannot be written");
    }
    BkCommandRegistry::Instance()->ExecuteLine("source configpc.ini");
    manager->LoadBindings("kethpc.ini");
    PressEveryKey(manager, true);
    PressEveryKey(manager, false);

    size_t lines = 0;
    const std::set<std::string> settings = SettingNames(data, size, lines);
    // Each run of the file (sourced with at most 64 files run in all, and
    // as the bindings) pushes at most a context a line.
    if (manager->ContextDepth() > 2 * 64 * lines)
        fuzz::Fail("more contexts pushed than the files have lines");
    for (const std::string& name : settings)
        BkEnvironment::Erase(name.c_str());
    for (auto& [id, device] : manager->m_devices)
        device->ClearCommands();
    manager->TrimContexts(0);
    manager->m_contexts.clear();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        // Settings as the game's start-up file has them.
        "# Start-up settings\nSetBkInt32 MODE_WIDTH 800\nSetBkInt32 MODE_HEIGHT 600\nSetBkBool FULLSCREEN FALSE\n"
        "SetBkReal KeHeroDistanceFromWall 30.0\nSetBkString NAME \"a name\"\nGet MODE_WIDTH\n",
        // Bindings as the key-binding file has them, contexts pushed in turn.
        "SetCommandContext Game\nbind Keyboard ESC VK_ESCAPE CLICK\nbind Mouse DO_PICK VK_MBUTTON CLICK\n"
        "bind Keyboard CMD_ACTION VK_CONTROL DOWN\nbind Keyboard RUN VK_SHIFT+VK_UP DOWN\n"
        "SetCommandContext CodePanel\nbind Keyboard CODEPANEL_PRESS VK_RETURN RELEASED\nSetCommandContext Game\n",
        // A bound command that is a command of the registry, and a file that
        // sources itself.
        "SetCommandContext Game\nbind Keyboard Get VK_G CLICK\nsource configpc.ini\n",
        // A file that sources itself twice: at most 64 files run.
        "SetCommandContext GaCK\nsource configpc.ini\nSetCommandContext GaCK\nsource configpc.ini\n",
        // Lines the commands refuse: numbers out of range, unknown devices,
        // keys and states, missing words, an unknown command, a control byte.
        "SetBkInt32 BIG 99999999999\nSetBkReal NAN nan\nSetBkReal INF -inf\nSetBkBool B MAYBE\n"
        "bind Joystick X VK_A CLICK\nbind Keyboard X VK_NOPE CLICK\nbind Keyboard X VK_A SOMETIMES\nbind Keyboard\n"
        "quit\nSetBkInt32 AFTER 1\x01\n",
        // Files that are no command files: a device, a link to one, a folder;
        // each is refused at once and the file stops there.
        "SetCommandContext Game\nsource /dev/zero\nSetCommandContext Never\n",
        "source /proc/self/fd/0\nsource /tmp\nsource .\n",
    };
}
