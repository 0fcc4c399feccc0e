// SPDX-License-Identifier: GPL-3.0-or-later
// What the bar tests share: the resources of the source tree, a receiver that
// records what the operation hub broadcasts, and mouse clicks at a point.
#pragma once

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMOprationManager.h"
#include "app/platform/Folders.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace barstest {

// Each callback becomes one line of text, such as "section 1" for section switched on, so a test
// can compare order, state and number of messages with a single list. The sending bar is ignored.
class RecordingHub : public RV3DOprationDelegate {
public:
    // The log only grows by itself; a test clears it just before the action it wants to check.
    QStringList log;

    static QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }
    void add(const char* name, bool on) { log.append(QString::fromLatin1(name) + QLatin1Char(' ') + flag(on)); }

    void toolBarShowFDI(RVDMToolBarState*, bool on) override { add("fdi", on); }
    void toolBarShowSection(RVDMToolBarState*, bool on) override { add("section", on); }
    void toolBarShowCollision(RVDMToolBarState*, bool on) override { add("collision", on); }
    void toolBarShowIPR(RVDMToolBarState*, bool on) override { add("ipr", on); }
    void toolBarShowAtt(RVDMToolBarState*, bool on) override { add("att", on); }
    void toolBarShowGap(RVDMToolBarState*, bool on) override { add("gap", on); }
    void toolBarShowCompare(RVDMToolBarState*, bool on) override { add("compare", on); }
    void toolBarShowGrid(RVDMToolBarState*, bool on) override { add("grid", on); }
    void toolBarShowDistMeasure(RVDMToolBarState*, bool on) override { add("dist", on); }
    void toolBarShowTargetDesign(RVDMToolBarState*, bool on) override { add("target", on); }
    void toolBarShowMoveData(RVDMToolBarState*, bool on) override { add("movedata", on); }
    void toolBarShowBracket(RVDMToolBarState*, bool on) override { add("bracket", on); }
    // The direction's integer value picks the name, so this table must keep the order of
    // RVViewDirection and have an entry for each of its values.
    void subToolBarShowView(RVDMSubToolBarState*, RVViewDirection direction, bool on) override
    {
        static const char* const names[] = {"upper", "lower", "faceupper", "facelower", "right", "front", "left", "back"};
        add(names[static_cast<int>(direction)], on);
    }
    void subToolBarShowGum(RVDMSubToolBarState*, bool on) override { add("gum", on); }
    void subToolBarShowRoot(RVDMSubToolBarState*, bool on) override { add("root", on); }
    void subToolBarShowJawBone(RVDMSubToolBarState*, bool on) override { add("jawbone", on); }
    void subToolBarShowMultiView(RVDMSubToolBarState*, bool on) override { add("multiview", on); }
    // Written without an on/off flag. The step bar's exporter reads the number back from behind
    // "step ", so the prefix and this form must stay as they are.
    void switchStep(int step, QvScheme*, QvView*) override { log.append(QStringLiteral("step %1").arg(step)); }
    void openRotateView() override { log.append(QStringLiteral("rotate")); }
};

// Resources from the source tree, a clean hub with a recording receiver.
class BarsTest : public ::testing::Test {
protected:
    // The singletons are reset before the recorder is added, so it joins a manager that holds
    // nothing from an earlier test and its registration is not wiped by the reset.
    void SetUp() override
    {
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        RVDMOprationManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        hub = std::make_shared<RecordingHub>();
        RVDMOprationManager::shared().addDelegate(hub);
    }
    // The singletons outlive the fixture, so they are reset again here and later tests do not meet
    // this test's receiver or bars.
    void TearDown() override
    {
        RVDMOprationManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        platform::SetResourceFolder({});
    }

    std::shared_ptr<RecordingHub> hub;
};

// sendEvent delivers each event before it returns, so the direct effects of a click can be checked
// right after the call, while work the widget queued has not run yet. The point is in the widget's
// own coordinates, and the widget need not be visible.
inline void Press(QWidget& widget, const QPointF& point)
{
    QMouseEvent press(QEvent::MouseButtonPress, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The left button is the cause of this event but is no longer held, so the set of pressed
    // buttons is empty, as in a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

} // namespace barstest
