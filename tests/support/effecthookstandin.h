// Test double of the weapons' and the creature's special effects: while a
// RecordedEffects object lives, the effect table makes plain frame nodes for
// every effect and records each call as a line of text; it empties the
// table when it goes.
// Never linked into the program.
#pragma once

#include "skillstandin.h"

#include "weapons/keeffecthooks.h"

#include <cstdio>
#include <string>
#include <vector>

namespace effecttest {

// The table's functions take no object, so they find the recorder through one shared pointer that
// the constructor sets and the destructor clears. Creating hooks go through Make, which stores the
// node under its description and logs it; the others only log. One recorder may live at a time,
// since a second would take over both pointer and table.
class RecordedEffects {
public:
    RecordedEffects()
    {
        Current() = this;
        KeEffectHooks& h = KeGetEffectHooks();
        // Starts from a default table, so a hook not set below cannot keep an earlier value.
        h = KeEffectHooks();
        // The texture must not be null, as it is appended to a string. Position (1, 2, 3), 0.5
        // seconds, texture T and intensity 4 log "create trail 1,2,3 0.5 T 4".
        h.createBladeTrail = [](const kit::V3d& v, float seconds, const char* texture, BkInt32 intensity) {
            return Make("trail " + Real(v.x) + "," + Real(v.y) + "," + Real(v.z) + " " + Real(seconds) + " " +
                        texture + " " + std::to_string(intensity));
        };
        h.setBladeTrailDuration = [](W3dNode* n, float seconds, BkInt32 intensity) {
            Log("duration " + Name(n) + " " + Real(seconds) + " " + std::to_string(intensity));
        };
        h.createLensFlare = [](const KeFlareRequest& r) { return Make("flare " + Describe(r)); };
        h.startLensFlare = [](const KeFlareRequest& r, float seconds) {
            return Make("autoflare " + Describe(r) + " for " + Real(seconds));
        };
        // The three vectors are left out of the log, and the result is a plain 1 with no node
        // made.
        h.createShot = [](BkInt32 kind, WScene* scene, const kit::V3d&, BkInt32 hitMode, const kit::V3d&,
                          const kit::V3d&) {
            Log("shot " + std::to_string(kind) + " mode " + std::to_string(hitMode) + (scene ? " in scene" : ""));
            return BkInt32(1);
        };
        h.createBurrowerTorus = [] { return Make("torus"); };
        h.createLightning = [] { return Make("lightning"); };
        h.createBurrowerParticles = [] { return Make("particles"); };
        h.placeCreatureEffect = [](W3dNode* n, const kit::V3d& p) { Log("place " + Name(n) + " " + Point(p)); };
        h.placeDeformation = [](BkRoot*, const kit::V3d& p) { Log("place deformation " + Point(p)); };
    }
    ~RecordedEffects()
    {
        // The table is emptied before the pointer, so no installed hook can meet a null recorder.
        KeGetEffectHooks() = KeEffectHooks();
        Current() = nullptr;
    }
    RecordedEffects(const RecordedEffects&) = delete;
    RecordedEffects& operator=(const RecordedEffects&) = delete;

    // The name an effect node was made with ("?" for another node).
    static std::string Name(W3dNode* node)
    {
        // Only the first word counts: "trail 1,2,3 0.5 T 4" gives "trail", so two trails share a
        // name. Without a space, as in "torus", find returns npos and substr keeps the whole text.
        for (const Made& m : Current()->made)
            if (m.node == node)
                return m.name.substr(0, m.name.find(' '));
        return "?";
    }

    struct Made {
        W3dNode* node;
        std::string name;
    };
    std::vector<Made> made;
    std::vector<std::string> log;

private:
    static RecordedEffects*& Current()
    {
        static RecordedEffects* current = nullptr;
        return current;
    }
    static void Log(const std::string& line) { Current()->log.push_back(line); }
    static W3dNode* Make(const std::string& name)
    {
        W3dNode* node = skilltest::FrameNode::Create();
        // This reference keeps the node alive for later lookups when a user adds and drops its
        // own.
        BkRefCounted::AddRef(node);
        Current()->made.push_back({node, name});
        Log("create " + name);
        return node;
    }
    static std::string Real(float v)
    {
        char text[32];
        // %g keeps six significant digits and drops trailing zeros, so 2.0f prints as "2".
        std::snprintf(text, sizeof text, "%g", double(v));
        return text;
    }
    static std::string Point(const kit::V3d& p) { return Real(p.x) + "," + Real(p.y) + "," + Real(p.z); }
    static std::string Describe(const KeFlareRequest& r)
    {
        // The two flags are joined without a space: 1 and 0 end the line as "10". A null texture
        // prints as "-".
        return std::to_string(r.colour.r) + "," + std::to_string(r.colour.g) + "," + std::to_string(r.colour.b) +
               "," + std::to_string(r.colour.a) + " " + (r.texture ? r.texture : "-") + " " + Real(r.size) + " " +
               (r.camera ? "camera" : "no camera") + " " + Real(r.afterCamera) + " " + std::to_string(r.flags[0]) +
               std::to_string(r.flags[1]);
    }
};

}  // namespace effecttest
