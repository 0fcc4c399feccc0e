// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadTargetDesign.h"

#include "app/design/RVDesignViewController.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/panes/RVTargetDesignSelectSchemeWindow.h"
#include "app/panes/StepPaneServices.h"
#include "app/panes/TargetDesignPane.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/window/RivelaApp.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <cmath>
#include <memory>
#include <optional>

namespace road {
namespace {

// Walks a target design from opening its pane to a confirmed submission, using synthetic mouse
// events on the 3-D view and real clicks on the dialogs. The reached lambda is a state machine:
// each phase waits for the effect of the previous action, performs one action of its own and
// returns null until the last phase. Model points are projected to widget coordinates to find the
// tooth and the gizmo's arrow. Finally verify compares the pane's outcome with what the service
// recorded.
const QString kQuestion = QStringLiteral("是否提交方案");
const QString kSubmitted = QStringLiteral("方案提交成功");
constexpr int kTooth = 11;

// Looked up afresh on each use and null while hidden, so no mouse event goes to a view that is not
// shown.
RivelaView* View()
{
    RVDesignViewController* design = DesignWindow();
    RivelaView* view = design ? design->heldRenderView() : nullptr;
    return view && view->isVisible() ? view : nullptr;
}

// Null as soon as another pane becomes active; the reached lambda then simply waits without
// changing its phase.
TargetDesignPane* Pane()
{
    RVDesignViewController* design = DesignWindow();
    auto* pane = design ? qobject_cast<TargetDesignPane*>(design->getActivePane()) : nullptr;
    return pane && pane->isVisible() ? pane : nullptr;
}

// A model point where the view draws it, in the view's own coordinates.
QPoint OnScreen(RivelaView& view, const QvPoint& p)
{
    const QvGDIPoint d = QvRenderStatus::Instance()->GetRender()->ProjectInActiveView(p);
    const double scale = QvRenderStatus::Instance()->m_backingScale;
    // The projection is in device pixels counted from the bottom, while the widget counts from the
    // top in its own units. With a scale of 2 and a view 600 high, (400, 300) becomes (200, 600 -
    // 150) = (200, 450).
    return QPoint(int(std::lround(d.x / scale)), int(std::lround(view.height() - d.y / scale)));
}

// Where the gizmo's +X arrow takes the pointer, found as the pointer would: walking out
// from the gizmo's centre along the arrow until the arrow is under it.
std::optional<QPoint> ArrowPoint(RivelaView& view, QvAuxTransform& gizmo)
{
    const QvFrame& f = gizmo.m_curFrame;
    // Starts half a unit away from the centre and goes outwards in quarter steps, so the point
    // found is the one nearest the centre that hits. If nothing is hit before 40, the caller gets
    // no point and tries again later.
    for (double t = 0.5; t < 40.0; t += 0.25) {
        const QPoint at = OnScreen(view, f.m_centre + f.m_dirX * t);
        const QvGDIPoint gdi = view.convertToTruePos(QPointF(at));
        // The hover handle is read only after a successful HitTest at the same point, and handle 0
        // is the arrow wanted; a hit on another handle does not end the walk.
        if (gizmo.HitTest(gdi.x, gdi.y) && gizmo.m_hoverHandle == 0)
            return at;
    }
    return std::nullopt;
}

// Takes the changed button and the held buttons separately because a drag move has no changed
// button but still holds the left one. sendEvent delivers before it returns, so the event can live
// on the stack.
void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The stand-in's uploads with their forms (synchronously: the stage's verify is short).
QString Uploads(const RoadContext& context)
{
    if (!context.service)
        return {};
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(context.service->base() + "/__control/uploads")));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks in a local event loop until the reply has finished. A failed request finishes too;
    // its body then lacks the expected fragments, and verify reports that.
    loop.exec();
    const QString body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return body;
}

} // namespace

// Each phase moves on in the same call that performs its action, so no click or drag is repeated
// however often reached is asked.
Stage TargetDesignSubmitted(RoadContext& context)
{
    enum Phase { Box, Select, Drag, Question, Chooser, Done, Shot };
    struct Progress {
        Phase phase = Box;
        // Entry [0][3] of the tooth's matrix before the drag; the Drag phase waits for it to
        // change.
        double moved = 0.0;
        QPoint arrow;
    };
    auto progress = std::make_shared<Progress>();
    Stage stage;
    stage.name = QStringLiteral("07c-target-submitted");
    stage.act = [] {
        RVDesignViewController* design = DesignWindow();
        // The section stage left the view turned onto its plane, where the arrow points at
        // the doctor; turned to the front first, as a doctor would before dragging.
        if (RivelaView* view = View())
            for (RVDMSubToolBar* bar : view->window()->findChildren<RVDMSubToolBar*>())
                if (bar->isVisible() && bar->frontSideBtn)
                    ClickCentre(bar->frontSideBtn);
        auto* above = design ? qobject_cast<RivelaAbovePane*>(design->getAbovePane()) : nullptr;
        if (above && above->targetDesignBtn)
            QTest::mouseClick(above->targetDesignBtn, Qt::LeftButton, {}, above->targetDesignBtn->rect().center());
    };
    stage.reached = [progress]() -> QWidget* {
        TargetDesignPane* pane = Pane();
        RivelaView* view = View();
        if (!pane || !view)
            return nullptr;
        TargetDesignController& c = pane->controller();
        switch (progress->phase) {
        case Box: {
            // The view must already stand at the target step, or the tooth would be looked for
            // where it is not drawn.
            if (!c.IsOpen() || view->currentStep() != c.targetStep() || !pane->submitBtn())
                return nullptr;
            // Tooth 11 where the view shows it at the target step, double-clicked.
            QvModel* model = StepPanes().model ? StepPanes().model() : nullptr;
            // The providers are themselves tested before being called, as they may not be set.
            QvScheme* scheme = StepPanes().scheme ? StepPanes().scheme() : nullptr;
            QvTooth* tooth = model ? model->FindTooth(kTooth) : nullptr;
            const QvTreatStep* entry = tooth && scheme ? scheme->FindStep(c.targetStep(), tooth) : nullptr;
            if (!entry)
                return nullptr;
            // The tooth's centre is put through the matrix of its target step, which gives its
            // place at that step, not its original one.
            const QPoint at = OnScreen(*view, *entry->GetMatrix() * tooth->GetCenter());
            QTest::mouseDClick(view, Qt::LeftButton, {}, at);
            progress->phase = Select;
            return nullptr;
        }
        case Select: {
            QvTreatStep* entry = c.selectedEntry();
            if (!entry || entry->GetTooth()->GetPositionFdi() != kTooth || !c.gizmo())
                return nullptr;
            view->makeCurrent();
            const std::optional<QPoint> arrow = ArrowPoint(*view, *c.gizmo());
            // Released before the result is tested, so the early return for a missing arrow does
            // not leave the context current.
            view->doneCurrent();
            if (!arrow)
                return nullptr;
            progress->arrow = *arrow;
            progress->moved = (*entry->GetMatrix())[0][3];
            // Over the arrow, pressed, dragged 60 pixels along it, released.
            const QPoint end = *arrow + (*arrow - OnScreen(*view, c.gizmo()->m_curFrame.m_centre)) * 2;
            SendMouse(view, QEvent::MouseMove, *arrow, Qt::NoButton, Qt::NoButton);
            SendMouse(view, QEvent::MouseButtonPress, *arrow, Qt::LeftButton, Qt::LeftButton);
            // The drag is twice the arrow's offset from the gizmo's centre: centre (300, 200) and
            // arrow (330, 200) give an end of (390, 200), reached in six moves of 10 pixels. The
            // sixth lands exactly on the end, where the button is released.
            for (int i = 1; i <= 6; ++i)
                SendMouse(view, QEvent::MouseMove, *arrow + (end - *arrow) * i / 6, Qt::NoButton, Qt::LeftButton);
            SendMouse(view, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
            progress->phase = Drag;
            return nullptr;
        }
        case Drag:
            // An exact comparison is right here: an untouched matrix keeps the identical value,
            // and any change shows that the drag took effect. Submitting earlier would send an
            // unmoved tooth.
            if (!c.selectedEntry() || (*c.selectedEntry()->GetMatrix())[0][3] == progress->moved)
                return nullptr;
            QTest::mouseClick(pane->submitBtn(), Qt::LeftButton, {}, pane->submitBtn()->rect().center());
            progress->phase = Question;
            return nullptr;
        case Question:
            if (QMessageBox* box = VisibleMessage(kQuestion)) {
                ClickMessageButton(*box, QStringLiteral("确定"));
                progress->phase = Chooser;
            }
            return nullptr;
        case Chooser:
            // The chooser can be visible before its list is filled, so the click waits for all
            // four names.
            if (auto* chooser = VisibleTopLevel<RVTargetDesignSelectSchemeWindow>();
                chooser && chooser->schemeNames().size() == 4) {
                QTest::mouseClick(chooser->sureBtn(), Qt::LeftButton, {}, chooser->sureBtn()->rect().center());
                progress->phase = Done;
            }
            return nullptr;
        case Done:
            // Only the success text moves the phase on. Any other message leaves the stage waiting
            // here and so never counts as a submission.
            if (QMessageBox* box = VisibleMessage(kSubmitted)) {
                ClickMessageButton(*box, QStringLiteral("确定"));
                progress->phase = Shot;
            }
            return nullptr;
        case Shot:
            // Called without a text, VisibleMessage stands for any message box, so the window is
            // answered only when none is shown and the submission is idle.
            return pane->submission().busy() || VisibleMessage() ? nullptr : ShownMainWindow();
        }
        return nullptr;
    };
    stage.verify = [&context, progress]() -> QString {
        TargetDesignPane* pane = Pane();
        if (!pane || !pane->controller().selectedEntry())
            return QStringLiteral("tooth 11 is no longer selected");
        // The pane's own verdict is checked before the service is asked, so a failed submission is
        // reported with its outcome text.
        if (pane->submission().lastOutcome() != kSubmitted)
            return QStringLiteral("the submission ended with \"%1\"").arg(pane->submission().lastOutcome());
        const QString uploads = Uploads(context);
        // Looks for plain fragments in the returned text, so spacing and quotes must match
        // exactly. Without a service the text is empty and the first fragment already fails.
        for (const char* part : {" RV2024-0004.RVS ", "\"bizId\":\"120\"", "\"bizType\":1048",
                                 "\"busiKey\":\"AUDIT_3D_DOCTOR_FILE\""})
            if (!uploads.contains(QString::fromUtf8(part)))
                return QStringLiteral("the stand-in holds no such upload: %1 (%2)").arg(QString::fromUtf8(part), uploads);
        // The table shows the movement: not the zero row of an empty selection.
        if (pane->controller().table().values[0] == "0.00mm")
            return QStringLiteral("the movement table shows no translation");
        return {};
    };
    stage.check.minColours = 64;
    stage.timeoutMs = 60000;
    return stage;
}

} // namespace road
