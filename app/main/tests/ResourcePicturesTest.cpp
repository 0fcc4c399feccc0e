// SPDX-License-Identifier: GPL-3.0-or-later
// Every picture the application asks for is a readable picture in resources/. The
// names come from the code that asks, built as it builds them (numbered frames, tooth
// numbers, a mode's strip and button, the step bar's state variants, the photo slots'
// template); a table holds only the names that exist in the code as bare literals.
#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDesignBarAdapters.h"
#include "app/design/bars/RivelaStepBarModel.h"
#include "app/images/CaseImageSlots.h"
#include "app/images/ImageEditorWindowController.h"
#include "app/panes/ClinicalInfoFDIView.h"
#include "app/platform/Folders.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/ImageStrips.h"
#include "app/shell/widgets/LoadingView.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/SmallMenu.h"
#include "testing/QtScreens.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImageReader>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The strip of that resource name cut as the widgets cut it; empty when unreadable.
QList<QImage> Strip(const QString& name)
{
    const QString path = platform::PathForResource(name, QStringLiteral("png"));
    if (path.isEmpty())
        return {};
    const QList<QImage> slices = widgets::imagesWithContentsOfFile(path, widgets::kStripFrames);
    for (const QImage& slice : slices)
        if (slice.isNull())
            return {};
    return slices;
}

// Every image button under the widget shows four frames of a picture that exists.
void ExpectButtonsDrawn(QWidget* bar, const char* what)
{
    const QList<NSButtonEx*> buttons = bar->findChildren<NSButtonEx*>();
    ASSERT_FALSE(buttons.isEmpty()) << what;
    for (const NSButtonEx* button : buttons) {
        ASSERT_EQ(button->m_arrImg.size(), widgets::kStripFrames) << what << " " << button->toolTip().toStdString();
        for (const QImage& frame : button->m_arrImg)
            EXPECT_FALSE(frame.isNull()) << what << " " << button->toolTip().toStdString();
    }
}

// The 3-D view's host with the real design tool bar above it.
class BarHost : public RivelaViewHost {
public:
    void setActivePane(int) override {}
    QvPane* getActivePane() override { return nullptr; }
    RVDesignToolBarPort* viewAbovePane() override { return above; }
    RVStepBarPort* viewBelowPane() override { return nullptr; }
    RVDesignToolBarPort* above = nullptr;
};

// The design tab's backdrop, as the window paints it behind the loading animation.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).drawImage(rect(), QImage(platform::PathForResource(QStringLiteral("Rivela_bkg"),
                                                                          QStringLiteral("png"))));
    }
};

// The resources of the source tree and the real bars.
class ResourcePicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        RVDMOprationManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        m_makers = DesignBars();
        RegisterRealDesignBars();
    }
    void TearDown() override
    {
        RegisterDesignBars(m_makers);
        RVDMOprationManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        platform::SetResourceFolder({});
    }

private:
    RVDesignBarMakers m_makers;
};

TEST_F(ResourcePicturesTest, TheLoadingAnimationHasSeveralFramesOfOneSize)
{
    LoadingView view;
    view.stopLoading();
    ASSERT_GE(view.frames().size(), 4) << "a few frames at least, or it does not read as moving";
    for (const QImage& frame : view.frames()) {
        EXPECT_FALSE(frame.isNull());
        EXPECT_EQ(frame.size(), view.frames().front().size());
    }
}

// The 3-D view's rotate-mode menu and the tool bar's rotate button after each choice,
// through the real tool bar.
TEST_F(ResourcePicturesTest, EveryRotateModeHasItsMenuRowAndItsButton)
{
    BarHost host;
    QWidget window;
    host.above = DesignBars().aboveBar();
    host.above->widget()->setParent(&window);
    auto* view = new RivelaView(&window);
    view->setHost(&host);

    NSButtonEx* button = host.above->rotateTypeBtn();
    ASSERT_NE(button, nullptr);
    const QSize buttonFrame = button->m_arrImg.value(1).size();
    ASSERT_FALSE(buttonFrame.isEmpty());
    const QList<IconItem> rows = view->arrMenuRotate();
    ASSERT_EQ(rows.size(), 3);
    for (const IconItem& row : rows) {
        const QList<QImage> strip = Strip(row.iconName());
        EXPECT_EQ(strip.size(), widgets::kStripFrames) << row.iconName().toStdString();
        for (const QImage& slice : strip)
            EXPECT_EQ(slice.size(), QSize(SmallMenu::kRowWidth, SmallMenu::kRowHeight)) << row.iconName().toStdString();

        view->CreateMenuRotate();
        view->replaceItemAtIndex(0, row, rows);
        ASSERT_EQ(button->m_arrImg.size(), widgets::kStripFrames) << row.tooltipName().toStdString();
        for (const QImage& frame : button->m_arrImg) {
            EXPECT_FALSE(frame.isNull()) << row.tooltipName().toStdString();
            EXPECT_EQ(frame.size(), buttonFrame) << row.tooltipName().toStdString();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ResourcePicturesTest, TheBarsTheStepStatesAndTheToothChart)
{
    RVDesignToolBarPort* tools = DesignBars().aboveBar();
    tools->showMenuBar();
    ExpectButtonsDrawn(tools->widget(), "tool bar");
    delete tools->widget();
    RVSubToolBarPort* sub = DesignBars().subToolBar();
    ExpectButtonsDrawn(sub->widget(), "view-direction bar");
    delete sub->widget();

    // The step bar asks for each icon as it is and for its disabled and highlighted
    // variants; the play icon turns into pause while playing.
    RivelaStepBarModel steps;
    steps.stepConfigureArrItems();
    QSet<QString> stepIcons;
    for (bool pause : {true, false}) {
        steps.setNeedsPause(pause);
        for (const IconItem& item : steps.icons().items)
            stepIcons.insert(item.iconName());
    }
    EXPECT_TRUE(stepIcons.contains(QStringLiteral("step_pause")));
    for (const QString& icon : std::as_const(stepIcons))
        for (const char* variant : {"", "_disable", "_select"}) {
            const QString name = icon + QString::fromLatin1(variant);
            EXPECT_FALSE(QImage(platform::PathForResource(name, QStringLiteral("png"))).isNull()) << name.toStdString();
        }

    ClinicalInfoFDIView chart;
    EXPECT_EQ(chart.toothDictionary().size(), kClinicalChartOrder.size());
    for (const auto& [fdi, strips] : chart.toothDictionary()) {
        ASSERT_EQ(strips.size(), kClinicalChartStrips) << fdi;
        for (const QImage& strip : strips)
            EXPECT_FALSE(strip.isNull()) << fdi;
    }
}

// The photo upload's placeholders, named by the slot template in the resources.
TEST_F(ResourcePicturesTest, EveryPhotoSlotHasItsPlaceholder)
{
    const RVCaseImageSections sections = caseimageslots::LoadTemplate();
    ASSERT_FALSE(sections.isEmpty());
    for (const auto& section : sections)
        for (const RVUploadCaseImageItemModel& slot : section)
            EXPECT_FALSE(QImage(caseimageslots::PlaceholderPath(slot.placeholderImageName)).isNull())
                << slot.placeholderImageName.toStdString();
}

bool Readable(const QString& name)
{
    QImageReader reader(platform::PathForResource(name, QStringLiteral("png")));
    return reader.canRead() && !reader.read().isNull();
}

// The pane icons and the picture editor's tools, from the tables the code asks by.
TEST_F(ResourcePicturesTest, ThePaneIconsAndTheEditorsTools)
{
    const auto panes = QvPane::PaneIconItems();
    EXPECT_FALSE(panes.empty());
    for (const auto& [id, icon] : panes)
        EXPECT_TRUE(Readable(icon.iconName())) << id << " " << icon.iconName().toStdString();
    const QStringList tools = ImageEditorWindowController::toolImageNames();
    EXPECT_FALSE(tools.isEmpty());
    for (const QString& name : tools)
        EXPECT_TRUE(Readable(name)) << name.toStdString();
}

// Names the code holds only as literals, where it asks for them.
TEST_F(ResourcePicturesTest, ThePicturesNamedByLiterals)
{
    const char* const names[] = {
        // the backdrop of the 3-D view, the design tab and the image view
        "Rivela_bkg",
        // the layout's fold and size buttons at the tool bar's right edge
        "左", "右", "大2", "小2",
        // the tool bar's overflow button, to the next boxes and back to the first
        "bar_more", "bar_back",
        // the view-direction bar's one-view state
        "single_view",
        // the clinical sheet's block titles and legend
        "attachinfo", "attachFreeinfo", "iprinfo", "otherinfo", "attInfocomm",
        // the movement table's jaw switch
        "movedata_jaw_upper", "movedata_jaw_upper_no", "movedata_jaw_lower", "movedata_jaw_lower_no",
        // the target design's and the revision's buttons
        "target_pane_extract", "target_pane_reset",
        // the main window's tab bar
        "tabbar_rivela_icon", "close_6x6",
        // the login window's sign-in button, enabled and disabled
        "login_btn_sle", "login_btn_sle_disable",
    };
    for (const char* name : names)
        EXPECT_TRUE(Readable(QString::fromUtf8(name))) << name;
}

// Pictures for people to look at, with the real resources at their real size: the
// loading animation over the design tab, the open rotate-mode menu with a row under
// the mouse, and the tool bar's rotate button after each choice.
TEST_F(ResourcePicturesTest, ScreensOfTheLoadingAnimationAndTheRotateMode)
{
    Backdrop tab;
    tab.resize(1200, 700);
    auto* loading = new LoadingView(&tab);
    loading->setGeometry(tab.rect());
    tab.show();
    for (int tick = 0; tick < 4; ++tick)
        loading->OnLoadingTime();
    loading->stopLoading();
    const QImage busy = screens::Save(tab, QStringLiteral("pictures-design-tab-loading"));
    EXPECT_GT(screens::InkPixels(busy, QRect(540, 290, 120, 120)), 200) << "the spinner at the centre";

    BarHost host;
    Backdrop window;
    window.resize(1400, 260);
    host.above = DesignBars().aboveBar();
    QWidget* bar = host.above->widget();
    bar->setParent(&window);
    bar->setGeometry(0, 0, 1400, 64);
    // The 3-D view draws nothing here; the menu opens in its window.
    auto* view = new RivelaView(&window);
    view->hide();
    view->setHost(&host);
    window.show();

    SmallMenu* menu = view->CreateMenuRotate();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->rows().size(), 2);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(menu->rows()[1], &enter);
    const QImage open = screens::Save(window, QStringLiteral("pictures-rotate-menu-open"));
    EXPECT_GT(screens::InkPixels(open, menu->geometry()), 200);

    const QList<IconItem> rows = view->arrMenuRotate();
    NSButtonEx* button = host.above->rotateTypeBtn();
    for (int i = 0; i < rows.size(); ++i) {
        view->CreateMenuRotate();
        view->replaceItemAtIndex(i, rows[i], rows);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QImage shot = screens::Save(*bar, QStringLiteral("pictures-rotate-button-%1").arg(i + 1));
        const QRect at(button->mapTo(bar, QPoint(0, 0)), button->size());
        EXPECT_GT(screens::InkPixels(shot, at), 60) << rows[i].tooltipName().toStdString();
    }
}

} // namespace
