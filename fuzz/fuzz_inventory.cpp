// Fuzz target: the inventory's save record read back from a storage. The
// reader takes all of it or nothing: what it accepts holds together and
// takes no more records than the bytes have room for, and what it refuses
// leaves the storage where it was. An inventory loads the same bytes whole
// or not at all, rebuilding its objects through the actor class factory (a
// prop and a gun are registered), and what it loaded saves into records
// that load again into the same inventory.
#include "fuzz_common.h"
#include "fuzz_kit.h"
#include "inventorystandin.h"

#include "bkstorage.h"
#include "bkstream.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grinventoryrecord.h"

namespace {

void Check(bool condition, const char* what)
{
    if (!condition)
        fuzz::Fail(what);
}

// A storage in reading mode over the bytes.
BkStorage* Reading(const void* data, size_t size)
{
    auto* storage = new BkStorage(size + 1);
    BkRefCounted::AddRef(storage);
    storage->GetStream()->GetDevice()->Write(data, size);
    storage->EndAccess();
    storage->BeginRead();
    return storage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A refused record prints a line: not wanted here.
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
    fuzz::StartKitOnce();

    BkStorage* storage = Reading(data, size);
    BkStreamDevice* device = storage->GetStream()->GetDevice();
    std::vector<GrInventoryRecord> records;
    BkString error;
    if (GrReadInventoryRecords(storage, records, error)) {
        Check(error.empty(), "an accepted record with an error");
        Check(records.size() * size_t(kGrInventoryMinRecordBytes) <= size, "more records than the bytes hold");
        for (const GrInventoryRecord& r : records) {
            Check(r.count >= 0 && r.count <= kGrInventoryMaxObjectsPerRecord, "a count out of range");
            Check(r.kind >= GrInventoryPlainObject && r.kind <= GrInventoryNoObject, "an unknown kind");
            Check(r.kind == GrInventoryNoObject ? r.className.empty() : r.count > 0 && !r.className.empty(),
                  "a kind that does not match its record");
        }
    } else {
        Check(!error.empty(), "a refusal without a reason");
        Check(records.empty(), "records left after a refusal");
        Check(device->Tell() == 0, "a refusal moved the storage");
    }
    const BkInt64 consumed = device->Tell();

    // The inventory: the same bytes, whole or not at all.
    device->Seek(0, SEEK_SET);
    auto* inventory = new GrInventory();
    BkRefCounted::AddRef(inventory);
    if (inventory->Load(storage)) {
        Check(!records.empty() || consumed == 4, "loaded what the reader refused");
        Check(device->Tell() == consumed, "the inventory read another length");
        Check(inventory->Entries().size() <= records.size(), "more entries than records");
        auto* again = new BkStorage(0);
        BkRefCounted::AddRef(again);
        Check(inventory->Save(again) == 1, "a loaded inventory does not save");
        BkMemoryDevice& written = again->MemoryStream()->MemoryDevice();
        BkStorage* reread = Reading(written.Data(), size_t(written.Length()));
        std::vector<GrInventoryRecord> second;
        Check(GrReadInventoryRecords(reread, second, error) == 1, "a saved inventory does not read");
        Check(second.size() == inventory->Entries().size(), "a saved inventory reads another length");
        reread->GetStream()->GetDevice()->Seek(0, SEEK_SET);
        auto* again2 = new GrInventory();
        BkRefCounted::AddRef(again2);
        Check(again2->Load(reread) == 1, "a saved inventory does not load");
        Check(again2->Entries().size() == inventory->Entries().size(), "a saved inventory loads another length");
        for (size_t i = 0; i < again2->Entries().size() && i < inventory->Entries().size(); ++i)
            Check(again2->Entries()[i]->GetName() == inventory->Entries()[i]->GetName() &&
                      again2->Entries()[i]->GetCount() == inventory->Entries()[i]->GetCount(),
                  "a saved inventory loads other entries");
        BkRefCounted::Release(again2);
        BkRefCounted::Release(reread);
        BkRefCounted::Release(again);
    } else {
        Check(inventory->Entries().empty(), "a refused load changed the inventory");
    }
    BkRefCounted::Release(inventory);
    BkRefCounted::Release(storage);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    std::string b;
    auto i32 = [&](BkInt32 v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(char((BkUInt32(v) >> (8 * i)) & 0xFF));
    };
    auto s = [&](const char* t) {
        b += t;
        b.push_back('\0');
    };
    // Items without objects, plain objects and a weapon of the registered
    // classes (they rebuild), and objects of classes nobody registered
    // (refused after reading).
    i32(3);
    s("Empty"), i32(0), i32(2), s(""), s(""), i32(0), s("");
    s("Other"), i32(0), i32(2), s(""), s(""), i32(0), s("");
    s("Empty"), i32(0), i32(2), s(""), s(""), i32(0), s("");
    std::string empties = b;
    b.clear();
    i32(4);
    s("Key"), i32(2), i32(0), s(""), s("InventoryProp"), i32(0), s("ID_KEY_W3DOBJECT");
    s("Pistol"), i32(1), i32(1), i32(7), s("Pistol"), s("InventoryGun"), i32(16), s("ID_VEXEL_W3DMORPH");
    s("Empty"), i32(0), i32(2), s(""), s(""), i32(0), s("");
    s("Key"), i32(1), i32(0), s(""), s("InventoryProp"), i32(0), s("");
    std::string registered = b;
    b.clear();
    i32(2);
    s("Key"), i32(2), i32(0), s("Key"), s("GrKeyActor"), i32(0), s("ID_KEY_W3DOBJECT");
    s("Pistol"), i32(1), i32(1), i32(7), s("Pistol"), s("KtWeaponVexel"), i32(16), s("ID_VEXEL_W3DMORPH");
    return {empties, registered, b, std::string(4, '\0')};
}
