// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/tests/FakeBars.h"

#include "app/shell/widgets/XibManager.h"

#include <QPainter>

namespace designtest {

// Gives the design tests bars and panes that turn the calls they get into short text lines in one
// shared list, in the order the calls come. The two Register functions hand over makers, so a fake
// is built only when the code under test asks for one. A test then compares the list with the
// lines it expects. Nothing here empties the list, so a test has to clear it before it counts on
// its contents.
QStringList& BarLog()
{
    // Built on the first call and then shared, so clearing it through the returned reference
    // clears it for every fake. Appending takes no lock, so the fakes belong on one thread.
    static QStringList log;
    return log;
}

namespace {
void Log(const QString& line) { BarLog() << line; }

// Flat colour so that screenshots show where each bar sits.
void Tint(QWidget& widget, QColor colour)
{
    // A child widget does not paint its palette's Window colour by itself; without this flag the
    // tint would not show.
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
}
} // namespace

namespace {
struct LoggingAbove : RivelaAboveDelegate {
    void reposAboveBtns() override { Log("above reposAboveBtns"); }
};
} // namespace

void RecordingStepMoveTable::show()
{
    showing = true;
    Log("table show");
}

void RecordingStepMoveTable::hide()
{
    showing = false;
    Log("table hide");
}

void RecordingStepMoveTable::switchStep(int step) { Log(QStringLiteral("table switchStep %1").arg(step)); }

void RecordingStepMoveTable::setScreenShown(bool shown)
{
    Log(shown ? QStringLiteral("table screen shown") : QStringLiteral("table screen hidden"));
}

// The bar holds the strong reference to the delegate, since aboveDelegate() gives out only a weak
// one. The three buttons are children of the bar, so Qt deletes them with it.
FakeToolBar::FakeToolBar()
    : above(std::make_shared<LoggingAbove>()), right(new NSButtonEx(this)), left(new NSButtonEx(this)),
      rotate(new NSButtonEx(this))
{
    Tint(*this, QColor(236, 240, 244));
    rotate->setGeometry(520, 16, 32, 32);
    right->resize(32, 32);
    left->resize(32, 32);
}

void FakeToolBar::showMenuBar()
{
    // A real state change besides the log line: a test can read it through isHidden() on the left
    // button.
    left->hide();
    Log("above showMenuBar");
}
void FakeToolBar::createAuxPane() { Log("above createAuxPane"); }
void FakeToolBar::removeAuxPane() { Log("above removeAuxPane"); }
void FakeToolBar::reset() { Log("above reset"); }
void FakeToolBar::setAttachBtnEnable(bool attach, bool bracket)
{
    // Flags come out as digits: attach true and bracket false give "above setAttachBtnEnable 1 0".
    Log(QStringLiteral("above setAttachBtnEnable %1 %2").arg(attach).arg(bracket));
}
void FakeToolBar::setIsApproveSchemeStep(bool approve)
{
    Log(QStringLiteral("above setIsApproveSchemeStep %1").arg(approve));
}

FakeStepBar::FakeStepBar() { Tint(*this, QColor(40, 44, 52)); }
void FakeStepBar::setUpStep(const QString& text) { Log("below up " + text); }
void FakeStepBar::setDownStep(const QString& text) { Log("below down " + text); }
void FakeStepBar::setUpExceedStep(const QString& text) { Log("below upExceed " + text); }
void FakeStepBar::setDownExceedStep(const QString& text) { Log("below downExceed " + text); }
void FakeStepBar::createAuxPane() { Log("below createAuxPane"); }
void FakeStepBar::SetTargetStep(bool on) { Log(QStringLiteral("below SetTargetStep %1").arg(on)); }
bool FakeStepBar::didSelectStep(int step, bool play)
{
    Log(QStringLiteral("below didSelectStep %1 %2").arg(step).arg(play));
    // True for every step, so a caller's path for a false answer is not reached with this fake.
    return true;
}

FakeSubToolBar::FakeSubToolBar() { Tint(*this, QColor(200, 210, 220)); }
void FakeSubToolBar::quitTwoCompView() { Log("sub quitTwoCompView"); }
void FakeSubToolBar::setEnableTwoCompView(bool enable) { Log(QStringLiteral("sub setEnableTwoCompView %1").arg(enable)); }

void RegisterFakeBars()
{
    RVDesignBarMakers makers;
    makers.aboveBar = [] { return new FakeToolBar; };
    makers.belowBar = [] { return new FakeStepBar; };
    makers.subToolBar = [] { return new FakeSubToolBar; };
    RegisterDesignBars(std::move(makers));
}

void UnregisterFakeBars() { RegisterDesignBars({}); }

RecordingSidePane::RecordingSidePane(int id)
{
    // The id is the base class's field, so it is set in the body and not in an initialiser list.
    // The log prefix and IsDummy() both read it.
    m_id = id;
    Tint(*this, QColor(250, 250, 250));
}

RecordingSidePane::~RecordingSidePane() = default;

void RecordingSidePane::Clear() { Log(QStringLiteral("pane%1 Clear").arg(m_id)); }
void RecordingSidePane::OnLButtonDblClkCallback(const QvGDIPoint&) { Log(QStringLiteral("pane%1 dblclk").arg(m_id)); }
void RecordingSidePane::setCaseNo(const QString& caseNo, const QString& casePhaseId)
{
    // Both strings go in with one arg call, so a "%3" inside the case number is not taken for a
    // place to fill.
    Log(QStringLiteral("pane%1 setCaseNo %2 %3").arg(m_id).arg(caseNo, casePhaseId));
}
void RecordingSidePane::UpdateSize(bool fullScreen) { Log(QStringLiteral("pane%1 UpdateSize %2").arg(m_id).arg(fullScreen)); }
void RecordingSidePane::UpdateDraws(int step) { Log(QStringLiteral("pane%1 UpdateDraws %2").arg(m_id).arg(step)); }
void RecordingSidePane::initStateWithFrame(const QRect&) { Log(QStringLiteral("pane%1 initStateWithFrame").arg(m_id)); }

RecordingSectionPane::RecordingSectionPane() { m_id = 4; }
void RecordingSectionPane::initStateWithFrame(const QRect&) { Log("pane4 initStateWithFrame"); }

void RegisterRecordingPanes()
{
    // Id 4 is left out because the section pane comes through XibManager below. Each maker keeps
    // its own copy of the id.
    for (int id : {3, 6, 7, 8, 9, 10, 11})
        QvPane::RegisterPaneClass(id, [id] { return new RecordingSidePane(id); });
    XibManager::RegisterXib(QStringLiteral("SectionPane"), [] { return QList<QObject*>{new RecordingSectionPane}; });
}

void UnregisterRecordingPanes()
{
    QvPane::UnregisterAllPaneClasses();
    XibManager::shared().Reset();
}

} // namespace designtest
