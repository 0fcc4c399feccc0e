// SPDX-License-Identifier: GPL-3.0-or-later
// The treatment-step chart: its marks on the demo case, its geometry and hit tests,
// the drawing kit, and the pane drawn offscreen with a click on a cell.
#include "StepPanesTestSupport.h"

#include "app/design/RivelaDoc.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/ShapeDrawer.h"
#include "app/panes/TreatStepChart.h"
#include "app/panes/TreatStepPane.h"
#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/design/QvAttachStepList.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"
#include "testing/QtScreens.h"

#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

using steptest::Demo;

// Checks the treatment-step chart from its data up to the painted pane. Most tests build the
// chart's records from the demo case and compare them by chart row, which the small helpers look
// up and turn into sets of step numbers. The geometry test works on plain numbers, the kit test
// paints on a small image, and the pane tests drive a real pane, then read its state and the
// colours it paints. The demo case is one shared object, so a test that changes its steps has to
// put them back before it ends.
int RowOf(int fdi)
{
    const auto at = std::find(kTreatStepChartRows.begin(), kTreatStepChartRows.end(), fdi);
    // A number that is not in the table gives the table's size, one past the last row, and no
    // error.
    return int(at - kTreatStepChartRows.begin());
}

// Collects one step number for each record of the row: where it starts, or where it ends when last
// is set. The set drops duplicates and order, so an equal result proves which steps occur but not
// how many records share one.
std::set<int> Steps(const std::vector<TreatStepRecord>& records, int row, bool last = false)
{
    std::set<int> steps;
    for (const TreatStepRecord& r : records)
        if (r.row == row)
            steps.insert(last ? r.last : r.first);
    return steps;
}

// Both ends belong to the result, so Range(27, 29) is 27, 28 and 29; a from above to gives an
// empty set.
std::set<int> Range(int from, int to)
{
    std::set<int> steps;
    for (int s = from; s <= to; ++s)
        steps.insert(s);
    return steps;
}

TEST(TreatStepChartTest, DemoMarks)
{
    const TreatStepChartData data = BuildTreatStepChart(Demo().model.get(), Demo().scheme);
    EXPECT_EQ(data.totalStep, 29);
    // The two totals differ on purpose: the scheme counts 27 steps while the chart runs on to 29.
    // The upper teeth below move through step 26 and carry over-correction marks from 27 to 29.
    EXPECT_EQ(Demo().scheme->GetTreatStepCount(), 27);
    for (int fdi : {17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 26, 27}) {
        SCOPED_TRACE(fdi);
        EXPECT_EQ(Steps(data.moving, RowOf(fdi)), Range(1, 26));
        EXPECT_EQ(Steps(data.exceed, RowOf(fdi)), Range(27, 29));
    }
    for (int fdi : {47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37}) {
        SCOPED_TRACE(fdi);
        // The bite steps after the lower final step carry no mark.
        EXPECT_EQ(Steps(data.moving, RowOf(fdi)), Range(1, 24));
        // Together with the moving range this leaves steps 25 and 26 of the lower teeth in neither
        // list. Marks from 27 on are not judged here.
        for (const TreatStepRecord& r : data.exceed)
            EXPECT_FALSE(r.row == RowOf(fdi) && r.first < 27);
    }
    // 25 is extracted; the demo has no deciduous teeth and no third molars.
    std::set<int> lost(data.lost.begin(), data.lost.end());
    EXPECT_TRUE(lost.count(RowOf(25)));
    EXPECT_TRUE(lost.count(RowOf(55)));
    EXPECT_TRUE(lost.count(RowOf(85)));
    EXPECT_TRUE(lost.count(RowOf(18)));
    EXPECT_FALSE(lost.count(RowOf(11)));
    // The 25 rows are the 20 deciduous teeth, the 4 third molars and the extracted 25.
    EXPECT_EQ(lost.size(), 25u);
    // Attachments: pasted at 1, removed at the jaw's last step; category 3 unmarked.
    for (int fdi : {13, 23}) {
        EXPECT_EQ(Steps(data.paste, RowOf(fdi)), std::set<int>{1}) << fdi;
        // Removal is read from the end of the record, hence the true. The upper teeth end at 26
        // and the lower ones at 24, the same steps at which their moving marks stop above.
        EXPECT_EQ(Steps(data.abrade, RowOf(fdi), true), std::set<int>{26}) << fdi;
    }
    for (int fdi : {36, 46}) {
        EXPECT_EQ(Steps(data.paste, RowOf(fdi)), std::set<int>{1}) << fdi;
        EXPECT_EQ(Steps(data.abrade, RowOf(fdi), true), std::set<int>{24}) << fdi;
    }
    for (int fdi : {14, 24}) {
        EXPECT_TRUE(Steps(data.paste, RowOf(fdi)).empty()) << fdi;
        EXPECT_TRUE(Steps(data.abrade, RowOf(fdi), true).empty()) << fdi;
    }
    // No step 0 marks, none without a model.
    for (const auto* list : {&data.moving, &data.exceed})
        for (const TreatStepRecord& r : *list)
            EXPECT_GT(r.first, 0);
    // Both inputs may be null: without a model no row counts as lost, and without a scheme the
    // chart has no steps.
    EXPECT_TRUE(BuildTreatStepChart(nullptr, Demo().scheme).lost.empty());
    EXPECT_EQ(BuildTreatStepChart(Demo().model.get(), nullptr).totalStep, 0);
}

// One console line per row: the FDI number, the scheme's tooth (0 when it has none)
// and whether the tooth is missing.
TEST(TreatStepChartTest, EveryRowWritesItsConsoleLine)
{
    // The message handler is a plain function pointer, so its lambda cannot capture anything and
    // has to reach the list through static storage. The list outlives the test body and is
    // therefore cleared first, or a repeated run would count the old lines too.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtInfoMsg)
                lines << text;
        });
    (void)BuildTreatStepChart(Demo().model.get(), Demo().scheme);
    // The former handler returns before the checks, so their own output does not land in the list.
    qInstallMessageHandler(previous);
    // The exact count also fails when the build writes some other info message besides the row
    // lines.
    EXPECT_EQ(lines.size(), qsizetype(kTreatStepChartRows.size()));
    for (const char* line : {"11, 11, 0", "37, 37, 0", "25, 0, 1", "18, 0, 1", "55, 0, 1"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
}

TEST(TreatStepChartTest, HoldStepsAndSingleMovingStep)
{
    QvScheme& scheme = *Demo().scheme;
    QvTooth* tooth = Demo().model->FindTooth(17);
    ASSERT_NE(tooth, nullptr);
    // Every moving step of 17 but step 3 becomes a hold step; step 28 too.
    std::vector<std::pair<QvTreatStep*, int>> changed;
    for (int s = 1; s <= 29; ++s)
        if (QvTreatStep* step = scheme.GetTreatStep(s, tooth); step && s != 3) {
            // The old type has to be stored before SetType overwrites it; the loop after the build
            // restores from these pairs.
            changed.emplace_back(step, step->GetType());
            step->SetType(kQvStepHold);
        }
    // The chart is built while the changed types are in place, and they go back before the first
    // check, so a failing check cannot leave the shared scheme altered.
    const TreatStepChartData data = BuildTreatStepChart(Demo().model.get(), &scheme);
    for (auto& [step, type] : changed)
        step->SetType(type);
    const int row = RowOf(17);
    EXPECT_EQ(Steps(data.moving, row), std::set<int>{3});
    // Despite the name, true is the answer for a row that has a bar: row 16 with its moving steps
    // 1 to 26 gives true, row 17 with step 3 alone gives false.
    EXPECT_FALSE(TreatStepRowInvalid(data.moving, row)) << "one moving step draws no bar";
    EXPECT_TRUE(TreatStepRowInvalid(data.moving, RowOf(16)));
    // Step 3 is the one step left unchanged, so 27 to 29 are hold steps by now and still listed,
    // while those below 27 have dropped out of the moving list.
    EXPECT_EQ(Steps(data.exceed, row), Range(27, 29)) << "hold steps from T on are grey";
}

// The demo case is shared by every test of the program; a document that another test
// opens or only creates and then closes must not take the templates its attachments use.
TEST(TreatStepChartTest, TheSharedCaseKeepsItsTemplatesWhenADocumentCloses)
{
    QvScheme& scheme = *Demo().scheme;
    const TreatStepChartData before = BuildTreatStepChart(Demo().model.get(), &scheme);
    // Without this, two empty lists would compare equal at the end and the test would prove
    // nothing.
    ASSERT_FALSE(before.paste.empty());
    {
        // The inner block ends the document's life here, so the library and the second chart are
        // looked at after its destructor has run.
        RivelaDoc doc;
        doc.initModel();
    }
    const QvAttachGeoMgr::Library& library = QvAttachGeoMgr::Instance();
    // Counts the attachments whose geometry is not their own. The check after the loop needs at
    // least one, otherwise a walk that finds none would pass.
    int shared = 0;
    for (QvEntity* entity : Demo().model->m_teeth)
        if (const QvAttachStepList* list = scheme.GetAttachStepList(static_cast<QvTooth*>(entity)))
            for (const QvAttachment* attachment : list->GetAttachments())
                if (const QvAttachGeo* geo = attachment ? attachment->GetGeometry() : nullptr;
                    geo && !geo->IsOwnedByAttachment()) {
                    ++shared;
                    EXPECT_GE(QvAttachGeoMgr::IndexOf(library, geo), 0) << geo->m_name;
                }
    EXPECT_GT(shared, 0);
    const TreatStepChartData after = BuildTreatStepChart(Demo().model.get(), &scheme);
    EXPECT_EQ(after.paste, before.paste);
    EXPECT_EQ(after.abrade, before.abrade);
}

TEST(TreatStepChartTest, GeometryAndHitTests)
{
    EXPECT_EQ(TreatStepChartGeometry::cellWidthFor(400, 29, false), 18);
    // Full-screen widths fit the content width below, 25 of margin and one column more than there
    // are steps: (1600 - 25) / 30 is 52.5 and gives 52, (400 - 25) / 30 is 12.5 and gives 12.
    // Outside full screen the same 400 gives 18.
    EXPECT_EQ(TreatStepChartGeometry::cellWidthFor(1600, 29, true), 52);
    EXPECT_EQ(TreatStepChartGeometry::cellWidthFor(400, 29, true), 12);
    // The pane is narrower than the margin alone, yet the width stays at 1 and does not reach zero
    // or below.
    EXPECT_EQ(TreatStepChartGeometry::cellWidthFor(10, 200, true), 1);

    const TreatStepChartGeometry g(29, 18);
    const double H = TreatStepChartGeometry::kHeight, top = H - 48;
    // Step 0 has a column of its own, so 29 steps make 30 columns.
    EXPECT_EQ(g.contentWidth(), 30 * 18 + 25);
    const std::vector<int> lost{RowOf(25), RowOf(85)};
    struct Case {
        double y;
        int row;
    };
    // Chart y runs upwards, so a row's middle is top - 18 * row - 9. Zero means no row, which is
    // why the first row answers -1. The 26 upper rows take 468, the jaw gap fills the next slot
    // around 477, and so a lower row answers its index plus one: row 26 gives 27.
    const Case rows[] = {
        {top - 1, -1},                  // first row (18)
        {top + 5, 0},                   // header
        {top - 18 * 11 - 9, 11},        // tooth 11
        {top - 477, 0},                 // jaw gap
        {top - 18 * 27 - 9, 27},        // lower row 26 (38) answers 27
        {top - 18 * (RowOf(25)) - 9, 0}, // missing upper tooth
        {top - 18 * (RowOf(85) + 1) - 9, 0}, // missing lower tooth
        {0, 0},                         // the chart's bottom edge
    };
    for (const Case& c : rows)
        EXPECT_EQ(g.hitRow(c.y, lost), c.row) << c.y;
    // The columns start at 15, so column 13 begins at 249 and its middle is 258. They end at 555
    // of 565, which puts both x values of the next two checks in the margins.
    EXPECT_EQ(g.hitStep(15 + 13 * 18 + 9, g.contentWidth()), 13);
    EXPECT_EQ(g.hitStep(3, g.contentWidth()), -1);
    EXPECT_EQ(g.hitStep(g.contentWidth() - 5, g.contentWidth()), -1);
    // Takes the numbers hitRow gives, not chart rows: -1 stands for the first row, and the lower
    // jaw is shifted by one.
    EXPECT_EQ(TreatStepChartGeometry::fdiOfIndex(-1), 18);
    EXPECT_EQ(TreatStepChartGeometry::fdiOfIndex(11), 11);
    EXPECT_EQ(TreatStepChartGeometry::fdiOfIndex(27), 38);
    EXPECT_EQ(TreatStepChartGeometry::fdiOfIndex(52), 48);

    // Step labels: 0, 5, ... 25, then N; the first two shifted; selection labels.
    EXPECT_EQ(g.labelledSteps(), (std::vector<int>{0, 5, 10, 15, 20, 25, 29}));
    // The arguments are the step and its place among the labels. The extra 3.75 is for the
    // one-digit labels; step 10 goes without it and lands at 180 + 9 + 7.5 = 196.5.
    EXPECT_EQ(g.headerLabel(0, 0).x(), 9 + 7.5 + 3.75);
    EXPECT_EQ(g.headerLabel(10, 2).x(), 180 + 9 + 7.5);
    ASSERT_TRUE(g.selectStepLabel(3));
    EXPECT_EQ(g.selectStepLabel(3)->x(), 54 + 9 + 7.5 + 3.75);
    ASSERT_TRUE(g.selectStepLabel(13));
    EXPECT_EQ(g.selectStepLabel(13)->x(), 234 + 9 + 7.5);
    // A step that already has its label in the header gets no second one when selected.
    EXPECT_FALSE(g.selectStepLabel(10));
    EXPECT_FALSE(g.selectStepLabel(5));
    EXPECT_FALSE(g.selectStepLabel(29));
    // Marks of lower rows sit 21 below the upper formula.
    EXPECT_EQ(g.baseLine(0), H - 66);
    EXPECT_EQ(g.baseLine(26), H - 87 - 18 * 26);
}

// Reads the pixel under a chart point. Chart y runs up from the bottom and image y down from the
// top, so y is flipped by the chart's height. This fits an image of the whole chart at one pixel
// per unit.
QColor At(const QImage& image, const QPointF& chartPoint)
{
    return image.pixelColor(int(chartPoint.x()), int(TreatStepChartGeometry::kHeight - chartPoint.y()));
}

TEST(TreatStepChartTest, DrawingKit)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    ShapeDrawer& d = ShapeDrawer::sharedInstance();
    // The drawer keeps the painter and the height it flips y with, so it has to be set up anew for
    // each painting; 100 is the height of this image.
    d.initContext(&painter, 100);
    d.drawIcon(0, {10, 10});
    d.drawIcon(6, {10, 10});
    painter.end();
    EXPECT_EQ(screens::InkPixels(image), 0) << "icons 0 and 6 draw nothing";

    image.fill(Qt::white);
    painter.begin(&image);
    d.initContext(&painter, 100);
    d.drawBlueRectangle({10, 10, 40, 20}); // y up: rows 70..89 of the image
    d.drawYellowRectanle({0, 0, 100, 100});
    d.drawIcon(1, {120, 40});
    painter.end();
    // The drawer is shared and outlives this test, so it must let go of the local painter.
    d.initContext(nullptr, 0);
    // Image row 80 lies within the bar's rows 70 to 89. The yellow is painted after the bar, so an
    // opaque yellow would leave exactly kLightYellow here.
    const QColor under = image.pixelColor(20, 80);
    EXPECT_GT(under.blue(), under.red()) << "the bar shows through the light yellow";
    EXPECT_NE(under, ShapeDrawer::kLightYellow);
    const QColor cross = image.pixelColor(125, 55); // the cross's middle
    EXPECT_GT(cross.red(), 150);
    EXPECT_LT(cross.green(), 120);
}

class TreatStepPaneTest : public testing::Test {
protected:
    steptest::Services services;
};

TEST_F(TreatStepPaneTest, ClickSelectsTheStepAndTheBarMovesTheColumn)
{
    auto* pane = new TreatStepPane;
    pane->resize(400, 700);
    ASSERT_TRUE(pane->Initialize());
    // The pane is initialized but not yet named as active, and its select pane answers null until
    // it is.
    EXPECT_EQ(pane->GetSelectPane()->GetStepPane(), nullptr) << "another pane is active";
    services.active = pane;
    EXPECT_EQ(pane->GetSelectPane()->GetStepPane(), pane);
    EXPECT_TRUE(pane->GetDrawPane()->isInvalid({}, 0));
    QWidget mainWindow;
    StepPanes().mainWindow = [&mainWindow] { return &mainWindow; };
    EXPECT_EQ(pane->GetMainView(), &mainWindow);
    pane->show();
    EXPECT_EQ(pane->chartGeometry().totalStep(), 29);
    EXPECT_EQ(pane->chartGeometry().cellWidth(), 18);
    EXPECT_EQ(pane->conView()->width(), 30 * 18 + 25);

    DrawSelectPane* select = pane->GetSelectPane();
    const TreatStepChartGeometry& g = pane->chartGeometry();
    // Mouse positions run downwards, so the chart's y is flipped back. For row 11 this is 48 + 198
    // + 9 = 255, the middle of the row below the 48 high header.
    const double y = TreatStepChartGeometry::kHeight - (g.top() - 18 * RowOf(11) - 9);
    select->selectAt({g.columnX(13) + 9, y});
    ASSERT_EQ(services.stepBar.selected.size(), 1u);
    EXPECT_EQ(services.stepBar.selected[0], std::make_pair(13, true));
    EXPECT_TRUE(select->GetSelect());
    // m_nCurFDI holds a chart row as RowOf gives it, not a tooth number.
    EXPECT_EQ(select->m_nCurFDI, RowOf(11));

    QImage chart = pane->GetDrawPane()->grab().toImage();
    screens::Save(*pane->GetDrawPane(), QStringLiteral("step-chart-13"));
    const auto colourAt = [&](const QPointF& p) { return At(chart, p); };
    const int r11 = RowOf(11);
    // Chart y runs up, so -6 is a spot below the cell's centre, where the highlight itself shows
    // and not the bar.
    EXPECT_EQ(colourAt(g.selectCell(13, r11).center() + QPointF(0, -6)), ShapeDrawer::kStrongYellow);
    // Blue bar in an unselected column, grey over-correction, grey missing row, red paste.
    EXPECT_EQ(colourAt(g.barRect(6, r11).center()), QColor(23, 161, 229));
    EXPECT_EQ(colourAt(g.barRect(28, r11).center()), QColor(153, 153, 153));
    EXPECT_EQ(colourAt(g.missingRow(RowOf(25)).center() + QPointF(0, 7)), ShapeDrawer::kGrey);
    // The offsets lead from the icon's position onto its red part. Steps 1 and 26 are the paste
    // and removal steps that DemoMarks finds for tooth 13.
    EXPECT_EQ(colourAt(g.pasteIcon(1, RowOf(13)) + QPointF(2, 5.5)), QColor(204, 31, 18));
    EXPECT_EQ(colourAt(g.abradeIcon(26, RowOf(13)) + QPointF(2, 3.5)), QColor(204, 31, 18));
    // Tooth 17 moves: its bars; the missing 18 has none.
    EXPECT_EQ(colourAt(g.barRect(6, RowOf(18)).center()), ShapeDrawer::kGrey);

    // The step bar moves the column, the row stays; no switch goes back to the bar.
    pane->UpdateDraws(14);
    EXPECT_EQ(select->m_nCurStep, 14);
    EXPECT_EQ(select->m_nCurFDI, RowOf(11));
    EXPECT_EQ(services.stepBar.selected.size(), 1u);

    // A click in the header or on a missing tooth selects nothing.
    select->selectAt({g.columnX(4) + 9, 10});
    EXPECT_FALSE(select->GetSelect());
    select->selectAt({g.columnX(4) + 9, TreatStepChartGeometry::kHeight - (g.top() - 18 * RowOf(25) - 9)});
    EXPECT_FALSE(select->GetSelect());
    EXPECT_EQ(services.stepBar.selected.size(), 1u);

    // Full screen: the columns fill the pane.
    pane->resize(1600, 700);
    pane->UpdateSize(true);
    EXPECT_EQ(pane->chartGeometry().cellWidth(), 52);
    pane->UpdateSize(false);
    pane->resize(400, 700);
    // Full screen at this width would give 12; 18 shows that the pane has left that mode.
    EXPECT_EQ(pane->chartGeometry().cellWidth(), 18);
    // The services must drop the pane before it is deleted, or they would hold a dangling pointer.
    services.active = nullptr;
    delete pane;
}

TEST_F(TreatStepPaneTest, TheScrollViewIsTheSystemGreyAndTheStartPointInTheHeader)
{
    auto pane = std::make_unique<TreatStepPane>();
    pane->resize(400, 700);
    ASSERT_TRUE(pane->Initialize());
    pane->show();
    // The scroll view's own background shows between its two scroll bars.
    const QImage frame = pane->scrollView()->grab().toImage();
    // This corner is bare only while both scroll bars show; the content is 565 wide in a pane of
    // 400.
    EXPECT_EQ(frame.pixelColor(frame.width() - 3, frame.height() - 3), QColor(128, 128, 128));
    EXPECT_DOUBLE_EQ(pane->GetDrawPane()->GetStartPointY(), 961);
}

TEST_F(TreatStepPaneTest, StepsAddedUnderThePaneLayItOutAgain)
{
    auto* pane = new TreatStepPane;
    pane->resize(400, 700);
    ASSERT_TRUE(pane->Initialize());
    EXPECT_EQ(pane->chartGeometry().totalStep(), 29);
    QvScheme& scheme = *Demo().scheme;
    QvTooth* tooth = Demo().model->FindTooth(11);
    // The tooth gets step 31 straight after a total of 29, and the chart must grow to 31: the
    // total follows the highest step number, not how many steps were added.
    QvTreatStep* added = scheme.InsertTreatStep(tooth, 31, kQvStepOverCorrectionEnd);
    ASSERT_NE(added, nullptr);
    pane->UpdateDraws(31);
    EXPECT_EQ(pane->chartGeometry().totalStep(), 31);
    EXPECT_EQ(pane->conView()->width(), 32 * 18 + 25);
    // The scheme is shared, so the added step is taken out again; the pane then has to shrink back
    // from 31 to 29.
    scheme.RemoveTreatSteps({added});
    pane->refreshTotalStep();
    EXPECT_EQ(pane->chartGeometry().totalStep(), 29);
    delete pane;
}

TEST(TreatStepPaneRegistration, PaneEightIsTheChart)
{
    // Registration comes first because the pane is created by its number alone.
    RegisterDesignPanes();
    std::unique_ptr<QvPane> pane(QvPane::CreatePaneWithID(8));
    // The cast gives null for a pane of another class and for no pane at all, so this one check
    // guards the calls on the pane below.
    ASSERT_NE(qobject_cast<TreatStepPane*>(pane.get()), nullptr);
    EXPECT_FALSE(pane->IsDummy());
    ASSERT_TRUE(pane->iconItem());
    StepPanes().operations().ResetForTests();
}

} // namespace
