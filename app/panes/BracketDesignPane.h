// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket design pane (id 10, icon "bracket", "托槽定位"): the window of a
// BracketDesignHandle. It shows the handle's scheme names ("修订记录"), undo, reset and
// "提交" (off for a demo case), the bracket series' brand and the 18 x 6 table of crown
// and bracket heights, whose bracket-height cells can be edited within 0 and the
// crown height. Everything else is the handle's. Made only while a handle maker is
// registered. GUI thread only.
#pragma once

#include "app/panes/BracketDesignHandle.h"
#include "app/shell/panes/QvPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QScrollArea;
class RVButton;
class RVLabel;
class RVTableView;
class QStandardItemModel;

// One cell of the bracket table: its text, and for an editable cell a field that
// replaces the text on a double click and is judged when the mouse leaves the cell.
class BracketDesignInfoCell : public QWidget {
    Q_OBJECT
public:
    explicit BracketDesignInfoCell(QWidget* parent = nullptr);
    // The new text, already formatted "%.2f" when it is a number; true to show it, false
    // to keep the old text.
    using ChangeValue = std::function<bool(const QString& text)>;

    void setText(const QString& text);
    QString text() const { return m_label->text(); }
    void setEnableEdit(bool enable) { m_enableEdit = enable; }
    bool enableEdit() const { return m_enableEdit; }
    void setChangeValue(ChangeValue change) { m_change = std::move(change); }
    const ChangeValue& changeValue() const { return m_change; }
    bool editing() const { return m_editing; }
    // Editing shows the field with the shown text, else the text. Leaving it reports a
    // change only when the typed text differs from the shown one and that is not "/":
    // the typed number formatted "%.2f" goes to the change block (a text that is no
    // finite number as typed, for the block to refuse), and the cell shows it when the
    // block takes it. Without a block the old text stays.
    void setEditing(bool editing);
    QLabel* textLabel() const { return m_label; }
    QLineEdit* textField() const { return m_field; }
    // Each takes the place of the one before (deleted), with its text, in the state the
    // cell is in; null puts a fresh one of the cell's own making.
    void setTextLabel(QLabel* label);
    void setTextField(QLineEdit* field);

    // Starts editing when the cell may be edited.
    void doubleAction();
    // The mouse left the cell: ends the editing.
    void mouseExited();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_label;
    QLineEdit* m_field;
    bool m_enableEdit = false;
    bool m_editing = false;
    ChangeValue m_change;
};

class BracketDesignPane : public QvPane, public BracketDesignHandleDelegate {
    Q_OBJECT
public:
    explicit BracketDesignPane(QWidget* parent = nullptr);
    ~BracketDesignPane() override;

    bool IsDummy() const override { return false; }
    bool Initialize() override;
    void Clear() override;
    void setCaseInfo(std::shared_ptr<RVCaseInfo> info) override;

    void LButtonDownCallback(const QvGDIPoint& p) override;
    void DragingCallback(const QvGDIPoint& p) override;
    void LButtonUpCallback(const QvGDIPoint& p) override;
    void OnLButtonDblClkCallback(const QvGDIPoint& p) override;
    void rightMouseDownCallback(const QvGDIPoint& p) override;
    void rightMouseUpCallback(const QvGDIPoint& p) override;
    void Draw() override;

    // The handle's calls.
    void InvalidateView() override;
    void enableUndo(bool enable) override;
    void reloadData() override;
    void updateSchemeNames(const QStringList& names, int curIndex) override;
    void enableCommit(bool enable) override;

    // Made on first use from the registered maker.
    BracketDesignHandle* handle();
    RVButton* undoBtn() const { return m_undoBtn; }
    RVButton* resetBtn() const { return m_resetBtn; }
    RVButton* commitBtn() const { return m_commitBtn; }
    QComboBox* editHistoryBox() const { return m_editHistoryBox; }
    RVLabel* bracketKindLabel() const { return m_bracketKindLabel; }
    RVTableView* bracketInfoListView() const { return m_table; }
    // The cell widget at a row and column of the table; null outside it.
    BracketDesignInfoCell* cellAt(int row, int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTable();
    // The kind label's text wrapped again at its width.
    void measureKindLabel();

    std::unique_ptr<BracketDesignHandle> m_handle;
    QScrollArea* m_scrollView;
    QWidget* m_contentView;
    QComboBox* m_editHistoryBox;
    RVButton* m_undoBtn;
    RVButton* m_resetBtn;
    RVButton* m_commitBtn;
    RVLabel* m_bracketKindLabel;
    RVTableView* m_table;
    QStandardItemModel* m_tableModel;
    bool m_cleared = false;
    bool m_demo = false;
    // What the handle last said of committing (off while an upload of the case is out).
    bool m_commitAllowed = true;
};
