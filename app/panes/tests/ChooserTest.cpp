// SPDX-License-Identifier: GPL-3.0-or-later
// The target design's plan chooser, run modally as the target design runs it.
#include "app/panes/RVTargetDesignSelectSchemeWindow.h"

#include "app/platform/Alerts.h"
#include "app/platform/PlainText.h"
#include "app/shell/widgets/RVButton.h"
#include "testing/QtScreens.h"

#include <QAbstractItemView>
#include <QApplication>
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

// A plan named at length by the service shows bounded in the box and in its list, opened
// and clicked as the doctor does; the plan chosen is the one the service named there.
TEST(Chooser, ALongPlanNameShowsBoundedAndChoosesItsPlan)
{
    RVTargetDesignSelectSchemeWindow window;
    QList<RVPlanModel> plans = Plans({"1", "2"});
    plans[1].planName = QString(100000, u'L');
    plans << Plans({"3"});
    window.setSchemeNames(plans);
    QComboBox* box = window.schemeNameBox();
    ASSERT_EQ(box->count(), 3);
    EXPECT_TRUE(box->itemText(1) == platform::ShownText(QStringLiteral("方案-") + plans[1].planName))
        << box->itemText(1).size() << " characters shown";
    EXPECT_EQ(box->itemText(2), QStringLiteral("方案-3"));
    bool listShown = false;
    const int response = RunChooser(window, [&] {
        box->showPopup();
        QAbstractItemView* list = box->view();
        listShown = list->isVisible();
        screens::Save(*list->window(), "target-design-chooser-list");
        // The list takes a click only after a double-click's interval, as a doctor's would be.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(box->model()->index(1, 0)).center());
        screens::Save(window, "target-design-chooser-long-name");
        QTest::mouseClick(window.sureBtn(), Qt::LeftButton);
    });
    EXPECT_TRUE(listShown);
    EXPECT_EQ(response, 1);
    EXPECT_FALSE(box->view()->isVisible());
    EXPECT_EQ(window.currentIndex(), 1);
    EXPECT_EQ(plans[window.currentIndex()].planId, "121");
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
