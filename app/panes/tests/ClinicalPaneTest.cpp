// SPDX-License-Identifier: GPL-3.0-or-later
// The clinical information pane on the demo case: made by the factory, filled from
// the current scheme, laid out for its width, drawn into screens/.
#include "StepPanesTestSupport.h"

#include "app/design/RVDMLayout.h"
#include "app/panes/ClinicalInfoFDIView.h"
#include "app/panes/ClinicalInfoPane.h"
#include "app/panes/ClinicalOtherInfoView.h"
#include "app/panes/DesignPanes.h"
#include "app/platform/Folders.h"
#include "app/shell/widgets/RVLabel.h"
#include "core/scheme/QvScheme.h"
#include "testing/QtScreens.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ClinicalPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        RegisterDesignPanes();
    }
    void TearDown() override { platform::SetResourceFolder(QString()); }

    std::unique_ptr<ClinicalInfoPane> Make()
    {
        std::unique_ptr<QvPane> pane(QvPane::CreatePaneWithID(7));
        auto* clinical = qobject_cast<ClinicalInfoPane*>(pane.get());
        if (!clinical)
            return nullptr;
        pane.release();
        return std::unique_ptr<ClinicalInfoPane>(clinical);
    }

    steptest::Services services;
};

TEST_F(ClinicalPaneTest, DemoSheet)
{
    std::unique_ptr<ClinicalInfoPane> pane = Make();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->IsDummy());
    EXPECT_TRUE(pane->GetTitle().isEmpty());
    ASSERT_TRUE(pane->iconItem().has_value());

    QvScheme* scheme = steptest::Demo().scheme;
    EXPECT_EQ(pane->attachInfoView()->attachInfos(), GatherClinicalAttachInfo(scheme, false));
    EXPECT_EQ(pane->freeAttachInfoView()->attachInfos(), GatherClinicalAttachInfo(scheme, true));
    EXPECT_TRUE(pane->freeAttachInfoView()->showAttInfocommView);
    EXPECT_EQ(pane->iprInfoView()->iprInfos(), GatherClinicalIprInfo(scheme));
    EXPECT_EQ(pane->iprInfoView()->validFdi().size(), 27u);
    EXPECT_FALSE(pane->otherInfoView()->isHidden());
    EXPECT_EQ(pane->otherInfoView()->datas().extractedTeeth, QStringLiteral("25"));

    pane->OnSizeCallback(QRect(0, 0, 400, 700));
    pane->show();
    // The content is as wide as the scroll view shows beside its vertical scroll bar.
    const int shown = pane->scrollView()->viewport()->width();
    EXPECT_LT(shown, 400);
    EXPECT_EQ(pane->conView()->width(), shown);
    // With nothing to scroll to sideways there is no sideways bar: the content reaches the bottom.
    EXPECT_FALSE(pane->scrollView()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(pane->scrollView()->viewport()->height(), 700);
    // Every chart has its own height (H + 44) and the blocks stack without overlap.
    for (ClinicalInfoFDIView* chart : {pane->attachInfoView(), pane->freeAttachInfoView(), pane->iprInfoView()}) {
        EXPECT_EQ(chart->height(), chart->layoutNow().contentHeight + 44);
        EXPECT_EQ(chart->width(), shown);
    }
    EXPECT_EQ(pane->otherInfoView()->height(), 173 + 24 + 24);
    EXPECT_EQ(pane->otherInfoView()->width(), shown - 10);
    EXPECT_LE(pane->otherInfoView()->geometry().bottom() + 50, pane->conView()->height());
    EXPECT_LT(pane->attachInfoView()->geometry().bottom(), pane->freeAttachInfoView()->y());
    EXPECT_LT(pane->iprInfoView()->geometry().bottom(), pane->otherInfoView()->y());

    // A tooth width handed to a chart is kept but lays out nothing: the teeth follow the width.
    ClinicalInfoFDIView* ipr = pane->iprInfoView();
    const std::map<int, QRectF> frames = ipr->layoutNow().frames;
    ipr->setToothWidth(99);
    EXPECT_EQ(ipr->toothWidth(), 99);
    EXPECT_EQ(ipr->layoutNow().frames, frames);

    const QImage shot = screens::Save(*pane->conView(), QStringLiteral("clinical_sheet"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(screens::InkPixels(shot, pane->attachInfoView()->geometry()), 500);
    EXPECT_GT(screens::InkPixels(shot, pane->otherInfoView()->geometry()), 500);

    // Four numbered lines at least, each legend line a paragraph of its own.
    for (RVLabel* legend : {pane->attachInfoTextView(), pane->iprInfoTextView()})
        EXPECT_GE(legend->height(), 4 * legend->lineHeight());
    EXPECT_GE(pane->attachInfoTextView()->height(), 5 * pane->attachInfoTextView()->lineHeight()); // line 3 wraps

    pane->OnSizeCallback(QRect(0, 0, 401, 700));
    EXPECT_EQ(pane->conView()->width(), shown + 1);
    // The legends wrap again at a new width.
    const int wide = pane->attachInfoTextView()->height();
    pane->OnSizeCallback(QRect(0, 0, 260, 700));
    EXPECT_GT(pane->attachInfoTextView()->height(), wide);
    EXPECT_EQ(pane->attachInfoView()->width(), pane->scrollView()->viewport()->width());
    EXPECT_EQ(pane->attachInfoView()->width(), shown - 140);
}

TEST_F(ClinicalPaneTest, SchemeWithoutClinicalRecord)
{
    QvScheme bare;
    StepPanes().scheme = [&bare] { return &bare; };
    std::unique_ptr<ClinicalInfoPane> pane = Make();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->otherInfoView()->isHidden());
    EXPECT_TRUE(pane->iprInfoView()->iprInfos().empty());
    pane->OnSizeCallback(QRect(0, 0, 400, 600));
    pane->show();
    EXPECT_FALSE(pane->otherInfoImageView()->isHidden());
    EXPECT_FALSE(pane->otherInfoImageView()->image().isNull());
    EXPECT_GE(pane->conView()->height(), pane->scrollView()->viewport()->height());

    // No scheme at all: the charts keep their empty state.
    StepPanes().scheme = [] { return static_cast<QvScheme*>(nullptr); };
    std::unique_ptr<ClinicalInfoPane> empty = Make();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->attachInfoView()->validFdi().empty());
    EXPECT_FALSE(empty->otherInfoView()->isHidden());
}

// The sheet in the design window's side pane at the window sizes the doctor's road meets
// (the pane 400 wide, as high as the window leaves it under the tool bar and the pane tabs
// and above the step bar): nothing of it lies past what the scroll view shows beside its
// vertical scroll bar, so it scrolls up and down only, with no sideways bar, and the notes
// wrap within it.
TEST_F(ClinicalPaneTest, TheSheetFitsThePaneAtTheWindowsSizes)
{
    for (const QSize window : {QSize(1280, 800), QSize(1600, 1000)}) {
        const QString size = QStringLiteral("%1x%2").arg(window.width()).arg(window.height());
        SCOPED_TRACE(size.toStdString());
        std::unique_ptr<ClinicalInfoPane> pane = Make();
        ASSERT_NE(pane, nullptr);
        pane->OnSizeCallback(QRect(0, 0, RVDMLayout::kColumnWidth,
                                   window.height() - 2 * RVDMLayout::kBarHeight - RVDMLayout::kTabHeight));
        pane->show();
        QScrollArea* scroll = pane->scrollView();
        const int shown = scroll->viewport()->width();
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "a sideways bar with nothing to scroll to";
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(pane->conView()->width(), shown);
        QWidget* const blocks[] = {pane->attachInfoTextView(), pane->attachInfoView(), pane->freeAttachInfoView(),
                                   pane->iprInfoTextView(),    pane->iprInfoView(),    pane->otherInfoView()};
        for (QWidget* block : blocks) {
            const QRect onScreen(block->mapTo(scroll->viewport(), QPoint(0, 0)), block->size());
            EXPECT_GE(onScreen.left(), 0) << block->metaObject()->className();
            EXPECT_LE(onScreen.right(), shown - 1) << block->metaObject()->className() << " at " << onScreen.x() << "+"
                                                   << onScreen.width() << " in " << shown;
        }
        // The notes: four numbered lines, the third and the fourth of the attachments'
        // wrapped within the width.
        for (RVLabel* note : {pane->attachInfoTextView(), pane->iprInfoTextView()})
            EXPECT_GE(note->height(), 4 * note->lineHeight());
        EXPECT_GE(pane->attachInfoTextView()->height(), 6 * pane->attachInfoTextView()->lineHeight());
        scroll->verticalScrollBar()->setValue(0);
        EXPECT_GT(screens::InkPixels(screens::Save(*pane, QStringLiteral("clinical_sheet_pane_") + size)), 500);
    }
}

TEST(ClinicalSheetLayout, ContentWidthAndBlocks)
{
    const ClinicalSheetBlocks b = LayoutClinicalSheet(550, {60, 200, 180, 70, 220, 221}, 300);
    ASSERT_EQ(b.rects.size(), 12u);
    EXPECT_EQ(b.rects[0], QRect(0, 24, 342, 32));
    EXPECT_EQ(b.rects[1].y(), 24 + 32 + 24);
    EXPECT_EQ(b.rects[6].width(), 330);                 // 0.6 of the width
    EXPECT_EQ(b.rects[6].height(), 60);                 // 2 : 11
    EXPECT_EQ(b.rects[6].right() + 1, 550 - 20);
    EXPECT_EQ(b.rects[5].height(), b.rects[6].height());
    EXPECT_EQ(b.rects[5].y(), b.rects[4].y() + 180);
    EXPECT_EQ(b.rects[10].height(), 26);
    EXPECT_EQ(b.rects[11], QRect(5, b.rects[10].y() + 26 + 20, 540, 221));
    EXPECT_EQ(b.contentHeight, b.rects[11].y() + 221 + 50);
    EXPECT_EQ(LayoutClinicalSheet(550, {0, 0, 0, 0, 0, 0}, 5000).contentHeight, 5000);
}

} // namespace
