// SPDX-License-Identifier: GPL-3.0-or-later
// The whole design window on the demo case in a real GL context: the 3-D view in its
// box beside the side-pane column, the bars above and below, one view and two.
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMLayout.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RVDesignViewController.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDesignBarAdapters.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/design/bars/RivelaBelowPane.h"
#include "app/design/bars/tests/ToolBarFaces.h"
#include "app/design/tests/DesignTestSupport.h"
#include "app/design/tests/FakeBars.h"
#include "app/design/tests/TeethDrawn.h"
#include "app/foundation/QvExporter.h"
#include "app/platform/Alerts.h"
#include "app/platform/Folders.h"
#include "app/platform/NotificationHub.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/SmallMenu.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvModel.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvViewManager.h"
#include "testing/QtIprAmounts.h"
#include "testing/QtScreens.h"
#include "testing/SchemeStepView.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

using namespace designtest;

namespace {

class DesignWindowGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        RVModelManager::shared().ResetForTests();
        RegisterFakeBars();
        RegisterRecordingPanes();
        Show();
    }
    void TearDown() override
    {
        controller.reset();
        platform::SetAlertResponder({});
        UnregisterRecordingPanes();
        UnregisterFakeBars();
        RVDMOprationManager::shared().ResetForTests();
        RVDMMouseActionManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        RVModelManager::shared().ResetForTests();
    }
    // The window made with the bars and panes registered, shown at 1600 x 1000.
    void Show()
    {
        controller = std::make_unique<RVDesignViewController>();
        controller->initialize();
        controller->view()->resize(1600, 1000);
        controller->view()->show();
        ASSERT_TRUE(WaitFor(
            [&] { return controller->view()->windowHandle() && controller->view()->windowHandle()->isExposed(); }));
    }
    void Open(const std::shared_ptr<RVCaseInfo>& info)
    {
        controller->setCaseInfo(info);
        ASSERT_TRUE(WaitFor([&] { return !controller->loadingView(); }));
        // A grab draws the view anew, once the view has a context to draw in; a window
        // not shown yet gives it none.
        ASSERT_TRUE(WaitFor([&] {
            const RivelaView* view = controller->heldRenderView();
            return !view || !view->isVisible() || view->context();
        }));
    }
    // The window at SIZE, its boxes laid out for it.
    [[nodiscard]] ::testing::AssertionResult ResizeTo(QSize size)
    {
        QWidget* window = controller->view();
        window->resize(size);
        return WaitFor([&] {
            return window->size() == size && controller->leftBox()->geometry() == controller->layout().geometry(size).left;
        });
    }
    // Pixels of the 3-D view's box that are not the background around its corner.
    int ToothInk(const QImage& shot, QRect box)
    {
        return screens::InkPixels(shot, box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4,
                                                     -box.height() / 4));
    }
    std::unique_ptr<RVDesignViewController> controller;
};

TEST_F(DesignWindowGL, DemoCaseAtStepZeroThenInTwoViewsThenReopened)
{
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    const QImage one = screens::Save(*controller->view(), QStringLiteral("design-window-demo"));
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(controller->layout().currentSpaceStyle(), 15u);
    const QRect left = controller->leftBox()->geometry().translated(0, 64);
    EXPECT_EQ(left, QRect(0, 64, 1200, 872));
    EXPECT_EQ(controller->rightContainerView()->geometry(), QRect(1200, 0, 400, 872));
    EXPECT_GT(ToothInk(one, left), 500);
    // The column is white under its icon strip.
    EXPECT_EQ(one.pixel(1400, 64 + 600), qRgb(250, 250, 250)) << "the selected pane fills the box";

    RVDMOprationManager::shared().subToolBarShowMultiView(nullptr, true);
    EXPECT_EQ(QvViewManager::Instance()->GetViewCount(), 2u);
    const QImage two = screens::Save(*controller->view(), QStringLiteral("design-window-two-views"));
    const QRect leftHalf(0, 64, 600, 872), rightHalf(600, 64, 600, 872);
    EXPECT_GT(ToothInk(two, leftHalf), 200);
    EXPECT_GT(ToothInk(two, rightHalf), 200);
    RVDMOprationManager::shared().subToolBarShowMultiView(nullptr, false);

    // The last step with the compare ghosts of the start (the recording step bar does
    // not move the views, so the step is switched here as the real bar would).
    RVDMOprationManager::shared().switchStep(kDemoSteps - 1, nullptr, nullptr);
    RVDMOprationManager::shared().toolBarShowCompare(nullptr, true);
    EXPECT_EQ(controller->heldRenderView()->currentStep(), kDemoSteps - 1);
    const QImage ghosts = screens::Save(*controller->view(), QStringLiteral("design-window-last-step-compare"));
    EXPECT_GT(ToothInk(ghosts, left), 500);
    RVDMOprationManager::shared().toolBarShowCompare(nullptr, false);

    // The same case again: the view is rebuilt and shows the teeth.
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    const QImage again = screens::Save(*controller->view(), QStringLiteral("design-window-reopened"));
    EXPECT_GT(ToothInk(again, left), 500);
}

// A digital model with one coordinate that is not a number, or a case document with a
// tooth frame whose axis is not a number or its pontic 900 mm from the teeth, cannot be
// read: the doctor is told so, as of any case the program cannot read, and nothing of it
// is drawn.
TEST_F(DesignWindowGL, AModelWithACoordinateThatIsNotANumberIsRefusedAndNothingIsDrawn)
{
    const struct {
        quint64 kind;
        const char* file;
        const char* shot;
    } rows[] = {{kRVModelDigital, "corrupt-nan-vertex.zip", "nan-model"},
                {kRVModelStepAnimation, "corrupt-nan-frame.OS", "nan-frame"},
                {kRVModelStepAnimation, "corrupt-far-pontic.OS", "far-pontic"}};
    QStringList alerts;
    QString name;
    platform::SetAlertResponder([&](QMessageBox& box) {
        alerts << box.text();
        screens::Save(box, QStringLiteral("design-window-%1-alert").arg(name));
        return 0;
    });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        alerts.clear();
        name = QString::fromLatin1(row.shot);
        Open(Case(row.kind, 7001, row.file));
        EXPECT_EQ(alerts, QStringList({QStringLiteral("文件打开失败")}));
        EXPECT_EQ(RVModelManager::shared().currentDocument(), nullptr);
        EXPECT_EQ(controller->heldRenderView(), nullptr);
        const QImage shot = screens::Save(*controller->view(), QStringLiteral("design-window-%1").arg(name));
        EXPECT_EQ(ToothInk(shot, controller->leftBox()->geometry().translated(0, 64)), 0);
    }
}

TEST_F(DesignWindowGL, FullScreenPaneAndFoldedColumn)
{
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    controller->paneDidSelect(7);
    controller->OnBnClickedFullScreen();
    EXPECT_EQ(controller->rightContainerView()->geometry(), QRect(0, 0, 1600, 872));
    EXPECT_TRUE(controller->leftBox()->isHidden());
    screens::Save(*controller->view(), QStringLiteral("design-window-full-screen-pane"));
    controller->OnBnClickedFullScreen();
    controller->OnBnClickedShowSplite();
    EXPECT_EQ(controller->leftBox()->geometry().width(), 1600);
    const QImage folded = screens::Save(*controller->view(), QStringLiteral("design-window-folded"));
    EXPECT_GT(ToothInk(folded, QRect(0, 64, 1600, 872)), 500);
}

// Waits until the window has composed a frame of what it holds now: the toolkit composes
// on an update request, which a change of size brings.
::testing::AssertionResult Composed(QWidget& window)
{
    struct Watch : QObject {
        bool composed = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            composed = composed || event->type() == QEvent::UpdateRequest;
            return false;
        }
    } watch;
    window.installEventFilter(&watch);
    window.update();
    // Seen in a turn of the loop, the request has been served by the turn's end.
    const ::testing::AssertionResult done = WaitFor([&] { return watch.composed; });
    window.removeEventFilter(&watch);
    return done;
}

// What the screen shows, not a fresh drawing of the widget: the toolkit composes a GL
// view that once had no area from a frame it no longer fills, so only the screen tells.
TEST_F(DesignWindowGL, TheViewDrawsAgainAfterTheWindowHadNoRoomForIt)
{
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    QWidget* window = controller->view();
    const QRect left = controller->leftBox()->geometry().translated(0, 64);
    for (const QSize tiny : {QSize(1598, 100), QSize(1, 1)}) {
        SCOPED_TRACE(testing::Message() << tiny.width() << " x " << tiny.height());
        window->resize(tiny);
        ASSERT_TRUE(Composed(*window)) << "a frame with no room for the view";
        window->resize(1600, 1000);
        // The screen shows the view once the server has composed it, on a busy machine
        // well after the resize: its teeth are awaited, never assumed.
        QImage shown;
        const bool drawn = qtwait::WaitFor([&] {
            const QImage screen = window->screen()->grabWindow(0).toImage();
            shown = screen.copy(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
            return ToothInk(shown, left) > 500;
        });
        shown.save(QStringLiteral(RIVELA_SCREENS_DIR "/design-window-grown-again-%1x%2.png")
                       .arg(tiny.width())
                       .arg(tiny.height()));
        EXPECT_TRUE(drawn) << "the view drew " << ToothInk(shown, left) << " pixels of teeth";
    }
}

// The case document opens into a 3-D view the window has not shown yet, with no GL
// context to build in: once the window shows it, step 0 carries the IPR amounts of the
// tool bar's ticked box, legible, with no step played and no box touched.
TEST_F(DesignWindowGL, ACaseDocumentShowsItsIprAmountsAtStepZeroWhenItsViewIsFirstShown)
{
    const auto bar = std::make_shared<IprTicked>();
    RVDMOprationManager::shared().setToolBar(bar);
    QWidget* window = controller->view();
    window->hide();
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    RivelaView* view = controller->heldRenderView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->context(), nullptr) << "the view was shown before the case was in it";

    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    ASSERT_TRUE(WaitFor([&] { return view->context() != nullptr; })) << "the view was never given its context";
    const QImage shot = screens::Save(*window, QStringLiteral("design-window-case-document-first-shown"));
    EXPECT_EQ(view->currentStep(), 0);
    QvView* active = QvViewManager::Instance()->GetActiveView();
    ASSERT_NE(active, nullptr);
    rivela::testing::ViewInPicture at;
    at.origin = view->mapTo(window, QPoint(0, 0));
    at.height = view->height();
    at.ratio = view->devicePixelRatioF();
    at.scale = double(shot.width()) / window->width();
    EXPECT_EQ(rivela::testing::IprAmountsUnread(*active, at,
                                                [&](const QRect& r) {
                                                    return double(screens::InkPixels(shot, r)) / (r.width() * r.height());
                                                })
                  .toStdString(),
              "");
}

// The design window with the bars it is built with, the doctor's tool bar among them.
class DesignWindowBarsGL : public DesignWindowGL {
protected:
    void SetUp() override
    {
        RegisterRealDesignBars();
        RVModelManager::shared().ResetForTests();
        RegisterRecordingPanes();
        Show();
    }
    // The approval case open, its approval pane with the view's clicks.
    void OpenApprovalCase()
    {
        auto info = Case(kRVModelStepAnimation, 7002, "demo.OS");
        info->approveSchemeStep = true;
        Open(info);
        approval = controller->getActivePane();
        ASSERT_TRUE(approval && approval->GetID() == 11) << "the approval case opens with its approval pane";
        bar = qobject_cast<RivelaAbovePane*>(controller->getAbovePane());
        ASSERT_NE(bar, nullptr);
        view = controller->heldRenderView();
        ASSERT_NE(view, nullptr);
    }
    // The demo open in the step animation, with its tool bar and its view's direction bar.
    void OpenDemoWithItsBars()
    {
        Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
        bar = qobject_cast<RivelaAbovePane*>(controller->getAbovePane());
        ASSERT_NE(bar, nullptr);
        view = controller->heldRenderView();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->subToolBar(), nullptr);
        viewBar = dynamic_cast<RVDMSubToolBar*>(view->subToolBar()->widget());
        ASSERT_NE(viewBar, nullptr);
    }
    QvPane* approval = nullptr;
    RivelaAbovePane* bar = nullptr;
    RivelaView* view = nullptr;
    RVDMSubToolBar* viewBar = nullptr;
    // A tool of the view on the bar, and the pane that takes the clicks while it is ticked.
    struct Tool {
        const char* name;
        NSCheckBoxEx* box;
        int pane;
    };
    Tool Section() const { return {"截面", bar->showSectionBtn, 4}; }
    Tool Measure() const { return {"测量", bar->distMeasureBtn, 3}; }
    // A press and release in the middle of the widget, as the doctor's mouse gives them.
    static void Click(QWidget* widget)
    {
        const QPointF at = QRectF(widget->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &e);
        }
    }
    // A double click in the middle of the 3-D view, as the window system delivers one.
    static void DoubleClick(QWidget* view)
    {
        const QPointF at = QRectF(view->rect()).center();
        const std::pair<QEvent::Type, Qt::MouseButtons> events[] = {{QEvent::MouseButtonPress, Qt::LeftButton},
                                                                     {QEvent::MouseButtonRelease, Qt::NoButton},
                                                                     {QEvent::MouseButtonDblClick, Qt::LeftButton},
                                                                     {QEvent::MouseButtonRelease, Qt::NoButton}};
        for (const auto& [type, held] : events) {
            QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(view, &e);
        }
    }
};

// The design window with its bars as the doctor sees them: the application's pictures
// (the boxes' and buttons' faces, the menu's rows, the backdrop) beside the case's
// libraries in the resources.
class DesignWindowFacesGL : public DesignWindowBarsGL {
protected:
    void SetUp() override
    {
        const QDir source(QStringLiteral(RIVELA_RESOURCES_DIR));
        const QDir folder(platform::ResourceFolder());
        for (const QString& name : source.entryList({QStringLiteral("*.png")}, QDir::Files))
            if (QFile::link(source.filePath(name), folder.filePath(name)))
                linked << folder.filePath(name);
        DesignWindowBarsGL::SetUp();
    }
    void TearDown() override
    {
        DesignWindowBarsGL::TearDown();
        for (const QString& link : linked)
            QFile::remove(link);
    }
    QStringList linked;
};

// A tool of the view ticked on the tool bar and unticked again (截面, 测量) gives the
// view's clicks back to the pane that had them before it: the approval pane, where the
// doctor double-clicks a tooth to revise it, takes the double click again.
TEST_F(DesignWindowBarsGL, AToolTickedAndUntickedGivesTheViewsClicksBackToTheApprovalPane)
{
    ASSERT_NO_FATAL_FAILURE(OpenApprovalCase());

    for (const Tool& row : {Section(), Measure()}) {
        SCOPED_TRACE(row.name);
        Click(row.box);
        QvPane* tool = controller->getActivePane();
        ASSERT_TRUE(tool && tool->GetID() == row.pane) << "ticked, the tool takes the clicks";
        Click(row.box);
        EXPECT_EQ(controller->getActivePane(), approval) << "unticked";
        EXPECT_TRUE(approval->isVisible());
        BarLog().clear();
        DoubleClick(view);
        EXPECT_TRUE(BarLog().contains(QStringLiteral("pane11 dblclk"))) << BarLog().join(", ").toStdString();
    }
    screens::Save(*controller->view(), QStringLiteral("design-window-approval-after-tools"));
}

// 截面 and 测量 exclude each other: ticking one turns the other off first, so the ticked
// box is always the tool with the view's clicks (the section's pane shown in the view),
// and unticking it gives them back to the approval pane. Both orders, in and out of a
// revision, at both window sizes.
TEST_F(DesignWindowBarsGL, SectionAndMeasurementTurnEachOtherOff)
{
    ASSERT_NO_FATAL_FAILURE(OpenApprovalCase());

    const Tool section = Section(), measure = Measure();
    // What the bar and the view show: the ticked boxes, the pane with the clicks, the section.
    const auto state = [&] {
        QStringList out;
        for (const Tool* tool : {&section, &measure})
            if (tool->box->isChecked())
                out << QString::fromUtf8(tool->name);
        const QvPane* active = controller->getActivePane();
        out << QStringLiteral("pane %1").arg(active ? active->GetID() : 0);
        if (view->sectionPane() && view->sectionPane()->isVisible())
            out << QStringLiteral("section shown");
        return out.join(", ").toStdString();
    };
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        ASSERT_TRUE(ResizeTo(size));
        for (const bool revision : {false, true}) {
            if (revision)
                platform::NotificationHub::Shared().Post(platform::notifications::kCreateNewScheme);
            for (const auto& [first, second] : {std::pair{&section, &measure}, std::pair{&measure, &section}}) {
                SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height()
                                                << (revision ? ", revision, " : ", ") << first->name << " then "
                                                << second->name);
                const auto holds = [&](const Tool& tool) {
                    return QStringLiteral("%1, pane %2%3")
                        .arg(QString::fromUtf8(tool.name))
                        .arg(tool.pane)
                        .arg(tool.pane == 4 ? QStringLiteral(", section shown") : QString())
                        .toStdString();
                };
                Click(first->box);
                EXPECT_EQ(state(), holds(*first));
                Click(second->box);
                EXPECT_EQ(state(), holds(*second)) << "the second ticked turns the first off";
                if (second == &section)
                    screens::Save(*controller->view(), QStringLiteral("design-window-section-after-measure-%1%2")
                                                           .arg(size.width())
                                                           .arg(revision ? "-revision" : ""));
                Click(second->box);
                EXPECT_EQ(state(), "pane 11") << "both unticked";
                BarLog().clear();
                DoubleClick(view);
                EXPECT_TRUE(BarLog().contains(QStringLiteral("pane11 dblclk"))) << BarLog().join(", ").toStdString();
            }
            if (revision)
                platform::NotificationHub::Shared().Post(platform::notifications::kApproveSchemeNewSchemeQuit);
        }
    }
}

// 附件 unticked and ticked again, and the other roads that place the attachments again,
// in one view and in two: every attachment a view draws sits on its tooth, at a step
// where lower teeth have moved since step 0 (the demo's step 4), at both window sizes.
TEST_F(DesignWindowBarsGL, EveryDrawnAttachmentSitsOnItsToothInOneViewAndTwo)
{
    OpenDemoWithItsBars();
    if (HasFatalFailure())
        return;
    RVStepBarPort* stepBar = controller->treatStepToolBar();
    ASSERT_NE(stepBar, nullptr);
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    if (!hub.showAttachment())
        Click(bar->showAttBtn);
    ASSERT_TRUE(hub.showAttachment()) << "附件 ticked";
    const int step = 4;
    ASSERT_TRUE(stepBar->didSelectStep(step, true));
    ASSERT_EQ(view->currentStep(), step);
    QvModel* model = view->getModel();
    QvScheme* scheme = RVModelManager::shared().currentDocument()->currentScheme();
    ASSERT_TRUE(model && scheme);

    // The teeth that carry attachments at the step, and whether a lower one moved since step 0.
    std::set<int> carrying;
    bool lowerMoved = false;
    std::vector<QvToothBase*> teeth;
    scheme->GetTeeth(teeth);
    for (QvToothBase* tooth : teeth) {
        std::vector<QvAttachment*> attachments;
        scheme->GetAttachmentsAtStep(tooth, step, attachments);
        if (attachments.empty())
            continue;
        carrying.insert(tooth->GetPositionFdi());
        const QvTreatStep* at = scheme->FindStep(step, tooth);
        const QvTreatStep* start = scheme->FindStep(0, tooth);
        if (!tooth->IsUpper() && at && start)
            for (int r = 0; r < 3; ++r)
                lowerMoved = lowerMoved || std::abs((*at->GetMatrix())[r][3] - (*start->GetMatrix())[r][3]) > 0.05;
    }
    ASSERT_TRUE(lowerMoved) << "a lower tooth with attachments moved by step " << step;

    const std::pair<const char*, std::function<void()>> roads[] = {
        {"附件 off and on", [&] {
             Click(bar->showAttBtn);
             Click(bar->showAttBtn);
         }},
        {"the attachment port (target design, the revision's drag and undo)", [&] { hub.updateAttachment(); }},
        {"a step back and forth", [&] {
             (void)stepBar->didSelectStep(step - 1, true);
             (void)stepBar->didSelectStep(step, true);
         }},
        {"下颌, 正面", [&] {
             Click(viewBar->lowerJawBtn);
             Click(viewBar->frontSideBtn);
         }},
    };
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        ASSERT_TRUE(ResizeTo(size));
        for (const int views : {1, 2}) {
            if (views == 2)
                Click(viewBar->viewTypeBtn);
            ASSERT_EQ(QvViewManager::Instance()->GetViewCount(), std::size_t(views));
            for (const auto& [name, road] : roads) {
                road();
                for (QvView* each : QvViewManager::Instance()->GetViews()) {
                    SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height() << ", " << views
                                                    << " views, " << name << ", view " << each->GetID());
                    EXPECT_EQ(qvtest::AttachmentsOffTheirTeeth(*model, *scheme, *each, step), "");
                    EXPECT_LT(qvtest::UndrawnAttachments(*model, *scheme, *each, step).size(), carrying.size())
                        << "the view draws attachments";
                }
            }
            screens::Save(*controller->view(),
                          QStringLiteral("design-window-attachments-%1-views-%2").arg(views).arg(size.width()));
            if (views == 2)
                Click(viewBar->viewTypeBtn);
        }
    }
}

// Bracket positioning lays the main view over the left three quarters and its side views
// down the right quarter: the view-direction bar stays over the main view, and is centred
// over the whole view again when the one view comes back. At every window width, beside
// the side-pane column, in the one view and over bracket positioning's main view, each
// of the bar's buttons lies whole on its view (a view narrower than the bar's one row
// takes its buttons in rows).
TEST_F(DesignWindowBarsGL, TheViewBarLiesOverNoSideViewOfBracketPositioning)
{
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    view = controller->heldRenderView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->subToolBar(), nullptr);
    QWidget* viewBar = view->subToolBar()->widget();
    QvViewManager& views = *QvViewManager::Instance();
    // The views' boxes in the widget's logical pixels, y down.
    const auto box = [&](QvView* each) {
        std::int32_t vp[4];
        each->GetViewport(vp);
        const double ratio = view->devicePixelRatioF();
        return QRectF(vp[0] / ratio, view->height() - (vp[1] + vp[3]) / ratio, vp[2] / ratio, vp[3] / ratio)
            .toAlignedRect();
    };
    // The bar's buttons that lie off the box.
    const auto Off = [&](const QRect& on) {
        QStringList off;
        for (const QWidget* button : viewBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (const QRect at(button->mapTo(view, QPoint(0, 0)), button->size()); !on.contains(at))
                off << button->toolTip();
        return off.join(QStringLiteral(", ")).toStdString();
    };
    // The bar has followed the views' layout: as wide as its row, or as the view under it.
    const auto Follows = [&](const QRect& on) {
        return WaitFor([&] {
            view->update();
            return viewBar->width() == std::min(viewBar->sizeHint().width(), on.width()) &&
                   std::abs(viewBar->x() * 2 + viewBar->width() - (on.x() * 2 + on.width())) <= 1;
        });
    };
    constexpr int kHeight = 800;
    const auto Resize = [&](int width) {
        controller->view()->resize(width, kHeight);
        return WaitFor([&] { return controller->view()->width() == width && view->width() > 0; });
    };
    for (int width = 700; width <= 1600; width += 10) {
        SCOPED_TRACE(testing::Message() << width << " px, one view");
        ASSERT_TRUE(Resize(width));
        ASSERT_TRUE(Follows(view->rect()));
        EXPECT_EQ(Off(view->rect()), "") << "off the one view " << view->width() << " px wide";
        if (width == 900)
            screens::Save(*controller->view(), QStringLiteral("design-window-view-bar-%1").arg(width));
    }
    // What the bracket pane's opening lays out.
    RVDMViewHandle::toBracketView();
    ASSERT_EQ(views.GetViewCount(), 4u);
    for (int width = 700; width <= 1600; width += 10) {
        SCOPED_TRACE(testing::Message() << width << " px, bracket positioning");
        ASSERT_TRUE(Resize(width));
        ASSERT_TRUE(Follows(box(views.GetView(0))));
        for (QvView* side : views.GetViews()) {
            if (side->GetID() != 0) {
                EXPECT_FALSE(viewBar->geometry().intersects(box(side)))
                    << "the bar at " << viewBar->x() << " + " << viewBar->width() << " over side view "
                    << side->GetID() << " from " << box(side).x();
            }
        }
        // The main view's column: a bar in rows has the top of it, the view below the bar.
        const QRect main = box(views.GetView(0));
        const QRect column(main.x(), 0, main.width(), main.bottom() + 1);
        EXPECT_TRUE(column.contains(viewBar->geometry()));
        EXPECT_EQ(Off(column), "") << "off the main view " << main.width() << " px wide";
        if (width == 700 || width == 1060 || width == 1600)
            screens::Save(*controller->view(), QStringLiteral("design-window-bracket-layout-%1").arg(width));
    }
    RVDMViewHandle::toOneCompView();
    ASSERT_TRUE(Follows(view->rect())) << "centred over the one view again";
}

// Bracket positioning in a 700 x 400 window beside the side-pane column: its main view is
// 225 px wide, narrower than the view-direction bar's row, and takes the bar in rows. The
// main view ends below the bar and frames the teeth in what the bars leave: every tooth
// drawn lies in the main view, none under the bar.
TEST_F(DesignWindowFacesGL, BracketPositioningInASmallWindowDrawsItsTeethClearOfTheViewBar)
{
    OpenDemoWithItsBars();
    if (HasFatalFailure())
        return;
    QWidget* window = controller->view();
    window->resize(700, 400);
    ASSERT_TRUE(WaitFor([&] { return window->size() == QSize(700, 400) && view->width() == 300; }));
    // What the bracket pane's opening lays out.
    RVDMViewHandle::toBracketView();
    QvViewManager& views = *QvViewManager::Instance();
    ASSERT_EQ(views.GetViewCount(), 4u);
    const double ratio = view->devicePixelRatioF();
    // The main view's box in the widget's logical pixels, y down.
    const auto MainBox = [&] {
        std::int32_t vp[4];
        views.GetView(0)->GetViewport(vp);
        return QRectF(vp[0] / ratio, view->height() - (vp[1] + vp[3]) / ratio, vp[2] / ratio, vp[3] / ratio)
            .toAlignedRect();
    };
    // Where the main view draws the teeth of the shown step, as it last drew them: each
    // tooth's box at its drawn placement, projected.
    QvScheme* scheme = RVModelManager::shared().currentDocument()->currentScheme();
    ASSERT_NE(scheme, nullptr);
    std::vector<QvToothBase*> teeth;
    scheme->GetTeeth(teeth);
    ASSERT_FALSE(teeth.empty());
    const auto TeethDrawn = [&] { return designtest::TeethDrawn(*views.GetView(0), *scheme, view->height(), ratio); };
    QWidget* viewBar = view->subToolBar()->widget();
    const bool clear = WaitFor([&] {
        view->update();
        const QRect main = MainBox();
        const QRect teethAt = TeethDrawn();
        return viewBar->height() > viewBar->sizeHint().height() && main.width() < viewBar->sizeHint().width()
               && main.top() > viewBar->geometry().bottom() && main.contains(teethAt)
               && !teethAt.intersects(viewBar->geometry());
    });
    const QImage shot = screens::Save(*window, QStringLiteral("design-window-bracket-layout-700x400"));
    const QRect main = MainBox(), teethAt = TeethDrawn(), barAt = viewBar->geometry();
    EXPECT_TRUE(clear) << "the main view at " << main.x() << "," << main.y() << " " << main.width() << "x"
                       << main.height() << ", the view bar at " << barAt.x() << "," << barAt.y() << " "
                       << barAt.width() << "x" << barAt.height() << ", the teeth drawn at " << teethAt.x() << ","
                       << teethAt.y() << " " << teethAt.width() << "x" << teethAt.height();
    EXPECT_GT(ToothInk(shot, main.translated(view->mapTo(window, QPoint(0, 0)))), 200) << "the teeth are drawn";
    RVDMViewHandle::toOneCompView();
}

// The tool bar at the window's small sizes and at every width up to the large one:
// each box shown reads whole (what does not fit waits behind the overflow button), and
// no button of the bar lies over a box.
TEST_F(DesignWindowBarsGL, TheToolBarsCaptionsAreWholeAtEveryWindowWidth)
{
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    bar = qobject_cast<RivelaAbovePane*>(controller->getAbovePane());
    ASSERT_NE(bar, nullptr);
    const auto Resize = [&](const QSize& size) {
        controller->view()->resize(size);
        return WaitFor([&] { return controller->view()->size() == size && bar->width() > 0; });
    };
    for (const QSize size : {QSize(700, 400), QSize(1024, 600)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        ASSERT_TRUE(Resize(size));
        EXPECT_EQ(barstest::BarFaults(*bar).join(QStringLiteral("; ")).toStdString(), "");
        screens::Save(*controller->view(), QStringLiteral("design-window-tool-bar-%1").arg(size.width()));
    }
    for (int width = 700; width <= 1600; width += 10) {
        SCOPED_TRACE(testing::Message() << width << " px");
        ASSERT_TRUE(Resize(QSize(width, 600)));
        EXPECT_EQ(barstest::BarFaults(*bar).join(QStringLiteral("; ")).toStdString(), "");
    }
}

// At a narrow window the tool bar's page button stands beside the split button, and each
// reads as what it does: the page button shows a caption under its glyph as the boxes do
// (更多, and 返回 on the last page) and its tooltip speaks of the tools, the split button an
// arrow alone, its tooltip naming the side pane it folds. Pressed where the doctor presses
// them, the page button turns the boxes, each box on one page only, and the split button
// folds the side pane and nothing else.
TEST_F(DesignWindowFacesGL, ThePageButtonAndTheSplitButtonReadApart)
{
    OpenDemoWithItsBars();
    if (HasFatalFailure())
        return;
    QWidget* window = controller->view();
    window->resize(700, 400);
    NSButtonEx* page = bar->overflowBtn;
    NSButtonEx* split = bar->menuRightBtn;
    ASSERT_TRUE(WaitFor([&] { return window->size() == QSize(700, 400) && page->isVisible() && split->isVisible(); }));
    const auto ClickAt = [&](QWidget* widget) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          widget->mapTo(window, widget->rect().center()));
        QCoreApplication::processEvents();
    };
    const QRect pageAt(page->mapTo(window, QPoint(0, 0)), page->size());
    const QRect splitAt(split->mapTo(window, QPoint(0, 0)), split->size());
    EXPECT_LT(splitAt.left() - pageAt.right(), 40) << "side by side";
    // The caption band of a face: the boxes' captions lie 44 to 60 px down their 64-px face.
    const auto Caption = [](NSButtonEx* button) {
        const QImage face = button->grab().toImage();
        return face.height() < 60 ? QImage() : face.copy(0, 44, face.width(), 16);
    };
    const QImage more = Caption(page);
    EXPECT_GT(screens::InkPixels(more), 15) << "the page button shows a caption";
    EXPECT_TRUE(Caption(split).isNull()) << "the split button shows its arrow alone";
    EXPECT_EQ(page->toolTip(), QStringLiteral("更多工具"));
    EXPECT_EQ(split->toolTip(), QStringLiteral("隐藏侧栏"));
    screens::Save(*window, QStringLiteral("design-window-page-and-split-700x400"));

    const auto ShownBoxes = [&] {
        QStringList shown;
        for (const NSButtonEx* control : bar->stackView->findChildren<NSButtonEx*>(Qt::FindDirectChildrenOnly))
            if (control->isVisible())
                shown << control->toolTip();
        return shown;
    };
    QStringList offered;
    for (const NSButtonEx* control : bar->stackView->findChildren<NSButtonEx*>(Qt::FindDirectChildrenOnly))
        offered << control->toolTip();
    const QStringList first = ShownBoxes();
    QStringList seen = first;
    for (int turn = 0; turn < offered.size(); ++turn) {
        ClickAt(page);
        if (ShownBoxes() == first)
            break;
        seen << ShownBoxes();
        if (page->toolTip() == QStringLiteral("返回第一页工具")) {
            const QImage back = Caption(page);
            EXPECT_GT(screens::InkPixels(back), 15);
            EXPECT_NE(back, more) << "the last page's button reads otherwise";
            screens::Save(*window, QStringLiteral("design-window-last-page-700x400"));
        }
        EXPECT_TRUE(controller->layout().isExist(RVDMLayout::kRight)) << "the page button leaves the side pane";
    }
    EXPECT_EQ(ShownBoxes(), first) << "the pages come back to the first";
    QStringList once = seen;
    once.removeDuplicates();
    EXPECT_EQ(seen.size(), once.size()) << "a box on two pages: " << seen.join(QLatin1Char(' ')).toStdString();
    std::sort(once.begin(), once.end());
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(once, offered) << "every box on a page";

    ClickAt(split);
    EXPECT_FALSE(controller->layout().isExist(RVDMLayout::kRight)) << "the split button folds the side pane";
    EXPECT_EQ(split->toolTip(), QStringLiteral("显示侧栏"));
    screens::Save(*window, QStringLiteral("design-window-side-pane-folded-700x400"));
    ClickAt(split);
    EXPECT_TRUE(controller->layout().isExist(RVDMLayout::kRight));
}

// 自由旋转's menu is its box's pop-up: when the window is laid out anew (narrowed, widened,
// its box paged away) the menu closes rather than standing away from its box or past the
// window's edge, its box no longer lit once the pointer is not over it, and the next click
// on the box, where the doctor sees it, opens the menu under it.
TEST_F(DesignWindowFacesGL, TheRotateMenuClosesWhenTheWindowIsLaidOutAnew)
{
    OpenDemoWithItsBars();
    if (HasFatalFailure())
        return;
    QWidget* window = controller->view();
    NSButtonEx* box = bar->rotateTypeBtn;
    const auto Resize = [&](const QSize& size) {
        window->resize(size);
        return WaitFor([&] { return window->size() == size && bar->width() == size.width(); });
    };
    const auto ClickAt = [&](QWidget* widget) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          widget->mapTo(window, widget->rect().center()));
        QCoreApplication::processEvents();
    };
    const auto Open = [&] { return view->menuRotate() && view->menuRotate()->isVisible(); };
    // What is wrong with the menu: empty when it is closed, or open just under its box and
    // whole on the window.
    const auto Stray = [&]() -> std::string {
        if (!Open())
            return "";
        if (!box->isVisible())
            return "open with its box paged away";
        const QRect at(view->menuRotate()->mapTo(window, QPoint(0, 0)), view->menuRotate()->size());
        const QRect under(box->mapTo(window, QPoint(0, 0)), box->size());
        if (at.topLeft() != QPoint(under.x() - 10, under.bottom() + 1))
            return QStringLiteral("open at %1,%2, its box at %3,%4")
                .arg(at.x())
                .arg(at.y())
                .arg(under.x())
                .arg(under.y())
                .toStdString();
        if (!window->rect().contains(at))
            return "open past the window's edge";
        return "";
    };
    // The box shown, the pages turned as the doctor turns them.
    const auto ToItsBox = [&] {
        for (int turn = 0; turn < RivelaAboveModel::kBoxCount && !box->isVisible(); ++turn)
            ClickAt(bar->overflowBtn);
        return box->isVisible();
    };
    const struct {
        const char* name;
        QSize open, then;
    } rows[] = {
        {"opened at 1600 x 900, narrowed to 1000 x 700", {1600, 900}, {1000, 700}},
        {"opened at 1000 x 700, widened to 1400 x 700", {1000, 700}, {1400, 700}},
        {"opened at 1600 x 900, its box paged away at 800 x 600", {1600, 900}, {800, 600}},
    };
    // The pointer rests where the box was clicked: a box the layout moves from under it, or
    // pages away, shows its face unlit.
    const auto Lit = [&] { return (box->m_nButtonStatus & NSButtonEx::kMouseOver) != 0; };
    const auto PointAt = [&](QPoint global) {
        QCursor::setPos(global);
        return WaitFor([&] { return QCursor::pos() == global; });
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Resize(row.open));
        ASSERT_TRUE(ToItsBox());
        ASSERT_TRUE(PointAt(box->mapToGlobal(box->rect().center())));
        ClickAt(box);
        ASSERT_TRUE(WaitFor(Open));
        ASSERT_EQ(Stray(), "");
        ASSERT_TRUE(Lit()) << "the box is lit under the pointer";
        ASSERT_TRUE(Resize(row.then));
        EXPECT_EQ(Stray(), "");
        EXPECT_FALSE(Lit()) << "the box keeps its lit face with the pointer elsewhere";
        const QString size = QStringLiteral("%1x%2").arg(row.then.width()).arg(row.then.height());
        screens::Save(*window, QStringLiteral("design-window-rotate-menu-resized-to-%1").arg(size));
        ASSERT_TRUE(ToItsBox());
        ClickAt(box);
        EXPECT_TRUE(WaitFor(Open)) << "the next click on its box opens it";
        EXPECT_EQ(Stray(), "");
        screens::Save(*window, QStringLiteral("design-window-rotate-menu-opened-again-%1").arg(size));
        if (Open())
            ClickAt(box);
        ASSERT_TRUE(WaitFor([&] { return !view->menuRotate(); }));
    }
    ASSERT_TRUE(PointAt(window->screen()->geometry().bottomRight())) << "the pointer left where it was";
}

// 自由旋转's menu goes on each of its roads, pressed as a doctor does: a choice, the
// button again, Escape, a click in the side pane, a view button, 目标位模拟 on and off.
// A road that closes it leaves it closed, and the step export's frames never hold it.
TEST_F(DesignWindowBarsGL, TheRotateMenuClosesOnEachOfItsRoads)
{
    OpenDemoWithItsBars();
    if (HasFatalFailure())
        return;
    const auto Open = [&] {
        QTest::mouseClick(bar->rotateTypeBtn, Qt::LeftButton);
        return WaitFor([&] { return view->menuRotate() && view->menuRotate()->isVisible(); });
    };
    const auto Escape = [&] {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : controller->view()->window(), Qt::Key_Escape);
    };
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"a choice", [&] { QTest::mouseClick(view->menuRotate()->rows().value(0), Qt::LeftButton); }},
        {"自由旋转 again", [&] { QTest::mouseClick(bar->rotateTypeBtn, Qt::LeftButton); }},
        {"Escape", Escape},
        {"a click in the side pane", [&] { QTest::mouseClick(controller->rightContainerView(), Qt::LeftButton); }},
        {"a view button", [&] { QTest::mouseClick(viewBar->frontSideBtn, Qt::LeftButton); }},
        {"目标位模拟 on", [&] { QTest::mouseClick(bar->targetDesignBtn, Qt::LeftButton); }},
        {"目标位模拟 off", [&] { QTest::mouseClick(bar->targetDesignBtn, Qt::LeftButton); }},
    };
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open());
        ASSERT_NE(view->menuRotate()->rows().value(0), nullptr);
        road();
        EXPECT_TRUE(WaitFor([&] { return !view->menuRotate(); })) << "the menu closed";
        qtwait::Settle(50); // a late reopening is given its chance
        EXPECT_EQ(view->menuRotate(), nullptr) << "and stays closed";
        if (std::string_view(name) == "目标位模拟 on") {
            EXPECT_TRUE(bar->model()->isChecked(RivelaAboveModel::TargetDesign));
        }
        if (view->menuRotate()) // the next road starts from a closed menu
            view->RemoveMenuRotate();
    }
    EXPECT_FALSE(bar->model()->isChecked(RivelaAboveModel::TargetDesign));
    ASSERT_TRUE(Open());
    screens::Save(*controller->view(), QStringLiteral("design-window-rotate-menu-open"));
    Escape();
    ASSERT_TRUE(WaitFor([&] { return !view->menuRotate(); }));

    // The step export started while the menu stands open (from the step bar's icon, as
    // its click gives it): the window's frames, taken as the export takes them, show
    // what lies under the menu, not the menu's white rows.
    auto* stepBar = qobject_cast<RivelaBelowPane*>(controller->treatStepToolBar()->widget());
    ASSERT_TRUE(stepBar && stepBar->stepBar());
    QWidget* window = controller->view()->window();
    struct Frames : RivelaStepExporter {
        void startExport() override { take(); }
        bool stopExportAtPath(const QString&) override
        {
            done = true;
            return false;
        }
        std::function<void()> take;
        bool done = false;
    };
    struct Frame {
        bool menuOpen;
        double white; // share of the menu's box
    };
    QList<Frame> taken;
    QRect menuBox;
    QvExporter exporter;
    Frames* frames = nullptr;
    stepBar->model().askSavePath = [](const QString&, std::function<void(const QString&)> confirmed) {
        confirmed(QStringLiteral("steps.gif"));
    };
    stepBar->model().makeExporter = [&]() -> std::unique_ptr<RivelaStepExporter> {
        auto made = std::make_unique<Frames>();
        made->take = [&] {
            const SmallMenu* menu = view->menuRotate();
            ASSERT_TRUE(exporter.captureWindow(window));
            const QImage frame(exporter.getArrImages().last());
            int white = 0;
            for (int y = menuBox.top(); y <= menuBox.bottom(); ++y)
                for (int x = menuBox.left(); x <= menuBox.right(); ++x)
                    white += frame.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
            taken.append({menu && menu->isVisible(), double(white) / (menuBox.width() * menuBox.height())});
        };
        frames = made.get();
        return made;
    };
    ASSERT_TRUE(Open());
    menuBox = QRect(view->menuRotate()->mapTo(window, QPoint(0, 0)), view->menuRotate()->size());
    const QImage shown = window->grab().toImage();
    EXPECT_EQ(shown.pixel(menuBox.center()), qRgb(255, 255, 255)) << "the menu's rows are white";
    stepBar->menuBarDidSelectIconAtIndex(*stepBar->stepBar(), 5);
    ASSERT_TRUE(WaitFor([&] { return frames && frames->done; })) << "the export ran to its end";
    ASSERT_EQ(taken.size(), kDemoSteps);
    for (qsizetype i = 0; i < taken.size(); ++i) {
        EXPECT_TRUE(taken[i].menuOpen) << "frame " << i;
        EXPECT_LT(taken[i].white, 0.5) << "frame " << i << " holds the menu";
    }
    EXPECT_TRUE(exporter.removeImages());
    Escape();
    ASSERT_TRUE(WaitFor([&] { return !view->menuRotate(); }));
}

// A case the reader refuses, opened after another (文件打开失败, 确定): the window shows
// no case and its tools act on none. Every box and button of the tool bar pressed then
// brings back no view, no pane and no step bar of the case before it, and leaves no box
// lit for the next case, which opens with the boxes the first one opened with.
TEST_F(DesignWindowBarsGL, AfterARefusedCaseTheToolsActOnNoneAndTheNextCaseOpensAsTheFirst)
{
    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    bar = qobject_cast<RivelaAbovePane*>(controller->getAbovePane());
    ASSERT_NE(bar, nullptr);
    const auto Lit = [&] {
        QStringList lit;
        for (int i = 0; i < RivelaAboveModel::kBoxCount; ++i)
            if (NSCheckBoxEx* box = bar->box(RivelaAboveModel::Box(i)); box && box->isChecked())
                lit << box->toolTip();
        return lit.join(QStringLiteral(", ")).toStdString();
    };
    const std::string opened = Lit();
    QStringList alerts;
    platform::SetAlertResponder([&](QMessageBox& box) {
        alerts << box.text();
        return 0; // 确定
    });
    Open(Case(kRVModelStepAnimation, 7001, "corrupt-nan-frame.OS"));
    ASSERT_EQ(alerts, QStringList({QStringLiteral("文件打开失败")}));
    ASSERT_EQ(RVModelManager::shared().currentDocument(), nullptr);
    const auto ShowsNoCase = [&] {
        QStringList shown;
        QWidget* window = controller->view();
        const std::pair<const char*, QWidget*> parts[] = {{"the 3-D view", controller->leftBox()},
                                                          {"the side panes", controller->rightContainerView()},
                                                          {"the step bar", controller->bottomBox()},
                                                          {"the tool bar", bar}};
        for (const auto& [name, part] : parts)
            if (part->isVisibleTo(window))
                shown << QString::fromUtf8(name);
        if (controller->heldRenderView())
            shown << QStringLiteral("a 3-D view is held");
        if (controller->getActivePane())
            shown << QStringLiteral("pane %1 is active").arg(controller->getActivePane()->GetID());
        return shown.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(ShowsNoCase(), "");
    QList<QWidget*> tools;
    for (int i = 0; i < RivelaAboveModel::kBoxCount; ++i)
        if (NSCheckBoxEx* box = bar->box(RivelaAboveModel::Box(i)))
            tools << box;
    tools << bar->menuRightBtn << bar->menuLeftBtn;
    for (QWidget* tool : tools) {
        SCOPED_TRACE(tool->toolTip().isEmpty() ? std::string("a menu button") : tool->toolTip().toStdString());
        Click(tool);
        qtwait::Settle(50); // what the press queued has run: nothing of the old case may come back
        EXPECT_EQ(ShowsNoCase(), "");
    }
    screens::Save(*controller->view(), QStringLiteral("design-window-refused-case-tools-pressed"));
    EXPECT_EQ(alerts.size(), 1) << alerts.join(", ").toStdString();

    Open(Case(kRVModelStepAnimation, 7004, "demo.OS"));
    EXPECT_EQ(Lit(), opened) << "a box left lit, or dark, by the presses without a case";
    EXPECT_GT(ToothInk(screens::Save(*controller->view(), QStringLiteral("design-window-after-refused-case")),
                       controller->leftBox()->geometry().translated(0, 64)),
              500);
}

} // namespace
