// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RivelaStepBarModel.h"

#include "app/design/RVDMOprationManager.h"
#include "app/service/RVCaseManager.h"
#include "app/foundation/QvExporter.h"
#include "app/foundation/QvUtilityObj.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Holds the current treatment step and carries out each way of changing it: icon clicks, marker
// drags, selection from outside and the play timer. A change writes m_nCurrentStep first and then
// calls the callbacks it concerns, for the marker, the icons, the views or the step chart. The
// step counts are derived from the four step texts in initBelowData, so the texts must be set
// before it. The step width follows from the counts and the pane width, and both marker placement
// and dragging rely on it. An export is ordinary play with m_bStepSave set.
qint64 stepOf(const QString& text)
{
    return text.isNull() ? 0 : text.toLongLong();
}

class WindowExporter : public RivelaStepExporter {
public:
    void startExport() override { m_exporter.startExport(); }
    bool stopExportAtPath(const QString& path) override { return m_exporter.stopExportAtPath(path); }

private:
    QvExporter m_exporter;
};

} // namespace

bool RivelaStepIcons::isDisabled(const QString& name) const
{
    // The flag wins over the list, which may still hold the names of an earlier state.
    if (considerSelected)
        return false;
    return std::any_of(replaceItems.begin(), replaceItems.end(),
                       [&](const IconItem& item) { return item.iconName() == name; });
}

// The outside world is reached through replaceable functions. With no case open, the default file
// type is 0 and the case number a null string.
RivelaStepBarModel::RivelaStepBarModel()
    : switchViews([](int step) { RVDMOprationManager::shared().switchStep(step, nullptr, nullptr); }),
      fileType([] {
          const std::shared_ptr<RVCaseInfo> info = RVCaseManager::shared().caseInfo();
          return info ? info->fileType.toInt() : 0;
      }),
      caseNo([] {
          const std::shared_ptr<RVCaseInfo> info = RVCaseManager::shared().caseInfo();
          return info ? info->caseNo : QString();
      }),
      makeExporter([] { return std::make_unique<WindowExporter>(); }),
      showMessage([](const QString& message) { QvUtilityObj::showAlertWithMessage(message); })
{
    askSavePath = [this](const QString& name, std::function<void(const QString&)> confirmed) {
        // Kept in a member so that the panel outlives this call; asking again destroys the
        // previous panel. The handler's raw pointer is valid for as long as that panel exists.
        m_stepPanel = std::make_unique<NSSavePanelEx>();
        NSSavePanelEx* panel = m_stepPanel.get();
        panel->SetNameField(name);
        panel->setPanelCompletionHandler([panel, confirmed = std::move(confirmed)] { confirmed(panel->GetPath()); });
    };
    m_stepTimer.callOnTimeout([this] { onStepAutoPlay(); });
}

RivelaStepBarModel::~RivelaStepBarModel() = default;

// The order counts: m_nMaxStep comes from the texts, getSchemeType may replace it for file type 2,
// and isExceedStep then builds on the result. The icons come after all of them, as they depend on
// the counts.
void RivelaStepBarModel::initBelowData()
{
    // The last case's play ends here: its next tick would step the new case.
    if (isPlaying()) {
        stopStepTimer();
        setNeedsPause(true);
    }
    m_bStepClose = false;
    m_bStepSave = false;
    m_bStepModel = true;
    m_bStepTarget = false;
    m_nCurrentStep = 0;
    m_timeInterval = 0.5;
    m_nMaxStep = std::max(stepOf(m_nUpStep), stepOf(m_nDownStep));
    getSchemeType();
    isExceedStep();
    updatePlayButtons();
    // The marker shows the new case's step, not the one the last case was left at.
    if (showStep)
        showStep(false);
}

// Finds the last step before over-correction. With 12 upper steps, 3 of them over-correction, and
// 10 lower steps with none, the total is 12 - 3 = 9. If the lower jaw has 2 as well, it is the
// larger of 12 - 3 and 10 - 2, again 9.
void RivelaStepBarModel::isExceedStep()
{
    const qint64 u = stepOf(m_nUpStep), d = stepOf(m_nDownStep);
    const qint64 eu = stepOf(m_nUpExceedStep), ed = stepOf(m_nDownExceedStep);
    const qint64 m = std::max(u, d);
    if (eu == 0 && ed == 0)
        m_nTotalStep = m_nMaxStep;
    else if (ed == 0)
        m_nTotalStep = m - eu;
    else if (eu == 0)
        m_nTotalStep = m - ed;
    else
        m_nTotalStep = std::max(u - eu, d - ed);
}

// Despite its name it returns nothing: for file type 2 it sets the model display, one segment on
// the scale but no step in either jaw, so isNullStep is true.
void RivelaStepBarModel::getSchemeType()
{
    if (IsSchemeType() != 2)
        return;
    m_nUpStep = m_nDownStep = QStringLiteral("0");
    m_nTotalStep = m_nMaxStep = 1;
}

// The counterpart for the target display: both jaws have step 1, so isNullStep is false and the
// single segment is drawn.
void RivelaStepBarModel::updateSchemeType()
{
    if (IsSchemeType() != 2)
        return;
    m_nUpStep = m_nDownStep = QStringLiteral("1");
    m_nTotalStep = m_nMaxStep = 1;
}

void RivelaStepBarModel::applySchemeDisplay()
{
    // Runs at every repaint, so it must give the same result when repeated. With both flags equal
    // nothing is changed.
    if (m_bStepModel && !m_bStepTarget)
        getSchemeType();
    else if (m_bStepTarget && !m_bStepModel)
        updateSchemeType();
}

// Not a pure query: when there is no step it also turns null texts into "0".
bool RivelaStepBarModel::isNullStep()
{
    const bool up = !m_nUpStep.isNull() && m_nUpStep != QStringLiteral("0");
    const bool down = !m_nDownStep.isNull() && m_nDownStep != QStringLiteral("0");
    if (up || down)
        return false;
    m_nUpStep = m_nDownStep = QStringLiteral("0");
    return true;
}

// The position in this list is the index that menuBarDidSelectIconAtIndex switches on. The items
// are copied, so a new name for m_itemPlay takes effect only with the next configure.
QList<IconItem> RivelaStepBarModel::arrStepBar()
{
    return {m_itemBegin, m_itemBack, m_itemPlay, m_itemForward, m_itemEnd, m_itemSave};
}

void RivelaStepBarModel::configure()
{
    m_icons.configureIconItems(arrStepBar());
}

void RivelaStepBarModel::disable(const QList<IconItem>& items)
{
    m_icons.updateIconItems(items);
}

void RivelaStepBarModel::stepConfigureArrItems()
{
    configure();
    if (m_nCurrentStep == 0)
        disable({m_itemBegin, m_itemBack});
    // Each disable replaces the list before it, so this wider one has to come second.
    if (isNullStep())
        disable({m_itemBegin, m_itemBack, m_itemPlay, m_itemForward, m_itemEnd});
    if (iconsChanged)
        iconsChanged();
}

void RivelaStepBarModel::updatePlayButtons()
{
    m_itemPlay.setIconName(QStringLiteral("step_play"));
    m_icons.considerSelected = false;
    if (isNullStep()) {
        // Every reload and the end of an export come here, not only the icon bar's
        // first configuration: nothing to step through, only the export.
        configure();
        disable({m_itemBegin, m_itemBack, m_itemPlay, m_itemForward, m_itemEnd});
    } else if (m_nCurrentStep == 0) {
        disable({m_itemBegin, m_itemBack});
    } else if (m_nCurrentStep == m_nMaxStep) {
        configure();
        disable({m_itemForward, m_itemEnd});
    } else {
        // Idle between the two ends, every icon is usable. During play the save icon is disabled,
        // so no second export can be started.
        m_icons.considerSelected = true;
        if (isPlaying()) {
            m_icons.considerSelected = false;
            m_itemPlay.setIconName(QStringLiteral("step_pause"));
            configure();
            disable({m_itemSave});
        } else {
            configure();
        }
    }
    if (iconsChanged)
        iconsChanged();
}

// Changes the icons only; the timer is the caller's business. True shows the play icon, false the
// pause icon. With true the disabled list stays as it was, so callers follow up with
// updatePlayButtons.
void RivelaStepBarModel::setNeedsPause(bool pause)
{
    m_itemPlay.setIconName(pause ? QStringLiteral("step_play") : QStringLiteral("step_pause"));
    configure();
    if (!pause)
        disable({m_itemSave});
    if (iconsChanged)
        iconsChanged();
}

// The step is not checked against the range, so the caller must pass 0 to m_nMaxStep. Play is
// stopped before the step is taken, and the icons are then worked out for the new step.
bool RivelaStepBarModel::didSelectStep(int step, bool play)
{
    if (step == m_nCurrentStep)
        return true;
    if (m_bStepClose)
        return false;
    if (isPlaying())
        updateMenuItems();
    m_nCurrentStep = step;
    if (play)
        switchStepPlay();
    updateDraws();
    return true;
}

void RivelaStepBarModel::disableStepBar()
{
    // Makes didSelectStep and marker drags refuse until beginStepPlay, an icon click or a reload
    // clears it.
    m_bStepClose = true;
    m_bStepSave = false;
    stopStepTimer();
    m_itemPlay.setIconName(QStringLiteral("step_play"));
    configure();
    disable(arrStepBar());
    if (iconsChanged)
        iconsChanged();
}

void RivelaStepBarModel::switchStepBegin(bool first)
{
    // Needed even when the step does not change: beginStepPlay returns early at its target and
    // would leave all icons disabled.
    stepConfigureArrItems();
    beginStepPlay(first);
}

void RivelaStepBarModel::SetTargetStep(bool on)
{
    if (IsSchemeType() != 2)
        return;
    // Done whether on is true or false; initBelowData brings the model display back.
    m_bStepModel = false;
    m_bStepTarget = true;
    updateSchemeType();
    if (on)
        closeStepbar();
}

void RivelaStepBarModel::closeStepbar()
{
    disableStepBar();
    m_nCurrentStep = m_nTotalStep;
    // Calls showStep directly, because updateDraws would also run updatePlayButtons and enable
    // icons that disableStepBar has just disabled.
    if (showStep)
        showStep(true);
    switchStepPlay();
}

void RivelaStepBarModel::menuBarDidSelectIconAtIndex(qint64 index)
{
    m_bStepClose = false;
    // A click during an export ends it without a file, since onStepAutoPlay finishes an export
    // only while this flag is set.
    m_bStepSave = false;
    m_timeInterval = 0.5;
    switch (index) {
    case 0:
    case 1:
    case 3:
    case 4:
        if (index == 0 || index == 4)
            beginStepPlay(index == 0);
        else
            backStepPlay(index == 1);
        // A step chosen during play stops it, and the views follow the step at once.
        if (isPlaying())
            updateMenuItems();
        // beginStepPlay and backStepPlay bring only the bar up to date, so the views and the chart
        // are told here.
        switchStepPlay();
        UpdateStepPane();
        break;
    case 2:
        startStepPlay();
        UpdateStepPane();
        break;
    case 5:
        // Only asks for the path; play starts later, once the doctor has confirmed.
        saveStepPlay();
        switchStepPlay();
        UpdateStepPane();
        break;
    default: break;
    }
}

void RivelaStepBarModel::beginStepPlay(bool first)
{
    m_bStepClose = false;
    const qint64 target = first ? 0 : m_nMaxStep;
    if (m_nCurrentStep == target)
        return;
    m_nCurrentStep = target;
    setNeedsPause(true);
    updateDraws();
}

void RivelaStepBarModel::backStepPlay(bool back)
{
    if (back ? m_nCurrentStep <= 0 : m_nCurrentStep >= m_nMaxStep)
        return;
    m_nCurrentStep += back ? -1 : 1;
    updateDraws();
}

void RivelaStepBarModel::startStepPlay()
{
    // The same icon serves for play and pause, so a call during play stops it.
    if (isPlaying()) {
        updateMenuItems();
        return;
    }
    // The first tick adds one, so play at the end starts over from step 0.
    if (m_nCurrentStep == m_nMaxStep)
        m_nCurrentStep = -1;
    startStepTimer();
    // The first tick may have ended the play already (nothing left to play).
    if (isPlaying())
        setNeedsPause(false);
}

void RivelaStepBarModel::startStepTimer()
{
    m_stepTimer.setInterval(int(std::lround(m_timeInterval * 1000)));
    // Started before the first tick, because that tick may stop the timer and a later start would
    // undo it.
    m_stepTimer.start();
    onStepAutoPlay();
}

void RivelaStepBarModel::stopStepTimer()
{
    m_stepTimer.stop();
}

void RivelaStepBarModel::onStepAutoPlay()
{
    // Called before the step advances, so the last step gets its turn too: played from 0 to 3, the
    // calls come at steps 0, 1, 2 and 3, and the fourth tick then ends the play.
    if (m_bStepSave && m_pExporter)
        m_pExporter->startExport();
    if (m_nCurrentStep < m_nMaxStep) {
        ++m_nCurrentStep;
        switchStepPlay();
        updateDraws();
        UpdateStepPane();
        return;
    }
    // Stops the timer before the file is written and the message shown, so no further tick can
    // come in meanwhile.
    updateMenuItems();
    if (m_bStepSave && m_pExporter && m_pExporter->stopExportAtPath(m_exportPath) && showMessage)
        showMessage(QStringLiteral("导出成功！"));
}

void RivelaStepBarModel::updateMenuItems()
{
    // Comes first, as updatePlayButtons asks isPlaying which icon to show.
    stopStepTimer();
    setNeedsPause(true);
    updatePlayButtons();
}

void RivelaStepBarModel::saveStepPlay()
{
    // Made before the path is known. If the doctor cancels, m_bStepSave stays false and the
    // exporter is not used.
    m_pExporter = makeExporter ? makeExporter() : nullptr;
    const QString name = QStringLiteral("%1_%2").arg(caseNo ? caseNo() : QString(), QvUtilityObj::getCurrentDate());
    // The confirmation may arrive after the model is gone; m_context dies with it and turns this
    // pointer null.
    QPointer<QObject> alive(&m_context);
    askSavePath(name, [this, alive](const QString& path) {
        if (!alive)
            return;
        m_exportPath = path;
        m_bStepSave = true;
        QTimer::singleShot(500, &m_context, [this] { startStepPlay(); });
    });
}

void RivelaStepBarModel::switchStepPlay()
{
    if (switchViews)
        switchViews(int(m_nCurrentStep));
}

void RivelaStepBarModel::UpdateStepPane()
{
    if (updateStepPane)
        updateStepPane(int(m_nCurrentStep));
}

// Reaches the marker and the icons only; the views and the chart need switchStepPlay and
// UpdateStepPane.
void RivelaStepBarModel::updateDraws()
{
    if (showStep)
        showStep(false);
    updatePlayButtons();
}

// Shares the room right of kScaleX (253), less a margin of 15, among the steps, at most 100 each.
// A pane 1000 wide has 732: 12 steps get 61 each, 5 steps get 100. In a very narrow pane the
// result is zero or negative, and stepMoveLocation then refuses drags.
void RivelaStepBarModel::setPaneWidth(double width)
{
    m_paneWidth = width;
    const double room = width - kScaleX - 15;
    m_stepWidth = m_nMaxStep > 0 && room < kMaxStepWidth * double(m_nMaxStep) ? room / double(m_nMaxStep)
                                                                             : kMaxStepWidth;
}

QRectF RivelaStepBarModel::getStepFrame(double paneHeight)
{
    return {kIconBarX, (paneHeight - kIconBarHeight) / 2, kIconBarWidth, kIconBarHeight};
}

// The marker stays within the scale: its left edge is at the start for step 0, its right edge at
// the end for the last step, and it is centred between. With 12 steps of 61 and a marker of 18,
// step 0 gives 253, step 5 gives 549 and step 12 gives 967. The -1 of a restart counts as the last
// step.
double RivelaStepBarModel::getMoveButtonOriginX(double markerWidth) const
{
    qint64 step = m_nCurrentStep;
    double offset = markerWidth / 2;
    if (step == -1)
        step = m_nMaxStep;
    if (step == 0)
        offset = 0;
    else if (step == m_nMaxStep)
        offset = markerWidth;
    return double(step) * m_stepWidth + kScaleX - offset;
}

// Here x is already the position stepMoveLocation has worked out along the scale, while y is still
// the marker's own. Refused are points above or below the marker and pulls outward past the end
// where it already stands.
bool RivelaStepBarModel::stepRangeWithHit(const QPointF& point, const QSizeF& marker) const
{
    if (point.y() < 0 || point.y() > marker.height())
        return false;
    if (m_nCurrentStep == 0 && point.x() < 0)
        return false;
    if (m_nCurrentStep == m_nMaxStep && point.x() > double(m_nCurrentStep) * m_stepWidth + marker.width())
        return false;
    return true;
}

void RivelaStepBarModel::stepMoveLocation(const QPointF& point, const QSizeF& marker)
{
    if (m_bStepClose || m_stepWidth <= 0)
        return;
    // With steps of 61 and a marker of 18 at step 5, a pointer at x = 9 gives 9 + 305 + 9 = 323,
    // and 323 / 61 cuts down to 5. Step 6 needs x = 52, step 4 an x below -9.
    const double x = m_nCurrentStep == 0 ? point.x()
                                         : point.x() + double(m_nCurrentStep) * m_stepWidth + marker.width() / 2;
    if (!stepRangeWithHit(QPointF(x, point.y()), marker))
        return;
    // One drag event may jump past either end of the scale.
    m_nCurrentStep = std::clamp<qint64>(qint64(x / m_stepWidth), 0, m_nMaxStep);
    if (showStep)
        showStep(false);
    // The timer is left alone, so a running play goes on from the dragged step at its next tick.
    updatePlayButtons();
    switchStepPlay();
    UpdateStepPane();
}
