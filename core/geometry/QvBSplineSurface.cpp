// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/geometry/QvBSplineSurface.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvCircle.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvNurbsHelper.h"
#include "core/geometry/QvPlane.h"

namespace {

using Curve = std::unique_ptr<QvBSplineCurve>;
using Net = std::vector<std::vector<QvPoint>>;

bool IsFinite(const QvPoint& p)
{
    return std::isfinite(p.m_coord[0]) && std::isfinite(p.m_coord[1]) && std::isfinite(p.m_coord[2]);
}

// Final gate of FromBoundaryCurves, Skin and Sweep: one NaN or infinite coordinate makes them
// return null instead of a surface. An empty net passes, so the size checks have to come earlier.
bool NetFinite(const Net& net)
{
    for (const auto& row : net)
        for (const QvPoint& p : row)
            if (!IsFinite(p))
                return false;
    return true;
}

// sum over l of N[l] * row[l], accumulated from the origin in the order of l.
inline void AddRow(const double* N, const QvPoint* row, int q, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    for (int l = 0; l <= q; ++l)
    {
        out[0] += N[l] * row[l].m_coord[0];
        out[1] += N[l] * row[l].m_coord[1];
        out[2] += N[l] * row[l].m_coord[2];
    }
}

// sum over k of Nu[k] * (sum over l of Nv[l] * P[su-p+k][sv-q+l]): the inner sum first, for each k.
inline void TensorSum(const double* Nu, const double* Nv, const std::vector<QvPoint>* rows, int p, int q, int col,
                      double out[3])
{
    // Nu and Nv need not be plain basis values: EvaluateDerivatives passes rows of its derivative
    // tables, and the same double sum then gives a partial derivative. The caller has already
    // advanced rows to the first row of the span; col does the same for the columns.
    out[0] = out[1] = out[2] = 0.0;
    for (int k = 0; k <= p; ++k)
    {
        double inner[3];
        AddRow(Nv, rows[k].data() + col, q, inner);
        out[0] += Nu[k] * inner[0];
        out[1] += Nu[k] * inner[1];
        out[2] += Nu[k] * inner[2];
    }
}

// S(u, v) from the spans. FP, FQ > 0 fix the degrees at compile time (stack buffers, unrolled loops);
// 0 takes them at run time.
template <int FP, int FQ>
QvPoint EvaluateKernel(const double* Uu, const double* Uv, const std::vector<QvPoint>* rows, int p, int q, int su,
                       int sv, double u, double v)
{
    double out[3];
    if constexpr (FP > 0 && FQ > 0)
    {
        double Nu[FP + 1];
        double Nv[FQ + 1];
        // One work area serves both BasisValues calls because the first has finished with it
        // before the second starts. It is sized by the larger degree, which is 8 doubles for the
        // bicubic case.
        double work[2 * (std::max(FP, FQ) + 1)];
        qvnurbs::BasisValues(Uu, FP, su, u, Nu, work);
        qvnurbs::BasisValues(Uv, FQ, sv, v, Nv, work);
        TensorSum(Nu, Nv, rows, FP, FQ, sv - FQ, out);
    }
    else
    {
        qvnurbs::Scratch scratch;
        const std::size_t P1 = static_cast<std::size_t>(p) + 1;
        const std::size_t Q1 = static_cast<std::size_t>(q) + 1;
        // A single block is carved into Nu, Nv and work. For p = 3 and q = 2 it holds 4 + 3 + 8 =
        // 15 doubles, with Nv starting at 4 and work at 7. The pointers are good only while
        // scratch lives.
        double* Nu = scratch.Get(P1 + Q1 + 2 * std::max(P1, Q1));
        double* Nv = Nu + P1;
        double* work = Nv + Q1;
        qvnurbs::BasisValues(Uu, p, su, u, Nu, work);
        qvnurbs::BasisValues(Uv, q, sv, v, Nv, work);
        TensorSum(Nu, Nv, rows, p, q, sv - q, out);
    }
    return QvPoint(out[0], out[1], out[2]);
}

// The straight cubic from a to b with uniform speed (inner control points at the thirds).
Curve StraightCubic(const QvPoint& a, const QvPoint& b)
{
    QvVector dir = b - a;
    dir.Normalize();
    return Curve(QvBSplineCurve::FromEndTangents(a, b, dir, dir));
}

// Gives c every knot of target that it lacks, multiplicities included. False when an insertion is
// refused (a value outside the domain, or beyond multiplicity p).
bool InsertMissing(QvBSplineCurve& c, const std::vector<double>& target)
{
    // The list is taken as a copy before the first insertion, since each insertion changes the
    // knots it was computed from. When one is refused, c keeps the knots that went in before it,
    // so callers should work on curves they can discard.
    const std::vector<double> missing = qvknots::MissingKnots(c.m_knots.m_values, target);
    for (double x : missing)
        if (!c.InsertKnot(true, x))
            return false;
    return true;
}

// Both curves get the knots of the other; true when they then share one knot vector (within 1e-7).
bool MakePairCompatible(QvBSplineCurve& a, QvBSplineCurve& b)
{
    // The order matters: b first takes what it lacks from a, then a is filled from the already
    // merged b. With interior knots {0.3} in a and {0.5} in b, b becomes {0.3, 0.5} and a then
    // gains 0.5. Only the counts are compared afterwards, not the values.
    if (!InsertMissing(b, a.m_knots.m_values) || !InsertMissing(a, b.m_knots.m_values))
        return false;
    return a.m_ctrlPoints.size() == b.m_ctrlPoints.size() && a.m_knots.Size() == b.m_knots.Size();
}

// Compares knot by knot with the tolerance of IsZero, so vectors that pass may still differ in
// their last digits. Skin relies on this when it gives the knots of the first curve to the whole
// surface.
bool SameKnots(const QvKnotVector& a, const QvKnotVector& b)
{
    if (a.Size() != b.Size())
        return false;
    for (std::int32_t i = 0; i < a.Size(); ++i)
        if (!IsZero(a[i] - b[i]))
            return false;
    return true;
}

// Maps values linearly so that the smallest becomes 0 and the largest 1, keeping their order: {2,
// 6, 3} gives {0, 1, 0.25}. The order must survive because entry i belongs to data point i. Empty
// input gives an empty list, which Fit reads as no parameters set.
void MapToUnit(const std::vector<double>& t, std::vector<double>& out)
{
    out.assign(t.size(), 0.0);
    if (t.empty())
        return;
    const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
    const double range = *hi - *lo;
    // Values without spread have no place on [0, 1] to map to: they all stay at 0.
    if (!(range > 0.0) || !std::isfinite(range))
        return;
    for (std::size_t i = 0; i < t.size(); ++i)
        out[i] = (t[i] - *lo) / range;
}

} // namespace

// ---------------------------------------------------------------- construction

QvBSplineSurface::QvBSplineSurface() : m_uDegree(-1), m_vDegree(-1), m_fitValue(0.0) {}

// Stores the data only. The degrees stay at -1 and the net stays empty, so CanEvaluate is false
// until a fit has succeeded.
QvBSplineSurface::QvBSplineSurface(const std::vector<QvPoint>& dataPoints, const std::vector<std::int32_t>& fitIndices,
                                   double fitValue)
    : m_uDegree(-1), m_vDegree(-1), m_dataPoints(dataPoints), m_fitIndices(fitIndices), m_fitValue(fitValue)
{
}

// The full consistency check: at least degree + 1 control points each way, rows of equal length,
// and control points + degree + 1 knots. Ten rows of degree 3 need 14 u knots. Code that walks the
// whole net depends on this, as the iso-curves do.
bool QvBSplineSurface::CanEvaluate() const
{
    const int p = m_uDegree;
    const int q = m_vDegree;
    const std::size_t nu = m_ctrlNet.size();
    if (p < 0 || q < 0 || nu < static_cast<std::size_t>(p) + 1)
        return false;
    // Calling front() is allowed here because the test above has established at least p + 1 rows,
    // and p is not negative.
    const std::size_t nv = m_ctrlNet.front().size();
    if (nv < static_cast<std::size_t>(q) + 1)
        return false;
    for (const auto& row : m_ctrlNet)
        if (row.size() != nv)
            return false;
    return m_uKnots.m_values.size() == nu + static_cast<std::size_t>(p) + 1 &&
           m_vKnots.m_values.size() == nv + static_cast<std::size_t>(q) + 1;
}

// Discards the old net and sets up an nu by nv net of default points; negative counts become zero.
// The knot vectors only get their length here, so the caller must still assign or compute their
// values before evaluating.
void QvBSplineSurface::Allocate(std::int32_t p, std::int32_t q, std::int32_t nu, std::int32_t nv)
{
    m_uDegree = p;
    m_vDegree = q;
    m_ctrlNet.clear();
    m_ctrlNet.assign(static_cast<std::size_t>(std::max(nu, 0)),
                     std::vector<QvPoint>(static_cast<std::size_t>(std::max(nv, 0))));
    m_uKnots.Resize(p + nu + 1);
    m_vKnots.Resize(q + nv + 1);
}

// ---------------------------------------------------------------- evaluation

QvPoint QvBSplineSurface::Evaluate(double u, double v) const
{
    // The cheap part of CanEvaluate here; the rows the spans touch are checked below.
    const int p = m_uDegree;
    const int q = m_vDegree;
    const std::size_t nu = m_ctrlNet.size();
    if (p < 0 || q < 0 || nu < static_cast<std::size_t>(p) + 1 ||
        m_uKnots.m_values.size() != nu + static_cast<std::size_t>(p) + 1)
        return QvPoint();
    const std::size_t nv = m_ctrlNet.front().size();
    if (nv < static_cast<std::size_t>(q) + 1 || m_vKnots.m_values.size() != nv + static_cast<std::size_t>(q) + 1)
        return QvPoint();
    const double* Uu = m_uKnots.m_values.data();
    const double* Uv = m_vKnots.m_values.data();
    // The domain runs from knot p to knot nu, not from the first knot to the last. With degree 3
    // and 10 rows it is U[3] to U[10] out of 14 knots. Clamping first keeps the span, and with it
    // the p + 1 rows read below, inside the net.
    u = std::clamp(u, Uu[p], Uu[nu]);
    v = std::clamp(v, Uv[q], Uv[nv]);
    const int su = m_uKnots.FindSpan(p, u);
    const int sv = m_vKnots.FindSpan(q, v);
    const std::vector<QvPoint>* rows = m_ctrlNet.data() + (su - p);
    for (int k = 0; k <= p; ++k)
        if (rows[k].size() != nv)
            return QvPoint();
    // Bicubic surfaces get the fixed-size kernel, which needs no scratch block. These are what
    // FromBoundaryCurves and the least-squares fit produce. Both kernels compute the same sums, so
    // a change to one must be made in the other.
    if (p == 3 && q == 3)
        return EvaluateKernel<3, 3>(Uu, Uv, rows, 3, 3, su, sv, u, v);
    return EvaluateKernel<0, 0>(Uu, Uv, rows, p, q, su, sv, u, v);
}

bool QvBSplineSurface::GetPoint(QvPoint& out, const double* u, const double* v) const
{
    // The comparisons are negated so that NaN, for which every comparison is false, is turned away
    // together with values outside 0 to 1. Evaluate, by contrast, clamps to the knot domain.
    if (!u || !v || !(*u >= 0.0 && *u <= 1.0) || !(*v >= 0.0 && *v <= 1.0))
    {
        out = QvPoint();
        return false;
    }
    out = Evaluate(*u, *v);
    return true;
}

bool QvBSplineSurface::EvaluateDerivatives(std::int32_t a, std::int32_t b, QvPoint& out, QvVector* D, double u,
                                           double v) const
{
    // D must have room for a * b vectors and holds only mixed derivatives: entry (i - 1) * b + (j
    // - 1) is the i-th in u and j-th in v, both counted from 1. With a = b = 2 the order is uv,
    // uvv, uuv, uuvv. The point and D are cleared before the check, so they are defined even when
    // false is returned.
    a = std::max(a, 0);
    b = std::max(b, 0);
    out = QvPoint();
    for (int i = 0; i < a * b; ++i)
        D[i].SetZero();
    if (!CanEvaluate())
        return false;
    const int p = m_uDegree;
    const int q = m_vDegree;
    const int nu = static_cast<int>(m_ctrlNet.size());
    const int nv = static_cast<int>(m_ctrlNet.front().size());
    const double* Uu = m_uKnots.m_values.data();
    const double* Uv = m_vKnots.m_values.data();
    u = std::clamp(u, Uu[p], Uu[nu]);
    v = std::clamp(v, Uv[q], Uv[nv]);
    const int su = m_uKnots.FindSpan(p, u);
    const int sv = m_vKnots.FindSpan(q, v);
    // Derivatives above the degree are zero and already in place.
    const int au = std::min(a, p);
    const int bv = std::min(b, q);
    const std::size_t P1 = static_cast<std::size_t>(p) + 1;
    const std::size_t Q1 = static_cast<std::size_t>(q) + 1;
    // Each table stores one row per derivative order, starting at order 0, with degree + 1 entries
    // in a row. For p = 3 and au = 2 that makes 4 * 3 = 12 doubles.
    const std::size_t du = P1 * static_cast<std::size_t>(au + 1);
    const std::size_t dv = Q1 * static_cast<std::size_t>(bv + 1);
    qvnurbs::Scratch scratch;
    double* Du = scratch.Get(du + dv + static_cast<std::size_t>(qvnurbs::BasisWorkSize(std::max(p, q))));
    double* Dv = Du + du;
    double* work = Dv + dv;
    qvnurbs::BasisDerivatives(Uu, p, su, au, u, Du, work);
    qvnurbs::BasisDerivatives(Uv, q, sv, bv, v, Dv, work);
    const std::vector<QvPoint>* rows = m_ctrlNet.data() + (su - p);
    double s[3];
    // Row 0 of both tables holds the plain basis values, so this first sum is the surface point
    // itself.
    TensorSum(Du, Dv, rows, p, q, sv - q, s);
    out = QvPoint(s[0], s[1], s[2]);
    for (int i = 1; i <= au; ++i)
        for (int j = 1; j <= bv; ++j)
        {
            TensorSum(Du + static_cast<std::size_t>(i) * P1, Dv + static_cast<std::size_t>(j) * Q1, rows, p, q,
                      sv - q, s);
            // The stride is the requested b, not the limited bv, so the layout does not depend on
            // the degree. With b = 4 and q = 3, the second u order starts at D[4], while D[3]
            // keeps the zero set at the start.
            D[(i - 1) * b + (j - 1)] = QvVector(s[0], s[1], s[2]);
        }
    return true;
}

bool QvBSplineSurface::EvaluateDerivatives(std::int32_t a, std::int32_t b, QvPoint& out, std::vector<QvVector>& D,
                                           double u, double v) const
{
    // Sizing D here meets the room requirement of the pointer version, which writes a * b entries
    // without knowing the capacity. Negative orders count as zero and give an empty list.
    D.assign(static_cast<std::size_t>(std::max(a, 0)) * static_cast<std::size_t>(std::max(b, 0)), QvVector());
    return EvaluateDerivatives(a, b, out, D.data(), u, v);
}

// ---------------------------------------------------------------- iso-curves

QvBSplineCurve* QvBSplineSurface::GetUIsoCurve(const double* pv) const
{
    // Fixes v and returns a curve that runs in u, with the u knots and u degree of the surface.
    // The result is allocated with new and belongs to the caller; a null, NaN or out-of-range
    // parameter gives null.
    if (!pv || !(*pv >= 0.0 && *pv <= 1.0) || !CanEvaluate())
        return nullptr;
    const int q = m_vDegree;
    const int nv = static_cast<int>(m_ctrlNet.front().size());
    const double* Uv = m_vKnots.m_values.data();
    const double v = std::clamp(*pv, Uv[q], Uv[nv]);
    const int sv = m_vKnots.FindSpan(q, v);
    qvnurbs::Scratch scratch;
    // The block holds q + 1 basis values followed by 2 * (q + 1) doubles of work space, 12 in all
    // for a cubic.
    double* Nv = scratch.Get(3 * (static_cast<std::size_t>(q) + 1));
    qvnurbs::BasisValues(Uv, q, sv, v, Nv, Nv + q + 1);
    // Each row evaluated as a curve in v: the same basis for every row.
    std::vector<QvPoint> points;
    points.reserve(m_ctrlNet.size());
    for (const auto& row : m_ctrlNet)
    {
        double s[3];
        AddRow(Nv, row.data() + (sv - q), q, s);
        points.emplace_back(s[0], s[1], s[2]);
    }
    return new QvBSplineCurve(m_uKnots.m_values, points, m_uDegree, false);
}

QvBSplineCurve* QvBSplineSurface::GetVIsoCurve(const double* pu) const
{
    // The counterpart of GetUIsoCurve: u is fixed and the new curve, again owned by the caller,
    // runs in v.
    if (!pu || !(*pu >= 0.0 && *pu <= 1.0) || !CanEvaluate())
        return nullptr;
    const int p = m_uDegree;
    const int nu = static_cast<int>(m_ctrlNet.size());
    const int nv = static_cast<int>(m_ctrlNet.front().size());
    const double* Uu = m_uKnots.m_values.data();
    const double u = std::clamp(*pu, Uu[p], Uu[nu]);
    const int su = m_uKnots.FindSpan(p, u);
    qvnurbs::Scratch scratch;
    double* Nu = scratch.Get(3 * (static_cast<std::size_t>(p) + 1));
    qvnurbs::BasisValues(Uu, p, su, u, Nu, Nu + p + 1);
    std::vector<QvPoint> points;
    points.reserve(static_cast<std::size_t>(nv));
    for (int j = 0; j < nv; ++j)
    {
        double s[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k <= p; ++k)
        {
            // A column is not contiguous in memory, because every row is its own vector. AddRow
            // therefore cannot be used, and the sum steps through the p + 1 rows of the span.
            const QvPoint& P = m_ctrlNet[static_cast<std::size_t>(su - p + k)][static_cast<std::size_t>(j)];
            s[0] += Nu[k] * P.m_coord[0];
            s[1] += Nu[k] * P.m_coord[1];
            s[2] += Nu[k] * P.m_coord[2];
        }
        points.emplace_back(s[0], s[1], s[2]);
    }
    return new QvBSplineCurve(m_vKnots.m_values, points, m_vDegree, false);
}

// ---------------------------------------------------------------- constructions from curves

QvBSplineSurface* QvBSplineSurface::FromBoundaryCurves(const QvBSplineCurve* c0, const QvBSplineCurve* c1,
                                                       const QvBSplineCurve* c2, const QvBSplineCurve* c3)
{
    const QvBSplineCurve* inputs[4] = {c0, c1, c2, c3};
    for (const QvBSplineCurve* c : inputs)
    {
        // The three terms are combined entry by entry from straight cubics: only cubic boundaries
        // give nets of one size.
        if (!c || c->m_degree != 3 || !c->CanEvaluate())
            return nullptr;
    }
    // Knot insertion changes a curve, so all the work is done on copies and the four inputs stay
    // as they were.
    QvBSplineCurve G0(*c0);
    QvBSplineCurve G1(*c1);
    QvBSplineCurve G2(*c2);
    QvBSplineCurve G3(*c3);
    if (!MakePairCompatible(G0, G2) || !MakePairCompatible(G1, G3))
        return nullptr;
    // Inserting a knot adds a control point without changing the curve's shape. If all nine values
    // 0.1 to 0.9 go in, a cubic with 4 control points ends up with 13. A refusal is ignored
    // because the pairs are matched again below.
    for (int k = 1; k <= 9; ++k)
    {
        const double t = k * 0.1;
        static_cast<void>(G0.InsertKnot(false, t));
        static_cast<void>(G2.InsertKnot(false, t));
        static_cast<void>(G1.InsertKnot(false, t));
        static_cast<void>(G3.InsertKnot(false, t));
    }
    // A refinement value that one side holds exactly and the other only within 1e-7 went into one of
    // them alone: bring the pairs together again.
    if (!MakePairCompatible(G0, G2) || !MakePairCompatible(G1, G3))
        return nullptr;

    // The sizes are read only now, after the last insertion. Every straight line built below must
    // reach exactly one of them, or the three terms could not be added entry by entry.
    const std::size_t m0 = G0.m_ctrlPoints.size();
    const std::size_t m1 = G1.m_ctrlPoints.size();

    auto surface = std::make_unique<QvBSplineSurface>();
    // Index i runs along c1 and c3, index j along c0 and c2. So c1 lies at v = 0 and c3 at v = 1,
    // while c0 lies at u = 0 and c2 at u = 1. Opposite curves must run in the same direction, or
    // the surface twists.
    surface->m_uDegree = G1.m_degree;
    surface->m_vDegree = G0.m_degree;
    surface->m_uKnots = G1.m_knots;
    surface->m_vKnots = G0.m_knots;
    // P[i][j] = R1[i][j] + R2[j][i] - R3[i][j], summed into the net term by term.
    Net& P = surface->m_ctrlNet;
    P.assign(m1, std::vector<QvPoint>(m0));

    // R1: ruled between v = 0 and v = 1, refined to the v knots.
    Curve F;
    for (std::size_t i = 0; i < m1; ++i)
    {
        Curve line = StraightCubic(G1.m_ctrlPoints[i], G3.m_ctrlPoints[i]);
        if (!InsertMissing(*line, G0.m_knots.m_values) || line->m_ctrlPoints.size() != m0)
            return nullptr;
        P[i] = line->m_ctrlPoints;
        if (i == 0)
            F = std::move(line);
    }
    // R2: ruled between u = 0 and u = 1, refined to the u knots.
    Curve E0;
    Curve E1;
    for (std::size_t j = 0; j < m0; ++j)
    {
        Curve line = StraightCubic(G0.m_ctrlPoints[j], G2.m_ctrlPoints[j]);
        if (!InsertMissing(*line, G1.m_knots.m_values) || line->m_ctrlPoints.size() != m1)
            return nullptr;
        for (std::size_t i = 0; i < m1; ++i)
            P[i][j] += line->m_ctrlPoints[i];
        if (j == 0)
            E0 = std::make_unique<QvBSplineCurve>(*line);
        // The move has to come after the points were added to P and after the possible copy into
        // E0, since line is left empty by it.
        if (j == m0 - 1)
            E1 = std::move(line);
    }
    // R3: the bilinear corner term.
    for (std::size_t i = 0; i < m1; ++i)
    {
        // E0 and E1 are the lines at v = 0 and v = 1, and both were drawn between c0 and c2. The
        // corners subtracted here are thus the ends of those two curves. The ends of c1 and c3
        // have to coincide with them for the sides along c0 and c2 to be met.
        Curve line = StraightCubic(E0->m_ctrlPoints[i], E1->m_ctrlPoints[i]);
        if (!InsertMissing(*line, F->m_knots.m_values) || line->m_ctrlPoints.size() != m0)
            return nullptr;
        for (std::size_t j = 0; j < m0; ++j)
            P[i][j] -= line->m_ctrlPoints[j];
    }
    if (!NetFinite(surface->m_ctrlNet))
        return nullptr;
    return surface.release();
}

QvBSplineSurface* QvBSplineSurface::Skin(const std::vector<QvBSplineCurve*>& curves)
{
    const std::size_t K = curves.size();
    if (K < 2)
        return nullptr;
    for (const QvBSplineCurve* c : curves)
        if (!c || !c->CanEvaluate() || c->m_degree < 1)
            return nullptr;
    // This may add knots to the caller's own curves, since they are passed as pointers and not
    // copied. It therefore has to run before any control point count is read.
    if (!QvNurbsHelper::AreCompatible(curves))
        return nullptr;
    // Compatibility adds values but never multiplicity: curves that still differ give rows of
    // different lengths, which no net holds.
    const QvBSplineCurve& head = *curves.front();
    for (const QvBSplineCurve* c : curves)
        if (c->m_ctrlPoints.size() != head.m_ctrlPoints.size() || !SameKnots(c->m_knots, head.m_knots))
            return nullptr;

    const std::size_t n = head.m_ctrlPoints.size();
    // The degree across the curves is limited by their number: two curves give a linear surface,
    // three a quadratic one, four or more a cubic one.
    const int q = static_cast<int>(std::min<std::size_t>(K - 1, 3));
    const int nv = static_cast<int>(K);
    auto surface = std::make_unique<QvBSplineSurface>();
    surface->Allocate(head.m_degree, q, static_cast<std::int32_t>(n), nv);
    // The net is filled transposed: row j collects the j-th control point of every curve. These
    // are at first points to interpolate; the solve at the end replaces them in place with control
    // points.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < K; ++i)
            surface->m_ctrlNet[j][i] = curves[i]->m_ctrlPoints[j];
    surface->m_uKnots = head.m_knots;

    // Skinning parameters: the chord-length parameters of the rows, averaged.
    std::vector<double> w(K, 0.0);
    std::vector<double> u;
    for (std::size_t j = 0; j < n; ++j)
    {
        u.clear();
        QvNurbsHelper::ChordLengthParameters(surface->m_ctrlNet[j], false, u);
        for (std::size_t k = 0; k < K; ++k)
            w[k] += u[k];
    }
    // The ends are set to exactly 0 and 1 instead of being averaged, so that the first and last
    // curve sit on the borders. Only inner parameters are divided: if two rows give 0.4 and 0.6
    // for the middle curve, it gets 0.5. With two curves there is nothing to average.
    w[0] = 0.0;
    if (K >= 3)
        for (std::size_t k = 1; k + 1 < K; ++k)
            w[k] = w[k] / static_cast<double>(n);
    w[K - 1] = 1.0;
    // The knots are derived from w, so this must follow the averaging. The matrix rows below use
    // the same w, which ties curve k to parameter w[k].
    surface->m_vKnots.SetForInterpolation(w, q, false);

    // Every row interpolates its K points at the same parameters with the same knots: one
    // factorisation serves them all. (Three curves are solved too, so that the middle one is met.)
    QvMatrix A(nv, nv);
    std::vector<double> N(static_cast<std::size_t>(3 * (q + 1)));
    for (int k = 0; k < nv; ++k)
    {
        const int span = surface->m_vKnots.FindSpan(q, w[static_cast<std::size_t>(k)]);
        qvnurbs::BasisValues(surface->m_vKnots.m_values.data(), q, span, w[static_cast<std::size_t>(k)], N.data(),
                             N.data() + q + 1);
        for (int l = 0; l <= q; ++l)
            A[k][span - q + l] = N[static_cast<std::size_t>(l)];
    }
    std::vector<int> pivots(static_cast<std::size_t>(nv), 0);
    if (!A.LUDecompose(pivots))
        return nullptr;
    // The decomposition has overwritten A and recorded its row exchanges in pivots, so both are
    // needed together here. Each row supplies its K points as the right-hand side and receives K
    // control points in return.
    for (auto& row : surface->m_ctrlNet)
        if (!A.LUBackSubstitutePoints(pivots, row))
            return nullptr;
    if (!NetFinite(surface->m_ctrlNet))
        return nullptr;
    return surface.release();
}

QvBSplineSurface* QvBSplineSurface::Sweep(const QvBSplineCurve* profile, const QvBSplineCurve* path)
{
    if (!profile || !path || !profile->CanEvaluate() || !path->CanEvaluate() || path->m_ctrlPoints.size() < 2)
        return nullptr;
    const std::vector<QvPoint>& Q = path->m_ctrlPoints;
    const std::size_t nu = Q.size();
    const std::size_t nv = profile->m_ctrlPoints.size();
    auto surface = std::make_unique<QvBSplineSurface>();
    surface->Allocate(path->m_degree, profile->m_degree, static_cast<std::int32_t>(nu), static_cast<std::int32_t>(nv));
    surface->m_uKnots = path->m_knots;
    surface->m_vKnots = profile->m_knots;
    // The profile becomes the first row exactly as given; it is not moved to the start of the
    // path. Its offset from Q[0] is carried along the whole sweep, so the caller has to place it.
    surface->m_ctrlNet[0] = profile->m_ctrlPoints;
    // For a = 1 the previous and the current leg are both Q[1] - Q[0], so the first matrix is
    // built from two equal vectors. From then on d trails one leg behind dn.
    QvVector d = Q[1] - Q[0];
    for (std::size_t a = 1; a < nu; ++a)
    {
        const QvVector dn = Q[a] - Q[a - 1];
        const QvMatrix R(d, dn);
        // Each row is built from the one before it: its offsets from the previous path point are
        // multiplied by R and attached to the next path point. The rows therefore have to be made
        // in order. The references stay valid because the net is not resized in the loop.
        const std::vector<QvPoint>& prev = surface->m_ctrlNet[a - 1];
        std::vector<QvPoint>& row = surface->m_ctrlNet[a];
        for (std::size_t k = 0; k < nv; ++k)
            row[k] = Q[a] + R * (prev[k] - Q[a - 1]);
        d = dn;
    }
    // One check after the loop is enough, because a non-finite value in one row carries over into
    // the rows built from it.
    if (!NetFinite(surface->m_ctrlNet))
        return nullptr;
    return surface.release();
}

QvBSplineSurface* QvBSplineSurface::Tube(const QvCircle& circle, const QvBSplineCurve* path)
{
    if (!path || !path->CanEvaluate() || path->m_ctrlPoints.size() < 2)
        return nullptr;
    const QvVector& n = circle.m_normal;
    QvVector e1(1.0, 0.0, 0.0);
    if (!(std::fabs(n[0]) < 1e-7))
    {
        // This vector is perpendicular to n because -n[1] * n[0] + n[0] * n[1] = 0, and it cannot
        // be zero because n[0] is not. A normal of (0.6, 0.8, 0) gives e1 = (-0.8, 0.6, 0) and e2
        // = (0, 0, 1). When n[0] is practically zero, the x axis is already perpendicular.
        e1 = QvVector(-n[1], n[0], 0.0);
        e1.Normalize();
    }
    QvVector e2 = n.Cross(e1);
    e2.Normalize();
    std::vector<QvPoint> points;
    points.reserve(40);
    const double r = circle.m_radius;
    // Forty points at steps of 9 degrees, the last at 351. The starting point is not repeated, as
    // the fit is told that the curve is closed.
    for (int k = 0; k < 40; ++k)
    {
        const double t = k * kQvPi / 20.0;
        points.push_back(circle.m_centre + e1 * (r * std::cos(t)) + e2 * (r * std::sin(t)));
    }
    const Curve profile(QvBSplineCurve::Fit(points, {}, true, 1e-5));
    if (!profile)
        return nullptr;
    // The profile is released when this function returns; the surface can outlive it because Sweep
    // copies its points and knots.
    return Sweep(profile.get(), path);
}

// ---------------------------------------------------------------- least-squares surface

void QvBSplineSurface::SetUParameters(const std::vector<double>& t) { MapToUnit(t, m_uParams); }

void QvBSplineSurface::SetVParameters(const std::vector<double>& t) { MapToUnit(t, m_vParams); }

// Sorts copies, since the knots are computed from ascending values while the stored parameters
// must stay paired with the data points by index. The degrees and the size of the net have to be
// set beforehand, which LeastSquaresFit does through Allocate.
void QvBSplineSurface::SetupKnots()
{
    const auto nu = static_cast<std::int32_t>(m_ctrlNet.size());
    const auto nv = static_cast<std::int32_t>(m_ctrlNet.empty() ? 0 : m_ctrlNet.front().size());
    std::vector<double> u = m_uParams;
    std::vector<double> v = m_vParams;
    std::sort(u.begin(), u.end());
    std::sort(v.begin(), v.end());
    m_uKnots.SetForApproximation(u, nu, m_uDegree);
    m_vKnots.SetForApproximation(v, nv, m_vDegree);
}

void QvBSplineSurface::CollocationMatrix(QvMatrix& N, std::vector<std::vector<std::int32_t>>& lists, std::int32_t nu,
                                         std::int32_t nv) const
{
    // The shortest of the three lists sets the number of rows, so that no parameter is read past
    // its end. LeastSquaresFit has already required equal lengths.
    const std::size_t m = std::min({m_dataPoints.size(), m_uParams.size(), m_vParams.size()});
    const int p = m_uDegree;
    const int q = m_vDegree;
    nu = std::max(nu, 0);
    nv = std::max(nv, 0);
    N.Create(static_cast<std::int32_t>(m), nu * nv);
    lists.assign(static_cast<std::size_t>(nu) * static_cast<std::size_t>(nv), {});
    // Knots that do not fit the net have no basis to tabulate.
    if (p < 0 || q < 0 || nu < p + 1 || nv < q + 1 || m_uKnots.Size() != nu + p + 1 || m_vKnots.Size() != nv + q + 1)
        return;
    qvnurbs::Scratch scratch;
    const std::size_t P1 = static_cast<std::size_t>(p) + 1;
    const std::size_t Q1 = static_cast<std::size_t>(q) + 1;
    double* Nu = scratch.Get(P1 + Q1 + 2 * std::max(P1, Q1));
    double* Nv = Nu + P1;
    double* work = Nv + Q1;
    const double* Uu = m_uKnots.m_values.data();
    const double* Uv = m_vKnots.m_values.data();
    for (std::size_t h = 0; h < m; ++h)
    {
        const double u = std::clamp(m_uParams[h], Uu[p], Uu[nu]);
        const double v = std::clamp(m_vParams[h], Uv[q], Uv[nv]);
        const int su = m_uKnots.FindSpan(p, u);
        const int sv = m_vKnots.FindSpan(q, v);
        qvnurbs::BasisValues(Uu, p, su, u, Nu, work);
        qvnurbs::BasisValues(Uv, q, sv, v, Nv, work);
        double* row = N[static_cast<int>(h)];
        for (int i = su - p; i <= su; ++i)
            for (int j = sv - q; j <= sv; ++j)
            {
                // Control point (i, j) owns column i * nv + j: with nv = 8, point (2, 3) is column
                // 19. LeastSquaresFit uses the same formula to put the solution back into the net.
                const int col = i * nv + j;
                row[col] = Nu[i - (su - p)] * Nv[j - (sv - q)];
                // Records which data points touch this column. As h only grows, each list is
                // ascending and free of duplicates, and LeastSquaresFit depends on that when it
                // takes front() and back() as the limits.
                lists[static_cast<std::size_t>(col)].push_back(static_cast<std::int32_t>(h));
            }
    }
}

bool QvBSplineSurface::LeastSquaresFit(std::int32_t nu, std::int32_t nv)
{
    // The net is replaced before anything is checked, so after a false result the former control
    // points are gone. The new ones are written only once a finite solution exists.
    Allocate(m_uDegree, m_vDegree, nu, nv);
    const std::size_t m = m_dataPoints.size();
    if (m_uDegree < 0 || m_vDegree < 0 || nu < m_uDegree + 1 || nv < m_vDegree + 1 || m_uParams.size() != m ||
        m_vParams.size() != m)
        return false;
    SetupKnots();
    // Fewer parameters than control points leave the knot rule without knots.
    if (m_uKnots.Size() != nu + m_uDegree + 1 || m_vKnots.Size() != nv + m_vDegree + 1)
        return false;

    QvMatrix N;
    std::vector<std::vector<std::int32_t>> lists;
    CollocationMatrix(N, lists, nu, nv);
    const int cols = nu * nv;
    // Solves the normal equations: A is N transposed times N, and B is N transposed times the data
    // points. A 10 by 8 net gives an 80 by 80 system with three right-hand sides, one per
    // coordinate.
    QvMatrix A(cols, cols);
    for (int j = 0; j < cols; ++j)
    {
        const auto& lj = lists[static_cast<std::size_t>(j)];
        if (lj.empty())
            continue;
        for (int k = 0; k < cols; ++k)
        {
            const auto& lk = lists[static_cast<std::size_t>(k)];
            if (lk.empty())
                continue;
            // A product can be non-zero only where both columns have entries, so the sum is
            // limited to the overlap of their ranges. Lists {2, 5, 9} and {4, 9, 12} give h from 4
            // to 9. If they do not overlap, the loop does not run and the entry is 0.
            const int from = std::max(lj.front(), lk.front());
            const int to = std::min(lj.back(), lk.back());
            double s = 0.0;
            for (int h = from; h <= to; ++h)
                s += N[h][j] * N[h][k];
            A[j][k] = s;
        }
    }
    std::vector<QvPoint> B(static_cast<std::size_t>(cols));
    for (int k = 0; k < cols; ++k)
    {
        double s[3] = {0.0, 0.0, 0.0};
        for (std::int32_t h : lists[static_cast<std::size_t>(k)])
        {
            const double w = N[h][k];
            const QvPoint& d = m_dataPoints[static_cast<std::size_t>(h)];
            s[0] += w * d.m_coord[0];
            s[1] += w * d.m_coord[1];
            s[2] += w * d.m_coord[2];
        }
        B[static_cast<std::size_t>(k)] = QvPoint(s[0], s[1], s[2]);
    }
    std::vector<int> pivots(static_cast<std::size_t>(cols), 0);
    if (!A.LUDecompose(pivots) || !A.LUBackSubstitutePoints(pivots, B))
        return false;
    for (const QvPoint& b : B)
        if (!IsFinite(b))
            return false;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j)
            m_ctrlNet[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                B[static_cast<std::size_t>(i * nv + j)];
    return true;
}

QvBSplineSurface* QvBSplineSurface::FitPoints(const std::vector<QvPoint>& points)
{
    if (points.size() <= 2)
        return nullptr;
    for (const QvPoint& p : points)
        if (!IsFinite(p))
            return nullptr;
    const std::unique_ptr<QvPlane> plane(QvPlane::FitPoints(points));
    if (!plane)
        return nullptr;
    const std::unique_ptr<QvFrame> frame(QvFrame::FitPoints(points, true));
    if (!frame)
        return nullptr;
    std::vector<double> s(points.size());
    std::vector<double> t(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        // The projected points are measured along two frame directions, m_dirZ for u and m_dirY
        // for v. The choice of origin does not affect the parameters, because MapToUnit subtracts
        // the minimum anyway.
        const QvVector d = plane->ProjectPoint(points[i]) - frame->m_centre;
        s[i] = d.Dot(frame->m_dirZ);
        t[i] = d.Dot(frame->m_dirY);
    }
    for (const std::vector<double>* list : {&s, &t})
    {
        // Without this test MapToUnit would leave all parameters of that direction at 0. The
        // negated form refuses a NaN spread as well.
        const auto [lo, hi] = std::minmax_element(list->begin(), list->end());
        // Points without spread in one direction of the plane span no surface.
        if (!(*hi - *lo > 0.0))
            return nullptr;
    }
    QvBSplineSurface work;
    work.m_dataPoints = points;
    MapToUnit(s, work.m_uParams);
    MapToUnit(t, work.m_vParams);
    work.m_uDegree = 3;
    work.m_vDegree = 3;
    // A bicubic net of 10 by 8 means 80 unknown control points, with 14 knots in u and 12 in v.
    // Fit uses the same sizes for parameters set by the caller.
    if (!work.LeastSquaresFit(10, 8))
        return nullptr;
    return new QvBSplineSurface(work);
}

bool QvBSplineSurface::Fit(const std::vector<std::int32_t>& fitIndices, double fitValue)
{
    if (m_dataPoints.size() < 3)
        return false;
    m_fitIndices = fitIndices;
    m_fitValue = fitValue;
    // Both lists must be set for the caller's parameters to be used. If one is empty, the other is
    // dropped too and FitPoints derives both from the points.
    if (!m_uParams.empty() && !m_vParams.empty())
    {
        m_uDegree = 3;
        m_vDegree = 3;
        return LeastSquaresFit(10, 8);
    }
    // If this fails, net, knots and degrees remain as they were. If it succeeds, the assignment
    // below also brings in the derived parameters, so a later Fit finds both lists filled and
    // takes the direct branch above.
    const std::unique_ptr<QvBSplineSurface> s(FitPoints(m_dataPoints));
    if (!s)
        return false;
    // The fitted surface replaces this one whole, its empty list and default value included;
    // nothing computes with them.
    *this = *s;
    return true;
}

// For an affine matrix, moving the control points moves the whole surface, so knots and parameters
// need no change. The data points go along to keep a later refit in the same position. Without a
// net nothing is changed, the data points included.
void QvBSplineSurface::Transform(const QvMatrix& m)
{
    if (m_ctrlNet.empty())
        return;
    for (auto& row : m_ctrlNet)
        for (QvPoint& p : row)
            p = m * p;
    for (QvPoint& p : m_dataPoints)
        p = m * p;
}
