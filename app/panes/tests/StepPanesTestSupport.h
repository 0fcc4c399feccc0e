// SPDX-License-Identifier: GPL-3.0-or-later
// The demo case shared by the step-pane tests, a step bar and a tool bar that record
// what they are told, and the pane services pointed at them.
#pragma once

#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/panes/StepPaneServices.h"
#include "testing/DemoCase.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace steptest {

// The demo case of the road (30 steps), on coarse crowns; built once.
qvtest::DemoCase& Demo();
// A demo case that lives as long as the process, its crowns of that many faces. Its
// attachments point into the attachment library as an open document's do, so a
// document closing in another test leaves the library filled. Aborts on failure.
qvtest::DemoCase* BuildLastingDemo(int facesPerTooth);

// The demo case (crowns of 400 faces), written once for the program and copied into
// folder, opened as the approval case RV2024-0002, a step animation, as the revision
// starts from it; what failed, or empty.
QString OpenRevisionDemo(const QString& folder);

// Writes the demo case on coarse crowns (400 faces) with that many steps into folder, as
// the tests that open it from its files want it (0: the demo's own steps); what failed, or
// empty.
QString WriteCoarseDemo(const QString& folder, int steps = 0);

// Puts the design window's singletons back as a test found them: the panes and bars
// registered, the compare view's maker, the managers of operations, the mouse, drawing
// and the model.
void ResetDesignWindowForTests();

struct FakeStepBar : RVStepBarPort {
    QWidget bar;
    std::vector<std::pair<int, bool>> selected;
    QWidget* widget() override { return &bar; }
    void setUpStep(const QString&) override {}
    void setDownStep(const QString&) override {}
    void setUpExceedStep(const QString&) override {}
    void setDownExceedStep(const QString&) override {}
    void createAuxPane() override {}
    void SetTargetStep(bool) override {}
    bool didSelectStep(int step, bool play) override
    {
        selected.emplace_back(step, play);
        return true;
    }
    bool disabled = false;
    void disableStepBar() override { disabled = true; }
    void switchStepBegin(bool) override { disabled = false; }
};

struct FakeToolBar : RVDMToolBarState {
    bool moveData = true;
    bool isAttachmentChecked() const override { return false; }
    bool isCompareChecked() const override { return false; }
    bool isCollisionChecked() const override { return false; }
    bool isGapChecked() const override { return false; }
    bool isIPRChecked() const override { return false; }
    void setCompareChecked(bool) override {}
    void uncheckCollisionAndGap() override {}
    void setMoveDataChecked(bool checked) override { moveData = checked; }
};

// The services answer the demo case, the fake bar and the given step and pane.
struct Services {
    FakeStepBar stepBar;
    int step = 0;
    class QvPane* active = nullptr;
    Services();
    ~Services();
};

} // namespace steptest
