// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RivelaBelowPane.h"

#include "BarsTestSupport.h"
#include "app/foundation/QvUtilityObj.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QImage>
#include <QTimer>

#include <cmath>
#include <vector>

namespace {

// Frames are the step the views show when one is captured.
class RecordingExporter : public RivelaStepExporter {
public:
    // The results live in the fixture and are held by reference, because the model receives the
    // exporter as a unique_ptr and the lists must still be readable when it is gone.
    explicit RecordingExporter(barstest::RecordingHub& hub, std::vector<int>& frames, QStringList& paths)
        : m_hub(hub), m_frames(frames), m_paths(paths)
    {
    }
    // Captures one frame for each call. It searches the log backwards for the latest "step n" line
    // and skips other messages; "step 20" gives 20. Without such a line no frame is recorded.
    void startExport() override
    {
        for (qsizetype i = m_hub.log.size() - 1; i >= 0; --i)
            if (m_hub.log[i].startsWith(QStringLiteral("step "))) {
                m_frames.push_back(m_hub.log[i].mid(5).toInt());
                return;
            }
    }
    // Reports success only if at least one frame was captured, so an export that took none cannot
    // lead to the success message.
    bool stopExportAtPath(const QString& path) override
    {
        m_paths.append(path);
        return !m_frames.empty();
    }

private:
    barstest::RecordingHub& m_hub;
    std::vector<int>& m_frames;
    QStringList& m_paths;
};

class StepBarTest : public barstest::BarsTest {
protected:
    void SetUp() override
    {
        BarsTest::SetUp();
        makePane();
    }
    void TearDown() override
    {
        // The pane goes before the base class resets the managers, and before the fixture members
        // its handlers refer to are destroyed.
        pane.reset();
        BarsTest::TearDown();
    }
    // Replaces everything that would leave the test: file type, case number, exporter, save
    // dialog, messages and chart. It can be called again within a test for a fresh pane, and it
    // clears the kept confirmation so that none from the previous pane is used.
    void makePane()
    {
        pane = std::make_unique<RivelaBelowPane>();
        confirm = nullptr;
        RivelaStepBarModel& m = pane->model();
        m.fileType = [this] { return fileType; };
        m.caseNo = [] { return QStringLiteral("C9"); };
        m.makeExporter = [this] { return std::make_unique<RecordingExporter>(*hub, frames, paths); };
        // The callback is kept, not called. A test confirms the dialog by calling it with a path
        // and declines by leaving it alone.
        m.askSavePath = [this](const QString& name, std::function<void(const QString&)> confirmed) {
            proposed.append(name);
            confirm = std::move(confirmed);
        };
        m.showMessage = [this](const QString& text) { messages.append(text); };
        m.updateStepPane = [this](int step) { chart.push_back(step); };
        pane->resize(1000, 50);
    }
    // Loads a case in the order the pane needs: counts first, then the rebuild, then a grab that
    // paints the pane without showing it, so the checks that follow see it laid out and drawn.
    void load(const QString& up, const QString& down, const QString& upExceed = {}, const QString& downExceed = {})
    {
        pane->setUpStep(up);
        pane->setDownStep(down);
        pane->setUpExceedStep(upExceed);
        pane->setDownExceedStep(downExceed);
        pane->createAuxPane();
        pane->grab();
    }
    RivelaStepBarModel& model() { return pane->model(); }
    // The names come in the order of the icons on the bar, whatever the order in which they were
    // disabled.
    QStringList disabledNames() const
    {
        QStringList names;
        for (const IconItem& item : pane->model().icons().items)
            if (pane->model().icons().isDisabled(item.iconName()))
                names.append(item.iconName());
        return names;
    }
    QString playIcon() const { return pane->model().icons().items.value(2).iconName(); }
    // Ticks are given by hand, without waiting for a timer. The guard ends the loop if the play
    // never stops; 100 is well above the 21 steps of the longest play here.
    void tickUntilStopped()
    {
        for (int guard = 0; model().isPlaying() && guard < 100; ++guard)
            model().onStepAutoPlay();
    }

    int fileType = 1;
    std::unique_ptr<RivelaBelowPane> pane;
    std::vector<int> frames;
    std::vector<int> chart;
    QStringList paths, proposed, messages;
    std::function<void(const QString&)> confirm;
};

TEST_F(StepBarTest, TwoRowsOfSegmentsColouredByStepJawAndOverCorrection)
{
    load("20", "15", "3", "0");
    EXPECT_EQ(model().m_nMaxStep, 20);
    EXPECT_EQ(model().m_nTotalStep, 17);
    EXPECT_TRUE(pane->didSelectStep(5, true));
    EXPECT_EQ(hub->log, QStringList{"step 5"});
    const QImage shot = screens::Save(*pane, QStringLiteral("bars-step-bar"));
    ASSERT_FALSE(shot.isNull());

    // Twenty segments share what is left of the 1000 pixels after the scale's start and 15 at the
    // right end.
    const double sw = (1000.0 - RivelaStepBarModel::kScaleX - 15) / 20;
    EXPECT_DOUBLE_EQ(model().stepWidth(), sw);
    const QColor blue(73, 183, 244), light(180, 230, 253), grey(177, 178, 179), black(0, 0, 0);
    // Samples the middle of a segment, half a step width in, to stay clear of the white gaps at
    // the segment boundaries.
    auto colourAt = [&](int segment, double rowY) {
        return QColor(shot.pixel(int(RivelaStepBarModel::kScaleX + (segment + 0.5) * sw), int(rowY)));
    };
    for (int i = 0; i < 20; ++i) {
        // At step 5 the first five segments are blue in both rows. The upper row is light up to 17
        // and black for its 3 over-correction steps. The lower jaw ends at 15, so its segments 15
        // and 16 are grey before the same black end.
        const QColor upper = i < 5 ? blue : i < 17 ? light : black;
        const QColor lower = i < 5 ? blue : i < 15 ? light : i < 17 ? grey : black;
        EXPECT_EQ(colourAt(i, pane->upperRowY()).name(), upper.name()) << "upper segment " << i;
        EXPECT_EQ(colourAt(i, pane->lowerRowY()).name(), lower.name()) << "lower segment " << i;
    }
    // The gaps between segments are white.
    EXPECT_EQ(QColor(shot.pixel(int(RivelaStepBarModel::kScaleX + sw) + 1, int(pane->upperRowY()))).name(),
              QColor(Qt::white).name());
    // The marker's centre sits on the step's boundary.
    ASSERT_NE(pane->marker(), nullptr);
    EXPECT_EQ(pane->marker()->currentIndex(), 5);
    // Adding 9, half the marker's width, turns its left edge into its centre. One pixel of
    // tolerance allows for whole-pixel widget positions.
    EXPECT_NEAR(pane->marker()->x() + 9, RivelaStepBarModel::kScaleX + 5 * sw, 1);
    EXPECT_GT(screens::InkPixels(shot, QRect(10, 0, 204, 50)), 100) << "the step icons";
}

TEST_F(StepBarTest, StepCountsAndStepWidth)
{
    // The total is the larger step count less the larger over-correction, not the larger of the
    // two jaws' own differences. 20 and 15 with 0 and 2 give 20 - 2 = 18, and 12 and 15 with 1 and
    // 4 give 15 - 4 = 11.
    const struct {
        const char *up, *down, *upExceed, *downExceed;
        qint64 total;
    } cases[] = {{"20", "15", "0", "0", 20}, {"20", "15", "3", "0", 17}, {"20", "15", "0", "2", 18},
                 {"20", "15", "3", "2", 17}, {"12", "15", "1", "4", 11}};
    for (const auto& c : cases) {
        load(c.up, c.down, c.upExceed, c.downExceed);
        EXPECT_EQ(model().m_nTotalStep, c.total) << c.up << " " << c.upExceed << " " << c.downExceed;
    }
    pane->resize(3000, 50);
    pane->grab();
    // The last case has few enough steps for a pane 3000 wide to reach the upper limit of 100 per
    // step.
    EXPECT_DOUBLE_EQ(model().stepWidth(), 100);
}

TEST_F(StepBarTest, PlayFromTheLastStepRestartsAtOnceAndStopsAtTheLast)
{
    load("20", "15");
    pane->didSelectStep(20, true);
    hub->log.clear();
    // Through the icon bar itself: the play icon is the third, 34 points apart.
    barstest::Press(*pane->stepBar(), QPointF(2 * 34 + 12, 12));
    EXPECT_TRUE(model().isPlaying());
    // The restart happens within the click: step 0 is set and sent before any tick.
    EXPECT_EQ(model().m_nCurrentStep, 0);
    EXPECT_EQ(hub->log, QStringList{"step 0"});
    EXPECT_EQ(playIcon(), QStringLiteral("step_pause"));
    EXPECT_EQ(disabledNames(), QStringList{"step_save"});

    // The play icon again pauses.
    model().menuBarDidSelectIconAtIndex(2);
    EXPECT_FALSE(model().isPlaying());
    EXPECT_EQ(playIcon(), QStringLiteral("step_play"));

    // Playing goes on from step 0, and this click already moves to step 1. The log thus holds step
    // 0 from the first click and steps 1 to 20 after it, 21 lines in all.
    model().menuBarDidSelectIconAtIndex(2);
    tickUntilStopped();
    EXPECT_EQ(model().m_nCurrentStep, 20);
    EXPECT_EQ(hub->log.size(), 21);
    EXPECT_EQ(hub->log.last(), QStringLiteral("step 20"));
    EXPECT_EQ(playIcon(), QStringLiteral("step_play"));
    EXPECT_EQ(disabledNames(), (QStringList{"step_forward", "step_end"}));
    EXPECT_EQ(chart.back(), 20);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StepBarTest, AStepChosenDuringPlayStopsItAndTheViewsFollow)
{
    load("20", "15");
    model().menuBarDidSelectIconAtIndex(2);
    // Play started from step 0 has advanced once within the click itself, so the forward icon
    // below leads to step 2.
    ASSERT_EQ(model().m_nCurrentStep, 1);
    hub->log.clear();
    model().menuBarDidSelectIconAtIndex(3);
    EXPECT_FALSE(model().isPlaying());
    EXPECT_EQ(model().m_nCurrentStep, 2);
    EXPECT_EQ(hub->log, QStringList{"step 2"});
    EXPECT_EQ(playIcon(), QStringLiteral("step_play"));
    // Step 2 is neither the first nor the last, so all the movement icons are available, and the
    // export icon, disabled during play, is back.
    EXPECT_TRUE(disabledNames().isEmpty());
    EXPECT_EQ(chart.back(), 2);
}

TEST_F(StepBarTest, AnExportFromTheLastStepHoldsThatFrameThenPlaysEveryStep)
{
    load("20", "15");
    pane->didSelectStep(20, true);

    // Declined: nothing starts, not even once the delay of a confirmed start has passed
    // (a timer set now for longer fires after any the decline could have set).
    model().menuBarDidSelectIconAtIndex(5);
    ASSERT_EQ(proposed.size(), 1);
    EXPECT_EQ(proposed[0], QStringLiteral("C9_") + QvUtilityObj::getCurrentDate());
    QTimer past;
    past.setSingleShot(true);
    past.setTimerType(Qt::PreciseTimer);
    // The precise timer keeps this wait from ending early, so it outlasts the half second of a
    // confirmed start.
    past.start(600);
    ASSERT_TRUE(qtwait::WaitFor([&] { return !past.isActive(); }));
    EXPECT_FALSE(model().isPlaying());

    model().menuBarDidSelectIconAtIndex(5);
    ASSERT_TRUE(confirm);
    // Plays the part of the user accepting the dialog. The start is delayed from here, which is
    // why the next check still finds the bar idle.
    confirm(QStringLiteral("/tmp/animation.gif"));
    EXPECT_FALSE(model().isPlaying()) << "the start waits half a second";
    ASSERT_TRUE(qtwait::WaitFor([&] { return model().isPlaying(); }));
    tickUntilStopped();

    // The step on show when the export begins is captured first, then the play restarts and gives
    // every step from 0 to 20: 22 frames, with 20 at both ends.
    std::vector<int> expected{20};
    for (int step = 0; step <= 20; ++step)
        expected.push_back(step);
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(paths, QStringList{"/tmp/animation.gif"});
    EXPECT_EQ(messages, QStringList{"导出成功！"});
}

// A case loaded after another shows its own step 0 in the marker, wherever the last case
// was left: at its end, in the middle of a play, or held by a design pane; the next
// step is 1.
TEST_F(StepBarTest, ANewCaseShowsItsOwnStepWhereverTheLastWasLeft)
{
    enum class Left { AtItsEnd, Playing, HeldByAPane };
    for (const Left left : {Left::AtItsEnd, Left::Playing, Left::HeldByAPane}) {
        SCOPED_TRACE(int(left));
        load("29", "29");
        // The click moves to step 1 and the tick to step 2, so the old case is left in the middle
        // of a running play.
        if (left == Left::Playing) {
            model().menuBarDidSelectIconAtIndex(2);
            model().onStepAutoPlay();
            ASSERT_TRUE(model().isPlaying());
        } else {
            ASSERT_TRUE(pane->didSelectStep(29, true));
            if (left == Left::HeldByAPane)
                pane->disableStepBar();
        }
        ASSERT_NE(pane->marker(), nullptr);
        // Makes sure the marker really is away from 0, or the check after the new load would prove
        // nothing.
        ASSERT_NE(pane->marker()->currentIndex(), 0);

        hub->log.clear();
        load("20", "15");
        EXPECT_EQ(model().m_nCurrentStep, 0);
        EXPECT_FALSE(model().isPlaying()) << "the last case's play ended with it";
        EXPECT_EQ(pane->marker()->currentIndex(), 0) << "the marker shows the new case's step";
        EXPECT_NEAR(pane->marker()->x(), RivelaStepBarModel::kScaleX, 1) << "at the scale's start";
        EXPECT_EQ(playIcon(), QStringLiteral("step_play"));
        // Just the two icons that step 0 rules out: neither the end of the old case, nor its play,
        // nor the hold of a design pane leaves anything disabled.
        EXPECT_EQ(disabledNames(), (QStringList{"step_begin", "step_back"}));

        model().menuBarDidSelectIconAtIndex(3);
        EXPECT_EQ(pane->marker()->currentIndex(), 1);
        EXPECT_EQ(hub->log, QStringList{"step 1"});
    }
}

TEST_F(StepBarTest, ADisabledBarRefusesStepsUntilADesignPaneGivesThemBack)
{
    load("20", "15");
    pane->didSelectStep(7, true);
    pane->disableStepBar();
    EXPECT_EQ(disabledNames().size(), 6);
    // Asking for the step already shown is no move, so it succeeds even while the bar is disabled;
    // another step is refused.
    EXPECT_TRUE(pane->didSelectStep(7, true)) << "the current step answers yes";
    EXPECT_FALSE(pane->didSelectStep(3, true));
    pane->stepMoveLocation(QPointF(200, 9));
    EXPECT_EQ(model().m_nCurrentStep, 7);

    hub->log.clear();
    // Gives the icons back and goes to step 0 in one call, without a message to the receivers.
    pane->switchStepBegin(true);
    EXPECT_EQ(model().m_nCurrentStep, 0);
    EXPECT_EQ(disabledNames(), (QStringList{"step_begin", "step_back"}));
    EXPECT_TRUE(hub->log.isEmpty()) << "the pane that gave the steps back switches the views";
}

TEST_F(StepBarTest, DragsMoveTheStepWithinTheScale)
{
    load("20", "15");
    const double sw = model().stepWidth();
    // Fractions are dropped, so 3.5 step widths from step 0 end at 3. Moves beyond the scale stop
    // at its ends: 8 widths back from step 5 would be -3 and gives 0.
    const struct {
        qint64 from;
        QPointF point;
        qint64 to;
    } cases[] = {
        {0, {-4, 9}, 0},                  // left of the scale at step 0
        {20, {2 * 18 + 1, 9}, 20},        // right of the end at the last step
        {5, {10, 25}, 5},                 // above the marker
        {0, {3.5 * sw, 9}, 3},
        {5, {2000, 9}, 20},               // one event far past the end: clamped
        {5, {-8 * sw, 9}, 0},             // far before the start
    };
    for (const auto& c : cases) {
        // Written straight into the model, so each case has its own starting step, whatever the
        // previous drag left, and no step is sent for it.
        model().m_nCurrentStep = c.from;
        pane->stepMoveLocation(c.point);
        EXPECT_EQ(model().m_nCurrentStep, c.to) << "from " << c.from << " at " << c.point.x();
    }
}

TEST_F(StepBarTest, AOneStepCaseSwitchesToItsTargetDisplay)
{
    // The handler reads this member when the model asks, so it has to be set before the load. With
    // this type the 5 and 5 given are not used as counts: the upper count becomes 0 and the scale
    // has a single step.
    fileType = 2;
    load("5", "5");
    EXPECT_EQ(model().m_nUpStep, QStringLiteral("0"));
    EXPECT_EQ(model().m_nMaxStep, 1);
    EXPECT_EQ(model().m_nTotalStep, 1);
    hub->log.clear();
    // Turns both jaws' counts to 1, moves to step 1 and sends it, so the views follow without a
    // separate didSelectStep.
    pane->SetTargetStep(true);
    pane->grab();
    EXPECT_EQ(model().m_nUpStep, QStringLiteral("1"));
    EXPECT_EQ(model().m_nDownStep, QStringLiteral("1"));
    EXPECT_EQ(model().m_nCurrentStep, 1);
    EXPECT_TRUE(model().m_bStepClose);
    EXPECT_EQ(hub->log, QStringList{"step 1"});
    ASSERT_NE(pane->marker(), nullptr);
    EXPECT_EQ(pane->marker()->currentIndex(), 1);
    screens::Save(*pane, QStringLiteral("bars-step-bar-one-step"));
}

TEST_F(StepBarTest, WithoutStepsNoMarkerAndOnlyTheExport)
{
    // One jaw has an empty count and the other "0"; together they still make a case without steps.
    load({}, QStringLiteral("0"));
    EXPECT_EQ(pane->marker(), nullptr);
    EXPECT_EQ(disabledNames(),
              (QStringList{"step_begin", "step_back", "step_play", "step_forward", "step_end"}));
    // Six icons at 34 each, 24 and a gap of 10, give the width of 204.
    EXPECT_EQ(pane->stepBar()->geometry(), QRect(10, 13, 204, 24));
    EXPECT_EQ(pane->stepBar()->iconItems().size(), 6);
    EXPECT_EQ(pane->stepBar()->iconItems()[5].tooltipName(), QStringLiteral("导出动画"));
}

// Opening a case reloads the bar twice, and the icon bar made at the first reload is
// kept: a case without steps offers only the export after every later reload too, and
// after its export played; play, next and last clicked on the bar do nothing.
TEST_F(StepBarTest, WithoutStepsOnlyTheExportStaysAfterEveryReload)
{
    enum class Before { ReloadedTwice, ACaseWithSteps, ItsExport };
    const struct {
        const char* name;
        Before before;
    } cases[] = {{"reloaded twice", Before::ReloadedTwice},
                 {"after a case with steps", Before::ACaseWithSteps},
                 {"after its export", Before::ItsExport}};
    for (const auto& [name, before] : cases) {
        SCOPED_TRACE(name);
        // The icon bar survives reloads of the same pane, so each case gets a new pane and cannot
        // inherit disabled icons from the one before.
        makePane();
        if (before == Before::ACaseWithSteps) {
            load("20", "15");
            pane->didSelectStep(7, true);
        } else {
            load({}, {});
        }
        // The reload under test: the icon bar already exists by now, after a case either with or
        // without steps.
        load({}, {});
        if (before == Before::ItsExport) {
            model().menuBarDidSelectIconAtIndex(5);
            ASSERT_TRUE(confirm);
            confirm(QStringLiteral("/tmp/no-steps.gif"));
            // Even a case without steps enters the playing state for its export, so the play must
            // be run to its end before the icons are checked.
            ASSERT_TRUE(qtwait::WaitFor([&] { return model().isPlaying(); })) << "waiting for the export's play";
            tickUntilStopped();
        }
        EXPECT_EQ(disabledNames().join(QLatin1Char(' ')).toStdString(),
                  "step_begin step_back step_play step_forward step_end");

        hub->log.clear();
        // Clicks the middle of the icons at 80, 114 and 148. They go through the icon bar, which
        // drops clicks on disabled icons; calling the model's handler directly would skip that
        // check.
        for (const int icon : {2, 3, 4})
            barstest::Press(*pane->stepBar(), QPointF(icon * 34 + 12, 12));
        EXPECT_FALSE(model().isPlaying());
        EXPECT_EQ(model().m_nCurrentStep, 0);
        EXPECT_TRUE(hub->log.isEmpty()) << hub->log.join(QStringLiteral(", ")).toStdString();
    }
}

// The bar holds the 3-D view weakly: a view that goes leaves no pointer behind, and
// the one that replaced it stays.
TEST_F(StepBarTest, TheStepDelegateIsForgottenWhenItGoes)
{
    // Has no behaviour of its own. It is a QObject as well as a delegate because the pane has to
    // notice its destruction.
    struct View : QObject, RivelaStepPlayDelegate {};
    auto first = std::make_unique<View>();
    auto second = std::make_unique<View>();
    pane->setStepDelegate(first.get());
    EXPECT_EQ(pane->stepDelegate, first.get());
    first.reset();
    EXPECT_EQ(pane->stepDelegate, nullptr);

    first = std::make_unique<View>();
    pane->setStepDelegate(first.get());
    // The first view is replaced while still alive, so its later destruction must not clear the
    // pointer that now belongs to the second.
    pane->setStepDelegate(second.get());
    first.reset();
    EXPECT_EQ(pane->stepDelegate, second.get()) << "only the delegate held counts";
    second.reset();
    EXPECT_EQ(pane->stepDelegate, nullptr);
}

} // namespace
