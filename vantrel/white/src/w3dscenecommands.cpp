// Console commands on the scene of the current camera, on the camera itself
// and on the picked nodes: scene-wide debug displays, loading nodes into the
// running scene, walking and picking the scene tree, storing and recalling
// the camera, moving, turning, hiding and spinning picked nodes, their mesh
// and logical-material views, their materials, geometry flags and clumps, and
// clearing lights or nodes from the scene.
#include "bkcommand.h"
#include "bkfile.h"
#include "bkframe.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkref.h"
#include "bkreplacefile.h"
#include "bkvector.h"
#include "resourcemanager.h"
#include "w3dbillboard.h"
#include "w3dcamera.h"
#include "w3ddebugcontext.h"
#include "w3dlevel.h"
#include "w3dlight.h"
#include "w3dmaterialdata.h"
#include "w3dnode.h"
#include "w3dpicker.h"
#include "w3dscenehooks.h"
#include "wcollision.h"
#include "wscene.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/texture.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

BK_LINK_HOOK(w3dscenecommands)

namespace {

// Module switches of these commands, kept for the whole run.
BkInt32 g_showRwFrames = 0;
// 1: iteratenodes empties the picked list before it adds the node it found; 0: it adds to the
// list.
BkInt32 g_iterateResetMode = 1;
// Right, up, at and position. They start as the identity, so recallcampos before any storecampos
// puts the camera at the world origin with unrotated axes.
kit::V3d g_storedCamera[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
// Nothing in the engine reads the vegetation switches: vegetation animation
// on, billboards facing the eye.
BkInt32 g_vegetationAnimation = 1;
BkInt32 g_billboardEyeOrientation = 1;

BkInt32 WrongParameters()
{
    // Answers 0 so that a command can return the call directly.
    std::printf("wrong paramaters on command line\n");
    return 0;
}

// The scene's root node, or null with one line saying what is missing.
W3dNode* RequireSceneRoot()
{
    WScene* scene = W3dDebugRequireScene();
    return scene ? scene->GetRootNode() : nullptr;
}

kit::V3d Add(const kit::V3d& a, const kit::V3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
kit::V3d Scaled(const kit::V3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

}  // namespace

// The RwFrames display switch: the scene hooks' default answer.
BkInt32 W3dDebugShowRwFrames() { return g_showRwFrames; }

BK_COMMAND(CmdShowRwFrames, "ShowRwFrames", "Toggle the W3dObject and W3dAnimObject RwFrames display")
{
    g_showRwFrames = !g_showRwFrames;
    std::printf(g_showRwFrames ? "\tRwFrames displayed\n" : "\tRwFrames hiden\n");
    return 1;
}

BK_COMMAND(CmdWireframe, "wireframe",
           "toggles the wireframe display flag for all objects in the scene of the current camera")
{
    // Without a root nothing is toggled, yet the command still answers 1; bbox and collisionset
    // below do the same.
    if (W3dNode* root = RequireSceneRoot())
        root->ToggleWireframe();
    return 1;
}

BK_COMMAND(CmdBbox, "bbox", "toggles the bbox display flag for all objects in the scene of the current camera")
{
    if (W3dNode* root = RequireSceneRoot())
        root->ToggleBoundingBox();
    return 1;
}

BK_COMMAND(CmdCollisionSet, "collisionset",
           "toggles the collisionset display flag for all objects in the scene of the current camera")
{
    if (W3dNode* root = RequireSceneRoot())
        root->ToggleCollisionSetDisplay();
    return 1;
}

BK_COMMAND(CmdSummon, "summon",
           "loads a W3dNode (id given in parameter) and adds it to the scene of the current camera, in front of the "
           "camera")
{
    // The count takes in the command word, so one parameter makes 2 and the parameter itself is
    // args[1].
    if (args.Count() != 2)
        return WrongParameters();
    W3dNode* root = RequireSceneRoot();
    if (!root)
        return 0;
    // The node is placed from the camera's frame: without one nothing is loaded.
    kit::Frame* eyeFrame = W3dDebugRequireCameraFrame();
    if (!eyeFrame)
        return 0;
    const char* id = args[1].c_str();
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* object = resources ? resources->GetLoadedResource(id) : nullptr;
    if (!object) {
        std::printf("error loading %s\n", id);
        return 0;
    }
    W3dNode* node = BkCast<W3dNode>(object);
    if (!node) {
        std::printf("error %s is not a W3dNode\n", id);
        // Taking a reference and dropping it frees an object that nothing else holds, so a
        // resource of the wrong class is not left behind.
        BkRefCounted::AddRef(object);
        BkRefCounted::Release(object);
        return 0;
    }
    // A node without a frame still joins the scene and the picked list; it is just not placed.
    root->AddChild(node);
    kit::Frame* frame = node->GetFrame();
    if (frame) {
        const kit::Matrix* eye = eyeFrame->GetLTM();
        // The offset is the eye position plus 500 times its at axis: an eye at (0, 100, 0) looking
        // along (0, 0, 1) gives (0, 100, 500).
        frame->Translate(Add(eye->pos, Scaled(eye->at, 500.0f)), kit::Combine::Precombine);
        kit::V3d at;
        // Read back after the move, because the loaded frame can bring a placement of its own; the
        // direction then runs from where the node really stands to the eye.
        node->GetWorldPosition(&at);
        BkFrameSetAtDirectionFlat(frame, {eye->pos.x - at.x, eye->pos.y - at.y, eye->pos.z - at.z});
    }
    W3dPicker::Instance()->AddPickedNode(node);
    std::printf("%s successfully loaded\n", id);
    return 1;
}

BK_COMMAND(CmdSummonBillboard, "summonbillboard",
           "creates a w3dbillboard (texture id given in parameter) and adds it to the current scene at the current "
           "camera ground position.")
{
    if (args.Count() != 2)
        return WrongParameters();
    W3dNode* root = RequireSceneRoot();
    if (!root)
        return 0;
    kit::Frame* eyeFrame = W3dDebugRequireCameraFrame();
    if (!eyeFrame)
        return 0;
    W3dBillboard* billboard = W3dBillboard::Create();
    if (!billboard) {
        std::printf("error creating the billboard\n");
        return 0;
    }
    kit::Frame* frame = billboard->GetFrame();
    // Checked before the texture is fetched, so this way out has no texture reference to give
    // back.
    if (!frame) {
        BkRefCounted::AddRef(billboard);
        BkRefCounted::Release(billboard);
        std::printf("the billboard has no frame\n");
        return 0;
    }
    WTextureManager* textures = WTextureManager::Get();
    kit::Texture* texture = textures ? textures->GetTexture(args[1].c_str()) : nullptr;
    if (!texture) {
        // Its only reference: dropping it destroys the billboard.
        BkRefCounted::AddRef(billboard);
        BkRefCounted::Release(billboard);
        std::printf("unable to laod the texture\n");
        return 0;
    }
    billboard->SetTexture(texture);
    texture->Destroy();  // the billboard's material holds its own reference
    root->AddChild(billboard);
    const kit::Matrix* eye = eyeFrame->GetLTM();
    frame->Translate(Add(eye->pos, Scaled(eye->at, 500.0f)), kit::Combine::Precombine);
    billboard->SetScale(50.0f, 50.0f, 50.0f);
    kit::Matrix* m = frame->GetMatrix();
    // Only the height is replaced: with the ground at 10 the billboard stands at 35. The matrix is
    // written directly, so UpdateObjects has to follow for the frame to pass the change on.
    m->pos.y = W3dGetGroundHeightAt(W3dDebugScene(), m->pos, 0.0f, nullptr) + 25.0f;
    frame->UpdateObjects();
    W3dPicker* picker = W3dPicker::Instance();
    // Unlike summon, which adds to the picked nodes, this leaves the billboard as the only one, so
    // the next commands act on it alone.
    picker->ClearPickedNodes();
    picker->AddPickedNode(billboard);
    std::printf("successfully added\n");
    return 1;
}

BK_COMMAND(CmdVanish, "vanish",
           "removes selected nodes from the scene of the current camera (use with EXTREME caution because if some "
           "code is referencing the nodes and acts on them, you could have unexpected behaviours)")
{
    W3dDebugForEachPickedNode([](W3dNode* node) {
        // A picked node without a parent, such as the root, is left alone.
        if (W3dNode* parent = node->GetParent())
            parent->RemoveChild(node);
    });
    return 1;
}

namespace {

// Whether `node` is `keep` or one of its ancestors.
bool HoldsKept(const W3dNode* node, W3dNode* keep)
{
    // Climbs from `keep` to the root. With the camera below A and B beside A, the answer is true
    // for A and for the camera but false for B. A null `keep` spares nothing.
    for (W3dNode* n = keep; n; n = n->GetParent())
        if (n == node)
            return true;
    return false;
}

// Children before their parent; each child is held while it is handled, so
// a removal cannot free a node the walk still needs. The current camera (and
// what hangs below it) stays, and so does every node it hangs below, whose
// other children are removed: the commands act through the camera.
void RemoveBelow(W3dNode* node, bool lightsOnly, W3dNode* keep)
{
    // A copy, because RemoveChild changes the parent's own list while the loop runs.
    std::vector<W3dNode*> children = node->GetChildren();
    for (W3dNode* child : children)
        BkRefCounted::AddRef(child);
    for (W3dNode* child : children) {
        if (child == keep)
            continue;
        // Goes down before the child itself is judged, so a branch that leads to the camera loses
        // its other nodes and then stays. With lightsOnly, a removed light takes along the nodes
        // of other kinds still below it.
        RemoveBelow(child, lightsOnly, keep);
        if (HoldsKept(child, keep))
            continue;
        if ((!lightsOnly || BkIsKindOf<W3dLight>(child)) && child->GetParent())
            child->GetParent()->RemoveChild(child);
    }
    // Dropped only after the whole loop; a removed child with no other holder is destroyed here.
    for (W3dNode* child : children)
        BkRefCounted::Release(child);
}

}  // namespace

BK_COMMAND(CmdRemoveAllLights, "removealllights",
           "removes all lights from the scene of the current camera. Use with caution")
{
    // The root itself stays: RemoveBelow takes only what hangs under it.
    if (W3dNode* root = RequireSceneRoot())
        RemoveBelow(root, true, W3dDebugCamera());
    return 1;
}

BK_COMMAND(CmdRemoveAllNodes, "removeallnodes",
           "removes all nodes from the scene of the current camera. Use with caution")
{
    if (W3dNode* root = RequireSceneRoot())
        RemoveBelow(root, false, W3dDebugCamera());
    return 1;
}

namespace {

// The depth-first pre-order walk of the scene tree.
W3dNode* After(W3dNode* node)
{
    while (W3dNode* parent = node->GetParent()) {
        const std::vector<W3dNode*>& siblings = parent->GetChildren();
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i] == node) {
                if (i + 1 < siblings.size())
                    return siblings[i + 1];
                break;
            }
        node = parent;
    }
    return nullptr;
}

// Goes down to the first child if there is one, otherwise on through After. The tree of that
// example is visited as root, A, A1, B.
W3dNode* Next(W3dNode* node)
{
    if (!node->GetChildren().empty())
        return node->GetChildren().front();
    return After(node);
}

bool Matches(const W3dNode* node, const char* filter)
{
    if (!filter)
        return true;
    // Climbs from the node's own class to its bases, so a filter that names a base class also
    // accepts the classes derived from it. The name has to match exactly, case included.
    for (const BkClassRecord* record = node->GetClassRecord(); record; record = record->Parent())
        if (std::strcmp(record->Name(), filter) == 0)
            return true;
    return false;
}

W3dNode* Search(W3dNode* candidate, const char* filter)
{
    // The candidate itself is tested first, so a caller that wants to move on passes Next of the
    // current node. Null means the walk ran off the end of the tree.
    while (candidate && !Matches(candidate, filter))
        candidate = Next(candidate);
    return candidate;
}

void Pick(W3dNode* node)
{
    W3dPicker* picker = W3dPicker::Instance();
    if (g_iterateResetMode)
        picker->ClearPickedNodes();
    picker->AddPickedNode(node);
}

}  // namespace

BK_COMMAND(CmdIterateNodes, "iteratenodes",
           "iterate and pick through all the nodes. you can provide a rtti filter as arg")
{
    WScene* scene = W3dDebugScene();
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root) {
        std::printf("no current camera nor scene to iterate through\n");
        return 0;
    }
    // With no parameter, or with more than one, the walk is unfiltered.
    const char* filter = args.Count() == 2 ? args[1].c_str() : nullptr;
    if (W3dNode* start = W3dDebugFirstPickedNode()) {
        // Goes on after the first picked node and, if nothing matches up to the end, starts again
        // below the root. That second search can come back to the starting node when it is the
        // only match. Both begin at a Next, so the root itself is not offered.
        if (W3dNode* found = Search(Next(start), filter)) {
            Pick(found);
        } else if (W3dNode* first = Search(Next(root), filter)) {
            std::printf("reached the end of scene, starting back from the beginning\n");
            Pick(first);
        } else {
            std::printf("nothing to iterate\n");
        }
        return 1;
    }
    if (W3dNode* first = Search(Next(root), filter))
        Pick(first);
    else
        std::printf("nothing to iterate\n");
    return 1;
}

BK_COMMAND(CmdToggleIterateNodesMode, "toggleiteratenodesmode",
           "toggles between add and reset modes for iteratenodes. add mode adds the iterated node to the pickednodes "
           "list, reset flushes this list before")
{
    g_iterateResetMode = !g_iterateResetMode;
    std::printf(g_iterateResetMode ? "iteratenodes is now in reset mode\n" : "iteratenodes is now in add mode\n");
    return 1;
}

BK_COMMAND(CmdPickedInfo, "pickedinfo", "displays infos about selected nodes")
{
    if (W3dPicker* picker = W3dPicker::Get())
        picker->DumpPickedNodes();
    return 1;
}

BK_COMMAND(CmdStoreCamPos, "storecampos", "stores the current camera position")
{
    kit::Frame* frame = W3dDebugRequireCameraFrame();
    if (!frame)
        return 1;
    // The world matrix is stored, not the local one, so the recall does not depend on what the
    // camera's frame hangs from at that time.
    const kit::Matrix* m = frame->GetLTM();
    g_storedCamera[0] = m->right;
    g_storedCamera[1] = m->up;
    g_storedCamera[2] = m->at;
    g_storedCamera[3] = m->pos;
    std::printf("camera pos stored\n");
    return 1;
}

BK_COMMAND(CmdRecallCamPos, "recallcampos", "recalls the previously stored camera position")
{
    kit::Frame* frame = W3dDebugRequireCameraFrame();
    if (!frame)
        return 1;
    kit::Matrix m;
    m.right = g_storedCamera[0];
    m.up = g_storedCamera[1];
    m.at = g_storedCamera[2];
    m.pos = g_storedCamera[3];
    // The axes and position were written straight into the matrix, so its internal flags have to
    // be brought up to date before the frame uses it.
    kit::MatrixUpdate(&m);
    BkFrameSetWorldMatrix(frame, m);
    std::printf("camera pos restored\n");
    return 1;
}

BK_COMMAND(CmdFocus, "focus", "focuses the camera on the first currently picked node")
{
    W3dNode* node = W3dDebugFirstPickedNode();
    if (!node) {
        std::printf("nothing picked\n");
        return 1;
    }
    kit::Frame* frame = W3dDebugRequireCameraFrame();
    kit::Frame* target = node->GetFrame();
    if (!frame || !target)
        return 1;
    const kit::Matrix* world = target->GetLTM();
    // Position and axis are copied out, because moving the camera's frame would change the matrix
    // behind `world` if the node hangs below the camera.
    const kit::V3d position = world->pos;
    kit::V3d at = world->at;
    const float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    // A node scaled to nothing has no direction of its own, so +z stands in and the division by
    // zero is avoided.
    at = length > 0.0f ? Scaled(at, 1.0f / length) : kit::V3d{0, 0, 1};
    // Replace drops the camera's former rotation, so the second move is not turned by it. For a
    // camera frame without a parent and a node at the origin facing (0, 0, 1), the camera ends at
    // (0, 0, 1000) looking along (0, 0, -1), back at the node.
    frame->Translate(position, kit::Combine::Replace);
    frame->Translate(Scaled(at, 1000.0f), kit::Combine::Precombine);
    BkFrameSetAtDirection(frame, Scaled(at, -1.0f));
    frame->UpdateObjects();
    return 1;
}

namespace {

// Each picked node's frame changed by `change`.
void ForEachPickedFrame(const std::function<void(kit::Frame* frame)>& change)
{
    // Picked nodes without a frame are passed over silently.
    W3dDebugForEachPickedNode([&change](W3dNode* node) {
        if (kit::Frame* frame = node->GetFrame())
            change(frame);
    });
}

// An update callback: one degree about y per call, so 360 updates make a full turn whatever the
// frame time. Its address also serves as the mark by which stoprotation knows it.
void Spin(W3dNode* node)
{
    if (kit::Frame* frame = node->GetFrame())
        frame->Rotate({0.0f, 1.0f, 0.0f}, 1.0f, kit::Combine::Precombine);
}

}  // namespace

BK_COMMAND(CmdTranslate, "translate", "translates selected nodes in their father's base. params are x y z")
{
    if (args.Count() != 4)
        return WrongParameters();
    // A move within the world's range: a number that is none, or a huge one,
    // would lose the nodes' places for good.
    kit::V3d t;
    // All three coordinates are read before the first node moves, so a bad one changes nothing.
    if (!BkReadPointArgument(args, 1, &t))
        return 0;
    ForEachPickedFrame([&t](kit::Frame* frame) { frame->Translate(t, kit::Combine::Precombine); });
    return 1;
}

BK_COMMAND(CmdRotate, "rotate", "rotates selected nodes in their father's base. params are euler angles x y z")
{
    if (args.Count() != 4)
        return WrongParameters();
    // Angles of at most a turn either way.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!BkReadFloatArgument(args, 1, -360.0f, 360.0f, &x) || !BkReadFloatArgument(args, 2, -360.0f, 360.0f, &y) ||
        !BkReadFloatArgument(args, 3, -360.0f, 360.0f, &z))
        return 0;
    ForEachPickedFrame([=](kit::Frame* frame) {
        // The order x, y, z is part of the result, since rotations about different axes do not
        // commute: 90 about x and then 90 about y ends elsewhere than the reverse.
        frame->Rotate({1.0f, 0.0f, 0.0f}, x, kit::Combine::Precombine);
        frame->Rotate({0.0f, 1.0f, 0.0f}, y, kit::Combine::Precombine);
        frame->Rotate({0.0f, 0.0f, 1.0f}, z, kit::Combine::Precombine);
    });
    return 1;
}

BK_COMMAND(CmdScale, "scale", "scales selected nodes (in their local base). param is scaling factor (uniform scaling)")
{
    if (args.Count() != 2)
        return WrongParameters();
    // Above 0 (a frame scaled by 0 or less has no inverse or is turned
    // inside out) and within the world's range.
    float s = 0.0f;
    if (!BkReadFloatArgument(args, 1, FLT_MIN, kBkWorldRange, &s))
        return 0;
    // The factor multiplies what the frame already has: 2 given twice makes 4, and 0.5 undoes a 2.
    ForEachPickedFrame([s](kit::Frame* frame) { frame->Scale({s, s, s}, kit::Combine::Precombine); });
    return 1;
}

BK_COMMAND(CmdOrtho, "ortho", "")
{
    // Makes the axes unit length and perpendicular again, which also takes out any scale left in
    // the frame.
    ForEachPickedFrame([](kit::Frame* frame) { frame->Orthonormalize(); });
    return 1;
}

BK_COMMAND(CmdHide, "hide", "toggles the visibility flag for the selected nodes")
{
    // Each node flips from its own state, so in a mixed selection the hidden nodes appear and the
    // shown ones vanish.
    W3dDebugForEachPickedNode([](W3dNode* node) { node->m_enabled = !node->m_enabled; });
    return 1;
}

BK_COMMAND(CmdLaunchRotation, "launchrotation", "")
{
    // Replaces whatever update callback the node had; stoprotation sets null afterwards and does
    // not bring the former one back.
    W3dDebugForEachPickedNode([](W3dNode* node) { node->SetUpdateCallback(Spin); });
    return 1;
}

BK_COMMAND(CmdStopRotation, "stoprotation", "")
{
    W3dDebugForEachPickedNode([](W3dNode* node) {
        // Only Spin is taken off, so a node driven by another callback keeps it.
        if (node->GetUpdateCallback() == Spin)
            node->SetUpdateCallback(nullptr);
    });
    return 1;
}

BK_COMMAND(CmdViewMesh, "viewmesh", "toggles the viewmesh flag for picked nodes")
{
    W3dDebugForEachPickedNode([](W3dNode* node) { node->SetViewMesh(!node->m_showMesh); });
    return 1;
}

BK_COMMAND(CmdCycleMesh, "cyclemesh",
           "cycle through the meshes of the selected nodes (assuming viewmesh flag is on for these nodes)")
{
    W3dDebugForEachPickedNode([](W3dNode* node) { node->CycleMesh(); });
    return 1;
}

BK_COMMAND(CmdViewBspMesh, "viewbspmesh", "toggle the viewmesh flag for the bsp of the level of the current camera")
{
    // The new state comes from the level's own flag, not from a switch kept here, so it stays
    // right when the current camera moves to another level.
    if (W3dLevel* level = W3dDebugRequireLevel())
        level->SetViewBspMesh(!level->IsViewingBspMesh());
    return 1;
}

BK_COMMAND(CmdCycleBspMesh, "cyclebspmesh",
           "cycle through the meshes of the bsp of the level of the current camera (assuming viewmesh flag is on for "
           "this bsp)")
{
    if (W3dLevel* level = W3dDebugRequireLevel())
        level->CycleBspMesh();
    return 1;
}

BK_COMMAND(CmdCycleBspMeshSector, "cyclebspmeshsector",
           "go to the first mesh of the next world sector of the bsp of the level of the current camera (assuming "
           "viewmesh flag is on for this bsp)")
{
    if (W3dLevel* level = W3dDebugRequireLevel())
        level->CycleBspMeshSector();
    return 1;
}

BK_COMMAND(CmdViewBspLogicalMaterial, "viewbsplogicalmaterial",
           "display bsp polygon logical material with index in param")
{
    BkInt32 number = 0;
    if (args.Count() != 2 || !BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &number))
        return 0;
    // Only the low byte counts, read as signed: 5 stays 5, 255 becomes -1 and 256 becomes 0. The
    // level gets the index directly, with no on and off toggle as for picked nodes.
    const BkInt32 index = int8_t(number);
    if (W3dLevel* level = W3dDebugRequireLevel())
        level->SetViewBspLogicalMaterial(index);
    return 1;
}

BK_COMMAND(CmdViewLogicalMaterial, "viewlogicalmaterial",
           "display picked dff polygon logical material with index in param")
{
    BkInt32 number = 0;
    if (args.Count() != 2 || !BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &number))
        return 0;
    const BkInt32 index = int8_t(number);
    // Each node's display flips at every call, whatever the index: a node already showing one is
    // switched off, and a further call is needed to show another index.
    W3dDebugForEachPickedNode(
        [index](W3dNode* node) { node->SetViewLogicalMaterial(!node->m_showLogicalMaterial, index); });
    return 1;
}

namespace {

// Flips the flag of each material of the atomic's geometry and prints the new value. A material
// reached twice, through two atomics that share it, is flipped back. Materials without engine data
// are skipped without a line.
void ToggleDoubleSided(kit::Atomic* atomic, void*)
{
    std::printf("  processing geometry - for each of its materials, flag changes to:\n");
    kit::Geometry* geometry = atomic->GetGeometry();
    for (int i = 0; geometry && i < geometry->MaterialCount(); ++i) {
        W3dMaterialData* data = W3dGetMaterialData(geometry->GetMaterial(i));
        if (!data)
            continue;
        data->flags ^= kW3dMaterialDoubleSided;
        std::printf(data->flags & kW3dMaterialDoubleSided ? "    TRUE\n" : "    FALSE\n");
    }
}

// Ties a name typed on the console to the kit's flag bit; the table below is also what the command
// prints when the name is missing or unknown.
struct GeometryFlag {
    const char* name;
    BkUInt32 bit;
};

const GeometryFlag kGeometryFlags[] = {
    {"rpGEOMETRYTEXTURED", kit::GeometryTextured},
    {"rpGEOMETRYPRELIT", kit::GeometryPrelit},
    {"rpGEOMETRYNORMALS", kit::GeometryNormals},
    {"rpGEOMETRYLIGHT", kit::GeometryLight},
    {"rpGEOMETRYTRISTRIP", kit::GeometryTriStrip},
    {"rpGEOMETRYMODULATEMATERIALCOLOR", kit::GeometryModulateMaterialColor},
};

void ToggleGeometryFlag(kit::Atomic* atomic, void* data)
{
    const BkUInt32 bit = *static_cast<const BkUInt32*>(data);
    kit::Geometry* geometry = atomic->GetGeometry();
    // The flags change only while the geometry is locked. Once the lock has succeeded, every path
    // below reaches Unlock, also when the kit refuses the new flags.
    if (!geometry || !geometry->Lock(kit::LockAll)) {
        std::printf("    unable lock geometry\n");
        return;
    }
    const BkUInt32 flags = geometry->GetFlags();
    // `flags` holds the value from before the change, so a bit that was set there is reported as
    // FALSE now.
    if (geometry->SetFlags(flags ^ bit))
        std::printf(flags & bit ? "    FALSE\n" : "    TRUE\n");
    else
        std::printf("    unable to change the geometry flags\n");
    geometry->Unlock();
}

void ForceMaterialColour(kit::Atomic* atomic, void* data)
{
    // Sets the colour alone and, unlike W3dSetAtomicColor, leaves the geometry's modulation flag
    // as it is. Where that flag is off, togglegeometryflag with rpGEOMETRYMODULATEMATERIALCOLOR
    // turns it on.
    const kit::Rgba colour = *static_cast<const kit::Rgba*>(data);
    kit::Geometry* geometry = atomic->GetGeometry();
    for (int i = 0; geometry && i < geometry->MaterialCount(); ++i)
        if (kit::Material* material = geometry->GetMaterial(i))
            material->SetColor(colour);
}

}  // namespace

BK_COMMAND(CmdToggleDoubleSided, "toggledoublesided",
           "toggles the double sided material property for the selected nodes")
{
    W3dDebugForEachPickedNode([](W3dNode* node) {
        std::printf("processing node:\n");
        W3dDebugForEachAtomic(node, ToggleDoubleSided, nullptr);
    });
    return 1;
}

BK_COMMAND(CmdToggleGeometryFlag, "togglegeometryflag",
           "toggle a flag for the geometries of the selected nodes. Param is the flag to toggle")
{
    const GeometryFlag* flag = nullptr;
    if (args.Count() == 2)
        for (const GeometryFlag& f : kGeometryFlags)
            if (args[1] == f.name)
                flag = &f;
    // Null after a missing, surplus or unknown parameter alike; no geometry has been touched yet.
    if (!flag) {
        std::printf("you must specify a flag to toggle\n");
        std::printf("available flags are\n");
        for (const GeometryFlag& f : kGeometryFlags)
            std::printf("\t%s\n", f.name);
        return 0;
    }
    // A local copy, since the callback's data pointer is not const; it outlives the walk, which
    // ends before the command returns.
    BkUInt32 bit = flag->bit;
    W3dDebugForEachPickedNode([&](W3dNode* node) {
        std::printf("Processing picked node:\n");
        std::printf("  for its atomics, changing the %s flag to:\n", args[1].c_str());
        W3dDebugForEachAtomic(node, ToggleGeometryFlag, &bit);
    });
    return 1;
}

BK_COMMAND(CmdForceMaterial, "forcematerial",
           "forces the materials of the selected nodes to the given color. Params are r,g,b,a (between 0 and 255)")
{
    // Each channel a whole number, of which the low byte counts.
    BkInt32 c[4] = {};
    if (args.Count() != 5)
        return 0;
    // All four channels are read before any material changes, so a bad last one leaves the colours
    // as they were.
    for (size_t i = 0; i < 4; ++i)
        if (!BkReadInt32Argument(args, i + 1, INT32_MIN, INT32_MAX, &c[i]))
            return 0;
    // The casts wrap instead of clamping: 255 stays 255, 256 becomes 0, 300 becomes 44 and -1
    // becomes 255.
    kit::Rgba colour{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    W3dDebugForEachPickedNode([&colour](W3dNode* node) { W3dDebugForEachAtomic(node, ForceMaterialColour, &colour); });
    return 1;
}

BK_COMMAND(CmdSaveClumps, "saveclumps",
           "saves the clumps in the selected nodes to a RwStream. Note that the file is overwritten. Param is the "
           "filename")
{
    if (args.Count() != 2) {
        std::printf("missing filename argument\n");
        return 0;
    }
    // The developer's command: the file goes where it says, any folder.
    // Written beside the file and renamed over it once complete, so a
    // failure leaves the former file whole.
    bool opened = false;
    const BkInt32 saved = BkReplaceFileThroughKitStream(args[1].c_str(), [&opened](kit::Stream* stream) {
        // Set only when the callback runs, which tells a file that could not be opened from one
        // whose writing failed.
        opened = true;
        bool all = true;
        // The clump callback has no captures and gets a single data pointer, so the stream and the
        // success flag travel together in this pair.
        std::pair<kit::Stream*, bool*> target(stream, &all);
        W3dDebugForEachPickedNode([&target](W3dNode* node) {
            node->ForAllClumps(
                [](W3dNode*, kit::Clump* clump, void* data) -> BkInt32 {
                    auto* s = static_cast<std::pair<kit::Stream*, bool*>*>(data);
                    if (clump->StreamWrite(s->first)) {
                        std::printf("wrote clump %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(clump)));
                    } else {
                        std::printf("failed to write clump %lx\n",
                                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(clump)));
                        *s->second = false;
                    }
                    // Goes on even after a failed write, so each clump gets its own line; the
                    // failure is kept in the flag and makes the whole save count as failed.
                    return 1;
                },
                &target);
        });
        return all;
    });
    // Only this failure answers 0. A save that fails after the opening prints its line, and the
    // command still answers 1.
    if (!opened) {
        std::printf("unable to open RwStream %s for writing\n", args[1].c_str());
        return 0;
    }
    if (!saved)
        std::printf("unable to save %s\n", args[1].c_str());
    return 1;
}

BK_COMMAND(CmdVegetationAnimation, "vanim", "animate vegetation")
{
    g_vegetationAnimation = !g_vegetationAnimation;
    return 1;
}

BK_COMMAND(CmdBillboardOrientation, "vorient", "animate vegetation")
{
    g_billboardEyeOrientation = !g_billboardEyeOrientation;
    // Read after the flip, so the line names the state now in force; vanim above flips its switch
    // without a word.
    std::printf(g_billboardEyeOrientation ? "Billboard Eye Orientation\n" : "Billboard At Orientation\n");
    return 1;
}
