// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/gum/QvGumHelpers.h"

#include <algorithm>
#include <limits>

#include "core/mesh/QvMesh.h"

// Measures, resamples and searches point lists for the gum builders. Chord parameters and even
// values are the two sources of parameters: GumResampleAt turns either kind into points on a
// polyline, and GumMiddleChain uses the parameters of one chain to sample another before averaging
// them. Functions that fill a point list append to it, so a caller reusing a list must clear it
// first, whereas GumChordParameters replaces its output. The searches answer with an index, or -1
// when there is no candidate.
void GumChordParameters(const std::vector<QvPoint>& points, std::vector<double>& params)
{
    const std::size_t n = points.size();
    params.assign(n, 0.0);
    if (n == 0)
        return;
    double total = 0.0;
    for (std::size_t j = 0; j + 1 < n; ++j)
        total += points[j].Distance(points[j + 1]);
    if (n >= 3)
    {
        // A chain of zero length has no chord: spread the parameters evenly.
        const bool even = !(total > 0.0);
        for (std::size_t k = 1; k + 1 < n; ++k)
            params[k] = even ? static_cast<double>(k) / static_cast<double>(n - 1)
                             : params[k - 1] + points[k - 1].Distance(points[k]) / total;
    }
    // Set directly, so rounding in the running sum cannot leave the end short of 1. For points at
    // 0, 1 and 4 on a line the result is 0, 0.25, 1.
    params[n - 1] = 1.0;
}

void GumEvenValues(int count, std::vector<double>& values, double a, double b)
{
    if (count <= 0)
        return;
    values.reserve(values.size() + static_cast<std::size_t>(count));
    // Handled apart because the step below divides by count - 1.
    if (count == 1)
    {
        values.push_back(a);
        return;
    }
    const double s = (b - a) / static_cast<double>(count - 1);
    // The cap stops rounding from passing b, and it needs a <= b: in a falling range it would pull
    // the values down to b. Five values from 0 to 1 step by 0.25.
    for (int i = 0; i < count; ++i)
        values.push_back(std::min(b, a + static_cast<double>(i) * s));
}

void GumLerpPoints(const QvPoint& p0, const QvPoint& p1, const std::vector<double>& ts, std::vector<QvPoint>& out)
{
    out.reserve(out.size() + ts.size());
    for (const double t : ts)
    {
        // Weighting both ends makes t = 1 give p1 itself without rounding. t is not clamped, so
        // values outside 0 to 1 extend past the segment.
        const double w = 1.0 - t;
        out.emplace_back(p0[0] * w + p1[0] * t, p0[1] * w + p1[1] * t, p0[2] * w + p1[2] * t);
    }
}

void GumSegmentSamples(const QvPoint& p0, const QvPoint& p1, int count, std::vector<QvPoint>& out)
{
    std::vector<double> ts;
    GumEvenValues(count, ts, 0.0, 1.0);
    GumLerpPoints(p0, p1, ts, out);
}

void GumResampleAt(const std::vector<QvPoint>& points, const std::vector<double>& ts, std::vector<QvPoint>& out)
{
    const std::size_t n = points.size();
    if (n == 0)
        return;
    // The first and last entries of ts are never read, because the end points are copied as they
    // are. Fewer than three parameters therefore means just the two ends.
    const std::size_t m = ts.size() >= 3 ? ts.size() : 2;
    if (n == 1)
    {
        out.insert(out.end(), m, points[0]);
        return;
    }
    std::vector<double> s;
    GumChordParameters(points, s);
    out.push_back(points[0]);
    for (std::size_t k = 1; k + 1 < m; ++k)
    {
        const double t = std::clamp(ts[k], 0.0, 1.0);
        std::size_t i = 1;
        // Finds the first parameter above t, so a t equal to an inner parameter starts the next
        // segment and returns that point exactly. The search restarts for each t, so ts need not
        // be sorted. With s = 0, 0.25, 1 and t = 0.5, i is 2 and u is 0.25 / 0.75 = 1/3.
        while (i < n - 1 && !(s[i] > t))
            ++i;
        const double span = s[i] - s[i - 1];
        // The span can be zero when t is 1 and the last points coincide; u = 0 then avoids the
        // division and picks the same place.
        const double u = span > 0.0 ? std::clamp((t - s[i - 1]) / span, 0.0, 1.0) : 0.0;
        const QvPoint& a = points[i - 1];
        const QvPoint& b = points[i];
        const double w = 1.0 - u;
        out.emplace_back(a[0] * w + b[0] * u, a[1] * w + b[1] * u, a[2] * w + b[2] * u);
    }
    out.push_back(points[n - 1]);
}

void GumResampleEven(const std::vector<QvPoint>& points, int count, std::vector<QvPoint>& out)
{
    std::vector<double> ts;
    GumEvenValues(count, ts, 0.0, 1.0);
    // At least two points come back for a non-empty list, even when count is 1 or less.
    GumResampleAt(points, ts, out);
}

void GumMiddleChain(const std::vector<QvPoint>& pointsA, const std::vector<int>& idxA,
                    const std::vector<QvPoint>& pointsB, const std::vector<int>& idxB, std::vector<QvPoint>& out)
{
    if (idxB.empty() || idxA.empty())
        return;
    std::vector<QvPoint> chainB;
    chainB.reserve(idxB.size());
    for (const int i : idxB)
        chainB.push_back(pointsB[static_cast<std::size_t>(i)]);
    std::vector<double> s;
    GumChordParameters(chainB, s);
    std::vector<QvPoint> chainA;
    chainA.reserve(idxA.size());
    // Chain A is read backwards, so its last entry pairs with B's first: A = 4, 5, 6 and B = 10,
    // 11, 12 pair 6 with 10 and 4 with 12.
    for (auto it = idxA.rbegin(); it != idxA.rend(); ++it)
        chainA.push_back(pointsA[static_cast<std::size_t>(*it)]);
    std::vector<QvPoint> r;
    GumResampleAt(chainA, s, r);
    out.reserve(out.size() + chainB.size());
    for (std::size_t j = 0; j < chainB.size(); ++j)
    {
        // One B point still pairs with A's chain start (the resampling answers two points).
        const QvPoint& a = r[std::min(j, r.size() - 1)];
        out.push_back(QvPoint((a[0] + chainB[j][0]) * 0.5, (a[1] + chainB[j][1]) * 0.5, (a[2] + chainB[j][2]) * 0.5));
    }
}

int GumMostAlignedPoint(const QvPoint& origin, const QvPoint& target, const std::vector<QvPoint>& points, int skip)
{
    QvVector v = target - origin;
    v.Normalize();
    double best = -1.0;
    int index = -1;
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
    {
        if (i == skip)
            continue;
        QvVector w = points[static_cast<std::size_t>(i)] - origin;
        w.Normalize();
        // Both vectors are normalised, so this compares direction only: a far point straight ahead
        // beats a near one off to the side. A skip of -1 leaves no point out.
        const double c = v.Dot(w);
        if (c > best)
        {
            best = c;
            index = i;
        }
    }
    return index;
}

int GumNearestPointInRange(const QvPoint& p, const std::vector<QvPoint>& points, int first, int last)
{
    // The range is trimmed to the list, and a first beyond last runs no pass and gives -1. The
    // index returned counts from the start of the list, not from first.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(points.size()) - 1);
    double best = std::numeric_limits<double>::max();
    int index = -1;
    for (int i = first; i <= last; ++i)
    {
        const double d = p.SquaredDistance(points[static_cast<std::size_t>(i)]);
        // A distance past the doubles (far points) compares below nothing; the range's
        // first point still answers, so callers index only inside their lists.
        if (index < 0 || d < best)
        {
            best = d;
            index = i;
        }
    }
    return index;
}

int GumNearestPoint(const QvPoint& p, const std::vector<QvPoint>& points)
{
    return GumNearestPointInRange(p, points, 0, static_cast<int>(points.size()) - 1);
}

int GumNearestVertex(const QvPoint& p, const QvMesh& mesh, const int* first, const int* last)
{
    double best = std::numeric_limits<double>::max();
    int index = -1;
    for (const int* it = first; it < last; ++it)
    {
        const double d = p.SquaredDistance(mesh.m_vertices[static_cast<std::size_t>(*it)].m_point);
        if (index < 0 || d < best)
        {
            best = d;
            // This is a place in the list, not a mesh vertex: for 7, 3, 9 with vertex 3 nearest
            // the answer is 1.
            index = static_cast<int>(it - first);
        }
    }
    return index;
}

void GumLargestRingGap(const std::vector<int>& indices, int n, int& first, int& second)
{
    first = second = -1;
    const int c = static_cast<int>(indices.size());
    if (c == 0 || n <= 0)
        return;
    int bestGap = 0;
    int at = 0;
    for (int i = 0; i < c; ++i)
    {
        const int next = indices[static_cast<std::size_t>((i + 1) % c)];
        // Compares neighbours in list order, including last to first, so the indices should come
        // in ring order. For n = 12 and 1, 3, 4 the gaps are 2, 1 and 9. Duplicates give a gap of
        // 0 and never win.
        const int gap = ((next + n - indices[static_cast<std::size_t>(i)]) % n + n) % n;
        if (gap > bestGap)
        {
            bestGap = gap;
            at = i;
        }
    }
    int a = indices[static_cast<std::size_t>(at)];
    int b = indices[static_cast<std::size_t>((at + 1) % c)];
    if (a > b)
        std::swap(a, b);
    // Picks the shorter way round. For n = 12 and the pair 1, 10 the forward run would be 9, more
    // than 6, so the result is 10, 1 with a run of 3.
    if (b - a > n / 2)
        std::swap(a, b);
    first = a;
    second = b;
}

double GumPolylineLength(const std::vector<QvPoint>& points)
{
    double length = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i)
        length += points[i - 1].Distance(points[i]);
    return length;
}

std::vector<QvPoint> GumResampled(const std::vector<QvPoint>& points, int count)
{
    std::vector<QvPoint> out;
    GumResampleEven(points, count, out);
    return out;
}

std::vector<QvPoint> GumSlice(const std::vector<QvPoint>& points, int first, int last)
{
    const int n = static_cast<int>(points.size());
    if (n == 0)
        return {};
    first = std::clamp(first, 0, n - 1);
    // Uses the clamped first as its lower bound, so a non-empty list yields at least one point:
    // first 3 and last 1 give point 3 alone.
    last = std::clamp(last, first, n - 1);
    return std::vector<QvPoint>(points.begin() + first, points.begin() + last + 1);
}
