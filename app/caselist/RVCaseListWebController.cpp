// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/RVCaseListWebController.h"

#include "app/caselist/ExecuteJSCommandHandle.h"
#include "app/caselist/PageEngine.h"
#include "app/caselist/PageFiles.h"
#include "app/caselist/PageText.h"
#include "app/caselist/PictureReplies.h"
#include "app/caselist/WebImageCache.h"
#include "app/images/ImageEditorWindowController.h"
#include "app/platform/Alerts.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/FilePanels.h"
#include "app/platform/OutsideToolTips.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PlainText.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/NotificationHub.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/QVHttpManager.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVJsonValues.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/RVReplyLimits.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/shell/web/PageCookies.h"
#include "app/shell/web/ScriptMessageBridge.h"
#include "app/shell/widgets/RVProgressIndicator.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

const QString kInDevelopment = QStringLiteral("正在开发中...");

QString CookieKey(const QNetworkCookie& c)
{
    return QString::fromUtf8(c.name()) + u'\n' + c.domain() + u'\n' + c.path();
}

} // namespace

class RVCaseListPage : public QWebEnginePage {
public:
    RVCaseListPage(QWebEngineProfile* profile, RVCaseListWebController* owner)
        : QWebEnginePage(profile, nullptr), m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        return m_owner ? m_owner->beforeNavigation(url, isMainFrame) : false;
    }
    // Asked by the frame of securityOrigin: only the case list's own top frame is answered.
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString&, QString* result) override
    {
        if (!m_owner || !m_owner->bridgeAnswers(securityOrigin))
            return false;
        ++m_openQuestions;
        *result = m_owner->prompt(msg); // the owner may be gone when it returns
        if (--m_openQuestions == 0 && m_released)
            DeleteAfterReturn(this, m_profile);
        return true;
    }
    // The page's console may carry tickets and personal data: kept out of the logs
    // except in the development environment.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& source) override
    {
        if (platform::PlainHttpAllowed())
            qDebug("page console %s:%d: %s", qPrintable(platform::LoggableUrl(QUrl(source))), line,
                   qPrintable(message));
    }
    void javaScriptAlert(const QUrl&, const QString& msg) override { QvUtilityObj::showAlertWithMessage(msg); }
    // The program's own question, not the engine's box, which escapes the text and then
    // lets Qt guess: "a &amp; b" would show its escape, not the page's text.
    bool javaScriptConfirm(const QUrl&, const QString& msg) override { return platform::AskQuestion(msg); }
    QStringList chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList& acceptedMimeTypes) override
    {
        platform::FilePanelRequest request;
        request.kind = platform::FilePanelRequest::Kind::OpenFiles;
        request.allowMultiple = mode == FileSelectOpenMultiple;
        (void)acceptedMimeTypes;
        return platform::RunOpenPanel(nullptr, request).value_or(QStringList());
    }

public:
    bool hasOpenQuestion() const { return m_openQuestions > 0; }
    // The owner goes while a question is open: Chromium still runs inside this page's
    // prompt, so the page and its profile are deleted once the question has returned.
    void releaseAfterQuestion(QWebEngineProfile* profile)
    {
        m_released = true;
        m_profile = profile;
        m_profile->setParent(nullptr);
    }

private:
    static void DeleteAfterReturn(QWebEnginePage* page, QWebEngineProfile* profile)
    {
        QTimer::singleShot(0, [page = QPointer<QWebEnginePage>(page), profile = QPointer<QWebEngineProfile>(profile)] {
            delete page.data(); // before its profile
            delete profile.data();
        });
    }

    QPointer<RVCaseListWebController> m_owner;
    int m_openQuestions = 0;
    bool m_released = false;
    QWebEngineProfile* m_profile = nullptr;
};

RVJSCallBackModel RVJSCallBackModel::fromJson(const QJsonObject& object)
{
    RVJSCallBackModel model;
    model.cmd = object.value("cmd").toInteger();
    model.status = object.value("status").toInteger();
    model.request = object.value("request").toInteger();
    model.oneFormJson = object.value("oneFormJson").toObject();
    model.function = object.value("function").toString();
    return model;
}

RVCaseListWebController::RVCaseListWebController()
{
    // viewDidLoad: a plain view holding the web view edge to edge.
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("caseListView"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);

    // Chromium ends the whole process when it cannot start, so it is asked first;
    // once it runs here it has passed all of that.
    static bool engineRunning = false;
    if (const auto refusal =
            engineRunning ? std::nullopt : pageengine::CheckEngine(pageengine::GatherEngineFacts())) {
        qWarning("rivela: %s", qPrintable(refusal->log));
        showEngineMessage(*refusal);
    } else {
        createWebView();
        engineRunning = true;
    }

    ExecuteJSCommandHandle::shared().setWebView(scriptEvaluator(), m_view);
    platform::NotificationHub::Shared().AddObserver(this, QStringLiteral("WebRefreshCaseDetailNotificationName"),
                                                    [this](const QVariantMap&) { refreashCaseDetail(); });
}

void RVCaseListWebController::createWebView()
{
    auto* layout = static_cast<QVBoxLayout*>(m_view->layout());
    m_profile = new QWebEngineProfile(this); // off the record: this list's own cookies
    m_page = new RVCaseListPage(m_profile, this);
    AllowPageScripts(*m_page);
    m_delegater = InstallScriptMessageHandlers(
        *m_page,
        {QStringLiteral("ExecuteRivelaCommand"), QStringLiteral("ExecuteMainCommand"), QStringLiteral("CloseForm")}, this,
        [this](const QString& name, const QJsonValue& body) { didReceiveScriptMessage(name, body); });

    m_webView = new QWebEngineView(m_view);
    m_webView->setPage(m_page);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    platform::ShowToolTipsAsPlainText(*m_webView); // the page's titles
    layout->addWidget(m_webView);

    QWebEngineCookieStore* store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) {
        const QString key = CookieKey(cookie);
        m_pageCookies.erase(std::remove_if(m_pageCookies.begin(), m_pageCookies.end(),
                                           [&](const QNetworkCookie& c) { return CookieKey(c) == key; }),
                            m_pageCookies.end());
        m_pageCookies.append(cookie);
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
        const QString key = CookieKey(cookie);
        m_pageCookies.erase(std::remove_if(m_pageCookies.begin(), m_pageCookies.end(),
                                           [&](const QNetworkCookie& c) { return CookieKey(c) == key; }),
                            m_pageCookies.end());
    });
    // The portal's load fails once it has gone the time-out without progress, as a
    // request's time-out would end it; the page engine itself would wait for ever.
    m_loadBound = std::make_unique<pageengine::LoadBound>([this] {
        qWarning("case list: the page did not load within %lld ms", static_cast<long long>(m_loadTimeout.count()));
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    });
    m_loadBound->SetInterval(m_loadTimeout);
    connect(m_page, &QWebEnginePage::loadProgress, this, [this] { m_loadBound->Progressed(); });
    // A load that ends with a page, the service's error pages included, has finished;
    // one stopped on its way (the time-out, a newer navigation) or that reached no
    // service (refused, unresolved, a certificate refused) has not.
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            endDocument();
            m_loadBound->Started();
            return;
        }
        m_loadBound->Ended();
        navigationFinished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                           (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain));
    });
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &RVCaseListWebController::downloadRequested);
    // The status arrives by reference and is read as a number: a process that never
    // started comes as a value outside the enumeration.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](const QWebEnginePage::RenderProcessTerminationStatus& status, int exitCode) {
                int raw = 0;
                static_assert(sizeof(status) == sizeof(raw));
                std::memcpy(&raw, &status, sizeof raw);
                if (raw == QWebEnginePage::NormalTerminationStatus)
                    return;
                const pageengine::PageEnd how = raw == QWebEnginePage::KilledTerminationStatus ? pageengine::PageEnd::Killed
                                                : raw == QWebEnginePage::AbnormalTerminationStatus ||
                                                          raw == QWebEnginePage::CrashedTerminationStatus
                                                    ? pageengine::PageEnd::Crashed
                                                    : pageengine::PageEnd::NotStarted;
                const auto ended = pageengine::PageProcessEnded(how, exitCode);
                qWarning("rivela: %s", qPrintable(ended.log));
                showEngineMessage(ended);
            });
}

void RVCaseListWebController::showEngineMessage(const pageengine::EngineRefusal& refusal)
{
    if (!m_engineMessage) {
        m_engineMessage = new QWidget(m_view);
        m_engineMessage->setObjectName(QStringLiteral("caseListEngineMessage"));
        auto* column = new QVBoxLayout(m_engineMessage);
        column->setContentsMargins(96, 48, 96, 48);
        column->addStretch(1);
        for (const char* name : {"title", "reason", "remedy"}) {
            QLabel* label = platform::PlainLabel({}, m_engineMessage);
            label->setObjectName(QLatin1String(name));
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignHCenter);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(label);
        }
        column->addStretch(2);
        auto* title = m_engineMessage->findChild<QLabel*>(QStringLiteral("title"));
        QFont font = title->font();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        font.setBold(true);
        title->setFont(font);
        title->setText(QStringLiteral("病例列表无法显示"));
        m_view->layout()->addWidget(m_engineMessage);
    }
    m_engineMessage->findChild<QLabel*>(QStringLiteral("reason"))->setText(refusal.reason);
    m_engineMessage->findChild<QLabel*>(QStringLiteral("remedy"))->setText(refusal.remedy);
    if (m_webView)
        m_webView->hide();
    m_engineMessage->show();
}

RVCaseListWebController::~RVCaseListWebController()
{
    platform::NotificationHub::Shared().RemoveObserver(this);
    ExecuteJSCommandHandle::shared().releaseWebView(m_view);
    // A running upload may still wait for the GUI thread: its queue ends elsewhere.
    if (m_uploadCBCTCommandQueue)
        platform::AsyncGlobal([queue = std::move(m_uploadCBCTCommandQueue)]() mutable { queue.reset(); });
    // An open question ends now, with no answer; its page outlives it. Leaving the case
    // list ends what it and its page started: a fetch left to its deadline would hold a
    // worker for nobody.
    platform::WorkInFlight::EndOwner(this);
    endDocument();
    // What was written for the page goes with it, once nothing it asked for can write more.
    pagefiles::RemoveAll();
    for (const QPointer<QEventLoop>& loop : std::as_const(m_openQuestions))
        if (loop)
            loop->quit();
    if (m_webView)
        m_webView->setPage(nullptr);
    if (m_page && m_page->hasOpenQuestion())
        m_page->releaseAfterQuestion(m_profile);
    else
        delete m_page; // before its profile
    m_page = nullptr;
    delete m_view.data();
}

QWidget* RVCaseListWebController::view()
{
    return m_view;
}

QWebEnginePage* RVCaseListWebController::page() const
{
    return m_page;
}

RVProgressIndicator* RVCaseListWebController::indicator()
{
    if (!m_indicator) {
        m_indicator = new RVProgressIndicator;
        m_indicator->setContentView(m_view);
    }
    return m_indicator;
}

void RVCaseListWebController::setWebUrl(const QUrl& url)
{
    m_webUrl = url;
    platform::SetServiceHosts(QStringLiteral("caselist"), {url.toString()});
    if (m_page)
        SetScriptMessageOrigin(*m_page, url);
    // A page whose process ended comes back with the next load.
    if (m_page && m_engineMessage) {
        m_engineMessage->hide();
        m_webView->show();
    }
    loadRequest();
}

void RVCaseListWebController::setLoadTimeout(std::chrono::milliseconds timeout)
{
    m_loadTimeout = timeout;
    if (m_loadBound)
        m_loadBound->SetInterval(timeout);
}

void RVCaseListWebController::loadRequest()
{
    if (!m_page)
        return;
    m_loadBound->Requested();
    m_page->load(m_webUrl);
}

RVScriptEvaluator RVCaseListWebController::scriptEvaluator(RVCancelFlag asker)
{
    return [page = QPointer<QWebEnginePage>(m_page), asker](const QString& script) {
        if (!page || (asker && asker->load()))
            return;
        page->runJavaScript(script, [](const QVariant& result) {
            qDebug("page script answered %s", qPrintable(result.toString()));
        });
    };
}

void RVCaseListWebController::evaluate(const QString& script, RVCancelFlag asker)
{
    scriptEvaluator(std::move(asker))(script);
}

void RVCaseListWebController::refreashCaseDetail()
{
    evaluate(QStringLiteral("globalRefresh()"));
}

QList<QNetworkCookie> RVCaseListWebController::getHttpCookieArray(const QUrl& url)
{
    return HostCookies(url);
}

bool RVCaseListWebController::bridgeAnswers(const QUrl& origin)
{
    const QUrl top = m_page ? m_page->url() : QUrl();
    if (platform::SameOrigin(origin, m_webUrl) && platform::SameOrigin(top, m_webUrl))
        return true;
    refuseOnce(platform::SameOrigin(top, m_webUrl) ? origin : top, "the bridge does not answer");
    return false;
}

void RVCaseListWebController::refuseOnce(const QUrl& url, const char* what)
{
    // Once per origin and kind: a hostile page may ask in a loop.
    const QString key = QLatin1String(what) + u' ' + url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    if (m_refusedOrigins.contains(key))
        return;
    m_refusedOrigins.insert(key);
    qWarning("case list: %s %s: not the case list's own origin", what, qPrintable(platform::LoggableUrl(url)));
}

bool RVCaseListWebController::beforeNavigation(const QUrl& url, bool isMainFrame)
{
    qInfo("加载地址: %s \n", qPrintable(platform::LoggableUrl(url)));
    // The page itself stays on the case list's origin; the service's own hosts (its
    // login) may pass through, without the bridge. Anything else is refused. A frame
    // inside the page may load from anywhere: the bridge answers no frame but the top
    // one, and it gets only the cookies of its own host, never the ticket.
    const bool inline_ = url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data");
    if (isMainFrame && !inline_ && !platform::SameOrigin(url, m_webUrl) && platform::NamedAddressRefusal(url)) {
        refuseOnce(url, "the page may not go to");
        return false;
    }
    const QString host = url.host();
    if (host.isEmpty() || !m_profile)
        return true;
    QWebEngineCookieStore* store = m_profile->cookieStore();
    const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    CopyHostCookies(*store, url);
    QNetworkCookie upload("enabledUploadCBCT", "true");
    upload.setDomain(host);
    upload.setPath(QStringLiteral("/"));
    store->setCookie(upload, origin);
    return true;
}

platform::WorkOwners RVCaseListWebController::listOwners() const
{
    platform::WorkOwners owners;
    owners.objects = {this};
    owners.session = true;
    return owners;
}

void RVCaseListWebController::endDocument()
{
    m_document->store(true);
    m_document = std::make_shared<std::atomic_bool>(false);
}

void RVCaseListWebController::navigationFinished(bool finished)
{
    // A stopped load brings no cookies back, and the first load is still to come.
    if (!finished)
        return;
    const QUrl url = m_page ? m_page->url() : QUrl();
    // Only the case list's own cookies come back, and never one in the ticket's name.
    if (!platform::SameOrigin(url, m_webUrl))
        return;
    for (const QNetworkCookie& cookie : m_pageCookies)
        if (cookie.name() != platform::kTicketCookieName && platform::CookieStorage::DomainMatches(cookie.domain(), url))
            platform::CookieStorage::Shared().SetCookie(cookie, url);
    if (m_firstLoad) {
        m_firstLoad = false;
        updateEquipmentInfo();
    }
}

QString RVCaseListWebController::prompt(const QString& text)
{
    struct Answer {
        bool done = false;
        QString text;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    m_openQuestions.removeIf([](const QPointer<QEventLoop>& open) { return !open; });
    m_openQuestions.append(waiting);
    // The command's work (a post, a fetch, a synchronisation still running after its
    // answer) ends with the document that asked.
    ExecuteJSCommandHandle::shared().executeCommand(
        text,
        [answer, waiting](bool, const QString& result) {
            answer->done = true;
            answer->text = result;
            if (waiting)
                waiting->quit();
        },
        RVPageAsker{m_document, this});
    // Late answers (uploads, synchronisation) keep the page's prompt waiting. A sign-out,
    // a closed case list or quitting ends the wait and may delete this controller:
    // nothing below touches it.
    if (!answer->done)
        loop.exec();
    return answer->text;
}

void RVCaseListWebController::downloadRequested(QWebEngineDownloadRequest* download)
{
    const QString url = download->url().toString(QUrl::FullyEncoded);
    download->cancel();
    if (!platform::AllowNamedAddress(download->url())) {
        QvUtilityObj::showAlertWithError(QStringLiteral("下载失败"));
        return;
    }
    // The file is kept only until it is saved where the doctor chooses: in a folder of
    // this download's own in the cache folder, which goes with the download's last
    // holder, however it ends (saved, failed, the case list gone, the program quit).
    const QString cache = QvUtilityObj::getAppCacheFolder();
    const auto run =
        cache.isEmpty() ? nullptr : std::make_shared<QTemporaryDir>(QDir(cache).filePath(QStringLiteral("download-XXXXXX")));
    if (!run || !run->isValid()) {
        QvUtilityObj::showAlertWithError(QStringLiteral("下载失败"));
        return;
    }
    QPointer<RVProgressIndicator> busy = indicator();
    auto shown = std::make_shared<bool>(true);
    const auto hide = [busy, shown] {
        if (busy && std::exchange(*shown, false))
            busy->hide();
    };
    // The same address asked again ends the first: the doctor's latest asking stands.
    const auto work = platform::WorkInFlight::Start({QStringLiteral("PageDownload"), {}, url}, listOwners(),
                                                    platform::WorkBound::PerExchange(),
                                                    platform::SecondStart::EndFirst,
                                                    [hide](platform::WorkEnd) { hide(); });
    if (!work)
        return;
    busy->show();
    QPointer<RVCaseListWebController> self(this);
    RVNetworkClient::shared().downloadWithURL(
        work, QString::fromLatin1(RVRequestManager::EscapeForQuery(url)),
        [run](const QString&, const QString& suggested) { return run->filePath(RVSafeFileName(suggested, QString())); },
        [self, hide, run, work](const QString& path) {
            work->finish();
            hide();
            if (self)
                self->saveFile(path);
        },
        [hide, work](const QString&) {
            work->finish();
            hide();
            QvUtilityObj::showAlertWithError(QStringLiteral("下载失败"));
        },
        RVAddressFrom::Named, RVNetworkClient::Keeper::Program);
}

void RVCaseListWebController::saveFile(const QString& path)
{
    const QString decoded = QUrl::fromPercentEncoding(QUrl::fromPercentEncoding(QFileInfo(path).fileName().toUtf8()).toUtf8());
    // Decoding may bring back what the cached name was checked against ("../", a
    // right-to-left mark): the panel then proposes the checked name.
    const QString name = platform::UsableFileName(decoded) ? decoded : QFileInfo(path).fileName();
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::Save;
    request.title = QStringLiteral("保存文件");
    request.message = QStringLiteral("选择文件保存地址");
    request.proposedName = name;
    const auto chosen = platform::RunSavePanel(m_view, request);
    if (!chosen)
        return;
    // The doctor's own file where they chose it: not private like the application's folders.
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || !platform::WriteUserFile(*chosen, in.readAll()))
        QvUtilityObj::showAlertWithError(QStringLiteral("保存失败"));
}

QString RVCaseListWebController::queryGPUInfo()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return {};
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QString name = renderer ? QString::fromUtf8(renderer) : QString();
    context.doneCurrent();
    return name;
}

QVariantMap RVCaseListWebController::equipmentInfo()
{
    QVariantMap info{{"os", "linux"}, {"osVersion", QvUtilityObj::getSystemVersion()}};
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        info.insert("resolution", QStringLiteral("%1X%2").arg(screen->geometry().width()).arg(screen->geometry().height()));
    if (const QString card = queryGPUInfo(); !card.isEmpty())
        info.insert("graphicsCard", card);
    return info;
}

void RVCaseListWebController::updateEquipmentInfo()
{
    QVHttpManager::requestObjectWithURLString(
        QvUtilityObj::getURLWith(QStringLiteral("RivelaUpdateUserEquipmentInfo")), 1, equipmentInfo(), false,
        [](const QVTaskPtr&, const QByteArray&) { qInfo("更新设备信息"); },
        [](const QVTaskPtr&, const QVErrorOpt&) { qWarning("更新设备信息失败"); });
}

void RVCaseListWebController::didReceiveScriptMessage(const QString& name, const QJsonValue& body)
{
    // The channel does not say who posted: the top frame's document did, so its origin decides.
    if (!bridgeAnswers(m_page ? m_page->url() : QUrl()))
        return;
    if (name == QStringLiteral("ExecuteRivelaCommand"))
        ExecuteRivelaCommand(body);
    else if (name == QStringLiteral("ExecuteMainCommand"))
        ExecuteMainCommand(body);
    else if (name == QStringLiteral("CloseForm"))
        qInfo("CloseForm from the case list is ignored"); // it would hide the running main window
}

void RVCaseListWebController::ExecuteRivelaCommand(const QJsonValue& body)
{
    QJsonObject object = body.toObject();
    if (body.isString())
        object = QJsonDocument::fromJson(body.toString().toUtf8()).object();
    const RVJSCallBackModel model = RVJSCallBackModel::fromJson(object);
    std::shared_ptr<RVCaseInfo> caseInfo = RVCaseInfo::fromJson(model.oneFormJson);
    if (!caseInfo)
        caseInfo = std::make_shared<RVCaseInfo>();
    int type = 0;
    if (model.function == QStringLiteral("jsView3DFile") || model.function == QStringLiteral("jsApproveScheme"))
        type = 2;
    else if (model.function == QStringLiteral("jsViewImage"))
        type = 1;
    // The page may be clicked again while the case's plans and details are fetched: one
    // case is opened at a time. The lookups end with the list and at sign-out.
    QPointer<RVProgressIndicator> busy = indicator();
    auto shown = std::make_shared<bool>(false);
    const auto hide = [busy, shown] {
        if (busy && std::exchange(*shown, false))
            busy->hide();
    };
    const auto work = platform::WorkInFlight::Start({QStringLiteral("OpenCase"), {}, {}}, listOwners(),
                                                    platform::WorkBound::PerExchange(),
                                                    platform::SecondStart::Refuse, [hide](platform::WorkEnd) { hide(); });
    if (!work) {
        qInfo("a case is being opened: the click is ignored");
        return;
    }
    *shown = true;
    busy->show();
    QPointer<RVCaseListWebController> self(this);
    const bool approve = model.isApproveScheme();
    // Both lookups wait on the service (each at most the transfer time-out): on a worker,
    // so that the window keeps painting and answering meanwhile.
    platform::AsyncGlobal([self, hide, caseInfo, type, approve, work] {
        const QList<RVPlanModel> plans =
            RVRequestManager::getAllPlanWithCaseId(QString::number(caseInfo->caseId), work->flag());
        const std::shared_ptr<RVCaseInfo> info =
            type ? RVRequestManager::queryCaseInfo(caseInfo->caseId, work->flag()) : nullptr;
        platform::AsyncOnGui([self, hide, caseInfo, plans, info, type, approve, work] {
            if (work->ended() || !self)
                return;
            work->finish();
            hide();
            const QString schemeId = QString::number(caseInfo->schemeId);
            for (const RVPlanModel& plan : plans) {
                if (plan.planId == schemeId) { // the last matching plan wins
                    caseInfo->schemeName = plan.planName;
                    caseInfo->schemeType = plan.planType;
                }
            }
            caseInfo->parseSchemeInfo();
            caseInfo->approveSchemeStep = approve;
            if (type == 0) {
                QvUtilityObj::showAlertWithMessage(kInDevelopment);
                return;
            }
            if (info) {
                caseInfo->caseNo = info->caseNo;
                caseInfo->phaseNo = info->phaseNo;
                caseInfo->patientName = info->patientName;
            }
            if (self->delegate())
                self->delegate()->viewType(type, caseInfo);
        });
    });
}

void RVCaseListWebController::ExecuteMainCommand(const QJsonValue& body)
{
    const auto command = body.isString() ? pagetext::ParseCommand(body.toString()) : std::nullopt;
    if (!command) {
        QvUtilityObj::showAlertWithMessage(QStringLiteral("参数解析错误!"));
        return;
    }
    const QJsonObject value = command->value.toObject();
    const QString& name = command->name;
    if (name == QStringLiteral("SelectPic")) {
        SelectPic(value);
    } else if (name == QStringLiteral("EditPic")) {
        EditPic(value);
    } else if (name == QStringLiteral("CBCTUploadUpload")) {
        const QString url = value.value("AcquireAccessUrl").toString();
        const QJsonValue tag = value.value("Tag");
        auto command = RVCBCTUploadCommand::create();
        command->webView = scriptEvaluator(m_document);
        // The upload is this list's, the document's that asked and the session's; while
        // it is out, a second start of it is refused (the page hears nothing of it).
        platform::WorkOwners owners;
        owners.asker = m_document;
        owners.objects = {this};
        owners.session = true;
        if (!command->begin(url, tag, std::move(owners)))
            return;
        m_cbctUploadCommand = command;
        // A new queue per request; the previous one ends off the GUI thread, since its
        // upload may be waiting for a panel here.
        if (m_uploadCBCTCommandQueue)
            platform::AsyncGlobal([queue = std::move(m_uploadCBCTCommandQueue)]() mutable { queue.reset(); });
        m_uploadCBCTCommandQueue = std::make_shared<platform::SerialQueue>("uploadCBCTCommandQueue");
        m_uploadCBCTCommandQueue->Async([command, url, tag] { command->acquireToken(url, tag); });
    } else if (name == QStringLiteral("CBCTUploadCancel")) {
        auto cancel = RVCBCTUploadCancelCommand::create();
        cancel->webView = scriptEvaluator(m_document);
        cancel->page = m_document;
        // It ends the upload it names first; its own deletions are the session's.
        platform::WorkOwners owners;
        owners.session = true;
        cancel->acquireToken(value.value("AcquireAccessUrl").toString(), value.value("Tag"),
                             value.value("FileName").toString(), std::move(owners));
    } else if (name == QStringLiteral("UploadSyncFiles")) {
        ExecuteJSCommandHandle::shared().executeCommand(body.toString(), nullptr, RVPageAsker{m_document, this});
    } else if (name == QStringLiteral("Download")) {
        m_fileTransferManager = FileTransferManager::initWithFileUrl(pagetext::TextForm(value.value("DownloadUrl")),
                                                                     pagetext::TextForm(value.value("FileName")));
        // The doctor's file in the doctor's folder: it goes on when the page loads anew,
        // and ends with the list.
        m_fileTransferManager->start(listOwners());
    }
}

void RVCaseListWebController::SelectPic(const QJsonObject& value)
{
    const QString tag = pagetext::TextForm(value.value("tag"));
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::OpenFiles;
    request.allowMultiple = true;
    request.allowFolders = rvjson::FlagFromText(pagetext::TextForm(value.value("multiFile")));
    request.filters = QStringList{QStringLiteral("图片 (*.jpg *.jpeg *.png *.bmp)")};
    const auto chosen = platform::RunOpenPanel(m_view, request);
    if (!chosen) {
        evaluate(QStringLiteral("LoadPicture(%1)").arg(pictures::EmptyJsonWithTag(tag)));
        return;
    }
    // Each picture is read, checked and decoded once, on a worker: a large photo takes
    // seconds, in which the window goes on answering under its busy cover. A picture that
    // is not whole, or cannot be shown, gets no copy and no thumbnail, and the page the
    // answer of an unreadable one. The answers reach the page in the panel's order; a
    // page or list that goes meanwhile gets none, and the pictures after it are not read.
    QPointer<RVCaseListWebController> self(this);
    QPointer<RVProgressIndicator> busy = indicator();
    busy->show();
    const RVCancelFlag document = m_document;
    platform::AsyncGlobal([self, busy, document, tag, paths = *chosen] {
        pictures::AnswerPickedPictures(paths, tag, *document, [&self, &document](const QString& json) {
            platform::AsyncOnGui([self, document, json] {
                if (self && !document->load())
                    self->evaluate(QStringLiteral("LoadPicture(%1)").arg(json));
            });
        });
        platform::AsyncOnGui([busy] {
            if (busy)
                busy->hide();
        });
    });
}

void RVCaseListWebController::EditPic(const QJsonObject& value)
{
    const QString path = pagetext::TextForm(value.value("picPath"));
    const QString tag = pagetext::TextForm(value.value("tag"));
    const bool remote = pictures::IsAddress(path);
    QPointer<RVCaseListWebController> self(this);
    // The page waits for an answer to every click: one that is not run gets the answer
    // of a picture that does not arrive, and only the page's document that asked hears it.
    const auto unanswered = [self, tag, asker = m_document] {
        if (self)
            self->evaluate(QStringLiteral("EditPicCallBack(%1)").arg(pictures::EmptyJsonWithTag(tag)), asker);
    };
    // The page's file of the picture: one the application gave the page, or the one a
    // fetched picture is kept in for it, named by the whole address. The page names only
    // pictures it was given; any other file stays unread and unwritten.
    QString local;
    if (!remote) {
        if (!pictures::MayUseLocalPicture(path)) {
            unanswered();
            return;
        }
        local = path;
    } else {
        local = pictures::EditedPicturePath(path);
    }
    if (local.isEmpty()) {
        QvUtilityObj::showAlertWithError(QStringLiteral("下载失败"));
        unanswered(); // the alert's modal run may have ended the list
        return;
    }
    // One run per file at a time: a second click while its picture is fetched or edited
    // would open another editor on the same file, whose save undoes the first's. The run
    // ends with the page that asked (another address, the list gone, a sign-out): the
    // editor closes unsaved, and what the run fetched goes.
    struct Run {
        QPointer<ImageEditorWindowController> editor;
        QPointer<RVProgressIndicator> busy;
        bool covered = false;
        // A fetched picture lands here, in a folder of the run's own: the page's file
        // changes only when the doctor saves.
        std::unique_ptr<QTemporaryDir> folder;
        // The page's file was made by this run, and the page has not been told of it.
        bool placed = false;
        void cover()
        {
            if (busy && !std::exchange(covered, true))
                busy->show();
        }
        void uncover()
        {
            if (busy && std::exchange(covered, false))
                busy->hide();
        }
    };
    auto run = std::make_shared<Run>();
    run->busy = indicator();
    platform::WorkOwners owners;
    owners.asker = m_document;
    owners.objects = {this};
    owners.session = true;
    const QString key = QFileInfo::exists(local) ? QFileInfo(local).canonicalFilePath() : QDir::cleanPath(local);
    const auto work = platform::WorkInFlight::Start({QStringLiteral("EditPic"), {}, key}, owners,
                                                    platform::WorkBound::PerExchange(),
                                                    platform::SecondStart::Refuse, [run, local](platform::WorkEnd) {
                                                        if (run->editor)
                                                            run->editor->close();
                                                        run->uncover();
                                                        run->folder.reset();
                                                        if (run->placed)
                                                            QFile::remove(local);
                                                    });
    if (!work) {
        qInfo("that picture is being edited already: the click is answered without one");
        unanswered();
        return;
    }
    // The answer: the picture the page's file holds (known here when the doctor saved, or
    // it is the one given to the editor; read again, on a worker, when a fetched picture
    // was left unsaved beside an earlier edit the page keeps). A fetched picture the page
    // cannot be given is answered as one that did not arrive.
    const auto answer = [self, tag, work, run, local, unanswered](const QImage& known, bool fetched) {
        if (known.isNull())
            run->cover();
        platform::AsyncGlobal([self, tag, work, run, local, unanswered, known, fetched] {
            const QImage picture = known.isNull() ? platform::ReadWholePicture(local, true) : known;
            const auto json = pictures::CombinedJsonFromPicture(local, picture, tag, true, work->flag().get());
            platform::AsyncOnGui([self, work, run, unanswered, json, fetched] {
                if (work->ended() || !self)
                    return;
                work->finish();
                run->uncover();
                if (json)
                    self->evaluate(QStringLiteral("EditPicCallBack(%1)").arg(*json), work->owners().asker);
                else if (fetched)
                    unanswered();
            });
        });
    };
    // The editor on the picture decoded for it; file is where a save goes.
    const auto edit = [self, work, run, local, answer](const QString& file, const QImage& picture) {
        run->uncover();
        ImageEditorWindowController editor;
        run->editor = &editor;
        editor.SetSaveFileName(file);
        editor.SetPicture(picture);
        const bool saved = editor.runModal() == 0 && !picture.isNull();
        const QImage edited = editor.contentView()->getContentImage();
        editor.close();
        if (work->ended() || !self)
            return;
        QImage known = saved ? edited : picture;
        if (file != local) {
            // A fetched picture becomes the page's only when the doctor saved it, or when
            // the page holds none yet; an earlier edit the doctor did not replace stays.
            const bool held = QFileInfo::exists(local);
            if (saved || !held) {
                std::error_code error;
                std::filesystem::rename(QFile::encodeName(file).toStdString(),
                                        QFile::encodeName(local).toStdString(), error);
                if (error) {
                    qWarning("the edited picture could not be kept: %s", error.message().c_str());
                    if (saved)
                        QvUtilityObj::showAlertWithMessage(QStringLiteral("保存失败"));
                    if (work->ended() || !self)
                        return;
                    known = QImage();
                } else {
                    run->placed = !held;
                    pagefiles::Keep(local);
                }
            } else {
                known = QImage();
            }
            run->folder.reset();
        }
        answer(known, file != local);
    };
    // The picture is read and decoded once, on a worker, under the busy cover: a large
    // photo takes seconds, in which the window goes on answering.
    run->cover();
    // No picture to edit: the doctor is told, as for the page's other downloads (one past
    // the picture bound as too large), and the page gets its answer without one instead
    // of waiting for ever.
    const auto none = [work, run, unanswered](bool tooLarge) {
        run->uncover();
        run->folder.reset();
        QvUtilityObj::showAlertWithError(tooLarge ? platform::PictureTooLargeText() : QStringLiteral("下载失败"));
        if (work->ended())
            return;
        work->finish();
        unanswered();
    };
    if (!remote) {
        platform::AsyncGlobal([self, local, work, edit, none] {
            bool tooLarge = false;
            const QImage picture = pictures::PictureToEdit(local, &tooLarge);
            platform::AsyncOnGui([self, local, work, edit, none, picture, tooLarge] {
                if (work->ended() || !self)
                    return;
                if (picture.isNull() && tooLarge)
                    none(true);
                else
                    edit(local, picture);
            });
        });
        return;
    }
    // A remote picture is fetched within a picture's bounds into the run's own folder, not
    // memory (it may be as large as the picture bound): the page's file changes only when
    // the doctor saves, and the run's end takes the folder along.
    run->folder = std::make_unique<QTemporaryDir>(
        QDir(QFileInfo(local).absolutePath()).filePath(QStringLiteral("edit-XXXXXX")));
    if (!run->folder->isValid()) {
        qWarning("no folder for the remote picture");
        none(false);
        return;
    }
    const QString folder = run->folder->path();
    platform::AsyncGlobal([self, path, local, folder, work, run, edit, none] {
        bool tooLarge = false;
        QString fetched = pictures::FetchPictureFile(path, work->flag(), &tooLarge, folder);
        // Only a whole picture is worth the editor: anything else would open it black.
        const QImage picture =
            fetched.isEmpty() || work->ended() ? QImage() : pictures::PictureToEdit(fetched, &tooLarge);
        platform::AsyncOnGui([self, local, work, run, edit, none, picture, fetched, tooLarge] {
            if (work->ended() || !self)
                return;
            QString file;
            if (!picture.isNull()) {
                file = run->folder->filePath(QFileInfo(local).fileName());
                if (!RVReplaceFile(fetched, file)) {
                    qWarning("the remote picture could not be stored");
                    file.clear();
                }
            }
            if (!file.isEmpty())
                edit(file, picture);
            else
                none(tooLarge);
        });
    });
}

void RegisterCaseListWithShell()
{
    RVCaseListSubsystem caseList;
    caseList.create = []() -> std::unique_ptr<RVCaseListViewController> {
        return std::make_unique<RVCaseListWebController>();
    };
    caseList.clearWebImageCache = [] { WebImageCache::ClearShared(); };
    caseList.updateFileDirectory = [] { ExecuteJSCommandHandle::shared().updateFileDirectory(); };
    ShellSubsystems::RegisterCaseList(std::move(caseList));
}
