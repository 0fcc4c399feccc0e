// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket table's cells, the height check and the pane over a recording handle.
#include "app/panes/BracketDesignGrid.h"
#include "app/panes/BracketDesignPane.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/DoctorRevisionView.h"
#include "app/panes/RVTargetDesignSelectSchemeWindow.h"

#include "app/platform/Alerts.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVLabel.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

std::vector<BracketInfo> Records()
{
    std::vector<BracketInfo> out;
    for (int i = 0; i < 32; ++i) {
        BracketInfo info;
        info.fdi = (i % 8) + 10 * (i / 8) + 11;
        info.crownHeight = i == 5 ? QStringLiteral("/") : QString::asprintf("%.2f", 8.5 + 0.01 * i);
        info.bracketHeight = i == 6 ? QStringLiteral("/") : QString::asprintf("%.2f", 4.0 + 0.1 * (i % 8));
        out.push_back(info);
    }
    // Tooth 11's crown is 8.50 exactly.
    out[0].crownHeight = QStringLiteral("8.50");
    return out;
}

TEST(BracketGrid, CellsFollowTheToothOrderOfBothSides)
{
    const std::vector<BracketInfo> datas = Records();
    struct Row {
        int row, column;
        const char* text;
    };
    const Row rows[] = {{1, 0, "11"}, {1, 3, "21"}, {10, 0, "41"}, {10, 3, "31"}, {17, 5, nullptr}, {8, 3, "28"},
                        {0, 0, "牙位"}, {0, 4, "冠高"}, {0, 5, "托槽高度"}, {9, 2, ""}};
    for (const Row& r : rows) {
        const bracketgrid::Cell cell = bracketgrid::CellAt(datas, r.row, r.column);
        if (r.text) {
            EXPECT_EQ(cell.text, QString::fromUtf8(r.text)) << r.row << "," << r.column;
        }
    }
    // (17,5): the bracket height of tooth 38.
    const int index = bracketgrid::RecordIndex(17, 5);
    ASSERT_GE(index, 0);
    EXPECT_EQ(datas[size_t(index)].fdi, 38);
    EXPECT_TRUE(bracketgrid::CellAt(datas, 17, 5).editable);
    EXPECT_FALSE(bracketgrid::CellAt(datas, 17, 3).editable);
    EXPECT_FALSE(bracketgrid::CellAt(datas, 0, 2).editable);
    EXPECT_TRUE(bracketgrid::CellAt(datas, 9, 1).banded);
    EXPECT_EQ(bracketgrid::RecordIndex(9, 0), -1);
    EXPECT_EQ(bracketgrid::RecordIndex(18, 0), -1);
    EXPECT_EQ(bracketgrid::RecordIndex(1, 6), -1);
    // Every record shows exactly once in each field's columns.
    std::vector<int> seen(32, 0);
    for (int r = 0; r < 18; ++r)
        for (int c = 0; c < 6; c += 3)
            if (const int i = bracketgrid::RecordIndex(r, c); i >= 0)
                ++seen[size_t(i)];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 32);

    EXPECT_EQ(bracketgrid::RowCount(datas), 18);
    EXPECT_EQ(bracketgrid::RowCount({}), 0);
    EXPECT_EQ(bracketgrid::CellAt({}, 1, 0).text, QString());
}

TEST(BracketGrid, HeightsAreCheckedAgainstZeroAndTheCrown)
{
    struct Row {
        const char* text;
        const char* crown;
        std::optional<double> value;
    };
    const Row rows[] = {
        {"8.50", "8.50", 8.5},
        {"0.00", "8.50", 0.0},
        {"8.51", "8.50", std::nullopt},
        {"-0.01", "8.50", std::nullopt},
        {"abc", "8.50", std::nullopt},
        {"", "8.50", std::nullopt},
        {"nan", "8.50", std::nullopt}, // no number: never a height, whatever it compares to
        {"inf", "8.50", std::nullopt},
        {"3.00", "/", std::nullopt},   // no crown height: no bound to judge by
    };
    for (const Row& r : rows) {
        const std::optional<double> value = bracketgrid::EvaluateEdit(r.text, r.crown);
        ASSERT_EQ(value.has_value(), r.value.has_value()) << r.text << " " << r.crown;
        if (value) {
            EXPECT_EQ(*value, double(float(*r.value))) << r.text;
        }
    }
}

struct Journal {
    QStringList calls;
    bool moves = true; // what editBracketHeightFromFDI answers
    std::vector<BracketInfo> datas;
    QString brand = QStringLiteral("品牌：演示\n型号：DEMO-1");
};

class RecordingHandle : public BracketDesignHandle {
public:
    explicit RecordingHandle(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
    bool Initialize() override
    {
        m_journal->calls << "Initialize";
        if (delegate())
            delegate()->updateSchemeNames({"方案2", "方案1"}, 0);
        return true;
    }
    void clear() override { m_journal->calls << "clear"; }
    void setCurSchemeName(const QString& name) override { m_journal->calls << "scheme " + name; }
    std::vector<BracketInfo> datas() const override { return m_journal->datas; }
    QString bracketBrandInfo() const override { return m_journal->brand; }
    bool editBracketHeightFromFDI(int fdi, double height) override
    {
        m_journal->calls << QString::asprintf("edit %d %.2f", fdi, height);
        if (m_journal->moves && delegate())
            delegate()->enableUndo(true);
        return m_journal->moves;
    }
    void undoAction() override { m_journal->calls << "undo"; }
    void resetAction() override { m_journal->calls << "reset"; }
    void commitAction() override { m_journal->calls << "commit"; }
    void LButtonDownCallback(const QvGDIPoint&) override { m_journal->calls << "down"; }
    void rightMouseUpCallback(const QvGDIPoint&) override { m_journal->calls << "rightUp"; }

private:
    std::shared_ptr<Journal> m_journal;
};

class BracketPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal->datas = Records();
        BracketDesignHandle::SetMaker([j = journal] { return std::make_unique<RecordingHandle>(j); });
        RegisterDesignPanes();
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts << box.text();
            return 0;
        });
    }
    void TearDown() override
    {
        platform::SetAlertResponder({});
        BracketDesignHandle::SetMaker({});
        QvPane::UnregisterAllPaneClasses();
    }
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    QStringList alerts;
};

TEST_F(BracketPaneTest, NoPaneWithoutAHandle)
{
    BracketDesignHandle::SetMaker({});
    EXPECT_EQ(QvPane::CreatePaneWithID(10), nullptr);
}

TEST_F(BracketPaneTest, TableEditsAndButtonsGoToTheHandle)
{
    std::unique_ptr<QvPane> made(QvPane::CreatePaneWithID(10));
    auto* pane = dynamic_cast<BracketDesignPane*>(made.get());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(journal->calls, QStringList{"Initialize"});
    ASSERT_TRUE(pane->iconItem().has_value());
    auto info = std::make_shared<RVCaseInfo>();
    info->isDemoCase = true;
    pane->setCaseInfo(info);
    EXPECT_FALSE(pane->commitBtn()->isEnabled());
    info = std::make_shared<RVCaseInfo>();
    pane->setCaseInfo(info);
    EXPECT_TRUE(pane->commitBtn()->isEnabled());
    EXPECT_FALSE(pane->undoBtn()->isEnabled());
    EXPECT_FALSE(pane->resetBtn()->isEnabled());
    EXPECT_EQ(pane->editHistoryBox()->count(), 2);
    EXPECT_EQ(pane->bracketKindLabel()->string(), QStringLiteral("品牌：演示\n型号：DEMO-1"));

    pane->resize(420, 900);
    pane->show();
    ASSERT_TRUE(qtwait::WaitExposed(*pane));
    ASSERT_NE(pane->cellAt(1, 0), nullptr);
    EXPECT_EQ(pane->cellAt(1, 0)->text(), "11");
    EXPECT_EQ(pane->cellAt(10, 3)->text(), "31");
    EXPECT_EQ(pane->cellAt(17, 5)->text(), "4.70");
    // The brand's two lines, measured at the width the pane gave the label when it was
    // shown; the height constraint is the pane's, to be measured again.
    RVLabel* kind = pane->bracketKindLabel();
    EXPECT_TRUE(kind->customConstraint().isEmpty());
    EXPECT_EQ(kind->width(), kind->parentWidget()->width() - 24);
    EXPECT_GE(kind->height(), 2 * kind->lineHeight() - 4);
    EXPECT_LT(kind->height(), 3 * kind->lineHeight());

    // Tooth 11: crown 8.50. A crown-height cell starts no editing.
    pane->cellAt(1, 1)->doubleAction();
    EXPECT_FALSE(pane->cellAt(1, 1)->editing());
    BracketDesignInfoCell* cell = pane->cellAt(1, 2);
    // The handle refusing a height (nothing moved) leaves the old text too.
    const struct {
        const char* typed;
        bool moves;
        const char* shown;
        bool alert;
    } edits[] = {{"8.51", true, "4.00", true},  {"abc", true, "4.00", true},   {"nan", true, "4.00", true},
                 {"3", false, "4.00", false},   {"8.5", true, "8.50", false},  {"0", true, "0.00", false},
                 {"8.504", true, "8.50", false}};
    for (const auto& e : edits) {
        alerts.clear();
        journal->moves = e.moves;
        cell->doubleAction();
        ASSERT_TRUE(cell->editing());
        cell->textField()->setText(e.typed);
        cell->mouseExited();
        EXPECT_FALSE(cell->editing());
        EXPECT_EQ(cell->text(), QString::fromUtf8(e.shown)) << e.typed;
        EXPECT_EQ(alerts, e.alert ? QStringList{bracketgrid::kRangeAlert} : QStringList()) << e.typed;
    }
    // 8.504 reaches the handle as the cell shows it, two decimals.
    EXPECT_EQ(journal->calls.filter("edit"), (QStringList{"edit 11 3.00", "edit 11 8.50", "edit 11 0.00", "edit 11 8.50"}));
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& line) { logged << line; });
    cell->mouseExited();
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged, QStringList{"mouse exited action."});
    EXPECT_TRUE(pane->undoBtn()->isEnabled());
    EXPECT_TRUE(pane->resetBtn()->isEnabled());
    screens::Save(*pane, "bracket-pane");

    QTest::mouseClick(pane->undoBtn(), Qt::LeftButton);
    QTest::mouseClick(pane->resetBtn(), Qt::LeftButton);
    QTest::mouseClick(pane->commitBtn(), Qt::LeftButton);
    // "修订记录": the scheme already shown picked again from the list (Qt says so with
    // activated alone) sends nothing; the next one, chosen by the arrow key, is sent.
    QComboBox* history = pane->editHistoryBox();
    ASSERT_EQ(history->currentIndex(), 0);
    emit history->activated(0);
    QTest::keyClick(history, Qt::Key_Down);
    EXPECT_EQ(history->currentIndex(), 1);
    pane->LButtonDownCallback(QvGDIPoint());
    pane->MouseMoveCallback(QvGDIPoint());
    pane->rightMouseUpCallback(QvGDIPoint());
    EXPECT_EQ(journal->calls.mid(5), (QStringList{"undo", "reset", "commit", "scheme 方案1", "down", "rightUp"}));

    pane->Clear();
    pane->Clear();
    EXPECT_EQ(journal->calls.count("clear"), 1);
}

// The kind label wraps its text again whenever the pane lays it out at another width,
// and when the handle sends a new text.
TEST_F(BracketPaneTest, KindLabelMeasuresItsTextAgainAtEachWidthAndText)
{
    journal->brand = QStringLiteral("品牌：") + QString(50, QChar(0x6f14)) + QStringLiteral("\n型号：DEMO-1");
    std::unique_ptr<QvPane> made(QvPane::CreatePaneWithID(10));
    auto* pane = dynamic_cast<BracketDesignPane*>(made.get());
    ASSERT_NE(pane, nullptr);
    RVLabel* kind = pane->bracketKindLabel();
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    pane->resize(1000, 1200);
    pane->show();
    ASSERT_TRUE(qtwait::WaitExposed(*pane));
    settle();
    const int wide = kind->width();
    const int h1 = kind->height();
    EXPECT_GE(h1, 2 * kind->lineHeight() - 4) << "the brand on one line, the model on the next";

    pane->resize(420, 1200);
    settle();
    ASSERT_LT(kind->width(), wide);
    const int h2 = kind->height();
    EXPECT_GT(h2, h1) << "narrower: the brand wraps";

    journal->brand = QStringLiteral("品牌：") + QString(100, QChar(0x6f14)) + QStringLiteral("\n型号：DEMO-1");
    pane->updateSchemeNames({}, 0);
    settle();
    const int h3 = kind->height();
    EXPECT_GT(h3, h2) << "a longer text at the same width";

    pane->resize(1000, 1200);
    settle();
    EXPECT_EQ(kind->width(), wide);
    EXPECT_LT(kind->height(), h3) << "wider again";
    EXPECT_GT(kind->height(), h1) << "the longer text";
}

// The cell's accessors: the change block read back, and a label or field of the
// caller's taking the place of the cell's own, text and state kept.
TEST(BracketDesignInfoCellAccessors, ChangeBlockLabelAndField)
{
    BracketDesignInfoCell cell;
    cell.resize(63, 27);
    cell.setText(QStringLiteral("4.00"));
    cell.setEnableEdit(true);
    EXPECT_TRUE(cell.enableEdit());
    EXPECT_FALSE(cell.changeValue());
    cell.setChangeValue([](const QString& text) { return text != QStringLiteral("7.00"); });
    ASSERT_TRUE(cell.changeValue());
    EXPECT_FALSE(cell.changeValue()(QStringLiteral("7.00")));

    const QPointer<QLabel> ownLabel = cell.textLabel();
    const QPointer<QLineEdit> ownField = cell.textField();
    auto* label = new QLabel;
    auto* field = new QLineEdit;
    cell.setTextLabel(label);
    cell.setTextField(field);
    EXPECT_TRUE(ownLabel.isNull());
    EXPECT_TRUE(ownField.isNull());
    EXPECT_EQ(cell.textLabel(), label);
    EXPECT_EQ(cell.textField(), field);
    EXPECT_EQ(label->parentWidget(), &cell);
    EXPECT_EQ(field->geometry(), cell.rect());
    EXPECT_EQ(cell.text(), QStringLiteral("4.00"));

    cell.show();
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(field->isVisible());
    cell.doubleAction();
    ASSERT_TRUE(cell.editing());
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("4.00"));
    field->setText(QStringLiteral("6"));
    cell.mouseExited();
    EXPECT_FALSE(cell.editing());
    EXPECT_EQ(label->text(), QStringLiteral("6.00"));

    // None given: one of the cell's own making, with the text.
    cell.setTextLabel(nullptr);
    ASSERT_NE(cell.textLabel(), nullptr);
    EXPECT_NE(cell.textLabel(), label);
    EXPECT_EQ(cell.text(), QStringLiteral("6.00"));
    EXPECT_TRUE(cell.textLabel()->isVisible());
}

// Leaving the editing: the cell itself checks and formats, so whatever block it has
// gets the height as shown ("%.2f"), and only for a real change.
TEST(BracketDesignInfoCellEditing, TheBlockSeesTheFormattedChangeOnly)
{
    const struct {
        const char* shown;
        const char* typed;
        bool block, answer;
        const char* sent; // what the block got, null when not called
        const char* after;
    } rows[] = {
        {"3.46", "3.456", true, true, "3.46", "3.46"}, // the texts differ: a change, formatted
        {"4.00", " 5 ", true, true, "5.00", "5.00"},
        {"4.00", "3.456", true, false, "3.46", "4.00"}, // refused: the old text stays
        {"4.00", "4.00", true, true, nullptr, "4.00"},  // nothing typed
        {"/", "3", true, true, nullptr, "/"},           // no height to change
        {"4.00", "abc", true, false, "abc", "4.00"},    // no number: as typed, for the block to refuse
        {"4.00", "5", false, false, nullptr, "4.00"},   // no block: the old text stays
    };
    for (const auto& r : rows) {
        BracketDesignInfoCell cell;
        cell.setText(QString::fromUtf8(r.shown));
        QStringList sent;
        if (r.block)
            cell.setChangeValue([&sent, answer = r.answer](const QString& text) {
                sent << text;
                return answer;
            });
        cell.setEditing(true);
        EXPECT_TRUE(cell.editing());
        EXPECT_TRUE(cell.textLabel()->isHidden());
        EXPECT_FALSE(cell.textField()->isHidden());
        EXPECT_EQ(cell.textField()->text(), QString::fromUtf8(r.shown));
        cell.textField()->setText(QString::fromUtf8(r.typed));
        cell.setEditing(false);
        EXPECT_FALSE(cell.editing());
        EXPECT_FALSE(cell.textLabel()->isHidden());
        EXPECT_TRUE(cell.textField()->isHidden());
        EXPECT_EQ(sent, r.sent ? QStringList{QString::fromUtf8(r.sent)} : QStringList()) << r.shown << " " << r.typed;
        EXPECT_EQ(cell.text(), QString::fromUtf8(r.after)) << r.shown << " " << r.typed;
        // Leaving again reports nothing more.
        cell.setEditing(false);
        EXPECT_EQ(sent.size(), r.sent ? 1 : 0);
    }
}

TEST_F(BracketPaneTest, CommitButtonFollowsTheHandleButStaysOffForADemoCase)
{
    std::unique_ptr<QvPane> made(QvPane::CreatePaneWithID(10));
    auto* pane = dynamic_cast<BracketDesignPane*>(made.get());
    ASSERT_NE(pane, nullptr);
    pane->setCaseInfo(std::make_shared<RVCaseInfo>());
    pane->enableCommit(false); // a commit under way
    EXPECT_FALSE(pane->commitBtn()->isEnabled());
    pane->enableCommit(true);
    EXPECT_TRUE(pane->commitBtn()->isEnabled());
    auto demo = std::make_shared<RVCaseInfo>();
    demo->isDemoCase = true;
    pane->setCaseInfo(demo);
    pane->enableCommit(true);
    EXPECT_FALSE(pane->commitBtn()->isEnabled());
}

// The text buttons of the bracket pane, the plan chooser and the revision panel draw a
// thin grey edge inside their bounds over the grey 210 background.
TEST_F(BracketPaneTest, TextButtonsDrawTheirGreyEdge)
{
    std::unique_ptr<QvPane> made(QvPane::CreatePaneWithID(10));
    auto* pane = dynamic_cast<BracketDesignPane*>(made.get());
    ASSERT_NE(pane, nullptr);
    RVTargetDesignSelectSchemeWindow chooser;
    DoctorRevisionView revision;
    revision.setupSubviews();
    const std::pair<const char*, RVButton*> buttons[] = {
        {"撤销", pane->undoBtn()},          {"重置", pane->resetBtn()},
        {"提交", pane->commitBtn()},        {"确认", chooser.sureBtn()},
        {"提交 (revision)", revision.submitBtn()}, {"放弃", revision.cancelBtn()}};
    for (const auto& [name, button] : buttons) {
        ASSERT_NE(button, nullptr) << name;
        EXPECT_GT(button->borderWidth(), 0.0) << name;
        const QImage image = button->grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        const int y = image.height() / 2;
        const QColor edge = image.pixelColor(0, y);
        const QColor inside = image.pixelColor(2, y);
        EXPECT_EQ(inside.red(), 210) << name;
        // Half a point of grey 128 over grey 210: darker than the background, never black.
        EXPECT_LT(edge.red(), 200) << name;
        EXPECT_GT(edge.red(), 120) << name;
        // Every side alike (within the rounding of the blend).
        EXPECT_NEAR(image.pixelColor(image.width() - 1, y).red(), edge.red(), 2) << name;
        EXPECT_NEAR(image.pixelColor(image.width() / 2, 0).red(), edge.red(), 2) << name;
        EXPECT_NEAR(image.pixelColor(image.width() / 2, image.height() - 1).red(), edge.red(), 2) << name;
    }
    // Without a border the background reaches the edge.
    RVButton plain;
    plain.setBackgroundColor(QColor(210, 210, 210), RVButton::Normal);
    plain.resize(40, 20);
    EXPECT_EQ(plain.grab().toImage().pixelColor(0, 10).red(), 210);
}

TEST_F(BracketPaneTest, NoSeriesNoRows)
{
    journal->datas.clear();
    std::unique_ptr<QvPane> made(QvPane::CreatePaneWithID(10));
    auto* pane = dynamic_cast<BracketDesignPane*>(made.get());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->cellAt(0, 0), nullptr);
    QTest::mouseClick(pane->commitBtn(), Qt::LeftButton);
    EXPECT_TRUE(journal->calls.contains("commit"));
}

} // namespace
