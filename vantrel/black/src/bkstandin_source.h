// STAND-IN until command files are in the tree: registers a minimal `source`
// console command when none exists at the time of the call. Remove with the
// call in BkControlerManager::LoadBindings once the real command is there.
#pragma once

void BkStandinEnsureSourceCommand();
