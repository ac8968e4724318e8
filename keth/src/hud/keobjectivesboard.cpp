/*
 * Shows the hero's objectives while a command is held. Update runs once a frame: it opens the
 * board on the first frame with the command down, ticks it after that, and closes it as soon as
 * the command or the hero is gone. The base board's IsActive is the one record of whether it is
 * open. The entries live only between opening and closing, so a change in the hero's list shows up
 * at the next opening.
 */
#include "hud/keobjectivesboard.h"
#include "hud/kehudlinks.h"

#include "hud/keboardentry.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "grheroactor.h"
#include "grobjective.h"
#include "grspy.h"
#include "s2dsprite.h"
#include "s2dtext.h"

BK_LINK_HOOK(keobjectivesboard)

namespace {

constexpr BkInt32 kPriority = 100;
constexpr BkInt32 kCentred = 0, kLeft = 1;
const BkUInt32 kGrey = S2dPackColour(kit::Rgba{200, 200, 200, 200});

// An objective's text without the line end its file kept.
BkString LineOf(const GrObjective* objective)
{
    // An empty result makes BuildEntries skip the objective.
    if (!objective->HasTexts())
        return BkString();
    BkString text = objective->GetText();
    // Strips as many of these as there are, so a text ending in "\r\n" loses both characters.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
        text.pop_back();
    return text;
}

}  // namespace

KeObjectivesBoard::KeObjectivesBoard() = default;

KeObjectivesBoard::~KeObjectivesBoard()
{
    if (IsActive())
        CloseBoard();
}

BkInt32 KeObjectivesBoard::Update()
{
    GrHeroActor* hero = KeHudHero();
    BkControlerManager* controls = BkControlerManager::Get();
    if (!hero || !controls || !controls->GetCommand("OBJECTIVES_SHOW")) {
        CloseBoard();
        return 1;
    }
    if (!IsActive()) {
        if (GrObjectiveList* objectives = hero->GetObjectives())
            objectives->ShowAll();
        BuildEntries();
        ShowAll();
        ActivateAll();
        // Done on the opening frame only; CloseBoard sets it back to 1.
        hero->m_inventoryScreenFlag = 0;
    }
    // The qualified call matters: TickAll is overridden to call Update, so the plain name would
    // recurse without end.
    GrBoard::TickAll();
    return 0;
}

BkInt32 KeObjectivesBoard::CloseBoard()
{
    if (!IsActive())
        return 0;
    GrHeroActor* hero = KeHudHero();
    GrObjectiveList* objectives = hero ? hero->GetObjectives() : nullptr;
    if (objectives)
        objectives->MarkAllSeen();
    // Qualified for the same reason: the override of DeactivateAll leads back into CloseBoard.
    GrBoard::DeactivateAll();
    HideAll();
    Clear();
    if (objectives)
        objectives->HideAll();
    if (hero)
        hero->m_inventoryScreenFlag = 1;
    return 1;
}

BkInt32 KeObjectivesBoard::BuildEntries()
{
    // Each entry joins the board before it gets its item.
    auto add = [this](const BkString& name, S2dItem* item) -> KeBoardEntry* {
        // The two references taken here keep entry and item alive through Add and SetItem, and
        // giving them back frees both if the board refused the entry. The returned pointer carries
        // no reference of its own.
        auto* entry = new KeBoardEntry(name);
        BkRefCounted::AddRef(entry);
        BkRefCounted::AddRef(item);
        const BkInt32 added = Add(entry);
        if (added)
            entry->SetItem(item);
        BkRefCounted::Release(item);
        BkRefCounted::Release(entry);
        return added ? entry : nullptr;
    };
    if (!add(kBackground, new S2dSprite(kBackground, 0.0f, 0.0f, 1.0f, 1.0f, 99)))
        return 0;
    BkString name;
    // Gives each entry a distinct name by growing one string: the title is "a", the first line
    // "aa", the next "aaa".
    auto nextName = [&name]() { return name += "a"; };
    if (!add(nextName(), new S2dText(m_title, 0.05f, kCentred, kFont, 0.0f, 0.0f, 1.0f, 0.1f, kPriority, 0)))
        return 0;
    GrHeroActor* hero = KeHudHero();
    GrObjectiveList* objectives = hero ? hero->GetObjectives() : nullptr;
    // No list still counts as success: the board then shows just its background and title.
    if (!objectives)
        return 1;
    float y = kFirstLine;
    for (GrObjective* objective : objectives->Objectives()) {
        const BkString text = LineOf(objective);
        if (text.empty())
            continue;
        auto* line = new S2dText(text, 0.035f, kLeft, kFont, 0.25f, y, 0.8f, 0.05f, kPriority, 0);
        KeBoardEntry* entry = add(nextName(), line);
        if (!entry)
            return 0;
        if (objective->GetState() == GrObjective::kNew) {
            entry->SetMode(GrBoardItem::kBlinking);
            entry->SetPeriod(kBlinkSeconds);
        } else if (objective->GetState() == GrObjective::kComplete) {
            line->SetColours(kGrey, kGrey, kGrey, kGrey);
        }
        // Moves down only after a line was added, so lines sit at 0.3, 0.35, 0.4 and a skipped
        // objective leaves no gap.
        y += kLineStep;
    }
    return 1;
}
