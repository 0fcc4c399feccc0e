// SPDX-License-Identifier: GPL-3.0-or-later
// The model-measure pane: its texts on the demo case at step 0, the Bolton display
// rules, the crown-width texts, the tooth counts, the layout, and the pane drawn
// offscreen with its measure handed to the scheme's store.
#include "StepPanesTestSupport.h"

#include "app/design/RVDMLayout.h"
#include "app/panes/ModelMeasurePane.h"
#include "app/panes/ModelMeasureTable.h"
#include "core/measure/QvDentalMeasure.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvRenderStatus.h"
#include "core/scheme/QvScheme.h"
#include "testing/QtScreens.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The road's demo case: 5k faces a crown.
qvtest::DemoCase& Demo5k()
{
    // Built on the first call and shared from then on, so a measure that one test leaves in this
    // scheme's store is still there for the next. A test that changes teeth builds its own demo
    // instead.
    static qvtest::DemoCase* demo = steptest::BuildLastingDemo(qvtest::DemoFacesPreset("5k"));
    return *demo;
}

// The kind is taken as given and not worked out from the sums, so a case can pair any verdict with
// any sums. In the cases below, 1 goes with a normal ratio, 2 with a lower sum that is too small
// and 3 with one that is too large.
QvBoltonRatio Ratio(double upper, double lower, bool overall, int kind)
{
    QvBoltonRatio r;
    r.m_dUpperSum = upper;
    r.m_dLowerSum = lower;
    r.m_bOverall = overall;
    r.m_nKind = kind;
    return r;
}

TEST(ModelMeasureTest, DemoCaseAtStepZero)
{
    qvtest::DemoCase& demo = Demo5k();
    ModelMeasureTexts t;
    QvDentalMeasure* measure = MeasureModelAtStepZero(*demo.model, demo.scheme, t);
    ASSERT_NE(measure, nullptr);
    // The returned pointer is the very object the scheme's store holds under step 0, not a copy of
    // it.
    EXPECT_EQ(QvGetDentalMeasureMgr(*demo.scheme).GetMeasure(0), measure);

    // Midline and Spee rows start at 0 because those grids have no heading row. The width, Bolton
    // and crown grids keep row 0 for headings, so their values start at row 1. Column 0 holds the
    // row's label.
    EXPECT_EQ(t.midline[0][1], "正常");
    EXPECT_EQ(t.midline[0][2], "0.00");
    EXPECT_EQ(t.midline[1][1], "正常");
    EXPECT_EQ(t.midline[1][2], "0.01");
    EXPECT_EQ(t.spee[0][1], "正常");
    EXPECT_EQ(t.spee[0][2], "0.84");
    EXPECT_EQ(t.spee[1][1], "正常");
    EXPECT_EQ(t.spee[1][2], "0.85");
    EXPECT_EQ(t.width[1][1], "43.60");
    EXPECT_EQ(t.width[1][2], "61.06");
    EXPECT_EQ(t.width[2][1], "41.09");
    EXPECT_EQ(t.width[2][2], "57.51");
    // 77.77% lies inside the anterior band of 77.02% to 80.58%, so there is no discrepancy to name
    // and the last column is "/". The overall 98.83% lies above 93.01%, so that column names the
    // larger jaw and by how much.
    EXPECT_EQ(t.bolton[1][1], "正常");
    EXPECT_EQ(t.bolton[1][2], "77.77%");
    EXPECT_EQ(t.bolton[1][3], "/");
    EXPECT_EQ(t.bolton[2][1], "偏大");
    EXPECT_EQ(t.bolton[2][2], "98.83%");
    EXPECT_EQ(t.bolton[2][3], "下颌偏大 5.00");
    EXPECT_EQ(t.crown[1][0], "11/51");
    // The two halves follow the label "11/51": a width for 11 and a dash for 51. When neither
    // tooth of a pair has a width, the cell shrinks to a single "-", as for 25 below.
    EXPECT_EQ(t.crown[1][1], "8.49/-");
    EXPECT_EQ(t.crown[1][3], "8.49/-");
    EXPECT_EQ(t.crown[5][1], "6.99/-");
    EXPECT_EQ(t.crown[5][3], "-"); // 25 is extracted
    EXPECT_EQ(t.crown[8][1], "-");
    EXPECT_EQ(t.crown[10][1], "5.00/-");

    // A second run replaces the stored measure.
    ModelMeasureTexts again;
    // The size check carries the weight here: a store that added a second entry for step 0 could
    // still return the newest one. The first pointer is not read after this call, since its
    // measure has been replaced.
    QvDentalMeasure* second = MeasureModelAtStepZero(*demo.model, demo.scheme, again);
    EXPECT_EQ(QvGetDentalMeasureMgr(*demo.scheme).GetMeasure(0), second);
    EXPECT_EQ(QvGetDentalMeasureMgr(*demo.scheme).GetMeasures().size(), 1u);
    EXPECT_EQ(again.bolton, t.bolton);
}

// The demo case without its lower anterior teeth, then without its whole lower jaw (the
// teeth marked extracted, as a case scanned on one arch has none): every cell that would
// compare or measure the missing teeth shows "/", the upper jaw's cells keep their values.
TEST(ModelMeasureTest, MissingLowerTeethShowSlashes)
{
    // A demo of its own, because the test marks teeth as extracted and the shared one must keep
    // its teeth. Few faces are enough, as only the presence of values is checked and not their
    // size.
    qvtest::DemoCase demo;
    qvtest::DemoOptions options;
    options.dentition.facesPerTooth = 600;
    ASSERT_TRUE(qvtest::BuildDemoCase(demo, options));
    // The last FDI digit is the tooth's place counted from the midline, so 43 gives 3 and is taken
    // while 44 gives 4 and stays. Teeth are only ever marked, never restored, so the second call
    // adds to the first.
    const auto extract = [&](bool anteriorOnly) {
        for (QvEntity* entity : demo.model->m_teeth) {
            auto* tooth = static_cast<QvTooth*>(entity);
            if (!tooth->IsUpper() && (!anteriorOnly || tooth->GetFdi() % 10 <= 3))
                tooth->SetState(kQvToothExtracted);
        }
    };
    extract(true);
    ModelMeasureTexts t;
    ASSERT_NE(MeasureModelAtStepZero(*demo.model, demo.scheme, t), nullptr);
    for (int col = 1; col <= 3; ++col)
        EXPECT_EQ(t.bolton[1][std::size_t(col)], "/") << col;
    EXPECT_NE(t.bolton[2][2], "/") << "the premolars and first molars still compare";

    extract(false);
    // The same texts object is filled again, so this also shows that old values are overwritten:
    // the overall row held a ratio after the first run and must now read "/".
    ASSERT_NE(MeasureModelAtStepZero(*demo.model, demo.scheme, t), nullptr);
    for (int row = 1; row <= 2; ++row)
        for (int col = 1; col <= 3; ++col)
            EXPECT_EQ(t.bolton[std::size_t(row)][std::size_t(col)], "/") << row << "," << col;
    EXPECT_EQ(t.width[2][1], "/");
    EXPECT_EQ(t.width[2][2], "/");
    // Both Spee rows, right and left, go blank with the lower jaw alone missing, whereas the
    // midline and width grids lose just their lower row.
    EXPECT_EQ(t.spee[0][2], "/");
    EXPECT_EQ(t.spee[1][2], "/");
    EXPECT_EQ(t.midline[1][2], "/");
    EXPECT_NE(t.width[1][1], "/");
    EXPECT_NE(t.midline[0][2], "/");
    // Crown cells mark a missing width with "-", not with the "/" of the other grids.
    EXPECT_NE(t.crown[1][1], "-");
}

// Without a scheme there is nowhere to store a measure, so the call returns null and leaves the
// value cells empty. That differs from "/" and "-", which mean that a measure was made but a tooth
// or value was missing.
TEST(ModelMeasureTest, NoSchemeShowsOnlyLabels)
{
    ModelMeasureTexts t;
    EXPECT_EQ(MeasureModelAtStepZero(*Demo5k().model, nullptr, t), nullptr);
    const ModelMeasureTexts labels = ModelMeasureLabels();
    EXPECT_EQ(t.crown, labels.crown);
    EXPECT_EQ(t.bolton, labels.bolton);
    EXPECT_EQ(t.width, labels.width);
    EXPECT_EQ(t.spee, labels.spee);
    EXPECT_EQ(t.midline, labels.midline);
    EXPECT_EQ(t.crown[1][1], "");
    EXPECT_EQ(t.midline[1][2], "");
}

TEST(ModelMeasureTest, Labels)
{
    const ModelMeasureTexts t = ModelMeasureLabels();
    struct Cell {
        int row, col;
        const char* text;
    };
    // Rows 1 to 8 are the upper teeth by place from the midline and rows 10 to 17 the lower ones,
    // so 15 is in row 5 and 48 in row 8 + 9 = 17. Row 9 parts the jaws. Places 1 to 5 also name
    // the milk tooth, such as 15/55; places 6 to 8 have none.
    for (const Cell& c : {Cell{0, 0, "牙位"}, Cell{0, 3, "冠宽"}, Cell{1, 2, "21/61"}, Cell{5, 0, "15/55"},
                          Cell{5, 2, "25/65"}, Cell{8, 0, "18"}, Cell{8, 2, "28"}, Cell{9, 0, ""},
                          Cell{10, 0, "41/81"}, Cell{10, 2, "31/71"}, Cell{17, 0, "48"}, Cell{17, 2, "38"}})
        EXPECT_EQ(t.crown[std::size_t(c.row)][std::size_t(c.col)], c.text) << c.row << "," << c.col;
    EXPECT_EQ(t.bolton[0][2], "Bolton指数");
    EXPECT_EQ(t.bolton[2][0], "全牙");
    EXPECT_EQ(t.width[0][2], "后段");
    EXPECT_EQ(t.spee[1][0], "左侧");
    EXPECT_EQ(t.midline[1][0], "下颌");
    EXPECT_TRUE(IsShadedCrownRow(0));
    EXPECT_TRUE(IsShadedCrownRow(9));
    EXPECT_FALSE(IsShadedCrownRow(1));
}

// A normal ratio is held within its band for display, so the percentage never contradicts the
// verdict: 80 / 90 = 0.8889 is shown as 0.8999. Outside the band the raw ratio is shown, and the
// discrepancy is the distance of the lower sum from the nearer edge: 90 * 0.8999 - 78 = 2.991.
TEST(ModelMeasureTest, BoltonDisplayValues)
{
    struct Case {
        QvBoltonRatio ratio;
        double shown;
        double excess;
    };
    // The last two cases have an upper sum of zero: the ratio is 0 without a division. For kind 1
    // this comes before the band is applied, or the result would be the lower edge 0.8999.
    const Case cases[] = {
        // Normal, an excess of 0.009 over the band's edge: the edge is shown.
        {Ratio(90.0, 83.718, true, 1), 0.9301, 0.0},
        {Ratio(90.0, 80.0, true, 1), 0.8999, 0.0},
        {Ratio(90.0, 82.35, true, 1), 82.35 / 90.0, 0.0},
        {Ratio(40.0, 33.0, false, 1), 0.8058, 0.0},
        {Ratio(40.0, 30.0, false, 1), 0.7702, 0.0},
        // Outside the band: raw ratio and the discrepancy.
        {Ratio(90.0, 78.0, true, 2), 78.0 / 90.0, 90.0 * 0.8999 - 78.0},
        {Ratio(40.0, 34.0, false, 3), 34.0 / 40.0, 34.0 - 40.0 * 0.8058},
        {Ratio(0.0, 5.0, true, 3), 0.0, 5.0},
        {Ratio(0.0, 0.0, true, 1), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio.m_dUpperSum << "/" << c.ratio.m_dLowerSum);
        EXPECT_NEAR(BoltonDisplayRatio(c.ratio), c.shown, 1e-12);
        EXPECT_NEAR(BoltonDiscrepancy(c.ratio), c.excess, 1e-12);
    }
    // The raw ratio is 83.718 / 90 = 0.9302, so a text of 93.02 would mean the band's edge was not
    // applied.
    EXPECT_EQ(MeasureNumber(100.0 * BoltonDisplayRatio(Ratio(90.0, 83.718, true, 1))), "93.01");
}

// A model of bare teeth for the counts and the texts.
struct SmallModel {
    QvModel model;
    // Teeth enter the model in the order of the list, and tests below rely on that when they pick
    // a tooth by its index in m_teeth.
    explicit SmallModel(std::initializer_list<int> fdis)
    {
        for (int fdi : fdis) {
            auto* tooth = new QvTooth;
            tooth->SetFdi(fdi);
            model.AddEntity(tooth);
        }
    }
};

TEST(ModelMeasureTest, BoltonRowsFollowTheToothCounts)
{
    // Index 0 is the anterior ratio and index 1 the overall one. Both are set by hand and stay the
    // same for every model below, so whether a row shows values or "/" depends on the teeth alone.
    QvDentalMeasure measure;
    measure.SetBoltonRatio(0, Ratio(45.0, 36.0, false, 1));
    measure.SetBoltonRatio(1, Ratio(90.0, 78.0, true, 2));
    {
        // The twelve premolars and first molars missing: the overall row still shows.
        SmallModel small({11, 41});
        // The anterior teeth belong to both counts, so 11 and 41 give 2 each time.
        EXPECT_EQ(BoltonToothCount(small.model, nullptr, false), 2);
        EXPECT_EQ(BoltonToothCount(small.model, nullptr, true), 2);
        ModelMeasureTexts t = ModelMeasureLabels();
        FillModelMeasureTexts(measure, small.model, nullptr, t);
        EXPECT_EQ(t.bolton[2][1], "偏小");
        EXPECT_EQ(t.bolton[2][2], MeasureNumber(100.0 * 78.0 / 90.0) + "%");
        // A small ratio means the upper jaw is too large for the lower one, so the excess is put
        // on the upper: 80.991 - 78 is shown as 2.99.
        EXPECT_EQ(t.bolton[2][3], "上颌偏大 " + MeasureNumber(90.0 * 0.8999 - 78.0));
        EXPECT_EQ(t.bolton[1][2], "80.00%");
        EXPECT_EQ(t.bolton[1][3], "/");
    }
    {
        // Only posterior teeth, one extracted (state 5) and one in state 4: anterior row "/".
        SmallModel small({16, 26, 36, 46});
        // Index 1 is tooth 26 and index 2 is tooth 36. Both states take a tooth out of the count,
        // which leaves 16 and 46: one in each jaw, just enough for the overall row to show.
        static_cast<QvTooth*>(small.model.m_teeth[1])->SetState(5);
        static_cast<QvTooth*>(small.model.m_teeth[2])->SetState(4);
        EXPECT_EQ(BoltonToothCount(small.model, nullptr, false), 0);
        EXPECT_EQ(BoltonToothCount(small.model, nullptr, true), 2);
        ModelMeasureTexts t = ModelMeasureLabels();
        FillModelMeasureTexts(measure, small.model, nullptr, t);
        for (int col = 1; col <= 3; ++col)
            EXPECT_EQ(t.bolton[1][std::size_t(col)], "/");
        EXPECT_EQ(t.bolton[2][1], "偏小");
    }
    {
        // A row whose teeth of one jaw are all missing compares that jaw with nothing:
        // lower anterior teeth missing, then the whole lower jaw, then the upper one.
        struct JawCase {
            std::initializer_list<int> fdis;
            bool anteriorShown, overallShown;
        };
        const JawCase cases[] = {
            {{11, 21, 16, 26, 36, 46}, false, true},
            {{11, 21, 16, 26}, false, false},
            {{31, 41, 36, 46}, false, false},
        };
        for (const JawCase& c : cases) {
            SmallModel small(c.fdis);
            SCOPED_TRACE(testing::Message() << small.model.m_teeth.size() << " teeth");
            ModelMeasureTexts t = ModelMeasureLabels();
            FillModelMeasureTexts(measure, small.model, nullptr, t);
            for (int col = 1; col <= 3; ++col) {
                // The anterior ratio is normal, so its third column is "/" even when the row is
                // shown. The overall ratio is of kind 2 and fills all three columns, so it needs
                // no such exception.
                EXPECT_EQ(t.bolton[1][std::size_t(col)] == "/", !c.anteriorShown || col == 3);
                EXPECT_EQ(t.bolton[2][std::size_t(col)] == "/", !c.overallShown);
            }
        }
    }
    {
        // The scheme's extraction counts too (25 in the demo); no ratios: all "/".
        qvtest::DemoCase& demo = Demo5k();
        // With a null scheme only the teeth's own states are counted; with the scheme, its
        // extractions are left out too. The counts therefore differ by 1 when the scheme extracts
        // 25.
        EXPECT_EQ(BoltonToothCount(*demo.model, nullptr, true) - BoltonToothCount(*demo.model, demo.scheme, true),
                  demo.model->FindTooth(25) && !demo.scheme->IsExtracted(demo.model->FindTooth(25)) ? 0 : 1);
        ModelMeasureTexts t = ModelMeasureLabels();
        // A measure with nothing set gives the same marks as missing teeth, even though the model
        // has its teeth.
        FillModelMeasureTexts(QvDentalMeasure(), *demo.model, demo.scheme, t);
        EXPECT_EQ(t.bolton[1][1], "/");
        EXPECT_EQ(t.midline[0][2], "/");
        EXPECT_EQ(t.spee[1][1], "/");
        EXPECT_EQ(t.width[2][2], "/");
        EXPECT_EQ(t.crown[1][1], "-");
        EXPECT_EQ(t.crown[17][3], "-");
    }
}

TEST(ModelMeasureTest, CrownWidthTexts)
{
    std::map<int, QvToothMeasure> widths;
    widths[11].m_dCrownWidth = 8.494;
    widths[51].m_dCrownWidth = 6.5;
    widths[12].m_dCrownWidth = 7.0;
    // A tie at the second decimal, exact in binary: the expected text is 5.12, so rounding halves
    // upwards would give 5.13 and fail.
    widths[63].m_dCrownWidth = 5.125;
    struct Case {
        const char* label;
        const char* text;
    };
    for (const Case& c : {Case{"11/51", "8.49/6.50"}, Case{"12/52", "7.00/-"}, Case{"23/63", "-/5.12"},
                          Case{"14/54", "-"}, Case{"12", "7.00"}, Case{"18", "-"}}) {
        int a = 0;
        int b = 0;
        ParseCrownLabel(c.label, a, b);
        EXPECT_EQ(CrownWidthText(widths, a, b), c.text) << c.label;
    }
    // Starting from -1 shows that both outputs are written. The label "17" is parsed while b still
    // holds 85, so b must be reset to 0 and not left alone.
    int a = -1;
    int b = -1;
    ParseCrownLabel("45/85", a, b);
    EXPECT_EQ(a, 45);
    EXPECT_EQ(b, 85);
    ParseCrownLabel("17", a, b);
    EXPECT_EQ(a, 17);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(CrownWidthText({}, 11, 51), "-");
}

// Each top is the sum of the heights before it, with no gaps: 429, then 429 + 99 = 528, and so on
// to 781 in all. The content is as high as the larger of that sum and the pane, so a tall pane
// leaves its spare room at the bottom.
TEST(ModelMeasureTest, LayoutIsFlushAtTheTop)
{
    const std::array<int, kModelMeasureGrids> heights = {429, 99, 99, 77, 77};
    const ModelMeasureLayout tall = LayoutModelMeasure(1000, heights);
    EXPECT_EQ(tall.top, (std::array<int, kModelMeasureGrids>{0, 429, 528, 627, 704}));
    EXPECT_EQ(tall.contentHeight, 1000);
    const ModelMeasureLayout shortPane = LayoutModelMeasure(300, heights);
    EXPECT_EQ(shortPane.top, tall.top);
    EXPECT_EQ(shortPane.contentHeight, 781);
    // A grid of height 0 takes no room, so the third grid starts where the second would have: the
    // sum is 429 + 99 + 77 + 77 = 682.
    const ModelMeasureLayout missing = LayoutModelMeasure(0, {429, 0, 99, 77, 77});
    EXPECT_EQ(missing.top[2], 429);
    EXPECT_EQ(missing.contentHeight, 682);
}

TEST(ModelMeasureTest, PaneShowsTheGridsAndStoresTheMeasure)
{
    steptest::Services services;
    QvRenderStatus render;
    // The callback hands out a reference to the local status. It is declared before the pane and
    // so is destroyed after it.
    StepPanes().renderStatus = [&render]() -> QvRenderStatus& { return render; };
    // The demo is shared and may already hold a measure. Emptying the store first makes the later
    // check prove that the pane itself put one there.
    QvGetDentalMeasureMgr(*steptest::Demo().scheme).Clear();
    ModelMeasurePane pane;
    pane.resize(360, 900);
    ASSERT_TRUE(pane.Initialize());
    pane.show();
    EXPECT_EQ(pane.GetID(), 6);
    EXPECT_EQ(pane.GetTitle(), QStringLiteral("模型测量"));
    EXPECT_FALSE(pane.IsDummy());
    EXPECT_EQ(render.m_pickMask, 8u);
    EXPECT_NE(QvGetDentalMeasureMgr(*steptest::Demo().scheme).GetMeasure(0), nullptr);

    const int tops[] = {0, 429, 528, 627, 704};
    const int heights[] = {429, 99, 99, 77, 77};
    for (int i = 0; i < kModelMeasureGrids; ++i) {
        GridTable* grid = pane.grid(ModelMeasureGrid(i));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->y(), tops[i]) << i;
        EXPECT_EQ(grid->height(), heights[i]) << i;
        EXPECT_EQ(grid->parentWidget(), pane.conView());
    }
    // The content view fills the viewport when that is higher than the 781 of the grids, and
    // otherwise keeps 781 and scrolls.
    EXPECT_EQ(pane.conView()->height(), std::max(781, pane.scrollView()->viewport()->height()));
    // The cells show the controller's texts.
    GridTableCell* cell = pane.grid(kBoltonGrid)->cellAt(2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text()->text().toStdString(), pane.texts().bolton[2][1]);
    // Rules out a match between two empty strings in the comparison above.
    EXPECT_FALSE(pane.texts().bolton[2][1].empty());
    EXPECT_EQ(pane.grid(kCrownGrid)->cellAt(5, 0)->text()->text(), QStringLiteral("15/55"));
    EXPECT_EQ(pane.grid(kCrownGrid)->cellAt(1, 1)->text()->text().toStdString(), pane.texts().crown[1][1]);

    const QImage shot = screens::Save(pane, QStringLiteral("model-measure-pane"));
    EXPECT_GT(screens::InkPixels(shot), 2000);
}

// In the design window's side pane at the window sizes the doctor's road meets (the pane 400
// wide, as high as the window leaves it under the tool bar and the pane tabs and above the
// step bar), and as the window changes between them: the grids are as wide as the pane
// shows them, with no sideways bar.
TEST(ModelMeasureTest, NoSidewaysBarAtTheWindowsSizes)
{
    steptest::Services services;
    QvRenderStatus render;
    StepPanes().renderStatus = [&render]() -> QvRenderStatus& { return render; };
    ModelMeasurePane pane;
    ASSERT_TRUE(pane.Initialize());
    pane.show();
    // Going back to the small size after the large one checks shrinking as well: a content view
    // that kept its wider or taller state would show up in the third pass.
    for (const QSize window : {QSize(1280, 800), QSize(1600, 1000), QSize(1280, 800)}) {
        const QString size = QStringLiteral("%1x%2").arg(window.width()).arg(window.height());
        SCOPED_TRACE(size.toStdString());
        pane.OnSizeCallback(
            QRect(0, 0, RVDMLayout::kColumnWidth, window.height() - 2 * RVDMLayout::kBarHeight - RVDMLayout::kTabHeight));
        // Layout work that Qt has posted for later is delivered now, so the sizes read below are
        // the settled ones.
        QCoreApplication::sendPostedEvents();
        QScrollArea* scroll = pane.scrollView();
        // Measured against the viewport and not the pane, because a vertical bar can take part of
        // the pane's width.
        EXPECT_EQ(pane.conView()->width(), scroll->viewport()->width());
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "a sideways bar with nothing to scroll to";
        EXPECT_GT(screens::InkPixels(screens::Save(pane, QStringLiteral("model-measure-pane-") + size)), 2000);
    }
}

} // namespace
