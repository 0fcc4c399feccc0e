// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ApproveSchemePane.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/panes/CreateNewSchemeView.h"
#include "app/panes/RVSchemeRatifyWindow.h"
#include "app/panes/RVTreatmentPlanListView.h"
#include "app/platform/Alerts.h"
#include "app/platform/NotificationHub.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVRequestManager.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVProgressIndicator.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Gives both pane buttons one look. The fixed height of 40 leaves the column's spare height to the
// plan list between them.
RVButton* MakeButton(const QString& title, QWidget* parent)
{
    auto* button = new RVButton(parent);
    button->setTitle(title);
    button->setTitleColor(Qt::white, RVButton::Normal);
    button->setBackgroundColor(QColor(23, 161, 230), RVButton::Normal);
    button->setFixedHeight(40);
    button->setStyleSheet(QStringLiteral("border-radius: 5px;"));
    return button;
}

} // namespace

// The pane shows one of two screens: this column with the plan list, or the revision panel that
// createNewScheme puts in its place and quitCreateNewScheme takes away. The audit answer and the
// revision steps go into m_state, and ShowButtons carries the result over to the two buttons.
ApproveSchemePane::ApproveSchemePane(QWidget* parent) : QvPane(parent)
{
    setObjectName(QStringLiteral("approveSchemePane"));
    // The buttons and the plans scroll up and down in the pane, as target design's rows do:
    // the column is never squeezed below what they need, so a short window reaches
    // "批准" and reads every card whole instead of a list pressed to a line.
    m_contentScroll = new QScrollArea(this);
    m_contentScroll->setObjectName(QStringLiteral("approveSchemeContentScroll"));
    m_contentScroll->setFrameShape(QFrame::NoFrame);
    m_contentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_contentScroll->setWidgetResizable(true);
    m_contentView = new QWidget;
    m_contentView->setObjectName(QStringLiteral("approveSchemeContent"));
    m_contentView->setAutoFillBackground(true);
    QPalette white = m_contentView->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_contentView->setPalette(white);
    // The content widget is made without a parent; from here the scroll area owns and deletes it.
    m_contentScroll->setWidget(m_contentView);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_contentScroll);
    auto* stack = new QVBoxLayout(m_contentView);
    stack->setContentsMargins(5, 30, 5, 30);
    stack->setSpacing(30);
    m_createBtn = MakeButton(QStringLiteral("+ 新的方案"), m_contentView);
    m_ratifyBtn = MakeButton(QStringLiteral("批准"), m_contentView);
    connect(m_createBtn, &QAbstractButton::clicked, this, [this] { createNewScheme(); });
    connect(m_ratifyBtn, &QAbstractButton::clicked, this, [this] { ratifyScheme(); });
    stack->addWidget(m_createBtn);
    // planListView() makes the list on this first call as a child of m_contentView, so the content
    // widget must exist by now. Stretch 1 gives the list the height the buttons leave.
    stack->addWidget(planListView(), 1);
    stack->addWidget(m_ratifyBtn);
}

ApproveSchemePane::~ApproveSchemePane()
{
    platform::NotificationHub::Shared().RemoveObserver(this);
    // The ratify window is made without a parent, so Qt does not delete it with the pane. It is
    // null, and the delete does nothing, if ratifyScheme never ran.
    delete m_ratifyWindow;
}

bool ApproveSchemePane::Initialize()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    return true;
}

void ApproveSchemePane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

// The revision's scroll view is no child of the layout: it follows the pane by hand, so
// that the panel's lower buttons stay within reach after the window shrinks.
void ApproveSchemePane::resizeEvent(QResizeEvent* event)
{
    QvPane::resizeEvent(event);
    if (m_scrollView)
        m_scrollView->setGeometry(rect());
}

RVTreatmentPlanListView* ApproveSchemePane::planListView()
{
    if (!m_planListView)
        m_planListView = new RVTreatmentPlanListView(m_contentView);
    return m_planListView;
}

// The base class takes the info first, because later steps read it back through caseInfo(). A null
// info gives the list case id 0, and the list reloads only after its id is set.
void ApproveSchemePane::setCaseInfo(std::shared_ptr<RVCaseInfo> info)
{
    QvPane::setCaseInfo(info);
    planListView()->setCaseId(info ? info->caseId : 0);
    planListView()->reloadData();
    qInfo("%s", qPrintable(QvUtilityObj::getURLWith(QStringLiteral("RivelaGetAuditStepResultUrl"))));
}

void ApproveSchemePane::setCaseNo(const QString& caseNo, const QString& casePhaseId)
{
    m_caseNo = caseNo;
    m_casePhaseId = casePhaseId;
}

// m_state does not touch the widgets itself, so this has to run after a change of it that should
// show on the buttons.
void ApproveSchemePane::ShowButtons()
{
    m_createBtn->setVisible(m_state.buttonsVisible());
    m_ratifyBtn->setVisible(m_state.buttonsVisible());
}

// Asks the service whether the audit step passed and lets the answer decide the buttons. The
// indicator is made on the first question and reused; without a case the question goes out for
// task 0.
void ApproveSchemePane::updateAuditStatus()
{
    if (!m_indicator) {
        m_indicator = new RVProgressIndicator(this);
        m_indicator->setContentView(this);
    }
    m_indicator->show();
    const qint64 taskId = caseInfo() ? caseInfo()->taskId : 0;
    QPointer<ApproveSchemePane> self(this);
    // The pane's question: it ends with the pane and the session; asked again, the newer wins.
    platform::WorkOwners owners;
    owners.qobjects = {this};
    owners.session = true;
    // The key joins the task id and this pane's address: a repeated question from this pane about
    // the same task matches the one still running, while another pane asking about that task has a
    // key of its own.
    const auto work = platform::WorkInFlight::Start(
        {QStringLiteral("AuditStatus"), QString::number(taskId), QString::number(quintptr(this), 16)},
        std::move(owners), platform::WorkBound::Of(std::chrono::milliseconds(RVTimeouts().transferMs.load())),
        platform::SecondStart::EndFirst, [self](platform::WorkEnd) {
            if (self && self->m_indicator)
                self->m_indicator->hide();
        });
    if (!work)
        return;
    RVRequestManager::queryAuditStepResult(
        taskId,
        [self, work](bool passed) {
            // An answer that comes after its work has ended is dropped, so it cannot change the
            // buttons.
            if (work->ended())
                return;
            // The work is finished before the pane is checked, so it is closed even when the pane
            // is already gone.
            work->finish();
            if (!self)
                return;
            // The state must take the answer before ShowButtons reads it.
            self->m_state.auditAnswered(passed);
            self->ShowButtons();
            if (self->m_indicator)
                self->m_indicator->hide();
        },
        work->flag());
}

// Returns the one revision panel, made on first need and wired to the pane. When Make() gives
// none, null is returned and nothing is kept, so the next call tries again and callers must check.
CreateNewSchemeView* ApproveSchemePane::createNewSchemeView()
{
    if (m_createNewSchemeView)
        return m_createNewSchemeView;
    CreateNewSchemeView* view = CreateNewSchemeView::Make();
    if (!view)
        return nullptr;
    // Owned by the pane until the scroll view takes it (also when it is made only to be cleared).
    view->setParent(this);
    view->hide();
    m_createNewSchemeView = view;
    QPointer<ApproveSchemePane> self(this);
    // Both blocks hold the pane through a QPointer, so a call after the pane is destroyed does
    // nothing.
    view->setCancelBlock([self] {
        if (!self)
            return;
        self->quitCreateNewScheme();
        if (self->m_createNewSchemeView)
            self->m_createNewSchemeView->Clear();
    });
    // After a successful submission the plans are reloaded and the buttons hidden at once; they
    // stay so until the audit answer asked for below decides them anew. The panel is left before
    // it is cleared.
    view->setSuccessBlock([self] {
        if (!self)
            return;
        self->refreshWebVew();
        self->m_state.hideButtons();
        self->ShowButtons();
        self->quitCreateNewScheme();
        if (self->m_createNewSchemeView)
            self->m_createNewSchemeView->Clear();
        self->updateAuditStatus();
        platform::NotificationHub::Shared().Post(platform::notifications::kWebRefreshCaseDetail);
    });
    return view;
}

// Opens the revision panel in place of the plan list. The task id and demo flag are renewed on
// every call and set before Initialize(), so a panel kept from an earlier revision starts with the
// current case.
void ApproveSchemePane::createNewScheme()
{
    CreateNewSchemeView* view = createNewSchemeView();
    if (!view) {
        platform::ShowMessage(QStringLiteral("正在开发中..."));
        return;
    }
    platform::NotificationHub::Shared().Post(platform::notifications::kCreateNewScheme);
    m_state.enterRevision();
    view->setTaskId(caseInfo() ? caseInfo()->taskId : 0);
    view->setIsDemoCase(caseInfo() && caseInfo()->isDemoCase);
    view->Initialize();
    m_contentScroll->hide();
    m_contentView->hide();
    const bool first = !m_scrollView;
    // Done once: later calls reuse the same scroll view and panel. The panel gets the pane's size
    // before setupSubviews() runs.
    if (first) {
        m_scrollView = new QScrollArea(this);
        m_scrollView->setObjectName(QStringLiteral("createNewSchemeScroll"));
        m_scrollView->setFrameShape(QFrame::NoFrame);
        m_scrollView->setGeometry(rect());
        view->setGeometry(rect());
        // Ownership of the panel passes from the pane to the scroll area. The panel was hidden
        // explicitly when made, so it needs its own show() afterwards.
        m_scrollView->setWidget(view);
        view->show();
        view->setupSubviews();
        // From then on the panel is as wide as the scroll view shows beside its vertical
        // scroll bar and at least as high as it was laid out: it scrolls up and down only,
        // its right-hand buttons whole.
        m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrollView->setWidgetResizable(true);
    }
    m_scrollView->setGeometry(rect());
    m_scrollView->setParent(this);
    // Comes after setParent(), since Qt hides a widget that changes parent.
    m_scrollView->show();
    m_scrollView->raise();
}

// Brings the plan list back, from cancel, success or Clear(). Clear() may call it with no revision
// ever opened, hence the check on the scroll view; the quit notification is posted in that case
// too.
void ApproveSchemePane::quitCreateNewScheme()
{
    platform::NotificationHub::Shared().Post(platform::notifications::kApproveSchemeNewSchemeQuit);
    m_state.leaveRevision();
    if (m_scrollView)
        m_scrollView->hide();
    m_contentView->show();
    m_contentScroll->show();
}

void ApproveSchemePane::ratifyScheme()
{
    if (!m_ratifyWindow) {
        // Made on the first ratification and only hidden afterwards, so later ones reuse it with a
        // newly loaded task.
        m_ratifyWindow = new RVSchemeRatifyWindow(QSize(780, 550));
        m_ratifyWindow->setWindowTitle(QStringLiteral("审核分步"));
        QPointer<ApproveSchemePane> self(this);
        // Closing the window asks for the audit status again, since the step may have been
        // ratified in it.
        m_ratifyWindow->setCloseBlock([self] {
            if (!self)
                return;
            if (self->m_ratifyWindow)
                self->m_ratifyWindow->hide();
            self->updateAuditStatus();
        });
    }
    if (QWidget* main = window())
        main->setProperty("identifier", QStringLiteral("main window"));
    m_ratifyWindow->setProperty("identifier", QStringLiteral("child window"));
    // The page is requested before RunModal, which holds this method until the window is done.
    m_ratifyWindow->loadRequestWitTaskId(caseInfo() ? caseInfo()->taskId : 0);
    // Turns null if the window is destroyed while RunModal runs; the hide is then skipped.
    QPointer<RVSchemeRatifyWindow> window(m_ratifyWindow);
    platform::RunModal(m_ratifyWindow);
    if (window)
        window->hide();
    // The design window takes the keyboard and menus back, as it had them before.
    if (QWidget* main = this->window(); main && main->isVisible())
        main->activateWindow();
}

void ApproveSchemePane::refreshWebVew()
{
    planListView()->reloadData();
}

// Returns to the plan list first, then empties the list and the panel. Going through
// createNewSchemeView() means a panel may be made here just to be cleared.
void ApproveSchemePane::Clear()
{
    quitCreateNewScheme();
    platform::NotificationHub::Shared().RemoveObserver(this);
    planListView()->clear();
    if (CreateNewSchemeView* view = createNewSchemeView())
        view->Clear();
}

// This and the other pointer callbacks pass the point on unchanged, and only while a scheme is
// being edited and the panel exists. With the plan list showing they do nothing.
void ApproveSchemePane::LButtonDownCallback(const QvGDIPoint& p)
{
    if (editingScheme() && m_createNewSchemeView)
        m_createNewSchemeView->LButtonDownCallback(p);
}

void ApproveSchemePane::DragingCallback(const QvGDIPoint& p)
{
    if (editingScheme() && m_createNewSchemeView)
        m_createNewSchemeView->DragingCallback(p);
}

void ApproveSchemePane::LButtonUpCallback(const QvGDIPoint& p)
{
    if (editingScheme() && m_createNewSchemeView)
        m_createNewSchemeView->LButtonUpCallback(p);
}

void ApproveSchemePane::MouseMoveCallback(const QvGDIPoint& p)
{
    if (editingScheme() && m_createNewSchemeView)
        m_createNewSchemeView->MouseMoveCallback(p);
}

// A double click has the same two conditions, so it cannot reach a panel that is kept but hidden
// after its revision ended.
void ApproveSchemePane::OnLButtonDblClkCallback(const QvGDIPoint& p)
{
    if (editingScheme() && m_createNewSchemeView)
        m_createNewSchemeView->OnLButtonDblClkCallback(p);
}
