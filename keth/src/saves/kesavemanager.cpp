/*
 * Keeps one current storage, registered by name so that others can find it, and moves it to and
 * from the player's save file. Writing goes Create, further records, Close, Store; reading goes
 * Load, OpenForRead, then the records in the order they were written. Store and Load both take the
 * file name from the player data of the front end's current state, so they need such a state. Data
 * from a file is parsed into a scratch header or a separate storage first, and only accepted
 * values reach the manager's own.
 */
#include "saves/kesavemanager.h"

#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "hero/keequipment.h"
#include "hero/vareksolvane.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bklink.h"
#include "bkstorage.h"
#include "bkstream.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grspy.h"
#include "resourcemanager.h"

#include <cstdio>

BK_LINK_HOOK(kesavemanager)

namespace {

void PrintStorageError() { std::printf("Storage Error : %s\n", "Unknown"); }

// The hero the scheduler runs, or null.
GrHeroActor* Hero()
{
    GrSpy* spy = GrSpy::GetInstance();
    // The cast gives null for a hero of another class as well as for none, so callers need a
    // single test.
    return spy ? dynamic_cast<GrHeroActor*>(spy->GetHero()) : nullptr;
}

}  // namespace

KeSaveManager* KeSaveManager::Instance() { return BkSingleton<KeSaveManager>::Instance(); }

KeSaveManager* KeSaveManager::Get() { return BkSingleton<KeSaveManager>::Get(); }

KeSaveManager::~KeSaveManager() { Reset(); }

// The size is checked first, then each byte. A name such as "A/B" fails at the '/', which keeps a
// path separator out of the file name built from it.
BkInt32 KeSaveManager::IsValidPlayerName(const BkString& name)
{
    if (name.size() > kMaxPlayerNameBytes)
        return 0;
    // Read as unsigned, a byte above 127 lies outside the three ranges and is refused, whatever
    // the signedness of char.
    for (unsigned char c : name) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '_')
            return 0;
    }
    return 1;
}

// The checks stop at the first value that fails, so the reason names one fault even when there are
// several.
BkString KeSaveManager::CheckHeader(const KeSaveHeader& header)
{
    if (!IsValidPlayerName(header.playerName))
        return "the player name is not fit for a file name";
    if (header.stageName.empty())
        return "no stage name";
    if (header.timeFromBeginning < 0)
        return "a negative time";
    if (header.fullGameComplete < 0 || header.fullGameComplete > 100)
        return "a completion outside 0..100";
    return "";
}

BkInt32 KeSaveManager::IsLevelStage(const BkString& stageName)
{
    ResourceManager* resources = ResourceManager::Get();
    return resources && ResourceManager::GetTypeTag(stageName.c_str()) == "CODE" &&
                   resources->FindDescription(stageName.c_str())
               ? 1
               : 0;
}

BkString KeSaveManager::ParseHeader(BkStorage& from, KeSaveHeader& read)
{
    // The order mirrors WriteHeader: stage, player, time, completion. The chain stops at the first
    // value that cannot be read and may leave `read` half filled, which is why callers pass a
    // scratch header.
    if (!from.ReadString(read.stageName) || !from.ReadString(read.playerName) ||
        !from.ReadInt32(&read.timeFromBeginning) || !from.ReadInt32(&read.fullGameComplete))
        return "the header ends before its values (a truncated file)";
    return CheckHeader(read);
}

KePlayerData* KeSaveManager::PlayerData()
{
    KeFrontend* frontend = KeFrontend::Get();
    GameState* state = frontend ? frontend->GetCurrentState() : nullptr;
    return state ? state->m_playerData : nullptr;
}

// An empty result means there is no file to use, and Store and Load test for it. The name "ANNA"
// gives "Keth_ANNA.sav"; an empty player name passes the check and gives "Keth_.sav".
BkString KeSaveManager::PlayerFileName()
{
    KePlayerData* data = PlayerData();
    if (!data)
        return "";
    if (!IsValidPlayerName(data->m_playerName)) {
        std::printf("No save file for the player name \"%s\": letters, digits, '.' and '_' only, at most %d bytes\n",
                    data->m_playerName.c_str(), int(kMaxPlayerNameBytes));
        return "";
    }
    return GetFileName(data->m_playerName);
}

void KeSaveManager::PrintRefused(const BkString& fileName, const BkString& reason)
{
    std::printf("Save %s refused: %s\n", fileName.c_str(), reason.c_str());
}

BkInt32 KeSaveManager::NewStorage()
{
    // The previous storage is unregistered first, so that the name is free for the new one.
    Reset();
    BkStorage* storage = new (std::nothrow) BkStorage(kStorageSize);
    if (!storage)
        return 0;
    // 8 * 10240 = 81920 bytes, the same limit that Store applies before it writes.
    storage->SetLoadLimit(kMaxSaveFileBytes);
    BkRefCounted::AddRef(storage);
    m_current = storage;
    // When the registration fails, the manager gives its reference back and clears the pointer, so
    // m_current is either registered or null.
    if (!BkStorageManager::Create(GetStorageName(), storage)) {
        BkRefCounted::Release(m_current);
        m_current = nullptr;
        return 0;
    }
    return 1;
}

void KeSaveManager::Reset()
{
    Remove(GetStorageName());
    if (m_current) {
        BkStorage* old = m_current;
        // Cleared before the release, so the member never points at a storage that is being
        // destroyed.
        m_current = nullptr;
        BkRefCounted::Release(old);
    }
}

// A header that cannot be written gives 0 as well, but the new storage then stays current.
BkInt32 KeSaveManager::Create(const BkString& stageName)
{
    if (!NewStorage())
        return 0;
    return WriteHeader(stageName);
}

BkInt32 KeSaveManager::WriteHeader(const BkString& stageName)
{
    KePlayerData* data = PlayerData();
    if (!m_current || !data)
        return 0;
    // WriteInt32 takes an address, so the completion of 0 needs a variable.
    const BkInt32 zero = 0;
    return m_current->WriteString(stageName) && m_current->WriteString(data->m_playerName) &&
                   m_current->WriteInt32(&data->m_timeFromBeginning) && m_current->WriteInt32(&zero)
               ? 1
               : 0;
}

BkInt32 KeSaveManager::OpenForRead()
{
    if (!m_current)
        return 0;
    // The header is read straight after the rewind, which leaves the position at the first record
    // behind it.
    m_current->BeginRead();
    return ReadHeader(m_header);
}

BkInt32 KeSaveManager::ReadHeader(KeSaveHeader& header, BkStorage* storage)
{
    BkStorage* from = storage ? storage : m_current;
    if (!from)
        return 0;
    // Parsed into a local, so a header refused halfway leaves the caller's as it was.
    KeSaveHeader read;
    if (!ParseHeader(*from, read).empty())
        return 0;
    // The file name is not part of the stored header; without this line the copy below would blank
    // the caller's.
    read.fileName = header.fileName;
    header = read;
    return 1;
}

BkInt32 KeSaveManager::Close()
{
    if (!m_current)
        return 0;
    m_current->EndAccess();
    return 1;
}

BkInt32 KeSaveManager::Store()
{
    if (!m_current)
        return 0;
    // A save larger than any save is read with would be written, then
    // refused by every listing and load: it is not stored, and the last one
    // stays. The file holds the storage's whole buffer.
    const size_t bytes = m_current->MemoryStream()->MemoryDevice().Capacity();
    // Exactly 81920 bytes still pass; one more is refused.
    if (bytes > kMaxSaveFileBytes) {
        std::printf("Save not stored: %zu bytes, more than a save may hold (%zu bytes at most)\n", bytes,
                    kMaxSaveFileBytes);
        return 0;
    }
    // The name is worked out at the moment of storing, so the save goes to whichever player the
    // current state holds then.
    const BkString fileName = PlayerFileName();
    const BkInt32 ok = fileName.empty() ? 0 : m_current->Save(fileName.c_str());
    if (!ok)
        PrintStorageError();
    return ok;
}

// Hands back a storage with the caller's reference on it, already read past the header. `header`
// is written on success only and `reason` says what went wrong otherwise; both failure paths after
// the AddRef release the storage themselves.
BkStorage* KeSaveManager::LoadChecked(const BkString& fileName, KeSaveHeader& header, BkString& reason,
                                       bool headerOnly)
{
    BkStorage* storage = new (std::nothrow) BkStorage(kStorageSize);
    if (!storage) {
        reason = "no memory";
        return nullptr;
    }
    BkRefCounted::AddRef(storage);
    // Regular files of a save's size only: a FIFO or a device named like a
    // save is never waited on, a huge file never read.
    storage->SetLoadLimit(kMaxSaveFileBytes);
    const BkInt32 loaded =
        headerOnly ? storage->LoadHead(fileName.c_str(), kHeaderBytes) : storage->Load(fileName.c_str());
    if (!loaded) {
        reason = "the file cannot be read (" + storage->LoadError() + ")";
        BkRefCounted::Release(storage);
        return nullptr;
    }
    // A new storage starts in writing mode and would not be rewound from there, so it is closed
    // before reading begins.
    storage->EndAccess();
    storage->BeginRead();
    KeSaveHeader read;
    reason = ParseHeader(*storage, read);
    if (!reason.empty()) {
        BkRefCounted::Release(storage);
        return nullptr;
    }
    read.fileName = fileName;
    header = read;
    return storage;
}

BkInt32 KeSaveManager::Load(const BkString& saveName)
{
    // The argument only decides which storage is used: an empty name keeps the current one, and
    // any other name replaces it with a new one. The file itself comes from PlayerFileName below.
    if (saveName.empty()) {
        if (!m_current)
            return 0;
    } else {
        if (!NewStorage())
            return 0;
        Close();
    }
    const BkString fileName = PlayerFileName();
    if (fileName.empty()) {
        PrintStorageError();
        return 0;
    }
    // The file is checked on a storage of its own first, so that a refused
    // file never reaches the current storage.
    KeSaveHeader header;
    BkString reason;
    BkStorage* checked = LoadChecked(fileName, header, reason);
    if (!checked) {
        PrintStorageError();
        PrintRefused(fileName, reason);
        return 0;
    }
    // Only the verdict was needed. The file is now read a second time, into the current storage,
    // whose header is left for OpenForRead to parse.
    BkRefCounted::Release(checked);
    const BkInt32 ok = m_current->Load(fileName.c_str());
    if (!ok)
        PrintStorageError();
    return ok;
}

BkInt32 KeSaveManager::CreateAndStoreNew()
{
    KePlayerData* data = PlayerData();
    if (!data)
        return 0;
    // The result is not tested here: when no storage could be made, m_current is null and Store
    // returns 0 for it.
    Create(data->m_stageName);
    if (m_current)
        Close();
    if (!Store()) {
        std::printf("Can't Store Data !\n");
        return 0;
    }
    return 1;
}

BkInt32 KeSaveManager::ListSaves(std::vector<KeSaveHeader>& saves, BkInt32 device)
{
    std::vector<BkString> names;
    // The '*' turns the file name into the pattern "Keth_*.sav".
    if (!List(GetFileName("*").c_str(), names))
        return 0;
    (void)device;  // files on disk have no device
    for (const BkString& name : names) {
        std::printf("Entry Found : %s\n", name.c_str());
        KeSaveHeader header;
        BkString reason;
        // Only the first 1024 bytes are read, enough for the header, so listing does not load
        // whole saves.
        BkStorage* storage = LoadChecked(name, header, reason, true);
        if (!storage) {
            PrintRefused(name, reason);
            // One refused file does not end the listing. Accepted headers are added behind what
            // `saves` already holds, as the vector is not emptied.
            continue;
        }
        BkRefCounted::Release(storage);
        std::printf("Header Found : \n");
        std::printf("\t_StageName : %s\n", header.stageName.c_str());
        std::printf("\t_PlayerName : %s\n", header.playerName.c_str());
        std::printf("\t_TimeFromBeginning : %d\n", header.timeFromBeginning);
        std::printf("\t_FullGameComplete : %d\n", header.fullGameComplete);
        saves.push_back(header);
    }
    return 1;
}

BkInt32 KeSaveManager::SaveHeroData(BkInt32 full)
{
    GrHeroActor* hero = Hero();
    if (!m_current || !hero)
        return 0;
    VarekSolvane* varek = dynamic_cast<VarekSolvane*>(hero);
    const BkInt32 maxHitPoints = hero->GetMaxHitPoints();
    // With `full`, a hero at 30 of 80 hit points is written as 80 and 80; without it, as 30 and
    // 80.
    const BkInt32 hitPoints = full ? maxHitPoints : hero->GetHitPoints();
    // A hero that is not a VarekSolvane has no water gauge here and writes 0 for both values,
    // which LoadHeroData accepts.
    const BkInt32 waterMax = varek ? varek->Effects().water.maximum : 0;
    const BkInt32 water = full ? waterMax : (varek ? varek->Effects().water.value : 0);
    if (!m_current->WriteInt32(&hitPoints) || !m_current->WriteInt32(&maxHitPoints) || !m_current->WriteInt32(&water) ||
        !m_current->WriteInt32(&waterMax))
        return 0;
    GrInventoryItem* item = hero->GetCurrentItem();
    // Written even when the hand is empty, as an empty string, so the record keeps its five values
    // and the next reader starts in the right place.
    return m_current->WriteString(item ? item->GetName() : BkString());
}

BkInt32 KeSaveManager::LoadHeroData()
{
    GrHeroActor* hero = Hero();
    if (!m_current || !hero)
        return 0;
    BkInt32 hitPoints = 0, maxHitPoints = 0, water = 0, waterMax = 0;
    BkString itemName;
    // Everything is read into locals before the hero is touched, in the order SaveHeroData writes
    // it.
    const BkInt32 read = m_current->ReadInt32(&hitPoints) && m_current->ReadInt32(&maxHitPoints) &&
                         m_current->ReadInt32(&water) && m_current->ReadInt32(&waterMax) &&
                         m_current->ReadString(itemName);
    // Values out of range are refused as a whole, as a short record is. A
    // maximum of 0 is refused too: the zeroed rest of a storage past its
    // last value reads as a record of zeros.
    const bool inRange = hitPoints >= 0 && maxHitPoints > 0 && water >= 0 && waterMax >= 0;
    VarekSolvane* varek = dynamic_cast<VarekSolvane*>(hero);
    const BkInt32 ok = read && inRange ? 1 : 0;
    if (read && !inRange)
        std::printf("Hero record refused: a value out of range\n");
    if (ok) {
        // The maximum goes first, so the hit points are set under the saved maximum and not the
        // old one.
        hero->SetMaxHitPoints(maxHitPoints);
        hero->SetHitPoints(hitPoints);
        if (varek) {
            // Clamped to the hero's maximum, then to the saved one when that
            // is lower: the water never ends above its maximum.
            KeGauge& gauge = varek->Effects().water;
            // With a gauge maximum of 100 and a saved 60 of 50, the first Set gives 60, the
            // maximum becomes 50 and the second Set brings the value down to 50.
            gauge.Set(water);
            gauge.maximum = waterMax;
            gauge.Set(gauge.value);
        }
    }
    // An empty name leaves the hand as it is. The equipment is searched before the inventory, and
    // an entry that is not found, is no item or has no object changes nothing.
    if (!itemName.empty()) {
        GrInventoryEntry* entry = nullptr;
        if (varek && varek->GetEquipment())
            entry = varek->GetEquipment()->FindByName(itemName);
        if (!entry && hero->GetInventory())
            entry = hero->GetInventory()->Find(itemName);
        if (GrInventoryItem* item = dynamic_cast<GrInventoryItem*>(entry))
            if (GrActor* weapon = item->GetObject())
                hero->SetObjectInHand(weapon);
    }
    return ok;
}

BkInt32 KeSaveManager::SaveHeroInventory()
{
    GrHeroActor* hero = Hero();
    if (!m_current || !hero || !hero->GetInventory())
        return 0;
    // Appended to the current storage at its present position, so whoever reads it back must do so
    // at the same point in the order.
    return hero->GetInventory()->Save(m_current);
}

BkInt32 KeSaveManager::SaveHeroEquipment()
{
    // The equipment belongs to VarekSolvane, so another hero, or none, gives 0 here.
    VarekSolvane* varek = dynamic_cast<VarekSolvane*>(Hero());
    if (!m_current || !varek || !varek->GetEquipment())
        return 0;
    return varek->GetEquipment()->Save(m_current);
}

// Exercises the whole cycle: a test save with five integers, stored, loaded
// back and read, then the list of saves.
BK_COMMAND(CmdKeSaveTest, "kesave_test", "Test le systeme de sauvegarde de keth")
{
    KeSaveManager* manager = KeSaveManager::Instance();
    if (!manager)
        return 1;
    // The header needs player data, and Store takes its file name from the same place: without a
    // current state holding some, the test ends at "Can't Store Data !".
    manager->Create("aBidonLevelName");
    // Found by its registered name and not through GetCurrent, which puts the registration to the
    // test too.
    if (BkStorage* storage = manager->Find(KeSaveManager::GetStorageName())) {
        for (BkInt32 value : {42, 123, 176, -32, 9999})
            storage->WriteInt32(&value);
    }
    manager->Close();
    if (!manager->Store()) {
        std::printf("Can't Store Data !\n");
        return 1;
    }
    // The empty name makes Load reuse the storage that Create made instead of replacing it.
    if (!manager->Load("")) {
        std::printf("\tCan't Restore Data !\n");
        return 1;
    }
    if (BkStorage* current = manager->GetCurrent()) {
        current->BeginRead();
        // Reading the header moves the position on to the five integers.
        manager->ReadHeader(manager->m_header);
    }
    if (BkStorage* storage = manager->Find(KeSaveManager::GetStorageName())) {
        std::printf("Data Read : ");
        // One format for each value written above; the output is "(42)(123)(176)(-32)", then
        // "(9999)" on a line of its own.
        const char* formats[] = {"(%d)", "(%d)", "(%d)", "(%d)\n", "(%d)\n"};
        for (const char* format : formats) {
            BkInt32 value = 0;
            storage->ReadInt32(&value);
            std::printf(format, value);
        }
    }
    manager->Close();
    std::vector<KeSaveHeader> saves;
    if (!manager->ListSaves(saves, 0))
        std::printf("FAILED !\n");
    return 1;
}
