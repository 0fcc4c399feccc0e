// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/RVSectionPane.h"

#include "app/panes/ApproveSchemeCompareView.h"
#include "app/panes/SectionGeometry.h"
#include "app/panes/StepPaneServices.h"
#include "app/shell/widgets/XibManager.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/model/QvModel.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxFace.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxRender.h"

#include <QDebug>
#include <QEvent>
#include <QSlider>

#include <algorithm>

namespace {

// Cuts the model with a plane that a slider moves along a guide curve, and shows the cut in view
// 0. The slider value becomes a parameter from 0 to 1, getSectionFrame turns it into a frame on
// the curve, and updateSection rebuilds the plane quad, the outlines, the clip plane and the view
// direction from that frame. initStateWithFrame has to run first, as it creates the curve; Clear
// takes the section and the clip plane away again. Separately, the pane watches its parent for a
// compare bar and lies in the place the bar keeps for it, or near the view's bottom edge without
// one.
QvModel* Model() { return StepPanes().model ? StepPanes().model() : nullptr; }

QvView* FirstView() { return StepPanes().viewManager().GetView(0); }

} // namespace

RVSectionPane::RVSectionPane(QWidget* parent) : SectionPane(parent)
{
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, kSliderSteps);
    // Continuous: the section follows the handle while it is dragged.
    m_slider->setTracking(true);
    // valueChanged also fires when code sets the value, which is why initStateWithFrame blocks it.
    connect(m_slider, &QSlider::valueChanged, this, [this] { sliderAction(); });
    setAttribute(Qt::WA_StyledBackground, true);
}

// The section's objects sit in the shared aux render, outside the widget tree, so Qt's child
// deletion would not reach them.
RVSectionPane::~RVSectionPane() { clearSection(); }

double RVSectionPane::parameter() const { return double(m_slider->value()) / kSliderSteps; }

void RVSectionPane::initStateWithFrame(QRect)
{
    OnSizeCallback(QRect());
    setStyleSheet(QStringLiteral("RVSectionPane { background: rgba(255, 255, 255, 128); }"));
    {
        // Without the blocker, a handle not already at 0 would rebuild the section on the previous
        // guide curve.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(0);
    }
    clearSection();
    pGuideCurve.reset();
    createGuideCurve();
    // No model or no curve leaves nothing to move along, so the handle is locked.
    m_slider->setEnabled(pGuideCurve != nullptr);
    // Called directly because the slider's signal was blocked above.
    updateSection();
}

void RVSectionPane::OnSizeCallback(const QRect&)
{
    // Comes first, since it renews m_stripBar, which the placement below relies on. The rectangle
    // passed in is not used.
    FollowCompareBar();
    const QWidget* view = parentWidget();
    const int w = view ? view->width() : 0;
    const int h = view ? view->height() : 0;
    // Over the revision the strip is one of the compare bar's controls: it lies where the
    // bar lays it out, over none of them and none of the view bar's buttons.
    QRect strip = m_stripBar && m_stripBar->isVisible() ? m_stripBar->stripPlace() : QRect();
    // stripPlace is in the bar's coordinates; adding the bar's position gives the parent's, as
    // both are its direct children. Without a valid place, a view 1000 wide and 700 high puts the
    // strip at x = 200, 600 wide, with its lower edge at 660.
    if (strip.isValid()) {
        strip.translate(m_stripBar->pos());
    } else {
        // Qt's y runs down: 40 px between the strip and the view's bottom edge.
        strip = QRect(int(0.2 * w), h - 40 - ApproveSchemeCompareView::kStripHeight, int(0.6 * w),
                      ApproveSchemeCompareView::kStripHeight);
    }
    setGeometry(strip);
    // A strip laid narrow keeps most of its width for the slider.
    const int margin = std::min(20, width() / 10);
    // A strip 600 wide has margins of 20; one 150 wide has 15, leaving the slider 120.
    m_slider->setGeometry(margin, 0, width() - 2 * margin, height());
}

// The compare bar comes and goes with a revision, its controls change with the
// comparison: the strip is placed again each time.
void RVSectionPane::FollowCompareBar()
{
    QWidget* view = parentWidget();
    // The event filter moves along when the pane gets another parent, so only the current one is
    // watched.
    if (view != m_watchedView) {
        if (m_watchedView)
            m_watchedView->removeEventFilter(this);
        m_watchedView = view;
        if (view)
            view->installEventFilter(this);
    }
    auto* bar = view ? view->findChild<ApproveSchemeCompareView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // A bar that is no longer the one in use gives up the room it kept for the strip.
    if (bar != m_stripBar && m_stripBar)
        m_stripBar->setStrip(0);
    m_stripBar = bar;
    if (bar) {
        // This runs at every placement; the unique connection keeps Replace from being called once
        // more for each earlier pass.
        connect(bar, &ApproveSchemeCompareView::controlsChanged, this, &RVSectionPane::Replace, Qt::UniqueConnection);
        bar->setStrip(isVisible() ? kStripMinWidth : 0);
    }
}

void RVSectionPane::showEvent(QShowEvent* event)
{
    SectionPane::showEvent(event);
    // Back over the view: the compare bar lays it out among its controls again.
    if (parentWidget())
        OnSizeCallback(QRect());
}

void RVSectionPane::hideEvent(QHideEvent* event)
{
    // Gone from the view: the compare bar's controls take its room back.
    if (m_stripBar)
        m_stripBar->setStrip(0);
    SectionPane::hideEvent(event);
}

bool RVSectionPane::eventFilter(QObject* watched, QEvent* event)
{
    // Queued because Qt sends ChildAdded while the child may still be under construction, when
    // findChild could not yet recognise it as a compare bar. By the time Replace runs, the
    // constructor is done.
    if (watched == m_watchedView && watched == parentWidget() &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
        QMetaObject::invokeMethod(this, &RVSectionPane::Replace, Qt::QueuedConnection);
    return SectionPane::eventFilter(watched, event);
}

void RVSectionPane::Replace()
{
    // A queued call can arrive after Clear has detached the pane; then there is nothing to place
    // it in.
    if (parentWidget())
        OnSizeCallback(QRect());
}

void RVSectionPane::sliderAction() { updateSection(); }

void RVSectionPane::createGuideCurve()
{
    QvModel* model = Model();
    pGuideCurve = model ? CreateSectionGuideCurve(*model) : nullptr;
}

bool RVSectionPane::getSectionFrame(QvFrame& out) const
{
    QvModel* model = Model();
    // The frame in out may be used only when this answers true; the tests before SectionFrameAt
    // guard both dereferences.
    return pGuideCurve && model && SectionFrameAt(*pGuideCurve, parameter(), SectionJawUp(*model), out);
}

void RVSectionPane::clearSection()
{
    QvAuxRender* aux = StepPanes().renderStatus().GetAuxRender();
    // An object the aux render still lists is removed through it; one it doesn't list, or any when
    // there is no render, is deleted here. The list is then emptied so that no pointer is handled
    // twice.
    for (QvAuxObject* object : m_auxObjects) {
        if (aux && aux->GetObjects().count(object))
            aux->RemoveObject(object, true);
        else
            delete object;
    }
    m_auxObjects.clear();
}

void RVSectionPane::updateSection()
{
    // Every slider step rebuilds the section from nothing. Clearing before the checks also means
    // that a position without a frame shows no stale outlines.
    clearSection();
    QvModel* model = Model();
    QvFrame frame;
    if (!model || !getSectionFrame(frame)) {
        if (QWidget* view = parentWidget())
            view->update();
        return;
    }
    const QvPlane plane(frame.m_centre, frame.m_dirY);
    // The active view's draw info goes into the outlines and may be null, while the clip plane and
    // the orientation below go to view 0.
    QvView* active = StepPanes().viewManager().GetActiveView();
    std::vector<SectionOutline> outlines;
    SectionOutlines(*model, active ? active->GetDrawInfo() : nullptr, plane, frame.m_centre, outlines);

    auto* quad = new QvAuxPlane;
    quad->m_clr = kSectionPlaneColor;
    QvPoint origin;
    QvVector u;
    QvVector v;
    SectionPlaneQuad(frame, origin, u, v);
    quad->SetPlane(origin, u, v);
    m_auxObjects.push_back(quad);

    auto* board = new QvAuxBillBoard;
    board->m_mode = 2;
    for (SectionOutline& outline : outlines) {
        ProcessPolyline(outline.points);
        const std::size_t before = board->m_outlines.size();
        board->AddPolygon(outline.points);
        // An outline the billboard did not take takes no colour, so the others keep theirs.
        if (board->m_outlines.size() > before)
            board->AddColor(outline.color);
    }
    m_auxObjects.push_back(board);

    QvAuxRender* aux = StepPanes().renderStatus().GetAuxRender();
    for (QvAuxObject* object : m_auxObjects)
        aux->AddObject(object);
    if (QvView* first = FirstView()) {
        first->GetDrawInfo()->SetClipPlane(&plane);
        // The view aims at the centre of the whole model's box, not at the section's, so its
        // target stays the same while the slider moves.
        const QvPoint centre = model->m_bbox.GetCentre();
        StepPanes().viewManager().SetViewOrient(first, centre, frame.m_dirZ * -1.0, frame.m_dirX);
        qDebug("center = %f, %f, %f", centre[0], centre[1], centre[2]);
        qDebug("DirZ = %f, %f, %f", frame.m_dirZ[0], frame.m_dirZ[1], frame.m_dirZ[2]);
        qDebug("DirX = %f, %f, %f", frame.m_dirX[0], frame.m_dirX[1], frame.m_dirX[2]);
    }
    if (QWidget* view = parentWidget())
        view->update();
}

void RVSectionPane::ViewLookAtWithQvView(QvView* view, const QvFrame& g)
{
    if (view)
        SectionViewLookAt(view->GetTransform(), g);
}

void RVSectionPane::Clear()
{
    // The clip plane goes first, or view 0 would stay cut after the pane is gone. Hiding before
    // detaching lets hideEvent return the strip's room to the compare bar. Afterwards the pane has
    // no parent to delete it.
    if (QvView* first = FirstView())
        first->GetDrawInfo()->SetClipPlane(nullptr);
    clearSection();
    hide();
    setParent(nullptr);
}

void RegisterSectionPaneXib()
{
    // Each load creates a new pane without a parent, so whoever receives the list must take it
    // over.
    XibManager::RegisterXib(QStringLiteral("SectionPane"), [] { return QList<QObject*>{new RVSectionPane}; });
}
