// What the developer console's scene, statistics and renderer commands act
// on: the current camera, its scene, the scene's level and the level's kit
// world, and the picked nodes. Each getter answers null when the thing or one
// before it is missing; the "Require" forms also print one line saying what
// is missing, so that no command fails silently or crashes without them.
#pragma once

#include <string>

#include "bktypes.h"

#include <functional>

namespace kit {
class Atomic;
class Frame;
class World;
}
class W3dCamera;
class W3dLevel;
class W3dNode;
class WScene;

W3dCamera* W3dDebugCamera();
WScene* W3dDebugScene();
W3dLevel* W3dDebugLevel();
kit::World* W3dDebugKitWorld();

W3dCamera* W3dDebugRequireCamera();
// The current camera's frame; without one (a camera that lost its kit camera
// or the kit camera's frame) prints "the current camera has no frame".
kit::Frame* W3dDebugRequireCameraFrame();
WScene* W3dDebugRequireScene();
W3dLevel* W3dDebugRequireLevel();
kit::World* W3dDebugRequireKitWorld();

// Visits the picked nodes in list order. Entries whose node is gone are
// released and cleared and never visited; a node destroyed by an earlier
// visit is skipped too.
void W3dDebugForEachPickedNode(const std::function<void(W3dNode* node)>& visit);
// Visits every atomic of a node (its ForAllAtomics), in order.
void W3dDebugForEachAtomic(W3dNode* node, void (*visit)(kit::Atomic* atomic, void* data), void* data);

// The first picked node, or null when the list is empty or its first
// entry's node is gone (that entry is then cleared).
W3dNode* W3dDebugFirstPickedNode();

// True when a disk path (backslashes already mapped to slashes) stays inside
// the working (game) folder: relative, with no ".." component. Commands write
// where the developer's own line says; a path they take from a data file (a
// resource description) must pass this test.
bool W3dDebugStaysInWorkingFolder(const std::string& path);
