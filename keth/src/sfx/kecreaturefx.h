// The burrowing creature's effects as the creature reaches them through the
// effect table: its torus, thunders and particle set made, placed with their
// own offsets, and its sand deformations placed.
#pragma once

// Fills the creature's entries of the effect table.
void KeInstallCreatureEffectHooks();
