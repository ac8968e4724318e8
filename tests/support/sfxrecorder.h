// A recording stand-in for the effects module's node creation: while a
// SfxRecorder lives, every effect request the game makes is kept (a copy of
// its record) and answered with a plain frame node, so tests can read what
// was asked for and where the node went. Never linked into the program.
#pragma once

#include "sfx/kesfxcreate.h"

#include "bkref.h"
#include "skillstandin.h"

#include <vector>

namespace sfxtest {

struct Made {
    KeSfxRequest request;
    BkRef node;  // checked: the node lives in the scene, not here
};

class SfxRecorder {
public:
    SfxRecorder() : m_previous(KeSetSfxCreator(Record)) { Current() = this; }
    ~SfxRecorder()
    {
        KeSetSfxCreator(m_previous);
        Current() = nullptr;
    }
    SfxRecorder(const SfxRecorder&) = delete;
    SfxRecorder& operator=(const SfxRecorder&) = delete;

    std::vector<Made> made;

private:
    static SfxRecorder*& Current()
    {
        static SfxRecorder* current = nullptr;
        return current;
    }
    static W3dNode* Record(const KeSfxRequest& request)
    {
        W3dNode* node = skilltest::FrameNode::Create();
        Current()->made.push_back({request, BkRef(node)});
        return node;
    }

    KeSfxCreator m_previous;
};

}  // namespace sfxtest
