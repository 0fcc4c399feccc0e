// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "app/images/RVImageInfoModel.h"
#include "app/images/RVCaseImageListData.h"
#include "app/images/ScreenageGeometry.h"
#include "app/service/RVCaseInfo.h"

namespace {

struct FitRow {
    QSizeF image;
    double startScale;
    double fitScale; // after setImageSize
    QSize frame;
};

TEST(ScreenageGeometry, FitsPicturesToTheViewHeight)
{
    ScreenageGeometry::SetFitHeight(800);
    const FitRow rows[] = {
        {{1000, 600}, 1.0, 0.8, {800, 480}},
        {{3000, 2000}, 1.0, 0.266, {796, 530}},
        {{2000, 2400}, 1.0, 0.333, {664, 796}},
        {{500, 300}, 1.0, 1.0, {500, 300}},  // smaller than the fit: the zoom stays
        {{500, 300}, 1.7, 1.7, {848, 508}},  // 850 snaps to 848
    };
    for (const FitRow& row : rows) {
        ScreenageGeometry g;
        g.setScale(row.startScale);
        g.setImageSize(row.image);
        EXPECT_NEAR(g.scale(), row.fitScale, 1e-6) << row.image.width();
        const QRect frame = g.updateFrame(QSizeF(1200, 800));
        EXPECT_EQ(frame.size(), row.frame) << row.image.width();
        EXPECT_EQ(frame.width() % 4, 0);
        // Centred without a pan.
        EXPECT_NEAR(frame.center().x() + 0.5, 600, 1.0);
    }
    ScreenageGeometry::SetFitHeight(400);
}

TEST(ScreenageGeometry, SnapsWidthClampsZoomAndPans)
{
    ScreenageGeometry::SetFitHeight(2000);
    ScreenageGeometry g;
    g.setImageSize({1001, 500});
    g.setScale(0.5);
    EXPECT_EQ(g.updateFrame({1000, 800}).width(), 500);
    EXPECT_DOUBLE_EQ(g.scale(), 500.0 / 1001.0);

    g.setScale(1.0);
    g.wheel(-200 * 120); // far backward
    EXPECT_DOUBLE_EQ(g.scale(), ScreenageGeometry::kMinScale);
    g.wheel(400 * 120);
    EXPECT_DOUBLE_EQ(g.scale(), ScreenageGeometry::kMaxScale);
    g.setScale(1.0);
    g.wheel(120); // one notch forward zooms in
    EXPECT_DOUBLE_EQ(g.scale(), 1.05);

    g.setScale(1.0);
    g.setImageSize({400, 200});
    const QPoint before = g.updateFrame({1000, 800}).center();
    g.drag({30, 20}); // pointer right and down
    const QPoint after = g.updateFrame({1000, 800}).center();
    EXPECT_EQ(after - before, QPoint(30, 20));
    // A new picture resets the pan.
    g.setImageSize({400, 200});
    EXPECT_EQ(g.positionOffset(), QPointF());
    ScreenageGeometry::SetFitHeight(400);
}

TEST(ScreenageGeometry, LevelsAboutTheBottomLeftCornerAndMapsOverlayPoints)
{
    ScreenageGeometry::SetFitHeight(800);
    ScreenageGeometry g;
    g.setImageSize({2000, 2400});
    const QRect frame = g.updateFrame({664, 796});
    ASSERT_EQ(frame.size(), QSize(664, 796));
    // S at (0.3, 0.625) of the radiograph, y up.
    const QPointF s = g.overlayPoint({0.3 * 2000, 0.625 * 2400}) - QPointF(frame.topLeft());
    EXPECT_NEAR(s.x(), 199.2, 1e-9);
    EXPECT_NEAR(s.y(), 298.0, 1e-9);
    EXPECT_TRUE(g.levelTransform().isIdentity());

    ScreenageGeometry w;
    w.setImageSize({800, 400});
    w.updateFrame({800, 800});
    ASSERT_EQ(w.frame().width(), 800);
    w.setLevelAngle(0.1);
    EXPECT_NEAR(w.levelShift(), 39.933, 1e-3);
    w.setLevelAngle(-0.1);
    EXPECT_NEAR(w.levelShift(), -39.933, 1e-3);
    w.setLevelAngle(0.1);
    // The bottom-left corner stays on the turned up axis, t from where it was.
    const QPointF corner(w.frame().left(), w.frame().top() + w.frame().height());
    const QPointF moved = w.levelTransform().map(corner);
    EXPECT_NEAR(moved.x() - corner.x(), std::sin(0.1) * 39.933, 1e-2);
    EXPECT_NEAR(moved.y() - corner.y(), -std::cos(0.1) * 39.933, 1e-2);
    // Clockwise for a positive angle: the bottom-right corner goes down.
    const QPointF right = w.levelTransform().map(corner + QPointF(800, 0)) - moved;
    EXPECT_GT(right.y(), 0);
    // A view position maps back to the image point drawn there.
    const QPointF p(123, 77);
    const QPointF back = w.imagePointAt(w.levelTransform().map(w.overlayPoint(p)));
    EXPECT_NEAR(back.x(), p.x(), 1e-9);
    EXPECT_NEAR(back.y(), p.y(), 1e-9);
    ScreenageGeometry::SetFitHeight(400);
}

// A picture that failed (none to show): the pan is reset and the zoom stays, but the
// frame, the overlay's scale and the levelling keep their last values, also through a
// later wheel turn or drag, so the measures still held are drawn where they were.
TEST(ScreenageGeometry, NoPictureKeepsTheFrameAndTheOverlaysPlace)
{
    ScreenageGeometry::SetFitHeight(800);
    ScreenageGeometry g;
    g.setImageSize({1000, 600});
    g.drag({40, -30});
    g.updateFrame({1200, 800});
    g.setLevelAngle(0.1);
    const QRect frame = g.frame();
    const double scale = g.scale();
    const QPointF point = g.levelTransform().map(g.overlayPoint({250, 100}));
    ASSERT_EQ(frame.size(), QSize(800, 480));

    g.setImageSize({});
    EXPECT_EQ(g.positionOffset(), QPointF());
    EXPECT_DOUBLE_EQ(g.scale(), scale);
    g.wheel(3 * 120);
    g.drag({15, 15});
    EXPECT_EQ(g.updateFrame({1000, 700}), frame);
    EXPECT_DOUBLE_EQ(g.levelAngle(), 0.1);
    const QPointF still = g.levelTransform().map(g.overlayPoint({250, 100}));
    EXPECT_NEAR(still.x(), point.x(), 1e-9);
    EXPECT_NEAR(still.y(), point.y(), 1e-9);

    // The next picture is framed afresh, levelled by nothing.
    g.setImageSize({400, 200});
    EXPECT_EQ(g.positionOffset(), QPointF());
    EXPECT_EQ(g.levelAngle(), 0.0);
    const QRect next = g.updateFrame({1000, 700});
    EXPECT_NEAR(next.center().x() + 0.5, 500, 1.0);
    EXPECT_NEAR(next.center().y() + 0.5, 350, 1.0);
    ScreenageGeometry::SetFitHeight(400);
}

TEST(ImageRecords, ItemCodesEmptyTextsAndListParameters)
{
    const std::pair<const char*, int> codes[] = {{"p1", 1}, {"p10", 9}, {"x1", 10}, {"x2", 11}, {"p2", 0}, {"P1", 0}};
    for (const auto& [code, type] : codes) {
        RVImageInfoModel m;
        m.setItemCode(QString::fromLatin1(code));
        EXPECT_EQ(m.imageType, type) << code;
    }
    const RVImageInfoModel m = RVImageInfoModel::fromJson(
        QJsonObject{{"itemCode", "x2"}, {"itemValue", "http://a/b.jpg"}, {"itemValueAbbr", "http://a/b-s.jpg"},
                    {"unknown", 5}});
    EXPECT_EQ(m.imageType, 11);
    EXPECT_EQ(m.imageURL, "http://a/b.jpg");
    EXPECT_EQ(m.thumbnailImageURL, "http://a/b-s.jpg");
    // Filled as the service's records are: flags from their text form, numbers as text.
    const struct {
        QJsonValue isDefault;
        bool flag;
    } flags[] = {{"N", false}, {"Yes", true}, {"0", false}, {" 01", true}, {2, true}, {QJsonValue(), false}};
    for (const auto& f : flags)
        EXPECT_EQ(RVImageInfoModel::fromJson({{"isDefault", f.isDefault}}).isDefault, f.flag)
            << f.isDefault.toVariant().toString().toStdString();
    const RVImageInfoModel numbers =
        RVImageInfoModel::fromJson({{"planId", 120}, {"itemName", 2.5}, {"imageType", "4"}});
    EXPECT_EQ(numbers.planId, "120");
    EXPECT_EQ(numbers.itemName, "2.5");
    EXPECT_EQ(numbers.imageType, 4);
    EXPECT_TRUE(isNull(QString()));
    EXPECT_FALSE(isNotNull(QString()));
    EXPECT_TRUE(isNotNull(QStringLiteral("a")));

    const QJsonObject params = RVCaseImageListData::ParametersFor(7001, RVCaseInfo::imageFileTypes());
    EXPECT_EQ(params.keys(), (QStringList{"bizTypes", "caseId"}));
    EXPECT_EQ(params.value("caseId").toInteger(), 7001);
    EXPECT_EQ(params.value("bizTypes").toString(),
              "1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013,1014,1015,1016");
}

} // namespace
