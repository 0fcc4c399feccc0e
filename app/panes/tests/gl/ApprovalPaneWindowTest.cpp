// SPDX-License-Identifier: GPL-3.0-or-later
// The approval pane in the design window, on the approval case opened from the stand-in
// with the window's own bars, at a large window, a small screen and the smallest window:
// the pane scrolls to every plan card, each at its own height and read whole, and
// "+ 新的方案" and "批准" take a real click, neither over the list nor under the step bar.
#include "ApprovalWindow.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMLayout.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDesignBarAdapters.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/panes/ApproveSchemePane.h"
#include "app/panes/CreateNewSchemeView.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/RVTreatmentPlanListView.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/Folders.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVModelKinds.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVLabel.h"
#include "app/shell/widgets/RVToolBar.h"
#include "app/shell/widgets/RVTreatmentPlanListCell.h"
#include "core/model/QvModel.h"
#include "testing/DemoCase.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"
#include "tools/rivela-standin/Standin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>
#include <QWindow>

#include <httplib.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using qtwait::WaitFor;

class ApprovalPaneWindowGL : public steptest::DesignWindowGL {
protected:
    void SetUp() override
    {
        steptest::DesignWindowGL::SetUp();
        // Without a revision "+ 新的方案" answers in a message: its click is seen there.
        CreateNewSchemeView::SetMaker({});
    }

    // The approval case RV2024-0002 opened in the design window, its pane listing the plans.
    void OpenApprovalCase(QSize window)
    {
        ASSERT_NO_FATAL_FAILURE(ShowWindow(window));
        ASSERT_NO_FATAL_FAILURE(OpenCase(true));
        pane = qobject_cast<ApproveSchemePane*>(controller->getActivePane());
        ASSERT_NE(pane, nullptr) << "the approval case opens with its approval pane";
    }

    // One notch of the wheel down at the point, as the application hands on the window
    // system's: to the widget under the pointer, then to each parent while none takes it.
    // False when nothing took it.
    bool WheelDown(QPoint at) const
    {
        for (QWidget* w = root->childAt(at); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            const QPointF local = w->mapFrom(root, QPointF(at));
            QWheelEvent wheel(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            if (QApplication::sendEvent(w, &wheel) && wheel.isAccepted())
                return true;
        }
        return false;
    }

    ApproveSchemePane* pane = nullptr;
};

// The demo case lists four plans of the service and the doctor's plan of a rejection.
TEST_F(ApprovalPaneWindowGL, EveryPlanIsReadWholeAndBothButtonsTakeTheirClickAtEveryWindowSize)
{
    // The doctor's revision, as a rejection issues it, named as the service names it.
    httplib::Client service("127.0.0.1", served->server->Port());
    const auto rejected = service.Post("/rvmds/mycase/caseInfo/partner/auditStepUnPass.htm",
                                       "taskId=501&schemeContext=%E4%B8%8A%E9%A2%8C%E5%86%85%E6%94%B6&message=",
                                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(rejected && rejected->status == 200);

    ASSERT_NO_FATAL_FAILURE(OpenApprovalCase(QSize(1600, 900)));
    RVTreatmentPlanListView* list = pane->planListView();
    ASSERT_TRUE(WaitFor([&] { return list->numberOfRows() == 5 && list->cells().size() == 5; }));
    EXPECT_EQ(list->cells().back()->titleLabel()->text().toStdString(), "医生方案2") << "the doctor's plan on its card";

    // "批准" opens the service's page in a window of its own: its click is counted here.
    QObject::disconnect(pane->ratifyBtn(), &QAbstractButton::clicked, pane, nullptr);
    int ratifyClicks = 0;
    QObject::connect(pane->ratifyBtn(), &QAbstractButton::clicked, pane, [&] { ++ratifyClicks; });

    for (const QSize window : {QSize(1600, 900), QSize(1024, 600), QSize(700, 400)}) {
        const QString size = QStringLiteral("%1x%2").arg(window.width()).arg(window.height());
        SCOPED_TRACE(size.toStdString());
        root->resize(RootFor(window));
        const RVDMLayoutGeometry g = controller->layout().geometry(RootFor(window));
        // The scroll view the buttons and the cards scroll in (without one, what the pane
        // shows is all there is to see).
        QScrollArea* scroll = nullptr;
        for (QWidget* w = pane->createBtn()->parentWidget(); w && w != pane && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea*>(w);
        // The window at its size and what the new cards asked for laid out, as the event
        // loop lays it out before it paints: nothing left for the cards' column or the
        // pane's content to redo, and the scroll view's content as high as it asks.
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::sendPostedEvents();
            for (QWidget* w : {static_cast<QWidget*>(list), pane->contentView()})
                if (w->layout() && w->layout()->activate())
                    return false;
            if (scroll && scroll->widget()->height() < scroll->widget()->minimumSizeHint().height())
                return false;
            return root->size() == RootFor(window) && pane->isVisible() && pane->height() == g.rightPane.height();
        })) << "the pane " << pane->width() << " x " << pane->height() << ", its place " << g.rightPane.height()
            << " high";
        QWidget* stepBar = controller->bottomBox();
        ASSERT_TRUE(stepBar && stepBar->isVisible()) << "the case shows its step bar";
        const QRect paneShown = InRoot(pane);
        EXPECT_LE(paneShown.bottom(), stepBar->geometry().top() - 1)
            << "the pane ends at " << paneShown.bottom() << " under the step bar at " << stepBar->geometry().top();
        EXPECT_TRUE(scroll && scroll->isVisible() && scroll->isAncestorOf(list)) << "the pane does not scroll";
        const auto ScrollTo = [&](int y) {
            if (scroll)
                scroll->verticalScrollBar()->setValue(y);
        };
        QWidget* content = pane->contentView();
        const QRect viewport = scroll ? InRoot(scroll->viewport()) : paneShown;
        EXPECT_TRUE(paneShown.contains(viewport));
        EXPECT_LE(content->width(), viewport.width()) << "the column is wider than the pane shows";

        // Top to bottom: "+ 新的方案", the cards, "批准", none over another.
        const auto inContent = [&](const QWidget* w) { return QRect(w->mapTo(content, QPoint(0, 0)), w->size()); };
        const QList<RVTreatmentPlanListCell*> cells = list->cells();
        ASSERT_EQ(cells.size(), 5);
        EXPECT_LT(inContent(pane->createBtn()).bottom(), inContent(cells.front()).top());
        for (int i = 0; i + 1 < cells.size(); ++i)
            EXPECT_LT(inContent(cells[i]).bottom(), inContent(cells[i + 1]).top()) << "card " << i;
        EXPECT_LT(inContent(cells.back()).bottom(), inContent(pane->ratifyBtn()).top());

        // Each card at its own height, its text whole in it; scrolled to, its top and its
        // foot each show in the pane (a card higher than the pane is read in two looks).
        for (int i = 0; i < cells.size(); ++i) {
            RVTreatmentPlanListCell* cell = cells[i];
            SCOPED_TRACE("card " + std::to_string(i));
            EXPECT_GE(cell->height(), cell->minimumSizeHint().height()) << "the card is squeezed";
            EXPECT_GE(cell->contentLabel()->height(), int(cell->contentLabel()->document()->size().height()))
                << "its text is cut";
            EXPECT_TRUE(InRoot(list).contains(InRoot(cell)))
                << "the card reaches past the list's " << list->height() << " pixels";
            const QRect card = inContent(cell);
            const int look = std::min(card.height(), viewport.height());
            for (const QRect part : {QRect(card.left(), card.top(), card.width(), look),
                                     QRect(card.left(), card.bottom() - look + 1, card.width(), look)}) {
                ScrollTo(part.top());
                const QRect shown(content->mapTo(root, part.topLeft()), part.size());
                EXPECT_TRUE(viewport.contains(shown))
                    << "rows " << part.top() << " to " << part.bottom() << " of the column show at " << shown.top()
                    << " to " << shown.bottom() << " in a pane shown from " << viewport.top() << " to "
                    << viewport.bottom();
            }
            EXPECT_TRUE(!scroll || scroll->horizontalScrollBar()->value() == 0) << "scrolled sideways";
        }

        // Each button scrolled to lies whole in the pane, above the step bar, and takes the
        // click the window system delivers where it shows.
        const struct {
            const char* name;
            RVButton* button;
        } buttons[] = {{"+ 新的方案", pane->createBtn()}, {"批准", pane->ratifyBtn()}};
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.name);
            if (scroll)
                scroll->ensureWidgetVisible(b.button, 0, 0);
            QCoreApplication::processEvents();
            const QRect shown = InRoot(b.button);
            EXPECT_TRUE(viewport.contains(shown)) << "at " << shown.top() << " to " << shown.bottom();
            EXPECT_FALSE(shown.intersects(stepBar->geometry()));
            const QPoint at = shown.center();
            QWidget* under = root->childAt(at);
            EXPECT_TRUE(under == b.button || b.button->isAncestorOf(under))
                << "covered by " << (under ? under->metaObject()->className() : "nothing");
            const QStringList alertsBefore = alerts;
            const int ratifyBefore = ratifyClicks;
            QTest::mouseClick(root->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            QCoreApplication::processEvents();
            if (b.button == pane->createBtn())
                EXPECT_EQ(alerts.mid(alertsBefore.size()), QStringList{QStringLiteral("正在开发中...")});
            else
                EXPECT_EQ(ratifyClicks, ratifyBefore + 1);
            EXPECT_FALSE(pane->editingScheme());
        }
        EXPECT_GT(screens::InkPixels(screens::Save(*root, QStringLiteral("approval-pane-window-%1-end").arg(size))),
                  1000);

        // The wheel over the cards, from the top, takes the pane down to "批准".
        ScrollTo(0);
        QCoreApplication::processEvents();
        EXPECT_GT(screens::InkPixels(screens::Save(*root, QStringLiteral("approval-pane-window-%1").arg(size))), 1000);
        if (!scroll)
            continue;
        QScrollBar* bar = scroll->verticalScrollBar();
        for (int turn = 0; turn < 40 && bar->value() < bar->maximum(); ++turn)
            ASSERT_TRUE(WheelDown(viewport.center())) << "nothing took the wheel";
        EXPECT_EQ(bar->value(), bar->maximum()) << "the wheel stops at " << bar->value();
        EXPECT_TRUE(viewport.contains(InRoot(pane->ratifyBtn()))) << "批准 after the wheel";
        ScrollTo(0);
    }
}

} // namespace
