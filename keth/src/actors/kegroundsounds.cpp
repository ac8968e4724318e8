/*
 * Maps ground material numbers to sets of sounds and plays them as actors step, land or fall and
 * as missiles hit. One table, built on first use and handed to the engine, holds a sound set per
 * material. Each set creates its sources in its constructor, keeps them until its destructor, and
 * answers events by playing one fixed source or a random variant. The front end supplies the
 * listener the sources are attached to and the stage that takes footprints in sand.
 */
#include "kegroundsounds.h"

#include "frontend/kefrontend.h"
#include "hero/vareksolvane.h"
#include "stage/kestage.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "bkrandom.h"
#include "bkref.h"
#include "bkstopwatch.h"
#include "gractor.h"
#include "pulistener.h"
#include "pusoundsource.h"
#include "w3dnode.h"

#include <string>

BK_LINK_HOOK(kegroundsounds)

namespace {

// Variants of the walk and run sounds, and of the enemy falls.
constexpr int kStepVariants = 4;
// How long a footprint stays, in seconds.
constexpr BkInt64 kFootPrintSeconds = 5;

// Null until the first KeGetLogicalMaterialTable call, and again once FreeTable has run.
GrLogicalMaterialTable* g_table = nullptr;

void FreeTable()
{
    GrLogicalMaterialTable* table = g_table;
    // Cleared before the delete, so nothing that runs during destruction can reach the dying table
    // through this pointer.
    g_table = nullptr;
    // Its destructor deletes the objects and uninstalls it from the engine.
    delete table;
}

}  // namespace

GrLogicalMaterialTable* KeGetLogicalMaterialTable()
{
    if (!g_table) {
        g_table = new GrLogicalMaterialTable();
        GrSetLogicalMaterialTable(g_table);
        // Added only in the branch that creates the table, so each table gets one matching
        // FreeTable at exit.
        ExitCallbackList::Instance()->Add(FreeTable);
    }
    return g_table;
}

BkInt32 KeRegisterGroundMaterialSounds()
{
    GrLogicalMaterialTable* table = KeGetLogicalMaterialTable();
    table->Register(0, new KeNoGroundSounds());
    // Materials 1 to 4 sound alike but get an object each: the table deletes what it holds, so one
    // shared object would be deleted four times.
    for (BkInt32 dust = 1; dust <= 4; ++dust)
        table->Register(dust, new KeDustGroundSounds());
    table->Register(5, new KeSandGroundSounds());
    table->Register(6, new KeMetalGroundSounds());
    table->Register(7, new KeRockGroundSounds());
    return 1;
}

// Empties the table but leaves it allocated and installed, so registering again fills the same
// object. Called before any registration, it creates the table first.
BkInt32 KeReleaseGroundMaterialSounds()
{
    KeGetLogicalMaterialTable()->Clear();
    return 1;
}

void KeAddFootPrintAt(GrActor* actor, const kit::V3d& point, const kit::V3d& normal)
{
    KeFrontend* frontend = KeFrontend::Get();
    if (!frontend)
        return;
    BkRef ref;
    frontend->GetStage(ref);
    // The cast is unchecked and relies on the front end's stage being a KeStage.
    auto* stage = static_cast<KeStage*>(ref.Get());
    if (!stage)
        return;
    // The print points along +Y unless the actor has a node with a usable direction; a null actor
    // is therefore accepted.
    kit::V3d forward{0.0f, 1.0f, 0.0f};
    if (W3dNode* node = actor ? actor->GetNode() : nullptr) {
        kit::V3d at;
        node->GetWorldAt(&at);
        // A frame scaled to nothing has no direction: the default stays.
        if (kit::V3dNormalize(&at, at) > 0.0f)
            forward = at;
    }
    // The lifetime is passed in counter ticks: at 1,000,000 ticks a second, five seconds make
    // 5,000,000. The 64-bit constant keeps the product from overflowing an int.
    stage->AddFootPrint(point, normal, forward, BkCounterFrequency * kFootPrintSeconds);
}

bool KeIsHeroActor(GrActor* actor) { return actor && BkIsKindOf<VarekSolvane>(actor); }

// --- the sound sets ---------------------------------------------------------------

KeGroundSoundSet::~KeGroundSoundSet()
{
    // Gives back the reference that Add took on each source.
    for (Pu2dSoundSource* source : m_sources)
        PuReleaseSource(source);
}

// The set holds the one reference taken here through m_sources. The returned pointer is only
// borrowed, so members such as m_land must not release it themselves.
Pu2dSoundSource* KeGroundSoundSet::Add(const char* soundId)
{
    auto* source = new Pu2dSoundSource();
    BkRefCounted::AddRef(source);
    // A sound that does not exist leaves the source silent.
    source->SetSound(soundId);
    source->SetParam3(1);
    m_sources.push_back(source);
    return source;
}

void KeGroundSoundSet::Play(Pu2dSoundSource* source)
{
    if (!source)
        return;
    // Attachment waits until play time because sets can be built before a listener exists.
    // Comparing first avoids attaching again on every step and moves the source over if the
    // listener has changed.
    if (KeFrontend* frontend = KeFrontend::Get())
        if (Pu2dListener* listener = frontend->GetGameSoundListener())
            if (source->m_listener != listener)
                listener->AttachSource(source);
    source->Start();
}

void KeGroundSoundSet::PlayVariant(const std::vector<Pu2dSoundSource*>& variants)
{
    if (variants.empty())
        return;
    const size_t count = variants.size();
    // Truncation gives each variant an equal share of the draw: with four variants, 0.6 becomes
    // 2.4 and picks index 2, the third sound.
    size_t pick = size_t(BkRandom::DrawUniform() * float(count));
    // The draw is below 1, but a rounding to 1.0 must not leave the list.
    if (pick >= count)
        pick = count - 1;
    Play(variants[pick]);
}

KeDustGroundSounds::KeDustGroundSounds()
{
    for (int i = 1; i <= kStepVariants; ++i)
        m_walk.push_back(Add(("DUSTWALK" + std::to_string(i) + "_S2DSB").c_str()));
}

void KeDustGroundSounds::OnWalkStep(GrActor* actor, const kit::V3d&, const kit::V3d&)
{
    if (KeIsHeroActor(actor))
        PlayVariant(m_walk);
}

// The prefix selects the whole family: "SAND" loads SANDWALK1_S2DSB to SANDWALK4_S2DSB, the four
// SANDRUN sounds and SANDLAND_S2DSB. Derived constructors then add their own extras.
KeHardGroundSounds::KeHardGroundSounds(const char* prefix)
{
    const std::string name = prefix;
    for (int i = 1; i <= kStepVariants; ++i)
        m_walk.push_back(Add((name + "WALK" + std::to_string(i) + "_S2DSB").c_str()));
    for (int i = 1; i <= kStepVariants; ++i)
        m_run.push_back(Add((name + "RUN" + std::to_string(i) + "_S2DSB").c_str()));
    m_land = Add((name + "LAND_S2DSB").c_str());
}

void KeHardGroundSounds::OnWalkStep(GrActor* actor, const kit::V3d&, const kit::V3d&)
{
    if (KeIsHeroActor(actor))
        PlayVariant(m_walk);
}

void KeHardGroundSounds::OnRunStep(GrActor* actor, const kit::V3d&, const kit::V3d&)
{
    if (KeIsHeroActor(actor))
        PlayVariant(m_run);
}

void KeHardGroundSounds::OnLand(GrActor* actor, const kit::V3d&, const kit::V3d&)
{
    if (KeIsHeroActor(actor))
        Play(m_land);
}

KeSandGroundSounds::KeSandGroundSounds() : KeHardGroundSounds("SAND")
{
    m_heroFall = Add("SANDHEROFALL_S2DSB");
    m_enemyFall.push_back(Add("SANDDRASKARFALL1_S2DSB"));
    m_enemyFall.push_back(Add("SANDDRASKARFALL2_S2DSB"));
}

void KeSandGroundSounds::OnWalkStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal)
{
    // Only the hero is heard, but the footprint below is left for whichever actor stepped.
    KeHardGroundSounds::OnWalkStep(actor, point, normal);
    KeAddFootPrintAt(actor, point, normal);
}

void KeSandGroundSounds::OnRunStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal)
{
    KeHardGroundSounds::OnRunStep(actor, point, normal);
    KeAddFootPrintAt(actor, point, normal);
    // The foot-dust puff joins here with the effects' dust burst.
}

// No hero test here or in the other fall and impact handlers: the event alone decides the sound,
// and the actor is ignored.
void KeSandGroundSounds::OnHeroFall(GrActor*, const kit::V3d&, const kit::V3d&) { Play(m_heroFall); }

void KeSandGroundSounds::OnEnemyFall(GrActor*, const kit::V3d&, const kit::V3d&) { PlayVariant(m_enemyFall); }

KeMetalGroundSounds::KeMetalGroundSounds() : KeHardGroundSounds("METAL")
{
    m_heroFall = Add("METALHEROFALL_S2DSB");
    m_enemyFall.push_back(Add("METALDRASKARFALL1_S2DSB"));
    m_enemyFall.push_back(Add("METALDRASKARFALL2_S2DSB"));
    m_missileImpact = Add("METALMISSILEIMPACT_S2DSB");
}

void KeMetalGroundSounds::OnHeroFall(GrActor*, const kit::V3d&, const kit::V3d&) { Play(m_heroFall); }

void KeMetalGroundSounds::OnEnemyFall(GrActor*, const kit::V3d&, const kit::V3d&) { PlayVariant(m_enemyFall); }

void KeMetalGroundSounds::OnMissileImpact(GrActor*, const kit::V3d&, const kit::V3d&) { Play(m_missileImpact); }

// Rock adds just an impact sound to the shared walk, run and land set; unlike sand and metal it
// overrides neither fall event.
KeRockGroundSounds::KeRockGroundSounds() : KeHardGroundSounds("ROCK")
{
    m_missileImpact = Add("ROCKMISSILEIMPACT_S2DSB");
}

void KeRockGroundSounds::OnMissileImpact(GrActor*, const kit::V3d&, const kit::V3d&) { Play(m_missileImpact); }
