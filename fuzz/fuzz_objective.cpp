// Fuzz target: objective texts (type OBJ: a title line and a text line, the
// objectives/*.obj files) loaded through the resource manager as the level
// scripts add them. The bytes are the file that FUZZ_OBJ describes. An
// objective loads whatever the bytes: its name is the ID, its title the
// bytes up to and including the first NUL or line feed, its text the same
// for what follows; a second copy from the manager shares them; in the
// hero's list it is found by its name, is added once, is marked seen and,
// completed as the level scripts complete it (SetObjectiveComplete), stays
// listed, complete for every holder.
#include "fuzz_common.h"

#include "grobjective.h"
#include "resourcemanager.h"

#include <memory>

namespace {

const fuzz::ScratchFile& ObjectiveFile()
{
    static const fuzz::ScratchFile file(".obj");
    static const bool described = [] {
        ResourceManager::Instance()->SetDescription("FUZZ_OBJ", file.Path().c_str(), 0);
        return true;
    }();
    (void)described;
    return file;
}

// The bytes from `from` up to and including the first NUL or line feed.
std::string LineFrom(const std::string& bytes, size_t from)
{
    if (from >= bytes.size())
        return std::string();
    const size_t end = bytes.find_first_of(std::string("\n\0", 2), from);
    return bytes.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
}

GrObjective* Loaded()
{
    BkRoot* resource = ResourceManager::Instance()->GetLoadedResource("FUZZ_OBJ");
    auto* objective = dynamic_cast<GrObjective*>(resource);
    if (!objective)
        fuzz::Fail("an objective file did not load");
    BkRefCounted::AddRef(objective);
    return objective;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!ObjectiveFile().Write(bytes.data(), bytes.size()))
        fuzz::Fail("the objective cannot be written");
    GrObjective* objective = Loaded();
    const std::string title = LineFrom(bytes, 0);
    if (objective->GetObjectiveName() != "FUZZ_OBJ" || !objective->HasTexts() || objective->GetTitle() != title ||
        objective->GetText() != LineFrom(bytes, title.size()))
        fuzz::Fail("an objective's name, title or text is not its file's");
    GrObjective* again = Loaded();
    {
        GrObjectiveList list;
        if (!list.Add(objective) || list.Add(again) || list.Find("FUZZ_OBJ") != objective)
            fuzz::Fail("an objective listed twice or not found");
        list.MarkAllSeen();
        if (again->GetState() != GrObjective::kSeen || list.HasNew())
            fuzz::Fail("an objective seen through one holder is new through another");
        list.Find("FUZZ_OBJ")->SetState(GrObjective::kComplete);
        if (list.Find("FUZZ_OBJ") != objective || !again->IsSameAs(objective) ||
            again->GetState() != GrObjective::kComplete || list.HasNew())
            fuzz::Fail("a completed objective left the list or its copy was not completed");
    }
    BkRefCounted::Release(again);
    BkRefCounted::Release(objective);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "Search the building\nSearch both rooms of the north-west building.\n",
        "Title only",
        std::string("Title\0Text after a NUL\0rest", 27),
        "\r\n\r\n",
        "",
        std::string(3000, 't') + "\n" + std::string(3000, 'x'),
    };
}
