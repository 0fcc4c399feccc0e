// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/window/MainWindowController.h"

#include "app/platform/Alerts.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/Dispatch.h"
#include "app/platform/DoctorNotices.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/UserDefaults.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/QVHttpManager.h"
#include "app/service/RVModelKinds.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/IniFile.h"
#include "app/foundation/QvUtilityObj.h"

#include <QCloseEvent>
#include <QDebug>
#include <QMenuBar>
#include <QNetworkCookie>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>

namespace {

// host[:port] of an address with a scheme: hosts of service entries carry their port.
QString HostWithPort(const QString& address)
{
    const QUrl url(address);
    if (url.host().isEmpty())
        return {};
    return url.port() >= 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

// The fallback entry of the test and development environments, from the
// configuration's "Domain" section; none when it names no case-list host.
std::optional<RVDomainEntry> FallbackEntry(int apiType)
{
    const char* prefix = apiType == 3 ? "Test" : apiType == 4 ? "Dev" : nullptr;
    if (!prefix)
        return std::nullopt;
    IniFile& ini = IniFile::Instance();
    RVDomainEntry item;
    item.url = QString::fromStdString(ini.GetValue("Domain", std::string(prefix) + "CaseListHost"));
    item.ssoUrl = QString::fromStdString(ini.GetValue("Domain", std::string(prefix) + "SsoHost"));
    if (item.url.isEmpty())
        return std::nullopt;
    return item;
}

} // namespace

RVMainWindow::RVMainWindow(MainWindowController& controller) : m_controller(controller)
{
    setWindowTitle(QStringLiteral("Rivela"));
    // The smallest screen the program is made for holds a 700 x 400 window, and the design
    // window's bars, buttons and caption lie apart down to it; smaller, they would lie
    // over each other and the 3-D view shrink to a line.
    setMinimumSize(kSmallest);
    resize(1280, 800);
}

void RVMainWindow::closeEvent(QCloseEvent* event)
{
    // Quitting closes every window first; a refusal here would cancel the quit the
    // doctor has already confirmed.
    if (m_controller.terminating()) {
        event->accept();
        return;
    }
    event->ignore();
    m_controller.windowShouldClose();
}

QRect ZoomedClientGeometry(const QRect& available, const QMargins& frame)
{
    const QRect client = available.marginsRemoved(frame);
    return {client.topLeft(), client.size().expandedTo(QSize(0, 0))};
}

QSize SmallestClientSize(const QRect& available, const QMargins& frame)
{
    return RVMainWindow::kSmallest.boundedTo(ZoomedClientGeometry(available, frame).size());
}

void RVMainWindow::zoom()
{
    m_zooming = true;
    if (const QScreen* screen = this->screen())
        setMinimumSize(SmallestClientSize(screen->availableGeometry(), QMargins()));
    showMaximized();
    fitFrame();
    // The manager frames, places and maximises the window a little later; after that
    // the window is the user's to move.
    QTimer::singleShot(3000, this, [this] { m_zooming = false; });
}

bool RVMainWindow::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        if (m_zooming)
            fitFrame();
        break;
    default:
        break;
    }
    return result;
}

void RVMainWindow::fitFrame()
{
    if (isMaximized() || isFullScreen() || !isVisible() || !windowHandle())
        return;
    const QScreen* screen = windowHandle()->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins margins = windowHandle()->frameMargins();
    if (available.contains(geometry().marginsAdded(margins)))
        return;
    setMinimumSize(SmallestClientSize(available, margins));
    setGeometry(ZoomedClientGeometry(available, margins));
}

MainWindowController::MainWindowController() : m_window(std::make_unique<RVMainWindow>(*this))
{
    RVCaseManager::shared().setDelegate(this);
    setupToolBar();
    setupSubviews();
    // The statistics report waits for the business domain (checkWebUrl): sent now it
    // would go to an address without host on a first login.
    QPointer<MainWindowController> self(this);
    platform::AsyncOnGui([self] {
        if (self)
            self->getUserAuth();
    });
}

MainWindowController::~MainWindowController()
{
    if (RVCaseManager::shared().delegate() == this)
        RVCaseManager::shared().setDelegate(nullptr);
    // Controllers delete their views, which leave the stack as they go.
    m_caseViewController.reset();
    m_dmViewController.reset();
    m_imageViewController.reset();
    m_window.reset();
}

void MainWindowController::setupToolBar()
{
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new RVToolBar;
    m_toolBar->setDelegate(this);
    layout->addWidget(m_toolBar);
}

void MainWindowController::setMainMenu(QMenu* menu)
{
    auto* bar = new QMenuBar(m_window.get());
    bar->addMenu(menu);
    m_window->layout()->setMenuBar(bar);
}

void MainWindowController::setupSubviews()
{
    m_contentView = new QWidget;
    m_stackView = new QVBoxLayout(m_contentView);
    m_stackView->setContentsMargins(0, 0, 0, 0);
    m_stackView->setSpacing(0);
    static_cast<QVBoxLayout*>(m_window->layout())->addWidget(m_contentView, 1);
}

void MainWindowController::Arrange(QWidget* view)
{
    if (view && m_stackView->indexOf(view) < 0)
        m_stackView->addWidget(view, 1);
}

void MainWindowController::TakeOut(QWidget* view)
{
    if (view && m_stackView->indexOf(view) >= 0) {
        m_stackView->removeWidget(view);
        view->hide();
        view->setParent(nullptr);
    }
}

QList<QWidget*> MainWindowController::arrangedViews() const
{
    QList<QWidget*> views;
    for (int i = 0; i < m_stackView->count(); ++i)
        if (QWidget* view = m_stackView->itemAt(i)->widget())
            views << view;
    return views;
}

RVCaseListViewController& MainWindowController::caseViewController()
{
    if (!m_caseViewController) {
        m_caseViewController = ShellSubsystems::CaseList().create();
        m_caseViewController->setDelegate(this);
        Arrange(m_caseViewController->view());
    }
    return *m_caseViewController;
}

RVDMViewController& MainWindowController::dmViewController()
{
    if (!m_dmViewController) {
        m_dmViewController = ShellSubsystems::Design().create();
        m_dmViewController->initialize();
        m_dmViewController->setToolBar(m_toolBar);
        Arrange(m_dmViewController->view());
    }
    return *m_dmViewController;
}

RVScreenageDataViewController& MainWindowController::imageViewController()
{
    if (!m_imageViewController) {
        m_imageViewController = ShellSubsystems::Image().create();
        Arrange(m_imageViewController->view());
    }
    return *m_imageViewController;
}

void MainWindowController::login()
{
    m_window->zoom();
    m_window->activateWindow();
    m_window->raise();
    dmViewController().view()->hide();
    imageViewController().view()->hide();
    caseViewController().view()->hide();
    // What work of this doctor's earlier session answered after its sign-out is told now.
    const RVLoginSubsystem& account = ShellSubsystems::Login();
    // The doctor is who the login service says signed in, however the account was typed;
    // without a user id, the account as typed, never taken for a user id; with neither,
    // nobody: nothing is held for such a session, and its uploads keep no record.
    if (!account.udcHost)
        return;
    const QString userId = account.userId ? account.userId() : QString();
    const QString typed = account.username ? account.username().value_or(QString()) : QString();
    if (!userId.isEmpty())
        platform::DoctorSignedIn(platform::DoctorOf(userId, account.udcHost()));
    else if (!typed.isEmpty())
        platform::DoctorSignedIn(platform::DoctorOfTypedAccount(typed, account.udcHost()));
    else
        platform::DoctorSignedOut();
}

void MainWindowController::getUserAuth()
{
    const RVLoginSubsystem& account = ShellSubsystems::Login();
    const QString stored = platform::UserDefaults::Standard().Value(platform::defaults::kAllApplicationURL).toString();
    // A list that is not valid JSON holds no entry: the environment's own entry follows.
    const std::optional<QList<RVDomainEntry>> list = account.domainModelFromJson(stored);
    if (!list)
        qWarning() << "The stored application list is not valid JSON";
    for (const RVDomainEntry& item : list.value_or(QList<RVDomainEntry>())) {
        if (item.serviceName == QStringLiteral("RVM")) {
            m_model = item;
            checkWebUrl();
            return;
        }
    }
    if (std::optional<RVDomainEntry> fallback = FallbackEntry(account.APIType())) {
        m_model = std::move(fallback);
        checkWebUrl();
    }
}

QString MainWindowController::urlPath() const
{
    for (const QString& role : ShellSubsystems::Login().roles())
        if (role.contains(QStringLiteral("RVM2C")))
            return QStringLiteral("rvmds");
    return QStringLiteral("rvmmc");
}

void MainWindowController::checkWebUrl()
{
    if (!m_model)
        return;
    const RVLoginSubsystem& account = ShellSubsystems::Login();
    const QString h = HostWithPort(account.udcHost());
    const QString p = account.urlPrefix();
    const RVDomainEntry model = *m_model;
    // The page may pass through its login hosts (their own origin, without the bridge).
    platform::SetServiceHosts(QStringLiteral("login"), {h, model.ssoUrl});
    if (model.ssoUrl == h) {
        OpenCaseList(p + model.url + QLatin1Char('/') + urlPath());
        return;
    }
    // A login host of its own: first a ticket-granting ticket from it. The ticket is the
    // session's: a sign-out ends the request, and an answer after it puts no ticket into
    // the next doctor's cookies and loads nothing.
    QVariantMap form;
    form.insert(QStringLiteral("username"), account.username().value_or(QString()));
    form.insert(QStringLiteral("password"), account.password());
    QPointer<MainWindowController> self(this);
    auto request = std::make_shared<std::atomic<quint64>>(0);
    platform::WorkOwners owners;
    owners.session = true;
    owners.qobjects = {this};
    const std::shared_ptr<platform::Work> work = platform::WorkInFlight::Start(
        {QStringLiteral("SignOnTicket"), {}, model.ssoUrl}, std::move(owners),
        platform::WorkBound::Of(std::chrono::milliseconds(RVTimeouts().transferMs.load())),
        platform::SecondStart::EndFirst, [request](platform::WorkEnd) {
            if (const quint64 id = request->load())
                QVNetworkAgent::sharedInstance().cancelTaskForIdentifier(id);
        });
    if (!work)
        return;
    request->store(QVHttpManager::requestObjectWithURLString(
        p + model.ssoUrl + QStringLiteral("/v1/tickets"), 1, form, false,
        [self, model, p, work](const QVTaskPtr& task, const QByteArray&) {
            if (!self || work->ended())
                return;
            work->finish();
            const QString location = QString::fromUtf8(task->response().header("Location"));
            const QString ticket = location.section(QLatin1Char('/'), -1);
            platform::CookieStorage& cookies = platform::CookieStorage::Shared();
            if (ticket.isEmpty()) {
                (void)cookies.DeleteCookies(QLatin1String(platform::kTicketCookieName), model.ssoUrl);
                return;
            }
            // The sign-in host's own ticket stays beside this one.
            (void)cookies.SetTicket(model.ssoUrl, ticket.toUtf8(), true);
            self->OpenCaseList(p + model.url + QLatin1Char('/') + self->urlPath());
        },
        [work](const QVTaskPtr&, const QVErrorOpt& error) {
            if (work->ended())
                return;
            work->finish();
            qWarning().noquote() << "The ticket request failed:" << (error ? error->localizedDescription() : QString());
        }));
}

void MainWindowController::OpenCaseList(const QString& domain)
{
    QvUtilityObj::resetDomain(domain);
    if (!m_statisticsSent) {
        if (const std::optional<QString> name = ShellSubsystems::Login().username()) {
            // A count of the session's: it goes with the session.
            platform::WorkOwners owners;
            owners.session = true;
            const auto work = platform::WorkInFlight::Start(
                {QStringLiteral("Statistics"), {}, *name}, std::move(owners),
                platform::WorkBound::Of(std::chrono::milliseconds(RVTimeouts().transferMs.load())),
                platform::SecondStart::Refuse);
            if (work)
                RVRequestManager::activeStatisticalWithUsername(*name, work->flag(), [work] { work->finish(); });
            m_statisticsSent = true;
        }
    }
    loadWebUrl(domain);
    m_toolBar->clickItem(1);
}

void MainWindowController::loadWebUrl(const QString& address)
{
    const QString sso = m_model ? m_model->ssoUrl : QString();
    QPointer<MainWindowController> self(this);
    ShellSubsystems::Login().loginToUrl(address, sso, [self, address] {
        if (!self)
            return;
        QStringList names; // cookie values are never logged
        for (const QNetworkCookie& cookie : platform::CookieStorage::Shared().Cookies())
            names << QString::fromUtf8(cookie.name()) + QLatin1Char('@') + cookie.domain();
        qDebug().noquote() << "Cookies after web sign-on:" << names.join(QStringLiteral(", "));
        self->caseViewController().setWebUrl(QUrl(address));
    });
}

void MainWindowController::ShowOnly(QWidget* shown)
{
    // Views of controllers not made yet stay unmade: hiding them changes nothing.
    QWidget* views[] = {m_caseViewController ? m_caseViewController->view() : nullptr,
                        m_dmViewController ? m_dmViewController->view() : nullptr,
                        m_imageViewController ? m_imageViewController->view() : nullptr};
    for (QWidget* view : views)
        if (view && view != shown)
            view->hide();
    shown->show();
}

bool MainWindowController::toolBar(RVToolBar&, quint64 type)
{
    if (type == 1)
        ShowOnly(caseViewController().view());
    else if (type == 2)
        ShowOnly(dmViewController().view());
    else if (type == 3)
        ShowOnly(imageViewController().view());
    return true;
}

bool MainWindowController::toolBarClose(RVToolBar&, quint64 type)
{
    if (type == 3) {
        if (!QvUtilityObj::showAlertQuestionWithInfo(QStringLiteral("确认关闭影像资料?")))
            return false;
        closeImageViewController();
        m_toolBar->clickItem(1);
    } else if (type == 2) {
        closeDMViewController();
        m_toolBar->clickItem(1);
    }
    return true;
}

void MainWindowController::closeDMViewController()
{
    if (m_dmViewController) {
        m_dmViewController->closeOpenAll();
        TakeOut(m_dmViewController->view());
    }
    ShellSubsystems::Design().clearDocument();
    RVCaseManager::shared().clear();
    m_dmViewController.reset();
}

void MainWindowController::closeImageViewController()
{
    if (!m_imageViewController)
        return;
    m_imageViewController->clear();
    TakeOut(m_imageViewController->view());
    m_imageViewController.reset();
}

void MainWindowController::viewType(int type, std::shared_ptr<RVCaseInfo> caseInfo)
{
    if (type == 1) {
        m_toolBar->clickItem(3);
        imageViewController().setCaseInfo(std::move(caseInfo));
    } else if (type == 2 && caseInfo) {
        m_toolBar->setCaseTitle(caseInfo.get());
        m_toolBar->clickItem(2);
        dmViewController().setCaseInfo(std::move(caseInfo));
    }
}

void MainWindowController::willSwitchNewCase()
{
    dmViewController().willSwitchNewCase();
}

void MainWindowController::watchCaseImages()
{
    m_toolBar->clickItem(3);
    imageViewController().setCaseInfo(RVCaseManager::shared().caseInfo());
}

bool MainWindowController::windowShouldClose()
{
    closeWindow();
    return false;
}

bool MainWindowController::ConfirmQuit()
{
    return platform::RunAlert(QStringLiteral("系统将退出，是否继续？"), {QStringLiteral("确定"), QStringLiteral("取消")}) == 0;
}

void MainWindowController::closeWindow()
{
    if (ConfirmQuit())
        emit terminateRequested();
}

void MainWindowController::logout()
{
    platform::DoctorSignedOut();
    m_window->hide();
    m_toolBar->clear();
    // What the session started ends with it, before its case and its page go.
    platform::WorkInFlight::EndSession();
    // The 3-D view's notations point into the document's teeth: they go first.
    if (m_dmViewController)
        m_dmViewController->closeOpenAll();
    ShellSubsystems::Design().clearDocument();
    RVCaseManager::shared().clear();
    ShellSubsystems::Login().clearData();
    for (QWidget* view : arrangedViews())
        TakeOut(view);
    m_caseViewController.reset();
    m_dmViewController.reset();
}

void MainWindowController::createPane(int id)
{
    dmViewController().createPane(id);
}
void MainWindowController::removePane(int id)
{
    dmViewController().removePane(id);
}
void MainWindowController::setActivePane(int id)
{
    dmViewController().setActivePane(id);
}
QvPane* MainWindowController::getActivePane()
{
    return dmViewController().getActivePane();
}
QWidget* MainWindowController::getActiveView()
{
    return dmViewController().getActiveView();
}
QWidget* MainWindowController::getAbovePane()
{
    return dmViewController().getAbovePane();
}
QWidget* MainWindowController::getBelowPane()
{
    return dmViewController().getBelowPane();
}
bool MainWindowController::getSplitPane()
{
    return dmViewController().getSplitPane();
}
bool MainWindowController::GetFullScreen()
{
    return dmViewController().GetFullScreen();
}
void MainWindowController::exportOS()
{
    // With the design tab closed there is no case to export, and no window to make for it.
    if (m_dmViewController)
        m_dmViewController->exportOS();
}
void MainWindowController::UpdateTabBarPane(const QRect& rect)
{
    dmViewController().UpdateTabBarPane(rect);
}
void MainWindowController::updateRenderView()
{
    dmViewController().updateRenderView();
}

void MainWindowController::managerWillCloseDocumentByID(const QString& id)
{
    dmViewController().managerWillCloseDocumentByID(id);
}
void MainWindowController::managerWillDownloadFileByID(const QString& id, quint64 modelType)
{
    dmViewController().managerWillDownloadFileByID(id, modelType);
}
void MainWindowController::managerOpenDocumentFailerByID(const QString& id, quint64 modelType, int failerType)
{
    dmViewController().managerOpenDocumentFailerByID(id, modelType, failerType);
}
void MainWindowController::managerWillOpenDocumentByID(const QString&, quint64 modelType)
{
    if (modelType != kRVModelDigital && modelType != kRVModelStepAnimation)
        return;
    closeDMViewController();
    m_toolBar->clickItem(1);
}
void MainWindowController::watchThreeModel()
{
    m_toolBar->clickItem(2);
    dmViewController().watchThreeModel();
}
void MainWindowController::reloadModelView()
{
    dmViewController().reloadModelView();
}
void MainWindowController::reloadScheme()
{
    dmViewController().reloadScheme();
}
