// SPDX-License-Identifier: GPL-3.0-or-later
// The whole design window at 700 x 400, 1024 x 600 and 1600 x 900, in each of its modes
// (one view, 分屏, bracket positioning, the revision editing and comparing, target
// design), with each side pane chosen as the doctor chooses it, by a click on its tab:
// no button over another, none over the teeth, the caption whole, in its view and under
// no button; » 更多 turns the tool bar's page with each side pane open; the gizmo's arrows
// on a tooth chosen by a double click drawn whole at every window size.
#include "ApprovalWindow.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMLayout.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RivelaDoc.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/design/bars/tests/ToolBarFaces.h"
#include "app/design/tests/TeethDrawn.h"
#include "app/panes/ApproveSchemeCompareView.h"
#include "app/panes/ApproveSchemePane.h"
#include "app/panes/DoctorRevisionView.h"
#include "app/panes/TargetDesignPane.h"
#include "app/shell/panes/InfoDlg.h"
#include "app/shell/panes/QvMenuBar.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVSwitchView.h"
#include "app/shell/widgets/RVToolBar.h"
#include "core/collision/QvSchemeRevision.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothBase.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxLine.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/QtScreens.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineF>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using qtwait::WaitFor;

constexpr QSize kSizes[] = {{700, 400}, {1024, 600}, {1600, 900}};

QString SizeName(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

class DesignWindowSizesGL : public steptest::DesignWindowGL {
protected:
    RivelaView* View() const { return controller->heldRenderView(); }
    // The window shown at the largest size with the case open (the approval case, or the
    // demo), and its tool bar.
    void OpenAtLargest(bool approval)
    {
        ASSERT_NO_FATAL_FAILURE(ShowWindow(kSizes[2]));
        ASSERT_NO_FATAL_FAILURE(OpenCase(approval));
        bar = qobject_cast<RivelaAbovePane*>(controller->getAbovePane());
        ASSERT_NE(bar, nullptr);
    }
    RivelaAbovePane* bar = nullptr;

    // The height the main window's menu bar takes off the top of its client: 23 px on a
    // doctor's Chinese system, whose fonts this test's locale may draw lower.
    static int DoctorsMenuHeight()
    {
        QMenuBar menus;
        menus.addMenu(QStringLiteral("Rivela"));
        return std::max(23, menus.sizeHint().height());
    }

    // The part of a widget its ancestors leave on screen, in the root's pixels (the root is
    // the window).
    static QRect OnScreen(const QWidget& widget) { return barstest::OnScreen(widget); }
    static QString NameOf(const QWidget* w)
    {
        QString name = w->toolTip();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && name.isEmpty())
            name = button->text();
        if (name.isEmpty() && qobject_cast<const QvPane*>(w))
            name = QStringLiteral("the section's strip");
        return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
    }

    // Waits until the window has laid out what is set now: what was posted has run, the 3-D
    // view has drawn a frame, and what that frame queued (the view bar following the views)
    // has run.
    [[nodiscard]] ::testing::AssertionResult Settled()
    {
        QCoreApplication::sendPostedEvents();
        RivelaView* view = View();
        if (!view || !view->isVisible())
            return ::testing::AssertionSuccess();
        int frames = 0;
        const QMetaObject::Connection counting =
            QObject::connect(view, &QOpenGLWidget::frameSwapped, [&] { ++frames; });
        view->update();
        const ::testing::AssertionResult drawn = WaitFor([&] { return frames > 0; });
        QObject::disconnect(counting);
        QCoreApplication::sendPostedEvents();
        return drawn;
    }
    // A click where the doctor clicks: the window finds the widget under the pointer.
    void ClickAt(QPoint inRoot)
    {
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, Qt::NoModifier, inRoot);
        QCoreApplication::processEvents();
    }
    void Click(QWidget* widget) { ClickAt(OnScreen(*widget).center()); }
    [[nodiscard]] ::testing::AssertionResult Resize(QSize window)
    {
        root->resize(RootFor(window));
        if (!WaitFor([&] { return root->size() == RootFor(window); }))
            return ::testing::AssertionFailure() << "the window never took its size";
        return Settled();
    }

    // The side pane chosen by a click on its tab in the column's icon strip.
    [[nodiscard]] ::testing::AssertionResult ChooseSidePane(int id)
    {
        QvPane* pane = controller->rightHost().GetPaneByID(id);
        if (!pane)
            return ::testing::AssertionFailure() << "the case offers no pane " << id;
        QvMenuBar* tabs = controller->paneMenuBar();
        QPoint at(-1, -1);
        for (int y = 0; y < tabs->height() && at.x() < 0; y += 4)
            for (int x = 0; x < tabs->width() && at.x() < 0; x += 4)
                if (tabs->indexOfPoint(QPointF(x, y)) == pane->m_segCtrlIndex)
                    at = QPoint(x, y);
        if (at.x() < 0)
            return ::testing::AssertionFailure() << "pane " << id << " has no tab to click";
        ClickAt(tabs->mapTo(root, at));
        if (!WaitFor([&] { return controller->getActivePane() && controller->getActivePane()->GetID() == id; }))
            return ::testing::AssertionFailure() << "its tab did not choose pane " << id;
        return Settled();
    }

    // Where the view draws the teeth of the scheme it shows, as it last drew them (each
    // tooth's box at its drawn placement, projected), within the view's box; in the view's
    // pixels, y down.
    QRect TeethDrawn(const QvView& each) const
    {
        RivelaView* view = View();
        const double ratio = view->devicePixelRatioF();
        std::int32_t vp[4];
        each.GetViewport(vp);
        const QRect box = QRectF(vp[0] / ratio, view->height() - (vp[1] + vp[3]) / ratio, vp[2] / ratio,
                                 vp[3] / ratio)
                              .toAlignedRect();
        QvScheme* scheme = RVDMDrawStatus::shared().schemeWithViewId(each.GetID());
        if (!scheme)
            scheme = RVModelManager::shared().currentDocument()->currentScheme();
        return scheme ? designtest::TeethDrawn(each, *scheme, view->height(), ratio) & box : QRect();
    }

    // A point where the view's own picking finds the tooth and the active view draws its
    // crown (its centre, or a millimetre or two along its width), in GL window pixels (y
    // up); none when there is no such point.
    std::optional<QvGDIPoint> CrownPoint(int fdi) const
    {
        RivelaView* view = View();
        QvTooth* tooth = view->getModel() ? view->getModel()->FindTooth(fdi) : nullptr;
        QvView* active = QvViewManager::Instance()->GetActiveView();
        if (!tooth || !active)
            return std::nullopt;
        QvMatrix placed(4, 4);
        placed.SetIdentity();
        if (const QvViewDrawInfo::MatrixMap* all = active->GetDrawInfo()->FindEntityMatrices(tooth))
            if (const auto it = all->find(false); it != all->end())
                placed = it->second;
        const QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
        for (const double along : {0.0, -1.0, 1.0, -2.0, 2.0}) {
            const QvPoint crown = tooth->GetCenterExcludingRoot() + tooth->GetFrame()->m_dirX * along;
            const QvPoint w = render->ProjectToWindow(active, placed * crown);
            const QvGDIPoint at(int(std::lround(w[0])), int(std::lround(w[1])));
            view->makeCurrent();
            const bool hit = QvRenderStatus::Instance()->GetSelector()->Pick(at).m_pObject == tooth;
            view->doneCurrent();
            if (hit)
                return at;
        }
        return std::nullopt;
    }
    // Whether the view's own picking finds the tooth where the active view draws its crown.
    bool PicksTooth(int fdi) const { return CrownPoint(fdi).has_value(); }

    // What is wrong with the window as it shows: two buttons over each other, a view whose
    // teeth it cannot find, a button over the teeth, the caption cut, under a button or
    // over bracket positioning's side views.
    // Empty when it reads whole.
    std::string Faults() const
    {
        QStringList faults;
        QList<const QWidget*> buttons;
        // A switch is one control of two segments; the section's strip is one with its slider.
        const QWidget* strip = View() ? View()->sectionPane() : nullptr;
        for (const QWidget* w : root->findChildren<QWidget*>())
            if ((qobject_cast<const QAbstractButton*>(w) || qobject_cast<const NSButtonEx*>(w)
                 || qobject_cast<const RVSwitchView*>(w) || (strip && w == strip))
                && !qobject_cast<const RVSwitchView*>(w->parentWidget()) && w->isVisible()
                && w->window() == root->window() && !OnScreen(*w).isEmpty())
                buttons.append(w);
        for (qsizetype i = 0; i < buttons.size(); ++i)
            for (qsizetype j = i + 1; j < buttons.size(); ++j)
                if (!buttons[i]->isAncestorOf(buttons[j]) && !buttons[j]->isAncestorOf(buttons[i])
                    && OnScreen(*buttons[i]).intersects(OnScreen(*buttons[j])))
                    faults << QStringLiteral("%1 over %2").arg(NameOf(buttons[i]), NameOf(buttons[j]));
        RivelaView* view = View();
        if (!view || !view->isVisible())
            return faults.join(QStringLiteral("; ")).toStdString();
        const QPoint origin = view->mapTo(root, QPoint(0, 0));
        QvViewManager& views = *QvViewManager::Instance();
        for (const QvView* each : views.GetViews()) {
            const QRect teeth = TeethDrawn(*each).translated(origin);
            // Nothing found to lie over would pass every check below. Bracket positioning's
            // side views show the chosen tooth alone, none before one is chosen.
            const bool sideView = QvRenderStatus::Instance()->GetRender()->IsBracketLayout() && each->GetID() != 0;
            if (teeth.isEmpty() && !sideView)
                faults << QStringLiteral("no teeth drawn in view %1").arg(each->GetID());
            for (const QWidget* b : buttons)
                if (OnScreen(*b).intersects(teeth))
                    faults << QStringLiteral("%1 over the teeth of view %2").arg(NameOf(b)).arg(each->GetID());
        }
        const QLabel* caption = view->bottomLabel();
        const QRect captionAt = InRoot(caption);
        if (!caption->isVisible() || OnScreen(*caption) != captionAt)
            faults << QStringLiteral("the caption cut to %1 of %2 px").arg(OnScreen(*caption).width()).arg(captionAt.width());
        if (caption->heightForWidth(caption->width()) > caption->height())
            faults << QStringLiteral("the caption's text cut in %1 x %2").arg(caption->width()).arg(caption->height());
        for (const QWidget* b : buttons)
            if (OnScreen(*b).intersects(captionAt))
                faults << QStringLiteral("%1 over the caption").arg(NameOf(b));
        if (QvRenderStatus::Instance()->GetRender()->IsBracketLayout() && views.GetViewCount() == 4)
            for (const QvView* side : views.GetViews()) {
                std::int32_t vp[4];
                side->GetViewport(vp);
                if (side->GetID() != 0 && vp[0] / view->devicePixelRatioF() < caption->geometry().right())
                    faults << QStringLiteral("the caption over side view %1").arg(side->GetID());
            }
        return faults.join(QStringLiteral("; ")).toStdString();
    }

    // The revision's buttons as the approval pane shows them.
    ApproveSchemePane* Approval() const
    {
        return qobject_cast<ApproveSchemePane*>(controller->rightHost().GetPaneByID(11));
    }
    ApproveSchemeCompareView* CompareBar() const
    {
        return qobject_cast<ApproveSchemeCompareView*>(View()->compareView());
    }
};

// The approval case RV2024-0002 at each size, in the one view, 分屏 and bracket positioning
// with each of its side panes chosen, then in the revision as "+ 新的方案" opens it,
// editing and comparing.
TEST_F(DesignWindowSizesGL, NoButtonLiesOverAnotherOrOverTheTeethInAnyModeOrSidePane)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(true));
    RivelaView* view = View();
    ASSERT_NE(view, nullptr);
    auto* viewBar = dynamic_cast<RVDMSubToolBar*>(view->subToolBar()->widget());
    ASSERT_NE(viewBar, nullptr);
    QvViewManager& views = *QvViewManager::Instance();
    const struct {
        const char* name;
        std::function<void()> enter, leave;
        unsigned viewCount;
    } modes[] = {
        {"one view", [] {}, [] {}, 1},
        {"分屏", [&] { Click(viewBar->viewTypeBtn); }, [&] { Click(viewBar->viewTypeBtn); }, 2},
        // What the bracket pane's opening lays out.
        {"bracket positioning", [] { RVDMViewHandle::toBracketView(); }, [] { RVDMViewHandle::toOneCompView(); }, 4},
    };
    for (const QSize size : kSizes) {
        ASSERT_TRUE(Resize(size));
        for (const auto& mode : modes) {
            mode.enter();
            ASSERT_EQ(views.GetViewCount(), mode.viewCount) << mode.name;
            for (const int pane : {6, 7, 8, 11}) {
                SCOPED_TRACE(testing::Message() << SizeName(size).toStdString() << ", " << mode.name << ", pane " << pane);
                ASSERT_TRUE(ChooseSidePane(pane));
                EXPECT_EQ(Faults(), "");
                if (bar->menuLeftBtn->isVisible()) {
                    EXPECT_EQ(bar->menuLeftBtn->toolTip(), QStringLiteral("侧栏全屏"));
                }
                if (size != kSizes[2] && (pane == 8 || mode.viewCount == 4))
                    screens::Save(*root, QStringLiteral("design-window-%1-%2-pane-%3")
                                             .arg(SizeName(size), QString::number(mode.viewCount))
                                             .arg(pane));
            }
            mode.leave();
        }
        ASSERT_EQ(views.GetViewCount(), 1u);

        // The revision, from the approval pane's "+ 新的方案".
        SCOPED_TRACE(SizeName(size).toStdString() + ", the revision");
        ASSERT_TRUE(ChooseSidePane(11));
        ApproveSchemePane* approval = Approval();
        ASSERT_TRUE(WaitFor([&] { return approval->createBtn()->isVisible(); })) << "the pane offers no new plan";
        Click(approval->createBtn());
        ASSERT_TRUE(WaitFor([&] { return approval->editingScheme() && CompareBar() && CompareBar()->isVisible(); }));
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Faults(), "") << "editing";
        screens::Save(*root, QStringLiteral("design-window-%1-revision").arg(SizeName(size)));
        Click(CompareBar()->startCompareBtn());
        ASSERT_TRUE(CompareBar()->areCompared()) << "与原始方案对比 took no click";
        ASSERT_TRUE(Settled());
        EXPECT_EQ(views.GetViewCount(), 2u);
        EXPECT_EQ(Faults(), "") << "comparing";
        screens::Save(*root, QStringLiteral("design-window-%1-revision-compared").arg(SizeName(size)));
        Click(CompareBar()->backBtn());
        ASSERT_FALSE(CompareBar()->areCompared()) << "返回 took no click";
        auto* revision = dynamic_cast<DoctorRevisionView*>(approval->createNewSchemeView());
        ASSERT_NE(revision, nullptr);
        revision->cancelAction();
        ASSERT_TRUE(WaitFor([&] { return !approval->editingScheme() && !CompareBar(); })) << "the revision left";
        ASSERT_TRUE(Settled());
    }
}

// The revision, editing and comparing, with the side pane open and folded, at the small
// screens and two larger: each view keeps the height the window leaves it (the whole 3-D
// view below a view bar in rows), and frames the teeth at a size to work on under no
// control; folding the side pane never takes room away.
TEST_F(DesignWindowSizesGL, TheRevisionsViewsKeepTheirRoomAndFrameTheTeethClearOfTheControls)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(true));
    RivelaView* view = View();
    ASSERT_NE(view, nullptr);
    QWidget* viewBar = view->subToolBar()->widget();
    QvViewManager& views = *QvViewManager::Instance();
    const double ratio = view->devicePixelRatioF();
    // The smallest teeth of any view, and of the views' heights, per mode.
    struct Seen {
        int teethWidth = 0, viewHeight = 0;
    };
    const auto Check = [&](const char* mode) {
        Seen seen{INT_MAX, INT_MAX};
        EXPECT_EQ(Faults(), "") << mode;
        // A view bar in rows is a block over the top; one row floats over the view.
        const int room = view->height()
                         - (viewBar->isVisible() && viewBar->height() > viewBar->sizeHint().height()
                                ? viewBar->geometry().bottom() + 1
                                : 0);
        for (const QvView* each : views.GetViews()) {
            std::int32_t vp[4];
            each->GetViewport(vp);
            const int width = int(vp[2] / ratio), height = int(vp[3] / ratio);
            EXPECT_GE(height, room - 1) << mode << ": view " << each->GetID() << " of " << room << " px";
            const QRect teeth = TeethDrawn(*each);
            // The arch at least a sixth as wide as the view's smaller side, never a few pixels.
            EXPECT_GE(teeth.width() * 6, std::min(width, height)) << mode << ": teeth of view " << each->GetID() << " "
                                                << teeth.width() << " x " << teeth.height() << " in " << width
                                                << " x " << height;
            seen.teethWidth = std::min(seen.teethWidth, teeth.width());
            seen.viewHeight = std::min(seen.viewHeight, height);
        }
        return seen;
    };
    for (const QSize size : {QSize(700, 400), QSize(800, 400), QSize(1024, 400), QSize(1024, 600), QSize(1366, 768)}) {
        SCOPED_TRACE(SizeName(size).toStdString());
        ASSERT_TRUE(Resize(size));
        ASSERT_TRUE(ChooseSidePane(11));
        ApproveSchemePane* approval = Approval();
        ASSERT_TRUE(WaitFor([&] { return approval->createBtn()->isVisible(); })) << "the pane offers no new plan";
        Click(approval->createBtn());
        ASSERT_TRUE(WaitFor([&] { return approval->editingScheme() && CompareBar() && CompareBar()->isVisible(); }));
        Seen open[2];
        for (const bool folded : {false, true}) {
            SCOPED_TRACE(folded ? "side pane folded" : "side pane open");
            if (folded) {
                ASSERT_EQ(bar->menuRightBtn->toolTip(), QStringLiteral("隐藏侧栏"));
                Click(bar->menuRightBtn);
                ASSERT_TRUE(WaitFor([&] { return !controller->layout().isExist(RVDMLayout::kRight); }));
            }
            ASSERT_TRUE(Settled());
            const Seen editing = Check("editing");
            EXPECT_TRUE(PicksTooth(11)) << "a click where 11 is drawn finds another tooth or none";
            if (size.height() == 400) {
                // Too low for the plan's places, stacked at the left: the three buttons
                // take the least room, one row beside each other.
                QList<int> tops;
                for (const QWidget* control : CompareBar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (control->isVisible())
                        tops << control->y();
                ASSERT_EQ(tops.size(), 3) << "与原始方案对比, 撤销 and 重置 show";
                EXPECT_TRUE(tops.count(tops.first()) == 3) << "the buttons in rows at " << tops[0] << ", " << tops[1]
                                                           << ", " << tops[2];
            }
            screens::Save(*root, QStringLiteral("revision-%1-%2-editing").arg(SizeName(size), folded ? "folded" : "open"));
            Click(CompareBar()->startCompareBtn());
            ASSERT_TRUE(CompareBar()->areCompared()) << "与原始方案对比 took no click";
            ASSERT_TRUE(Settled());
            ASSERT_EQ(views.GetViewCount(), 2u);
            const Seen comparing = Check("comparing");
            screens::Save(*root, QStringLiteral("revision-%1-%2-compared").arg(SizeName(size), folded ? "folded" : "open"));
            Click(CompareBar()->backBtn());
            ASSERT_FALSE(CompareBar()->areCompared()) << "返回 took no click";
            if (!folded) {
                open[0] = editing;
                open[1] = comparing;
                continue;
            }
            const Seen seen[2] = {editing, comparing};
            for (int mode = 0; mode < 2; ++mode) {
                EXPECT_GE(seen[mode].viewHeight, open[mode].viewHeight) << "folding took height, mode " << mode;
                EXPECT_GE(seen[mode].teethWidth, open[mode].teethWidth) << "folding made the teeth smaller, mode " << mode;
            }
        }
        Click(bar->menuRightBtn);
        ASSERT_TRUE(WaitFor([&] { return controller->layout().isExist(RVDMLayout::kRight); })) << "显示侧栏";
        auto* revision = dynamic_cast<DoctorRevisionView*>(approval->createNewSchemeView());
        ASSERT_NE(revision, nullptr);
        revision->cancelAction();
        ASSERT_TRUE(WaitFor([&] { return !approval->editingScheme() && !CompareBar(); })) << "the revision left";
        ASSERT_TRUE(Settled());
    }
}

// Comparing in windows as short as a doctor's get, the design window under the main
// window's menu bar and tab bar: at 700 and 800 x 400, and in the client a 700 x 400 screen
// leaves under a title bar. No arch under the caption's text, each as high as a doctor
// can read it from 800 px wide, and every button of the view bar where the pointer
// reaches it, whether the side pane is open or folded.
TEST_F(DesignWindowSizesGL, ComparingInAShortWindowShowsTheTeethAndLeavesTheViewBarFree)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(true));
    RivelaView* view = View();
    ASSERT_NE(view, nullptr);
    QWidget* viewBar = view->subToolBar()->widget();
    QvViewManager& views = *QvViewManager::Instance();
    const double ratio = view->devicePixelRatioF();
    const int menuHeight = DoctorsMenuHeight();
    // What covers the view bar's buttons: each must be what a click at its middle finds.
    const auto BarCovered = [&] {
        QStringList covered;
        for (QWidget* button : viewBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!button->isVisible())
                continue;
            const QPoint middle = button->mapTo(root, button->rect().center());
            QWidget* found = root->childAt(middle);
            if (found != button && !button->isAncestorOf(found))
                covered << QStringLiteral("%1 under %2").arg(NameOf(button), found ? NameOf(found) : "nothing");
        }
        return covered.join(QStringLiteral("; ")).toStdString();
    };
    const struct {
        QSize client;
        bool wholeFaults; // false where the controls leave the teeth no room at all
    } rows[] = {{{700, 400}, true}, {{800, 400}, true}, {{698, 375}, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE("client " + SizeName(row.client).toStdString());
        const QSize size(row.client.width(), row.client.height() - RVToolBar::kHeight - menuHeight);
        root->resize(size);
        ASSERT_TRUE(WaitFor([&] { return root->size() == size; }));
        ASSERT_TRUE(ChooseSidePane(11));
        ApproveSchemePane* approval = Approval();
        ASSERT_TRUE(WaitFor([&] { return approval->createBtn()->isVisible(); })) << "the pane offers no new plan";
        Click(approval->createBtn());
        ASSERT_TRUE(WaitFor([&] { return approval->editingScheme() && CompareBar() && CompareBar()->isVisible(); }));
        for (const bool folded : {false, true}) {
            SCOPED_TRACE(folded ? "side pane folded" : "side pane open");
            if (folded) {
                Click(bar->menuRightBtn);
                ASSERT_TRUE(WaitFor([&] { return !controller->layout().isExist(RVDMLayout::kRight); }));
            }
            ASSERT_TRUE(Settled());
            Click(CompareBar()->startCompareBtn());
            ASSERT_TRUE(CompareBar()->areCompared()) << "与原始方案对比 took no click";
            ASSERT_TRUE(Settled());
            ASSERT_EQ(views.GetViewCount(), 2u);
            screens::Save(*root, QStringLiteral("compare-client-%1-%2")
                                     .arg(SizeName(row.client), folded ? "folded" : "open"));
            EXPECT_EQ(BarCovered(), "");
            if (row.wholeFaults) {
                EXPECT_EQ(Faults(), "");
            }
            const QRect caption = InRoot(view->bottomLabel());
            const QPoint origin = view->mapTo(root, QPoint(0, 0));
            for (const QvView* each : views.GetViews()) {
                std::int32_t vp[4];
                each->GetViewport(vp);
                const int width = int(vp[2] / ratio), height = int(vp[3] / ratio);
                const QRect teeth = TeethDrawn(*each).translated(origin);
                EXPECT_FALSE(teeth.intersects(caption)) << "the arch of view " << each->GetID() << " under the caption";
                // As high as a doctor reads it, and a quarter of the view where that is more.
                if (row.client.width() >= 800) {
                    EXPECT_GE(teeth.height(), std::max(30, std::min(width, height) / 4))
                        << "the arch of view " << each->GetID() << " " << teeth.width() << " x " << teeth.height()
                        << " in " << width << " x " << height;
                }
            }
            Click(CompareBar()->backBtn());
            ASSERT_FALSE(CompareBar()->areCompared()) << "返回 took no click";
        }
        Click(bar->menuRightBtn);
        ASSERT_TRUE(WaitFor([&] { return controller->layout().isExist(RVDMLayout::kRight); })) << "显示侧栏";
        auto* revision = dynamic_cast<DoctorRevisionView*>(approval->createNewSchemeView());
        ASSERT_NE(revision, nullptr);
        revision->cancelAction();
        ASSERT_TRUE(WaitFor([&] { return !approval->editingScheme() && !CompareBar(); })) << "the revision left";
        ASSERT_TRUE(Settled());
    }
}

// Target design on the demo case at each size, with 分步信息 chosen before and after it.
TEST_F(DesignWindowSizesGL, TargetDesignLeavesNoButtonOverAnotherOrOverTheTeeth)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(false));
    for (const QSize size : kSizes) {
        SCOPED_TRACE(SizeName(size).toStdString());
        ASSERT_TRUE(Resize(size));
        ASSERT_TRUE(ChooseSidePane(8));
        EXPECT_EQ(Faults(), "") << "分步信息";
        for (int turn = 0; turn < RivelaAboveModel::kBoxCount && !bar->targetDesignBtn->isVisible(); ++turn)
            Click(bar->overflowBtn);
        Click(bar->targetDesignBtn);
        ASSERT_TRUE(WaitFor([&] { return controller->getActivePane() && controller->getActivePane()->GetID() == 9; }))
            << "目标位模拟 opened no target design";
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Faults(), "") << "target design";
        screens::Save(*root, QStringLiteral("design-window-%1-target-design").arg(SizeName(size)));
        Click(bar->targetDesignBtn);
        ASSERT_TRUE(WaitFor([&] { return controller->getActivePane() && controller->getActivePane()->GetID() != 9; }));
        ASSERT_TRUE(Settled());
    }
}

// At the widths where the tool bar's row is paged, a click on » 更多 where it shows turns
// the page with each side pane open (the full-screen button of 分步信息 and 矫治说明
// shows after the row was laid out), and leaves the side pane as it was.
TEST_F(DesignWindowSizesGL, ThePageButtonTurnsThePageWithEachSidePaneOpen)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(true));
    const auto ShownBoxes = [&] {
        QStringList shown;
        for (const NSButtonEx* control : bar->stackView->findChildren<NSButtonEx*>(Qt::FindDirectChildrenOnly))
            if (control->isVisible())
                shown << control->toolTip();
        return shown.join(QLatin1Char(' ')).toStdString();
    };
    for (const QSize size : {QSize(700, 400), QSize(900, 600)}) {
        ASSERT_TRUE(Resize(size));
        for (const int pane : {6, 7, 8, 11}) {
            SCOPED_TRACE(testing::Message() << SizeName(size).toStdString() << ", pane " << pane);
            ASSERT_TRUE(ChooseSidePane(pane));
            ASSERT_TRUE(bar->overflowBtn->isVisible()) << "the row is not paged";
            const std::string first = ShownBoxes();
            Click(bar->overflowBtn);
            EXPECT_NE(ShownBoxes(), first) << "» 更多 turned no page";
            EXPECT_TRUE(controller->layout().isExist(RVDMLayout::kLeft | RVDMLayout::kRight))
                << "the click hid the 3-D view or the side pane";
            for (int turn = 0; turn < RivelaAboveModel::kBoxCount && ShownBoxes() != first; ++turn)
                Click(bar->overflowBtn);
            ASSERT_EQ(ShownBoxes(), first) << "the pages come back to the first";
        }
    }
}

// The revision in a window as the doctor has it, its menu bar included, and what floats
// over its views.
class RevisionFramingGL : public DesignWindowSizesGL {
protected:
    // The design window as a main window of that size holds it: below its menu bar and its
    // tab bar.
    [[nodiscard]] ::testing::AssertionResult ResizeAsDoctors(QSize window)
    {
        const QSize size = RootFor(window) - QSize(0, DoctorsMenuHeight());
        root->resize(size);
        if (!WaitFor([&] { return root->size() == size; }))
            return ::testing::AssertionFailure() << "the window never took its size";
        return Settled();
    }
    // "+ 新的方案" on the approval pane.
    void StartRevision()
    {
        ASSERT_TRUE(ChooseSidePane(11));
        ApproveSchemePane* approval = Approval();
        ASSERT_TRUE(WaitFor([&] { return approval->createBtn()->isVisible(); })) << "the pane offers no new plan";
        Click(approval->createBtn());
        ASSERT_TRUE(WaitFor([&] { return approval->editingScheme() && CompareBar() && CompareBar()->isVisible(); }));
        ASSERT_TRUE(Settled());
    }
    void EndRevision()
    {
        ApproveSchemePane* approval = Approval();
        auto* revision = dynamic_cast<DoctorRevisionView*>(approval->createNewSchemeView());
        ASSERT_NE(revision, nullptr);
        revision->cancelAction();
        ASSERT_TRUE(WaitFor([&] { return !approval->editingScheme() && !CompareBar(); })) << "the revision left";
        ASSERT_TRUE(Settled());
    }
    // 隐藏侧栏 or 显示侧栏, as the tool bar's button offers it.
    void FoldSidePane(bool fold)
    {
        if (controller->layout().isExist(RVDMLayout::kRight) == !fold)
            return;
        ASSERT_EQ(bar->menuRightBtn->toolTip(), fold ? QStringLiteral("隐藏侧栏") : QStringLiteral("显示侧栏"));
        Click(bar->menuRightBtn);
        ASSERT_TRUE(WaitFor([&] { return controller->layout().isExist(RVDMLayout::kRight) == !fold; }));
        ASSERT_TRUE(Settled());
    }
    // 与原始方案对比 or 返回.
    void Compare(bool on)
    {
        if (CompareBar()->areCompared() == on)
            return;
        Click(on ? CompareBar()->startCompareBtn() : CompareBar()->backBtn());
        ASSERT_EQ(CompareBar()->areCompared(), on) << (on ? "与原始方案对比" : "返回") << " took no click";
        ASSERT_TRUE(Settled());
    }
    // 截面 ticked or unticked on the tool bar, its page turned to it where the row is paged.
    void ShowSection(bool on)
    {
        for (int turn = 0; turn < RivelaAboveModel::kBoxCount && !bar->showSectionBtn->isVisible(); ++turn)
            Click(bar->overflowBtn);
        ASSERT_TRUE(bar->showSectionBtn->isVisible()) << "截面 is on no page";
        if (bar->showSectionBtn->isChecked() != on)
            Click(bar->showSectionBtn);
        ASSERT_TRUE(WaitFor([&] { return (View()->sectionPane() && View()->sectionPane()->isVisible()) == on; }))
            << "截面 " << (on ? "showed no slider" : "left its slider");
        ASSERT_TRUE(Settled());
    }

    // What floats over the 3-D view: the compare bar's shown buttons and switches, the
    // view-direction bar and the section's slider, each whole; in the view's pixels.
    std::vector<std::pair<QString, QRect>> Floating() const
    {
        RivelaView* view = View();
        std::vector<std::pair<QString, QRect>> out;
        if (ApproveSchemeCompareView* compare = CompareBar())
            for (const QWidget* control : compare->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (control->isVisible())
                    out.emplace_back(NameOf(control), QRect(control->mapTo(view, QPoint(0, 0)), control->size()));
        if (const QWidget* viewBar = view->subToolBar()->widget(); viewBar->isVisible())
            out.emplace_back(QStringLiteral("the view bar"), QRect(viewBar->mapTo(view, QPoint(0, 0)), viewBar->size()));
        if (const QWidget* strip = view->sectionPane(); strip && strip->isVisible())
            out.emplace_back(QStringLiteral("the section's slider"),
                             QRect(strip->mapTo(view, QPoint(0, 0)), strip->size()));
        if (const QLabel* caption = view->bottomLabel(); caption->isVisible())
            out.emplace_back(QStringLiteral("the caption"), caption->geometry());
        return out;
    }

    // What floats nearer the teeth as each view draws them than 2 px (the framing keeps
    // them 4 px clear of every control; a pixel of rounding either way leaves 2), and a
    // view whose teeth are not found. Empty when every view keeps its teeth clear.
    std::string ClearanceFaults() const
    {
        QStringList faults;
        const auto floating = Floating();
        for (const QvView* each : QvViewManager::Instance()->GetViews()) {
            const QRect teeth = TeethDrawn(*each);
            if (teeth.isEmpty()) {
                faults << QStringLiteral("no teeth drawn in view %1").arg(each->GetID());
                continue;
            }
            for (const auto& [control, at] : floating) {
                // Pixels between them across and along; the larger is how far apart they are.
                const int across = std::max(at.left() - teeth.right() - 1, teeth.left() - at.right() - 1);
                const int along = std::max(at.top() - teeth.bottom() - 1, teeth.top() - at.bottom() - 1);
                if (std::max(across, along) < 2)
                    faults << QStringLiteral("%1 %2 px from the teeth of view %3 (%4,%5 %6x%7)")
                                  .arg(control)
                                  .arg(std::max(across, along))
                                  .arg(each->GetID())
                                  .arg(teeth.x())
                                  .arg(teeth.y())
                                  .arg(teeth.width())
                                  .arg(teeth.height());
            }
        }
        return faults.join(QStringLiteral("; ")).toStdString();
    }

    // The view bar's button of that name, turned by a click where the doctor clicks it.
    void Turn(const QString& direction)
    {
        NSButtonEx* button = nullptr;
        for (NSButtonEx* each : View()->subToolBar()->widget()->findChildren<NSButtonEx*>())
            if (each->toolTip() == direction)
                button = each;
        ASSERT_NE(button, nullptr) << "the view bar has no " << direction.toStdString();
        ASSERT_TRUE(button->isVisible()) << direction.toStdString() << " is not shown";
        Click(button);
        ASSERT_TRUE(Settled());
    }

    // A double click where the editing view draws the middle of one of these teeth's crown
    // (the first that the plain framing would draw elsewhere), in a view framed otherwise
    // than plainly: the revision chooses that very tooth, so the pick follows the framing.
    void ChoosesTheToothUnderThePointer(std::initializer_list<int> fdis)
    {
        RivelaView* view = View();
        QvView* active = QvViewManager::Instance()->GetActiveView();
        ASSERT_NE(active, nullptr);
        std::int32_t vp[4], fit[4];
        active->GetViewport(vp);
        active->GetFit(fit);
        const bool moved = std::abs((fit[0] + fit[2] / 2.0) - (vp[0] + vp[2] / 2.0)) > 10
                           || std::abs((fit[1] + fit[3] / 2.0) - (vp[1] + vp[3] / 2.0)) > 10;
        ASSERT_TRUE(active->HasFit() && (std::min(fit[2], fit[3]) < std::min(vp[2], vp[3]) - 10 || moved))
            << "the view is framed plainly: no test of the pick";
        // Device pixels, y up: where the plain framing draws what the view draws at p.
        const double side = std::min(fit[2], fit[3]), plainSide = std::min(vp[2], vp[3]);
        const auto Plain = [&](double x, double y) {
            return QPointF(vp[0] + vp[2] / 2.0 + (x - (fit[0] + fit[2] / 2.0)) * plainSide / side,
                           vp[1] + vp[3] / 2.0 + (y - (fit[1] + fit[3] / 2.0)) * plainSide / side);
        };
        const QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
        for (const int fdi : fdis) {
            QvTooth* tooth = view->getModel() ? view->getModel()->FindTooth(fdi) : nullptr;
            if (!tooth || active->GetDrawInfo()->IsEntityHidden(tooth))
                continue;
            QvMatrix placed(4, 4);
            placed.SetIdentity();
            if (const QvViewDrawInfo::MatrixMap* all = active->GetDrawInfo()->FindEntityMatrices(tooth))
                if (const auto it = all->find(false); it != all->end())
                    placed = it->second;
            const QvPoint w = render->ProjectToWindow(active, placed * tooth->GetCenterExcludingRoot());
            // The tooth as the plain framing would draw it.
            QRectF plain;
            for (const QvVertex& vertex : tooth->m_vertices) {
                const QvPoint at = render->ProjectToWindow(active, placed * vertex.m_point);
                plain |= QRectF(Plain(at[0], at[1]), QSizeF(1e-9, 1e-9));
            }
            if (plain.adjusted(-2, -2, 2, 2).contains(QPointF(w[0], w[1])))
                continue;
            const QvGDIPoint at(int(std::lround(w[0])), int(std::lround(w[1])));
            const double ratio = view->devicePixelRatioF();
            const QPoint inRoot = view->mapTo(root, QPointF(at.x / ratio, view->height() - at.y / ratio).toPoint());
            QTest::mouseDClick(root->windowHandle(), Qt::LeftButton, Qt::NoModifier, inRoot);
            QCoreApplication::processEvents();
            auto* revision = dynamic_cast<DoctorRevisionView*>(Approval()->createNewSchemeView());
            ASSERT_NE(revision, nullptr);
            const QvTreatStep* chosen = revision->revision().Selected();
            ASSERT_NE(chosen, nullptr) << "the double click on " << fdi << " chose no tooth";
            EXPECT_EQ(chosen->m_pTooth, tooth) << "the double click on " << fdi << " chose "
                                               << (chosen->m_pTooth ? chosen->m_pTooth->GetPositionFdi() : 0);
            ASSERT_TRUE(Settled());
            return;
        }
        FAIL() << "no tooth of those drawn where the plain framing draws another";
    }

    // A view's rectangle, the teeth as it draws them, and where its plain framing (the
    // projection's square spanning the viewport's smaller side about its middle) would draw
    // them: the drawn teeth moved and scaled with the square they are framed in. The view's
    // pixels, y down.
    struct Framed {
        QRectF view, teeth, plain;
    };
    Framed FramedIn(const QvView& each) const
    {
        RivelaView* view = View();
        const double ratio = view->devicePixelRatioF(), height = view->height();
        std::int32_t vp[4], fit[4];
        each.GetViewport(vp);
        each.GetFit(fit);
        // Device pixels, y up, to the view's.
        const auto Logical = [&](double x, double y) { return QPointF(x / ratio, height - y / ratio); };
        const QRectF box(Logical(vp[0], vp[1] + vp[3]), Logical(vp[0] + vp[2], vp[1]));
        const QRectF frame(Logical(fit[0], fit[1] + fit[3]), Logical(fit[0] + fit[2], fit[1]));
        const double scale = std::min(box.width(), box.height()) / std::min(frame.width(), frame.height());
        const QRectF teeth = TeethDrawn(each);
        QRectF plain(QPointF(), teeth.size() * scale);
        plain.moveCenter(box.center() + (teeth.center() - frame.center()) * scale);
        return {box, teeth, plain};
    }

    // What is wrong with how each view frames its teeth: teeth not found or under something
    // floating over them; their middle further than a tenth of the view's width from the
    // view's (where the middle is asked); smaller than in the plain framing where nothing lay
    // over them there. Empty when each view frames them so.
    std::string FramingFaults(bool middle) const
    {
        QStringList faults;
        const auto floating = Floating();
        for (const QvView* each : QvViewManager::Instance()->GetViews()) {
            const Framed framed = FramedIn(*each);
            const QString name = QStringLiteral("view %1").arg(each->GetID());
            if (framed.teeth.isEmpty()) {
                faults << QStringLiteral("no teeth drawn in %1").arg(name);
                continue;
            }
            bool plainClear = true;
            for (const auto& [control, at] : floating) {
                if (QRectF(at).intersects(framed.teeth))
                    faults << QStringLiteral("%1 over the teeth of %2").arg(control, name);
                plainClear = plainClear && !QRectF(at).intersects(framed.plain);
            }
            const double off = framed.teeth.center().x() - framed.view.center().x();
            if (middle && std::abs(off) * 10 > framed.view.width())
                faults << QStringLiteral("the teeth of %1 %2 px off its middle in %3 px")
                              .arg(name)
                              .arg(off)
                              .arg(framed.view.width());
            if (plainClear
                && (framed.teeth.width() < framed.plain.width() - 2 || framed.teeth.height() < framed.plain.height() - 2))
                faults << QStringLiteral("the teeth of %1 %2 x %3 where nothing lay over them at %4 x %5")
                              .arg(name)
                              .arg(framed.teeth.width())
                              .arg(framed.teeth.height())
                              .arg(framed.plain.width())
                              .arg(framed.plain.height());
        }
        return faults.join(QStringLiteral("; ")).toStdString();
    }
};

// The revision at the common screens and at 800 and 700 x 400, its window as the doctor's
// with its menu bar, editing and comparing, the side pane open and folded, turned by real
// clicks on the view bar to each of its directions (from below first, where the arch
// reaches furthest from the middle): each view keeps the teeth as it draws them (their
// mesh projected, not the framing's own measure) at least 2 px clear of everything that
// floats over it (the framing keeps 4), never smaller than its plain framing where nothing
// lay over them there, and from the front in its middle. A double click on a molar where
// the framing moved it from where the plain framing draws it chooses that molar.
TEST_F(RevisionFramingGL, EachDirectionOfTheViewBarFramesTheTeethAsDrawnClearOfEveryControl)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(true));
    const QString below = QStringLiteral("下颌面"), front = QStringLiteral("正面");
    const QStringList directions = {below, front, QStringLiteral("上颌面"), QStringLiteral("左侧"),
                                    QStringLiteral("右侧")};
    for (const QSize size :
         {QSize(1024, 600), QSize(1366, 768), QSize(800, 400), QSize(700, 400), QSize(1920, 1080)}) {
        SCOPED_TRACE(SizeName(size).toStdString());
        // At 1920 x 1080 from the front alone, the rest has room to spare; at 700 x 400 from
        // below and above, where the arch reaches furthest from the middle.
        const QStringList turns = size.width() > 1366  ? QStringList{front}
                                  : size.width() < 800 ? QStringList{below, QStringLiteral("上颌面")}
                                                       : directions;
        ASSERT_TRUE(ResizeAsDoctors(size));
        ASSERT_NO_FATAL_FAILURE(StartRevision());
        for (const bool folded : {false, true}) {
            ASSERT_NO_FATAL_FAILURE(FoldSidePane(folded));
            for (const bool comparing : {false, true}) {
                ASSERT_NO_FATAL_FAILURE(Compare(comparing));
                for (const QString& direction : turns) {
                    SCOPED_TRACE(std::string(folded ? "side pane folded, " : "side pane open, ")
                                 + (comparing ? "comparing, " : "editing, ") + direction.toStdString());
                    ASSERT_NO_FATAL_FAILURE(Turn(direction));
                    EXPECT_EQ(ClearanceFaults(), "");
                    EXPECT_EQ(FramingFaults(direction == front), "");
                    EXPECT_EQ(Faults(), "");
                    if (direction == front && !comparing) {
                        EXPECT_TRUE(PicksTooth(11)) << "a click where 11 is drawn finds another tooth or none";
                    }
                    if ((direction == front || direction == below) && size.width() >= 800)
                        screens::Save(*root, QStringLiteral("revision-framed-%1-%2-%3-%4")
                                                 .arg(direction == front ? "front" : "below", SizeName(size),
                                                      folded ? "folded" : "open", comparing ? "compared" : "editing"));
                }
                ASSERT_NO_FATAL_FAILURE(Turn(front));
            }
            ASSERT_NO_FATAL_FAILURE(Compare(false));
        }
        ASSERT_NO_FATAL_FAILURE(FoldSidePane(false));
        if (size == QSize(1024, 600)) {
            // From below the arch is framed smaller than plainly: a molar lies far from
            // where the plain framing draws it.
            ASSERT_NO_FATAL_FAILURE(Turn(below));
            ChoosesTheToothUnderThePointer({36, 46, 37, 47, 35, 45, 34, 44});
            ASSERT_NO_FATAL_FAILURE(Turn(front));
        }
        ASSERT_NO_FATAL_FAILURE(EndRevision());
    }
}

// 截面 on while revising in low windows as the doctor's, editing and comparing, the side
// pane open and folded: its strip is one of the controls, over none of the others (the
// view bar in rows at 700 x 400 included), and each view frames the teeth clear of it, from
// 800 px wide at least 30 px high. At 1024 x 400 the teeth lie between the strip and the
// one-row view bar, clear of both.
TEST_F(RevisionFramingGL, TheSectionsSliderAndTheViewBarLieOverNoTeeth)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(true));
    ASSERT_TRUE(ResizeAsDoctors(QSize(800, 400)));
    ASSERT_NO_FATAL_FAILURE(StartRevision());
    ASSERT_NO_FATAL_FAILURE(ShowSection(true));
    for (const QSize size : {QSize(800, 400), QSize(700, 400), QSize(1024, 400)}) {
        ASSERT_TRUE(ResizeAsDoctors(size));
        for (const bool folded : {false, true}) {
            ASSERT_NO_FATAL_FAILURE(FoldSidePane(folded));
            for (const bool comparing : {false, true}) {
                SCOPED_TRACE(SizeName(size).toStdString() + (folded ? ", side pane folded" : ", side pane open")
                             + (comparing ? ", comparing" : ", editing"));
                ASSERT_NO_FATAL_FAILURE(Compare(comparing));
                EXPECT_EQ(FramingFaults(false), "");
                EXPECT_EQ(ClearanceFaults(), "");
                EXPECT_EQ(Faults(), "");
                if (size.width() >= 800)
                    for (const QvView* each : QvViewManager::Instance()->GetViews()) {
                        const QRect teeth = TeethDrawn(*each);
                        EXPECT_GE(teeth.height(), 30) << "the arch of view " << each->GetID() << " "
                                                      << teeth.width() << " x " << teeth.height();
                    }
                screens::Save(*root, QStringLiteral("revision-section-%1-%2-%3")
                                         .arg(SizeName(size), folded ? "folded" : "open",
                                              comparing ? "compared" : "editing"));
            }
            ASSERT_NO_FATAL_FAILURE(Compare(false));
        }
        ASSERT_NO_FATAL_FAILURE(FoldSidePane(false));
    }
    ASSERT_NO_FATAL_FAILURE(ShowSection(false));
    EXPECT_EQ(FramingFaults(false), "") << "the slider gone";
    ASSERT_NO_FATAL_FAILURE(EndRevision());
}


// The gizmo on the tooth a double click chose, in a window as the doctor's, and how the
// window draws its translation arrows: each along its whole length, from the gizmo's
// centre to its tip.
class GizmoArrowsGL : public RevisionFramingGL {
protected:
    static constexpr const char* kArrowNames[QvAuxTransform::kFirstRing] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};

    // The pointer at a point of the 3-D view (the view's pixels), as the doctor moves it.
    void MovePointer(QPoint inView)
    {
        QTest::mouseMove(root->windowHandle(), View()->mapTo(root, inView));
        QCoreApplication::processEvents();
    }
    // A window point (GL pixels, y up) in the view's pixels.
    QPoint InView(const QvPoint& w) const
    {
        RivelaView* view = View();
        const double ratio = view->devicePixelRatioF();
        return QPointF(w[0] / ratio, view->height() - w[1] / ratio).toPoint();
    }
    QvPoint OnWindow(const QvPoint& p) const
    {
        return QvRenderStatus::Instance()->GetRender()->ProjectToWindow(QvViewManager::Instance()->GetActiveView(), p);
    }

    // A double click where the view's picking finds the tooth's crown, as the doctor
    // chooses it; then the pointer off the gizmo, on a point of the view that shows no
    // control and lies farther from the gizmo than its arrows reach.
    [[nodiscard]] ::testing::AssertionResult DoubleClickTooth(int fdi, const QvAuxTransform* gizmo)
    {
        const std::optional<QvGDIPoint> at = CrownPoint(fdi);
        if (!at)
            return ::testing::AssertionFailure() << "no point of the window shows " << fdi;
        RivelaView* view = View();
        const QPoint crown = InView(QvPoint(at->x, at->y, 0.0));
        MovePointer(crown);
        QTest::mouseDClick(root->windowHandle(), Qt::LeftButton, Qt::NoModifier, view->mapTo(root, crown));
        QCoreApplication::processEvents();
        if (!gizmo || !gizmo->IsShown())
            return ::testing::AssertionFailure() << "the double click on " << fdi << " shows no gizmo";
        const QPoint centre = InView(OnWindow(gizmo->m_curFrame.m_centre));
        double reach = 0.0;
        for (int i = 0; i < QvAuxTransform::kFirstRing; ++i)
            reach = std::max(reach, QLineF(centre, InView(OnWindow(gizmo->GetArrow(i)->m_stopPoint))).length());
        reach += 2 * kQvAuxHitPixels;
        std::optional<QPoint> off;
        for (int y = 4; y < view->height() && !off; y += 8)
            for (const int x : {4, view->width() - 5})
                if (!off && std::hypot(x - centre.x(), y - centre.y()) > reach
                    && root->childAt(view->mapTo(root, QPoint(x, y))) == view)
                    off = QPoint(x, y);
        if (!off)
            return ::testing::AssertionFailure() << "no point of the view away from the gizmo";
        MovePointer(*off);
        if (QvRenderStatus::Instance()->GetAuxRender()->GetHoverObject())
            return ::testing::AssertionFailure() << "a handle is hovered with the pointer off the gizmo";
        return Settled();
    }

    // The arrows the view shows along their length: those whose projection is at least
    // half as long as the longest's (the two pairs across the view; the pair along the
    // view's direction is seen end on).
    std::vector<int> ArrowsAcross(const QvAuxTransform& gizmo) const
    {
        double longest = 0.0;
        double lengths[QvAuxTransform::kFirstRing] = {};
        for (int i = 0; i < QvAuxTransform::kFirstRing; ++i) {
            const QvAuxArrow* arrow = gizmo.GetArrow(i);
            const QvPoint a = OnWindow(arrow->m_startPoint), b = OnWindow(arrow->m_stopPoint);
            lengths[i] = arrow->IsShown() ? std::hypot(b[0] - a[0], b[1] - a[1]) : 0.0;
            longest = std::max(longest, lengths[i]);
        }
        std::vector<int> across;
        for (int i = 0; i < QvAuxTransform::kFirstRing; ++i)
            if (lengths[i] > 0.0 && lengths[i] >= longest / 2)
                across.push_back(i);
        return across;
    }

    // The points along the arrow's projection, one a pixel from its start (the gizmo's
    // centre) to two pixels short of its tip (where the head's point narrows under a
    // pixel), and how many of them have a pixel within one pixel that `drawn` answers true
    // for (the image's pixels, y down).
    struct Along {
        int points = 0, drawn = 0;
        double firstGap = -1.0; // px from the start, -1 for none
    };
    Along AlongArrow(const QImage& image, const QvAuxArrow& arrow, const std::function<bool(int, int)>& drawn) const
    {
        const QvPoint a = OnWindow(arrow.m_startPoint), b = OnWindow(arrow.m_stopPoint);
        const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
        Along along;
        for (double t = 0.0; t <= length - 2.0; t += 1.0) {
            const double x = a[0] + (b[0] - a[0]) * t / length, y = a[1] + (b[1] - a[1]) * t / length;
            const int px = int(std::floor(x)), py = image.height() - 1 - int(std::floor(y));
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = image.rect().contains(px + dx, py + dy) && drawn(px + dx, py + dy);
            ++along.points;
            along.drawn += found ? 1 : 0;
            if (!found && along.firstGap < 0)
                along.firstGap = t;
        }
        return along;
    }

    // What is wrong with how the view draws the gizmo's arrows across it: an arrow whose
    // colour decides no pixel at some point along it (the pixels that change when the
    // arrows are drawn in other colours: the full colour where nothing lies in front of
    // them, the dimmed one where the tooth or its neighbours do), or, with the pointer
    // over it, whose highlight does not run its whole length. Empty when each is drawn
    // whole.
    std::string ArrowFaults(QvAuxTransform& gizmo, const QString& screen)
    {
        QStringList faults;
        RivelaView* view = View();
        const std::vector<int> across = ArrowsAcross(gizmo);
        if (across.size() != 4)
            faults << QStringLiteral("%1 arrows across the view").arg(across.size());
        const QImage shown = screens::Save(*view, screen);
        // The whole window as the doctor sees it.
        screens::Save(*root, screen + QStringLiteral("-window"));
        // And the gizmo close up, four times its size, for people to look at.
        const QPoint centre = InView(OnWindow(gizmo.m_curFrame.m_centre)) * view->devicePixelRatioF();
        shown.copy(QRect(centre - QPoint(60, 60), QSize(120, 120)))
            .scaled(480, 480, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(screens::PathOf(screen + QStringLiteral("-close")));
        // Red, green and blue turned round: every pixel an arrow's colour decides changes.
        QvColor colours[QvAuxTransform::kFirstRing];
        for (int i = 0; i < QvAuxTransform::kFirstRing; ++i) {
            QvColor& c = gizmo.GetArrow(i)->m_clr;
            colours[i] = c;
            c = QvColor(c.m_b, c.m_r, c.m_g);
        }
        const QImage recoloured = view->grabFramebuffer();
        for (int i = 0; i < QvAuxTransform::kFirstRing; ++i)
            gizmo.GetArrow(i)->m_clr = colours[i];
        const auto Differs = [](QRgb p, QRgb q) {
            return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))})
                   > 24;
        };
        for (const int i : across) {
            const Along along = AlongArrow(shown, *gizmo.GetArrow(i), [&](int x, int y) {
                return Differs(shown.pixel(x, y), recoloured.pixel(x, y));
            });
            if (along.drawn < along.points)
                faults << QStringLiteral("arrow %1 drawn at %2 of %3 px along it, the first gap %4 px from the centre")
                              .arg(kArrowNames[i])
                              .arg(along.drawn)
                              .arg(along.points)
                              .arg(along.firstGap);
        }
        // The pointer over each arrow three quarters of the way out: it lights up whole
        // (where the arrows are longer than the pointer's reach, which otherwise finds the
        // first of them).
        for (const int i : across) {
            const QvAuxArrow& arrow = *gizmo.GetArrow(i);
            const QvPoint a = OnWindow(arrow.m_startPoint), b = OnWindow(arrow.m_stopPoint);
            if (std::hypot(b[0] - a[0], b[1] - a[1]) < 2 * kQvAuxHitPixels)
                continue;
            MovePointer(InView(OnWindow(arrow.m_startPoint + (arrow.m_stopPoint - arrow.m_startPoint) * 0.75)));
            if (gizmo.m_hoverHandle != i) {
                faults << QStringLiteral("the pointer over arrow %1 lights %2")
                              .arg(kArrowNames[i])
                              .arg(gizmo.m_hoverHandle);
                continue;
            }
            const QImage lit = view->grabFramebuffer();
            const QColor highlight(arrow.m_highlightClr.m_r, arrow.m_highlightClr.m_g, arrow.m_highlightClr.m_b);
            const Along along = AlongArrow(lit, arrow, [&](int x, int y) {
                const QRgb p = lit.pixel(x, y);
                return std::abs(qRed(p) - highlight.red()) + std::abs(qGreen(p) - highlight.green())
                           + std::abs(qBlue(p) - highlight.blue())
                       <= 24;
            });
            if (along.drawn < along.points)
                faults << QStringLiteral("arrow %1 lit at %2 of %3 px along it")
                              .arg(kArrowNames[i])
                              .arg(along.drawn)
                              .arg(along.points);
        }
        return faults.join(QStringLiteral("; ")).toStdString();
    }
};

// The revision as "+ 新的方案" opens it, 11 chosen by a double click in windows as the
// doctor's, its menu bar included, at the common screens and at the sizes where the
// arrows were seen missing or in part (among them each view height from 405 to 415 px at
// 1024 wide: a shaft thinner than a pixel was drawn whole or not at all as the framing
// moved it by a fraction of one): the arrows across the view are drawn along their whole
// length, and the pointer over one lights it up whole.
TEST_F(GizmoArrowsGL, TheRevisionsArrowsAreDrawnWholeAtEveryWindowSize)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(true));
    ASSERT_TRUE(ResizeAsDoctors(QSize(1024, 600)));
    ASSERT_NO_FATAL_FAILURE(StartRevision());
    auto* revision = dynamic_cast<DoctorRevisionView*>(Approval()->createNewSchemeView());
    ASSERT_NE(revision, nullptr);
    std::vector<QSize> sizes = {{700, 400},  {1024, 600}, {1366, 768}, {1920, 1080}, {1000, 600}, {1024, 596},
                                {1024, 590}, {980, 580},  {900, 560},  {800, 500},   {1024, 560}};
    for (int height = 594; height <= 604; ++height)
        if (height != 596 && height != 600)
            sizes.emplace_back(1024, height);
    for (const QSize size : sizes) {
        SCOPED_TRACE(SizeName(size).toStdString());
        ASSERT_TRUE(ResizeAsDoctors(size));
        ASSERT_TRUE(DoubleClickTooth(11, revision->auxTransform()));
        ASSERT_NE(revision->revision().Selected(), nullptr) << "the double click chose no tooth";
        ASSERT_EQ(revision->revision().Selected()->m_pTooth->GetPositionFdi(), 11);
        EXPECT_EQ(ArrowFaults(*revision->auxTransform(), QStringLiteral("revision-arrows-%1").arg(SizeName(size))), "");
    }
    ASSERT_NO_FATAL_FAILURE(EndRevision());
}

// 目标位模拟 on the demo, 11 chosen by a double click, in the same windows: its gizmo's
// arrows are drawn whole too.
TEST_F(GizmoArrowsGL, TargetDesignsArrowsAreDrawnWholeAtEveryWindowSize)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtLargest(false));
    ASSERT_TRUE(ResizeAsDoctors(QSize(1024, 600)));
    for (int turn = 0; turn < RivelaAboveModel::kBoxCount && !bar->targetDesignBtn->isVisible(); ++turn)
        Click(bar->overflowBtn);
    Click(bar->targetDesignBtn);
    ASSERT_TRUE(WaitFor([&] { return controller->getActivePane() && controller->getActivePane()->GetID() == 9; }))
        << "目标位模拟 opened no target design";
    auto* pane = qobject_cast<TargetDesignPane*>(controller->getActivePane());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(Settled());
    for (const QSize size : {QSize(700, 400), QSize(1024, 600), QSize(1366, 768), QSize(1920, 1080), QSize(1000, 600),
                             QSize(1024, 596), QSize(980, 580), QSize(800, 500)}) {
        SCOPED_TRACE(SizeName(size).toStdString());
        ASSERT_TRUE(ResizeAsDoctors(size));
        ASSERT_TRUE(DoubleClickTooth(11, pane->controller().gizmo()));
        ASSERT_NE(pane->controller().selectedTooth(), nullptr) << "the double click chose no tooth";
        ASSERT_EQ(pane->controller().selectedTooth()->GetPositionFdi(), 11);
        const QString screen = QStringLiteral("target-design-arrows-%1").arg(SizeName(size));
        EXPECT_EQ(ArrowFaults(*pane->controller().gizmo(), screen), "");
    }
}

} // namespace
