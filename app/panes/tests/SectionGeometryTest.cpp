// SPDX-License-Identifier: GPL-3.0-or-later
// The cross-section pane's geometry: arch order, outline reduction, the guide curve
// and section frame on the demo case, and which teeth the plane cuts where they are
// drawn.
#include "StepPanesTestSupport.h"

#include "app/panes/SectionGeometry.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvViewDrawInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(SectionGeometryTest, ArchOrder)
{
    struct Case {
        int a, b;
        bool before;
    };
    const Case cases[] = {
        {18, 11, true},  {11, 18, false}, {11, 21, true},  {21, 11, false}, {21, 28, true},  {28, 48, true},
        {48, 41, true},  {41, 31, true},  {31, 38, true},  {38, 31, false}, {31, 41, false}, {38, 18, false},
        {15, 55, true},  {55, 15, false}, {65, 25, true},  {25, 65, false}, {75, 35, true},  {45, 85, true},
        {54, 13, true},  {13, 54, false}, {62, 21, false}, {21, 62, true},  {11, 11, false}, {85, 71, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareToothArchOrder(c.a, c.b), c.before) << c.a << " " << c.b;

    std::vector<int> all;
    for (int q = 1; q <= 4; ++q)
        for (int r = 1; r <= 8; ++r)
            all.push_back(10 * q + r);
    std::reverse(all.begin(), all.end());
    std::stable_sort(all.begin(), all.end(), CompareToothArchOrder);
    const std::vector<int> expected = {18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28,
                                       48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38};
    EXPECT_EQ(all, expected);
}

TEST(SectionGeometryTest, CollinearOutlinePointsGo)
{
    struct Case {
        std::vector<QvPoint> in;
        std::vector<QvPoint> out;
    };
    const QvPoint a(0, 0, 0), b(1, 0, 0), c(2, 0, 0), d(3, 0, 0), e(3, 1, 0), f(0, 1, 0);
    const Case cases[] = {
        {{a, b, c, d, e}, {a, d, e}},       // four in a row and a turn
        {{a, b, c}, {a, c}},                // three in a row
        {{a, b}, {a, b}},                   // two stay
        {{a, d, e, f, a}, {a, d, e, f, a}}, // a closed square keeps its corners
        {{a, c, b, e}, {a, b, e}},          // a step back along the line counts as straight
    };
    for (const Case& t : cases) {
        std::vector<QvPoint> points = t.in;
        ProcessPolyline(points);
        ASSERT_EQ(points.size(), t.out.size()) << t.in.size();
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR(points[i].Distance(t.out[i]), 0.0, 1e-12) << i;
    }
}

TEST(SectionGeometryTest, GuideCurveAndFrameOnTheDemo)
{
    QvModel& model = *steptest::Demo().model;
    std::unique_ptr<QvBSplineCurve> curve = CreateSectionGuideCurve(model);
    ASSERT_NE(curve, nullptr);
    const QvVector up = SectionJawUp(model);
    QvFrame frame;
    ASSERT_TRUE(SectionFrameAt(*curve, 0.0, up, frame));
    // The slider's start is the curve's first end.
    EXPECT_NEAR(frame.m_centre.Distance(curve->Evaluate(0.0)), 0.0, 1e-9);
    QvPoint c;
    QvVector d[1];
    ASSERT_TRUE(curve->EvaluateDerivatives(1, c, d, 0.0));
    QvVector tangent = d[0];
    tangent.Normalize();
    EXPECT_NEAR((frame.m_dirY - tangent).Length(), 0.0, 1e-9);
    QvVector x = up;
    x.Normalize();
    EXPECT_NEAR((frame.m_dirX - x).Length(), 0.0, 1e-9);
    // The curve runs over the upper arch: its middle lies near the central incisors.
    const QvPoint middle = curve->Evaluate(0.5);
    const QvPoint incisors =
        (model.FindTooth(11)->m_bbox.GetCentre() + (model.FindTooth(21)->m_bbox.GetCentre() - QvPoint())) * 0.5;
    EXPECT_LT(middle.Distance(incisors), 15.0);
    EXPECT_GT(curve->Evaluate(0.0).Distance(incisors), 30.0);

    // The hull fallback orders points along the arch too.
    const std::vector<QvPoint> hull = SectionHullPoints(model);
    EXPECT_GE(hull.size(), 4u);
    std::unique_ptr<QvBSplineCurve> fallback(QvBSplineCurve::Fit(hull, {}, false, 0.001));
    EXPECT_NE(fallback, nullptr);

    // A model without teeth has no curve.
    QvModel empty;
    EXPECT_EQ(CreateSectionGuideCurve(empty), nullptr);
}

std::size_t Count(const std::vector<SectionOutline>& outlines, int fdi)
{
    return std::size_t(std::count_if(outlines.begin(), outlines.end(), [fdi](const SectionOutline& o) { return o.fdi == fdi; }));
}

TEST(SectionGeometryTest, TeethNearTheSectionPointAreCutWhereDrawn)
{
    QvModel& model = *steptest::Demo().model;
    QvTooth* tooth = model.FindTooth(11);
    ASSERT_NE(tooth, nullptr);
    const QvPoint centre = tooth->m_bbox.GetCentre();
    const QvVector normal(1, 0, 0);
    const QvPlane plane(centre, normal);
    const QvVector along(0, 1, 0); // in the plane

    std::vector<SectionOutline> outlines;
    SectionOutlines(model, nullptr, plane, centre, outlines);
    ASSERT_GT(Count(outlines, 11), 0u);
    // Upper outlines first, in the upper colour.
    bool lowerSeen = false;
    for (const SectionOutline& o : outlines) {
        lowerSeen = lowerSeen || !o.upper;
        EXPECT_FALSE(lowerSeen && o.upper);
        const QvColor& want = o.upper ? kSectionUpperColor : kSectionLowerColor;
        EXPECT_TRUE(o.color.m_r == want.m_r && o.color.m_g == want.m_g && o.color.m_b == want.m_b);
        for (const QvPoint& p : o.points)
            EXPECT_NEAR(plane.Distance(p, true), 0.0, 1e-6);
    }

    // The section point 25 mm from the box centre: that tooth is not cut.
    outlines.clear();
    SectionOutlines(model, nullptr, plane, centre + along * kSectionReach, outlines);
    EXPECT_EQ(Count(outlines, 11), 0u);
    outlines.clear();
    SectionOutlines(model, nullptr, plane, centre + along * 24.9, outlines);
    EXPECT_GT(Count(outlines, 11), 0u);

    // Drawn 30 mm away along the plane: too far from the section point.
    QvMatrix shift(4, 4);
    shift.SetIdentity();
    shift[1][3] = 30.0;
    QvViewDrawInfo info;
    info.SetEntityMatrix(tooth, shift, false);
    outlines.clear();
    SectionOutlines(model, &info, plane, centre, outlines);
    EXPECT_EQ(Count(outlines, 11), 0u);
    outlines.clear();
    SectionOutlines(model, &info, plane, centre + along * 30.0, outlines);
    EXPECT_GT(Count(outlines, 11), 0u);

    // Drawn 1 mm across the plane: cut there, the outline back in world space on the plane.
    shift[1][3] = 0.0;
    shift[0][3] = 1.0;
    info.SetEntityMatrix(tooth, shift, false);
    outlines.clear();
    SectionOutlines(model, &info, plane, centre, outlines);
    ASSERT_GT(Count(outlines, 11), 0u);
    for (const SectionOutline& o : outlines)
        for (const QvPoint& p : o.points)
            EXPECT_NEAR(plane.Distance(p, true), 0.0, 1e-6);

    // A hidden tooth is not cut.
    tooth->SetVisible(false);
    outlines.clear();
    SectionOutlines(model, nullptr, plane, centre, outlines);
    tooth->SetVisible(true);
    EXPECT_EQ(Count(outlines, 11), 0u);
}

TEST(SectionGeometryTest, PlaneQuadIsCentredOnTheSectionPoint)
{
    const QvFrame frame(QvPoint(1, 2, 3), QvVector(0, 0, 1), QvVector(0, 1, 0));
    QvPoint o;
    QvVector u, v;
    SectionPlaneQuad(frame, o, u, v);
    const QvPoint centre = o + u * 0.5 + v * 0.5;
    EXPECT_NEAR(centre.Distance(QvPoint(1, 2, 3)), 0.0, 1e-12);
    EXPECT_NEAR(u.Length(), 30.0, 1e-12);
    EXPECT_NEAR(v.Length(), 40.0, 1e-12);
    EXPECT_NEAR(v.Dot(frame.m_dirX), 40.0, 1e-12);
    EXPECT_NEAR(u.Dot(frame.m_dirZ), 30.0, 1e-12);
}

TEST(SectionGeometryTest, ViewLookAt)
{
    // Looking from the view's own frame changes nothing.
    QvTransform view;
    view.m_translation = QvVector(1, 2, 3);
    const QvTransform before = view;
    SectionViewLookAt(view, QvFrame(QvPoint(-1, -2, -3), QvVector(1, 0, 0), QvVector(0, 1, 0)));
    EXPECT_NEAR((view.m_translation - before.m_translation).Length(), 0.0, 1e-9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(view.m_rotation[i][j], i == j ? 1.0 : 0.0, 1e-9);

    // A frame turned a quarter about Z at the origin: the view turns with it, so the
    // frame's X lies along the screen's X.
    QvTransform turned;
    const QvFrame g(QvPoint(0, 0, 0), QvVector(0, 1, 0), QvVector(-1, 0, 0));
    SectionViewLookAt(turned, g);
    const QvVector x = turned.m_rotation * QvVector(0, 1, 0);
    EXPECT_NEAR((x - QvVector(1, 0, 0)).Length(), 0.0, 1e-9);
    EXPECT_NEAR(turned.m_translation.Length(), 0.0, 1e-9);
}

} // namespace
