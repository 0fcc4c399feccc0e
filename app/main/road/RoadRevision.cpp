// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadRevision.h"

#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/panes/ApproveSchemeCompareView.h"
#include "app/panes/ApproveSchemePane.h"
#include "app/panes/DoctorRevisionView.h"
#include "app/panes/RVTreatmentPlanList.h"
#include "app/panes/RVTreatmentPlanListView.h"
#include "app/main/road/RoadApproval.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVTreatmentPlanListCell.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace road {
namespace {

// Finds the approval pane only while pane 11 is the selected one on the right side; otherwise the
// result is null, even if the pane still exists. The stages treat null as "not there yet", so keep
// the selection test ahead of the lookup.
ApproveSchemePane* Pane()
{
    RVDesignViewController* design = DesignWindow();
    if (!design || !design->rightHost().IsPaneIDSelected(11))
        return nullptr;
    return dynamic_cast<ApproveSchemePane*>(design->rightHost().GetPaneByID(11));
}

// The revision panel held by the approval pane. A non-null result does not mean that the panel is
// on the screen or that a revision runs; callers that care ask isVisible() or
// revision().IsRunning() themselves.
DoctorRevisionView* Revision()
{
    ApproveSchemePane* pane = Pane();
    return pane ? dynamic_cast<DoctorRevisionView*>(pane->createNewSchemeView()) : nullptr;
}

RivelaView* View3D()
{
    RVDesignViewController* design = DesignWindow();
    return design ? design->heldRenderView() : nullptr;
}

// Gives the bar only while it is visible, so a non-null result doubles as the test that its
// buttons can be clicked.
ApproveSchemeCompareView* CompareBar()
{
    RivelaView* view = View3D();
    auto* bar = view ? qobject_cast<ApproveSchemeCompareView*>(view->compareView()) : nullptr;
    return bar && bar->isVisible() ? bar : nullptr;
}

// Looks the tooth up in the current document on each call, so no stage keeps a tooth pointer from
// one call to the next. Null without a document, a model or that tooth.
QvTooth* Tooth(int fdi)
{
    const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
    return doc && doc->getModel() ? doc->getModel()->FindTooth(fdi) : nullptr;
}

// Both conditions must hold on one and the same log line: the prefix and the part. With the part
// left out, the prefix alone decides.
bool Logged(const Service& service, const QString& start, const QString& part = {})
{
    const QStringList log = service.Log();
    return std::any_of(log.cbegin(), log.cend(),
                       [&](const QString& line) { return line.startsWith(start) && line.contains(part); });
}

// The widget position of a window point of the 3-D view (device pixels, y up).
QPointF WidgetPoint(const RivelaView& view, const QvGDIPoint& p)
{
    // Undoes the pixel ratio and flips y. With a ratio of 2 and a view 600 high, the window point
    // (400, 200) becomes the widget point (200, 500).
    const double scale = view.devicePixelRatioF();
    return QPointF(p.x / scale, view.height() - p.y / scale);
}

// Sends the event synchronously, so the view has handled it when this returns and the event can
// live on the stack. As in Qt, "button" is the one that changed and "buttons" are those held
// afterwards: a press passes left and left, a release left and none, a drag move none and left.
void Mouse(RivelaView& view, QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

QvPoint Placed(const QvMatrix& m, const QvPoint& p) { return m * p; }

// A window point of the right view where the view's own picking finds the tooth: its
// centre, else a point towards either neighbour (one in front may cover the middle).
QvGDIPoint PointOnTooth(RivelaView& view, const QvView& right, QvToothBase& tooth, const QvMatrix& placed)
{
    const QvFrame& frame = *tooth.GetFrame();
    QvOpenGLSelect* selector = QvRenderStatus::Instance()->GetSelector();
    const QvGDIPoint centre = DoctorRevisionView::ProjectToWindow(right, Placed(placed, tooth.GetCenter()));
    // The centre is tried first, then points ever further out on alternating sides along the
    // tooth's own x direction. The offset is added before the placement is applied, so it follows
    // the tooth when it is turned: -2.0 means two units back from the centre along m_dirX, then
    // placed and projected.
    for (const double along : {0.0, -1.0, 1.0, -2.0, 2.0, -3.0, 3.0}) {
        const QvGDIPoint at =
            DoctorRevisionView::ProjectToWindow(right, Placed(placed, tooth.GetCenter() + frame.m_dirX * along));
        // The pick runs with the view's OpenGL context current. The context is released before the
        // hit is tested, so the early return does not leave it bound.
        view.makeCurrent();
        const QvObject* hit = selector ? selector->Pick(at).m_pObject : nullptr;
        view.doneCurrent();
        if (hit == &tooth)
            return at;
    }
    // When none of the seven points hits, the centre comes back all the same. The result is
    // therefore no proof of a hit; a caller that needs one has to pick again at the point.
    return centre;
}

// The sequence Qt delivers for a real double click: the second press arrives as
// MouseButtonDblClick instead of a further MouseButtonPress, and each press has its release.
void DoubleClick(RivelaView& view, const QPointF& at)
{
    Mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    Mouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// The largest change of any entry between two placements.
double LargestChange(const QvMatrix& a, const QvMatrix& b)
{
    // Rotation and translation entries are compared alike, so the result is a measure of change
    // and not a distance: differences of 0.02 and -0.3 give 0.3. Identical placements give exactly
    // 0, which the pontic stage relies on.
    double moved = 0;
    for (int i = 0; i < 16; ++i)
        moved = std::max(moved, std::abs(a.m_pData[i] - b.m_pData[i]));
    return moved;
}

// The IPR amounts of the revised scheme's view as the window's picture shows them.
QString IprAmountsUnread(const QImage& picture)
{
    // Used as a "shows" check, where an empty string means that the picture passes. A missing view
    // must therefore come back as a text, or the check would succeed without having looked at
    // anything.
    DoctorRevisionView* revision = Revision();
    RivelaView* view = View3D();
    QvView* right = revision ? revision->rightView() : nullptr;
    if (!view || !right)
        return QStringLiteral("no revision view");
    return IprAmountsUnreadIn(picture, *view->window(), *view, *right);
}

// What the revision stages share: the tooth moved and how far its arrow was dragged.
struct MoveState {
    // 0 until the arrow has been dragged, then 1. It keeps the repeatedly called "reached" from
    // dragging a second time.
    int phase = 0;
    // Set only after the double click was really sent. If "act" gave up early it stays false, and
    // no drag is tried.
    bool clicked = false;
    int frames = -1; // frames the view had shown once the gizmo was there
    // The placement of 11 from before the double click, the base that the final check measures the
    // move against.
    QvMatrix before;
};

} // namespace

// Starts the doctor's revision from the approval pane. The later revision stages work on the
// panel, the compare bar and the running revision that this one leaves behind.
Stage RevisionOpened(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("revision-open");
    stage.act = [] {
        if (ApproveSchemePane* pane = Pane())
            ClickCentre(pane->createBtn());
    };
    stage.reached = []() -> QWidget* {
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        // The panel, the running revision and the compare bar must all be there. The "verify" step
        // below uses the panel and the view without null tests, so it depends on this condition
        // having held.
        if (!revision || !revision->isVisible() || !revision->revision().IsRunning() || !view || !CompareBar())
            return nullptr;
        return view->window();
    };
    stage.check.minColours = 64;
    stage.verify = []() -> QString {
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        // The final step is checked on both sides: the revision must edit step 26, and the 3-D
        // view must stand at 26 and be locked there, so that what is edited is also what is shown.
        if (revision->revision().TargetStep() != 26)
            return QStringLiteral("the revision edits step %1").arg(revision->revision().TargetStep());
        if (!view->stepLocked() || view->currentStep() != 26)
            return QStringLiteral("the 3-D view is not held at step 26 (%1)").arg(view->currentStep());
        if (!revision->submitBtn() || !revision->submitBtn()->isEnabled())
            return QStringLiteral("\"提交\" is not offered");
        return {};
    };
    return stage;
}

// The revision's pontic at a place, a virtual tooth of the scheme being revised.
QvToothBase* Pontic(int fdi)
{
    // Searches the virtual teeth of the scheme being revised, not the model's teeth as Tooth()
    // does, and matches by position. Null while there is no revision panel or no current scheme.
    DoctorRevisionView* revision = Revision();
    const QvScheme* scheme = revision ? revision->revision().CurScheme() : nullptr;
    if (!scheme)
        return nullptr;
    for (QvToothBase* tooth : scheme->GetVirtualTeeth())
        if (tooth->GetPositionFdi() == fdi)
            return tooth;
    return nullptr;
}

// A double click on 11's crown, then (once the gizmo is drawn) a drag of its +X arrow:
// the tooth follows and the movement table shows it.
Stage ToothMoved(RoadContext&)
{
    // Shared by the lambdas below, each holding its own reference, so the state outlives this
    // function for as long as the stage keeps them.
    auto state = std::make_shared<MoveState>();
    Stage stage;
    stage.name = QStringLiteral("tooth-moved");
    stage.act = [state] {
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        QvToothBase* tooth = Tooth(11);
        QvView* right = revision ? revision->rightView() : nullptr;
        if (!revision || !view || !tooth || !right)
            return;
        // The edited step's matrix serves twice: it places the crown for finding a point to click,
        // and it is the starting placement for measuring the drag.
        const QvTreatStep* step = revision->revision().EditedStep(tooth);
        if (!step)
            return;
        // Taken before any mouse event is sent, so the measured change covers everything the
        // double click and the drag do.
        state->before = step->m_matrix;
        const QPointF at = WidgetPoint(*view, PointOnTooth(*view, *right, *tooth, step->m_matrix));
        DoubleClick(*view, at);
        view->repaint();
        state->clicked = true;
    };
    // The gizmo is dragged once the chosen tooth's gizmo is on the screen.
    const auto drag = [state] {
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        QvAuxTransform* gizmo = revision ? revision->auxTransform() : nullptr;
        QvView* right = revision ? revision->rightView() : nullptr;
        if (!gizmo || !view || !right || !revision->revision().Selected() || !gizmo->IsShown())
            return;
        // The first call that finds the gizmo shown only notes the frame count and asks for a
        // repaint. If it notes 41, the drag waits for a later call that reads 42 or more.
        if (state->frames < 0) {
            state->frames = FramesShown(view);
            view->update();
            return;
        }
        if (FramesShown(view) <= state->frames)
            return;
        const QvFrame& frame = gizmo->m_curFrame;
        // Both ends lie on the gizmo's +X axis and scale with its handles. With a handle scale of
        // 5 the press falls 4.5 units from the centre and the release 10 units from it, a pull of
        // 5.5 units.
        const QvPoint grip = frame.m_centre + frame.m_dirX * (0.9 * gizmo->m_handleScale);
        const QvPoint further = frame.m_centre + frame.m_dirX * (2.0 * gizmo->m_handleScale);
        const QPointF from = WidgetPoint(*view, DoctorRevisionView::ProjectToWindow(*right, grip));
        const QPointF to = WidgetPoint(*view, DoctorRevisionView::ProjectToWindow(*right, further));
        // A move without a button comes first, as a real pointer reaches the arrow before it
        // presses.
        Mouse(*view, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        Mouse(*view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // The way is covered in ten equal moves with the left button held: i = 3 stands at 30
        // percent, and i = 10 lands exactly on the end point, where the button is then released.
        for (int i = 1; i <= 10; ++i)
            Mouse(*view, QEvent::MouseMove, from + (to - from) * (i / 10.0), Qt::NoButton, Qt::LeftButton);
        Mouse(*view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        state->phase = 1;
    };
    // The drag is made from here and not from "act", because it has to wait for a frame that comes
    // after the double click. Once it is done, the same call goes on to test the result.
    stage.reached = [state, drag]() -> QWidget* {
        if (state->clicked && state->phase == 0)
            drag();
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        if (state->phase != 1 || !revision || !view)
            return nullptr;
        // The selection is a treatment step, so the tooth is reached through it. It must still be
        // 11 with its gizmo shown; a drag that lost the selection does not count as reached.
        const QvTreatStep* step = revision->revision().Selected();
        if (!step || step->m_pTooth != Tooth(11) || !revision->auxTransform()->IsShown())
            return nullptr;
        view->repaint();
        return view->window();
    };
    stage.check.minColours = 64;
    stage.check.shows = IprAmountsUnread;
    stage.verify = [state]() -> QString {
        DoctorRevisionView* revision = Revision();
        const QvTreatStep* step = revision->revision().Selected();
        // The matrix is tested before the table, so a drag that missed the arrow is told apart
        // from a table that was not refreshed.
        const double moved = LargestChange(step->m_matrix, state->before);
        if (moved < 0.05)
            return QStringLiteral("the drag did not move 11 (%1)").arg(moved);
        // The comparison is on the cell's text: an empty row or a first cell of "0.00mm" counts as
        // no movement shown.
        const auto& values = revision->dataArray()[2];
        if (values.empty() || values[0] == "0.00mm")
            return QStringLiteral("the movement table shows no mesial or distal movement");
        return {};
    };
    return stage;
}

// A double click where the view's own picking finds the pontic 25: a pontic is no tooth,
// so nothing is chosen (no gizmo, no movement table, no undo entry, no selected bit).
Stage PonticNotChosen(RoadContext&)
{
    struct State {
        int phase = 0;
        // Whether the clicked point really picks the pontic. A click beside it would choose
        // nothing either, and the stage would then pass without testing the pontic at all.
        bool onPontic = false;
        QvMatrix before;
    };
    auto state = std::make_shared<State>();
    Stage stage;
    stage.name = QStringLiteral("pontic-not-chosen");
    stage.act = [state] {
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        QvToothBase* pontic = Pontic(25);
        QvView* right = revision ? revision->rightView() : nullptr;
        const QvTreatStep* step = revision && pontic ? revision->revision().EditedStep(pontic) : nullptr;
        if (!view || !right || !step)
            return;
        state->before = step->m_matrix;
        // Where the view draws the pontic: its placement carries its own base.
        const QvViewDrawInfo::Entry* drawn = right->GetDrawInfo()->FindEntityMatrix(pontic, false);
        // The matrix the right view draws with is preferred, since the step's matrix alone can lie
        // elsewhere; the step's matrix is used only when the view has no entry for the pontic.
        const QvGDIPoint point = PointOnTooth(*view, *right, *pontic, drawn ? drawn->second : step->m_matrix);
        QvOpenGLSelect* selector = QvRenderStatus::Instance()->GetSelector();
        view->makeCurrent();
        // Picked once more because PointOnTooth returns the centre even when no point hit. The
        // outcome is kept here and reported by "verify".
        state->onPontic = selector && selector->Pick(point).m_pObject == pontic;
        view->doneCurrent();
        const QPointF at = WidgetPoint(*view, point);
        DoubleClick(*view, at);
        view->repaint();
        state->phase = 1;
    };
    // There is no change to wait for, as the expected outcome is that nothing happens. The stage
    // is reached as soon as the double click was sent, and "verify" does the actual testing.
    stage.reached = [state]() -> QWidget* {
        RivelaView* view = View3D();
        if (state->phase != 1 || !Revision() || !view)
            return nullptr;
        view->repaint();
        return view->window();
    };
    stage.check.minColours = 64;
    // The double click rebuilt the IPR amounts: they still read.
    stage.check.shows = IprAmountsUnread;
    stage.verify = [state]() -> QString {
        DoctorRevisionView* revision = Revision();
        QvToothBase* pontic = Pontic(25);
        if (!state->onPontic)
            return QStringLiteral("no point of the view picks the pontic 25");
        if (const QvTreatStep* chosen = revision->revision().Selected())
            return QStringLiteral("the double click chose %1").arg(chosen->m_pTooth ? chosen->m_pTooth->GetPositionFdi() : -1);
        if (revision->auxTransform()->IsShown())
            return QStringLiteral("the gizmo is shown");
        if (revision->dataArray()[2].empty() || revision->dataArray()[2][0] != "0.00mm")
            return QStringLiteral("the movement table shows a movement");
        // An undo count of 0 can only be asked for while this revision has no edits yet, so this
        // stage has to come before the ones that move and extract 11.
        if (revision->revision().UndoCount() != 0 || revision->revision().HasEdits())
            return QStringLiteral("the double click left an undo entry or an edit");
        if (pontic->m_state & kQvStateSelected)
            return QStringLiteral("the pontic carries the selected bit");
        // The test is exact, with no tolerance: the double click must leave every entry of the
        // placement as it was.
        const QvTreatStep* step = revision->revision().EditedStep(pontic);
        if (!step || LargestChange(step->m_matrix, state->before) > 0)
            return QStringLiteral("the pontic's step changed");
        return {};
    };
    return stage;
}

// Works on the selection that the tooth-moved stage leaves: the button is clicked without choosing
// 11 again, so the two stages must stay in this order.
Stage ToothExtracted(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("tooth-extracted");
    // "拔牙" with 11 chosen: it leaves the revised scheme and gets its button.
    stage.act = [] {
        if (DoctorRevisionView* revision = Revision())
            ClickCentre(revision->extractToothButton());
    };
    stage.reached = []() -> QWidget* {
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        QvTooth* tooth = Tooth(11);
        if (!revision || !view || !tooth || !revision->revision().CurScheme()->IsExtracted(tooth))
            return nullptr;
        // The scheme's extraction mark and the revision's list of buttons are separate, so both
        // have to name 11 before the stage is reached.
        const auto& buttons = revision->revision().ExtractedButtons();
        if (std::find(buttons.begin(), buttons.end(), 11) == buttons.end())
            return nullptr;
        view->repaint();
        return view->window();
    };
    stage.check.minColours = 64;
    stage.verify = []() -> QString {
        DoctorRevisionView* revision = Revision();
        // The extraction must touch only the scheme being revised. The back scheme is held apart
        // from it and still has to contain 11.
        if (revision->revision().BackScheme()->IsExtracted(Tooth(11)))
            return QStringLiteral("the scheme as it came lost 11 too");
        // Compares the buttons on the panel with the list behind them. With 11 as the only
        // extracted tooth, both counts are 1.
        if (revision->fdiButtons().size() != revision->revision().ExtractedButtons().size())
            return QStringLiteral("the extracted teeth have no buttons");
        return {};
    };
    return stage;
}

// Starts the comparison from the compare bar and leaves it on; the submit stage is the one that
// clicks back to a single view.
Stage RevisionCompared(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("revision-compare");
    stage.act = [] {
        if (ApproveSchemeCompareView* bar = CompareBar())
            ClickCentre(bar->startCompareBtn());
    };
    stage.reached = []() -> QWidget* {
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        // Two registered views are not enough: the panel's left and right must also be different
        // ones, or both halves would refer to the same view.
        if (!revision || !view || QvViewManager::Instance()->GetViewCount() != 2 || revision->leftView() == revision->rightView())
            return nullptr;
        view->repaint();
        return view->window();
    };
    stage.check.minColours = 64;
    stage.verify = []() -> QString {
        DoctorRevisionView* revision = Revision();
        // Schemes are compared by pointer, so each half must show the very object held by the
        // revision; a scheme with equal content would not do.
        if (revision->leftScheme() != revision->revision().BlankScheme())
            return QStringLiteral("the left half does not show the initial state");
        if (revision->rightScheme() != revision->revision().CurScheme())
            return QStringLiteral("the right half does not show the revision");
        // The revision's attachments on the right only.
        const std::vector<QvAttachment*> drawn =
            QvAttachmentsShownAt(*revision->revision().CurScheme(), revision->revision().TargetStep());
        // Without this test an empty list would skip the loop below, and the stage would pass with
        // no attachment compared.
        if (drawn.empty())
            return QStringLiteral("the revision draws no attachment at the final step");
        // Each attachment drawn at the target step must be visible on the right and hidden on the
        // left. The first one that breaks either half of the rule ends the check.
        for (QvAttachment* attachment : drawn)
            if (revision->rightView()->GetDrawInfo()->IsEntityHidden(attachment) ||
                !revision->leftView()->GetDrawInfo()->IsEntityHidden(attachment))
                return QStringLiteral("an attachment of the revision is not on the right alone");
        return {};
    };
    return stage;
}

Stage RevisionSubmitted(RoadContext& context)
{
    // Turns true once the success message has come up. Without it, a pane that has merely closed
    // its editor could pass for a submitted revision.
    auto seen = std::make_shared<bool>(false);
    Stage stage;
    stage.name = QStringLiteral("revision-submitted");
    // Back to one view, the texts typed, "提交"; the confirmation and the success are
    // answered as they come up (the click is queued: the confirmation runs modally).
    stage.act = [] {
        // The comparison is left first, so the texts are typed and the revision submitted from the
        // single view.
        if (ApproveSchemeCompareView* bar = CompareBar())
            ClickCentre(bar->backBtn());
        DoctorRevisionView* revision = Revision();
        if (!revision)
            return;
        TypeInto(revision->schemeTextView(), QStringLiteral("11 近中移动，上颌内收"));
        TypeInto(revision->suggestTextView(), QStringLiteral("请保留附件"));
        // The panel is looked up again inside the queued call, as it runs later from the event
        // loop and must not count on the pointer from above.
        QTimer::singleShot(0, [] {
            if (DoctorRevisionView* revision = Revision())
                ClickCentre(revision->submitBtn());
        });
    };
    stage.reached = [seen]() -> QWidget* {
        // Each call answers at most one message box and then returns null, so the next box or the
        // closed editor is looked for on a later call.
        if (QMessageBox* box = VisibleMessage(QStringLiteral("是否提交方案"))) {
            ClickMessageButton(*box, QStringLiteral("确定"));
            return nullptr;
        }
        if (QMessageBox* box = VisibleMessage(QStringLiteral("方案提交成功"))) {
            *seen = true;
            ClickMessageButton(*box, QStringLiteral("确定"));
            return nullptr;
        }
        // After the success message the pane must also have left its editing state and show its
        // create button again; only then is the plan list read.
        ApproveSchemePane* pane = Pane();
        if (!*seen || !pane || pane->editingScheme() || !pane->createBtn()->isVisible())
            return nullptr;
        const auto& plans = pane->planListView()->list().data();
        // The id and the title must belong to the same plan. Two plans that each match one of them
        // do not count.
        const bool listed = std::any_of(plans.cbegin(), plans.cend(), [](const RVPlanModel& plan) {
            return plan.planId == QStringLiteral("9001") &&
                   RVTreatmentPlanListCell::titleOf(plan) == QStringLiteral("医生方案2");
        });
        return listed ? pane->window() : nullptr;
    };
    stage.check.minColours = 64;
    stage.timeoutMs = 30000;
    // Holds the context by reference, so the context has to outlive the stage.
    stage.verify = [&context]() -> QString {
        if (!Logged(*context.service, QStringLiteral("POST /rvmds/mycase/caseInfo/partner/auditStepUnPass.htm"),
                    QStringLiteral("taskId=%1").arg(kApprovalTaskId)))
            return QStringLiteral("the rejection was not posted");
        if (!Logged(*context.service, QStringLiteral("DOCTOR SCHEME bizId=9001 file=RV2024-0002.RVS")))
            return QStringLiteral("the revised scheme was not uploaded under the issued id");
        // The panel may be gone by now, and that is accepted; only a panel whose revision still
        // runs is an error.
        DoctorRevisionView* revision = Revision();
        if (revision && revision->revision().IsRunning())
            return QStringLiteral("the revision still runs");
        return {};
    };
    return stage;
}

// Checks that giving up a revision from inside the comparison undoes everything: the lock on the
// step, the second view and the schemes made for it.
Stage RevisionAbandoned(RoadContext&)
{
    // Counts the clicks made: 1 after the revision was asked for, 2 after the comparison was
    // started, 3 after it was cancelled.
    auto phase = std::make_shared<int>(0);
    // The current scheme's index and the number of schemes from before the revision, for the final
    // comparison.
    auto before = std::make_shared<std::pair<int, std::size_t>>(-1, 0);
    Stage stage;
    stage.name = QStringLiteral("revision-abandoned");
    // A second revision: comparison started, then "放弃" from inside it.
    stage.act = [phase, before] {
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        // Read ahead of the click below, while no second revision can have changed the index or
        // the number of schemes yet.
        if (QvSchemeMgr* schemes = doc && doc->getModel() ? QvGetSchemeMgr(*doc->getModel()) : nullptr)
            *before = {schemes->GetCurIndex(), schemes->GetSchemes().size()};
        if (ApproveSchemePane* pane = Pane())
            ClickCentre(pane->createBtn());
        *phase = 1;
    };
    stage.reached = [phase]() -> QWidget* {
        ApproveSchemePane* pane = Pane();
        DoctorRevisionView* revision = Revision();
        RivelaView* view = View3D();
        if (!pane || !revision || !view)
            return nullptr;
        // Each call moves on by at most one phase. If the compare bar is not visible yet, the
        // phase stays 1 and the click is tried again on the next call.
        if (*phase == 1 && revision->revision().IsRunning()) {
            if (ApproveSchemeCompareView* bar = CompareBar()) {
                ClickCentre(bar->startCompareBtn());
                *phase = 2;
            }
            return nullptr;
        }
        // The cancel click waits until both views exist, so the revision is really left from
        // inside the comparison and not just before it opens.
        if (*phase == 2 && QvViewManager::Instance()->GetViewCount() == 2) {
            view->repaint();
            ClickCentre(revision->cancelBtn());
            *phase = 3;
            return nullptr;
        }
        // After the cancel click, the editor, the revision and the second view must all be gone;
        // until then the stage is not reached.
        if (*phase != 3 || pane->editingScheme() || revision->revision().IsRunning() ||
            QvViewManager::Instance()->GetViewCount() != 1)
            return nullptr;
        view->repaint();
        return view->window();
    };
    stage.check.minColours = 64;
    stage.verify = [before]() -> QString {
        RivelaView* view = View3D();
        if (view->stepLocked())
            return QStringLiteral("the 3-D view stays held at the final step");
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        QvSchemeMgr* schemes = doc && doc->getModel() ? QvGetSchemeMgr(*doc->getModel()) : nullptr;
        // A compare index of -1 means that no scheme is compared. The current index and the number
        // of schemes must equal the values saved before the click, so a leftover working scheme is
        // noticed even if the right one is current.
        if (!schemes || schemes->GetCompareIndex() != -1 || schemes->GetCurIndex() != before->first ||
            schemes->GetSchemes().size() != before->second)
            return QStringLiteral("the schemes are not back as they were (current %1, %2 schemes)")
                .arg(schemes ? schemes->GetCurIndex() : -1)
                .arg(schemes ? schemes->GetSchemes().size() : 0);
        return {};
    };
    return stage;
}

// The order matters, as each stage starts from the state the one before it leaves: the pontic is
// tried while nothing is edited, 11 is chosen and moved before it is extracted, the comparison is
// open when submitting begins, and the second revision starts from the pane after the first one
// has closed.
void AddRevisionRoad(Road& road, RoadContext& context)
{
    road.add(RevisionOpened(context));
    road.add(PonticNotChosen(context));
    road.add(ToothMoved(context));
    road.add(ToothExtracted(context));
    road.add(RevisionCompared(context));
    road.add(RevisionSubmitted(context));
    road.add(RevisionAbandoned(context));
}

} // namespace road
