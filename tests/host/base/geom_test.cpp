// Geometry conventions: row-vector affine matrices, boxes, intervals.
#include <gtest/gtest.h>

#include <numbers>
#include <sstream>

#include "sdk/geom.h"

namespace {

// A float pi, so angle arithmetic stays in float like the matrices.
constexpr float kPi = std::numbers::pi_v<float>;

// Compares component by component against an absolute tolerance. On failure it prints both points
// so the mismatch shows in the test log.
testing::AssertionResult Near(const Point3& a, const Point3& b, float eps = 1e-5f) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                       << b.y << ", " << b.z << ")";
}

// These helpers take the matrix by value, apply one member operation and return the copy. That
// lets member forms appear in the const case tables.
Matrix3 Rotated(Matrix3 m, float a) {
    m.RotateZ(a);
    return m;
}
Matrix3 PreTranslated(Matrix3 m, const Point3& p) {
    m.PreTranslate(p);
    return m;
}
Matrix3 Translated(Matrix3 m, const Point3& p) {
    m.Translate(p);
    return m;
}
// trans decides whether the existing translation is scaled too. TRUE maps x to (1 + 1) * 2 = 4,
// while FALSE maps it to 1 * 2 + 1 = 3.
Matrix3 Scaled(Matrix3 m, const Point3& s, BOOL trans) {
    m.Scale(s, trans);
    return m;
}

TEST(Matrix3, Conventions) {
    struct Case {
        const char* name;
        Matrix3 m;
        Point3 in, out;
    };
    const Point3 x = Point3::XAxis, y = Point3::YAxis, z = Point3::ZAxis, o = Point3::Origin;
    // Points are row vectors on the left of the matrix. So TransMatrix(x) * RotateZMatrix moves
    // the origin to (1, 0, 0) and then rotates it to y, and scaling x by 2 and then translating by
    // x gives (3, 0, 0).
    const Case cases[] = {
        {"identity", Matrix3(), Point3(1.0f, 2.0f, 3.0f), Point3(1.0f, 2.0f, 3.0f)},
        {"zero", Matrix3(FALSE), Point3(1.0f, 2.0f, 3.0f), o},
        {"rotate z: x to y", RotateZMatrix(kPi / 2), x, y},
        {"rotate z: y to -x", RotateZMatrix(kPi / 2), y, -x},
        {"rotate z by 30 degrees", RotateZMatrix(kPi / 6), x,
         Point3(std::cos(kPi / 6), std::sin(kPi / 6), 0.0f)},
        {"rotate x: y to z", RotateXMatrix(kPi / 2), y, z},
        {"rotate x: z to -y", RotateXMatrix(kPi / 2), z, -y},
        {"rotate y: z to x", RotateYMatrix(kPi / 2), z, x},
        {"rotate y: x to -z", RotateYMatrix(kPi / 2), x, -z},
        {"translate", TransMatrix(Point3(1.0f, 2.0f, 3.0f)), Point3(1.0f, 1.0f, 1.0f),
         Point3(2.0f, 3.0f, 4.0f)},
        {"scale", ScaleMatrix(Point3(2.0f, 3.0f, -1.0f)), Point3(1.0f, 1.0f, 1.0f),
         Point3(2.0f, 3.0f, -1.0f)},
        // A * B applies A first.
        {"translate then rotate", TransMatrix(x) * RotateZMatrix(kPi / 2), o, y},
        {"rotate then translate", RotateZMatrix(kPi / 2) * TransMatrix(x), o, x},
        {"scale then translate", ScaleMatrix(Point3(2.0f, 2.0f, 2.0f)) * TransMatrix(x), x,
         Point3(3.0f, 0.0f, 0.0f)},
        // The member forms: RotateZ and Translate come after the current transform, PreTranslate before.
        {"RotateZ after translation", Rotated(TransMatrix(x), kPi / 2), o, y},
        {"Translate after rotation", Translated(RotateZMatrix(kPi / 2), x), x, Point3(1.0f, 1.0f, 0.0f)},
        {"PreTranslate before rotation", PreTranslated(RotateZMatrix(kPi / 2), x), o, y},
        {"Scale keeps the translation", Scaled(TransMatrix(x), Point3(2.0f, 2.0f, 2.0f), FALSE), x,
         Point3(3.0f, 0.0f, 0.0f)},
        {"Scale with the translation", Scaled(TransMatrix(x), Point3(2.0f, 2.0f, 2.0f), TRUE), x,
         Point3(4.0f, 0.0f, 0.0f)},
    };
    // The point is multiplied on the left, matching the row-vector convention of the table.
    for (const Case& c : cases) EXPECT_TRUE(Near(c.in * c.m, c.out)) << c.name;
}

TEST(Matrix3, VectorsIgnoreTranslation) {
    // The rotation comes first and the translation (5, 6, 7) second.
    const Matrix3 m = RotateZMatrix(kPi / 2) * TransMatrix(Point3(5.0f, 6.0f, 7.0f));
    EXPECT_TRUE(Near(m.VectorTransform(Point3::XAxis), Point3::YAxis));
    EXPECT_TRUE(Near(VectorTransform(Point3::XAxis, m), Point3::YAxis));
    // Unlike VectorTransform, PointTransform adds the translation: x rotates to y = (0, 1, 0),
    // plus (5, 6, 7) gives (5, 7, 7).
    EXPECT_TRUE(Near(m.PointTransform(Point3::XAxis), Point3(5.0f, 7.0f, 7.0f)));
}

TEST(Matrix3, InverseUndoesTheTransform) {
    Matrix3 shear;
    // Row 1 becomes (0.5, 1, 0), so y maps partly onto x. This is a shear whose inverse is not a
    // transpose.
    shear.SetRow(1, Point3(0.5f, 1.0f, 0.0f));
    const Matrix3 cases[] = {
        Matrix3(),
        TransMatrix(Point3(3.0f, -4.0f, 5.0f)),
        RotateXMatrix(0.3f) * RotateYMatrix(-1.1f) * RotateZMatrix(2.0f) *
            TransMatrix(Point3(1.0f, 2.0f, 3.0f)),
        ScaleMatrix(Point3(2.0f, 0.5f, -3.0f)) * RotateZMatrix(0.7f) * TransMatrix(Point3(-8.0f, 0.0f, 1.0f)),
        shear * TransMatrix(Point3(0.0f, 1.0f, 0.0f)),
    };
    const Point3 probe(0.25f, -1.5f, 4.0f);
    for (const Matrix3& m : cases) {
        const Matrix3 inv = Inverse(m);
        // Both orders of product must give the identity, within 1e-5 per element.
        EXPECT_TRUE((m * inv).Equals(Matrix3(), 1e-5f));
        EXPECT_TRUE((inv * m).Equals(Matrix3(), 1e-5f));
        // A round trip through m and inv returns the probe, with a looser 1e-4 allowed for the
        // translation.
        EXPECT_TRUE(Near(probe * m * inv, probe, 1e-4f));
        Matrix3 inPlace = m;
        inPlace.Invert();
        // Exact equality: Invert in place must give exactly what Inverse returns.
        EXPECT_EQ(inPlace, inv);
    }
}

TEST(Matrix3, SingularMatrixInvertsToZero) {
    // A z scale of 0 makes the determinant 0.
    Matrix3 flat = ScaleMatrix(Point3(1.0f, 1.0f, 0.0f)) * TransMatrix(Point3(1.0f, 2.0f, 3.0f));
    flat.Invert();
    // A singular matrix becomes all zeros, translation row included, not a partial inverse.
    EXPECT_EQ(flat, Matrix3(FALSE));
}

TEST(Matrix3, DeterminantAndIdentity) {
    // The determinant of a scale is the product 2 * 3 * 4 = 24. A rotation gives 1, and a single
    // mirrored axis gives -1.
    EXPECT_FLOAT_EQ(ScaleMatrix(Point3(2.0f, 3.0f, 4.0f)).Determinant(), 24.0f);
    EXPECT_NEAR(RotateXMatrix(0.4f).Determinant(), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ScaleMatrix(Point3(1.0f, -1.0f, 1.0f)).Determinant(), -1.0f);
    EXPECT_TRUE(Matrix3().IsIdentity());
    EXPECT_TRUE(Matrix3(TRUE).IsIdentity());
    // A translation of only 1e-6 already counts as not identity.
    EXPECT_FALSE(TransMatrix(Point3(0.0f, 0.0f, 1e-6f)).IsIdentity());
    Matrix3 m = TransMatrix(Point3(1.0f, 2.0f, 3.0f));
    // NoTrans zeroes the translation row and leaves the rest, here the identity.
    m.NoTrans();
    EXPECT_TRUE(m.IsIdentity());
}

// ---- points ----------------------------------------------------------------------------------------
TEST(Point3, NormalizeAndCross) {
    // Normalizing a zero vector yields zero, in all three forms, rather than dividing by a zero
    // length.
    EXPECT_EQ(Point3().Normalize(), Point3());
    EXPECT_EQ(Normalize(Point3()), Point3());
    EXPECT_EQ(FNormalize(Point3()), Point3());
    // (3, 0, -4) has length 5, so it becomes (0.6, 0, -0.8).
    EXPECT_TRUE(Near(Normalize(Point3(3.0f, 0.0f, -4.0f)), Point3(0.6f, 0.0f, -0.8f)));
    Point3 p(0.0f, 5.0f, 0.0f);
    p.Unify();
    EXPECT_EQ(p, Point3::YAxis);
    // Right-handed: X x Y = Z.
    EXPECT_EQ(Point3::XAxis ^ Point3::YAxis, Point3::ZAxis);
    EXPECT_EQ(CrossProd(Point3::ZAxis, Point3::XAxis), Point3::YAxis);
}

TEST(Point2, Normalize) {
    EXPECT_EQ(Point2().Normalize(), Point2());
    EXPECT_EQ(Normalize(Point2(0.0f, -2.0f)), Point2(0.0f, -1.0f));
    // (3, 4) has length 5, which gives (0.6, 0.8).
    const Point2 n = Normalize(Point2(3.0f, 4.0f));
    EXPECT_NEAR(n.x, 0.6f, 1e-6f);
    EXPECT_NEAR(n.y, 0.8f, 1e-6f);
}

// The look-at frame: row 2 points away from the target, row 0 is square to up, row 1 is up made square,
// row 3 the eye; a quad in its XY plane therefore faces the target by the first-edge-cross-second rule.
TEST(Matrix3, SetFromToUpLooksAtTheTarget) {
    struct Case {
        const char* name;
        Point3 from, to, up;
        Point3 r0, r1, r2;
    };
    // The last two cases are degenerate. When up is parallel to the view, rows 0 and 1 are zero.
    // When the target is at the eye, rows 0 to 2 are all zero.
    const Case cases[] = {
        {"looking down", Point3(0, 0, 10), Point3(0, 0, 0), Point3(0, 1, 0), Point3(1, 0, 0), Point3(0, 1, 0),
         Point3(0, 0, 1)},
        {"looking along +y, up tilted", Point3(5, 0, 0), Point3(5, 20, 0), Point3(0.0f, 0.5f, 2.0f),
         Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0)},
        {"up parallel to the view", Point3(0, 0, 0), Point3(0, 0, -3), Point3(0, 0, 7), Point3(), Point3(),
         Point3(0, 0, 1)},
        {"target at the eye", Point3(1, 2, 3), Point3(1, 2, 3), Point3(0, 0, 1), Point3(), Point3(),
         Point3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the zero matrix shows that SetFromToUp writes every row itself.
        Matrix3 m(FALSE);
        m.SetFromToUp(c.from, c.to, c.up);
        EXPECT_TRUE(Near(m.GetRow(0), c.r0));
        EXPECT_TRUE(Near(m.GetRow(1), c.r1));
        EXPECT_TRUE(Near(m.GetRow(2), c.r2));
        // The eye position goes into the translation even in the degenerate cases.
        EXPECT_EQ(m.GetTrans(), c.from);
    }
    Matrix3 m;
    const Point3 from(3, -4, 2), to(-1, 6, 0);
    m.SetFromToUp(from, to, Point3(0.3f, 0.2f, 1.0f));
    // The rows are orthonormal and right-handed: row 0 ^ row 1 = row 2, % (the dot product) gives
    // 0, and the determinant is 1.
    EXPECT_TRUE(Near(m.GetRow(0) ^ m.GetRow(1), m.GetRow(2)));
    EXPECT_NEAR(m.GetRow(0) % m.GetRow(1), 0.0f, 1e-6f);
    EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
    // The face (-x - y, -x + y, x + y) of a quad in the frame points at the target.
    const Point3 a = -m.GetRow(0) - m.GetRow(1), b = -m.GetRow(0) + m.GetRow(1),
                 c = m.GetRow(0) + m.GetRow(1);
    EXPECT_TRUE(Near(Normalize((b - a) ^ (c - b)), Normalize(to - from)));
    // The library's PI must equal the standard double pi exactly.
    EXPECT_DOUBLE_EQ(PI, std::numbers::pi);
}

// ---- boxes -----------------------------------------------------------------------------------------
TEST(Box3, EmptyBoxAndGrowth) {
    Box3 b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_FALSE(b.Contains(Point3()));
    // An empty box has min at a huge positive value and max at a huge negative one, so the first
    // point added becomes both.
    EXPECT_GE(b.pmin.x, 1e29f);
    EXPECT_LE(b.pmax.x, -1e29f);

    b += Point3(1.0f, 2.0f, 3.0f);
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.Min(), Point3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(b.Max(), Point3(1.0f, 2.0f, 3.0f));
    // Each axis grows independently, so the min becomes (-1, 2, 0) and the max (1, 5, 3).
    b += Point3(-1.0f, 5.0f, 0.0f);
    EXPECT_EQ(b.Min(), Point3(-1.0f, 2.0f, 0.0f));
    EXPECT_EQ(b.Max(), Point3(1.0f, 5.0f, 3.0f));
    // Contains includes the boundary: y = 2 equals the min.
    EXPECT_TRUE(b.Contains(Point3(0.0f, 2.0f, 3.0f)));
    EXPECT_FALSE(b.Contains(Point3(0.0f, 1.9f, 1.0f)));

    const Box3 before = b;
    // Adding an empty box changes nothing, and adding a box to an empty one copies it.
    b += Box3();
    EXPECT_EQ(b, before);
    Box3 e;
    e += before;
    EXPECT_EQ(e, before);

    b.Init();
    EXPECT_TRUE(b.IsEmpty());
    // Any axis inverted makes it empty.
    EXPECT_TRUE(Box3(Point3(0.0f, 0.0f, 1.0f), Point3(1.0f, 1.0f, 0.0f)).IsEmpty());
}

TEST(Box3, CornersFollowTheBitOrder) {
    // Bit 0 of the index picks max x, bit 1 max y and bit 2 max z. So corner 5 is (1, 0, 3).
    const Box3 b(Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 2.0f, 3.0f));
    for (int i = 0; i < 8; ++i) {
        const Point3 expected((i & 1) ? 1.0f : 0.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 3.0f : 0.0f);
        EXPECT_EQ(b[i], expected) << i;
    }
}

TEST(Box3, TransformBoundsTheTransformedCorners) {
    const Box3 unit(Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 1.0f, 1.0f));
    const Box3 r = unit * (RotateZMatrix(kPi / 4) * TransMatrix(Point3(0.0f, 0.0f, 10.0f)));
    // Rotating by 45 degrees takes corners (1, 0), (0, 1) and (1, 1) to (h, h), (-h, h) and (0,
    // 2h), with h ≈ 0.7071. That gives x in [-h, h] and y in [0, 2h], and z is shifted to [10,
    // 11].
    const float h = std::sqrt(0.5f);
    EXPECT_TRUE(Near(r.Min(), Point3(-h, 0.0f, 10.0f)));
    EXPECT_TRUE(Near(r.Max(), Point3(h, 2.0f * h, 11.0f)));

    // A mirror swaps min and max; the result is still a proper box.
    const Box3 m = unit * ScaleMatrix(Point3(-2.0f, 1.0f, 1.0f));
    // Scaling x by -2 maps [0, 1] to [-2, 0], and the bounds are reordered into min and max.
    EXPECT_EQ(m.Min(), Point3(-2.0f, 0.0f, 0.0f));
    EXPECT_EQ(m.Max(), Point3(0.0f, 1.0f, 1.0f));

    // An empty box stays empty under a 1e30 translation and under a full mirror, which would
    // otherwise swap its huge bounds.
    EXPECT_TRUE((Box3() * TransMatrix(Point3(1e30f, -1e30f, 0.0f))).IsEmpty());
    EXPECT_TRUE((Box3() * ScaleMatrix(Point3(-1.0f, -1.0f, -1.0f))).IsEmpty());
}

TEST(Box3, EnlargeAndScale) {
    Box3 b(Point3(0.0f, 0.0f, 0.0f), Point3(2.0f, 4.0f, 6.0f));
    // EnlargeBy moves each bound outward by 1, to (-1, -1, -1) and (3, 5, 7).
    b.EnlargeBy(1.0f);
    EXPECT_EQ(b.Min(), Point3(-1.0f, -1.0f, -1.0f));
    EXPECT_EQ(b.Max(), Point3(3.0f, 5.0f, 7.0f));
    // Scaling keeps the centre (1, 2, 3) and halves the width (4, 6, 8) to (2, 3, 4).
    b.Scale(0.5f);
    EXPECT_EQ(b.Center(), Point3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(b.Width(), Point3(2.0f, 3.0f, 4.0f));

    Box3 e;
    // Neither enlarging nor scaling, even by -1, turns an empty box into a non-empty one.
    e.EnlargeBy(1e31f);
    e.Scale(-1.0f);
    EXPECT_TRUE(e.IsEmpty());
}

// ---- intervals -------------------------------------------------------------------------------------
TEST(Interval, Intersection) {
    struct Case {
        Interval a, b, expected;
    };
    // The result starts at the later start and ends at the earlier end. For [0, 100] & [101, 200],
    // 101 > 100, so it is empty. Touching at 100 leaves the single instant [100, 100].
    const Case cases[] = {
        {Interval(0, 100), Interval(50, 200), Interval(50, 100)},
        {Interval(0, 100), Interval(100, 200), Interval(100, 100)},
        {Interval(0, 100), Interval(101, 200), NEVER},
        {Interval(0, 100), Interval(20, 30), Interval(20, 30)},
        {FOREVER, Interval(-5, 5), Interval(-5, 5)},
        {FOREVER, FOREVER, FOREVER},
        {NEVER, FOREVER, NEVER},
        {Interval(10, 0), FOREVER, NEVER},
        {Interval(TIME_NegInfinity, 0), Interval(-10, TIME_PosInfinity), Interval(-10, 0)},
    };
    for (const Case& c : cases) {
        std::ostringstream what;
        // The scoped trace names both operands, so a failure shows which case it was.
        what << "[" << c.a.Start() << ", " << c.a.End() << "] & [" << c.b.Start() << ", " << c.b.End() << "]";
        SCOPED_TRACE(what.str());
        const Interval r = c.a & c.b;
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(r.Empty(), c.expected.Empty());
        // Intersection is symmetric, and &= gives the same result.
        EXPECT_EQ(c.b & c.a, c.expected);
        Interval in = c.a;
        in &= c.b;
        EXPECT_EQ(in, c.expected);
    }
}

TEST(Interval, Membership) {
    const Interval i(0, 160);
    EXPECT_TRUE(i.InInterval(0));
    // Both ends are inclusive: 160 is in and 161 is out.
    EXPECT_TRUE(i.InInterval(160));
    EXPECT_FALSE(i.InInterval(161));
    EXPECT_TRUE(i.InInterval(Interval(10, 20)));
    EXPECT_FALSE(i.InInterval(Interval(10, 200)));
    // NEVER is neither inside another interval nor holds any time, while FOREVER holds even
    // TIME_PosInfinity.
    EXPECT_FALSE(i.InInterval(NEVER));
    EXPECT_FALSE(NEVER.InInterval(0));
    EXPECT_TRUE(FOREVER.InInterval(TIME_PosInfinity));
    EXPECT_TRUE(Interval().Empty());
    // An inverted interval compares equal to NEVER.
    EXPECT_EQ(Interval(5, 1), NEVER);
}

}  // namespace
