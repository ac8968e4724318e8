// Moving, turning and waiting in dust: walks scaled every frame by the
// ground material under the actor, kept on the ground and off walls and
// other characters as the walk is, with a dust emitter riding with the
// actor while they run.
#include "kenormalmoveweaponindust.h"
#include "kenormalrotateweaponindust.h"
#include "kenormalwaitweaponindust.h"

#include "bklink.h"
#include "bkvector.h"
#include "grcontactmove.h"
#include "grdof.h"
#include "grskillanim.h"
#include "hero/keheropredicates.h"
#include "rdchanneldata.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

BK_LINK_HOOK(kedustskills)

namespace {

// The surface word of ground a wade never steps on.
constexpr BkUInt32 kRefusedSurface = 4;
// The largest turn, in degrees a second.
constexpr float kTurnRate = 480.0f;

}  // namespace

// ---- MS_NORMAL_MOVE_WEAPON_IN_DUST

float NormalMoveWeaponInDustSkill::GroundFactor(BkInt32 material)
{
    switch (material) {
    case 1:
        return 0.3f;
    case 2:
        return 0.2f;
    case 3:
        return 0.1f;
    default:
        return 1.0f;
    }
}

W3dSmokeEmitterParams NormalMoveWeaponInDustSkill::DustParameters()
{
    static const std::vector<std::string> textures{"WO_FINEDUST_TEX"};
    W3dSmokeEmitterParams params;
    params.rate = 20.0f;
    params.boxA = {-50.0f, 0.0f, -50.0f};
    params.boxB = {50.0f, 140.0f, 50.0f};
    params.lifetime = KeTicks(0.4);
    params.rise = 10.0f;
    params.swayAmplitude = 30.0f;
    params.swayFrequency = 0.6f;
    params.size = 60.0f;
    params.growth = -40.0f;
    params.colourStart = {200, 200, 200, 255};
    params.colourEnd = {200, 200, 200, 0};
    params.textures = &textures;
    return params;
}

NormalMoveWeaponInDustSkill::~NormalMoveWeaponInDustSkill()
{
    if (!m_dust)
        return;
    if (W3dNode* parent = m_dust->GetParent())
        parent->RemoveChild(m_dust);
    BkRefCounted::Release(m_dust);
    m_dust = nullptr;
}

void NormalMoveWeaponInDustSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
    // The dust emitter is made with the skill (once), held, not yet attached.
    if (!m_dust)
        if (W3dSmokeParticlesEmitter* dust = W3dSmokeParticlesEmitter::Create()) {
            BkRefCounted::AddRef(dust);
            dust->SetParameters(DustParameters());
            m_dust = dust;
        }
}

void NormalMoveWeaponInDustSkill::UpdateGroundFactor()
{
    m_groundFactor = GroundFactor(KeGetGroundMaterial(GetActor()));
    m_effectiveSpeed = m_groundFactor * m_baseSpeed;
    // The walking animation's rate follows the wading speed.
    if (RdAnimChannelData* data = KeChannelData(GetActor(), m_channelId))
        data->SetSpeed(m_effectiveSpeed);
}

void NormalMoveWeaponInDustSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_direction = KeVectorSlot(*p, 0);
    m_baseSpeed = p->numbers[0].real;
    if (m_channelId)
        UpdateGroundFactor();
}

void NormalMoveWeaponInDustSkill::Enter()
{
    GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
    UpdateGroundFactor();
    if (m_dust) {
        W3dNode* node = KeNodeOf(GetActor());
        if (!m_dustAttached && node) {
            node->AddChild(m_dust, node->GetFrame());
            m_dustAttached = 1;
        }
        m_dust->SetEmitting(1);
    }
    m_clock.Reset();
}

void NormalMoveWeaponInDustSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds));
    if (m_dust)
        m_dust->SetEmitting(0);
    m_channelId = 0;
}

void NormalMoveWeaponInDustSkill::MoveStep(float seconds)
{
    W3dNode* node = KeNodeOf(GetActor());
    if (!node)
        return;
    const kit::V3d position = KeWorldPosition(GetActor());
    UpdateGroundFactor();
    // The direction's vertical part is ignored and it is not normalised.
    kit::V3d step{m_direction.x * m_effectiveSpeed * seconds, 0.0f, m_direction.z * m_effectiveSpeed * seconds};
    if (!BkIsFinite(step))
        return;
    // Bent along the walls and characters it runs into and stopped against
    // them, as the walk's step is: the body never wades into them.
    GrComputeContactMove(GetActor(), &step, seconds);
    kit::V3d target = position + step;
    float height = 0.0f;
    BkUInt32* word = nullptr;
    if (!GetActor()->GetGroundHeight(target, &height, m_effectiveSpeed, &word))
        return;
    if (word && *word == kRefusedSurface)
        return;
    target.y = height;
    node->SetWorldPosition(target);
}

BkInt32 NormalMoveWeaponInDustSkill::Update()
{
    m_clock.Update();
    MoveStep(m_clock.m_delta);
    return Running();
}

// ---- MS_NORMAL_ROTATE_WEAPON_IN_DUST

BkInt32 NormalRotateWeaponInDustSkill::Update()
{
    m_clock.Update();
    const float dt = m_clock.m_delta;
    MoveStep(dt);
    if (W3dNode* node = KeNodeOf(GetActor()))
        if (kit::Frame* frame = node->GetFrame()) {
            float a = BkAngleBetweenFlat(KeForward(GetActor()), m_direction, nullptr);
            a = std::clamp(a, -kTurnRate * dt, kTurnRate * dt);
            const float turn = a * m_groundFactor;
            if (std::isfinite(turn) && turn != 0.0f)
                frame->Rotate(kit::V3d{0.0f, 1.0f, 0.0f}, turn, kit::Combine::Precombine);
        }
    return Running();
}

// ---- MS_NORMAL_WAIT_WEAPON_IN_DUST

void NormalWaitWeaponInDustSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void NormalWaitWeaponInDustSkill::Enter()
{
    GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
    GrDofSurfaceProbeHere(GetActor());
}

void NormalWaitWeaponInDustSkill::Leave() { GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds)); }
