// SPDX-License-Identifier: GPL-3.0-or-later
// The tracing's landmark geometry in pixels of the image rectangle, the two makers of
// measure items, and the printf-pattern formatter.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/geometry/QvLine.h"
#include "core/geometry/QvTextUtil.h"
#include "core/measure/QvCepDetail.h"

namespace {

// Turns landmarks, held as ratios of the image rectangle, into rounded angle and distance items.
// ToPixel maps each point to pixels, so m_imageRect must be set before anything is measured.
// AddAngleItem and AddDistanceItem pick a formula by the number of points, round its result
// through FormatValue and append to m_items. Lines that do not cross give an empty optional, which
// the two makers turn into false without adding an item.
constexpr int kAnbId = 2;

} // namespace

using qvcep::DegreesAboutZ;
using qvcep::OneDecimal;

std::string FormatValue(const std::string& pattern, double value)
{
    // Must outlive both snprintf calls. With a decimal comma, from_chars in OneDecimal would stop
    // at the comma and read 12.3 back as 12.
    const QvClassicLocale classic;
    const int n = std::snprintf(nullptr, 0, pattern.c_str(), value);
    // An encoding error and an empty result both end here; OneDecimal then keeps its initial 0.0.
    if (n <= 0)
        return std::string();
    // One extra char for the terminator snprintf writes: "12.3" needs 5, and the resize below
    // drops the fifth.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern.c_str(), value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::vector<int> QvCepMeasure::GetFaceHeightLandmarks() { return {6, 13, 14, 30, 5, 31}; }

QvPoint QvCepMeasure::ToPixel(const QvPoint& ratio) const
{
    // Widened to 64 bits before subtracting, so edges far apart cannot overflow a 32-bit
    // difference.
    const std::int64_t left = m_imageRect.m_topLeft.x;
    const std::int64_t top = m_imageRect.m_topLeft.y;
    const std::int64_t right = m_imageRect.m_bottomRight.x;
    const std::int64_t bottom = m_imageRect.m_bottomRight.y;
    // The y ratio grows upwards and pixel rows downwards: with top 0 and bottom 1000, a ratio of
    // 0.25 lands on row 750.
    return QvPoint(static_cast<double>(left) + ratio[0] * static_cast<double>(right - left),
                   static_cast<double>(bottom) - ratio[1] * static_cast<double>(bottom - top), 0.0);
}

double QvCepMeasure::AngleAtVertex(const QvPoint& a, const QvPoint& b, const QvPoint& c) const
{
    const QvPoint pa = ToPixel(a);
    const QvPoint pb = ToPixel(b);
    const QvPoint pc = ToPixel(c);
    // Both vectors start at the vertex b. Swapping a and c turns an angle x into 360 - x, which is
    // what ReversePoints relies on.
    return DegreesAboutZ(pc - pb, pa - pb);
}

double QvCepMeasure::AngleBetweenLines(const QvPoint& a, const QvPoint& b, const QvPoint& c, const QvPoint& d) const
{
    // The first pair is taken backwards, b to a. Reversing all four points therefore just swaps
    // the two vectors, and x again becomes 360 - x.
    return DegreesAboutZ(ToPixel(d) - ToPixel(c), ToPixel(a) - ToPixel(b));
}

std::optional<double> QvCepMeasure::AngleAtCrossing(const QvPoint& a, const QvPoint& b, const QvPoint& c,
                                                    const QvPoint& d, const QvPoint& e) const
{
    const QvPoint pa = ToPixel(a);
    const std::optional<QvPoint> o = qvcep::Crossing(QvLine(pa, ToPixel(b)), QvLine(ToPixel(c), ToPixel(d)));
    if (!o)
        return std::nullopt;
    const double angle = DegreesAboutZ(ToPixel(e) - *o, pa - *o);
    // Folded here, 200 becoming 160, so a 5-point angle never reaches the wrap in AddAngleItem.
    return angle > 180.0 ? 360.0 - angle : angle;
}

double QvCepMeasure::DistanceBetween(const QvPoint& a, const QvPoint& b) const
{
    return ToPixel(a).Distance(ToPixel(b));
}

double QvCepMeasure::DistanceToLine(const QvPoint& a, const QvPoint& b, const QvPoint& c) const
{
    const QvPoint pb = ToPixel(b);
    // The second argument is a direction, not a second point as in the crossing functions.
    return QvLine(pb, ToPixel(c) - pb).Distance(ToPixel(a));
}

std::optional<double> QvCepMeasure::DistanceToCrossing(const QvPoint& a, const QvPoint& b, const QvPoint& c,
                                                       const QvPoint& d) const
{
    const QvPoint pa = ToPixel(a);
    const std::optional<QvPoint> o = qvcep::Crossing(QvLine(pa, ToPixel(b)), QvLine(ToPixel(c), ToPixel(d)));
    if (!o)
        return std::nullopt;
    return pa.Distance(*o);
}

std::optional<double> QvCepMeasure::DistanceFromCrossing(const QvPoint& a, const QvPoint& b, const QvPoint& c,
                                                         const QvPoint& d, const QvPoint& e) const
{
    const std::optional<QvPoint> o =
        qvcep::Crossing(QvLine(ToPixel(a), ToPixel(b)), QvLine(ToPixel(c), ToPixel(d)));
    if (!o)
        return std::nullopt;
    return ToPixel(e).Distance(*o);
}

bool QvCepMeasure::AddAngleItem(int id, std::vector<QvKeyPoint>& points, int type, int group, double min,
                                double max)
{
    const auto at = [&](std::size_t i) { return points[i].m_point; };
    double raw = 0.0;
    switch (points.size())
    {
    case 3: raw = AngleAtVertex(at(0), at(1), at(2)); break;
    case 4: raw = AngleBetweenLines(at(0), at(1), at(2), at(3)); break;
    case 5:
    {
        const std::optional<double> angle = AngleAtCrossing(at(0), at(1), at(2), at(3), at(4));
        if (!angle)
            return false;
        raw = *angle;
        break;
    }
    default: break;
    }
    // Rounded before the comparison: 180.04 becomes 180.0 and stays, while 180.06 becomes 180.1
    // and wraps to -179.9.
    double value = OneDecimal(raw);
    if (value > 180.0)
    {
        // Changes the caller's list too, so that the stored order matches the wrapped angle.
        ReversePoints(points);
        value -= 360.0;
    }
    // A raw 350.0 wraps to -10.0; id 2 stores -10.0, where the sign carries meaning, and other ids
    // store 10.0.
    if (id != kAnbId)
        value = std::fabs(value);
    m_items.emplace_back(id, points, type, group, value, min, max);
    return true;
}

bool QvCepMeasure::AddDistanceItem(int id, const std::vector<QvKeyPoint>& points, int type, int group, double min,
                                   double max, double scale)
{
    if (IsZero(scale))
        return false;
    const auto at = [&](std::size_t i) { return points[i].m_point; };
    // Starts at 0.0 rather than empty, so an unhandled point count stores 0 and only a missing
    // crossing returns false.
    std::optional<double> pixels = 0.0;
    switch (points.size())
    {
    case 2: pixels = DistanceBetween(at(0), at(1)); break;
    case 3: pixels = DistanceToLine(at(0), at(1), at(2)); break;
    case 4: pixels = DistanceToCrossing(at(0), at(1), at(2), at(3)); break;
    case 5: pixels = DistanceFromCrossing(at(0), at(1), at(2), at(3), at(4)); break;
    default: break;
    }
    if (!pixels)
        return false;
    // Scaled first, then rounded: 123.4 pixels at 0.1 give 12.34, stored as 12.3.
    m_items.emplace_back(id, points, type, group, OneDecimal(*pixels * scale), min, max);
    return true;
}

bool QvCepMeasure::WrapAngle(double& degrees)
{
    if (degrees <= 180.0)
        return false;
    // Exactly 180 is left alone; 190 becomes -170.
    degrees -= 360.0;
    return true;
}

void QvCepMeasure::ReversePoints(std::vector<QvKeyPoint>& points)
{
    if (points.size() == 3 || points.size() == 4)
        std::reverse(points.begin(), points.end());
}

void QvCepMeasure::AddKeyPoint(const QvKeyPoint& point) { m_keyPoints.push_back(point); }

void QvCepMeasure::AssignKeyPoints(const std::vector<QvKeyPoint>& points)
{
    if (m_keyPoints.capacity() < points.size())
        m_keyPoints.reserve(points.size());
    m_keyPoints = points;
}

bool QvCepMeasure::FindItemValue(const std::vector<QvCepMeasureItem>& items, int id, double& out)
{
    // With duplicate ids the earliest item wins, the same one SetItemValue changes.
    for (const QvCepMeasureItem& item : items)
        if (item.m_nId == id)
        {
            out = item.m_dValue;
            return true;
        }
    return false;
}
