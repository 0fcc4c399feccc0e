// SPDX-License-Identifier: GPL-3.0-or-later
// The photo upload view's hidden web view (the web engine runs only in this program):
// made on first use with a profile and settings of its own, never on screen.
#include "app/images/RVUploadCaseImageWindowController.h"
#include "app/shell/widgets/RVProgressIndicator.h"

#include "testing/QtWait.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

TEST(UploadViewWeb, TheWebViewIsMadeOnFirstUseAndNeverShown)
{
    RVUploadCaseImageViewController view;
    view.uploadUrl = QStringLiteral("http://127.0.0.1:9/upload"); // kept, not used
    EXPECT_EQ(view.findChild<QWebEngineView*>(), nullptr) << "nothing before the first use";

    QWebEngineView* web = view.webView();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(view.webView(), web) << "one web view";
    QWebEnginePage* page = web->page();
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->profile(), QWebEngineProfile::defaultProfile()) << "a profile and scripts of its own";
    EXPECT_TRUE(page->profile()->scripts()->isEmpty());
    const QWebEngineSettings* settings = page->settings();
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));

    view.show();
    ASSERT_TRUE(qtwait::WaitExposed(view));
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(web->isVisible());
    EXPECT_TRUE(web->size().isEmpty());
    EXPECT_EQ(view.uploadUrl, QStringLiteral("http://127.0.0.1:9/upload"));
}
