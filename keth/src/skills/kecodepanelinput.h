// The skills that run a code panel for a code panel actor: the script hands
// them the panel's resource ID and the valid codes, the skill loads the panel,
// shows it on the current camera, plays it every frame and writes the outcome
// into the actor's code state.
#pragma once

#include "actors/kecodepanel.h"
#include "grmsstate.h"

#include <vector>

constexpr BkUInt32 MS_CODEPANEL_TYPE1_INPUT_ID = 0xC0DE;
constexpr BkUInt32 MS_CODEPANEL_TYPE2_INPUT_ID = 0xC0DF;

// Keypads: any number of five-key codes, the first one entered reported.
class KeCodePanelType1InputMSState : public GrMSState {
    BK_DECLARE_CLASS(KeCodePanelType1InputMSState)
public:
    explicit KeCodePanelType1InputMSState(GrActor* actor) : GrMSState(actor) {}
    ~KeCodePanelType1InputMSState() override;

    // Loads the resource named in string slot 0 and hands it the codes.
    void Start() override;
    void PostCreate() override;
    // Shows the panel on the current camera.
    void Enter() override;
    // Drops the codes and the panel.
    void Leave() override;
    // Running while the panel plays; succeeded once it ended (code state
    // written); failed without a panel.
    BkInt32 Update() override;
    BkInt32 IsCompatible(GrActor* actor) override;
    BkInt32 Init(PyObject*) override { return 1; }
    virtual void AddValidCodesToPanel();

    KeCodePanelResource* GetResource() const { return m_resource; }

    std::vector<KeCodeType1> m_validCodes;

protected:
    void ReleaseResource();
    // Writes the code state of the owner (a code panel actor).
    void SetCodeState(BkInt32 state);

    KeCodePanelResource* m_resource = nullptr;
};

// Value grids: one code of twenty values.
class KeCodePanelType2InputMSState : public KeCodePanelType1InputMSState {
    BK_DECLARE_CLASS(KeCodePanelType2InputMSState)
public:
    using KeCodePanelType1InputMSState::KeCodePanelType1InputMSState;
    void Leave() override;
    BkInt32 Update() override;
    void AddValidCodesToPanel() override;

    KeCodeType2 m_validCode;
};
