// SPDX-License-Identifier: GPL-3.0-or-later
// Side pane 9, target design ("目标位模拟"): the undo and extract image buttons, the
// submit button ("方案提交", once the case is known), the row of extracted teeth
// (a button each, a click restores the tooth), and the table of the selected tooth's
// movement since its initial step, drawn by the pane; all of it in a scroll view that
// scrolls up and down when the pane is shorter than its last row. The logic is the plain
// TargetDesignController's and the submission TargetDesignSubmit's; this widget
// draws and forwards. GUI thread only.
#pragma once

#include "app/panes/TargetDesignController.h"
#include "app/panes/TargetDesignSubmit.h"
#include "app/shell/panes/QvPane.h"

#include <QList>
#include <QPointer>

#include <memory>

class NSButtonEx;
class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;
class RVButton;
class RVProgressIndicator;

class TargetDesignPane : public QvPane {
    Q_OBJECT
public:
    static inline const QColor kBackground{248, 248, 248};
    static inline const QColor kSeparator{182, 182, 182};

    // The design window's ports and the application's submission by default.
    explicit TargetDesignPane(QWidget* parent = nullptr);
    // Tests: own ports.
    TargetDesignPane(TargetDesignPorts ports, TargetSubmitPorts submit, QWidget* parent = nullptr);
    ~TargetDesignPane() override;

    int GetID() const override { return 9; }
    bool IsDummy() const override { return false; }
    bool Initialize() override;
    void Clear() override;
    void setCaseInfo(std::shared_ptr<RVCaseInfo> info) override;
    // The new frame, then the image buttons placed again.
    void OnSizeCallback(const QRect& rect) override;

    void LButtonDownCallback(const QvGDIPoint& p) override { m_controller.LButtonDown(p); }
    void DragingCallback(const QvGDIPoint& p) override { m_controller.Draging(p); }
    void LButtonUpCallback(const QvGDIPoint& p) override { m_controller.LButtonUp(p); }
    void OnLButtonDblClkCallback(const QvGDIPoint& p) override { m_controller.OnLButtonDblClk(p); }

    TargetDesignController& controller() { return m_controller; }
    TargetDesignSubmit& submission() { return m_submit; }
    NSButtonEx* undoButton() const { return m_undoButton; }
    NSButtonEx* extractToothButton() const { return m_extractButton; }
    RVButton* submitBtn() const { return m_submitBtn; }
    const QList<QPushButton*>& fdiButtonArray() const { return m_fdiButtons; }
    // Holds the buttons and the table; it scrolls up and down when the pane is shorter.
    QScrollArea* scrollView() const;
    // Where the table is drawn in the scroll view's content: below the 拔牙 row, lower by
    // each row of extracted teeth past the first.
    static constexpr double kTableTop = 200.0;
    static constexpr int kFdiPitch = 32;
    double tableTop() const;

    void undoAction() { m_controller.undoAction(); }
    void OnBtnClickExtract() { m_controller.OnBtnClickExtract(); }
    void submitAction();
    // Re-places the two image buttons from the width; the row of extracted teeth.
    void layoutBtns();
    void layoutExtractToothBtn();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addButtons();
    void rebuildFdiButtons();
    void fitContent();
    int contentWidth() const;
    int fdiColumns() const;
    int extraFdiRows() const;
    void paintTable(QPainter& painter);

    TargetDesignController m_controller;
    TargetDesignSubmit m_submit;
    QScrollArea* m_scrollView = nullptr;
    QWidget* m_contentView = nullptr;
    NSButtonEx* m_undoButton = nullptr;
    NSButtonEx* m_extractButton = nullptr;
    RVButton* m_submitBtn = nullptr;
    QWidget* m_separators[2] = {nullptr, nullptr};
    QLabel* m_captions[2] = {nullptr, nullptr};
    QList<QPushButton*> m_fdiButtons;
    QPointer<RVProgressIndicator> m_indicator;
    bool m_cleared = false;
};

// The design window's ports for the controller (3-D view, hubs, step bar, movement window).
TargetDesignPorts TargetDesignApplicationPorts();
