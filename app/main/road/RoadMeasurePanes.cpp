// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadMeasurePanes.h"

#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/panes/DistanceMeasure.h"
#include "app/panes/DistanceMeasurePane.h"
#include "app/panes/ModelMeasurePane.h"
#include "app/panes/RVSectionPane.h"
#include "app/panes/SectionGeometry.h"
#include "app/shell/panes/QvMenuBar.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/window/RivelaApp.h"
#include "core/measure/QvDentalMeasure.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxFace.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/scheme/QvScheme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QTest>

#include <limits>
#include <memory>

namespace road {
namespace {

RivelaView* View()
{
    RVDesignViewController* design = DesignWindow();
    return design ? design->heldRenderView() : nullptr;
}

// The shared pointer to the document is let go on return, so the model stays valid only while
// another owner holds the document. Fetch it afresh in each step instead of keeping it.
QvModel* Model()
{
    const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
    return doc ? doc->getModel() : nullptr;
}

RivelaAbovePane* ToolBar()
{
    RVDesignViewController* design = DesignWindow();
    return design ? qobject_cast<RivelaAbovePane*>(design->getAbovePane()) : nullptr;
}

// Null when the active pane is of another class, which is how the stages tell that a pane has
// opened or closed.
template <class T> T* ActivePane()
{
    RVDesignViewController* design = DesignWindow();
    return design ? qobject_cast<T*>(design->getActivePane()) : nullptr;
}

// The box is named by a pointer to member and looked up in the present tool bar at the moment of
// the click. The same call switches a box on and off again, so calls must come in pairs; without a
// bar or a box nothing happens.
void ClickBox(NSCheckBoxEx* RivelaAbovePane::*box)
{
    RivelaAbovePane* above = ToolBar();
    if (above && above->*box)
        QTest::mouseClick(above->*box, Qt::LeftButton, {}, (above->*box)->rect().center());
}

// button is the one that changes, held those down after the event: a press passes left and left, a
// drag move none and left, a release left and none. The event is delivered before the call
// returns, so its effect can be read on the next line.
void Send(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Requests the stand-in answered before the first measure stage.
std::shared_ptr<int> g_requestsBefore = std::make_shared<int>(-1);

// The count is taken against the number ModelMeasureShown stores when it starts, so that stage has
// to come before the other two. Until then the number is -1.
QString RequestsSent(RoadContext& context)
{
    return RequestsSentSince(context, *g_requestsBefore, QStringLiteral("the measure panes"));
}

// The window point (Qt's, y down) just above the incisal tip of the tooth as the
// active view draws it: the tooth's lowest drawn vertex on the screen, raised by lift
// pixels so that the point lies on the crown.
bool IncisalTip(RivelaView& view, QvModel& model, int fdi, int lift, QPoint& out)
{
    QvTooth* tooth = model.FindTooth(fdi);
    QvView* active = QvViewManager::Instance()->GetActiveView();
    QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
    // Without the tooth, an active view or a renderer there is nothing to project, and the caller
    // tries again later.
    if (!tooth || !active || !render)
        return false;
    double lowest = std::numeric_limits<double>::max();
    QvPoint tip;
    for (const QvVertex& vertex : tooth->m_vertices) {
        // The drawn position is projected, not the vertex's stored one, so that the point matches
        // what is on the screen.
        const QvPoint w = render->ProjectToWindow(active, DrawnVertexPosition(&model, active->GetDrawInfo(), &vertex));
        // Window coordinates grow upwards here, so the smallest y is the lowest point.
        if (w[1] < lowest) {
            lowest = w[1];
            tip = w;
        }
    }
    // Still at its starting value: the tooth gave no vertex to choose from.
    if (lowest == std::numeric_limits<double>::max())
        return false;
    const double scale = QvRenderStatus::Instance()->m_backingScale;
    // From the renderer's pixels, y up, to the widget's, y down. With a backing scale of 2, a tip
    // at (600, 400), a lift of 4 and a view 500 high, the point is (300, 500 - 202) = (300, 298).
    // The lift is added before the division, so it counts in the renderer's pixels.
    out = QPoint(int(tip[0] / scale), view.height() - int((tip[1] + lift) / scale));
    return true;
}

// Null for a null vertex, for one that belongs to no mesh of the current model and for one on a
// mesh that is not a tooth. The kind is tested before the static cast, which checks nothing
// itself.
const QvTooth* ToothOf(const QvVertex* vertex)
{
    QvModel* model = Model();
    QvEntity* mesh = model && vertex ? model->FindMeshOfVertex(vertex) : nullptr;
    return mesh && mesh->IsKindOf(kQvTypeTooth) ? static_cast<const QvTooth*>(mesh) : nullptr;
}

} // namespace

Stage ModelMeasureShown(RoadContext& context)
{
    Stage stage;
    stage.name = QStringLiteral("06a-model-measure");
    stage.act = [&context] {
        *g_requestsBefore = RequestCount(context);
        RVDesignViewController* design = DesignWindow();
        QvMenuBar* bar = design ? design->paneMenuBar() : nullptr;
        QvPane* pane = design ? design->rightHost().GetPaneByID(6) : nullptr;
        // An icon is clicked only if the pane is not active already. The pane is found by its id,
        // but its icon by m_segCtrlIndex, and the two numbers need not agree.
        if (bar && pane && design->getActivePane() != pane)
            ClickMenuBarIcon(*bar, pane->m_segCtrlIndex);
    };
    stage.reached = []() -> QWidget* {
        ModelMeasurePane* pane = ActivePane<ModelMeasurePane>();
        return pane && pane->isVisible() ? ShownMainWindow() : nullptr;
    };
    stage.verify = [&context]() -> QString {
        ModelMeasurePane* pane = ActivePane<ModelMeasurePane>();
        const ModelMeasureTexts& t = pane->texts();
        struct Cell {
            // A reference, not a copy: the address of the grid is what later tells which drawn
            // grid the cell belongs to.
            const MeasureGridTexts& grid;
            int row, col;
            const char* text;
        };
        // Rows and columns count from 0, and the texts are compared whole, with their decimals and
        // signs. The values hold for the demo case as it stands at step 0, so a change to its
        // teeth or to the rounding shows up here.
        const Cell cells[] = {
            {t.midline, 0, 1, "正常"},  {t.midline, 0, 2, "0.00"},  {t.midline, 1, 1, "正常"},
            {t.midline, 1, 2, "0.01"},  {t.spee, 0, 1, "正常"},     {t.spee, 0, 2, "0.84"},
            {t.spee, 1, 2, "0.85"},     {t.width, 1, 1, "43.60"},   {t.width, 1, 2, "61.06"},
            {t.width, 2, 1, "41.09"},   {t.width, 2, 2, "57.51"},   {t.bolton, 1, 1, "正常"},
            {t.bolton, 1, 2, "77.77%"}, {t.bolton, 1, 3, "/"},      {t.bolton, 2, 1, "偏大"},
            {t.bolton, 2, 2, "98.83%"}, {t.bolton, 2, 3, "下颌偏大 5.00"}, {t.crown, 1, 1, "8.49/-"},
            {t.crown, 1, 3, "8.49/-"},  {t.crown, 5, 1, "6.99/-"},  {t.crown, 5, 3, "-"},
            {t.crown, 8, 1, "-"},       {t.crown, 10, 1, "5.00/-"},
        };
        for (const Cell& c : cells) {
            // The computed text is compared first and the drawn cell after it, so the message
            // tells a wrong value from a right one that did not reach the screen.
            const std::string& shown = c.grid[std::size_t(c.row)][std::size_t(c.col)];
            if (shown != c.text)
                return QStringLiteral("cell (%1, %2) shows \"%3\", not \"%4\"")
                    .arg(c.row)
                    .arg(c.col)
                    .arg(QString::fromStdString(shown), QString::fromUtf8(c.text));
            // The grid is picked by the address of its texts. Whatever is none of the first four
            // counts as the midline grid, so cells of a further grid need a branch of their own
            // here.
            GridTable* grid = pane->grid(&c.grid == &t.crown    ? kCrownGrid
                                        : &c.grid == &t.bolton  ? kBoltonGrid
                                        : &c.grid == &t.width   ? kWidthGrid
                                        : &c.grid == &t.spee    ? kSpeeGrid
                                                                : kMidlineGrid);
            GridTableCell* cell = grid ? grid->cellAt(c.row, c.col) : nullptr;
            if (!cell || cell->text()->text() != QString::fromUtf8(c.text))
                return QStringLiteral("the grid does not draw \"%1\"").arg(QString::fromUtf8(c.text));
        }
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        QvScheme* scheme = doc ? doc->currentScheme() : nullptr;
        // The pane's texts could be right without the scheme holding the measure, so the store is
        // asked separately.
        if (!scheme || !QvGetDentalMeasureMgr(*scheme).GetMeasure(0))
            return QStringLiteral("the scheme's store has no step-0 measure");
        if (pane->grid(kCrownGrid)->y() != 0 || pane->grid(kMidlineGrid)->y() != 704)
            return QStringLiteral("the grids are not flush at the top");
        return RequestsSent(context);
    };
    stage.check.minColours = 64;
    return stage;
}

Stage DistanceMeasured(RoadContext& context)
{
    struct Progress {
        int clicked = 0; // teeth clicked so far
        std::uint32_t maskBefore = 0;
    };
    auto progress = std::make_shared<Progress>();
    Stage stage;
    stage.name = QStringLiteral("06b-distance");
    stage.act = [progress] {
        // The mask is noted before the click, since opening the pane changes it; verify compares
        // with this value once the pane is closed.
        progress->maskBefore = QvRenderStatus::Instance()->m_pickMask;
        ClickBox(&RivelaAbovePane::distMeasureBtn);
    };
    stage.reached = [progress]() -> QWidget* {
        DistanceMeasurePane* pane = ActivePane<DistanceMeasurePane>();
        RivelaView* view = View();
        QvModel* model = Model();
        if (!pane || !view || !model)
            return nullptr;
        // One tooth is clicked per call at most: 11 while clicked is 0, then 21 while it is 1. The
        // line is looked for only in a call after the second click.
        if (progress->clicked < 2) {
            const int fdi = progress->clicked == 0 ? 11 : 21;
            // Hovered first, as the doctor moves there; clicked once the marker is on that tooth.
            for (int lift : {4, 6, 9, 13, 2}) {
                QPoint at;
                // The tip is projected again for each lift, so the point follows the view as it is
                // now drawn.
                if (!IncisalTip(*view, *model, fdi, lift, at))
                    return nullptr;
                Send(view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
                const QvTooth* hovered = ToothOf(pane->mouseOnVertex());
                // Near the edge of a crown the pane may take a vertex of a neighbour or none at
                // all. The click is made only where the hover found the wanted tooth; otherwise
                // the next lift is tried, and after the last one the next call starts over.
                if (hovered && hovered->GetFdi() == fdi && pane->highlightPoint().IsShown()) {
                    QTest::mouseClick(view, Qt::LeftButton, {}, at);
                    ++progress->clicked;
                    break;
                }
            }
            return nullptr;
        }
        return pane->line().IsShown() && pane->notation().IsShown() ? ShownMainWindow() : nullptr;
    };
    stage.verify = [progress, &context]() -> QString {
        DistanceMeasurePane* pane = ActivePane<DistanceMeasurePane>();
        const DistanceSelection& s = pane->selection();
        const QvTooth* a = ToothOf(s.vertex[0]);
        const QvTooth* b = ToothOf(s.vertex[1]);
        // The order counts too: the first vertex must lie on 11 and the second on 21, as they were
        // clicked.
        if (!a || !b || a->GetFdi() != 11 || b->GetFdi() != 21)
            return QStringLiteral("the pair is not on 11 and 21");
        QvView* active = QvViewManager::Instance()->GetActiveView();
        for (int i = 0; i < 2; ++i)
            if (s.point[i].Distance(DrawnVertexPosition(Model(), active->GetDrawInfo(), s.vertex[i])) > 1e-9)
                return QStringLiteral("a point is not where the tooth is drawn");
        // The expected text is worked out from the pane's own two points and copied, so it can
        // still be compared whatever happens to the pane.
        const std::string text = DistanceText(s.point[0], s.point[1]);
        // Equal texts would also pass if both points were the same, so a reading of zero is
        // refused as well.
        if (pane->labelText() != text || text == "0.00mm")
            return QStringLiteral("the label reads %1").arg(QString::fromStdString(pane->labelText()));
        if (!pane->selectPoint(0).IsShown() || !pane->selectPoint(1).IsShown())
            return QStringLiteral("the two markers are not shown");
        // This has to be asked while the pane is still open, because switching it off puts the
        // former mask back.
        if (QvRenderStatus::Instance()->m_pickMask != 8)
            return QStringLiteral("the pane does not pick vertices");
        std::printf("road: 06b-distance measured %s\n", text.c_str());
        // The checks of the open pane end here. The selection s belongs to the pane and is not
        // read after this click.
        ClickBox(&RivelaAbovePane::distMeasureBtn);
        if (ActivePane<DistanceMeasurePane>())
            return QStringLiteral("the distance pane stayed after its box was switched off");
        if (QvRenderStatus::Instance()->m_pickMask != progress->maskBefore)
            return QStringLiteral("the pick mask was not given back");
        return RequestsSent(context);
    };
    stage.check.minColours = 64;
    return stage;
}

Stage SectionShown(RoadContext& context)
{
    enum Phase { Box, Dragged };
    // Keeps the drag to a single run: it is made in the call that first finds the pane ready, and
    // later calls only look at the slider's value.
    auto phase = std::make_shared<Phase>(Box);
    Stage stage;
    stage.name = QStringLiteral("06c-section");
    stage.act = [] { ClickBox(&RivelaAbovePane::showSectionBtn); };
    stage.reached = [phase]() -> QWidget* {
        RivelaView* view = View();
        auto* pane = view ? qobject_cast<RVSectionPane*>(view->sectionPane()) : nullptr;
        if (!pane || !pane->isVisible() || !pane->guideCurve())
            return nullptr;
        QSlider* slider = pane->slider();
        if (*phase == Box) {
            // The handle at the start, dragged to the middle of the strip.
            const int half = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider) / 2;
            // With the slider at its start the handle's middle lies half a handle from the left
            // edge. A handle 20 pixels long gives x = 11, just past its middle, so the press takes
            // hold of the handle and not of the groove.
            const QPoint from(half + 1, slider->height() / 2);
            const QPoint to(slider->width() / 2, slider->height() / 2);
            Send(slider, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            // The way is cut into eight moves, the last of which ends on the target. From x = 11
            // to x = 251 each move covers 30 pixels: 41, 71 and so on up to 251.
            for (int step = 1; step <= 8; ++step)
                Send(slider, QEvent::MouseMove, from + (to - from) * step / 8, Qt::NoButton, Qt::LeftButton);
            Send(slider, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
            *phase = Dragged;
            return nullptr;
        }
        const int middle = RVSectionPane::kSliderSteps / 2;
        // The drag works in pixels and the slider in steps, so a twentieth of the range is allowed
        // either way: with 1000 steps, 450 to 550 would pass.
        return std::abs(slider->value() - middle) <= RVSectionPane::kSliderSteps / 20 ? ShownMainWindow() : nullptr;
    };
    stage.verify = [&context]() -> QString {
        RivelaView* view = View();
        auto* pane = qobject_cast<RVSectionPane*>(view->sectionPane());
        QvAuxBillBoard* board = nullptr;
        for (QvAuxObject* object : pane->auxObjects())
            if (object->IsKindOf(kQvTypeAuxBillBoard))
                board = static_cast<QvAuxBillBoard*>(object);
        // The pane must own exactly two objects, one of them the billboard with the outlines,
        // whose colours are read next.
        if (!board || pane->auxObjects().size() != 2)
            return QStringLiteral("no section outlines and plane");
        int pink = 0;
        int green = 0;
        for (const QvColor& c : board->m_colors) {
            // Each comparison adds 1 or 0, so the sums count the outlines of each jaw. Only red
            // and green are compared, which is enough as long as the two section colours differ in
            // one of them.
            pink += c.m_r == kSectionUpperColor.m_r && c.m_g == kSectionUpperColor.m_g;
            green += c.m_r == kSectionLowerColor.m_r && c.m_g == kSectionLowerColor.m_g;
        }
        if (!pink || !green)
            return QStringLiteral("%1 upper and %2 lower outlines").arg(pink).arg(green);
        QvView* first = QvViewManager::Instance()->GetView(0);
        // One clip plane is expected in view 0 now and none after the box is switched off, so both
        // ends of the clipping are checked.
        if (!first || first->GetDrawInfo()->GetClipPlanes().size() != 1)
            return QStringLiteral("view 0 is not clipped at the section");
        std::printf("road: 06c-section at %.3f: %d upper and %d lower outlines\n", pane->parameter(), pink, green);
        ClickBox(&RivelaAbovePane::showSectionBtn);
        // The view must have let go of the pane, yet the pane itself is still read here, so
        // switching off has to leave the object alive until this check is over.
        if (view->sectionPane() || pane->isVisible() || !pane->auxObjects().empty())
            return QStringLiteral("the section stayed after its box was switched off");
        if (!first->GetDrawInfo()->GetClipPlanes().empty())
            return QStringLiteral("view 0 is still clipped");
        // The pane's own list being empty does not prove that the renderer forgot the objects, so
        // its register is searched too.
        for (QvAuxObject* object : QvRenderStatus::Instance()->GetAuxRender()->GetObjects())
            if (object->IsKindOf(kQvTypeAuxBillBoard))
                return QStringLiteral("a section object is still registered");
        return RequestsSent(context);
    };
    stage.check.minColours = 64;
    return stage;
}

} // namespace road
