// Geometry and time types.
//
// Conventions of this host:
// - Matrix3 is a 4x3 affine matrix with row vectors: a point transforms as p * M, and A * B applies A first.
// - An empty Box3 is inverted (min = +large, max = -large); growing it by a point works; IsEmpty tells.
// - Normalizing a zero vector gives the zero vector.
// - Time is counted in ticks: 4800 per second, 160 per frame.
// - Angles are in radians.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform.h"

// Pi in double precision.
constexpr double PI = 3.14159265358979323846;

// ---- time ------------------------------------------------------------------------------------------
typedef int TimeValue;
constexpr int TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = static_cast<TimeValue>(0x80000000u);
constexpr TimeValue TIME_PosInfinity = 0x7FFFFFFF;

// A closed interval of time [start, end]; empty (NEVER) when start > end.
class Interval {
  public:
    constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}
    constexpr Interval() : start_(TIME_NegInfinity), end_(TIME_NegInfinity) {}  // empty
    void Set(TimeValue s, TimeValue e) { start_ = s, end_ = e; }
    void SetStart(TimeValue s) { start_ = s; }
    void SetEnd(TimeValue e) { end_ = e; }
    void SetEmpty() { start_ = TIME_NegInfinity, end_ = TIME_NegInfinity; }
    void SetInfinite() { start_ = TIME_NegInfinity, end_ = TIME_PosInfinity; }
    void SetInstant(TimeValue t) { start_ = end_ = t; }
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    constexpr bool Empty() const {
        return (start_ == TIME_NegInfinity && end_ == TIME_NegInfinity) || start_ > end_;
    }
    constexpr BOOL InInterval(TimeValue t) const { return !Empty() && t >= start_ && t <= end_; }
    constexpr BOOL InInterval(const Interval& i) const {
        return !i.Empty() && !Empty() && i.start_ >= start_ && i.end_ <= end_;
    }
    // Intersection.
    Interval operator&(const Interval& o) const;
    Interval& operator&=(const Interval& o) { return *this = *this & o; }
    constexpr bool operator==(const Interval& o) const {
        return (Empty() && o.Empty()) || (start_ == o.start_ && end_ == o.end_);
    }
    constexpr bool operator!=(const Interval& o) const { return !(*this == o); }

  private:
    TimeValue start_, end_;
};

// The empty interval is [NegInfinity, NegInfinity]: a lone instant at minus infinity counts as empty.
constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
constexpr Interval NEVER(TIME_NegInfinity, TIME_NegInfinity);

// ---- points ----------------------------------------------------------------------------------------
class Point2 {
  public:
    float x = 0, y = 0;
    constexpr Point2() = default;
    constexpr Point2(float X, float Y) : x(X), y(Y) {}
    constexpr Point2(double X, double Y) : x(float(X)), y(float(Y)) {}
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    constexpr Point2 operator+(const Point2& p) const { return {x + p.x, y + p.y}; }
    constexpr Point2 operator-(const Point2& p) const { return {x - p.x, y - p.y}; }
    constexpr Point2 operator*(float f) const { return {x * f, y * f}; }
    constexpr Point2 operator/(float f) const { return {x / f, y / f}; }
    constexpr bool operator==(const Point2& p) const { return x == p.x && y == p.y; }
    float Length() const { return std::sqrt(x * x + y * y); }
    Point2 Normalize() const;  // zero vector stays zero
};
Point2 Normalize(const Point2& p);

class Point3 {
  public:
    float x = 0, y = 0, z = 0;
    constexpr Point3() = default;
    constexpr Point3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
    constexpr Point3(double X, double Y, double Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
    constexpr Point3(int X, int Y, int Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
    static const Point3 Origin, XAxis, YAxis, ZAxis;
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator+(const Point3& p) const { return {x + p.x, y + p.y, z + p.z}; }
    constexpr Point3 operator-(const Point3& p) const { return {x - p.x, y - p.y, z - p.z}; }
    constexpr Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
    // Component-wise product.
    constexpr Point3 operator*(const Point3& p) const { return {x * p.x, y * p.y, z * p.z}; }
    // Dot product.
    constexpr float operator%(const Point3& p) const { return x * p.x + y * p.y + z * p.z; }
    // Cross product.
    constexpr Point3 operator^(const Point3& p) const {
        return {y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x};
    }
    Point3& operator+=(const Point3& p) { return *this = *this + p; }
    Point3& operator-=(const Point3& p) { return *this = *this - p; }
    Point3& operator*=(float f) { return *this = *this * f; }
    Point3& operator/=(float f) { return *this = *this / f; }
    constexpr bool operator==(const Point3& p) const { return x == p.x && y == p.y && z == p.z; }
    constexpr bool operator!=(const Point3& p) const { return !(*this == p); }
    Point3& Set(float X, float Y, float Z) {
        x = X, y = Y, z = Z;
        return *this;
    }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float FLength() const { return Length(); }
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    Point3 Normalize() const;  // zero vector stays zero
    Point3& Unify();           // normalizes in place
};
constexpr Point3 operator*(float f, const Point3& p) {
    return p * f;
}
inline float Length(const Point3& p) {
    return p.Length();
}
inline float FLength(const Point3& p) {
    return p.Length();
}
inline float LengthSquared(const Point3& p) {
    return p.LengthSquared();
}
inline float DotProd(const Point3& a, const Point3& b) {
    return a % b;
}
inline Point3 CrossProd(const Point3& a, const Point3& b) {
    return a ^ b;
}
Point3 Normalize(const Point3& p);
Point3 FNormalize(const Point3& p);

class IPoint2 {
  public:
    int x = 0, y = 0;
    constexpr IPoint2() = default;
    constexpr IPoint2(int X, int Y) : x(X), y(Y) {}
    constexpr IPoint2 operator+(const IPoint2& p) const { return {x + p.x, y + p.y}; }
    constexpr IPoint2 operator-(const IPoint2& p) const { return {x - p.x, y - p.y}; }
    constexpr bool operator==(const IPoint2& p) const { return x == p.x && y == p.y; }
};

class IPoint3 {
  public:
    int x = 0, y = 0, z = 0;
    constexpr IPoint3() = default;
    constexpr IPoint3(int X, int Y, int Z) : x(X), y(Y), z(Z) {}
    int& operator[](int i) { return (&x)[i]; }
    const int& operator[](int i) const { return (&x)[i]; }
    constexpr bool operator==(const IPoint3& p) const { return x == p.x && y == p.y && z == p.z; }
};

// ---- matrices --------------------------------------------------------------------------------------
// Rows 0 to 2 are the images of the X, Y and Z axes, row 3 the translation.
class Matrix3 {
  public:
    Matrix3();                    // identity
    explicit Matrix3(BOOL init);  // identity when init, else zero
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3);
    Point3& operator[](int i) { return m_[i]; }
    const Point3& operator[](int i) const { return m_[i]; }
    Point3 GetRow(int i) const { return m_[i]; }
    void SetRow(int i, const Point3& p) { m_[i] = p; }
    Point3 GetTrans() const { return m_[3]; }
    void SetTrans(const Point3& p) { m_[3] = p; }
    void NoTrans() { m_[3] = Point3(); }
    void IdentityMatrix();
    void Zero();
    bool IsIdentity() const;                         // exactly the identity
    void Translate(const Point3& p) { m_[3] += p; }  // applied after the current transform
    void Scale(const Point3& s, BOOL trans = FALSE);
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    // A look-at frame standing at `from` and turned toward `to`, as a camera there looking at `to`:
    //   row 2 = Normalize(from - to), pointing away from the target (the frame looks along -row 2);
    //   row 0 = Normalize(up ^ row 2), the frame's right, square to `up` and the view;
    //   row 1 = row 2 ^ row 0, the frame's up, `up` made square to the view (unit length when the first
    //           two are);
    //   row 3 = from.
    // Rows 0 to 2 are a right-handed orthonormal basis, so row 0 ^ row 1 = row 2: a face drawn in the
    // frame's XY plane, wound counter-clockwise seen from +Z, faces away from the target. Degenerate
    // input leaves zero rows: `to` equal to `from` zeroes all three, an `up` parallel to the view zeroes
    // rows 0 and 1.
    void SetFromToUp(const Point3& from, const Point3& to, const Point3& up);
    void PreTranslate(const Point3& p);             // applied before the current transform
    Point3 VectorTransform(const Point3& v) const;  // no translation
    Point3 PointTransform(const Point3& p) const;
    Matrix3 operator*(const Matrix3& b) const;  // this first, then b
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    bool operator==(const Matrix3& o) const;
    bool operator!=(const Matrix3& o) const { return !(*this == o); }
    bool Equals(const Matrix3& o, float epsilon = 1e-6f) const;
    void Invert();              // a singular matrix (zero determinant) becomes the zero matrix
    float Determinant() const;  // of the 3x3 part

  private:
    Point3 m_[4];
};
inline Point3 operator*(const Point3& p, const Matrix3& m) {
    return m.PointTransform(p);
}
inline Point3 VectorTransform(const Matrix3& m, const Point3& v) {
    return m.VectorTransform(v);
}
inline Point3 VectorTransform(const Point3& v, const Matrix3& m) {
    return m.VectorTransform(v);
}
Matrix3 Inverse(const Matrix3& m);
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);

// ---- boxes and rays --------------------------------------------------------------------------------
// Init and the default constructor set min to +1e30 and max to -1e30 on every axis. The operations that
// change a box keep an empty box empty.
class Box3 {
  public:
    Point3 pmin, pmax;
    Box3();  // empty
    Box3(const Point3& p, const Point3& q) : pmin(p), pmax(q) {}
    void Init();  // makes it empty
    bool IsEmpty() const;
    Point3 Min() const { return pmin; }
    Point3 Max() const { return pmax; }
    Point3 Center() const { return (pmin + pmax) / 2.0f; }
    Point3 Width() const { return pmax - pmin; }
    // Corner i (0 to 7): bit 0 picks max x, bit 1 max y, bit 2 max z.
    Point3 operator[](int i) const;
    Box3& operator+=(const Point3& p);  // grow to hold p
    Box3& operator+=(const Box3& b);    // grow to hold b
    Box3 operator+(const Box3& b) const {
        Box3 r = *this;
        return r += b;
    }
    Box3 operator*(const Matrix3& m) const;  // the box around the eight transformed corners
    Box3& operator*=(const Matrix3& m) { return *this = *this * m; }
    void EnlargeBy(float s);  // by s on every side
    void Scale(float s);      // about the centre
    bool Contains(const Point3& p) const;
    bool operator==(const Box3& b) const { return pmin == b.pmin && pmax == b.pmax; }
};

class Ray {
  public:
    Point3 p;    // origin
    Point3 dir;  // direction
};

// ---- class identities ------------------------------------------------------------------------------
typedef ULONG SClass_ID;

class Class_ID {
  public:
    constexpr Class_ID() : a_(0xFFFFFFFFu), b_(0xFFFFFFFFu) {}
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    void SetPartA(ULONG a) { a_ = a; }
    void SetPartB(ULONG b) { b_ = b; }
    constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
    constexpr bool operator<(const Class_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

  private:
    ULONG a_, b_;
};
