// SPDX-License-Identifier: GPL-3.0-or-later
// The point-distance pane's rules: label placement by the pair's on-screen
// direction, the distance text, the two-click selection and the drawn position of a
// picked vertex.
#include "StepPanesTestSupport.h"

#include "app/panes/DistanceMeasure.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvViewDrawInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(DistanceMeasureTest, LabelOffsetsByDirection)
{
    struct Case {
        double angle;
        double up;
        double side;
    };
    for (const Case& c : {Case{90, 1.5, 0.5}, Case{270, 1.5, 0.5}, Case{0, 1.0, 0.5}, Case{45, 1.0, -4.5},
                          Case{180, 0.5, 0.5}, Case{10, 0.5, -4.5}, Case{350, 0.5, 0.5}, Case{120, 1.5, 0.5},
                          Case{60, 1.0, -4.5}, Case{200, 1.0, -4.5}, Case{300, 1.0, 0.5}, Case{345, 1.0, 0.5}}) {
        const DistanceLabelOffset offset = DistanceLabelOffsetFor(c.angle);
        EXPECT_EQ(offset.up, c.up) << c.angle;
        EXPECT_EQ(offset.side, c.side) << c.angle;
    }
    const QvPoint at = DistanceLabelPosition(QvPoint(1, 2, 3), 90.0, QvVector(0, 0, 1), QvVector(1, 0, 0));
    EXPECT_NEAR(at.Distance(QvPoint(1.5, 2, 4.5)), 0.0, 1e-12);
    const QvPoint left = DistanceLabelPosition(QvPoint(0, 0, 0), 45.0, QvVector(0, 1, 0), QvVector(1, 0, 0));
    EXPECT_NEAR(left.Distance(QvPoint(-4.5, 1.0, 0)), 0.0, 1e-12);
}

TEST(DistanceMeasureTest, DirectionAndAnchorOnScreen)
{
    struct Case {
        QvGDIPoint w0, w1;
        double angle;
        bool atSecond;
    };
    const Case cases[] = {
        {{0, 0}, {10, 0}, 90.0, true},    // right, a tie in y: the second lies further right
        {{10, 0}, {0, 0}, 270.0, false},  // left
        {{0, 0}, {0, 10}, 0.0, true},     // up (window y grows upwards)
        {{0, 10}, {0, 0}, 180.0, false},  // down
        {{0, 0}, {10, 10}, 45.0, true},
        {{0, 0}, {-10, 10}, 315.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w1.x << "," << c.w1.y);
        EXPECT_NEAR(DistanceLabelAngle(c.w0, c.w1), c.angle, 1e-6);
        EXPECT_EQ(DistanceLabelAtSecond(c.w0, c.w1), c.atSecond);
    }
    // Coincident on screen: the first point carries the label.
    EXPECT_FALSE(DistanceLabelAtSecond({5, 5}, {5, 5}));
}

TEST(DistanceMeasureTest, DistanceText)
{
    EXPECT_EQ(DistanceText(QvPoint(0, 0, 0), QvPoint(12.346, 0, 0)), "12.35mm");
    EXPECT_EQ(DistanceText(QvPoint(1, 1, 1), QvPoint(1, 1, 1)), "0.00mm");
    EXPECT_EQ(DistanceText(QvPoint(0, 0, 0), QvPoint(0, 0.004, 0)), "0.00mm");
    EXPECT_EQ(DistanceText(QvPoint(0, 0, 0), QvPoint(3, 4, 0)), "5.00mm");
}

TEST(DistanceMeasureTest, TwoClicksMakeAPairAndAThirdStartsAnother)
{
    const QvVertex a(QvPoint(0, 0, 0));
    const QvVertex b(QvPoint(1, 0, 0));
    const QvVertex c(QvPoint(2, 0, 0));
    DistanceSelection s;
    s.Click(nullptr, QvPoint());
    EXPECT_EQ(s.vertex[0], nullptr);
    s.Click(&a, QvPoint(10, 0, 0));
    EXPECT_EQ(s.vertex[0], &a);
    EXPECT_FALSE(s.HasPair());
    s.Click(nullptr, QvPoint()); // empty space keeps the selection
    EXPECT_EQ(s.vertex[0], &a);
    s.Click(&b, QvPoint(11, 0, 0));
    EXPECT_TRUE(s.HasPair());
    EXPECT_EQ(s.point[1].m_coord[0], 11.0);
    EXPECT_EQ(DistanceClickOutcome(s, true), DistanceOutcome::kShowPair);
    s.Click(&c, QvPoint(12, 0, 0));
    EXPECT_EQ(s.vertex[0], &c);
    EXPECT_EQ(s.vertex[1], nullptr);
    EXPECT_EQ(s.point[0].m_coord[0], 12.0);
    EXPECT_EQ(DistanceClickOutcome(s, true), DistanceOutcome::kNoPair);
    // The same vertex twice: both ends, distance 0.
    s.Click(&c, QvPoint(12, 0, 0));
    EXPECT_EQ(s.vertex[1], &c);
    EXPECT_EQ(DistanceText(s.point[0], s.point[1]), "0.00mm");
    EXPECT_EQ(DistanceClickOutcome(s, true), DistanceOutcome::kTooShortAlert);
    EXPECT_EQ(DistanceClickOutcome(s, false), DistanceOutcome::kTooShortSilent);
    // The next click on a vertex: the pair is the same vertex, so it becomes the second.
    s.Click(&a, QvPoint(10, 0, 0));
    EXPECT_EQ(s.vertex[0], &c);
    EXPECT_EQ(s.vertex[1], &a);
}

TEST(DistanceMeasureTest, TeethAreMeasuredWhereTheViewDrawsThem)
{
    QvModel* model = steptest::Demo().model.get();
    QvTooth* tooth = model->FindTooth(11);
    ASSERT_NE(tooth, nullptr);
    ASSERT_FALSE(tooth->m_vertices.empty());
    const QvVertex& vertex = tooth->m_vertices[0];
    QvViewDrawInfo info;
    const void* mesh = nullptr;
    EXPECT_NEAR(DrawnVertexPosition(model, &info, &vertex, &mesh).Distance(vertex.m_point), 0.0, 1e-12);
    EXPECT_EQ(mesh, static_cast<const void*>(tooth));

    QvMatrix shift(4, 4);
    shift.SetIdentity();
    shift[0][3] = 2.0;
    shift[2][3] = -1.0;
    info.SetEntityMatrix(tooth, shift, false);
    const QvPoint drawn = DrawnVertexPosition(model, &info, &vertex);
    EXPECT_NEAR(drawn.Distance(vertex.m_point + QvVector(2.0, 0.0, -1.0)), 0.0, 1e-12);
    // A ghost placement is not where the tooth is drawn for measuring.
    QvViewDrawInfo ghostOnly;
    ghostOnly.SetEntityMatrix(tooth, shift, true);
    EXPECT_NEAR(DrawnVertexPosition(model, &ghostOnly, &vertex).Distance(vertex.m_point), 0.0, 1e-12);

    // A vertex of no mesh of the model keeps its position.
    const QvVertex loose(QvPoint(7, 8, 9));
    EXPECT_NEAR(DrawnVertexPosition(model, &info, &loose, &mesh).Distance(QvPoint(7, 8, 9)), 0.0, 1e-12);
    EXPECT_EQ(mesh, nullptr);
    EXPECT_NEAR(DrawnVertexPosition(nullptr, nullptr, &loose).Distance(QvPoint(7, 8, 9)), 0.0, 1e-12);
}

} // namespace
