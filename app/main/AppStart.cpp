// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/AppStart.h"

#include "app/caselist/RVCaseListWebController.h"
#include "app/login/QVAPIManager.h"
#include "app/images/RVImageDataViewController.h"
#include "app/main/DesignWiring.h"
#include "app/main/LoginWiring.h"
#include "app/platform/Folders.h"
#include "app/platform/UrlPolicy.h"
#include "app/foundation/IniFile.h"
#include "app/shell/window/RivelaApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>

#include <clocale>

namespace rivela {
namespace {

// Tool tips after 50 ms.
class RivelaStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 50;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The catalogues installed by the last InstallQtTranslations, owned by the application object.
QList<QPointer<QTranslator>>& InstalledQtCatalogues()
{
    static QList<QPointer<QTranslator>> installed;
    return installed;
}

} // namespace

void PrepareProcess(const QString& resourceFolder)
{
    QString folder = resourceFolder;
    if (folder.isEmpty()) {
        const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        folder = QFileInfo(executable).path() + QStringLiteral("/resources");
    }
    platform::SetResourceFolder(folder);
    LoadIniSettings();
    // The case list's web view shares GL contexts with the widgets; this must be set
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void ApplyLoginConfiguration()
{
    int found = -1;
    const int type = IniFile::Instance().GetIntValue("Login", "APIType", &found);
    QVAPIManager::sharedManager().setAPIType(found == 0 ? quint64(type) : 1);
    QVAPIManager::sharedManager().loadAddressesFromConfiguration();
    platform::SetNetworkEnvironment(int(QVAPIManager::sharedManager().APIType()));
    // The hosts addresses from the page or a reply may name: the login hosts, and
    // further service hosts (object stores) of section "Domain", key "ServiceHost".
    QStringList hosts = QVAPIManager::sharedManager().mccArrays();
    hosts << QString::fromStdString(IniFile::Instance().GetValue("Domain", "UdcDomain"));
    std::vector<std::string> further;
    if (IniFile::Instance().GetValues("Domain", "ServiceHost", &further) == 0)
        for (const std::string& host : further)
            hosts << QString::fromStdString(host);
    platform::SetServiceHosts(QStringLiteral("configured"), hosts);
}

void ConfigureApplication()
{
    // The application object has just set the C library's locale from the environment;
    // numbers read and written as text keep a point whatever the user's language is.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setOrganizationName(QStringLiteral("Rivela"));
    QApplication::setApplicationName(QStringLiteral("Rivela"));
    // The light look whatever the desktop's theme.
    QApplication::setStyle(new RivelaStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QApplication::setPalette(QApplication::style()->standardPalette());
    // What Qt and the page engine show in a locale's own notation (the file panels' types,
    // dates and sizes, the page's file input, its error pages, navigator.language) follows
    // the interface's Chinese, not the user's locale. The engine reads it when its first
    // page is made. Numbers written or read as text use the C library's "C" or QString's
    // own, never this default.
    QLocale::setDefault(InterfaceLocale());
    InstallQtTranslations(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QLocale InterfaceLocale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

int InstallQtTranslations(const QString& folder)
{
    for (const QPointer<QTranslator>& old : InstalledQtCatalogues())
        if (old) {
            QCoreApplication::removeTranslator(old);
            delete old;
        }
    InstalledQtCatalogues().clear();
    int loaded = 0;
    // The interface speaks Chinese whatever the user's locale: Qt's own panels and buttons do too.
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(InterfaceLocale(), catalogue, QStringLiteral("_"), folder) ||
            !QCoreApplication::installTranslator(translator)) {
            delete translator;
            continue;
        }
        InstalledQtCatalogues().append(translator);
        ++loaded;
    }
    return loaded;
}

void RegisterSubsystems()
{
    ApplyLoginConfiguration();
    RegisterLoginWithShell();
    RegisterCaseListWithShell();
    RegisterDesignWithShell();
    RegisterImageWithShell();
}

int RunApplication()
{
    RivelaApp delegate;
    // False when the login was abandoned: the delegate has then asked to terminate.
    (void)delegate.applicationDidFinishLaunching();
    const int code = QApplication::exec();
    delegate.applicationWillTerminate();
    return code;
}

} // namespace rivela
