// Mission objectives. A GrObjective is a resource (type "OBJ": a title line
// and a text line) with a state: 0 new, 1 seen, 2 complete. All users of one
// resource ID share one objective: a copy handed out by the resource manager
// shares the objective's name, texts and state with the loaded one, so
// completing it through one holder completes it for all.
//
// GrObjectiveList is the hero's list of objectives; the objectives screen
// marks them seen and completing one takes it out of the list.
#pragma once

#include "bkroot.h"

#include <memory>
#include <vector>

class GrObjective : public BkRoot {
    BK_DECLARE_CLASS(GrObjective)
public:
    enum State : BkInt32 { kNew = 0, kSeen = 1, kComplete = 2 };

    GrObjective();
    ~GrObjective() override;

    BkString GetTypeTag() const override { return "OBJ"; }
    // name = the ID; then the bytes of the stream up to and including the
    // first NUL or line feed are appended to the title (to the end of the
    // stream when none comes), then the same for the text; 1.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    // The target, an objective, becomes this objective: it shares the name,
    // the texts and the state from now on; 0 for another kind of target.
    BkInt32 CloneInto(BkRoot* target) override;

    // Hooks of the objectives screen; nothing here.
    virtual void Show() {}
    virtual void Hide() {}
    virtual void Signal(BkInt32 value) {}

    const BkString& GetObjectiveName() const { return m_body->name; }
    // The title and the text keep their terminating byte (line feed or NUL)
    // when the file had one.
    const BkString& GetTitle() const { return m_body->title; }
    const BkString& GetText() const { return m_body->text; }
    BkInt32 HasTexts() const { return m_body->loaded; }
    BkInt32 GetState() const { return m_body->state; }
    void SetState(BkInt32 state) { m_body->state = state; }
    // 1 when both objectives are one (a copy shares its source).
    BkInt32 IsSameAs(const GrObjective* other) const { return other && other->m_body == m_body; }

private:
    struct Body {
        BkString name;
        BkString title;
        BkString text;
        BkInt32 loaded = 0;  // the title and text exist
        BkInt32 state = kNew;
    };
    std::shared_ptr<Body> m_body;
};

class GrObjectiveList {
public:
    GrObjectiveList() = default;
    // Releases every objective.
    virtual ~GrObjectiveList();
    GrObjectiveList(const GrObjectiveList&) = delete;
    GrObjectiveList& operator=(const GrObjectiveList&) = delete;

    // 0 when an objective of the same name is in the list; else one
    // reference, appended, 1.
    virtual BkInt32 Add(GrObjective* objective);
    // A listed objective of that name: state 2, taken out, released.
    virtual void Complete(const BkString& name);
    // 1 when an objective of that name is listed with state 2.
    virtual BkInt32 IsComplete(const BkString& name);
    // Every new objective becomes seen.
    virtual void MarkAllSeen();
    // Once shown (hidden), every objective's Show (Hide); again does nothing.
    // An objective that an earlier hook completed meanwhile is skipped.
    virtual void ShowAll();
    virtual void HideAll();

    GrObjective* Find(const BkString& name) const;
    // 1 when a listed objective is new.
    BkInt32 HasNew() const;
    BkInt32 IsShown() const { return m_shown; }
    const std::vector<GrObjective*>& Objectives() const { return m_objectives; }

private:
    std::vector<GrObjective*> m_objectives;
    BkInt32 m_shown = 0;
};
