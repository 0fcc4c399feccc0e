// SPDX-License-Identifier: GPL-3.0-or-later
// The movement table (移动数据表) is a tool window of the design window: left open when
// the doctor goes back to 我的病例, it leaves the screen with the design window, and the
// case list under it takes the doctor's click; it comes back, still open, with the
// design window. The main window, its tabs, the real design window with its bars and the
// real table on an X server (Xvfb), clicked where the doctor clicks: the window system
// finds the window and the widget under the pointer.
#include "../StepPanesTestSupport.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDesignBarAdapters.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Folders.h"
#include "app/platform/UserDefaults.h"
#include "app/service/RVCaseManager.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVToolBar.h"
#include "app/shell/window/MainWindowController.h"
#include "app/shell/window/ShellSubsystems.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

using qtwait::WaitFor;

// The case list as the page shows it: a row a case, each with its 查看3D, which records
// the click it takes.
class CaseListPage : public RVCaseListViewController {
public:
    ~CaseListPage() override { delete m_view.data(); }
    QWidget* view() override
    {
        if (!m_view) {
            m_view = new QWidget;
            m_view->setAutoFillBackground(true);
            QPalette palette = m_view->palette();
            palette.setColor(QPalette::Window, Qt::white);
            m_view->setPalette(palette);
            auto* rows = new QGridLayout(m_view);
            for (int row = 0; row < 12; ++row) {
                const QString caseNo = QStringLiteral("RV2024-%1").arg(row + 1, 4, 10, QLatin1Char('0'));
                rows->addWidget(new QLabel(caseNo), row, 0);
                auto* open = new QPushButton(QStringLiteral("查看3D"));
                open->setObjectName(caseNo);
                QObject::connect(open, &QPushButton::clicked, open, [this, caseNo] { opened << caseNo; });
                rows->addWidget(open, row, 1);
                buttons << open;
            }
        }
        return m_view;
    }
    void setWebUrl(const QUrl&) override {}

    QStringList opened;
    QList<QPushButton*> buttons;

private:
    QPointer<QWidget> m_view;
};

CaseListPage* g_page = nullptr;

class MovementTableScreenGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        platform::UserDefaults::UseFileForTesting(dir.filePath(QStringLiteral("defaults.ini")));
        RegisterRealDesignBars();
        RegisterDesignPanes();
        RVCaseListSubsystem caseList;
        caseList.create = []() -> std::unique_ptr<RVCaseListViewController> {
            auto page = std::make_unique<CaseListPage>();
            g_page = page.get();
            return page;
        };
        ShellSubsystems::RegisterCaseList(std::move(caseList));
        RVDesignSubsystem design;
        design.create = []() -> std::unique_ptr<RVDMViewController> { return std::make_unique<RVDesignViewController>(); };
        ShellSubsystems::RegisterDesign(std::move(design));
        ASSERT_EQ(steptest::OpenRevisionDemo(dir.path()), QString());
        info = RVModelManager::shared().currentDocument()->caseInfo;

        main = std::make_unique<MainWindowController>();
        // The panes and the table reach the window as the start-up wires them.
        StepPanes().mainWindow = [this]() -> QWidget* { return main ? main->window() : nullptr; };
        StepPanes().stepBar = [this]() -> RVStepBarPort* {
            RivelaView* view = main && main->hasDMViewController() ? qobject_cast<RivelaView*>(main->getActiveView())
                                                                   : nullptr;
            return view ? view->GetBelowPane() : nullptr;
        };
        StepPanes().activePane = [this]() -> QvPane* {
            return main && main->hasDMViewController() ? main->getActivePane() : nullptr;
        };
        main->window()->resize(1024, 600);
        main->window()->show();
        ASSERT_TRUE(qtwait::WaitExposed(*main->window()));
        main->toolBar()->clickItem(1);
        // The case opened from the list, as the document manager reports an open.
        main->toolBar()->setCaseTitle(info.get());
        main->reloadModelView();
        main->watchThreeModel();
        bar = qobject_cast<RivelaAbovePane*>(main->getAbovePane());
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(WaitFor([&] { return bar->showMoveDataBtn->isVisible(); }));
    }
    void TearDown() override
    {
        RVStepMoveDataViewManager::shared().hide();
        if (main)
            main->closeDMViewController();
        main.reset();
        g_page = nullptr;
        ResetStepPaneServices();
        ShellSubsystems::Reset();
        QvPane::UnregisterAllPaneClasses();
        RegisterDesignBars({});
        RVDMOprationManager::shared().ResetForTests();
        RVDMMouseActionManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        RVModelManager::shared().ResetForTests();
        RVCaseManager::shared().clear();
        platform::SetResourceFolder({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A click at a point of the screen, given to whatever window and widget the window
    // system has there; what took it.
    static QWidget* ClickOnScreen(const QPoint& global)
    {
        QWidget* under = QApplication::widgetAt(global);
        if (under) {
            QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFromGlobal(global));
            QCoreApplication::processEvents();
        }
        return under;
    }
    static QPoint Centre(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
    // The screen as the doctor sees it, over the main window's frame.
    QImage Screen(const QString& name) const
    {
        QScreen* screen = main->window()->screen();
        const QImage shot = screen->grabWindow(0).toImage().copy(main->window()->frameGeometry());
        shot.save(screens::PathOf(name));
        return shot;
    }

    QTemporaryDir dir;
    std::shared_ptr<RVCaseInfo> info;
    std::unique_ptr<MainWindowController> main;
    RivelaAbovePane* bar = nullptr;
};

TEST_F(MovementTableScreenGL, LeftOpenItLeavesTheScreenWithTheDesignWindowAndTheCaseListTakesTheClick)
{
    RVStepMoveDataViewManager& table = RVStepMoveDataViewManager::shared();
    ASSERT_EQ(ClickOnScreen(Centre(bar->showMoveDataBtn)), bar->showMoveDataBtn);
    ASSERT_TRUE(table.isShowing());
    QWidget* tableWindow = table.window();
    ASSERT_TRUE(WaitFor([&] { return tableWindow->isVisible() && tableWindow->windowHandle()->isExposed(); }));
    ASSERT_TRUE(WaitFor([&] { return QApplication::widgetAt(Centre(tableWindow)) != nullptr
                                     && QApplication::widgetAt(Centre(tableWindow))->window() == tableWindow; }))
        << "the table stands over the design window";
    Screen(QStringLiteral("movement-table-over-the-design-window"));

    // Back to 我的病例 with the table left open.
    ASSERT_EQ(ClickOnScreen(Centre(main->toolBar()->button(1))), main->toolBar()->button(1));
    ASSERT_NE(g_page, nullptr);
    ASSERT_TRUE(WaitFor([&] { return g_page->view()->isVisible(); }));
    EXPECT_FALSE(tableWindow->isVisible()) << "the table stays over the case list";
    EXPECT_TRUE(table.isShowing()) << "the table stays open for the design window";
    EXPECT_TRUE(bar->showMoveDataBtn->isChecked());

    // The case's 查看3D where the table stood takes the doctor's click.
    QPushButton* under = nullptr;
    for (QPushButton* open : g_page->buttons)
        if (!under || (Centre(open) - Centre(tableWindow)).manhattanLength()
                          < (Centre(under) - Centre(tableWindow)).manhattanLength())
            under = open;
    ASSERT_NE(under, nullptr);
    ASSERT_TRUE(QRect(tableWindow->mapToGlobal(QPoint(0, 0)), tableWindow->size()).contains(Centre(under)))
        << "a 查看3D lies where the table stood";
    ASSERT_TRUE(WaitFor([&] { return QApplication::widgetAt(Centre(under)) == under; }))
        << "the window system has " << (QApplication::widgetAt(Centre(under))
                                             ? QApplication::widgetAt(Centre(under))->metaObject()->className()
                                             : "nothing")
        << " under the case's 查看3D";
    ClickOnScreen(Centre(under));
    EXPECT_EQ(g_page->opened, QStringList{under->objectName()});
    Screen(QStringLiteral("movement-table-case-list-after-the-design-window"));

    // Back in the design window, the table is there again, still open.
    ASSERT_EQ(ClickOnScreen(Centre(main->toolBar()->button(2))), main->toolBar()->button(2));
    EXPECT_TRUE(WaitFor([&] { return tableWindow->isVisible(); })) << "the open table comes back with its window";
    EXPECT_TRUE(table.isShowing());
    EXPECT_TRUE(bar->showMoveDataBtn->isChecked());
    Screen(QStringLiteral("movement-table-back-in-the-design-window"));

    // Closed there, it stays closed through the case list and back.
    ASSERT_EQ(ClickOnScreen(Centre(bar->showMoveDataBtn)), bar->showMoveDataBtn);
    EXPECT_FALSE(table.isShowing());
    main->toolBar()->clickItem(1);
    main->toolBar()->clickItem(2);
    EXPECT_FALSE(tableWindow->isVisible());
    EXPECT_FALSE(bar->showMoveDataBtn->isChecked());
}

} // namespace
