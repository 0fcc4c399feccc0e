// SPDX-License-Identifier: GPL-3.0-or-later
// How a page talks to the window that shows it: one script, injected at document
// creation in the main world, defines window.webkit.messageHandlers.NAME.postMessage
// for the names given and sends each message over a web channel; messages posted
// before the channel is up wait in a queue. GUI thread only.
#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWebEnginePage;

// What the page's messages arrive through: it holds its receiver weakly and forwards
// only while that exists, so the page never keeps its window alive.
class QVWeakScriptMessageDelegate : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& name, const QJsonValue& body)>;
    QVWeakScriptMessageDelegate(QObject* receiver, Handler handler);

public slots:
    // body: the JSON text {"body": <the posted value>}.
    void postMessage(const QString& name, const QString& body);

private:
    QPointer<QObject> m_receiver;
    Handler m_handler;
};

// Gives the page the script for the names and a channel to a new delegate, owned by
// the receiver, that forwards to the handler while the receiver exists.
QVWeakScriptMessageDelegate* InstallScriptMessageHandlers(QWebEnginePage& page, const QStringList& names,
                                                          QObject* receiver, QVWeakScriptMessageDelegate::Handler handler);

// Defines the handlers only in documents of the origin's scheme, host and port (none
// before this is called); the window still checks who posts, as any document in the
// top frame can reach the channel itself.
void SetScriptMessageOrigin(QWebEnginePage& page, const QUrl& origin);

// The page's scripts run, may open windows without a click and may read local files.
void AllowPageScripts(QWebEnginePage& page);
