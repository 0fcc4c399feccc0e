// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RivelaView.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RVDMLayout.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/design/RVModelManager.h"
#include "app/design/RVStepMoveDataPort.h"
#include "app/design/RivelaDoc.h"
#include "app/platform/Folders.h"
#include "app/platform/NotificationHub.h"
#include "app/platform/PlainText.h"
#include "app/platform/SystemColours.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/panes/QvPane.h"
#include "core/base/QvTypeCodes.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/mesh/QvParameterizeMgr.h"
#include "core/model/QvModel.h"
#include "core/render/QvGL.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvVBOHandle.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"

#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QStyleHints>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace {
// The revision's compare bar answers clear when it has one.
void ClearCompareView(QWidget* view)
{
    if (view && view->metaObject()->indexOfMethod("clear()") >= 0)
        QMetaObject::invokeMethod(view, "clear");
}
} // namespace

// The hubs hold their members weakly through shared pointers; the widget itself is
// owned by Qt, so a small receiver stands in for it and forwards.
class RivelaView::Receiver : public RVDMMouseActionDelegate, public RVDMDrawDelegate, public RV3DOprationDelegate {
public:
    explicit Receiver(RivelaView* view) : m_view(view) {}
    void digitalModelRotateTo(const QvGDIPoint& p) override
    {
        if (QvView* active = QvViewManager::Instance()->GetActiveView())
            RVDMViewHandle::viewRotate(active, p);
    }
    void digitalModelMoveTo(const QvGDIPoint& p) override
    {
        if (QvView* active = QvViewManager::Instance()->GetActiveView())
            RVDMViewHandle::viewTranslate(active, p);
    }
    void digitalModelScaleBy(double d) override { RVDMViewHandle::scaleView(nullptr, d); }
    int currentStep() override { return m_view->m_nCurrentStep; }
    void displayModel() override { m_view->update(); }
    QvAuxRender* auxRender() override { return QvRenderStatus::Instance()->GetAuxRender(); }
    void switchStep(int step, QvScheme* scheme, QvView* view) override { m_view->switchStep(step, scheme, view); }

    void toolBarShowFDI(RVDMToolBarState*, bool on) override { m_view->toolBarShowFDI(on); }
    void toolBarShowSection(RVDMToolBarState*, bool on) override { m_view->toolBarShowSection(on); }
    void toolBarShowCollision(RVDMToolBarState*, bool on) override { m_view->toolBarShowCollision(on); }
    void toolBarShowIPR(RVDMToolBarState*, bool on) override { m_view->toolBarShowIPR(on); }
    void toolBarShowAtt(RVDMToolBarState*, bool on) override { m_view->toolBarShowAtt(on); }
    void toolBarShowGap(RVDMToolBarState*, bool on) override { m_view->toolBarShowGap(on); }
    void toolBarShowCompare(RVDMToolBarState*, bool on) override { m_view->toolBarShowCompare(on); }
    void toolBarShowGrid(RVDMToolBarState*, bool on) override { m_view->toolBarShowGrid(on); }
    void toolBarShowDistMeasure(RVDMToolBarState*, bool on) override { m_view->toolBarShowDistMeasure(on); }
    void toolBarShowTargetDesign(RVDMToolBarState*, bool on) override { m_view->toolBarShowTargetDesign(on); }
    void toolBarShowMoveData(RVDMToolBarState*, bool on) override { m_view->toolBarShowMoveData(on); }
    void toolBarShowBracket(RVDMToolBarState*, bool on) override { m_view->toolBarShowBracket(on); }
    // The jaw buttons show the step again, with its labels.
    void subToolBarShowView(RVDMSubToolBarState*, RVViewDirection direction, bool on) override
    {
        m_view->WithContext([&] { RVDMViewHandle::viewShow(nullptr, direction, on); });
    }
    void subToolBarShowGum(RVDMSubToolBarState*, bool on) override { m_view->subToolBarShowGum(on); }
    void subToolBarShowRoot(RVDMSubToolBarState*, bool on) override { m_view->subToolBarShowRoot(on); }
    void subToolBarShowJawBone(RVDMSubToolBarState*, bool on) override { m_view->subToolBarShowJawBone(on); }
    void subToolBarShowMultiView(RVDMSubToolBarState*, bool on) override { m_view->subToolBarShowMultiView(on); }
    void openRotateView() override { m_view->openRotateView(); }

private:
    RivelaView* m_view;
};

RivelaView::RivelaView(QWidget* parent) : QOpenGLWidget(parent), m_receiver(std::make_shared<Receiver>(this))
{
    setFormat(viewFormat());
    // Never of no area: the toolkit stops composing a GL widget that was once resized to
    // nothing, and the view would stay black on screen when the window grows again.
    setMinimumSize(1, 1);
    setMouseTracking(true);
    RVDMMouseActionManager::addDelegate(m_receiver);

    m_bottomLabel = platform::PlainLabel(QStringLiteral("视图为矫治方案牙齿位置的模拟，临床效果受多种因素影响"), this);
    QFont font = m_bottomLabel->font();
    font.setPixelSize(12);
    m_bottomLabel->setFont(font);
    // Left, not right: a line wider than a 300-px label, or one that wraps, stays at the
    // view's bottom left, where the caption belongs.
    m_bottomLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_bottomLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(platform::kLightGrey.name()));
    m_bottomLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    // Wide enough for the whole text at 12 px in a CJK font (300 cut off its first character).
    m_captionLineWidth = std::max(340, m_bottomLabel->sizeHint().width() + 8);
    m_bottomLabel->resize(m_captionLineWidth, 20);
    m_bottomLabel->setWordWrap(true);
}

RivelaView::~RivelaView()
{
    RemoveMenuRotate();
    Clear();
}

std::shared_ptr<RivelaDoc> RivelaView::currentDocument() const { return RVModelManager::shared().currentDocument(); }

QvModel* RivelaView::getModel() const
{
    const auto doc = currentDocument();
    return doc ? doc->getModel() : nullptr;
}

// ---- Life cycle

void RivelaView::reloadData()
{
    Clear();
    platform::NotificationHub& hub = platform::NotificationHub::Shared();
    hub.AddObserver(this, platform::notifications::kCreateNewScheme, [this](const QVariantMap&) { createNewScheme(); });
    hub.AddObserver(this, platform::notifications::kApproveSchemeNewSchemeQuit,
                    [this](const QVariantMap&) { cancelCreteNewScheme(); });
    RVDMOprationManager::shared().addDelegate(m_receiver);
    RVDMDrawStatus::shared().delegate = m_receiver;
    if (const auto doc = currentDocument())
        doc->updateOBBTree();

    m_nCurrentStep = 0;
    setViewOpRtType(kRVRotateFree);
    setViewOrient(kQvOrientFront);
    m_bStepLocked = false;
    m_nCurSplite = 1;

    // The overlays' labels are textures made as they are set: the context stays current
    // until they are built, or they come out as blank quads.
    const bool own = context() && context()->isValid();
    if (own) {
        makeCurrent();
        initWithContext();
    } else {
        m_bPendingInit = true;
    }

    QvViewManager* views = QvViewManager::Instance();
    const int activeId = views->GetActiveViewId();
    RVDMOprationManager::shared().switchStep(0, RVDMDrawStatus::shared().schemeWithViewId(activeId),
                                             views->GetActiveView());
    showTickedOverlays(0);
    if (own)
        doneCurrent();
    update();
}

void RivelaView::reloadScheme()
{
    m_nCurrentStep = 0;
    QvModel* model = getModel();
    QvScheme* scheme = model ? QvGetSchemeMgr(*model)->GetCurScheme() : nullptr;
    QvViewManager* views = QvViewManager::Instance();
    RVDMDrawStatus::shared().setScheme(scheme, views->GetActiveViewId());
    WithContext([&] {
        RVDMOprationManager::shared().switchStep(0, scheme, views->GetActiveView());
        showTickedOverlays(m_nCurrentStep);
    });
    updateSize();
}

void RivelaView::Clear()
{
    platform::NotificationHub::Shared().RemoveObserver(this);
    RVDMOprationManager::shared().removeDelegate(m_receiver.get());
    if (RVDMDrawStatus::shared().delegate.lock() == m_receiver)
        RVDMDrawStatus::shared().delegate.reset();
    m_bPendingInit = false;
    // Its section objects and clip plane go first, while the renderer still holds them.
    if (m_sectionPane)
        m_sectionPane->Clear();
    if (m_compareView) {
        ClearCompareView(m_compareView);
        m_compareView->hide();
        m_compareView->setParent(nullptr);
        m_compareView->deleteLater();
    }
    if (m_subToolBar && m_subToolBarWidget)
        m_subToolBar->setEnableTwoCompView(true);
    if (!m_bRenderReady)
        return;
    const bool hasContext = context() && context()->isValid();
    if (hasContext)
        makeCurrent();
    ClearOpenGL();
    if (hasContext)
        doneCurrent();
    m_bRenderReady = false;
    update();
}

// ---- Steps and overlays

void RivelaView::switchStep(int step, QvScheme* scheme, QvView* view)
{
    m_nCurrentStep = step;
    // The step's overlays (IPR amounts, contact figures) make their textures as they are
    // set: in the view's context, whatever the caller left current.
    WithContext([&] { RVDMViewHandle::updateView(view, scheme, step); });
}

int RivelaView::GetFocusStep()
{
    RVDMOprationManager::shared().switchStep(m_nCurrentStep, nullptr, nullptr);
    return m_nCurrentStep;
}

bool RivelaView::GetTreatStep(TreatSteps& out) const
{
    QvModel* model = getModel();
    QvScheme* scheme = model ? QvGetSchemeMgr(*model)->GetCurScheme() : nullptr;
    if (!scheme)
        return false;
    out.up = scheme->GetJawStepCount(true) - 1;
    out.upExceed = scheme->GetOverCorrectionStepCount(true);
    out.downExceed = scheme->GetOverCorrectionStepCount(false);
    out.down = out.downExceed > 0 ? scheme->GetJawStepCount(false) - 1 : scheme->GetLowerJawFinalStep();
    return true;
}

template <typename Each>
void RivelaView::ForEachView(Each each)
{
    const std::vector<QvView*> views = QvViewManager::Instance()->GetViews();
    for (QvView* view : views)
        each(view, RVDMDrawStatus::shared().schemeWithViewId(view->GetID()));
}

void RivelaView::showOcclusion(bool show, int step)
{
    ForEachView([&](QvView* v, QvScheme* s) { RVDMViewHandle::showOcclusion(show, v, s, step); });
}
void RivelaView::showAdjacent(bool show, int step)
{
    ForEachView([&](QvView* v, QvScheme* s) { RVDMViewHandle::showAdjacent(show, v, s, step); });
}
void RivelaView::showIPR(bool show, int step)
{
    ForEachView([&](QvView* v, QvScheme* s) { RVDMViewHandle::showIPR(show, v, s, step); });
}
void RivelaView::showVirtualTeethStep(int step)
{
    ForEachView([&](QvView* v, QvScheme* s) { RVDMViewHandle::updateVirtualTeeth(v, s, step); });
}
void RivelaView::showComapre(bool show)
{
    ForEachView([&](QvView* v, QvScheme* s) { RVDMViewHandle::showCompareShow(show, v, s); });
}
void RivelaView::showAttachments(bool show, int step)
{
    RVDMViewHandle::hideAllAttachMent();
    if (show)
        ForEachView([&](QvView* v, QvScheme* s) { RVDMViewHandle::updateAttachment(v, s, step); });
}

// As the boxes stand now, not as they stand when made: a view built again (a case
// opened again, a scheme read again) shows what the doctor left ticked, and nothing the
// doctor unticked.
void RivelaView::showTickedOverlays(int step)
{
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    const std::shared_ptr<RVDMToolBarState> bar = hub.toolBar();
    const std::shared_ptr<RVDMSubToolBarState> sub = hub.subToolBar();
    showRealRoot(sub && sub->rootState());
    showJawBone(sub && sub->jawBoneState());
    showAttachments(hub.showAttachment(), step);
    showIPR(bar && bar->isIPRChecked(), step);
    showVirtualTeethStep(step);
    QvCacheStuff::Instance().ShowFDI(bar && bar->isFDIChecked());
    QvCacheStuff::Instance().ShowGrid(bar && bar->isGridChecked());
}

void RivelaView::showRealRoot(bool show) { RVDMViewHandle::showRealRoot(show); }
void RivelaView::showJawBone(bool show) { RVDMViewHandle::showJawBone(show); }
void RivelaView::showView(int orientation) { RVDMViewHandle::viewShowOrient(nullptr, orientation); }
void RivelaView::setViewOpRtType(int type) { RVDMViewHandle::setViewRotateType(type); }
void RivelaView::setViewOrient(int orientation) { RVDMViewHandle::setViewOrient(orientation); }

// ---- Mouse

QvGDIPoint RivelaView::convertToTruePos(const QPointF& p) const
{
    const double scale = QvRenderStatus::Instance()->m_backingScale;
    QvGDIPoint out;
    out.x = static_cast<std::int32_t>(std::trunc(p.x() * scale));
    out.y = static_cast<std::int32_t>(std::trunc((height() - p.y()) * scale));
    return out;
}

void RivelaView::ActiveView(const QvGDIPoint& p)
{
    QvViewManager* views = QvViewManager::Instance();
    QvView* view = views->GetViewAtPoint(p);
    if (view && view != views->GetActiveView())
        views->SetActiveView(view);
}

void RivelaView::StoreLastPoint(const QvGDIPoint& p) { QvRenderStatus::Instance()->m_lastMousePoint = p; }

void RivelaView::HighLightObject(const QvGDIPoint& p)
{
    QvRenderStatus* status = QvRenderStatus::Instance();
    QvOpenGLSelect* selector = status->GetSelector();
    if ((status->m_pickMask & (kQvTypeVertex | kQvTypeEdge)) == 0 || !selector)
        return;
    QvPicked picked;
    WithContext([&] { picked = selector->Pick(p); });
    if (!picked.Found())
        return;
    if (QvPane* pane = GetActivePane())
        pane->HighLightObjectCallback(picked);
}

int RivelaView::ClickCount(const QMouseEvent& e)
{
    // Should the platform hand the second press over as a press too, its double-click
    // event repeats it.
    if (e.type() == QEvent::MouseButtonDblClick && m_bLeftDown)
        return 0;
    const QStyleHints* hints = QGuiApplication::styleHints();
    const quint64 now = e.timestamp();
    // An event made by a program carries no time (0): it never continues a run, or a
    // scripted press right after a double click would count as its third click.
    const bool inRun = m_clickCount > 0 && now != 0 && m_lastPressTime != 0 && now >= m_lastPressTime &&
                       now - m_lastPressTime <= static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
                       (e.position() - m_lastPressPos).manhattanLength() <= hints->mouseDoubleClickDistance();
    int count = inRun ? m_clickCount + 1 : 1;
    if (e.type() == QEvent::MouseButtonDblClick)
        count = std::max(count, 2);
    m_clickCount = count;
    m_lastPressTime = now;
    m_lastPressPos = e.position();
    return count;
}

// A single click presses; every further click of the run (the third of a triple click
// too, which Qt reports as a plain press) is a double click.
void RivelaView::LeftPress(const QMouseEvent& e)
{
    const int count = ClickCount(e);
    m_bLeftDown = true;
    if (count == 0)
        return;
    const QvGDIPoint p = convertToTruePos(e.position());
    ActiveView(p);
    if (QvPane* pane = GetActivePane()) {
        if (count == 1)
            WithContext([&] { pane->LButtonDownCallback(p); });
        else
            WithContext([&] { pane->OnLButtonDblClkCallback(p); });
    }
    update();
}

void RivelaView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        LeftPress(*e);
    } else if (e->button() == Qt::RightButton) {
        const QvGDIPoint p = convertToTruePos(e->position());
        QvRenderStatus::Instance()->GetAuxRender()->HitTest(p);
        if (QvPane* pane = GetActivePane())
            pane->rightMouseDownCallback(p);
    }
}

void RivelaView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        LeftPress(*e);
    else
        mousePressEvent(e);
}

void RivelaView::mouseReleaseEvent(QMouseEvent* e)
{
    const QvGDIPoint p = convertToTruePos(e->position());
    QvPane* pane = GetActivePane();
    if (e->button() == Qt::LeftButton) {
        m_bLeftDown = false;
        if (pane)
            WithContext([&] { pane->LButtonUpCallback(p); });
        update();
    } else if (e->button() == Qt::RightButton) {
        QvRenderStatus::Instance()->GetAuxRender()->HitTest(p);
        if (pane)
            pane->rightMouseUpCallback(p);
    }
}

void RivelaView::mouseMoveEvent(QMouseEvent* e)
{
    const QvGDIPoint p = convertToTruePos(e->position());
    QvPane* pane = GetActivePane();
    if (e->buttons() & Qt::LeftButton) {
        if (QvRenderStatus::Instance()->GetAuxRender()->GetHoverObject()) {
            if (pane)
                pane->DragingCallback(p);
        } else {
            RVDMMouseActionManager::digitalModelRotateTo(p);
        }
    } else if (e->buttons() & Qt::RightButton) {
        RVDMMouseActionManager::digitalModelMoveTo(p);
    } else {
        QvRenderStatus::Instance()->GetAuxRender()->HitTest(p);
        if (pane)
            WithContext([&] { pane->MouseMoveCallback(p); });
    }
    StoreLastPoint(p);
    update();
}

void RivelaView::wheelEvent(QWheelEvent* e)
{
    // One notch is 120 eighths of a degree; upwards zooms in with a negative delta.
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0.0)
        return;
    RVDMMouseActionManager::digitalModelScaleBy(-notches);
    update();
}

bool RivelaView::event(QEvent* e)
{
    static constexpr std::pair<Qt::NativeGestureType, const char*> kLines[] = {
        {Qt::ZoomNativeGesture, "magnifyWithEvent"},
        {Qt::RotateNativeGesture, "rotateWithEvent"},
        {Qt::SwipeNativeGesture, "swipeWithEvent"},
        {Qt::BeginNativeGesture, "beginGestureWithEvent"},
        {Qt::EndNativeGesture, "endGestureWithEvent"},
    };
    if (e->type() == QEvent::NativeGesture)
        for (const auto& [type, line] : kLines)
            if (static_cast<QNativeGestureEvent*>(e)->gestureType() == type) {
                qInfo("%s", line);
                e->accept();
                return true;
            }
    const bool taken = QOpenGLWidget::event(e);
    // The context is made when the view is first shown at a size; one that could not be
    // made leaves the view without drawing, and says so once.
    if (!m_bContextChecked && (e->type() == QEvent::Show || e->type() == QEvent::Resize) && isVisible() &&
        !size().isEmpty() && window()->windowHandle()) {
        m_bContextChecked = true;
        if (!context() || !context()->isValid())
            qInfo("nil pixel format cannot be used to initialize a CustomOpenGLView");
    }
    return taken;
}

// ---- The design window around the view

namespace {
std::function<QWidget*()>& CompareViewMaker()
{
    static std::function<QWidget*()> maker;
    return maker;
}
} // namespace

void RivelaView::SetCompareViewMaker(std::function<QWidget*()> maker) { CompareViewMaker() = std::move(maker); }

RVDesignToolBarPort* RivelaView::GetAbovePane() const { return m_host ? m_host->viewAbovePane() : nullptr; }

RVStepBarPort* RivelaView::GetBelowPane()
{
    RVStepBarPort* bar = m_host ? m_host->viewBelowPane() : nullptr;
    if (bar)
        bar->setStepDelegate(this);
    return bar;
}

RVSubToolBarPort* RivelaView::subToolBar()
{
    if (!m_subToolBarWidget) {
        m_subToolBar = nullptr;
        if (const auto& make = DesignBars().subToolBar)
            m_subToolBar = make();
        if (!m_subToolBar)
            return nullptr;
        m_subToolBarWidget = m_subToolBar->widget();
        m_subToolBarWidget->setParent(this);
        m_subToolBarWidget->show();
        reposSubToolBar();
    }
    return m_subToolBar;
}

void RivelaView::GetTreatStep()
{
    TreatSteps steps;
    if (!GetTreatStep(steps))
        return;
    if (RVStepBarPort* bar = GetBelowPane()) {
        bar->setUpStep(QString::number(steps.up));
        bar->setDownStep(QString::number(steps.down));
        bar->setUpExceedStep(QString::number(steps.upExceed));
        bar->setDownExceedStep(QString::number(steps.downExceed));
    }
}

// ---- Tool-bar messages

// What a box shows is made as it is set (the numbers, amounts and contact figures are
// textures): in the view's context, whatever the caller left current.
void RivelaView::toolBarShowFDI(bool on)
{
    WithContext([&] { QvCacheStuff::Instance().ShowFDI(on); });
}
void RivelaView::toolBarShowGrid(bool on) { QvCacheStuff::Instance().ShowGrid(on); }
void RivelaView::toolBarShowCollision(bool on)
{
    WithContext([&] { showOcclusion(on, m_nCurrentStep); });
}
void RivelaView::toolBarShowGap(bool on)
{
    WithContext([&] { showAdjacent(on, m_nCurrentStep); });
}
void RivelaView::toolBarShowIPR(bool on)
{
    WithContext([&] { showIPR(on, m_nCurrentStep); });
}
void RivelaView::toolBarShowAtt(bool on)
{
    WithContext([&] { showAttachments(on, m_nCurrentStep); });
}

void RivelaView::toolBarShowCompare(bool on)
{
    QvModel* model = getModel();
    QvScheme* scheme = model ? QvGetSchemeMgr(*model)->GetCurScheme() : nullptr;
    if (!scheme)
        return;
    if (RVStepBarPort* bar = GetBelowPane())
        (void)bar->didSelectStep(on ? scheme->GetStepCount() - 1 : 0, true);
    showComapre(on);
}

namespace {
// The section's and the distance measure's panes: they work in the view itself.
bool IsViewTool(const QvPane* pane) { return pane && (pane->GetID() == 3 || pane->GetID() == 4); }
} // namespace

void RivelaView::openTool(int id)
{
    if (!m_host)
        return;
    // One tool after another still returns to the pane from before the first.
    if (QvPane* active = m_host->getActivePane(); active && !IsViewTool(active))
        m_paneBeforeTool = active;
    m_host->setActivePane(id);
}

void RivelaView::closeTool()
{
    if (!m_host)
        return;
    // A pane the doctor chose while the tool was open keeps the clicks.
    QvPane* active = m_host->getActivePane();
    QvPane* next = active && !IsViewTool(active) ? active : m_paneBeforeTool.data();
    m_paneBeforeTool = nullptr;
    m_host->setActivePane(next ? next->GetID() : 0);
}

void RivelaView::toolBarShowSection(bool on)
{
    if (on) {
        openTool(4);
        QvPane* pane = m_host ? m_host->getActivePane() : nullptr;
        if (pane && pane->GetID() == 4) {
            m_sectionPane = pane;
            pane->setParent(this);
            pane->installEventFilter(this);
            pane->show();
            QMetaObject::invokeMethod(pane, "initStateWithFrame", Q_ARG(QRect, QRect()));
        }
        return;
    }
    if (m_sectionPane) {
        m_sectionPane->hide();
        m_sectionPane->removeEventFilter(this);
        m_sectionPane->setParent(nullptr);
    }
    closeTool();
    m_sectionPane = nullptr;
}

void RivelaView::toolBarShowDistMeasure(bool on)
{
    if (on)
        openTool(3);
    else
        closeTool();
}

void RivelaView::toolBarShowTargetDesign(bool on)
{
    if (m_host)
        m_host->setActivePane(on ? 9 : 6);
    if (RVStepBarPort* bar = GetBelowPane())
        bar->SetTargetStep(on);
}

void RivelaView::toolBarShowBracket(bool on)
{
    if (RVSubToolBarPort* bar = subToolBar())
        bar->quitTwoCompView();
    if (m_host)
        m_host->setActivePane(on ? 10 : 6);
}

// The box's state is not trusted: the window may have been closed by its own button.
void RivelaView::toolBarShowMoveData(bool)
{
    const std::shared_ptr<RVStepMoveDataPort> table = StepMoveData();
    if (!table)
        return;
    if (table->isShowing()) {
        table->hide();
        return;
    }
    table->show();
    table->switchStep(m_nCurrentStep);
}

void RivelaView::openRotateView()
{
    // The button closes the menu it opened, as a pop-up's own button does.
    if (m_sMenuRotate)
        RemoveMenuRotate();
    else
        CreateMenuRotate();
}

// ---- View-direction messages

void RivelaView::subToolBarShowGum(bool on) { RVDMViewHandle::viewShowGum(nullptr, on); }
void RivelaView::subToolBarShowRoot(bool on) { showRealRoot(on); }
void RivelaView::subToolBarShowJawBone(bool on) { showJawBone(on); }

// Either layout shows the step again, with its labels.
void RivelaView::subToolBarShowMultiView(bool on)
{
    WithContext([&] {
        if (on)
            RVDMViewHandle::toTwoCompView();
        else
            RVDMViewHandle::toOneCompView();
    });
}

// ---- Scheme revision

void RivelaView::createNewScheme()
{
    if (QvViewManager::Instance()->GetViewCount() > 1)
        if (RVSubToolBarPort* bar = subToolBar())
            bar->quitTwoCompView();
    if (RVSubToolBarPort* bar = subToolBar())
        bar->setEnableTwoCompView(false);
    RVDMViewHandle::viewShowModelOrient(nullptr, kQvOrientFront);
    if (!m_compareView && CompareViewMaker())
        m_compareView = CompareViewMaker()();
    if (m_compareView) {
        m_compareView->setParent(this);
        placeCompareView();
        m_compareView->show();
        // The views begin above its controls, wherever they move.
        if (m_compareView->metaObject()->indexOfSignal("controlsChanged()") >= 0)
            connect(m_compareView, SIGNAL(controlsChanged()), this, SLOT(layoutViews()), Qt::UniqueConnection);
        layoutViews();
    }
}

void RivelaView::cancelCreteNewScheme()
{
    if (m_compareView) {
        m_compareView->hide();
        m_compareView->setParent(nullptr);
        ClearCompareView(m_compareView);
        m_compareView->deleteLater();
        m_compareView = nullptr;
    }
    if (RVSubToolBarPort* bar = subToolBar())
        bar->setEnableTwoCompView(true);
    layoutViews();
}

// ---- Rotate-mode menu

namespace {

// The menu's rows: each row's action data is its rotate type; its name is the row's
// tooltip and, as chosen, the button's image.
struct RotateMode {
    RVRotateType type;
    const char* name;
};
constexpr RotateMode kRotateModes[] = {
    {kRVRotateAboutHorizontal, "竖直旋转"},
    {kRVRotateAboutVertical, "水平旋转"},
    {kRVRotateFree, "自由旋转"},
};

// The mode an item's action stands for; an item of no mode stands for free rotation.
const RotateMode& RotateModeOf(const IconItem& item)
{
    for (const RotateMode& mode : kRotateModes)
        if (mode.type == item.data())
            return mode;
    return kRotateModes[2]; // free rotation
}

} // namespace

const QList<IconItem>& RivelaView::arrMenuRotate()
{
    if (m_ArrMenuRotate.isEmpty())
        for (const RotateMode& mode : kRotateModes) {
            const QString name = QString::fromUtf8(mode.name);
            m_ArrMenuRotate.append(IconItem(name + QStringLiteral("_hor"), name, mode.type));
        }
    return m_ArrMenuRotate;
}

SmallMenu* RivelaView::CreateMenuRotate()
{
    RVDesignToolBarPort* bar = GetAbovePane();
    NSButtonEx* button = bar ? bar->rotateTypeBtn() : nullptr;
    QWidget* content = window();
    QRect r;
    if (button)
        r = QRect(button->mapTo(button->window(), QPoint(0, 0)), button->size());
    const int rows = static_cast<int>(arrMenuRotate().size());
    const int height = SmallMenu::kRowHeight * rows - SmallMenu::kRowHeight;
    if (!m_sMenuRotate) {
        auto* menu = new SmallMenu(content);
        // Under the button (y grows downwards here).
        menu->setGeometry(r.x() - 10, r.y() + r.height(), SmallMenu::kRowWidth, height);
        menu->addMenuBarItems(arrMenuRotate());
        menu->setSmallDlegate(this);
        menu->setDismissHandler(button, [this] { RemoveMenuRotate(); });
        menu->show();
        menu->raise();
        m_sMenuRotate = menu;
    }
    return m_sMenuRotate;
}

void RivelaView::replaceItemAtIndex(qsizetype, const IconItem& item, const QList<IconItem>& items)
{
    m_ArrMenuRotate = items;
    const RotateMode& mode = RotateModeOf(item);
    const QString name = QString::fromUtf8(mode.name);
    setViewOpRtType(mode.type);
    RemoveMenuRotate();
    RVDesignToolBarPort* bar = GetAbovePane();
    if (NSButtonEx* button = bar ? bar->rotateTypeBtn() : nullptr)
        RVDMLayout::setButtonImage(button, name);
    update();
}

void RivelaView::RemoveMenuRotate()
{
    if (!m_sMenuRotate)
        return;
    // The menu may be inside its own click handler: it goes once that returns.
    m_sMenuRotate->hide();
    m_sMenuRotate->setSmallDlegate(nullptr);
    m_sMenuRotate->setDismissHandler(nullptr, {});
    m_sMenuRotate->deleteLater();
    m_sMenuRotate = nullptr;
}
