/*
 * Implements the kit's matrix and quaternion arithmetic on row vectors, and interpolation between
 * two matrices. The type flags tie it together: MatrixUpdate derives them from the contents, the
 * combining operations carry them along where the result is known, and MatrixInvert picks its
 * method by them. Code that writes the axes directly therefore has to bring the flags up to date
 * before passing the matrix on. For interpolation, MatrixInterpolatorInit splits both ends into
 * rotation, position and scale, and MatrixInterpolatorAt blends these parts and rebuilds a matrix.
 */
#include "kit/matrix.h"

#include "kit/memory.h"

#include <cmath>
#include <new>

namespace kit {

namespace {
constexpr float kFlagTolerance = 1e-5f;
constexpr float kPi = 3.14159265358979323846f;

// The bound is inclusive, and a NaN compares false, so an axis containing one earns neither axis
// flag.
bool Near(float a, float b) { return std::fabs(a - b) <= kFlagTolerance; }

void SetRows(Matrix* m, const V3d& r, const V3d& u, const V3d& a, const V3d& p)
{
    m->right = r;
    m->up = u;
    m->at = a;
    m->pos = p;
}

// Rotates v about the unit axis k by an angle given as cosine and sine.
V3d RotateVector(const V3d& v, const V3d& k, float c, float s)
{
    // Rodrigues' formula: the part of v along k stays and the rest turns. With k = (0, 0, 1) and
    // 90 degrees (c = 0, s = 1), v = (1, 0, 0) becomes k x v = (0, 1, 0).
    return v * c + V3dCross(k, v) * s + k * (V3dDot(k, v) * (1.0f - c));
}
}  // namespace

Matrix* MatrixCreate()
{
    void* p = Malloc(sizeof(Matrix));
    if (!p)
        return nullptr;
    Matrix* m = new (p) Matrix;
    MatrixSetIdentity(m);
    return m;
}

void MatrixDestroy(Matrix* m) { Free(m); }

Matrix MatrixIdentityValue()
{
    Matrix m;
    MatrixSetIdentity(&m);
    return m;
}

void MatrixSetIdentity(Matrix* m)
{
    SetRows(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    m->flags = MatrixOrthonormal | MatrixIdentity;
}

bool MatrixIsIdentity(const Matrix& m)
{
    return m.right == V3d{1, 0, 0} && m.up == V3d{0, 1, 0} && m.at == V3d{0, 0, 1} && m.pos == V3d{0, 0, 0};
}

void MatrixUpdate(Matrix* m)
{
    uint32_t f = 0;
    // Squared lengths are compared, which spares the roots but halves the tolerance on the length
    // itself: an axis of length 1.00001 squares to about 1.00002 and fails.
    if (Near(V3dDot(m->right, m->right), 1.0f) && Near(V3dDot(m->up, m->up), 1.0f) && Near(V3dDot(m->at, m->at), 1.0f))
        f |= MatrixUnitAxes;
    if (Near(V3dDot(m->right, m->up), 0.0f) && Near(V3dDot(m->up, m->at), 0.0f) && Near(V3dDot(m->at, m->right), 0.0f))
        f |= MatrixOrthogonal;
    if (MatrixIsIdentity(*m))
        f |= MatrixIdentity;
    m->flags = f;
}

void MatrixMultiply(Matrix* out, const Matrix& a, const Matrix& b)
{
    // Built in a local because out may be a or b, and both are still read while the rows and flags
    // are worked out.
    Matrix r;
    r.right = V3dTransformVector(a.right, b);
    r.up = V3dTransformVector(a.up, b);
    r.at = V3dTransformVector(a.at, b);
    r.pos = V3dTransformPoint(a.pos, b);
    // An identity factor passes the other's flags through. Otherwise only rotation times rotation
    // is taken as known, so a cleared flag does not prove the property absent: a scale of (2, 1,
    // 1) followed by a rotation has perpendicular axes but gets 0.
    if (a.flags & MatrixIdentity)
        r.flags = b.flags;
    else if (b.flags & MatrixIdentity)
        r.flags = a.flags;
    else
        r.flags = (a.flags & b.flags & MatrixOrthonormal) == MatrixOrthonormal ? uint32_t(MatrixOrthonormal) : 0u;
    *out = r;
}

bool MatrixInvert(Matrix* out, const Matrix& m)
{
    Matrix r;
    if ((m.flags & MatrixOrthonormal) == MatrixOrthonormal) {
        // A rotation: the inverse of the 3x3 part is its transpose.
        r.right = {m.right.x, m.up.x, m.at.x};
        r.up = {m.right.y, m.up.y, m.at.y};
        r.at = {m.right.z, m.up.z, m.at.z};
    } else {
        // Rows a, b, c; the inverse's columns are (b x c, c x a, a x b) / det.
        const V3d& a = m.right;
        const V3d& b = m.up;
        const V3d& c = m.at;
        V3d bc = V3dCross(b, c);
        V3d ca = V3dCross(c, a);
        V3d ab = V3dCross(a, b);
        float det = V3dDot(a, bc);
        // The negated test refuses a NaN determinant too. The bound is absolute and very small: a
        // uniform scale of 0.001 has a determinant of about 1e-9 and is still inverted.
        if (!(std::fabs(det) > 1e-20f))
            return false;
        float inv = 1.0f / det;
        r.right = {bc.x * inv, ca.x * inv, ab.x * inv};
        r.up = {bc.y * inv, ca.y * inv, ab.y * inv};
        r.at = {bc.z * inv, ca.z * inv, ab.z * inv};
    }
    // From p' = p * R + t follows p = p' * inverse(R) - t * inverse(R), so the rows of r must be
    // finished first. A pure move by (5, 0, 0) gives (-5, 0, 0).
    r.pos = -V3dTransformVector(m.pos, r);
    // The inverse of a rotation is a rotation (of the identity, the identity);
    // any other inverse has flags of its own.
    if ((m.flags & MatrixOrthonormal) == MatrixOrthonormal)
        r.flags = m.flags & (MatrixOrthonormal | MatrixIdentity);
    else
        MatrixUpdate(&r);
    *out = r;
    return true;
}

bool MatrixOrthonormalize(Matrix* out, const Matrix& m)
{
    V3d at, right;
    if (V3dNormalize(&at, m.at) == 0.0f)
        return false;
    if (V3dNormalize(&right, V3dCross(m.up, at)) == 0.0f)
        return false;
    Matrix r = m;
    r.at = at;
    // Needs no normalising, because at and right are unit vectors at right angles.
    r.up = V3dCross(at, right);
    // A mirrored basis stays mirrored: its right vector points the other way.
    r.right = V3dDot(m.right, right) < 0.0f ? -right : right;
    r.flags = MatrixOrthonormal;
    *out = r;
    return true;
}

Matrix MatrixRotationValue(const V3d& axis, float degrees)
{
    Matrix r;
    MatrixSetIdentity(&r);
    V3d k;
    if (V3dNormalize(&k, axis) == 0.0f)
        return r;
    float rad = degrees * (kPi / 180.0f);
    float c = std::cos(rad);
    float s = std::sin(rad);
    r.right = RotateVector({1, 0, 0}, k, c, s);
    r.up = RotateVector({0, 1, 0}, k, c, s);
    r.at = RotateVector({0, 0, 1}, k, c, s);
    r.flags = MatrixOrthonormal;
    return r;
}

void MatrixTransform(Matrix* m, const Matrix& t, Combine how)
{
    switch (how) {
    case Combine::Replace:
        *m = t;
        break;
    case Combine::Precombine:
        MatrixMultiply(m, t, *m);
        break;
    case Combine::Postcombine:
        MatrixMultiply(m, *m, t);
        break;
    }
}

void MatrixRotate(Matrix* m, const V3d& axis, float degrees, Combine how)
{
    // MatrixRotationValue returns the identity when it cannot normalise the axis, and under
    // Replace that would overwrite m. The negated test also catches a NaN length.
    if (!(V3dLength(axis) >= kNormaliseEpsilon))
        return;  // no axis: the matrix stays as it is, whatever the combine mode
    MatrixTransform(m, MatrixRotationValue(axis, degrees), how);
}

void MatrixTranslate(Matrix* m, const V3d& t, Combine how)
{
    switch (how) {
    case Combine::Replace:
        MatrixSetIdentity(m);
        m->pos = t;
        break;
    case Combine::Precombine:
        // T * M: the offset is taken along M's own axes.
        m->pos = m->pos + V3dTransformVector(t, *m);
        break;
    case Combine::Postcombine:
        m->pos = m->pos + t;
        break;
    }
    // Moving the origin does not affect the axis flags, so only the identity flag has to go; a
    // zero offset keeps it.
    if (!(t == V3d{}))
        m->flags &= ~MatrixIdentity;
}

void MatrixScale(Matrix* m, const V3d& s, Combine how)
{
    Matrix t;
    MatrixSetIdentity(&t);
    t.right.x = s.x;
    t.up.y = s.y;
    t.at.z = s.z;
    // The diagonal was written by hand, so the flags are derived afresh: (1, 1, 1) is still the
    // identity, (2, 1, 1) keeps only MatrixOrthogonal.
    MatrixUpdate(&t);
    MatrixTransform(m, t, how);
}

V3d V3dTransformPoint(const V3d& p, const Matrix& m)
{
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

V3d V3dTransformVector(const V3d& v, const Matrix& m)
{
    return {v.x * m.right.x + v.y * m.up.x + v.z * m.at.x,
            v.x * m.right.y + v.y * m.up.y + v.z * m.at.y,
            v.x * m.right.z + v.y * m.up.z + v.z * m.at.z};
}

void V3dTransformPoints(V3d* out, const V3d* in, int count, const Matrix& m)
{
    // Each element is read in full before its slot is written, which is what makes out == in work;
    // with out == in + 1 the second input would already be overwritten.
    for (int i = 0; i < count; ++i)
        out[i] = V3dTransformPoint(in[i], m);
}

void V3dTransformVectors(V3d* out, const V3d* in, int count, const Matrix& m)
{
    for (int i = 0; i < count; ++i)
        out[i] = V3dTransformVector(in[i], m);
}

void MatrixSetRotationFromQuat(Matrix* m, const Quat& q)
{
    float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Dividing by the squared length lets a non-unit quaternion give the same rotation as its unit
    // form; an all-zero one gives s = 0 and so identity axes.
    float s = n > 0.0f ? 2.0f / n : 0.0f;
    float xs = q.x * s, ys = q.y * s, zs = q.z * s;
    float wx = q.w * xs, wy = q.w * ys, wz = q.w * zs;
    float xx = q.x * xs, xy = q.x * ys, xz = q.x * zs;
    float yy = q.y * ys, yz = q.y * zs, zz = q.z * zs;
    // Row i is the image of the i-th unit vector under the rotation.
    m->right = {1.0f - (yy + zz), xy + wz, xz - wy};
    m->up = {xy - wz, 1.0f - (xx + zz), yz + wx};
    m->at = {xz + wy, yz - wx, 1.0f - (xx + yy)};
    MatrixUpdate(m);
}

Quat QuatFromMatrix(const Matrix& m)
{
    // With rows r (right), u (up), a (at): the column-form entries are
    // R[i][j] = row j, component i.
    float trace = m.right.x + m.up.y + m.at.z;
    Quat q;
    // Each branch finds one component from the diagonal and divides by s, four times its size. For
    // a rotation the choice of branch keeps s at about 2 or more, so no division is by a tiny
    // number. A half turn about x has trace -1 and takes the second branch: s = 4, x = 1, w = 0.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m.up.z - m.at.y) / s;
        q.y = (m.at.x - m.right.z) / s;
        q.z = (m.right.y - m.up.x) / s;
    } else if (m.right.x > m.up.y && m.right.x > m.at.z) {
        float s = std::sqrt(1.0f + m.right.x - m.up.y - m.at.z) * 2.0f;
        q.w = (m.up.z - m.at.y) / s;
        q.x = 0.25f * s;
        q.y = (m.up.x + m.right.y) / s;
        q.z = (m.at.x + m.right.z) / s;
    } else if (m.up.y > m.at.z) {
        float s = std::sqrt(1.0f + m.up.y - m.right.x - m.at.z) * 2.0f;
        q.w = (m.at.x - m.right.z) / s;
        q.x = (m.up.x + m.right.y) / s;
        q.y = 0.25f * s;
        q.z = (m.at.y + m.up.z) / s;
    } else {
        float s = std::sqrt(1.0f + m.at.z - m.right.x - m.up.y) * 2.0f;
        q.w = (m.right.y - m.up.x) / s;
        q.x = (m.at.x + m.right.z) / s;
        q.y = (m.at.y + m.up.z) / s;
        q.z = 0.25f * s;
    }
    if (q.w < 0.0f)
        q = {-q.x, -q.y, -q.z, -q.w};
    return q;
}

Quat QuatSlerp(const Quat& a, const Quat& b0, float t)
{
    Quat b = b0;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0.0f) {  // the shorter arc
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float wa, wb;
    // Near d = 1 the sine below approaches zero, so linear weights are used and the final
    // normalisation restores unit length. This also keeps a d rounded above 1 away from acos.
    if (d > 0.9995f) {
        wa = 1.0f - t;
        wb = t;
    } else {
        float theta = std::acos(d);
        float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    Quat r{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    float n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    if (n > 0.0f)
        r = {r.x / n, r.y / n, r.z / n, r.w / n};
    return r;
}

MatrixInterpolator* MatrixInterpolatorCreate()
{
    void* p = Malloc(sizeof(MatrixInterpolator));
    return p ? new (p) MatrixInterpolator : nullptr;
}

void MatrixInterpolatorDestroy(MatrixInterpolator* interp) { Free(interp); }

namespace {
void Decompose(const Matrix& m, Quat* rot, V3d* pos, V3d* scale)
{
    scale->x = V3dLength(m.right);
    scale->y = V3dLength(m.up);
    scale->z = V3dLength(m.at);
    // A mirror is kept as a negative scale of the right axis, so that the
    // rest is a rotation.
    Matrix src = m;
    // Negative for a left-handed basis. Rows (-2, 0, 0), (0, 1, 0), (0, 0, 1) give scale (-2, 1,
    // 1) and no rotation.
    if (V3dDot(m.right, V3dCross(m.up, m.at)) < 0.0f) {
        scale->x = -scale->x;
        src.right = -m.right;
    }
    Matrix r;
    // Axes that define no basis fall back to no rotation, while their measured lengths stay in
    // scale.
    if (!MatrixOrthonormalize(&r, src))
        MatrixSetIdentity(&r);
    *rot = QuatFromMatrix(r);
    *pos = m.pos;
}
}  // namespace

void MatrixInterpolatorInit(MatrixInterpolator* interp, const Matrix& start, const Matrix& end)
{
    Decompose(start, &interp->startRotation, &interp->startPos, &interp->startScale);
    Decompose(end, &interp->endRotation, &interp->endPos, &interp->endScale);
}

void MatrixInterpolatorAt(const MatrixInterpolator& interp, float t, Matrix* out)
{
    // Overwrites all three axes, so it has to come before they are scaled.
    MatrixSetRotationFromQuat(out, QuatSlerp(interp.startRotation, interp.endRotation, t));
    V3d s = V3dLerp(interp.startScale, interp.endScale, t);
    out->right = out->right * s.x;
    out->up = out->up * s.y;
    out->at = out->at * s.z;
    out->pos = V3dLerp(interp.startPos, interp.endPos, t);
    // The flags set along with the rotation predate the scale and position, so they are derived
    // again.
    MatrixUpdate(out);
}

}  // namespace kit
