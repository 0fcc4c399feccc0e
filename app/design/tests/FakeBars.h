// SPDX-License-Identifier: GPL-3.0-or-later
// Recording stand-ins for the design window's bars and side panes: each bar writes
// what it is told into a shared log; the panes register under ids 3, 4 and 6 to 11
// as the pane subsystems will, and record the calls only some panes answer.
#pragma once

#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/design/RVStepMoveDataPort.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/NSButtonEx.h"

#include <QRect>
#include <QStringList>
#include <QWidget>

namespace designtest {

// Every bar's and pane's calls, in order ("above reset", "pane8 UpdateSize 1", ...).
QStringList& BarLog();

// The design tool bar's boxes, as a test ticks them (none by default).
struct TickedBoxes : RVDMToolBarState {
    bool attachments = false, compare = false, collision = false, gap = false, ipr = false, fdi = false, grid = false;
    bool isAttachmentChecked() const override { return attachments; }
    bool isCompareChecked() const override { return compare; }
    bool isCollisionChecked() const override { return collision; }
    bool isGapChecked() const override { return gap; }
    bool isIPRChecked() const override { return ipr; }
    bool isFDIChecked() const override { return fdi; }
    bool isGridChecked() const override { return grid; }
    // Left as ticked: what others set does not concern these tests.
    void setCompareChecked(bool) override {}
    void uncheckCollisionAndGap() override {}
};

// The design tool bar as the doctor finds it: only the IPR marks ticked.
struct IprTicked : TickedBoxes {
    IprTicked() { ipr = true; }
};

// The view-direction bar's display boxes: the gums shown, roots and jaw bone not.
struct TickedViewBoxes : RVDMSubToolBarState {
    bool gum = true, root = false, jawBone = false, twoViews = true;
    bool gumState() const override { return gum; }
    void setGumState(bool on) override { gum = on; }
    bool rootState() const override { return root; }
    bool jawBoneState() const override { return jawBone; }
    bool enableTwoCompView() const override { return twoViews; }
    void setEnableTwoCompView(bool on) override { twoViews = on; }
};

class FakeToolBar : public QWidget, public RVDesignToolBarPort {
public:
    FakeToolBar();
    QWidget* widget() override { return this; }
    void setMenuDelegate(RivelaMenuBarDelegate* delegate) override { menuDelegate = delegate; }
    void setTabDelegate(RivelaTabBarDelegate* delegate) override { tabDelegate = delegate; }
    std::weak_ptr<RivelaAboveDelegate> aboveDelegate() override { return above; }
    void setUpdateSplitViewHandler(std::function<void()> handler) override { splitHandler = std::move(handler); }
    void showMenuBar() override;
    void createAuxPane() override;
    void removeAuxPane() override;
    void reset() override;
    void setAttachBtnEnable(bool attach, bool bracket) override;
    void setIsApproveSchemeStep(bool approve) override;
    bool isTargetDesignChecked() const override { return targetDesign; }
    NSButtonEx* menuRightBtn() override { return right; }
    NSButtonEx* menuLeftBtn() override { return left; }
    NSButtonEx* rotateTypeBtn() override { return rotate; }
    QSize sizeHint() const override { return {1600, 64}; }

    RivelaMenuBarDelegate* menuDelegate = nullptr;
    RivelaTabBarDelegate* tabDelegate = nullptr;
    // Logs "above reposAboveBtns".
    std::shared_ptr<RivelaAboveDelegate> above;
    std::function<void()> splitHandler;
    bool targetDesign = false;
    NSButtonEx* right;
    NSButtonEx* left;
    NSButtonEx* rotate;
};

class FakeStepBar : public QWidget, public RVStepBarPort {
public:
    FakeStepBar();
    QWidget* widget() override { return this; }
    void setUpStep(const QString& text) override;
    void setDownStep(const QString& text) override;
    void setUpExceedStep(const QString& text) override;
    void setDownExceedStep(const QString& text) override;
    void createAuxPane() override;
    void SetTargetStep(bool on) override;
    bool didSelectStep(int step, bool play) override;
    void setStepPaneUpdater(std::function<void(int)> updater) override { stepPaneUpdater = std::move(updater); }
    void disableStepBar() override { disabled = true; }
    void switchStepBegin(bool first) override
    {
        disabled = false;
        beganFirst = first;
    }
    void setStepDelegate(RivelaStepPlayDelegate* delegate) override { stepDelegate = delegate; }
    std::function<void(int)> stepPaneUpdater;
    bool disabled = false;
    bool beganFirst = false;
    RivelaStepPlayDelegate* stepDelegate = nullptr;
};

class FakeSubToolBar : public QWidget, public RVSubToolBarPort {
public:
    FakeSubToolBar();
    QWidget* widget() override { return this; }
    void quitTwoCompView() override;
    void setEnableTwoCompView(bool enable) override;
    QSize sizeHint() const override { return {520, 32}; }
};

// The step-movement table: logs "table show", "table hide", "table switchStep N",
// "table screen shown" and "table screen hidden".
class RecordingStepMoveTable : public RVStepMoveDataPort {
public:
    bool isShowing() const override { return showing; }
    void show() override;
    void hide() override;
    void switchStep(int step) override;
    void setScreenShown(bool shown) override;
    bool showing = false;
};

// Makers of the three fakes; Unregister forgets them.
void RegisterFakeBars();
void UnregisterFakeBars();

class RecordingSidePane : public QvPane {
    Q_OBJECT
public:
    explicit RecordingSidePane(int id);
    ~RecordingSidePane() override;
    bool IsDummy() const override { return m_id == 3 || m_id == 4; }
    void Clear() override;
    // "pane11 dblclk": the view's double click reached the pane.
    void OnLButtonDblClkCallback(const QvGDIPoint& p) override;
    Q_INVOKABLE void setCaseNo(const QString& caseNo, const QString& casePhaseId);
    Q_INVOKABLE void UpdateSize(bool fullScreen);
    Q_INVOKABLE void UpdateDraws(int step);
    Q_INVOKABLE void initStateWithFrame(const QRect& frame);
};

// The cross-section pane comes from its interface file, made once.
class RecordingSectionPane : public SectionPane {
    Q_OBJECT
public:
    RecordingSectionPane();
    Q_INVOKABLE void initStateWithFrame(const QRect& frame);
};

// Panes under 3, 4, 6 to 11; Unregister forgets every pane class.
void RegisterRecordingPanes();
void UnregisterRecordingPanes();

} // namespace designtest
