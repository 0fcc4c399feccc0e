// SPDX-License-Identifier: GPL-3.0-or-later
// The case list's page engine after rivela's start-up under a user's German (the test runs
// with LANG=de_DE.UTF-8 under Xvfb): the engine's own texts (a file input's, its error
// pages) and the page's navigator.language follow the interface's Chinese.
#include "app/caselist/RVCaseListWebController.h"
#include "app/main/AppStart.h"
#include "testing/QtUnattended.h"
#include "testing/QtWait.h"
#include "testing/TestRunning.h"
#include "tools/rivela-standin/Standin.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

// What the page shows once a load it was given has ended.
QString LoadedText(QWebEnginePage& page, RVCaseListWebController& list, const QUrl& url)
{
    bool loaded = false;
    QObject waiting; // the connections end with this function
    QObject::connect(&page, &QWebEnginePage::loadFinished, &waiting, [&](bool) { loaded = true; });
    list.setWebUrl(url);
    EXPECT_TRUE(qtwait::WaitFor([&] { return loaded; })) << "the load of " << url.toString().toStdString();
    auto text = std::make_shared<std::optional<QString>>();
    page.toPlainText([text](const QString& t) { *text = t; });
    EXPECT_TRUE(qtwait::WaitFor([&] { return text->has_value(); })) << "the page's text";
    return text->value_or(QString());
}

QString Script(QWebEnginePage& page, const QString& script)
{
    auto value = std::make_shared<std::optional<QString>>();
    page.runJavaScript(script, [value](const QVariant& v) { *value = v.toString(); });
    EXPECT_TRUE(qtwait::WaitFor([&] { return value->has_value(); })) << script.toStdString();
    return value->value_or(QString());
}

TEST(StartUp, ThePageEngineSpeaksTheInterfacesLanguage)
{
    if (QLocale::system().language() != QLocale::German)
        GTEST_SKIP() << "the environment's locale is not German: the test command makes de_DE.UTF-8";
    QTemporaryDir cases;
    ASSERT_TRUE(cases.isValid());
    standin::Server service(cases.path().toStdString());
    ASSERT_GT(service.Start(), 0);
    QWidget window;
    window.resize(900, 600);
    RVCaseListWebController list;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list.view());
    window.show();
    QWebEnginePage* page = list.page();
    ASSERT_NE(page, nullptr) << "no page engine";

    // The case list with its file input (of several files): its own question when none is chosen.
    const QString domain = QString::fromStdString(service.Domain());
    EXPECT_FALSE(LoadedText(*page, list, QUrl(domain)).isEmpty());
    EXPECT_TRUE(Script(*page, "navigator.language").startsWith("zh")) << Script(*page, "navigator.language").toStdString();
    EXPECT_EQ(Script(*page, "const input = document.getElementById('fileInput'); input.required = true; "
                            "input.validationMessage")
                  .toStdString(),
              "请选择一个或多个文件。"); // it takes several

    // The engine's own page for an address the service does not know (an empty 404).
    QUrl missing(domain);
    missing.setPath(QStringLiteral("/hostile"));
    const QString error = LoadedText(*page, list, missing);
    EXPECT_TRUE(error.contains(QStringLiteral("找不到 127.0.0.1 的网页"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("重新加载"))) << error.toStdString();
    service.Stop();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testrunning::WatchTheBound();
    QTemporaryDir resources;
    if (!resources.isValid())
        return 2;
    std::ofstream(resources.filePath(QStringLiteral("Rivela.ini")).toStdString()) << "[Test]\nscale=0.5\n";
    rivela::PrepareProcess(resources.path());
    QApplication application(argc, argv);
    rivela::ConfigureApplication();
    rivela::RegisterSubsystems();
    const qtunattended::Guard unattended;
    return RUN_ALL_TESTS();
}
