// SPDX-License-Identifier: GPL-3.0-or-later
// The scheme approval pane (id 11, "审核分步") of a case opened to approve a scheme:
// "+ 新的方案", the case's treatment plans and "批准" in a white column that scrolls up
// and down, never squeezed below its cards. "批准" runs the approval page modally
// (RVSchemeRatifyWindow); "+ 新的方案" swaps the column for the doctor-revision view
// (CreateNewSchemeView, from its registered maker; without one it answers "正在开发中..."
// and posts nothing) and hands it the 3-D view's mouse input while it is shown. Both
// buttons start visible; after the approval window closes and after each submitted
// revision the audit query decides ("PASS" hides both). GUI thread only.
#pragma once

#include "app/shell/panes/QvPane.h"

#include <QPointer>
#include <QString>

class CreateNewSchemeView;
class QScrollArea;
class RVButton;
class RVProgressIndicator;
class RVSchemeRatifyWindow;
class RVTreatmentPlanListView;

// Which of the pane's two faces shows and whether its buttons do.
class ApproveSchemeState {
public:
    bool editingScheme() const { return m_editing; }
    bool buttonsVisible() const { return m_buttonsVisible; }
    void enterRevision() { m_editing = true; }
    void leaveRevision() { m_editing = false; }
    // A passed audit ("data"."status" exactly "PASS") hides both; anything else,
    // a failed request included, shows them.
    void auditAnswered(bool passed) { m_buttonsVisible = !passed; }
    void hideButtons() { m_buttonsVisible = false; }

private:
    bool m_editing = false;
    bool m_buttonsVisible = true;
};

class ApproveSchemePane : public QvPane {
    Q_OBJECT
public:
    explicit ApproveSchemePane(QWidget* parent = nullptr);
    ~ApproveSchemePane() override;

    QString GetTitle() const override { return QStringLiteral("审核分步"); }
    bool IsDummy() const override { return false; }
    bool Initialize() override;
    void Clear() override;

    // Reloads the plan list for the case; no audit query.
    void setCaseInfo(std::shared_ptr<RVCaseInfo> info) override;
    Q_INVOKABLE void setCaseNo(const QString& caseNo, const QString& casePhaseId);
    const QString& caseNo() const { return m_caseNo; }
    const QString& casePhaseId() const { return m_casePhaseId; }

    // Shows the busy overlay and asks the service; the answer shows or hides the buttons.
    void updateAuditStatus();
    void createNewScheme();
    void quitCreateNewScheme();
    void ratifyScheme();
    // Reloads the plans and asks the main window to refresh (it has nothing to do).
    void refreshWebVew();
    // Made on first use from the registered maker; null without one.
    CreateNewSchemeView* createNewSchemeView();

    bool editingScheme() const { return m_state.editingScheme(); }
    const ApproveSchemeState& state() const { return m_state; }

    void LButtonDownCallback(const QvGDIPoint& p) override;
    void DragingCallback(const QvGDIPoint& p) override;
    void LButtonUpCallback(const QvGDIPoint& p) override;
    void MouseMoveCallback(const QvGDIPoint& p) override;
    void OnLButtonDblClkCallback(const QvGDIPoint& p) override;

    QWidget* contentView() const { return m_contentView; }
    // The buttons and the plans scroll in it while no revision is shown.
    QScrollArea* contentScrollView() const { return m_contentScroll; }
    RVButton* createBtn() const { return m_createBtn; }
    RVButton* ratifyBtn() const { return m_ratifyBtn; }
    RVTreatmentPlanListView* planListView();
    RVSchemeRatifyWindow* ratifyWindow() const { return m_ratifyWindow; }
    QScrollArea* scrollView() const { return m_scrollView; }
    RVProgressIndicator* indicator() const { return m_indicator; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowButtons();

    ApproveSchemeState m_state;
    QString m_caseNo;
    QString m_casePhaseId;
    QScrollArea* m_contentScroll = nullptr;
    QWidget* m_contentView = nullptr;
    RVButton* m_createBtn = nullptr;
    RVButton* m_ratifyBtn = nullptr;
    RVTreatmentPlanListView* m_planListView = nullptr;
    QPointer<CreateNewSchemeView> m_createNewSchemeView;
    QScrollArea* m_scrollView = nullptr;
    RVSchemeRatifyWindow* m_ratifyWindow = nullptr;
    RVProgressIndicator* m_indicator = nullptr;
};
