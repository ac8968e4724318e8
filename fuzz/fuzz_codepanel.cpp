// Fuzz target: code panel descriptions (COD). Whatever the bytes, a panel
// either loads whole (every vector that play indexes complete, the grid
// within its cell limit) or the resource is not loaded, holds no panel
// sprite or sound and says why; play on a loaded panel never leaves its
// vectors. The sample panels' pictures stand in as flat bitmaps, so that
// keypads load through their texture records and end-of-description checks
// and are played.
#include "fuzz_common.h"
#include "fuzz_kit.h"

#include "actors/kecodepanel.h"
#include "codepaneltextures.h"
#include "codfile.h"

#include "bkref.h"
#include "bkstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A refused file prints a line: not wanted here.
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
    fuzz::StartKitOnce();
    static const codepaneltest::PanelTextures textures;
    if (!textures.Ok())
        fuzz::Fail("the panels' pictures do not stand in");
    BkMemoryStream stream(size + 1);
    stream.Open(nullptr, nullptr);
    stream.GetDevice()->Write(data, size);
    stream.GetDevice()->Seek(0, SEEK_SET);
    auto* resource = new KeCodePanelResource();
    BkRefCounted::AddRef(resource);
    const BkInt32 loaded = resource->LoadResource(&stream, "FUZZ_COD");
    KeCodePanel* panel = resource->GetPanel();
    if (!loaded) {
        if (resource->GetLoadError().empty())
            fuzz::Fail("a refused description gives no reason");
        if (panel && (panel->m_loaded || panel->m_background || panel->m_cursor || !panel->m_keySprites.empty() ||
                      panel->m_pressSound))
            fuzz::Fail("a refused description keeps what it built");
    } else if (!panel || !panel->m_loaded) {
        fuzz::Fail("a loaded resource has no loaded panel");
    } else {
        if (auto* grid = dynamic_cast<KeCodePanelType2*>(panel)) {
            if (grid->m_entered.empty() || grid->m_entered.size() > size_t(KeCodePanel::kMaxCells) ||
                grid->m_keySprites.size() != grid->m_entered.size() || grid->m_valueGlyphs.size() != 4)
                fuzz::Fail("a loaded grid lacks cells or value glyphs");
        }
        // Every move and press of play, in turn, stays within the panel.
        for (int step = 0; step < 64; ++step) {
            switch (step % 5) {
            case 0: panel->MoveDown(); break;
            case 1: panel->MoveRight(); break;
            case 2: panel->Press(); break;
            case 3: panel->MoveUp(); break;
            default: panel->MoveLeft(); break;
            }
        }
    }
    BkRefCounted::Release(resource);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    codfile::Grid small;
    small.rows = 2;
    small.columns = 3;
    codfile::Keypad eight;
    eight.keyCount = 8;
    return {codfile::GridDescription(codfile::Grid()).Bytes(), codfile::GridDescription(small).Bytes(),
            codfile::KeypadDescription(codfile::Keypad()).Bytes(), codfile::KeypadDescription(eight).Bytes()};
}
