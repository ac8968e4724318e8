// Projected shadows: a frame node that casts the real-time shadow of one node
// (the caster) onto the world. Every frame its pre-render draws the caster's
// silhouette, seen from the light's direction through a parallel camera, into
// a 256 x 256 camera texture (white on black) and gathers the world triangles
// under the caster; its render draws those triangles again, lifted half a unit
// towards the light and textured with the silhouette, multiplying the ground
// by (1 - silhouette x grey): darker under the caster, fading with depth.
//
// A shadow starts disabled without a caster; Setup (or SetCaster and
// SetEnabled) arms it. When the caster is destroyed the shadow forgets it at
// the next pre-render and draws nothing until it gets another. Drawn in render
// pass 1 (after the opaque nodes, without depth writes).
#pragma once

#include "bkref.h"
#include "w3dframe.h"

#include "kit/matrix.h"
#include "kit/types.h"

namespace kit {
class Camera;
class Raster;
}  // namespace kit

class W3dShadow : public W3dFrame {
    BK_DECLARE_CLASS(W3dShadow)
public:
    static constexpr BkInt32 kRasterSize = 256;

    // Constructed and initialised; null when that fails (a shadow whose
    // camera or rasters could not be made is still returned, invalid).
    static W3dShadow* Create();

    // The frame part, the fields at their defaults, and the parallel camera
    // on the node's frame rendering into the shadow raster and its z raster.
    W3dShadow();
    // Destroys the camera and both rasters and forgets the caster.
    ~W3dShadow() override;

    // Stores the caster, the light direction (normalised), the intensity
    // (darkness at the caster), the projection depth (how far beyond the
    // caster's sphere the shadow reaches), the triangle limit and the raster
    // size (read only when rasters are made); enables the shadow.
    void Setup(BkRef caster, const kit::V3d& lightDirection, BkUInt8 intensity, float projectionDepth,
               BkInt32 maxTriangles, BkInt32 rasterSize);
    void SetCaster(BkRef caster);
    void SetLightDirection(const kit::V3d& direction);
    void SetEnabled(BkInt32 enabled) { m_enabled = enabled; }

    // Visible this frame = enabled.
    void Update() override;
    // The silhouette and the receivers (timed by "W3DSHADOW").
    void PreRender() override;
    // The receivers, textured with the silhouette (timed by "W3DSHADOW").
    void Render() override;
    // The shadow camera into, and out of, the kit world of the node's scene.
    void AddToWorld() override;
    void RemoveFromWorld() override;

    BkInt32 IsValid() const { return m_valid; }
    BkInt32 IsEnabled() const { return m_enabled; }
    BkInt32 GetVertexCount() const { return m_vertexCount; }
    kit::Camera* GetCamera() const { return m_camera; }
    kit::Raster* GetShadowRaster() const { return m_shadowRaster; }
    kit::Raster* GetZRaster() const { return m_zRaster; }
    const kit::Sphere& GetCasterSphere() const { return m_casterSphere; }
    const kit::V3d& GetLightDirection() const { return m_lightDirection; }
    // The caster while it exists, else null.
    W3dNode* GetCaster();

    BkInt32 m_maxTriangles = 200;
    BkInt32 m_rasterSize = kRasterSize;
    kit::Rgba m_clearColour{255, 255, 255, 0};
    float m_projectionDepth = 300.0f;
    BkUInt8 m_intensity = 150;

private:
    // Places the node and the camera, draws the silhouette; false when
    // nothing can be drawn this frame.
    bool DrawSilhouette();
    void FindReceivers();

    BkInt32 m_valid = 0;
    void* m_vertices = nullptr;  // this frame's, from the renderer's pool
    BkInt32 m_vertexCount = 0;
    kit::Camera* m_camera = nullptr;
    kit::Raster* m_shadowRaster = nullptr;
    kit::Raster* m_zRaster = nullptr;
    kit::Sphere m_casterSphere;
    BkRef m_caster;
    kit::V3d m_lightDirection{0.0f, -1.0f, 0.0f};
    BkInt32 m_enabled = 0;
};
