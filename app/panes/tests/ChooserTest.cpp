// SPDX-License-Identifier: GPL-3.0-or-later
// The target design's plan chooser, run modally as the target design runs it.
#include "app/panes/RVTargetDesignSelectSchemeWindow.h"

#include "app/platform/Alerts.h"
#include "app/shell/widgets/RVButton.h"
#include "testing/QtScreens.h"

#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QList<RVPlanModel> Plans(std::initializer_list<const char*> names)
{
    QList<RVPlanModel> out;
    int id = 120;
    for (const char* n : names) {
        RVPlanModel plan;
        plan.planName = QString::fromUtf8(n);
        plan.planId = QString::number(id++);
        out << plan;
    }
    return out;
}

// Runs the chooser modally; what happens inside the run comes from act.
int RunChooser(RVTargetDesignSelectSchemeWindow& window, std::function<void()> act)
{
    QTimer::singleShot(50, &window, std::move(act));
    const int response = platform::RunModal(&window);
    window.hide();
    return response;
}

TEST(Chooser, ConfirmTakesTheChosenIndexAndCloseGivesUp)
{
    RVTargetDesignSelectSchemeWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("选择方案"));
    const QList<RVPlanModel> plans = Plans({"1", "1", "2"});
    window.setSchemeNames(plans);
    ASSERT_EQ(window.schemeNameBox()->count(), 3);
    EXPECT_EQ(window.schemeNameBox()->itemText(0), QStringLiteral("方案-1"));
    EXPECT_EQ(window.schemeNameBox()->itemText(1), QStringLiteral("方案-1"));

    int response = RunChooser(window, [&] {
        screens::Save(window, "target-design-chooser");
        QTest::mouseClick(window.sureBtn(), Qt::LeftButton);
    });
    EXPECT_EQ(response, 1);
    EXPECT_EQ(window.currentIndex(), 0);

    // Two plans of one name: the index decides.
    response = RunChooser(window, [&] {
        window.schemeNameBox()->setCurrentIndex(1);
        QTest::mouseClick(window.sureBtn(), Qt::LeftButton);
    });
    EXPECT_EQ(response, 1);
    EXPECT_EQ(plans[window.currentIndex()].planId, "121");

    response = RunChooser(window, [&] { window.close(); });
    EXPECT_EQ(response, -1000);
    EXPECT_FALSE(window.isVisible());

    // A new list starts from its first plan again.
    window.setSchemeNames(Plans({"a", "b"}));
    EXPECT_EQ(window.currentIndex(), 0);
}

TEST(Chooser, NothingToConfirmWithoutPlans)
{
    RVTargetDesignSelectSchemeWindow window;
    window.setSchemeNames({});
    EXPECT_EQ(window.schemeNameBox()->count(), 0);
    EXPECT_EQ(window.currentIndex(), 0);
    EXPECT_FALSE(window.sureBtn()->isEnabled());
    const int response = RunChooser(window, [&] {
        window.sureAction();
        window.close();
    });
    EXPECT_EQ(response, -1000);
}

} // namespace
