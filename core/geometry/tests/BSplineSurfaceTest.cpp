// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unsupported/Eigen/Splines>
#include <vector>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvBSplineSurface.h"
#include "core/geometry/QvCircle.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvNurbsHelper.h"
#include "testing/PointSets.h"

namespace {

using Curve = std::unique_ptr<QvBSplineCurve>;
using Surface = std::unique_ptr<QvBSplineSurface>;

// The tolerance applies to each coordinate on its own, not to the distance between the points. A
// tolerance of 0.0 demands equal coordinates, and a NaN on either side fails, because no
// comparison with NaN holds. A failure is reported without ending the test.
void ExpectPointNear(const QvPoint& a, const QvPoint& b, double tol)
{
    EXPECT_NEAR(a[0], b[0], tol);
    EXPECT_NEAR(a[1], b[1], tol);
    EXPECT_NEAR(a[2], b[2], tol);
}

// An empty net counts as finite, so callers that need a net must check its size separately.
bool NetFinite(const QvBSplineSurface& s)
{
    for (const auto& row : s.m_ctrlNet)
        for (const QvPoint& p : row)
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                return false;
    return true;
}

// The bicubic Bezier patch with P[i][j] = (i, j, f(i, j)).
QvBSplineSurface Patch(double (*f)(int, int))
{
    // The control points are evenly spaced in x and y, and a Bezier form reproduces linear data,
    // so x = 3u and y = 3v whatever f is. That is where the expected values come from: u = 0.5
    // gives x = 1.5.
    QvBSplineSurface s;
    s.Allocate(3, 3, 4, 4);
    // Eight knots are what 4 control points of degree 3 need (4 + 3 + 1). With no inner knot the
    // whole unit interval is a single polynomial piece.
    s.m_uKnots.m_values = {0, 0, 0, 0, 1, 1, 1, 1};
    s.m_vKnots.m_values = {0, 0, 0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s.m_ctrlNet[i][j] = QvPoint(i, j, f(i, j));
    return s;
}

// Repeating each end value p + 1 times makes the spline start at its first control point and end
// at its last. The inner knots are copied unchecked, so they must be in ascending order within [0,
// 1]. For p = 3 and {0.5} the result is 0 0 0 0 0.5 1 1 1 1.
std::vector<double> ClampedKnots(int p, const std::vector<double>& inner)
{
    std::vector<double> k(static_cast<std::size_t>(p) + 1, 0.0);
    k.insert(k.end(), inner.begin(), inner.end());
    k.insert(k.end(), static_cast<std::size_t>(p) + 1, 1.0);
    return k;
}

// Random surface of degrees p, q with the given inner knots and control points in [-1, 1]^3.
QvBSplineSurface RandomSurface(qvtest::Rng& rng, int p, int q, const std::vector<double>& uInner,
                               const std::vector<double>& vInner)
{
    QvBSplineSurface s;
    // A knot vector holds control points + degree + 1 entries, and ClampedKnots yields 2(p + 1) +
    // inner of them, which leaves p + 1 + inner control points. Degree 3 with three inner knots
    // gives 7. Both counts must stay in step with ClampedKnots, or the knots no longer fit the
    // net.
    const int nu = p + 1 + static_cast<int>(uInner.size());
    const int nv = q + 1 + static_cast<int>(vInner.size());
    s.Allocate(p, q, nu, nv);
    s.m_uKnots.m_values = ClampedKnots(p, uInner);
    s.m_vKnots.m_values = ClampedKnots(q, vInner);
    for (auto& row : s.m_ctrlNet)
        for (QvPoint& P : row)
            P = QvPoint(qvtest::Uniform(rng, -1, 1), qvtest::Uniform(rng, -1, 1), qvtest::Uniform(rng, -1, 1));
    return s;
}

// A cubic curve through points of f on [0, 1] (interpolated, knots on [0, 1]).
Curve CurveThrough(QvPoint (*f)(double, double), double v, int samples = 7)
{
    // The first and last samples fall exactly on s = 0 and s = 1. At least 2 samples are needed,
    // since samples - 1 is the divisor. The returned unique_ptr owns the interpolated curve.
    std::vector<QvPoint> pts;
    for (int i = 0; i < samples; ++i)
        pts.push_back(f(static_cast<double>(i) / (samples - 1), v));
    return Curve(QvBSplineCurve::Interpolate(pts, false));
}

// The term 5v shifts the curves apart as v changes, so curves taken at different v do not
// coincide, which the skinning tests depend on. The x coordinate is the same function of s for
// every v.
QvPoint Wave(double s, double v) { return QvPoint(10.0 * s, 5.0 * v + std::sin(3 * s), std::cos(2 * s + v) + v * v); }

// ---------------------------------------------------------------- evaluation

TEST(BSplineSurfaceTest, BicubicPatchValuesAndGuardedEvaluation)
{
    const QvBSplineSurface s = Patch([](int, int) { return 0.0; });
    ASSERT_TRUE(s.CanEvaluate());
    ExpectPointNear(s.Evaluate(0.5, 0.5), QvPoint(1.5, 1.5, 0), 1e-15);
    // At a clamped corner one basis function in each direction is 1 and the others are 0, so the
    // corner control point is expected without any rounding.
    ExpectPointNear(s.Evaluate(0.0, 0.0), s.m_ctrlNet[0][0], 0.0);
    ExpectPointNear(s.Evaluate(1.0, 1.0), s.m_ctrlNet[3][3], 0.0);

    // NaN compares false with everything, so a range test that only looks for values below 0 or
    // above 1 would let it through. Each parameter gets its own NaN case.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double in = 0.25;
    const double cases[][2] = {{1.0000001, 0.5}, {0.5, -1e-9}, {nan, 0.5}, {0.5, nan}};
    for (const auto& tc : cases)
    {
        // The output starts away from the origin, so the check below proves that a refused call
        // resets the point instead of leaving the old value in it.
        QvPoint out(9, 9, 9);
        EXPECT_FALSE(s.GetPoint(out, &tc[0], &tc[1])) << tc[0] << " " << tc[1];
        ExpectPointNear(out, QvPoint(), 0.0);
    }
    // A null pointer in either position is refused just as an out-of-range value is, and the same
    // object is then reused for a call that succeeds.
    QvPoint out(9, 9, 9);
    EXPECT_FALSE(s.GetPoint(out, nullptr, &in));
    EXPECT_FALSE(s.GetPoint(out, &in, nullptr));
    ASSERT_TRUE(s.GetPoint(out, &in, &in));
    ExpectPointNear(out, QvPoint(0.75, 0.75, 0), 1e-15);

    // A new surface, or one whose knots do not fit its net, evaluates to the origin.
    QvBSplineSurface empty;
    EXPECT_FALSE(empty.CanEvaluate());
    ExpectPointNear(empty.Evaluate(0.5, 0.5), QvPoint(), 0.0);
    QvBSplineSurface bad = s;
    // Seven knots remain in v where 4 control points of degree 3 need eight.
    bad.m_vKnots.m_values.pop_back();
    EXPECT_FALSE(bad.CanEvaluate());
    ExpectPointNear(bad.Evaluate(0.5, 0.5), QvPoint(), 0.0);
}

TEST(BSplineSurfaceTest, MixedDerivativeOfABilinearHeight)
{
    // S(u, v) = (3u, 3v, 9uv).
    const QvBSplineSurface s = Patch([](int i, int j) { return static_cast<double>(i * j); });
    // With heights i * j the patch has z = 3u * 3v = 9uv. At (0.5, 0.5) that is 2.25, and the
    // mixed derivative is 9 everywhere. The x and y coordinates depend on one parameter each, so
    // their mixed derivatives vanish.
    QvPoint p;
    std::vector<QvVector> d;
    ASSERT_TRUE(s.EvaluateDerivatives(1, 1, p, d, 0.5, 0.5));
    ExpectPointNear(p, QvPoint(1.5, 1.5, 2.25), 1e-14);
    // The list holds only partials of order at least 1 in both directions, so orders (1, 1) give
    // one entry. The point itself is returned separately.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0][0], 0.0, 1e-13);
    EXPECT_NEAR(d[0][1], 0.0, 1e-13);
    EXPECT_NEAR(d[0][2], 9.0, 1e-13);

    // Orders above the degree are zero; order 0 in a direction gives no list.
    ASSERT_TRUE(s.EvaluateDerivatives(4, 1, p, d, 0.3, 0.6));
    // Four u orders times one v order make four entries. The last one is the partial of order 4 in
    // u, one above the cubic degree, and must be exactly zero, not merely small.
    ASSERT_EQ(d.size(), 4u);
    EXPECT_NEAR(d[3].Length(), 0.0, 0.0);
    // Zero orders in u times two in v leave no mixed partial to list, yet the call still succeeds
    // and still fills in the point.
    ASSERT_TRUE(s.EvaluateDerivatives(0, 2, p, d, 0.3, 0.6));
    EXPECT_TRUE(d.empty());
    ExpectPointNear(p, s.Evaluate(0.3, 0.6), 1e-14);
}

// Tensor product of Eigen's basis-function derivatives: an oracle for every mixed partial.
QvVector EigenMixed(const QvBSplineSurface& s, int i, int j, double u, double v)
{
    using Spline = Eigen::Spline<double, 3>;
    // Eigen keeps knots in its own array type, so both vectors are copied over entry by entry.
    Spline::KnotVectorType ku(s.m_uKnots.Size());
    Spline::KnotVectorType kv(s.m_vKnots.Size());
    for (int k = 0; k < s.m_uKnots.Size(); ++k)
        ku(k) = s.m_uKnots[k];
    for (int k = 0; k < s.m_vKnots.Size(); ++k)
        kv(k) = s.m_vKnots[k];
    const int p = s.m_uDegree;
    const int q = s.m_vDegree;
    // Row i of the result holds the i-th derivatives, and its p + 1 columns are the basis
    // functions that can be nonzero at u. Row 0 holds the plain function values, so orders (0, 0)
    // yield the surface point.
    const auto du = Spline::BasisFunctionDerivatives(u, i, p, ku);
    const auto dv = Spline::BasisFunctionDerivatives(v, j, q, kv);
    // The span is the index of the knot interval that contains the parameter. The basis functions
    // alive there belong to control points span - p to span, so with p = 3 and span 4 the sum
    // below reads net rows 1 to 4.
    const auto su = static_cast<int>(Spline::Span(u, p, ku));
    const auto sv = static_cast<int>(Spline::Span(v, q, kv));
    QvVector r;
    for (int a = 0; a <= p; ++a)
        for (int b = 0; b <= q; ++b)
        {
            const double w = du(i, a) * dv(j, b);
            const QvPoint& P = s.m_ctrlNet[su - p + a][sv - q + b];
            r += QvVector(P[0], P[1], P[2]) * w;
        }
    return r;
}

TEST(BSplineSurfaceTest, DerivativesAgreeWithEigenAndFiniteDifferences)
{
    // One generator feeds all cases in turn, so adding, removing or reordering cases or samples
    // changes the random surfaces and parameters of those that follow.
    qvtest::Rng rng(21);
    // The cases cover unequal degrees, a direction without inner knots, and double inner knots. A
    // double knot in degree 2, such as 0.3 in the second case, lowers the smoothness there to bare
    // continuity.
    const struct
    {
        int p;
        int q;
        std::vector<double> uInner;
        std::vector<double> vInner;
    } cases[] = {
        {3, 3, {0.2, 0.5, 0.7}, {0.4}},
        {2, 3, {0.3, 0.3, 0.6}, {0.25, 0.5, 0.75}},
        {3, 1, {0.5}, {0.1, 0.9}},
        {4, 2, {}, {0.5, 0.5}},
    };
    for (const auto& tc : cases)
    {
        const QvBSplineSurface s = RandomSurface(rng, tc.p, tc.q, tc.uInner, tc.vInner);
        for (int sample = 0; sample < 20; ++sample)
        {
            // Staying 0.01 away from the ends keeps u ± h and v ± h inside [0, 1]. Outside that
            // range evaluation is refused and the difference quotient would be meaningless.
            const double u = qvtest::Uniform(rng, 0.01, 0.99);
            const double v = qvtest::Uniform(rng, 0.01, 0.99);
            QvPoint point;
            std::vector<QvVector> d;
            ASSERT_TRUE(s.EvaluateDerivatives(tc.p, tc.q, point, d, u, v));
            ASSERT_EQ(d.size(), static_cast<std::size_t>(tc.p * tc.q));
            const QvVector p0 = EigenMixed(s, 0, 0, u, v);
            ExpectPointNear(point, QvPoint(p0[0], p0[1], p0[2]), 1e-12);
            ExpectPointNear(s.Evaluate(u, v), point, 1e-14);
            for (int i = 1; i <= tc.p; ++i)
                for (int j = 1; j <= tc.q; ++j)
                {
                    const QvVector want = EigenMixed(s, i, j, u, v);
                    // The list is stored with the v order running fastest, and both orders start
                    // at 1. For tc.q = 3, the partial of order 2 in u and 3 in v sits at (2 - 1) *
                    // 3 + (3 - 1) = 5.
                    const QvVector got = d[static_cast<std::size_t>((i - 1) * tc.q + (j - 1))];
                    // High derivatives of random splines can be large, so the error is measured
                    // relative to the expected length. The added 1 keeps the test meaningful when
                    // that length is near zero.
                    const double scale = 1.0 + want.Length();
                    EXPECT_LT((got - want).Length() / scale, 1e-10) << "order " << i << "," << j;
                }
            // The mixed first derivative by a central difference, away from knots.
            const double h = 1e-5;
            const QvPoint a = s.Evaluate(u + h, v + h);
            const QvPoint b = s.Evaluate(u + h, v - h);
            const QvPoint c = s.Evaluate(u - h, v + h);
            const QvPoint e = s.Evaluate(u - h, v - h);
            // If a knot lies between the four points, they belong to different polynomial pieces
            // and their difference no longer approximates the derivative at (u, v). The margin of
            // 2h is twice the reach of the stencil.
            bool nearKnot = false;
            for (double k : s.m_uKnots.m_values)
                nearKnot = nearKnot || std::fabs(k - u) < 2 * h;
            for (double k : s.m_vKnots.m_values)
                nearKnot = nearKnot || std::fabs(k - v) < 2 * h;
            // Only the finite-difference check is skipped. The comparison with Eigen has already
            // run for this sample.
            if (nearKnot)
                continue;
            for (int k = 0; k < 3; ++k)
            {
                // For a height of 9uv the numerator is 9 * 4h², so the quotient is 9, the mixed
                // derivative. The result is compared with d[0], the entry for order 1 in both
                // directions.
                const double fd = ((a[k] - b[k]) - (c[k] - e[k])) / (4 * h * h);
                EXPECT_NEAR(d[0][k], fd, 1e-4 * (1.0 + std::fabs(fd)));
            }
        }
    }
}

// ---------------------------------------------------------------- iso-curves

TEST(BSplineSurfaceTest, IsoCurvesFollowTheSurface)
{
    qvtest::Rng rng(22);
    const QvBSplineSurface s = RandomSurface(rng, 3, 2, {0.3, 0.6}, {0.5});
    // The values take in both ends, an ordinary interior parameter, and 0.5, which is an inner
    // knot in v but not in u.
    for (double fixed : {0.0, 0.37, 0.5, 1.0})
    {
        // The u iso-curve holds v at the given value and runs along u, so it has the surface's u
        // degree, 3. The v iso-curve is the reverse and has degree 2.
        const Curve uIso(s.GetUIsoCurve(&fixed));
        const Curve vIso(s.GetVIsoCurve(&fixed));
        ASSERT_TRUE(uIso);
        ASSERT_TRUE(vIso);
        EXPECT_EQ(uIso->m_degree, 3);
        EXPECT_EQ(vIso->m_degree, 2);
        EXPECT_FALSE(uIso->m_closed);
        for (int i = 0; i <= 20; ++i)
        {
            const double t = i / 20.0;
            ExpectPointNear(uIso->Evaluate(t), s.Evaluate(t, fixed), 1e-14);
            ExpectPointNear(vIso->Evaluate(t), s.Evaluate(fixed, t), 1e-14);
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {-0.1, 1.0000001, nan})
    {
        // Wrapping the raw result in a Curve frees it should the call return a curve after all.
        EXPECT_EQ(Curve(s.GetUIsoCurve(&bad)), nullptr);
        EXPECT_EQ(Curve(s.GetVIsoCurve(&bad)), nullptr);
    }
    EXPECT_EQ(Curve(s.GetUIsoCurve(nullptr)), nullptr);
}

// ---------------------------------------------------------------- four boundaries

// The straight cubic from a to b with evenly spaced control points.
QvBSplineCurve Edge(const QvPoint& a, const QvPoint& b, std::vector<double> inner = {})
{
    std::vector<double> knots = ClampedKnots(3, inner);
    // A cubic has four fewer control points than knots. With inner knot 0.5 there are nine knots
    // and five points, placed at fractions 0, 1/6, 1/2, 5/6 and 1 of the way from a to b. Without
    // inner knots the fractions are 0, 1/3, 2/3 and 1.
    const std::size_t n = knots.size() - 4;
    std::vector<QvPoint> ctrl;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Greville abscissae keep a straight cubic uniformly parameterised.
        const double g = (knots[i + 1] + knots[i + 2] + knots[i + 3]) / 3.0;
        ctrl.push_back(a + (b - a) * g);
    }
    return QvBSplineCurve(knots, ctrl, 3, false);
}

TEST(BSplineSurfaceTest, FromBoundaryCurvesOfTheUnitSquareIsFlat)
{
    // The argument order is u = 0, v = 0, u = 1, v = 1. The curves c0 and c2 run along v, c1 and
    // c3 along u, and each pair of neighbours shares a corner point.
    const QvBSplineCurve c0 = Edge({0, 0, 0}, {0, 1, 0});
    const QvBSplineCurve c1 = Edge({0, 0, 0}, {1, 0, 0});
    const QvBSplineCurve c2 = Edge({1, 0, 0}, {1, 1, 0});
    const QvBSplineCurve c3 = Edge({0, 1, 0}, {1, 1, 0});
    const Surface s(QvBSplineSurface::FromBoundaryCurves(&c0, &c1, &c2, &c3));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->CanEvaluate());
    // Each direction starts with 4 control points and gains one for each of the nine knots 0.1 to
    // 0.9, which makes 13.
    EXPECT_EQ(s->m_ctrlNet.size(), 13u);
    EXPECT_EQ(s->m_ctrlNet[0].size(), 13u);
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j)
            ExpectPointNear(s->Evaluate(i / 10.0, j / 10.0), QvPoint(i / 10.0, j / 10.0, 0.0), 1e-14);
    // The inputs are borrowed, not refined.
    EXPECT_EQ(c0.m_ctrlPoints.size(), 4u);

    // The iso-curve v = 0 is the refined c1.
    QvBSplineCurve refined = c1;
    // Inserting the same nine knots into a copy of c1 should give the same control points as the
    // surface's border. Comparing those points is stricter than sampling, because it also fixes
    // the knot vector in use.
    for (int k = 1; k <= 9; ++k)
        ASSERT_TRUE(refined.InsertKnot(false, k * 0.1));
    const double zero = 0.0;
    const Curve iso(s->GetUIsoCurve(&zero));
    ASSERT_TRUE(iso);
    ASSERT_EQ(iso->m_ctrlPoints.size(), refined.m_ctrlPoints.size());
    for (std::size_t i = 0; i < refined.m_ctrlPoints.size(); ++i)
        ExpectPointNear(iso->m_ctrlPoints[i], refined.m_ctrlPoints[i], 1e-14);
}

TEST(BSplineSurfaceTest, FromBoundaryCurvesRefinesOnlyWhereNoKnotIs)
{
    // Opposite curves need a common knot vector, so a knot in one has to be added to the other.
    // The inner knot 0.5 of c0 concerns the v direction, and 0.25 of c3 the u direction.
    const QvBSplineCurve c0 = Edge({0, 0, 0}, {0, 1, 0}, {0.5});
    const QvBSplineCurve c1 = Edge({0, 0, 0}, {1, 0, 0});
    const QvBSplineCurve c2 = Edge({1, 0, 0}, {1, 1, 0});
    const QvBSplineCurve c3 = Edge({0, 1, 0}, {1, 1, 0}, {0.25});
    const Surface s(QvBSplineSurface::FromBoundaryCurves(&c0, &c1, &c2, &c3));
    ASSERT_TRUE(s);
    // v: 0.5 from c0 (c2 gains it), then 8 of the nine; u: 0.25 from c3, then all nine.
    EXPECT_EQ(s->m_ctrlNet[0].size(), 4u + 1 + 8);
    // The knot 0.25 is not a multiple of 0.1, so none of the nine is already present and u ends
    // with 14 control points. In v, 0.5 is one of the nine, so it is not inserted twice and the
    // count stays at 13.
    EXPECT_EQ(s->m_ctrlNet.size(), 4u + 1 + 9);
    // Steps of 1/8 put samples exactly on the inner knots 0.25 and 0.5, where two polynomial
    // pieces meet.
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j)
            ExpectPointNear(s->Evaluate(i / 8.0, j / 8.0), QvPoint(i / 8.0, j / 8.0, 0.0), 1e-13);
}

// All four boundaries are sampled from this one function, so curves that meet at a corner get the
// same end point there.
QvPoint Dome(double u, double v) { return QvPoint(u, v, 0.5 * std::sin(3 * u) * std::cos(2 * v) + u * v); }

TEST(BSplineSurfaceTest, FromBoundaryCurvesInterpolatesCurvedBoundaries)
{
    auto boundary = [](bool alongU, double fixed) {
        std::vector<QvPoint> pts;
        for (int i = 0; i <= 8; ++i)
            pts.push_back(alongU ? Dome(i / 8.0, fixed) : Dome(fixed, i / 8.0));
        return Curve(QvBSplineCurve::Interpolate(pts, false));
    };
    const Curve c0 = boundary(false, 0.0);
    const Curve c1 = boundary(true, 0.0);
    const Curve c2 = boundary(false, 1.0);
    const Curve c3 = boundary(true, 1.0);
    const Surface s(QvBSplineSurface::FromBoundaryCurves(c0.get(), c1.get(), c2.get(), c3.get()));
    ASSERT_TRUE(s);
    ASSERT_TRUE(NetFinite(*s));
    // Only the four borders are compared. The boundary curves do not determine the interior, so it
    // is not expected to match Dome there.
    for (int i = 0; i <= 20; ++i)
    {
        const double t = i / 20.0;
        ExpectPointNear(s->Evaluate(0.0, t), c0->Evaluate(t), 1e-12);
        ExpectPointNear(s->Evaluate(t, 0.0), c1->Evaluate(t), 1e-12);
        ExpectPointNear(s->Evaluate(1.0, t), c2->Evaluate(t), 1e-12);
        ExpectPointNear(s->Evaluate(t, 1.0), c3->Evaluate(t), 1e-12);
    }
}

TEST(BSplineSurfaceTest, FromBoundaryCurvesRefusesMissingOrNonCubicBoundaries)
{
    const QvBSplineCurve c0 = Edge({0, 0, 0}, {0, 1, 0});
    const QvBSplineCurve c1 = Edge({0, 0, 0}, {1, 0, 0});
    const QvBSplineCurve c2 = Edge({1, 0, 0}, {1, 1, 0});
    const QvBSplineCurve c3 = Edge({0, 1, 0}, {1, 1, 0});
    // This curve has the same end points as c2, so the corners still match and the degree is the
    // only thing left to refuse.
    const QvBSplineCurve quadratic({0, 0, 0, 1, 1, 1}, {{1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}}, 2, false);
    // It claims degree 3, so a check of the degree alone would accept it. One control point of
    // degree 3 would need five knots, and it has three.
    const QvBSplineCurve broken({0, 0, 1}, {{1, 0, 0}}, 3, false);
    const QvBSplineCurve* cases[][4] = {
        {nullptr, &c1, &c2, &c3}, {&c0, nullptr, &c2, &c3}, {&c0, &c1, nullptr, &c3}, {&c0, &c1, &c2, nullptr},
        {&c0, &c1, &quadratic, &c3}, {&c0, &c1, &broken, &c3},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(Surface(QvBSplineSurface::FromBoundaryCurves(tc[0], tc[1], tc[2], tc[3])), nullptr);
}

// ---------------------------------------------------------------- skinning

// The skinning parameters, computed independently: the rows' chord-length parameters averaged.
std::vector<double> SkinParameters(const std::vector<QvBSplineCurve*>& curves)
{
    // All curves must have as many control points as the first one, so with curves of differing
    // knots this can only be called after Skin has refined them.
    const std::size_t K = curves.size();
    const std::size_t n = curves[0]->m_ctrlPoints.size();
    std::vector<double> w(K, 0.0);
    for (std::size_t j = 0; j < n; ++j)
    {
        // d[k] is the distance that control point j moves from curve k - 1 to curve k. The total
        // must not be zero, so every control point has to move somewhere along the list.
        std::vector<double> d(K, 0.0);
        double total = 0.0;
        for (std::size_t k = 1; k < K; ++k)
            total += d[k] = curves[k]->m_ctrlPoints[j].Distance(curves[k - 1]->m_ctrlPoints[j]);
        double run = 0.0;
        // Each control point adds its travelled fraction of the total. With three curves and moves
        // of 1 and 3, the middle curve gets 1/4 from this point. If a second point contributes
        // 3/4, the average is 1/2. Curve 0 keeps its initial 0.
        for (std::size_t k = 1; k < K; ++k)
        {
            run += d[k];
            w[k] += run / total;
        }
    }
    for (std::size_t k = 1; k + 1 < K; ++k)
        w[k] /= static_cast<double>(n);
    // Set directly, so that rounding in the running sums cannot leave the last parameter slightly
    // off the end of the knot range.
    w[K - 1] = 1.0;
    return w;
}

TEST(BSplineSurfaceTest, SkinDegreeFollowsTheCurveCount)
{
    // The expected v degree is the curve count less one, capped at 3: two curves give a ruled
    // surface of degree 1, while five still give a cubic.
    const struct
    {
        int curves;
        int q;
    } cases[] = {{2, 1}, {3, 2}, {4, 3}, {5, 3}};
    for (const auto& tc : cases)
    {
        // The curves live on the heap and are owned here, so the raw pointers in list stay valid
        // when this vector grows and moves its unique_ptrs.
        std::vector<Curve> owned;
        std::vector<QvBSplineCurve*> list;
        for (int k = 0; k < tc.curves; ++k)
        {
            owned.push_back(CurveThrough(Wave, static_cast<double>(k) / (tc.curves - 1)));
            list.push_back(owned.back().get());
        }
        const Surface s(QvBSplineSurface::Skin(list));
        ASSERT_TRUE(s) << tc.curves;
        EXPECT_EQ(s->m_uDegree, 3);
        EXPECT_EQ(s->m_vDegree, tc.q);
        // The net has one column for each curve in the list.
        EXPECT_EQ(s->m_ctrlNet[0].size(), static_cast<std::size_t>(tc.curves));
        if (tc.curves == 2)
        {
            EXPECT_EQ(s->m_vKnots.m_values, (std::vector<double>{0, 0, 1, 1}));
            // Ruled: halfway between the curves at every u.
            for (int i = 0; i <= 10; ++i)
            {
                const QvPoint a = list[0]->Evaluate(i / 10.0);
                const QvPoint b = list[1]->Evaluate(i / 10.0);
                ExpectPointNear(s->Evaluate(i / 10.0, 0.5), QvPoint((a[0] + b[0]) / 2, (a[1] + b[1]) / 2,
                                                                    (a[2] + b[2]) / 2),
                                1e-12);
            }
        }
    }
}

TEST(BSplineSurfaceTest, SkinReproducesEveryCurve)
{
    for (int K : {3, 4, 6})
    {
        std::vector<Curve> owned;
        std::vector<QvBSplineCurve*> list;
        for (int k = 0; k < K; ++k)
        {
            // Different sample counts give different knot vectors, which skinning makes common.
            owned.push_back(CurveThrough(Wave, static_cast<double>(k) / (K - 1), 6 + k));
            list.push_back(owned.back().get());
        }
        // These are deep enough copies to compare shapes with later, and they must be taken before
        // Skin, which changes the listed curves themselves.
        std::vector<QvBSplineCurve> originals;
        for (const QvBSplineCurve* c : list)
            originals.push_back(*c);
        const Surface s(QvBSplineSurface::Skin(list));
        ASSERT_TRUE(s) << K;
        ASSERT_TRUE(NetFinite(*s));
        // The input curves were refined in place to one knot vector, without changing shape.
        for (int k = 0; k < K; ++k)
        {
            // The knot vectors must be equal to the last bit, not merely close, since all rows of
            // the net share the surface's u knots.
            EXPECT_EQ(list[k]->m_knots.m_values, s->m_uKnots.m_values);
            for (int i = 0; i <= 20; ++i)
                ExpectPointNear(list[k]->Evaluate(i / 20.0), originals[k].Evaluate(i / 20.0), 1e-12);
        }
        // Called after skinning on purpose, because only then do the curves have equal numbers of
        // control points. Curve k should then be the surface's iso-curve at v = w[k].
        const std::vector<double> w = SkinParameters(list);
        for (int k = 0; k < K; ++k)
            for (int i = 0; i <= 40; ++i)
                ExpectPointNear(s->Evaluate(i / 40.0, w[k]), list[k]->Evaluate(i / 40.0), 1e-9);
    }
}

TEST(BSplineSurfaceTest, SkinRefusesDegenerateInput)
{
    const Curve a = CurveThrough(Wave, 0.0);
    const Curve b = CurveThrough(Wave, 0.5);
    const Curve c = CurveThrough(Wave, 1.0);
    QvBSplineCurve quadratic({0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, 2, false);
    // In the list this copy follows directly after b, so no control point moves between the two.
    // By the averaging in SkinParameters both would get the same v parameter, which leaves no room
    // to interpolate them as separate rows.
    QvBSplineCurve copyOfB = *b;
    // Both knotted curves have 0.5 as their only inner knot, once in one and twice in the other.
    // Knot vectors with different values are accepted elsewhere, but a differing multiplicity of
    // the same value is refused.
    QvBSplineCurve twiceKnotted({0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1},
                                {{0, 9, 0}, {1, 9, 1}, {2, 9, 0}, {3, 9, 1}, {4, 9, 0}, {5, 9, 0}}, 3, false);
    QvBSplineCurve onceKnotted({0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {{0, 8, 0}, {1, 8, 1}, {2, 8, 0}, {3, 8, 1}, {4, 8, 0}},
                               3, false);
    const struct
    {
        const char* what;
        std::vector<QvBSplineCurve*> list;
    } cases[] = {
        {"none", {}},
        {"one", {a.get()}},
        {"missing", {a.get(), nullptr, c.get()}},
        {"mixed degrees", {a.get(), &quadratic}},
        {"coincident curves", {a.get(), b.get(), &copyOfB, c.get()}},
        {"multiplicities differ", {&onceKnotted, &twiceKnotted}},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(Surface(QvBSplineSurface::Skin(tc.list)), nullptr) << tc.what;
    // A mixed-degree list leaves the curves as they were.
    EXPECT_EQ(quadratic.m_knots.Size(), 6);
}

// ---------------------------------------------------------------- sweep and tube

TEST(BSplineSurfaceTest, SweepCarriesTheProfileRigidly)
{
    // All four points lie in the plane x = 0, which stands across the start of the path. The
    // distances from the first point to the others are 1, √2 and 2.
    const QvBSplineCurve profile({0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 2}}, 3, false);
    // A path that runs along x, then bends up towards z.
    const QvBSplineCurve path({0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 1}, {3, 0, 3}},
                              3, false);
    const Surface s(QvBSplineSurface::Sweep(&profile, &path));
    ASSERT_TRUE(s);
    // The path supplies the u direction and the profile the v direction, so there is one row for
    // each of the five path points and one column for each profile point.
    ASSERT_EQ(s->m_ctrlNet.size(), 5u);
    ASSERT_EQ(s->m_ctrlNet[0].size(), 4u);
    // The surface takes over both knot vectors unchanged. The path's third control point is where
    // it starts to bend, yet row 2 is still expected without any turn.
    EXPECT_EQ(s->m_uKnots.m_values, path.m_knots.m_values);
    EXPECT_EQ(s->m_vKnots.m_values, profile.m_knots.m_values);
    // Rows 0 to 2: translated along the straight part.
    for (int a = 0; a <= 2; ++a)
        for (int k = 0; k < 4; ++k)
            ExpectPointNear(s->m_ctrlNet[a][k], profile.m_ctrlPoints[k] + QvVector(a, 0, 0), 1e-14);
    // Every row keeps the profile's shape: distances between its points are preserved.
    for (const auto& row : s->m_ctrlNet)
        for (int k = 1; k < 4; ++k)
            EXPECT_NEAR(row[k].Distance(row[0]), profile.m_ctrlPoints[k].Distance(profile.m_ctrlPoints[0]), 1e-12);
    // The last row stands across the path's last leg (along z): the profile's x = 0 plane turned
    // into a plane z = const.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(s->m_ctrlNet[4][k][2], 3.0, 1e-12);

    // Its two knots do fit one control point of degree 0, but a single point gives the path no
    // direction to orient the profile by.
    const QvBSplineCurve stub({0, 1}, {{0, 0, 0}}, 0, false);
    EXPECT_EQ(Surface(QvBSplineSurface::Sweep(&profile, &stub)), nullptr);
    EXPECT_EQ(Surface(QvBSplineSurface::Sweep(nullptr, &path)), nullptr);
    EXPECT_EQ(Surface(QvBSplineSurface::Sweep(&profile, nullptr)), nullptr);
}

TEST(BSplineSurfaceTest, TubeAroundAStraightPath)
{
    const QvBSplineCurve path({0, 0, 1, 1}, {{0, 0, 0}, {0, 0, 5}}, 1, false);
    const double r = 0.8;
    const QvCircle circle(QvPoint(0, 0, 0), r, QvVector(0, 0, 1));
    const Surface s(QvBSplineSurface::Tube(circle, &path));
    ASSERT_TRUE(s);
    ASSERT_TRUE(NetFinite(*s));
    // The straight path has degree 1 and passes it on to u, while the profile that stands for the
    // circle is cubic.
    EXPECT_EQ(s->m_uDegree, 1);
    EXPECT_EQ(s->m_vDegree, 3);
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 40; ++j)
        {
            const QvPoint p = s->Evaluate(i / 10.0, j / 40.0);
            // A polynomial cubic spline can only approximate a circle, hence the loose tolerance
            // on the radius. The height comes from the straight path and is held to 1e-12.
            EXPECT_NEAR(std::hypot(p[0], p[1]), r, 5e-3);
            EXPECT_NEAR(p[2], 5.0 * i / 10.0, 1e-12);
        }
    // The profile starts at centre + r e1, e1 = (1, 0, 0), and turns towards e2 = (0, 1, 0).
    ExpectPointNear(s->Evaluate(0.0, 0.0), QvPoint(r, 0, 0), 5e-3);
    // A short step from the start of the profile shows which way it turns: y grows if it heads
    // towards e2 and would fall if it ran the other way.
    EXPECT_GT(s->Evaluate(0.0, 0.05)[1], 0.0);
}

TEST(BSplineSurfaceTest, TubeProfileAxesForANormalAlongY)
{
    // n = (0, 1, 0): n.x is 0, so e1 = (1, 0, 0) and e2 = n x e1 = (0, 0, -1).
    const QvBSplineCurve path({0, 0, 1, 1}, {{0, 0, 0}, {0, 4, 0}}, 1, false);
    const QvCircle circle(QvPoint(0, 0, 0), 1.0, QvVector(0, 1, 0));
    const Surface s(QvBSplineSurface::Tube(circle, &path));
    ASSERT_TRUE(s);
    ExpectPointNear(s->Evaluate(0.0, 0.0), QvPoint(1, 0, 0), 5e-3);
    // Here e2 points along -z, so the same short step must lower z.
    EXPECT_LT(s->Evaluate(0.0, 0.05)[2], 0.0);
    EXPECT_EQ(Surface(QvBSplineSurface::Tube(circle, nullptr)), nullptr);
}

// ---------------------------------------------------------------- least squares

std::vector<QvPoint> HeightField(int nx, int ny, double (*z)(double, double))
{
    // The grid covers 8 by 5 units with both borders included, and y varies fastest. Both counts
    // must be at least 2, since each less one is a divisor.
    std::vector<QvPoint> pts;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
        {
            const double x = 8.0 * i / (nx - 1);
            const double y = 5.0 * j / (ny - 1);
            pts.emplace_back(x, y, z(x, y));
        }
    return pts;
}

TEST(BSplineSurfaceTest, FitPointsApproximatesASmoothHeightField)
{
    const std::vector<QvPoint> pts = HeightField(41, 31, [](double x, double y) {
        return 0.3 * std::sin(0.5 * x) * std::cos(0.4 * y);
    });
    const Surface s(QvBSplineSurface::FitPoints(pts));
    ASSERT_TRUE(s);
    // The net size is fixed by the fit, not by the data: 10 by 8 control points for these 41 by 31
    // points.
    EXPECT_EQ(s->m_ctrlNet.size(), 10u);
    EXPECT_EQ(s->m_ctrlNet[0].size(), 8u);
    // FitPoints receives points only, so there is no index list to store.
    EXPECT_TRUE(s->m_fitIndices.empty());
    ASSERT_EQ(s->m_uParams.size(), pts.size());
    double worst = 0.0;
    // Each point is compared with the surface at its own stored parameters. The true distance to
    // the surface can only be smaller, so the bound holds for that as well.
    for (std::size_t h = 0; h < pts.size(); ++h)
        worst = std::max(worst, s->Evaluate(s->m_uParams[h], s->m_vParams[h]).Distance(pts[h]));
    EXPECT_LT(worst, 1e-3);
}

TEST(BSplineSurfaceTest, LeastSquaresFitReproducesAPlaneExactly)
{
    // A bicubic spline space holds every bilinear function: the fit has no error to leave.
    qvtest::Rng rng(23);
    std::vector<QvPoint> pts;
    std::vector<double> us;
    std::vector<double> vs;
    for (int h = 0; h < 600; ++h)
    {
        const double u = qvtest::Uniform(rng, 0.0, 1.0);
        const double v = qvtest::Uniform(rng, 0.0, 1.0);
        // The setters map the smallest and largest drawn values to 0 and 1, so the stored
        // parameters differ slightly from u and v. That change is linear in each direction and
        // keeps a bilinear function bilinear, so an exact fit is still possible.
        us.push_back(2.0 + 3.0 * u); // mapped back onto [0, 1] by the setters
        vs.push_back(-1.0 + v);
        pts.emplace_back(u + 2 * v, 3 * u - v, 1 + u - 4 * v + 0.5 * u * v);
    }
    // The list and value given here are placeholders that a successful Fit must replace with its
    // own arguments.
    QvBSplineSurface s(pts, {7, 8}, 0.25);
    s.SetUParameters(us);
    s.SetVParameters(vs);
    ASSERT_TRUE(s.Fit({1, 2, 3}, 0.5));
    EXPECT_EQ(s.m_fitIndices, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(s.m_fitValue, 0.5);
    for (std::size_t h = 0; h < pts.size(); ++h)
        ExpectPointNear(s.Evaluate(s.m_uParams[h], s.m_vParams[h]), pts[h], 1e-9);
}

TEST(BSplineSurfaceTest, FitWithoutParametersTakesTheWholeFittedSurface)
{
    const std::vector<QvPoint> pts = HeightField(21, 17, [](double x, double y) {
        return 0.2 * std::sin(0.6 * x) + 0.1 * y;
    });
    const Surface fitted(QvBSplineSurface::FitPoints(pts));
    ASSERT_TRUE(fitted);
    // Neither parameter setter is called before Fit, unlike in the plane test, and that is what
    // makes Fit take over the result of fitting the bare points.
    QvBSplineSurface s(pts, {7, 8}, 0.25);
    ASSERT_TRUE(s.Fit({1, 2, 3}, 0.5));
    // Every field comes from the fitted surface, the caller's list and value as well.
    EXPECT_TRUE(s.m_fitIndices.empty());
    EXPECT_EQ(s.m_fitValue, fitted->m_fitValue);
    EXPECT_EQ(s.m_uParams, fitted->m_uParams);
    EXPECT_EQ(s.m_vParams, fitted->m_vParams);
    EXPECT_EQ(s.m_uKnots.m_values, fitted->m_uKnots.m_values);
    EXPECT_EQ(s.m_vKnots.m_values, fitted->m_vKnots.m_values);
    ASSERT_EQ(s.m_ctrlNet.size(), fitted->m_ctrlNet.size());
    // The tolerance is zero because both surfaces come from the same computation on the same
    // points.
    for (std::size_t i = 0; i < s.m_ctrlNet.size(); ++i)
        for (std::size_t j = 0; j < s.m_ctrlNet[i].size(); ++j)
            ExpectPointNear(s.m_ctrlNet[i][j], fitted->m_ctrlNet[i][j], 0.0);
    EXPECT_EQ(s.m_uDegree, 3);
    EXPECT_EQ(s.m_vDegree, 3);
}

TEST(BSplineSurfaceTest, FittingFailures)
{
    EXPECT_EQ(Surface(QvBSplineSurface::FitPoints({{0, 0, 0}, {1, 0, 0}})), nullptr);
    // Points on the border of a rectangle only: the inner control points have no data in their
    // support, and the normal matrix is singular.
    std::vector<QvPoint> ring;
    // Four sides with 40 points each trace the rectangle once. As t stays below 1, each corner
    // appears only as the start of its side and no point is repeated.
    for (int i = 0; i < 40; ++i)
    {
        const double t = i / 40.0;
        ring.emplace_back(10.0 * t, 0.0, 0.0);
        ring.emplace_back(10.0, 5.0 * t, 0.0);
        ring.emplace_back(10.0 * (1 - t), 5.0, 0.0);
        ring.emplace_back(0.0, 5.0 * (1 - t), 0.0);
    }
    EXPECT_EQ(Surface(QvBSplineSurface::FitPoints(ring)), nullptr);
    // Collinear points have no spread across the line.
    std::vector<QvPoint> line;
    // All points lie on y = 2x, so although there are plenty of them, no second direction can be
    // found for v.
    for (int i = 0; i < 50; ++i)
        line.emplace_back(i, 2.0 * i, 0.0);
    EXPECT_EQ(Surface(QvBSplineSurface::FitPoints(line)), nullptr);

    QvBSplineSurface two({{0, 0, 0}, {1, 1, 1}}, {4, 5}, 1.0);
    // A failed fit must leave the earlier index list and value alone, so the arguments 9 and 2.0
    // are not to be found afterwards.
    EXPECT_FALSE(two.Fit({9}, 2.0));
    EXPECT_EQ(two.m_fitIndices, (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(two.m_fitValue, 1.0);

    // Fewer points than control points: no knots, no fit, and a zero net of the asked size.
    QvBSplineSurface few({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {}, 0.0);
    // Both setters are called so that Fit works with the given parameters. Four points cannot
    // determine a net with ten rows.
    few.SetUParameters({0, 1, 0, 1});
    few.SetVParameters({0, 0, 1, 1});
    EXPECT_FALSE(few.Fit({}, 0.0));
    ASSERT_EQ(few.m_ctrlNet.size(), 10u);
    ExpectPointNear(few.m_ctrlNet[3][3], QvPoint(), 0.0);
}

TEST(BSplineSurfaceTest, ParameterSettersMapOntoTheUnitInterval)
{
    QvBSplineSurface s;
    // The smallest value goes to 0 and the largest to 1, in the order given: 3 becomes (3 - 2) /
    // (4 - 2) = 0.5.
    s.SetUParameters({2.0, 4.0, 3.0});
    EXPECT_EQ(s.m_uParams, (std::vector<double>{0.0, 1.0, 0.5}));
    // Equal values have no spread to divide by, and all of them become 0 instead of NaN.
    s.SetVParameters({5.0, 5.0});
    EXPECT_EQ(s.m_vParams, (std::vector<double>{0.0, 0.0}));
    s.SetVParameters({});
    EXPECT_TRUE(s.m_vParams.empty());
}

TEST(BSplineSurfaceTest, TransformMovesNetAndDataPointsOnlyWithANet)
{
    QvMatrix shift(4, 4);
    shift.SetIdentity();
    // The fourth column holds the translation, so this matrix moves every point by (1, 0, -2).
    shift[0][3] = 1.0;
    shift[2][3] = -2.0;

    // This surface has a data point but no control net, and Transform is expected to leave the
    // point where it is.
    QvBSplineSurface empty({{1, 1, 1}}, {}, 0.0);
    empty.Transform(shift);
    ExpectPointNear(empty.m_dataPoints[0], QvPoint(1, 1, 1), 0.0);

    QvBSplineSurface s = Patch([](int i, int j) { return static_cast<double>(i + j); });
    s.m_dataPoints = {{1, 1, 1}};
    // Taken before Transform, which changes the net in place.
    const QvPoint before = s.Evaluate(0.3, 0.7);
    s.Transform(shift);
    ExpectPointNear(s.m_dataPoints[0], QvPoint(2, 1, -1), 1e-15);
    // The basis functions sum to 1 at every parameter, so shifting all control points shifts each
    // surface point by the same vector.
    ExpectPointNear(s.Evaluate(0.3, 0.7), before + QvVector(1, 0, -2), 1e-14);
}

} // namespace
