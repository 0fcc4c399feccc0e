// SPDX-License-Identifier: GPL-3.0-or-later
// The window in which the doctor approves a scheme: the case service's approval page
// ("RivelaPassAuditStepUrl" with "?taskId=") in a web view, run application-modal by
// its owner. Before loading it sets "hid" (hospital and office ids chosen at login,
// "_" without them) and "lang" ("zh_CN") for the page's exact host in the shared
// cookie storage; before every navigation it copies the shared cookies of the target
// host into the page's own store. The page's "CloseForm" message and the close button
// both end the window's own modal run (a window above it keeps its run; a message after
// the run ends nothing), run the close block and post
// "WebRefreshCaseDetailNotificationName"; the window never closes itself (the close
// block hides it). Page load failures are the page's to show. GUI thread only.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

#include <functional>

class QVWeakScriptMessageDelegate;
class QTimer;
class QWebEnginePage;
class QWebEngineProfile;


class RVSchemeRatifyWindow : public QWidget {
    Q_OBJECT
public:
    // The content rectangle's size; the owner sets the title.
    explicit RVSchemeRatifyWindow(const QSize& contentSize = QSize(780, 550));
    ~RVSchemeRatifyWindow() override;

    static constexpr int kRequestTimeoutMs = 30000;

    QWebEngineView* webView() const { return m_webView; }
    // Runs from the engine's start of a requested page load until the load ends, started
    // again by every progress of the load; once it runs out the load is stopped.
    const QTimer* requestTimer() const { return m_requestTimer; }
    // Tests shorten the time-out (kRequestTimeoutMs).
    void setRequestTimeout(int ms);
    QWebEnginePage* page() const;

    // Builds the page request for the task, sets the cookies for its host, loads it.
    void loadRequestWitTaskId(qint64 taskId);
    // "hid" and "lang" for the host (no leading dot, path "/") in the shared storage.
    static void configCookieWithDomain(const QString& host);
    // The value of "hid" now: "hospitalId_officeId", either may be empty.
    static QString hidValue();
    // Every shared cookie whose domain is the URL's host.
    static QList<QNetworkCookie> getHttpCookieArray(const QUrl& url);

    using Block = std::function<void()>;
    const Block& closeBlock() const { return m_closeBlock; }
    void setCloseBlock(Block block) { m_closeBlock = std::move(block); }

    // A page message; only "CloseForm" does anything.
    void didReceiveScriptMessage(const QString& name, const QJsonValue& body);
    // Logs the address, copies the host's cookies into the page, allows it.
    bool beforeNavigation(const QUrl& url);
    // The close button's work: ends the modal run like "CloseForm".
    void finish();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWebEngineView> m_webView;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QTimer* m_requestTimer = nullptr;
    bool m_loadRequested = false; // the next load the engine starts is the window's request
    QVWeakScriptMessageDelegate* m_delegater = nullptr;
    Block m_closeBlock;
};
