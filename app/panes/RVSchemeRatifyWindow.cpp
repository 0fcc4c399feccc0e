// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/RVSchemeRatifyWindow.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/login/QVUserInfoManager.h"
#include "app/platform/Alerts.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/NotificationHub.h"
#include "app/platform/OutsideToolTips.h"
#include "app/platform/UrlPolicy.h"
#include "app/shell/web/PageCookies.h"
#include "app/shell/web/PagePrompt.h"
#include "app/shell/web/ScriptMessageBridge.h"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <utility>

namespace {

const QString kCloseForm = QStringLiteral("CloseForm");

class RatifyPage : public QWebEnginePage {
public:
    RatifyPage(QWebEngineProfile* profile, RVSchemeRatifyWindow* owner) : QWebEnginePage(profile, nullptr), m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        return m_owner ? m_owner->beforeNavigation(url) : true;
    }
    // The program's own boxes, showing the page's text as written: the engine's escape
    // the text and then let Qt guess, so "a &amp; b" would show its escape.
    void javaScriptAlert(const QUrl&, const QString& msg) override { platform::ShowMessage(msg); }
    bool javaScriptConfirm(const QUrl&, const QString& msg) override { return platform::AskQuestion(msg); }
    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue, QString* result) override
    {
        const std::optional<QString> answer = AskPagePrompt(msg, defaultValue);
        if (answer)
            *result = *answer;
        return answer.has_value();
    }

private:
    QPointer<RVSchemeRatifyWindow> m_owner;
};

} // namespace

RVSchemeRatifyWindow::RVSchemeRatifyWindow(const QSize& contentSize) : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("schemeRatifyWindow"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(contentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_profile = new QWebEngineProfile(this); // off the record: the window's own cookies
    m_page = new RatifyPage(m_profile, this);
    AllowPageScripts(*m_page);
    m_delegater = InstallScriptMessageHandlers(
        *m_page, {kCloseForm}, this,
        [this](const QString& name, const QJsonValue& body) { didReceiveScriptMessage(name, body); });

    // A page request gives up after 30 s without progress, as a request's time-out does; a
    // page that keeps arriving on a slow link is not cut. The view keeps what arrived.
    m_requestTimer = new QTimer(this);
    m_requestTimer->setSingleShot(true);
    m_requestTimer->setInterval(kRequestTimeoutMs);
    connect(m_requestTimer, &QTimer::timeout, this, [this] {
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    });
    // The bound runs from the engine's start of the requested load: the engine's own
    // start-up is no silence of the service, and a stop sent before that start would be
    // dropped, leaving a blank page for good.
    connect(m_page, &QWebEnginePage::loadStarted, m_requestTimer, [this] {
        if (std::exchange(m_loadRequested, false))
            m_requestTimer->start();
    });
    connect(m_page, &QWebEnginePage::loadProgress, m_requestTimer, [this] {
        if (m_requestTimer->isActive())
            m_requestTimer->start();
    });
    connect(m_page, &QWebEnginePage::loadFinished, m_requestTimer, &QTimer::stop);

    m_webView = new QWebEngineView(this);
    m_webView->setPage(m_page);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    platform::ShowToolTipsAsPlainText(*m_webView); // the page's titles
    layout->addWidget(m_webView);
}

RVSchemeRatifyWindow::~RVSchemeRatifyWindow()
{
    platform::NotificationHub::Shared().RemoveObserver(this);
    // The page goes before its profile.
    if (m_webView)
        m_webView->setPage(nullptr);
    delete m_page;
    m_page = nullptr;
}

QWebEnginePage* RVSchemeRatifyWindow::page() const { return m_page; }

QString RVSchemeRatifyWindow::hidValue()
{
    const QVUserInfoManager& user = QVUserInfoManager::sharedInstance();
    const QString hospital = user.selectedHospital() ? user.selectedHospital()->hospitalId : QString();
    const QString office = user.selectedOffice() ? user.selectedOffice()->officeId : QString();
    return hospital + u'_' + office;
}

void RVSchemeRatifyWindow::configCookieWithDomain(const QString& host)
{
    for (const auto& [name, value] : {std::pair<QByteArray, QString>{"hid", hidValue()},
                                      std::pair<QByteArray, QString>{"lang", QStringLiteral("zh_CN")}}) {
        QNetworkCookie cookie(name, value.toUtf8());
        cookie.setDomain(host);
        cookie.setPath(QStringLiteral("/"));
        (void)platform::CookieStorage::Shared().SetCookie(cookie);
    }
}

QList<QNetworkCookie> RVSchemeRatifyWindow::getHttpCookieArray(const QUrl& url) { return HostCookies(url); }

void RVSchemeRatifyWindow::setRequestTimeout(int ms)
{
    m_requestTimer->setInterval(ms);
}

void RVSchemeRatifyWindow::loadRequestWitTaskId(qint64 taskId)
{
    const QUrl url(QvUtilityObj::getURLWith(QStringLiteral("RivelaPassAuditStepUrl")) +
                   QStringLiteral("?taskId=%1").arg(taskId));
    configCookieWithDomain(url.host());
    if (m_page) {
        SetScriptMessageOrigin(*m_page, url);
        m_loadRequested = true; // before load(): the engine may report the start at once
        m_page->load(url);
    }
}

bool RVSchemeRatifyWindow::beforeNavigation(const QUrl& url)
{
    qInfo("加载地址: %s \n", qPrintable(platform::LoggableUrl(url)));
    if (!url.host().isEmpty() && m_profile)
        CopyHostCookies(*m_profile->cookieStore(), url);
    return true;
}

void RVSchemeRatifyWindow::didReceiveScriptMessage(const QString& name, const QJsonValue&)
{
    if (name == kCloseForm)
        finish();
}

void RVSchemeRatifyWindow::finish()
{
    platform::StopModal(this, platform::kModalResponseStop);
    if (m_closeBlock)
        m_closeBlock();
    platform::NotificationHub::Shared().Post(platform::notifications::kWebRefreshCaseDetail);
}

void RVSchemeRatifyWindow::closeEvent(QCloseEvent* event)
{
    // The window stays; its owner hides it in the close block.
    event->ignore();
    finish();
}
