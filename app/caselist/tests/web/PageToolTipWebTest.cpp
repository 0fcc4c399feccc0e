// SPDX-License-Identifier: GPL-3.0-or-later
// The case list page's tooltips, brought up with the mouse as the doctor does.
#include "WebFixtures.h"

#include "testing/QtPageToolTip.h"

using namespace caselisttest;

TEST(CaseListToolTipWeb, ThePagesTitlesShowAsPlainText)
{
    World world;
    CaseList list;
    Open(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pagetooltip::ExpectPlainToolTips(
        *list.controller->webView(),
        [&](const QString& script) {
            const auto result = RunScript(list.controller->page(), script);
            return result && result->toBool();
        },
        QStringLiteral("caselist-tooltip"));
}
