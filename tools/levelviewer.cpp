// The level viewer: loads a level by resource ID from the game folder into a
// scene and flies a camera through it (W/S forward and back, A/D sideways,
// Q/E down and up, arrows turn, Escape or closing the window quits). The
// sample hero stands in the courtyard playing his animations in turn, and
// the level's walk.ini (beside its file) sets up a second one walking a loop
// through it (walker.h). A test fixture for levels until the game's stage
// shows them.
//
// The developer shell reads console lines from the terminal (or, piped, one
// line a frame) and runs them as the game does, so the renderer and scene
// debug commands can be tried on a level; "quit" ends the viewer. Headless,
// the viewer runs until its piped input ends or "quit".
//
//     cd build/game && ../bin/keth_levelviewer [LEVEL_ID]
//     printf 'iteratenodes\npickedinfo\nquit\n' | VANTREL_HOST=headless ../bin/keth_levelviewer
#include "levelview.h"

#include "bkcommand.h"
#include "bkshell.h"

#include "host/host.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    const char* level = argc > 1 ? argv[1] : "MISSION01_IN_W3DLEVEL";
    host::Backend& host = host::Get();
    if (!host.CreateMainWindow("Vantrel level viewer", 800, 600, false)) {
        std::fprintf(stderr, "keth_levelviewer: no window\n");
        return 1;
    }
    host.ShowMainWindow();

    levelview::Viewer viewer;
    std::string error;
    if (!viewer.Open(800, 600, &error) || !viewer.LoadLevel(level, &error)) {
        std::fprintf(stderr, "keth_levelviewer: %s\n", error.c_str());
        return 1;
    }
    // The billboards of the level's triangles (grass tufts on the courtyard).
    BkCommandRegistry::Instance()->ExecuteLine("generateBillboardsAroundAt 0 0 0");
    // The hero in the courtyard, facing the camera's start, playing his
    // animations in turn (pick him and drive him with the rd_ commands).
    levelview::CharacterPlacement hero;
    hero.object = "ID_VAREK_PRS";
    hero.animations = {"ID_VAREK_USTR_STAND_ANM",   "ID_VAREK_USTR_STATIC_WALK_ANM",       "ID_VAREK_USTR_RUN_ANM",
                       "ID_VAREK_USTR_LFTROLL_ANM", "ID_VAREK_USTR_RGTROLL_ANM",           "ID_VAREK_USTR_SKARN_STRYKE_BACK_ANM",
                       "CO_BODY_ANIM1_ANM"};
    hero.position = kit::V3d{600.0f, 0.0f, 500.0f};
    hero.heading = 225.0f;
    if (!viewer.AddCharacter(hero, &error))
        std::fprintf(stderr, "keth_levelviewer: %s\n", error.c_str());
    // The walker of the level, when it has one.
    viewer.RunLevelCommands("walk.ini");
    BkShellStart(0, 0);
    std::printf(">");
    levelview::Placement placement;
    placement.eye = kit::V3d{300.0f, 170.0f, 100.0f};
    placement.heading = 45.0f;  // the hero and the walker's loop in view

    bool running = true;
    auto last = std::chrono::steady_clock::now();
    while (running && host.HasWindow()) {
        host::Event event;
        while (host.PeekEvent(event)) {
            if (event.type == host::EventType::Close || event.type == host::EventType::Quit)
                running = false;
        }
        host.UpdateKeyboardState();
        const uint8_t* keys = host.KeyboardState();
        if (keys[0x1B] & 0x80)  // Escape
            running = false;
        placement = levelview::Fly(placement, keys, 10.0f, 2.0f);
        viewer.Place(placement);
        // One console line a frame, before the frame it may change.
        char line[BkShell::kLineSize];
        if (BkShellPollLine(line)) {
            BkCommandArgs words(line);
            if (words.Count() == 1 && words[0] == "quit") {
                running = false;
            } else if (words.Count() > 0) {
                if (BkCommandRegistry::Instance()->Execute(words) == 2)
                    std::printf("unknown cmd \n");
                std::printf("\n");
            }
            std::printf(">");
        }
        const auto now = std::chrono::steady_clock::now();
        viewer.Advance(std::chrono::duration<float>(now - last).count());
        last = now;
        viewer.Frame();
        // Headless, nothing but piped lines drives the viewer: it stops when
        // they end (or at once without any).
        if (host::IsHeadless() && BkShellInputEnded())
            running = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    viewer.Close();
    host.DestroyMainWindow();
    return 0;
}
