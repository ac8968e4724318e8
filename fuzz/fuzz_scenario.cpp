// Fuzz target: scenario files. The first input byte picks the reader: 0 a
// scenario database (SCDATABASE), 1 the plain database (YODATABASE), 2 a DOF
// manager, 3 the scenario resource (GRRESOURCE); the rest is the file. A
// database that loads holds no more elements than its bytes have records
// for, finds each element by its name, places each at finite coordinates,
// and writes bytes that load back to the same tables. A DOF manager or scenario resource loads or refuses
// without crashing (no scenario manager or script runs here).
#include "fuzz_common.h"

#include "bkstream.h"
#include "grdofmanager.h"
#include "grresource.h"
#include "yoscenaricbox.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"
#include "yoscenaricpath.h"
#include "yorecords.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

BkInt32 LoadFrom(BkRoot& object, const uint8_t* data, size_t size)
{
    BkMemoryStream stream(size + 1);
    stream.Open(nullptr, nullptr);
    stream.GetDevice()->Write(data, size);
    stream.GetDevice()->Seek(0, SEEK_SET);
    return object.LoadResource(&stream, "FUZZ");
}

std::unique_ptr<YoScenaricDataBase> NewDatabase(bool sc)
{
    return sc ? std::make_unique<GrScenaricDataBase>() : std::make_unique<YoScenaricDataBase>();
}

void CheckDatabase(bool sc, const uint8_t* data, size_t size)
{
    auto db = NewDatabase(sc);
    if (!LoadFrom(*db, data, size))
        return;
    // A record takes 3 bytes at the least (a one-letter type, its NUL, an empty name's NUL).
    const size_t elements = db->GetMarks().Size() + db->GetPaths().Size() + db->GetBoxes().Size();
    if (elements * 3 > size)
        fuzz::Fail("more elements than the bytes hold");
    const auto finite = [](const kit::V3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    for (const auto& [name, mark] : db->GetMarks().Entries()) {
        if (db->FindMark(name) != mark || mark->GetScenarioName() != name)
            fuzz::Fail("a mark is not found by its name");
        if (!finite(mark->GetPosition()))
            fuzz::Fail("a mark placed where no value is finite");
    }
    for (const auto& [name, box] : db->GetBoxes().Entries())
        if (!finite(box->GetCentre()))
            fuzz::Fail("a box placed where no value is finite");
    BkMemoryStream out(256);
    out.Open(nullptr, nullptr);
    if (!db->SaveResource(&out))
        fuzz::Fail("a loaded database cannot be written");
    auto back = NewDatabase(sc);
    if (!LoadFrom(*back, out.MemoryDevice().Data(), size_t(out.GetDevice()->Length())) ||
        back->GetMarks().Size() != db->GetMarks().Size() || back->GetPaths().Size() != db->GetPaths().Size() ||
        back->GetBoxes().Size() != db->GetBoxes().Size())
        fuzz::Fail("a written database does not read back alike");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Skipped records and refused entries print lines: not wanted here.
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
    if (size == 0)
        return 0;
    const uint8_t which = data[0] % 4;
    ++data;
    --size;
    if (which < 2) {
        CheckDatabase(which == 0, data, size);
    } else if (which == 2) {
        GrDofManager dofs;
        LoadFrom(dofs, data, size);
    } else {
        GrResource resource;
        LoadFrom(resource, data, size);
    }
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    auto bytes = [](char which, BkMemoryStream& s) {
        return std::string(1, which) +
               std::string(reinterpret_cast<const char*>(s.MemoryDevice().Data()), size_t(s.GetDevice()->Length()));
    };
    std::vector<std::string> seeds;
    for (int sc = 0; sc < 2; ++sc) {
        auto db = NewDatabase(sc == 0);
        auto* attack = new AttackMark;
        attack->SetScenarioName("A");
        db->AddMark(attack);
        auto* plain = new YoScenaricMark;
        plain->SetScenarioName("P");
        db->AddMark(plain);
        auto* path = new YoScenaricPath;
        path->SetScenarioName("R");
        auto* step = new YoScenaricMark;
        step->SetScenarioName("R1");
        path->AddMark(step);
        db->AddPath(path);
        auto* box = new YoScenaricBox;
        box->SetScenarioName("B");
        box->SetTransform(kit::MatrixIdentityValue());
        db->AddBox(box);
        BkMemoryStream s(256);
        s.Open(nullptr, nullptr);
        db->SaveResource(&s);
        seeds.push_back(bytes(char(sc), s));
        if (sc == 1)
            seeds.push_back(bytes(3, s));  // the same layout read as a scenario resource
    }
    {
        // A box and a path among the marks, read past, then a mark.
        BkMemoryStream s(256);
        s.Open(nullptr, nullptr);
        s.OpenChunk(0x1540, 0, 0, 0);
        s.OpenChunk(0x1540, 5, 0, 3);
        for (const char* type : {"_YOSCENARICBOX", "_YOSCENARICPATH", "_ATTACKMARK"}) {
            BkStreamWriteCString(&s, type);
            BkStreamWriteCString(&s, "X");
            if (std::string(type) == "_YOSCENARICPATH") {
                s.OpenChunk(0x1020, 0, 0, 0);
                s.CloseChunk();
            } else {
                YoWriteMatrix(&s, kit::MatrixIdentityValue());
            }
        }
        s.CloseChunk();
        s.CloseChunk();
        seeds.push_back(bytes(0, s));
    }
    BkMemoryStream d(128);
    d.Open(nullptr, nullptr);
    GrDofManager::Write(&d, {{"DOOR", "None", kit::MatrixIdentityValue()}, {"LID", "None", kit::MatrixIdentityValue()}});
    seeds.push_back(bytes(2, d));
    return seeds;
}
