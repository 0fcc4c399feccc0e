// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RivelaAboveModel.h"

#include "app/design/RVModelManager.h"
#include "app/service/RVCaseManager.h"
#include "app/foundation/QvUtilityObj.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Asked when bracket design is to be left by measurement, by target design or by unticking its own
// box. Choosing section leaves it without asking.
const QString kLeaveBracket = QStringLiteral("是否关闭托槽定位！");

RVDMOprationManager& hub()
{
    return RVDMOprationManager::shared();
}

} // namespace

// The three hooks get working defaults here and stay replaceable, so the rules can run without a
// dialog or an event loop. The zero timer has the application object as its context, so the posted
// work runs from that object's event loop and not inside the caller.
RivelaAboveModel::RivelaAboveModel()
    : ask([](const QString& question) { return QvUtilityObj::showAlertQuestionWithInfo(question); }),
      post([](std::function<void()> work) { QTimer::singleShot(0, QCoreApplication::instance(), std::move(work)); }),
      exportScheme([] { RVModelManager::shared().exportOS(); })
{
    // Both arrays start as all false, so only the exceptions need writing. The ticked IPR box is
    // the same state that reset() returns to.
    m_enabled.fill(true);
    m_checked[IPR] = true;
}

// The callback runs synchronously: a window hooked to it has already redrawn when the setter
// returns.
void RivelaAboveModel::notify()
{
    if (changed)
        changed();
}

// Changes the stored state and tells the window, but sends nothing to the hub. Code that wants the
// broadcast too has to call send() as well, as turnOff() does.
void RivelaAboveModel::setChecked(Box box, bool checked)
{
    m_checked[box] = checked;
    notify();
}

void RivelaAboveModel::setEnabled(Box box, bool enabled)
{
    m_enabled[box] = enabled;
    notify();
}

void RivelaAboveModel::setIsApproveSchemeStep(bool approve)
{
    m_isApproveSchemeStep = approve;
    notify();
}

// For a caller that has not flipped anything yet: pressing an unticked, enabled Grid calls
// pressed(Grid, true), which ends in send(Grid, true).
void RivelaAboveModel::press(Box box)
{
    if (!m_enabled[box])
        return;
    pressed(box, !m_checked[box]);
}

// The new state is stored before the action runs, because the handlers read isChecked() of their
// own box to learn which way the click went. The enabled flag is not looked at here; press() does
// that.
void RivelaAboveModel::pressed(Box box, bool checked)
{
    setChecked(box, checked);
    switch (box) {
    case FDI: OnBnClickedShowFDI(); break;
    case Section: OnBnClickedShowSection(); break;
    case Collision: OnBnClickedShowCollision(); break;
    case Gap: OnBnClickedShowGap(); break;
    case IPR: OnBnClickedShowIPR(); break;
    case Att: OnBnClickedShowAtt(); break;
    case Compare: OnBnClickedShowCompare(); break;
    case TargetDesign: OnBnClickedTargetDesign(); break;
    case BracketDesign: OnBnClickedBracketDesign(); break;
    case Grid: OnBnClickedShowGrid(); break;
    case DistMeasure: OnBnClickedDistanceMeasure(); break;
    case MoveData: OnBnClickedMoveData(); break;
    case SaveScheme: OnBnClickedSaveScheme(); break;
    case kBoxCount: break;
    }
}

// Maps a box to its hub message. SaveScheme has none, since its click runs the export instead, and
// kBoxCount is listed only to complete the switch.
void RivelaAboveModel::send(Box box, bool on)
{
    RVDMOprationManager& h = hub();
    switch (box) {
    case FDI: h.toolBarShowFDI(sender, on); break;
    case Section: h.toolBarShowSection(sender, on); break;
    case Collision: h.toolBarShowCollision(sender, on); break;
    case Gap: h.toolBarShowGap(sender, on); break;
    case IPR: h.toolBarShowIPR(sender, on); break;
    case Att: h.toolBarShowAtt(sender, on); break;
    case Compare: h.toolBarShowCompare(sender, on); break;
    case TargetDesign: h.toolBarShowTargetDesign(sender, on); break;
    case BracketDesign: h.toolBarShowBracket(sender, on); break;
    case Grid: h.toolBarShowGrid(sender, on); break;
    case DistMeasure: h.toolBarShowDistMeasure(sender, on); break;
    case MoveData: h.toolBarShowMoveData(sender, on); break;
    case SaveScheme:
    case kBoxCount: break;
    }
}

// Unticks first, so that code reading this bar's state during the message already finds the box
// off.
void RivelaAboveModel::turnOff(Box box)
{
    setChecked(box, false);
    send(box, false);
}

void RivelaAboveModel::splitHandler()
{
    if (updateSplitViewHandler)
        updateSplitViewHandler();
}

// Like turnOff(), but with the split-view handler between the two steps. That handler therefore
// runs with target design already unticked and before the hub hears of it.
void RivelaAboveModel::leaveTargetDesign()
{
    setChecked(TargetDesign, false);
    splitHandler();
    send(TargetDesign, false);
}

// The work holds only a weak reference, so it does nothing if the model is gone by then.
// weak_from_this() is also empty for a model not owned by a shared_ptr, so create the model with
// make_shared or the put-back never happens.
void RivelaAboveModel::postSetChecked(Box box, bool checked)
{
    // The check box draws its own state after the action returns; this lands later.
    post([weak = weak_from_this(), box, checked] {
        if (const std::shared_ptr<RivelaAboveModel> self = weak.lock())
            self->setChecked(box, checked);
    });
}

// clang-format off
void RivelaAboveModel::OnBnClickedShowFDI() { send(FDI, isChecked(FDI)); }
void RivelaAboveModel::OnBnClickedShowCollision() { send(Collision, isChecked(Collision)); }
void RivelaAboveModel::OnBnClickedShowGap() { send(Gap, isChecked(Gap)); }
void RivelaAboveModel::OnBnClickedShowIPR() { send(IPR, isChecked(IPR)); }
void RivelaAboveModel::OnBnClickedShowAtt() { send(Att, isChecked(Att)); }
void RivelaAboveModel::OnBnClickedShowCompare() { send(Compare, isChecked(Compare)); }
void RivelaAboveModel::OnBnClickedShowGrid() { send(Grid, isChecked(Grid)); }
void RivelaAboveModel::OnBnClickedMoveData() { send(MoveData, isChecked(MoveData)); }
void RivelaAboveModel::OnBtnClickedRotateType() { hub().openRotateView(); }
// clang-format on

// Section and distance measurement both take the view's clicks: one ticked turns the
// other off first, so a ticked box is always the tool that has them.
void RivelaAboveModel::OnBnClickedShowSection()
{
    if (isChecked(DistMeasure))
        turnOff(DistMeasure);
    if (isChecked(TargetDesign))
        leaveTargetDesign();
    // No question here, unlike in the measurement and target-design handlers.
    if (isChecked(BracketDesign))
        turnOff(BracketDesign);
    send(Section, isChecked(Section));
}

void RivelaAboveModel::OnBnClickedDistanceMeasure()
{
    if (isChecked(Section))
        turnOff(Section);
    if (isChecked(TargetDesign))
        leaveTargetDesign();
    // On "no" the function returns before send(), so bracket design stays ticked and the hub never
    // hears of the measurement click. The DistMeasure box still reads ticked until the posted work
    // unticks it.
    if (isChecked(BracketDesign)) {
        if (!ask(kLeaveBracket)) {
            postSetChecked(DistMeasure, false);
            return;
        }
        turnOff(BracketDesign);
    }
    send(DistMeasure, isChecked(DistMeasure));
}

void RivelaAboveModel::OnBnClickedTargetDesign()
{
    if (isChecked(Section))
        turnOff(Section);
    if (isChecked(DistMeasure))
        turnOff(DistMeasure);
    if (isChecked(BracketDesign)) {
        if (!ask(kLeaveBracket)) {
            postSetChecked(TargetDesign, false);
            return;
        }
        turnOff(BracketDesign);
    }
    // Reached for ticking and unticking alike, and skipped when the question was declined. As in
    // leaveTargetDesign(), the handler comes before the message.
    splitHandler();
    send(TargetDesign, isChecked(TargetDesign));
}

void RivelaAboveModel::OnBnClickedBracketDesign()
{
    if (isChecked(Section))
        turnOff(Section);
    if (isChecked(DistMeasure))
        turnOff(DistMeasure);
    if (isChecked(TargetDesign))
        leaveTargetDesign();
    // Runs in both directions, and on unticking it runs before the question is asked, while the
    // box already reads unticked.
    splitHandler();
    if (isChecked(BracketDesign)) {
        send(BracketDesign, true);
        return;
    }
    // Unticking is the case that asks. With "yes" the hub gets false; with "no" nothing is sent
    // and the box is ticked again later, so for the hub bracket design was on throughout.
    if (ask(kLeaveBracket))
        send(BracketDesign, false);
    else
        postSetChecked(BracketDesign, true);
}

void RivelaAboveModel::OnBnClickedSaveScheme()
{
    if (exportScheme)
        exportScheme();
    // A push button in the look of a box.
    postSetChecked(SaveScheme, false);
}

// Writes the array directly so that the window is told once and not for each box. MoveData and
// SaveScheme keep their ticks, the enabled flags stay as they are, and neither the hub nor the
// split-view handler is called.
void RivelaAboveModel::reset()
{
    for (Box box : {FDI, Section, Collision, Gap, Att, Compare, Grid, DistMeasure, TargetDesign, BracketDesign})
        m_checked[box] = false;
    m_checked[IPR] = true;
    notify();
}

void RivelaAboveModel::resetCollisionAndGapStatus()
{
    m_checked[Collision] = false;
    m_checked[Gap] = false;
    notify();
}

// The attachment tick follows its enabled flag, while bracket design keeps its tick. For example
// (true, false) leaves Att enabled and ticked, and BracketDesign disabled but ticked if it was
// before.
void RivelaAboveModel::setAttachBtnEnable(bool a, bool bracketBtnEnable)
{
    m_enabled[Att] = a;
    m_checked[Att] = a;
    m_enabled[BracketDesign] = bracketBtnEnable;
    notify();
}

// Without a case the type counts as 0, as it does when schemeType is not a number, so both give
// the title of type 0. Types 1 to 4 show the case's own scheme name, and a type outside 0 to 6
// gives an empty title.
QString RivelaAboveModel::GetSchemeTitle()
{
    const std::shared_ptr<RVCaseInfo> info = RVCaseManager::shared().caseInfo();
    const int type = info ? info->schemeType.toInt() : 0;
    switch (type) {
    case 0: return QStringLiteral("数字模型");
    case 1:
    case 2:
    case 3:
    case 4: return info ? info->schemeName : QString();
    case 5: return QStringLiteral("分步动画");
    case 6: return QStringLiteral("托槽定位");
    default: return QStringLiteral("");
    }
}

// Empty when no case is loaded.
QString RivelaAboveModel::GetCaseNo()
{
    const std::shared_ptr<RVCaseInfo> info = RVCaseManager::shared().caseInfo();
    return info ? info->caseNo : QString();
}
