// A logical material whose six operations do nothing: the base of the tests'
// recording and counting materials, which override what they watch.
#pragma once

#include "grskillregistry.h"

namespace materialtest {

class SilentMaterial : public GrLogicalMaterialHandler {
public:
    void OnWalkStep(GrActor*, const kit::V3d&, const kit::V3d&) override {}
    void OnRunStep(GrActor*, const kit::V3d&, const kit::V3d&) override {}
    void OnLand(GrActor*, const kit::V3d&, const kit::V3d&) override {}
    void OnHeroFall(GrActor*, const kit::V3d&, const kit::V3d&) override {}
    void OnEnemyFall(GrActor*, const kit::V3d&, const kit::V3d&) override {}
    void OnMissileImpact(GrActor*, const kit::V3d&, const kit::V3d&) override {}
};

}  // namespace materialtest
