// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor-revision view as the scheme approval pane sees it: a pane-like panel the
// approval pane embeds in a scroll view while the doctor revises the service's scheme.
// The revision's own subsystem derives the real view from this class and registers
// its maker; without one the approval pane offers no revision.
//
// What the approval pane does with it, in order:
//   entering:  setTaskId, setIsDemoCase, Initialize (again on every entry); on the
//              first entry setupSubviews once, after its frame is set to the pane's
//              bounds; while shown, the 3-D view's left-button, drag, move and
//              double-click callbacks (never the right button);
//   leaving:   the cancel block (set by the pane) leaves the revision, then Clear;
//              the success block (after a completed submission) reloads the plans,
//              hides the pane's buttons, leaves, Clear, queries the audit status and
//              posts "WebRefreshCaseDetailNotificationName";
//   dropping:  Clear (also when the revision was never entered).
// The view is made once per approval pane and lives as long as the pane. GUI thread only.
#pragma once

#include "app/shell/panes/QvPane.h"

#include <functional>

class CreateNewSchemeView : public QvPane {
    Q_OBJECT
public:
    using QvPane::QvPane;
    using Block = std::function<void()>;
    using Maker = std::function<CreateNewSchemeView*()>;

    qint64 taskId() const { return m_taskId; }
    virtual void setTaskId(qint64 taskId) { m_taskId = taskId; }
    bool isDemoCase() const { return m_isDemoCase; }
    // A demonstration case cannot be submitted.
    virtual void setIsDemoCase(bool demo) { m_isDemoCase = demo; }
    // Builds the panel's widgets; called once, after the first frame is set.
    virtual void setupSubviews() {}

    // Run by the view itself: "放弃", and a completed submission.
    const Block& cancelBlock() const { return m_cancelBlock; }
    void setCancelBlock(Block block) { m_cancelBlock = std::move(block); }
    const Block& successBlock() const { return m_successBlock; }
    void setSuccessBlock(Block block) { m_successBlock = std::move(block); }

    // The revision subsystem's maker; an empty one withdraws it.
    static void SetMaker(Maker maker);
    static bool HasMaker();
    // A new view, or null without a maker.
    static CreateNewSchemeView* Make();

private:
    qint64 m_taskId = 0;
    bool m_isDemoCase = false;
    Block m_cancelBlock;
    Block m_successBlock;
};
