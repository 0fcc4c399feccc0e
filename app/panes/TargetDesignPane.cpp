// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/TargetDesignPane.h"

#include "app/design/RVDMOprationManager.h"
#include "app/design/RivelaView.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/foundation/StringExtensions.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/PlainText.h"
#include "app/platform/SystemColours.h"
#include "app/service/RVCaseManager.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "core/geometry/QvIdentity4.h"
#include "core/model/QvGum.h"
#include "core/model/QvModel.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/scheme/QvScheme.h"

#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <cmath>
#include <functional>

namespace {

// Side margin of the table's lines and also the free space fitContent leaves below the last row.
constexpr double kMargin = 10.0;

// Gives null when the view port is unset, when it returns no view, or when the view is of another
// class, so each caller tests the result before use.
RivelaView* ActiveRivelaView() { return qobject_cast<RivelaView*>(StepPanes().view ? StepPanes().view() : nullptr); }

// Strict: a text that is not GB18030 reads as empty, so a garbled scheme name picks no plan.
QString Gb(const std::string& text) { return foundation::GBKForString(text.c_str()).value_or(QString()); }

QString ResourcePng(const QString& name)
{
    return QDir(QvUtilityObj::getResourcePath()).filePath(name + QStringLiteral(".png"));
}

// What the upload's busy cover covers: the window's content that holds the pane, the
// area below the tab bar. The tab bar and the menu stay usable: the doctor may close the
// case or sign out, and either ends the upload.
QWidget* ContentArea(QWidget* pane)
{
    QWidget* top = pane->window();
    QWidget* area = pane;
    // Climbs until the parent is the window itself: for window > area > tabs > pane it stops at
    // area. A pane with no parent is returned as it is.
    while (area->parentWidget() && area->parentWidget() != top)
        area = area->parentWidget();
    return area;
}

// What the pane's scroll view holds: its buttons and rows, the table drawn by the pane.
class PaneContent : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPainter&)> paint;
    std::function<void()> resized;

protected:
    // The painter is opened on the content widget, so the table is drawn in the content's
    // coordinates and moves with it when the view scrolls.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (paint)
            paint(painter);
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (resized)
            resized();
    }
};

} // namespace

// The lambdas capture nothing and ask StepPanes() or the case manager at each call, so a set of
// ports made early still works on the model, scheme and view current when it is used.
TargetDesignPorts TargetDesignApplicationPorts()
{
    TargetDesignPorts p;
    p.model = [] { return StepPanes().model ? StepPanes().model() : nullptr; };
    p.scheme = [] { return StepPanes().scheme ? StepPanes().scheme() : nullptr; };
    p.modelType = [] {
        const std::shared_ptr<RVCaseInfo> info = RVCaseManager::shared().caseInfo();
        // With no case open the type reads as 0.
        return info ? int(info->modelType) : 0;
    };
    p.pick = [](const QvGDIPoint& at) -> QvObject* {
        RivelaView* view = ActiveRivelaView();
        if (!view)
            return nullptr;
        // The double click that picks goes on in the view's context.
        QvObject* picked = nullptr;
        view->WithContext([&] { picked = StepPanes().renderStatus().GetSelector()->Pick(at).m_pObject; });
        return picked;
    };
    p.setEntityMatrix = [](QvEntity* e, const QvMatrix& m) { StepPanes().viewManager().SetEntityMatrix(e, m, false); };
    p.clearEntityMatrices = [](QvEntity* e) { StepPanes().viewManager().ClearEntityMatrices(e); };
    // Every view is visited, not just the active one, so that the gizmo disappears from the view
    // that was active before. With no active view it ends up hidden in all of them.
    p.gizmoInActiveViewOnly = [](QvEntity* owner) {
        QvViewManager* views = &StepPanes().viewManager();
        QvView* active = views->GetActiveView();
        for (QvView* view : views->GetViews()) {
            if (view == active)
                view->GetDrawInfo()->ShowEntity(owner);
            else
                view->GetDrawInfo()->HideEntity(owner);
        }
    };
    p.switchStep = [](int step, QvScheme* scheme) { StepPanes().operations().switchStep(step, scheme, nullptr); };
    p.setStepLocked = [](bool locked) {
        if (RivelaView* view = ActiveRivelaView())
            view->SetStepLocked(locked);
    };
    p.stepBar = []() -> RVStepBarPort* { return StepPanes().stepBar ? StepPanes().stepBar() : nullptr; };
    p.showCollision = [](int step) {
        RivelaView* view = ActiveRivelaView();
        if (!view)
            return;
        // Held by shared pointer through the drawing below. A missing tool bar counts as
        // unchecked, so both calls still run and are told false rather than being skipped.
        const std::shared_ptr<RVDMToolBarState> bar = StepPanes().operations().toolBar();
        // The contact figures are textures made as they are set, in the view's context
        // whatever the caller left current.
        view->WithContext([&] {
            view->showOcclusion(bar && bar->isCollisionChecked(), step);
            view->showAdjacent(bar && bar->isGapChecked(), step);
        });
    };
    p.showIPR = [](int step) {
        RivelaView* view = ActiveRivelaView();
        if (!view)
            return;
        const std::shared_ptr<RVDMToolBarState> bar = StepPanes().operations().toolBar();
        // The amounts are textures made as they are set: the pane's buttons ask with no
        // context current, which would leave them blank quads.
        view->WithContext([&] { view->showIPR(bar && bar->isIPRChecked(), step); });
    };
    p.updateAttachment = [] { StepPanes().operations().updateAttachment(); };
    p.gumIdentity = [](bool upper) {
        QvModel* model = StepPanes().model ? StepPanes().model() : nullptr;
        // A model may lack this jaw's gum; then there is nothing to reset and the call does
        // nothing.
        QvGum* gum = model ? model->GetGum(upper) : nullptr;
        if (!gum)
            return;
        StepPanes().viewManager().SetEntityMatrix(gum, QvIdentity4(), false);
    };
    p.moveTableShowing = [] { return StepPanes().moveDataTable().isShowing(); };
    p.moveTableTooth = [](int fdi) { StepPanes().moveDataTable().updateToothGridDataWithFdi(fdi); };
    p.invalidate = [] {
        if (RivelaView* view = ActiveRivelaView())
            view->update();
    };
    p.activeDrawInfo = []() -> QvViewDrawInfo* {
        QvView* view = StepPanes().viewManager().GetActiveView();
        return view ? view->GetDrawInfo() : nullptr;
    };
    return p;
}

TargetDesignPane::TargetDesignPane(QWidget* parent)
    : TargetDesignPane(TargetDesignApplicationPorts(), TargetDesignSubmit::ApplicationPorts(), parent)
{
}

// m_submit is built before m_submitBtn, m_indicator and the other members declared after it, so
// the initialiser may only create the closures that use them, not run them. The two wrapped
// callbacks act on the pane first, then pass the same flag to the callback they replaced.
TargetDesignPane::TargetDesignPane(TargetDesignPorts ports, TargetSubmitPorts submit, QWidget* parent)
    : QvPane(parent), m_controller(std::move(ports)), m_submit([this, submit]() mutable {
          // Copied before the member is overwritten; the new closure needs the old callback, which
          // would otherwise be lost.
          auto running = submit.running;
          submit.running = [this, running](bool on) {
              // The button exists only after setCaseInfo. It is off while a submission runs, and
              // also while this one waits for another upload of the same case.
              if (m_submitBtn)
                  m_submitBtn->setEnabled(!on);
              if (running)
                  running(on);
          };
          auto uploading = submit.uploading;
          submit.uploading = [this, uploading](bool on) {
              if (on) {
                  // Made at the first upload and reused later. The content area is looked up again
                  // each time, because it depends on where the pane sits in the window at that
                  // moment.
                  if (!m_indicator)
                      m_indicator = new RVProgressIndicator(this);
                  m_indicator->setContentView(ContentArea(this));
                  m_indicator->show();
              } else if (m_indicator) {
                  m_indicator->hide();
              }
              if (uploading)
                  uploading(on);
          };
          return submit;
      }())
{
    // Everything below the pane's top scrolls up and down, so that a short window reaches
    // the table's last row.
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the viewport's width and grows to its height, but never below its own
    // minimum height. That minimum, set by fitContent, is therefore what makes the vertical bar
    // appear.
    m_scrollView->setWidgetResizable(true);
    auto* content = new PaneContent;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, kBackground);
    content->setPalette(palette);
    content->paint = [this](QPainter& painter) { paintTable(painter); };
    content->resized = [this] { layoutBtns(); };
    m_contentView = content;
    m_scrollView->setWidget(content);
    // The height is fitted before the repaint because a changed table may have another Height().
    m_controller.onTableChanged = [this] {
        fitContent();
        m_contentView->update();
    };
    m_controller.onExtractedChanged = [this] { rebuildFdiButtons(); };
}

TargetDesignPane::~TargetDesignPane()
{
    // The cover lies over the window's content, not in the pane: it goes with the pane,
    // whose upload, if out, runs on without it.
    delete m_indicator.data();
    // Covers a pane destroyed without an earlier Clear; after one, this call returns at once. It
    // has to run here, while the controller and the button list still exist.
    Clear();
}

bool TargetDesignPane::Initialize()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    // The image buttons, separators and captions are made before the controller starts, so they
    // are already in place for any layout that its callbacks cause.
    addButtons();
    fitContent();
    m_controller.Initialize();
    layoutExtractToothBtn();
    return true;
}

void TargetDesignPane::Clear()
{
    if (m_cleared)
        return;
    // Set before the controller is cleared, so that a rebuild called from there makes no new tooth
    // buttons. Nothing sets it back: a cleared pane stays without them.
    m_cleared = true;
    m_controller.Clear();
    rebuildFdiButtons();
}

void TargetDesignPane::setCaseInfo(std::shared_ptr<RVCaseInfo> info)
{
    QvPane::setCaseInfo(std::move(info));
    // Made for the first case only. Later cases reuse the button, and its click reads the case
    // info current at that time.
    if (!m_submitBtn) {
        m_submitBtn = new RVButton(m_contentView);
        m_submitBtn->setTitle(QStringLiteral("方案提交"), RVButton::Normal);
        m_submitBtn->setTitleColor(Qt::black, 0);
        const QColor grey = QColor::fromRgbF(0.82352942f, 0.82352942f, 0.82352942f);
        m_submitBtn->setBackgroundColor(grey, 0);
        m_submitBtn->setBackgroundColor(grey, 3);
        m_submitBtn->setBorder(platform::kSystemGrey, 0.5);
        connect(m_submitBtn, &QAbstractButton::clicked, this, [this] { submitAction(); });
    }
    m_submitBtn->setGeometry(15, 20, 80, 30);
    // A child created after its parent is already on screen stays hidden until it is shown
    // explicitly.
    m_submitBtn->show();
}

void TargetDesignPane::submitAction()
{
    const std::shared_ptr<RVCaseInfo>& info = caseInfo();
    if (!info)
        return;
    // The submission gets its own copy of the case data, since it goes on through background
    // queries and dialogs after this method returns. Without a scheme the name stays empty.
    TargetSubmitCase submitted;
    submitted.caseId = info->caseId;
    submitted.caseNo = info->caseNo;
    submitted.isDemoCase = info->isDemoCase;
    if (QvScheme* scheme = StepPanes().scheme ? StepPanes().scheme() : nullptr)
        submitted.schemeName = Gb(scheme->GetName());
    submitted.caseModel = StepPanes().model ? StepPanes().model() : nullptr;
    m_submit.submitAction(submitted);
}

void TargetDesignPane::addButtons()
{
    // The undo button stands for the whole set: if it exists, a second Initialize adds nothing.
    if (m_undoButton)
        return;
    m_undoButton = new NSButtonEx(m_contentView);
    m_undoButton->setImage(ResourcePng(QStringLiteral("target_pane_reset")));
    m_undoButton->setToolTip(QStringLiteral("撤销"));
    m_undoButton->setTarget([this](NSButtonEx*) { undoAction(); });
    m_extractButton = new NSButtonEx(m_contentView);
    m_extractButton->setImage(ResourcePng(QStringLiteral("target_pane_extract")));
    m_extractButton->setToolTip(QStringLiteral("拔牙"));
    m_extractButton->setTarget([this](NSButtonEx*) { OnBtnClickExtract(); });
    const QString captions[2] = {QStringLiteral("拔牙"), QStringLiteral("移动量")};
    for (int i = 0; i < 2; ++i) {
        m_separators[i] = new QWidget(m_contentView);
        // A plain widget paints its palette's window colour only with auto fill on; the line's
        // height of 1 pixel comes from layoutBtns.
        m_separators[i]->setAutoFillBackground(true);
        QPalette palette = m_separators[i]->palette();
        palette.setColor(QPalette::Window, kSeparator);
        m_separators[i]->setPalette(palette);
        m_captions[i] = platform::PlainLabel(captions[i], m_contentView);
        QFont font = m_captions[i]->font();
        font.setPixelSize(20);
        m_captions[i]->setFont(font);
        m_captions[i]->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    layoutBtns();
}

void TargetDesignPane::fitContent()
{
    // Rounded up so a fractional table height is not cut off. With one row of teeth and a table
    // 240 high this gives 200 + 240 + 10 = 450.
    m_contentView->setMinimumHeight(int(std::ceil(tableTop() + m_controller.table().Height() + kMargin)));
}

int TargetDesignPane::contentWidth() const
{
    // What the scroll view leaves beside its vertical bar, known before it is laid out.
    const bool scrolls = height() < m_contentView->minimumHeight();
    return std::max(0, width() - (scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollView) : 0));
}

QScrollArea* TargetDesignPane::scrollView() const { return m_scrollView; }

// Places everything by hand from the content width, and may be called at any time: buttons and
// separators not yet made are skipped.
void TargetDesignPane::layoutBtns()
{
    const int w = contentWidth();
    if (m_undoButton)
        m_undoButton->setGeometry(QRectF(w - 56.25, 10, 45, 45).toRect());
    if (m_extractButton)
        m_extractButton->setGeometry(QRectF(w - 112.5, 10, 45, 45).toRect());
    // Separators and captions as the constraints put them: below the extract button.
    const int firstTop = 10 + 45 + 10;
    // With one row of teeth this is 65 + 1 + 90 = 156, its caption runs from 167 to 189 and the
    // table starts at 200. A second row moves the line to 188 and the table to 232; tableTop adds
    // the same shift, and the two must stay in step.
    const int secondTop = firstTop + 1 + 90 + kFdiPitch * extraFdiRows();
    const int tops[2] = {firstTop, secondTop};
    for (int i = 0; i < 2; ++i) {
        if (!m_separators[i])
            continue;
        m_separators[i]->setGeometry(10, tops[i], std::max(0, w - 20), 1);
        m_captions[i]->setGeometry(10, tops[i] + 1 + 10, m_captions[i]->sizeHint().width(), 22);
    }
    layoutExtractToothBtn();
}

// n buttons end at 10 + 32 * (n - 1) + 30 = 32n + 8, hence the 8 taken off. A width of 300 gives
// 292 / 32 = 9 columns, the last ending at 296. The minimum of 1 keeps the divisions by this count
// valid in a very narrow pane.
int TargetDesignPane::fdiColumns() const { return std::max(1, (contentWidth() - 8) / kFdiPitch); }

int TargetDesignPane::extraFdiRows() const
{
    // Counts rows past the first: with 9 columns, 9 teeth give 8 / 9 = 0 and 10 teeth give 9 / 9 =
    // 1. The empty list is handled apart, as -1 divided by a single column would move the table up
    // by a row.
    return m_fdiButtons.isEmpty() ? 0 : int(m_fdiButtons.size() - 1) / fdiColumns();
}

double TargetDesignPane::tableTop() const { return kTableTop + kFdiPitch * extraFdiRows(); }

void TargetDesignPane::layoutExtractToothBtn()
{
    // As many rows as the pane's width asks for (in one row, the buttons past the pane's
    // width were out of reach): what follows moves down by the rows added.
    const int columns = fdiColumns();
    // With 9 columns, button 10 falls in column 1 of row 1, at x = 42 and y = 147.
    for (int i = 0; i < m_fdiButtons.size(); ++i)
        m_fdiButtons[i]->setGeometry(10 + kFdiPitch * (i % columns), 115 + kFdiPitch * (i / columns), 30, 30);
}

void TargetDesignPane::rebuildFdiButtons()
{
    qDeleteAll(m_fdiButtons);
    m_fdiButtons.clear();
    // After Clear the method only removes: the list stays empty and the table returns to its
    // one-row position.
    if (!m_cleared)
        for (int fdi : m_controller.extractedFdis()) {
            auto* button = new QPushButton(QString::number(fdi), m_contentView);
            // The tooth number is captured by value, so each button keeps to its own tooth
            // whatever its place in the row.
            connect(button, &QPushButton::clicked, this, [this, fdi] { m_controller.OnBtnClickFDI(fdi); });
            button->show();
            m_fdiButtons.append(button);
        }
    // Comes before layoutBtns, whose width depends on the minimum height set here.
    fitContent();
    layoutBtns();
    update();
}

void TargetDesignPane::OnSizeCallback(const QRect& rect)
{
    setGeometry(rect);
    // Qt holds back the resize event of a hidden pane until it is shown, so the buttons are placed
    // here as well; width() already has the new value.
    layoutBtns();
}

void TargetDesignPane::resizeEvent(QResizeEvent* event)
{
    QvPane::resizeEvent(event);
    // No layout manages the scroll view, so it is stretched over the pane by hand.
    m_scrollView->setGeometry(rect());
    layoutBtns();
}

void TargetDesignPane::paintTable(QPainter& painter)
{
    const QvTargetMovementTable& table = m_controller.table();
    const double h = table.Height();
    const double w = m_contentView->width();
    const double top0 = tableTop();
    painter.fillRect(QRectF(0, top0, w, h), kBackground);
    painter.setPen(QPen(Qt::black, 0.3));
    constexpr int columns = 3;
    // A content width of 320 gives columns of 100, with vertical lines at 10, 110, 210 and 310.
    const double c = (w - 2 * kMargin) / columns;
    for (double y : {top0, top0 + h / 2, top0 + h})
        painter.drawLine(QPointF(kMargin, y), QPointF(w - kMargin, y));
    for (int i = 0; i <= columns; ++i)
        painter.drawLine(QPointF(kMargin + i * c, top0), QPointF(kMargin + i * c, top0 + h));
    // Sixth lines cross only the second and third columns, leaving the first with two tall cells.
    // The line for i = 3 falls on the middle line drawn above.
    for (int i = 1; i <= 5; ++i)
        painter.drawLine(QPointF(c + kMargin, top0 + i * h / 6), QPointF(w - kMargin, top0 + i * h / 6));

    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // The row height follows from the number of strings, so one lambda serves both the tall
    // caption cells and the finer rows beside them. An empty list draws nothing.
    auto column = [&](int i, const auto& strings) {
        const double rowHeight = h / double(strings.size());
        for (std::size_t j = 0; j < strings.size(); ++j) {
            const QString text = Gb(strings[j]);
            // Centres the text in its column: in column 1, with c = 100, a text 40 wide starts at
            // 10 + 100 + 50 - 20 = 140.
            const double left = kMargin + i * c + c / 2 - metrics.horizontalAdvance(text) / 2;
            const double s = metrics.height();
            // Top edge that centres one line of text in its row. The bracket is what the font's
            // height has beyond ascent and descent, which is zero when the height is just their
            // sum.
            const double top = top0 + double(j) * rowHeight + rowHeight / 2 - s / 2 -
                               (s - metrics.ascent() - std::abs(metrics.descent()));
            // drawText takes the baseline, not the top edge, hence the ascent added.
            painter.drawText(QPointF(left, top + metrics.ascent()), text);
        }
    };
    column(0, table.captions);
    column(1, table.labels);
    column(2, table.values);
}
