// Fuzz target: a save file continued by the game's save manager. The bytes
// are the player's save file in a scratch save folder; the manager loads it
// (the header is checked on a storage of its own first) and it is read as a
// continued game reads it: the header, the first level's values as its
// script reads them, through the script functions SaveRestoreInteger and
// SaveRestoreString (a leading integer, whether the save holds the hero's
// record, then one integer per room and one for the inner door), then a run
// of such reads that the last byte picks, then from the start again the hero
// record into a hero, the inventory's and the equipment's records. A refused
// file leaves the manager an empty storage with no header to read; an
// accepted one has a header that passes the checks; a script read gives an
// integer or a text, or a TypeError once the storage ends; the hero takes
// the record whole or not at all and its values stay in range; an inventory
// holds only objects of the classes registered as inventory classes; the
// file is never changed.
//
// Bytes that hold "SAV|" are also cut at each into several files named like
// saves beside the player's, which the listing of saves reads: it lists no
// more saves than there are files, each with a header that passes the
// checks, and changes none of them.
#include "fuzz_common.h"
#include "fuzz_kit.h"

#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "hero/keequipment.h"
#include "hero/vareksolvane.h"
#include "saves/kesavemanager.h"
#include "script/kescenaricfunctions.h"

#include "bkstorage.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grinventoryrecord.h"
#include "grpython.h"
#include "grscripttables.h"
#include "grspy.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition)
        fuzz::Fail(what);
}

constexpr const char* kPlayer = "Fuzz";

// The hero before each input.
constexpr BkInt32 kHitPoints = 50, kMaxHitPoints = 100, kWater = 20, kWaterMax = 100;

// The save folder of this process, a current game state whose player data
// names the player, and a hero: made once.
struct Game {
    std::string folder;
    KeSaveManager* manager = nullptr;
    VarekSolvane* hero = nullptr;
    GameState* state = nullptr;

    Game()
    {
        fuzz::StartKitOnce();
        if (GrPython::Start() != 1)
            fuzz::Fail("the interpreter does not start");
        static fuzz::ScratchFile base("-data");
        setenv("XDG_DATA_HOME", base.Path().c_str(), 1);
        std::filesystem::create_directories(base.Path() + "/keth");
        std::atexit([] { std::filesystem::remove_all(std::getenv("XDG_DATA_HOME")); });
        folder = BkSaveFolder();
        state = new GameState("GAMESTATE_FUZZ");
        BkRefCounted::AddRef(state);
        auto* data = new KePlayerData();
        data->m_playerName = kPlayer;
        state->SetPlayerData(data);
        KeFrontend::Instance()->m_currentState = state;
        hero = new VarekSolvane();
        BkRefCounted::AddRef(hero);
        GrSpy::GetInstance()->SetHero(hero);
        manager = KeSaveManager::Instance();
    }
    // The state is no game state of the front end's: it is not released with
    // them, so it goes here, the front end left pointing at nothing.
    ~Game()
    {
        if (KeFrontend* frontend = KeFrontend::Get(); frontend && frontend->m_currentState == state)
            frontend->m_currentState = nullptr;
        BkRefCounted::Release(state);
    }
    std::string Path() const { return folder + KeSaveManager::GetFileName(kPlayer); }
    void ResetHero() const
    {
        hero->SetMaxHitPoints(kMaxHitPoints);
        hero->SetHitPoints(kHitPoints);
        hero->Effects().water.maximum = kWaterMax;
        hero->Effects().water.value = kWater;
    }
};

Game& TheGame()
{
    // The manager prints every refusal: not wanted here.
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
    static Game game;
    return game;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The first level's rooms: one integer each after the hero's record.
constexpr int kRooms = 2;

// One read of the save storage as a level script makes it: true when it gave
// a value (an integer, a text; the integer into `number` when given), false
// on the TypeError of a storage that ended.
bool ScriptRead(bool text, long* number = nullptr)
{
    PyObject* args = Py_BuildValue("(s)", KeSaveManager::GetStorageName().c_str());
    PyObject* value = text ? ScSaveRestoreString(args, "s:SaveRestoreString")
                           : ScSaveRestoreInteger(args, "s:SaveRestoreInteger");
    Py_DECREF(args);
    if (!value) {
        Check(PyErr_ExceptionMatches(PyExc_TypeError), "a failed script read is no TypeError");
        PyErr_Clear();
        return false;
    }
    Check(text ? PyUnicode_Check(value) != 0 : PyLong_Check(value) != 0, "a script read of the wrong type");
    if (number)
        *number = PyLong_AsLong(value);
    Py_DECREF(value);
    return true;
}

// The first level's values read as its script's Restore reads them, after the
// header: 1 when all were there (the script then applies them).
bool ReadFirstLevelValues()
{
    long hadHero = 0;
    if (!ScriptRead(false, &hadHero))
        return false;
    if (hadHero) {
        for (int i = 0; i < 4; ++i)
            if (!ScriptRead(false))
                return false;
        if (!ScriptRead(true))
            return false;
    }
    for (int room = 0; room < kRooms; ++room)
        if (!ScriptRead(false))
            return false;
    return ScriptRead(false);  // the inner door
}

// Reads as a script would go on: the last byte's bits pick integer or text,
// up to 8 reads or the first refused one.
void ReadOn(uint8_t picks)
{
    for (int i = 0; i < 8; ++i)
        if (!ScriptRead((picks >> i) & 1))
            return;
}

// Every object an inventory loaded is of a class registered as one an
// inventory holds.
void CheckHeldClasses(GrInventory* inventory)
{
    GrActorClassFactory* factory = GrActorClassFactory::Get();
    for (GrInventoryEntry* entry : inventory->Entries()) {
        GrInventoryItem* item = entry->AsItem();
        GrActor* object = item ? item->GetObject() : nullptr;
        if (!object)
            continue;
        BkInt32 kind = 0;
        for (const auto& e : factory->Entries())
            if (e.name == object->GetClassRecord()->Name())
                kind = e.value;
        Check(factory->IsInventoryClass(kind) == 1, "an inventory loaded an object no inventory holds");
    }
}

constexpr const char kCut[] = "SAV|";

// The bytes cut at each "SAV|": at most 8 parts, the last keeping the rest.
std::vector<std::string> Parts(const std::string& bytes)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (parts.size() < 7) {
        const size_t at = bytes.find(kCut, from);
        if (at == std::string::npos)
            break;
        parts.push_back(bytes.substr(from, at - from));
        from = at + sizeof kCut - 1;
    }
    parts.push_back(bytes.substr(from));
    return parts;
}

// Every part as a file named like a save, listed as the continue-story screen
// lists them.
void ListParts(Game& game, const std::vector<std::string>& parts)
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < parts.size(); ++i) {
        paths.push_back(game.folder + KeSaveManager::GetFileName("List" + std::to_string(i)));
        WriteAll(paths.back(), parts[i]);
    }
    std::vector<KeSaveHeader> saves;
    Check(game.manager->ListSaves(saves, 0) == 1, "the listing failed");
    // The player's own file is listed too.
    Check(saves.size() <= parts.size() + 1, "more saves listed than files");
    for (const KeSaveHeader& header : saves)
        Check(KeSaveManager::CheckHeader(header).empty(), "a listed header that fails the checks");
    for (size_t i = 0; i < parts.size(); ++i) {
        Check(ReadAll(paths[i]) == parts[i], "a listed file changed");
        std::remove(paths[i].c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Game& game = TheGame();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(game.Path(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    game.ResetHero();
    KeSaveManager* manager = game.manager;
    manager->Reset();

    if (!manager->Load("x")) {
        // Refused: the new storage stays empty, so no header reads from it.
        Check(manager->GetCurrent() != nullptr, "no storage after a refused load");
        Check(manager->OpenForRead() == 0, "a header read from a refused file");
    } else {
        Check(manager->OpenForRead() == 1, "an accepted file whose header does not read");
        Check(KeSaveManager::CheckHeader(manager->GetHeader()).empty(), "an accepted header that fails the checks");
        // The first level's pass that only reads, then from the start again,
        // past the leading integer, to the hero's record.
        if (ReadFirstLevelValues())
            ReadOn(size > 0 ? data[size - 1] : 0);
        manager->Close();
        Check(manager->OpenForRead() == 1, "a header that does not read a second time");
        BkInt32 hadHero = 0;
        manager->GetCurrent()->ReadInt32(&hadHero);
        const BkInt32 applied = manager->LoadHeroData();
        GrHeroActor* hero = game.hero;
        if (applied) {
            Check(hero->GetMaxHitPoints() > 0 && hero->GetHitPoints() >= 0, "hit points out of range");
            Check(game.hero->Effects().water.value >= 0 &&
                      game.hero->Effects().water.value <= game.hero->Effects().water.maximum,
                  "water out of range");
        } else {
            Check(hero->GetMaxHitPoints() == kMaxHitPoints && hero->GetHitPoints() == kHitPoints &&
                      game.hero->Effects().water.value == kWater && game.hero->Effects().water.maximum == kWaterMax,
                  "a refused hero record changed the hero");
        }
        auto* inventory = new GrInventory();
        BkRefCounted::AddRef(inventory);
        if (!inventory->Load(manager->GetCurrent()))
            Check(inventory->Entries().empty(), "a refused inventory record added items");
        CheckHeldClasses(inventory);
        BkRefCounted::Release(inventory);
        auto* equipment = new KeEquipment();
        BkRefCounted::AddRef(equipment);
        equipment->Load(manager->GetCurrent());
        Check(equipment->Entries().empty(), "the equipment rebuilt from a save");
        BkRefCounted::Release(equipment);
        manager->Close();
    }
    Check(ReadAll(game.Path()) == bytes, "the save file changed");
    manager->Reset();
    // Listed as several files when cut into some (the listing writes and
    // reads files: the other inputs spare that time).
    if (bytes.find(kCut) != std::string::npos)
        ListParts(game, Parts(bytes));
    // Removed, not truncated by the next run: rewriting a file in place makes
    // some file systems flush it on close.
    std::remove(game.Path().c_str());
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    Game& game = TheGame();
    KeSaveManager* manager = game.manager;
    std::vector<std::string> seeds;
    // A save as the game writes it, cut after each of its parts.
    auto stored = [&] {
        manager->Close();
        Check(manager->Store() == 1, "a seed not stored");
        seeds.push_back(ReadAll(game.Path()));
        std::remove(game.Path().c_str());
    };
    game.ResetHero();
    manager->Create("MISSION01_IN_LEVEL_CODE");
    stored();
    manager->Create("MISSION01_IN_LEVEL_CODE");
    manager->SaveHeroData(0);
    stored();
    manager->Create("TUTORIAL_LEVEL_CODE");
    BkInt32 searched = 1;
    manager->GetCurrent()->WriteInt32(&searched);
    manager->SaveHeroData(1);
    manager->GetCurrent()->WriteString("a string of the level");
    auto* inventory = new GrInventory();
    BkRefCounted::AddRef(inventory);
    for (const char* name : {"Pass", "Key", "Water flask"}) {
        auto* item = new GrInventoryItem(nullptr, name);
        BkRefCounted::AddRef(item);
        inventory->Add(item);
        BkRefCounted::Release(item);
    }
    inventory->Save(manager->GetCurrent());
    BkRefCounted::Release(inventory);
    auto* equipment = new KeEquipment();
    BkRefCounted::AddRef(equipment);
    equipment->AddItem(nullptr, "Knife", "ID_KNIFE_TEX");
    equipment->AddItem(nullptr, "Vexel", "ID_VEXEL_TEX");
    equipment->Save(manager->GetCurrent());
    BkRefCounted::Release(equipment);
    stored();
    // The first level's save as its script writes it: whether the hero was
    // there, its record, the two rooms, the inner door, then the hero's
    // inventory (empty) and equipment (the knife and the pistol).
    manager->Create("MISSION01_IN_LEVEL_CODE");
    BkInt32 hadHero = 1;
    manager->GetCurrent()->WriteInt32(&hadHero);
    manager->SaveHeroData(0);
    for (BkInt32 value : {1, 1, 0})
        manager->GetCurrent()->WriteInt32(&value);
    auto* none = new GrInventory();
    BkRefCounted::AddRef(none);
    none->Save(manager->GetCurrent());
    BkRefCounted::Release(none);
    auto* pair = new KeEquipment();
    BkRefCounted::AddRef(pair);
    pair->AddItem(nullptr, "SKARN", "SKARN_ICON_TEX");
    pair->AddItem(nullptr, "PERFORATING_GUN", "PERFORATING_GUN_ICON_TEX");
    pair->Save(manager->GetCurrent());
    BkRefCounted::Release(pair);
    stored();
    // Without the storage's zeroed rest: every prefix and mutation of a seed
    // is replayed, and the values are what matters here.
    // (16 zero bytes are kept: the last values may end in zeros.)
    auto trimmed = [](const std::string& save) {
        return save.substr(0, std::min(save.size(), save.find_last_not_of('\0') + 1 + 16));
    };
    seeds.back() = trimmed(seeds.back());
    const std::string firstLevel = seeds.back();
    manager->Reset();

    // Several files for the listing: two saves, a cut one and an empty one.
    const std::string headerAlone = trimmed(seeds[0]);
    seeds.push_back(firstLevel + kCut + headerAlone + kCut + firstLevel.substr(0, 9) + kCut);

    // Headers the checks refuse.
    auto header = [](const std::string& stage, const std::string& player, BkInt32 time, BkInt32 complete) {
        std::string b = stage + '\0' + player + '\0';
        for (BkInt32 v : {time, complete})
            for (int i = 0; i < 4; ++i)
                b.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
        return b;
    };
    seeds.push_back(header("LEVEL", "../x", 0, 0));
    seeds.push_back(header("LEVEL", kPlayer, -1, 0));
    seeds.push_back(header("LEVEL", kPlayer, 0, 101));
    seeds.push_back(header("", kPlayer, 0, 0));
    // A hero record of negative values, and an inventory count far beyond the data.
    std::string hero = header("LEVEL", kPlayer, 5, 0);
    for (BkInt32 v : {-1, 100, 20, 100})
        for (int i = 0; i < 4; ++i)
            hero.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
    hero += std::string("Knife", 6);
    seeds.push_back(hero + std::string("\xff\xff\xff\x7f", 4));

    // Saves whose inventory names a class of the game: an item without
    // objects, then one object of the class (the firearms with rounds), for
    // the classes an inventory holds and those it does not.
    constexpr BkInt32 kShoots = GrInventoryShootingWeapon, kPlain = GrInventoryPlainObject;
    const struct {
        const char* className;
        const char* node;
        BkInt32 kind;
    } classes[] = {
        {"KtPerforatingGun", "ID_FUSIL_PERFORANT_W3DMORPH", kShoots}, {"KtWeaponVexel", "ID_VEXEL_W3DMORPH", kShoots},
        {"KtWeaponLaser", "ID_GUN_LASER_W3DMORPH", kShoots},          {"KtPerforatingRifle", "ID_FUSIL_W3DMORPH", kShoots},
        {"KtWeaponSkarn", "ID_SKARN_W3DMORPH", kPlain},               {"KtWeaponExplosion", "ID_EXPLOSIVE_W3DMORPH", kPlain},
        {"KeBurrower", "ID_BURROWER_W3DBURROWERMORPH", kPlain},       {"KeCrateActor", "ID_CRATE_W3DOBJECT", kPlain},
        {"GrDof", "ID_DOOR_W3DOBJECT", kPlain},                       {"VarekSolvane", "", kPlain},
        {"KeCamera", "", kPlain},                                     {"GrAnimActor", "MISSION01_IN_W3DWORLD", kPlain},
        {"KeDestructiveWall", "", kPlain},                            {"KeCodePanelActor", "", kPlain},
        {"KeLadderActor", "", kPlain},                                {"GrGroupAnimActor", "", kShoots},
    };
    for (const auto& c : classes) {
        manager->Create("MISSION01_IN_LEVEL_CODE");
        BkStorage* storage = manager->GetCurrent();
        storage->WriteInt32(&hadHero);
        manager->SaveHeroData(0);
        GrInventoryRecord pass;
        pass.name = "Pass";
        pass.kind = GrInventoryNoObject;
        GrInventoryRecord object;
        object.name = c.className;
        object.count = 1;
        object.kind = c.kind;
        object.ammunition = 12;
        object.className = c.className;
        object.nodeName = c.node;
        const BkInt32 two = 2;
        storage->WriteInt32(&two);
        GrWriteInventoryRecord(storage, pass);
        GrWriteInventoryRecord(storage, object);
        stored();
    }
    manager->Reset();
    return seeds;
}
