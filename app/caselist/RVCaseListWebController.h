// SPDX-License-Identifier: GPL-3.0-or-later
// The first tab of the main window: the case portal page in a web view, and the
// bridge through which the page drives the application. One injected script defines
// window.webkit.messageHandlers.{ExecuteRivelaCommand,ExecuteMainCommand,CloseForm}
// over a web channel (queueing until the channel is up); the page's prompt carries
// the executor's commands. Cookies go to the page before every navigation and come
// back after every load. GUI thread only.
#pragma once

#include "app/caselist/FileTransferManager.h"
#include "app/platform/Dispatch.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/upload/RVCBCTUploadCommand.h"
#include "app/shell/web/ScriptMessageBridge.h"
#include "app/shell/window/ShellSubsystems.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>

class QTimer;
class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;
#include <QWebEngineView>
class RVProgressIndicator;
class RVCaseListPage;
namespace pageengine {
struct EngineRefusal;
class LoadBound;
}

// One "ExecuteRivelaCommand" message.
struct RVJSCallBackModel {
    qint64 cmd = 0;
    qint64 status = 0;
    qint64 request = 0;
    QJsonObject oneFormJson;
    QString function;
    bool isApproveScheme() const { return function == QStringLiteral("jsApproveScheme"); }
    static RVJSCallBackModel fromJson(const QJsonObject& object);
};

class RVCaseListWebController final : public QObject, public RVCaseListViewController {
    Q_OBJECT
public:
    RVCaseListWebController();
    ~RVCaseListWebController() override;

    QWidget* view() override;
    void setWebUrl(const QUrl& url) override;
    const QUrl& webUrl() const { return m_webUrl; }
    // How long the portal's load may go without progress before it is stopped and
    // fails (30 s; tests shorten it).
    std::chrono::milliseconds loadTimeout() const { return m_loadTimeout; }
    void setLoadTimeout(std::chrono::milliseconds timeout);

    // Null when the page's engine could not start (the tab then shows why).
    QWebEngineView* webView() const { return m_webView; }
    // The message shown in place of the page, null while there is none.
    QWidget* engineMessage() const { return m_engineMessage; }
    QWebEnginePage* page() const;
    RVProgressIndicator* indicator();
    // Evaluates a script in the page (its result is only logged); with the asker, only
    // while the page's document that asked is still there.
    void evaluate(const QString& script, RVCancelFlag asker = {});
    // Every script to the page goes through one of these. One made for the page's
    // document that asked drops the script once that document has gone, even before
    // the registry has ended the work that sends it.
    RVScriptEvaluator scriptEvaluator(RVCancelFlag asker = {});

    // The script bridge: the message by name with its posted value.
    void didReceiveScriptMessage(const QString& name, const QJsonValue& body);
    void refreashCaseDetail();

    // The shared store's cookies whose domain is exactly the host (or the host with
    // the URL's port, the store's form of a host-only cookie).
    static QList<QNetworkCookie> getHttpCookieArray(const QUrl& url);
    // The cookies the page's store holds now.
    QList<QNetworkCookie> pageCookies() const { return m_pageCookies; }
    bool firstLoad() const { return m_firstLoad; }
    const std::shared_ptr<FileTransferManager>& fileTransferManager() const { return m_fileTransferManager; }

    // The equipment report: "os", "osVersion", "resolution", "graphicsCard" (GL_RENDERER,
    // left out when none can be had).
    static QVariantMap equipmentInfo();
    static QString queryGPUInfo();

    // Called by the page.
    // Sub-frames go anywhere without the bridge; the top frame stays on the case list's
    // origin or the service's own hosts.
    bool beforeNavigation(const QUrl& url, bool isMainFrame = true);
    // Whether the bridge answers a frame of that origin: only when it and the top
    // frame are the case list's own origin. A refusal is logged once per origin.
    bool bridgeAnswers(const QUrl& origin);
    // The end of a load of the page; finished is false when it was stopped on its way.
    void navigationFinished(bool finished);
    // Waits for the executor's answer; signing out, closing the case list or quitting
    // ends the wait with an empty answer.
    QString prompt(const QString& text);
    void downloadRequested(QWebEngineDownloadRequest* download);
    void saveFile(const QString& path);

private:
    void createWebView();
    void showEngineMessage(const pageengine::EngineRefusal& refusal);
    void loadRequest();
    void ExecuteRivelaCommand(const QJsonValue& body);
    void ExecuteMainCommand(const QJsonValue& body);
    void SelectPic(const QJsonObject& value);
    void EditPic(const QJsonObject& value);
    void updateEquipmentInfo();
    void refuseOnce(const QUrl& url, const char* what);
    // The owners of work that ends with the list (and the session), not with its page's document.
    platform::WorkOwners listOwners() const;
    // The page's document goes (a new one starts loading, or the list goes): what it
    // asked for ends.
    void endDocument();

    QUrl m_webUrl;
    std::chrono::milliseconds m_loadTimeout{30000};
    std::unique_ptr<pageengine::LoadBound> m_loadBound;
    QPointer<QWidget> m_view;
    QPointer<QWebEngineView> m_webView;
    QWebEngineProfile* m_profile = nullptr;
    RVCaseListPage* m_page = nullptr;
    QVWeakScriptMessageDelegate* m_delegater = nullptr;
    QPointer<RVProgressIndicator> m_indicator;
    QPointer<QWidget> m_engineMessage;
    bool m_firstLoad = true;
    // Set when the page's document goes (a new one loads, or the list goes): the work it
    // asked for (its questions' commands, the pictures it asked to edit) ends.
    RVCancelFlag m_document = std::make_shared<std::atomic_bool>(false);
    QList<QNetworkCookie> m_pageCookies;
    QSet<QString> m_refusedOrigins;
    // The loops of the page's questions still waiting.
    QList<QPointer<QEventLoop>> m_openQuestions;
    std::shared_ptr<platform::SerialQueue> m_uploadCBCTCommandQueue;
    std::shared_ptr<RVCBCTUploadCommand> m_cbctUploadCommand;
    std::shared_ptr<FileTransferManager> m_fileTransferManager;
};

// Hands the shell the case list, the image cache's clearing and the menu's choice
// of the synchronisation folder.
void RegisterCaseListWithShell();
