// The level viewer's engine side: brings up the services a level needs
// (handles, commands, resource descriptions, the renderer), loads a level by
// resource ID into a scene, places a camera in it and renders frames. The
// scene is the AI scheduler's too, so that actors (the walker of walker.h)
// live in it and the scheduler runs them at each Advance. The viewer program
// flies the camera from the keyboard; the tests use the same code to render
// fixed placements.
#pragma once

#include "character.h"

#include "kit/types.h"

#include <cstdint>
#include <string>
#include <vector>

class W3dCamera;
class W3dLevel;
class WScene;

namespace levelview {

// A camera placement: the eye and where it looks, as a heading about y
// (degrees, 0 looking along +z, 90 along +x) and a pitch (degrees, up positive).
struct Placement {
    kit::V3d eye;
    float heading = 0.0f;
    float pitch = 0.0f;
};

class Viewer {
public:
    Viewer() = default;
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // Reads the resource descriptions (by default "resource.dat" of the
    // working folder) and opens the renderer at the given size on the
    // installed device (or the host's, none being installed); the host
    // window must exist. False, with a line in `error`.
    bool Open(int32_t width, int32_t height, std::string* error,
              const std::vector<std::string>& descriptions = {"resource.dat"});
    // Loads the level and shows it from a camera in a new scene, which the
    // AI scheduler shares.
    bool LoadLevel(const char* resourceId, std::string* error);
    // Runs the command file of that name beside the level's file (the level's
    // walk.ini sets up its walker); false when the level has none.
    bool RunLevelCommands(const char* fileName);
    void Place(const Placement& placement);
    // Stands a character in the scene (after LoadLevel).
    bool AddCharacter(const CharacterPlacement& placement, std::string* error);
    // Moves the game clock on by `seconds` (the animations follow it at the
    // next frame) and the characters' turns with it, then runs the AI
    // scheduler's frame.
    void Advance(float seconds);
    // One frame: clear, camera render, show.
    void Frame();
    // The main viewport's pixels as RGBA, top row first.
    std::vector<uint8_t> ReadPixels(int32_t* width, int32_t* height) const;
    // Releases the characters and the walker, the scene and the camera,
    // empties the animation libraries and shuts the renderer down.
    void Close();

    W3dLevel* GetLevel() const { return m_level; }
    W3dCamera* GetCamera() const { return m_camera; }
    const std::vector<Character*>& GetCharacters() const { return m_characters; }

private:
    WScene* m_scene = nullptr;
    W3dCamera* m_camera = nullptr;
    W3dLevel* m_level = nullptr;
    std::vector<Character*> m_characters;  // owned
    bool m_open = false;
};

// Moves a placement by the keys held this frame: W/S forward and back, A/D
// sideways, Q/E down and up, the arrows turn; `step` centimetres and
// `turn` degrees a frame.
Placement Fly(const Placement& from, const uint8_t* keyboard, float step, float turn);

}  // namespace levelview
