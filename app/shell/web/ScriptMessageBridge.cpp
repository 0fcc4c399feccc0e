// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/web/ScriptMessageBridge.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// The two placeholders are filled in by ShimSource. The origin test comes first, so a null or
// different origin leaves the page without handlers. An undefined body, or one that JSON cannot
// express such as a cyclic object, is sent as null. Where the channel transport is not there yet,
// connecting waits for DOMContentLoaded; once connected, queued messages go out in the order they
// were posted.
const char kShim[] = R"JS(
(function (names, origin) {
  if (origin === null || window.location.origin !== origin) return;
  var queue = [], bridge = null;
  function send(name, body) {
    var text;
    try { text = JSON.stringify({body: body === undefined ? null : body}); } catch (e) { text = '{"body":null}'; }
    if (bridge) bridge.postMessage(name, text); else queue.push([name, text]);
  }
  var handlers = {};
  names.forEach(function (n) { handlers[n] = {postMessage: function (b) { send(n, b); }}; });
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = handlers;
  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.rivelaBridge;
      queue.splice(0).forEach(function (m) { bridge.postMessage(m[0], m[1]); });
    });
  }
  if (typeof qt !== 'undefined' && qt.webChannelTransport) connect();
  else document.addEventListener('DOMContentLoaded', connect);
})(@@NAMES@@, @@ORIGIN@@);
)JS";

// The key by which SetScriptMessageOrigin finds the installed script again.
const QString kShimName = QStringLiteral("rivelaMessageHandlers");

// As a document's window.location.origin spells it: a default port is left out.
QString OriginText(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Other schemes and URLs without a host give an empty text, which ShimSource turns into null,
    // so no handlers are defined.
    if (url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    const int port = url.port();
    // port() is -1 when the URL names none. Https with 443 loses its port, while https with 8443
    // or http with 443 keeps it.
    const bool defaultPort = port < 0 || (scheme == QLatin1String("http") && port == 80) ||
                             (scheme == QLatin1String("https") && port == 443);
    // The encoded form spells a non-ASCII host in Punycode, as the browser's origin does.
    return scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded) +
           (defaultPort ? QString() : QLatin1Char(':') + QString::number(port));
}

// The web channel library goes in front of the shim, which needs its QWebChannel constructor.
QString ShimSource(const QStringList& names, const QUrl& origin)
{
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channel.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(channel.readAll());
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    const QString allowed = OriginText(origin);
    // A JSON document holds an array or an object, not a bare string. The origin is therefore
    // written as a one-element array and the brackets are cut off: ["x"] becomes "x", quoted and
    // escaped for the script.
    const QString originLiteral =
        allowed.isEmpty() ? QStringLiteral("null")
                          : QString::fromUtf8(QJsonDocument(QJsonArray{allowed}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    return source + QString::fromUtf8(kShim)
                        .replace(QStringLiteral("@@NAMES@@"), list)
                        .replace(QStringLiteral("@@ORIGIN@@"), originLiteral);
}

} // namespace

QVWeakScriptMessageDelegate::QVWeakScriptMessageDelegate(QObject* receiver, Handler handler)
    : m_receiver(receiver), m_handler(std::move(handler))
{
}

void QVWeakScriptMessageDelegate::postMessage(const QString& name, const QString& body)
{
    // The weak pointer turns null when the receiver is destroyed; later messages are dropped.
    if (!m_receiver || !m_handler)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    // Text that does not parse gives an empty object, so the handler is still called, with an
    // undefined value.
    m_handler(name, document.object().value("body"));
}

QVWeakScriptMessageDelegate* InstallScriptMessageHandlers(QWebEnginePage& page, const QStringList& names,
                                                          QObject* receiver, QVWeakScriptMessageDelegate::Handler handler)
{
    auto* delegate = new QVWeakScriptMessageDelegate(receiver, std::move(handler));
    delegate->setParent(receiver);

    QWebEngineScript shim;
    shim.setName(kShimName);
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    // The empty origin becomes null in the script: the handlers stay undefined until
    // SetScriptMessageOrigin is called.
    shim.setSourceCode(ShimSource(names, QUrl()));
    // Kept on the page because SetScriptMessageOrigin has to build the whole script again and is
    // not given the names.
    page.setProperty("rivelaMessageNames", names);
    page.scripts().insert(shim);

    auto* channel = new QWebChannel(&page);
    // The name must match the one the shim looks up in channel.objects.
    channel->registerObject(QStringLiteral("rivelaBridge"), delegate);
    page.setWebChannel(channel);
    return delegate;
}

void SetScriptMessageOrigin(QWebEnginePage& page, const QUrl& origin)
{
    QWebEngineScriptCollection& scripts = page.scripts();
    for (QWebEngineScript shim : scripts.find(kShimName)) {
        // find() returns copies, so changing one does not touch the installed script. The old one
        // is removed while the copy still equals it, then the changed copy goes in. It acts on
        // documents created afterwards, so the origin must be set before navigating.
        scripts.remove(shim);
        shim.setSourceCode(ShimSource(page.property("rivelaMessageNames").toStringList(), origin));
        scripts.insert(shim);
    }
}

void AllowPageScripts(QWebEnginePage& page)
{
    page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page.settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    page.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
}
