// The game's save: one storage registered as "KethSave" that holds the save
// being written or read, and the save files "Keth_<player>.sav" of the save
// folder. A save is a header (stage name, player name, time from the
// beginning, completion) followed by whatever the level scripts store, read
// back in the order written.
//
// Saves are outside input: a header whose values are missing (a truncated
// file) or out of range (a player name unfit for a file name, a negative
// time) is refused with a line naming the file and what is wrong, and
// nothing is taken from it. Reading never changes a file; the storage writes
// a temporary file and renames it, so a failed store leaves the previous
// save whole.
#pragma once

#include "bkstoragemanager.h"

#include <vector>

class BkStorage;
class KePlayerData;

struct KeSaveHeader {
    BkString stageName;
    BkString playerName;
    BkInt32 timeFromBeginning = 0;  // counter ticks
    BkInt32 fullGameComplete = 0;   // percent; always written as 0
    BkString fileName;              // filled by ListSaves only
};

class KeSaveManager : public BkStorageManager {
public:
    static constexpr size_t kStorageSize = 10240;
    static constexpr size_t kMaxPlayerNameBytes = 32;

    KeSaveManager() = default;
    // Unregisters "KethSave" and drops the current storage.
    ~KeSaveManager() override;

    // Created on first use; deleted at exit.
    static KeSaveManager* Instance();
    // The singleton or null, without creating it.
    static KeSaveManager* Get();

    static BkString GetStorageName() { return "KethSave"; }
    static BkString GetFileName(const BkString& name) { return "Keth_" + name + ".sav"; }
    // 1 when the name may become part of a save file name: letters, digits,
    // '.' and '_' only, at most 32 bytes (empty passes).
    static BkInt32 IsValidPlayerName(const BkString& name);
    // "" when the header's values are acceptable, else what is wrong.
    static BkString CheckHeader(const KeSaveHeader& header);
    // 1 when the name is a level's code resource (a described ID of type
    // tag "CODE"): the only stage names a save may lead into.
    static BkInt32 IsLevelStage(const BkString& stageName);
    // The largest save file read: the storage's size with room to spare
    // (level scripts may store more than it holds); a larger file named like
    // a save is refused unread.
    static constexpr size_t kMaxSaveFileBytes = 8 * kStorageSize;
    // The bytes of a file read to list it: more than any header of a save
    // the game writes (a level code and a player name of 32 bytes at most).
    static constexpr size_t kHeaderBytes = 1024;

    // A new, empty storage in writing mode replaces the current one. 0 when
    // it cannot be registered (no current storage then).
    BkInt32 NewStorage();
    // Unregisters "KethSave"; no current storage.
    void Reset();
    // NewStorage, then WriteHeader.
    BkInt32 Create(const BkString& stageName);
    // The stage name, the player's name and time, and 0.
    BkInt32 WriteHeader(const BkString& stageName);
    // Starts reading a closed current storage and reads its header into
    // `m_header` (a storage still in writing mode is not rewound).
    BkInt32 OpenForRead();
    // Reads the four header values from the storage (the current one for
    // null); 1 only when all four were read and are acceptable. A refused
    // header leaves `header` unchanged.
    BkInt32 ReadHeader(KeSaveHeader& header, BkStorage* storage = nullptr);
    // The current storage closed (idle); 0 without one.
    BkInt32 Close();
    // The current storage written to the player's save file.
    BkInt32 Store();
    // The player's save file read into the storage (a new one unless the
    // name is empty and there is a current storage). The file's header is
    // checked first: a refused file leaves the storage empty and closed.
    BkInt32 Load(const BkString& saveName);
    // A save of the player data's stage, closed and stored.
    BkInt32 CreateAndStoreNew();
    // The headers of the save files, each with its file name; files that do
    // not load or whose header is refused are skipped. 0 when the folder
    // cannot be searched.
    BkInt32 ListSaves(std::vector<KeSaveHeader>& saves, BkInt32 device);

    // The hero record: hit points (maximum when full), maximum, water
    // (maximum when full), water maximum, the name of the item in hand.
    BkInt32 SaveHeroData(BkInt32 full);
    // Reads the hero record; applies the numbers only when all five were
    // read and are in range, then takes the named item in hand.
    BkInt32 LoadHeroData();
    BkInt32 SaveHeroInventory();
    BkInt32 SaveHeroEquipment();

    BkStorage* GetCurrent() const { return m_current; }
    const KeSaveHeader& GetHeader() const { return m_header; }

    KeSaveHeader m_header;

private:
    // The player data of the front end's current state, or null.
    static KePlayerData* PlayerData();
    // The save file name of the player data, "" (with a line) when there is
    // no player data or its name is unfit for a file name.
    static BkString PlayerFileName();
    // Reads the four header values into `read`: "" when all were read and
    // are acceptable, else what is wrong.
    static BkString ParseHeader(BkStorage& from, KeSaveHeader& read);
    // Prints the line that names a refused save file and the reason.
    static void PrintRefused(const BkString& fileName, const BkString& reason);
    // Loads the file (its first kHeaderBytes only when `headerOnly`) into a
    // fresh storage of its own and checks its header; null with the reason
    // when it does not load (not a regular file, larger than any save) or is
    // refused. The caller releases the storage.
    static BkStorage* LoadChecked(const BkString& fileName, KeSaveHeader& header, BkString& reason,
                                  bool headerOnly = false);

    BkStorage* m_current = nullptr;  // one reference
};
