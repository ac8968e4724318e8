// The 2D toolkit: flat drawing over a camera's view, through immediate mode,
// inside the camera's render update.
//
// User space: y up. The base coordinate system (identity transform) has its
// origin at the bottom-left corner of the view, y = 1 at its top edge and x =
// A at its right edge, where A is the device camera's view-window width over
// its height (or the viewport's width over its height without a camera), so
// that a unit square is square on the screen. The current transform (CTM)
// maps user space to that base. Everything is drawn at the layer depth: a
// camera distance, so that 2D drawing is tested against the 3D depth buffer
// where the z test is on.
//
// A brush holds four corner colours and four corner texture coordinates, in
// the order bottom-left, bottom-right, top-right, top-left, an optional
// texture and a line width. A path holds rectangles; filling it draws each as
// two triangles with the brush's corner values. Fonts (font.h) draw their
// glyphs with the brush's colours.
#pragma once

#include "kit/memory.h"
#include "kit/types.h"

#include <cstdint>

namespace kit {

class Camera;
class Texture;

// Corner order of brushes.
enum BrushCorner : int { CornerBottomLeft = 0, CornerBottomRight = 1, CornerTopRight = 2, CornerTopLeft = 3 };

// A 2D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Matrix2d {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;
    V2d Apply(const V2d& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
};

// Opens the toolkit on a camera (its device camera), with the identity
// transform, an empty stack and the layer depth halfway between the camera's
// clip planes. False for a null camera.
bool Toolkit2DOpen(Camera* camera);
void Toolkit2DClose();
bool Toolkit2DIsOpen();
void Toolkit2DSetDeviceCamera(Camera* camera);
Camera* Toolkit2DGetDeviceCamera();
// The camera distance 2D drawing is placed at.
void Toolkit2DSetLayerDepth(float depth);
float Toolkit2DGetLayerDepth();
// The base system's extent: width A (see above) and height 1.
V2d Toolkit2DDeviceExtent();

// The transform stack (at most 32 pushed transforms).
bool Toolkit2DCTMPush();
bool Toolkit2DCTMPop();
void Toolkit2DCTMSetIdentity();
// Scales user space: the scale applies before the current transform.
void Toolkit2DCTMScale(float sx, float sy);
const Matrix2d& Toolkit2DCTM();

class Brush : public Allocated {
public:
    // White corners, the full texture (BL (0,1), BR (1,1), TR (1,0), TL
    // (0,0)), no texture, width 0.
    static Brush* Create();
    void Destroy();

    // Four colours in corner order.
    void SetColours(const Rgba corners[4]);
    void SetColour(const Rgba& colour);
    const Rgba& Colour(int corner) const { return m_colours[corner & 3]; }
    // Four texture coordinates in corner order.
    void SetUVs(const TexCoords corners[4]);
    const TexCoords& UV(int corner) const { return m_uvs[corner & 3]; }
    // The brush holds a reference of its texture (null: untextured).
    void SetTexture(Texture* texture);
    Texture* GetTexture() const { return m_texture; }
    void SetWidth(float width) { m_width = width; }
    float Width() const { return m_width; }
    float HalfWidth() const { return m_width * 0.5f; }

private:
    Brush() = default;
    ~Brush() = default;

    Rgba m_colours[4];
    TexCoords m_uvs[4];
    Texture* m_texture = nullptr;
    float m_width = 0.0f;
};

class Path : public Allocated {
public:
    static Path* Create();
    void Destroy();
    // Adds a rectangle of user space: (x, y) its bottom-left corner.
    Path* Rect(float x, float y, float width, float height);
    // Drops every rectangle.
    Path* Empty();
    bool IsEmpty() const { return m_count == 0; }
    int RectCount() const { return m_count; }
    // Draws the rectangles with the brush inside the current render update.
    // False when nothing could be drawn (no update, or an empty path).
    bool Fill(Brush* brush) const;

private:
    Path() = default;
    ~Path();

    struct Quad {
        float x, y, w, h;
    };
    Quad* m_rects = nullptr;
    int m_count = 0;
    int m_capacity = 0;
};

// Draws textured quads of user space with the brush's corner colours: for
// each quad four corners in corner order, four texture coordinates likewise.
// Fonts and paths draw through it. False when nothing could be drawn.
bool Toolkit2DDrawQuads(const V2d* corners, const TexCoords* uvs, int quadCount, const Rgba colours[4],
                        Texture* texture);

}  // namespace kit
