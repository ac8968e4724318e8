// The game's ground materials: what each logical material of the level's
// collision triangles plays when a foot meets it, an actor lands or falls on
// it or a missile hits it, and the footprints of sand. The front end fills
// the logical material table with them at start-up and empties it at
// shutdown.
//
//   slot  class                 sounds
//   0     KeNoGroundSounds      none
//   1-4   KeDustGroundSounds    DUSTWALK1-4 (the hero walking)
//   5     KeSandGroundSounds    walk, run, land, hero fall, two enemy falls; footprints
//   6     KeMetalGroundSounds   walk, run, land, hero fall, two enemy falls, missile impact
//   7     KeRockGroundSounds    walk, run, land, missile impact
//
// Steps and landings sound for the hero only; falls and impacts for any
// actor. A walk or run step picks one of four variants, an enemy fall one of
// two, from the program's shared uniform random stream.
#pragma once

#include "grskillregistry.h"

#include <vector>

class GrActor;
class Pu2dSoundSource;

// The logical material table, made on first use with its deletion queued
// among the exit clean-ups; it is the table the engine's skills and weapons
// consult.
GrLogicalMaterialTable* KeGetLogicalMaterialTable();

// Stores the eight ground materials in slots 0 to 7. A slot already taken
// keeps its object (the table prints its message). 1.
BkInt32 KeRegisterGroundMaterialSounds();
// Deletes every object of the table. 1.
BkInt32 KeReleaseGroundMaterialSounds();

// A footprint at the point through the running stage: the ground normal, the
// actor node's world forward axis normalised ((0, 1, 0) without an actor or
// node) and a lifetime of five seconds. Nothing without a running stage.
void KeAddFootPrintAt(GrActor* actor, const kit::V3d& point, const kit::V3d& normal);

// Whether the actor is the game's hero: only the hero's steps and landings
// make sounds.
bool KeIsHeroActor(GrActor* actor);

// The sounds of one material: sources made at construction, each given its
// sound by name with its third buffer parameter 1, owned by the set.
class KeGroundSoundSet : public GrLogicalMaterialHandler {
public:
    // Without any sound (slot 0's).
    KeGroundSoundSet() = default;
    ~KeGroundSoundSet() override;
    KeGroundSoundSet(const KeGroundSoundSet&) = delete;
    KeGroundSoundSet& operator=(const KeGroundSoundSet&) = delete;

    void OnWalkStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override {}
    void OnRunStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override {}
    void OnLand(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override {}
    void OnHeroFall(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override {}
    void OnEnemyFall(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override {}
    void OnMissileImpact(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override {}

    // The sources in field order (walk sounds, run sounds, land, ...).
    const std::vector<Pu2dSoundSource*>& Sources() const { return m_sources; }

protected:
    // A new source of the named sound, appended to the set's.
    Pu2dSoundSource* Add(const char* soundId);
    // Attaches the source to the front end's game listener and asks it to play.
    static void Play(Pu2dSoundSource* source);
    // One of the sources, chosen by one draw of the uniform random stream.
    static void PlayVariant(const std::vector<Pu2dSoundSource*>& variants);

    std::vector<Pu2dSoundSource*> m_sources;  // one reference each
};

class KeNoGroundSounds : public KeGroundSoundSet {};

class KeDustGroundSounds : public KeGroundSoundSet {
public:
    KeDustGroundSounds();
    void OnWalkStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;

    std::vector<Pu2dSoundSource*> m_walk;
};

// The sounds that sand, metal and rock share: walk, run and land.
class KeHardGroundSounds : public KeGroundSoundSet {
public:
    void OnWalkStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;
    void OnRunStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;
    void OnLand(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;

    std::vector<Pu2dSoundSource*> m_walk;
    std::vector<Pu2dSoundSource*> m_run;
    Pu2dSoundSource* m_land = nullptr;

protected:
    // The four walk, four run and the land sounds of the material's prefix.
    explicit KeHardGroundSounds(const char* prefix);
};

class KeSandGroundSounds : public KeHardGroundSounds {
public:
    KeSandGroundSounds();
    // The hero's walk sound, then a footprint for any actor.
    void OnWalkStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;
    // The hero's run sound, then a footprint and a foot-dust puff for any actor.
    void OnRunStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;
    void OnHeroFall(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;
    void OnEnemyFall(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;

    Pu2dSoundSource* m_heroFall = nullptr;
    std::vector<Pu2dSoundSource*> m_enemyFall;
};

class KeMetalGroundSounds : public KeHardGroundSounds {
public:
    KeMetalGroundSounds();
    void OnHeroFall(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;
    void OnEnemyFall(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;
    void OnMissileImpact(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;

    Pu2dSoundSource* m_heroFall = nullptr;
    std::vector<Pu2dSoundSource*> m_enemyFall;
    Pu2dSoundSource* m_missileImpact = nullptr;
};

class KeRockGroundSounds : public KeHardGroundSounds {
public:
    KeRockGroundSounds();
    void OnMissileImpact(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) override;

    Pu2dSoundSource* m_missileImpact = nullptr;
};
