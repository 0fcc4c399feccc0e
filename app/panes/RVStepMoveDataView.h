// SPDX-License-Identifier: GPL-3.0-or-later
// The step-movement table in its small floating window ("移动数据表"): the manager
// that the movement-table box, the step switches of the 3-D views and the design
// panes that move a tooth talk to; the window, a tool window of the main window that
// never takes the keyboard focus; and the view with the reference-point switch above
// the table (whose first cell is the jaw switch). The grid's rules live in
// RVStepMoveDataGrid. GUI thread only.
#pragma once

#include "app/design/RVDMOprationManager.h"
#include "app/design/RVStepMoveDataPort.h"
#include "app/panes/RVStepMoveDataGrid.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QTableWidget;
class RVButton;

class RVStepMoveDataWindow : public QWidget {
    Q_OBJECT
public:
    explicit RVStepMoveDataWindow(QWidget* parent = nullptr);
    // Run instead of closing.
    std::function<void()> closeBlock;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The table fills the window: a window the screen made narrower scrolls its columns.
    void resizeEvent(QResizeEvent* event) override;
};

class RVStepMoveDataView : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kSelectedTitle{24, 144, 255};
    static inline const QColor kLine{203, 209, 225};

    explicit RVStepMoveDataView(QWidget* parent = nullptr);

    // Step 0, upper jaw, crown centre, the case's teeth; the grid recomputed.
    void initGrid();
    void switchStep(int step);
    void updateToothGridDataWithFdi(int fdi);
    void switchJaw();
    // Tag 100 crown centre, 101 centre of resistance, 102 root apex.
    void switchCenterTypeAction(int tag);

    const RVStepMoveDataGrid& grid() const { return m_grid; }
    QTableWidget* tableView() const { return m_tableView; }
    const QList<RVButton*>& switchCenterTypeBtns() const { return m_switchCenterTypeBtns; }
    RVButton* jawButton(bool upper) const;
    // Asked after the width the grid wants changed (the window follows).
    std::function<void(int width)> widthChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupSwitchCenterTypeBtns();
    void reload();
    // The model, and its scheme when the design window has a step bar (else null).
    std::pair<const QvModel*, const QvScheme*> sources() const;

    RVStepMoveDataGrid m_grid;
    QTableWidget* m_tableView = nullptr;
    QList<RVButton*> m_switchCenterTypeBtns;
    QList<QWidget*> m_separators;
};

class RVStepMoveDataViewManager : public RVStepMoveDataPort {
public:
    static RVStepMoveDataViewManager& shared();
    // Hands the table to the design window, which toggles it, moves it along with the
    // steps it shows and hides it for a new document.
    static void registerWithDesignWindow();

    bool isShowing() const override { return m_isShowing; }
    // Shows the window over the main window with a fresh grid (step 0).
    void show() override;
    // Hides the window and unchecks the tool bar's movement-table box.
    void hide() override;
    void switchStep(int step) override;
    // Off the screen, the window is hidden and the table stays open (its box lit); back
    // on it, an open table's window shows again where it stood.
    void setScreenShown(bool shown) override;
    // A design pane moved the tooth: its column is recomputed (while shown).
    void updateToothGridDataWithFdi(int fdi);
    void showWindow();
    void hideWindow();

    RVStepMoveDataWindow* window();
    RVStepMoveDataView* moveDataView();

private:
    RVStepMoveDataViewManager() = default;
    static const std::shared_ptr<RVStepMoveDataViewManager>& instance();
    bool m_isShowing = false;
    QPointer<RVStepMoveDataWindow> m_window;
    QPointer<RVStepMoveDataView> m_view;
};
