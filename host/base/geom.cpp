// Geometry types: intervals, points, affine matrices and boxes.
#include <algorithm>
#include <cmath>

#include "sdk/geom.h"

// ---- time ------------------------------------------------------------------------------------------
Interval Interval::operator&(const Interval& o) const {
    // The overlap takes the later start and the earlier end, so (0,10) & (5,20) gives (5,10); an
    // empty operand or an empty result both come back as NEVER.
    if (Empty() || o.Empty()) return NEVER;
    const Interval r(std::max(start_, o.start_), std::min(end_, o.end_));
    return r.Empty() ? NEVER : r;
}

// ---- points ----------------------------------------------------------------------------------------
Point2 Point2::Normalize() const {
    // A zero length, or a NaN one, fails the test and yields a default-constructed point rather
    // than a division by zero.
    const float len = Length();
    return len > 0.0f ? *this / len : Point2();
}

Point2 Normalize(const Point2& p) {
    return p.Normalize();
}

const Point3 Point3::Origin(0.0f, 0.0f, 0.0f);
const Point3 Point3::XAxis(1.0f, 0.0f, 0.0f);
const Point3 Point3::YAxis(0.0f, 1.0f, 0.0f);
const Point3 Point3::ZAxis(0.0f, 0.0f, 1.0f);

Point3 Point3::Normalize() const {
    const float len = Length();
    return len > 0.0f ? *this / len : Point3();
}

// Normalizes in place with the same zero-length rule and returns the point itself, so calls can be
// chained.
Point3& Point3::Unify() {
    return *this = Normalize();
}

Point3 Normalize(const Point3& p) {
    return p.Normalize();
}
Point3 FNormalize(const Point3& p) {
    return p.Normalize();
}

// ---- matrices --------------------------------------------------------------------------------------
Matrix3::Matrix3() {
    IdentityMatrix();
}

// A nonzero flag gives the identity; zero sets every row, translation included, to default points.
Matrix3::Matrix3(BOOL init) {
    if (init)
        IdentityMatrix();
    else
        Zero();
}

Matrix3::Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3)
    : m_{r0, r1, r2, r3} {}

// Rows 0 to 2 are the images of the X, Y and Z axes, and row 3 is the translation that
// PointTransform adds.
void Matrix3::IdentityMatrix() {
    m_[0] = Point3::XAxis;
    m_[1] = Point3::YAxis;
    m_[2] = Point3::ZAxis;
    m_[3] = Point3::Origin;
}

void Matrix3::Zero() {
    for (Point3& r : m_) r = Point3();
}

// An exact comparison; use Equals to allow rounding.
bool Matrix3::IsIdentity() const {
    return *this == Matrix3();
}

// The translation row is scaled only when trans is nonzero, so by default the position stays put.
void Matrix3::Scale(const Point3& s, BOOL trans) {
    for (int i = 0; i < 3; ++i) m_[i] = m_[i] * s;
    if (trans) m_[3] = m_[3] * s;
}

// The rotation is multiplied on the right, so it is applied after the matrix's existing transform
// (see operator*).
void Matrix3::RotateX(float angle) {
    *this = *this * RotateXMatrix(angle);
}
void Matrix3::RotateY(float angle) {
    *this = *this * RotateYMatrix(angle);
}
void Matrix3::RotateZ(float angle) {
    *this = *this * RotateZMatrix(angle);
}

// z points from the target back to `from`, x is up crossed with z, and y completes the frame; an
// up parallel to z gives a zero cross product, which Normalize turns into a default point.
void Matrix3::SetFromToUp(const Point3& from, const Point3& to, const Point3& up) {
    const Point3 z = (from - to).Normalize();
    const Point3 x = (up ^ z).Normalize();
    m_[0] = x;
    m_[1] = z ^ x;
    m_[2] = z;
    m_[3] = from;
}

// The shift goes through the 3x3 part first, so it acts in local space, before the rest of the
// matrix.
void Matrix3::PreTranslate(const Point3& p) {
    m_[3] += VectorTransform(p);
}

Point3 Matrix3::VectorTransform(const Point3& v) const {
    return m_[0] * v.x + m_[1] * v.y + m_[2] * v.z;
}

Point3 Matrix3::PointTransform(const Point3& p) const {
    return VectorTransform(p) + m_[3];
}

// Each axis row goes through b as a vector and the translation row as a point, so the product maps
// a point through this matrix and then through b.
Matrix3 Matrix3::operator*(const Matrix3& b) const {
    return Matrix3(b.VectorTransform(m_[0]), b.VectorTransform(m_[1]), b.VectorTransform(m_[2]),
                   b.PointTransform(m_[3]));
}

bool Matrix3::operator==(const Matrix3& o) const {
    return m_[0] == o.m_[0] && m_[1] == o.m_[1] && m_[2] == o.m_[2] && m_[3] == o.m_[3];
}

bool Matrix3::Equals(const Matrix3& o, float epsilon) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Written as !(<=) so that a NaN difference fails the comparison.
            if (!(std::fabs(m_[i][j] - o.m_[i][j]) <= epsilon)) return false;
        }
    }
    return true;
}

float Matrix3::Determinant() const {
    return m_[0] % (m_[1] ^ m_[2]);
}

void Matrix3::Invert() {
    // Cofactors in double: the rows of the inverse of the 3x3 part are the columns of the adjugate / det.
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a[i][j] = m_[i][j];
    }
    double c[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cyclic indices give the signed cofactor directly: c[0][1] = a12*a20 - a10*a22, which
            // is the negated minor.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    }
    const double det = a[0][0] * c[0][0] + a[0][1] * c[0][1] + a[0][2] * c[0][2];
    // For a singular or non-finite matrix the result is all zeros rather than a division by zero.
    if (det == 0.0 || !std::isfinite(det)) {
        Zero();
        return;
    }
    Matrix3 inv(FALSE);
    for (int i = 0; i < 3; ++i) {
        // Transposed cofactors over the determinant give the inverse of the 3x3 part.
        for (int j = 0; j < 3; ++j) inv.m_[i][j] = static_cast<float>(c[j][i] / det);
    }
    const Point3 t = m_[3];
    // With this translation the inverse maps the old translation back to the origin.
    inv.m_[3] = -inv.VectorTransform(t);
    *this = inv;
}

Matrix3 Inverse(const Matrix3& m) {
    Matrix3 r = m;
    r.Invert();
    return r;
}

Matrix3 TransMatrix(const Point3& p) {
    Matrix3 m;
    m.SetTrans(p);
    return m;
}

Matrix3 ScaleMatrix(const Point3& s) {
    return Matrix3(Point3(s.x, 0.0f, 0.0f), Point3(0.0f, s.y, 0.0f), Point3(0.0f, 0.0f, s.z), Point3());
}

Matrix3 RotateXMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    // With rows as axis images, angle pi/2 (c=0, s=1) sends Y to (0,0,1), which is Z.
    return Matrix3(Point3::XAxis, Point3(0.0f, c, s), Point3(0.0f, -s, c), Point3());
}

Matrix3 RotateYMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(c, 0.0f, -s), Point3::YAxis, Point3(s, 0.0f, c), Point3());
}

Matrix3 RotateZMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3::ZAxis, Point3());
}

// ---- boxes -----------------------------------------------------------------------------------------
namespace {
// Init puts pmin at +1e30 and pmax at -1e30, so pmin > pmax on every axis marks the box empty.
constexpr float kEmptyBoxExtent = 1e30f;
Point3 ComponentMin(const Point3& a, const Point3& b) {
    return Point3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}
Point3 ComponentMax(const Point3& a, const Point3& b) {
    return Point3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}
}  // namespace

Box3::Box3() {
    Init();
}

void Box3::Init() {
    pmin = Point3(kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent);
    pmax = -pmin;
}

bool Box3::IsEmpty() const {
    return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z;
}

Point3 Box3::operator[](int i) const {
    // Bit 0 of i selects max x, bit 1 max y and bit 2 max z; i=5 gives (pmax.x, pmin.y, pmax.z).
    return Point3((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z);
}

Box3& Box3::operator+=(const Point3& p) {
    if (IsEmpty()) {
        pmin = pmax = p;
    } else {
        pmin = ComponentMin(pmin, p);
        pmax = ComponentMax(pmax, p);
    }
    return *this;
}

Box3& Box3::operator+=(const Box3& b) {
    if (b.IsEmpty()) return *this;
    if (IsEmpty()) return *this = b;
    pmin = ComponentMin(pmin, b.pmin);
    pmax = ComponentMax(pmax, b.pmax);
    return *this;
}

Box3 Box3::operator*(const Matrix3& m) const {
    // An empty box comes back as is, so its marker corners are never transformed; otherwise all
    // eight corners are boxed, and the result holds the rotated box.
    if (IsEmpty()) return *this;
    Box3 r;
    for (int i = 0; i < 8; ++i) r += (*this)[i] * m;
    return r;
}

void Box3::EnlargeBy(float s) {
    if (IsEmpty()) return;
    const Point3 d(s, s, s);
    pmin -= d;
    pmax += d;
}

void Box3::Scale(float s) {
    if (IsEmpty()) return;
    const Point3 c = Center();
    const Point3 a = c + (pmin - c) * s, b = c + (pmax - c) * s;
    // The bounds are re-sorted so that a negative s keeps pmin <= pmax: pmin 0, pmax 2 and s=-1
    // give c=1, a=2, b=0, so the box is still 0 to 2.
    pmin = ComponentMin(a, b);
    pmax = ComponentMax(a, b);
}

bool Box3::Contains(const Point3& p) const {
    // Bounds are inclusive, and an empty box contains nothing.
    return !IsEmpty() && p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
           p.z <= pmax.z;
}
