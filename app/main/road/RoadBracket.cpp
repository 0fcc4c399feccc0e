// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadBracket.h"

#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/design/bars/RivelaBelowPane.h"
#include "app/panes/BracketDesignPane.h"
#include "app/panes/BracketHandle.h"
#include "app/service/RVCaseInfo.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVLabel.h"

#include "core/base/QvText.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketList.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"

#include <httplib.h>

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace road {
namespace {

// Runs one long stage that opens a case twice, selects and drags a bracket with the mouse, commits
// the scheme and checks the result. The reached callback is polled and works as a state machine:
// Walk keeps the phase between polls, and a phase answers null until its conditions hold, then
// acts and moves on, which gives the event loop time to carry out the effects. A failure moves to
// phase 9, where the window is handed over for its picture and verify reports the text. Otherwise
// verify reads the uploaded file back from the service and compares it with what was done.
BracketDesignPane* Pane()
{
    RVDesignViewController* design = DesignWindow();
    auto* pane = design ? dynamic_cast<BracketDesignPane*>(design->getActivePane()) : nullptr;
    return pane && pane->isVisible() ? pane : nullptr;
}

// Looked up again at each poll instead of being kept, so a pane that was closed or replaced gives
// null here and not a stale pointer.
RVBracketDesignHandle* Handle()
{
    BracketDesignPane* pane = Pane();
    return pane ? dynamic_cast<RVBracketDesignHandle*>(pane->handle()) : nullptr;
}

RivelaView* View()
{
    RVDesignViewController* design = DesignWindow();
    return design ? design->heldRenderView() : nullptr;
}

// Once this is true the current document and its caseInfo are not null; phases 0 and 1 rely on
// that when they read them right after the call.
bool BracketCaseOpen()
{
    const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
    return doc && doc->caseInfo && doc->caseInfo->caseId == kBracketCaseId && CaseInDesignWindow();
}

// A GL window point (y up, drawable pixels) as the widget's own position.
QPointF WidgetPoint(const RivelaView& view, double x, double y)
{
    // A scale that is not positive counts as 1, which avoids a division by zero. With scale 2 and
    // a view 500 high, the GL point (300, 200) becomes the widget point (150, 400).
    const double scale = QvRenderStatus::Instance()->m_backingScale > 0 ? QvRenderStatus::Instance()->m_backingScale : 1.0;
    return QPointF(x / scale, view.height() - y / scale);
}

// sendEvent delivers at once, so the view has handled the event when this returns and the caller
// may read the new state straight away. The first button is the one that changed, the second set
// holds those still down after the event: a release passes none there, a move passes none as the
// changed button.
void Send(RivelaView& view, QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

// What the stage remembers between polls, shared by the reached and verify callbacks. Phases 0 to
// 6 follow one another, and 9 means that failure holds the reason.
struct Walk {
    int phase = 0;
    // The case as the first opening named it: a second opening names it anew.
    std::shared_ptr<RVCaseInfo> firstOpening;
    int frames = -1; // frames the view had shown when the phase's scene was ready
    // Attempts of phases 2 and 3 together; it is not set back between them.
    int tries = 0;
    QvPoint startCentre;
    QString failure;
    QString date;
};

// Whether the view has put a frame on the screen since its scene was ready: the first
// call notes the frames shown and asks for one more.
bool DrawnSince(RivelaView& view, int& frames)
{
    // A negative count means that nothing was noted yet, so a phase that needs a fresh frame must
    // be entered with -1. If 12 frames are noted at the first call, the answer becomes true from
    // the 13th on.
    if (frames < 0) {
        frames = FramesShown(&view);
        view.update();
        return false;
    }
    return FramesShown(&view) > frames;
}

// Blocks the calling thread until the reply or a timeout. A failed connection, a status other than
// 200 and an empty body all give an empty array, so callers treat empty as a failure.
QByteArray Get(const Service& service, const std::string& target)
{
    httplib::Client client("127.0.0.1", service.port());
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    const auto reply = client.Get(target);
    if (!reply || reply->status != 200)
        return {};
    return QByteArray::fromStdString(reply->body);
}

} // namespace

// Both callbacks hold the Walk by shared pointer, so it lives as long as the stage does. The
// context is captured by reference and must outlive the stage.
Stage BracketCommitted(RoadContext& context)
{
    auto walk = std::make_shared<Walk>();
    Stage stage;
    stage.name = QStringLiteral("07d-bracket-committed");
    stage.act = [] {
        ShowCaseListTab();
        OpenCaseFromPage(kBracketCaseRow);
    };
    stage.reached = [walk]() -> QWidget* {
        RivelaView* view = View();
        switch (walk->phase) {
        case 0: {
            // The case is in: "我的病例" and the case opened again, its plans read again
            // into the document it keeps.
            const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
            if (!BracketCaseOpen() || doc->bracketCode.isEmpty())
                return nullptr;
            // Phase 1 recognises the second opening by a caseInfo object other than this one.
            // Without the comparison it would go on at once with the first opening, still in
            // place. Holding the shared pointer also keeps the old object's address from being
            // used again for the new one.
            walk->firstOpening = doc->caseInfo;
            ShowCaseListTab();
            OpenCaseFromPage(kBracketCaseRow);
            walk->phase = 1;
            return nullptr;
        }
        case 1: {
            // In again, its bracket series loaded: "托槽定位" as the doctor checks it.
            const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
            if (!BracketCaseOpen() || doc->caseInfo == walk->firstOpening || doc->bracketCode.isEmpty())
                return nullptr;
            RVDesignViewController* design = DesignWindow();
            auto* bar = design ? qobject_cast<RivelaAbovePane*>(design->getAbovePane()) : nullptr;
            // A disabled button would ignore the click and phase 2 would wait in vain for its
            // pane.
            if (!bar || !bar->bracketDesignBtn || !bar->bracketDesignBtn->isEnabled())
                return nullptr;
            ClickCentre(bar->bracketDesignBtn);
            walk->phase = 2;
            walk->frames = -1;
            return nullptr;
        }
        case 2: {
            RVBracketDesignHandle* handle = Handle();
            QvScheme* copy = handle ? handle->curScheme() : nullptr;
            const auto& views = QvViewManager::Instance()->GetViews();
            // The scheme must have brackets, the window its four views, and the first view the
            // matrices that the projection below needs. DrawnSince stands last so that the frame
            // count is noted only when all the rest is ready.
            if (!copy || !copy->m_pBracketList || copy->m_pBracketList->m_brackets.empty() || views.size() != 4 ||
                !views[0]->HasDrawMatrices() || !view || !DrawnSince(*view, walk->frames))
                return nullptr;
            // A double click on the origin of a front bracket.
            const auto& brackets = copy->m_pBracketList->m_brackets;
            // Attempts alternate between 11 and 21, starting with 11. If that bracket is absent,
            // the attempt number picks one from the list: attempt 3 of 27 brackets takes index 3.
            // The list was found not empty above, so the remainder is defined.
            QvBracket* target = handle->getBracket(walk->tries % 2 == 0 ? 11 : 21);
            if (!target)
                target = brackets[std::size_t(walk->tries) % brackets.size()];
            const QvPoint w =
                QvRenderStatus::Instance()->GetRender()->ProjectToWindow(views[0], target->GetWorldFrame().m_centre);
            const QPointF at = WidgetPoint(*view, w[0], w[1]);
            // Qt reports a real double click as press, release, double click, release, with the
            // double click in place of the second press; the view gets the same sequence.
            Send(*view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            Send(*view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            Send(*view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
            Send(*view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            ++walk->tries;
            // The events were handled inside Send, so the selection can be read at once. Without
            // one, the next poll tries again, and the thirteenth miss gives up.
            if (handle->selectedBracket()) {
                walk->phase = 3;
                walk->frames = -1;
            } else if (walk->tries > 12) {
                walk->failure = QStringLiteral("no bracket was selected by a double click");
                walk->phase = 9;
            }
            return nullptr;
        }
        case 3: {
            // The gizmo is drawn on the bracket: its +X arrow dragged 40 pixels outwards.
            RVBracketDesignHandle* handle = Handle();
            QvBracket* bracket = handle ? handle->selectedBracket() : nullptr;
            QvAuxTransform* gizmo = handle ? handle->gizmo() : nullptr;
            if (!bracket || !gizmo || !view || !DrawnSince(*view, walk->frames))
                return nullptr;
            const auto& views = QvViewManager::Instance()->GetViews();
            QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
            const QvFrame frame = bracket->GetWorldFrame();
            const QvPoint c = render->ProjectToWindow(views[0], frame.m_centre);
            // The arrow's direction on the screen comes from projecting the centre and a point one
            // X direction further. For (100, 100) and (103, 104) the length is 5 and the direction
            // (0.6, 0.8), so the probe at distance 10 is (106, 108).
            const QvPoint x = render->ProjectToWindow(views[0], frame.m_centre + frame.m_dirX);
            double dx = x[0] - c[0], dy = x[1] - c[1];
            const double len = std::hypot(dx, dy);
            // An axis seen end-on has no direction on the screen, and dividing by its length would
            // give useless numbers.
            if (len < 1e-6) {
                walk->failure = QStringLiteral("the bracket's X axis points at the doctor");
                walk->phase = 9;
                return nullptr;
            }
            dx /= len;
            dy /= len;
            int found = -1;
            // Probes outwards pixel by pixel from 4 to 299 and stops at the first hit on handle 0.
            // The hovered handle is read only after HitTest has reported a hit at that point.
            for (int s = 4; s < 300 && found < 0; ++s)
                if (gizmo->HitTest(int(std::lround(c[0] + dx * s)), int(std::lround(c[1] + dy * s))) &&
                    gizmo->m_hoverHandle == 0)
                    found = s;
            if (found < 0) {
                // A miss is tried again at the next poll. The count goes on from phase 2: after a
                // selection at the third attempt, the 38th miss here fails the stage.
                if (++walk->tries > 40) {
                    walk->failure = QStringLiteral("the gizmo's X arrow was not found");
                    walk->phase = 9;
                }
                return nullptr;
            }
            // Taken before the drag, as phase 4 measures the movement from here.
            walk->startCentre = frame.m_centre;
            const auto point = [&](double s) { return WidgetPoint(*view, c[0] + dx * s, c[1] + dy * s); };
            // The pointer first hovers over the arrow without a button, then presses and moves in
            // eight steps of 5. An arrow found at 30 is dragged through 35, 40 and so on to 70,
            // where the button is released. These are drawable pixels: at scale 2 the widget sees
            // 20 of its own.
            Send(*view, QEvent::MouseMove, point(found), Qt::NoButton, Qt::NoButton);
            Send(*view, QEvent::MouseButtonPress, point(found), Qt::LeftButton, Qt::LeftButton);
            for (int step = 1; step <= 8; ++step)
                Send(*view, QEvent::MouseMove, point(found + 5 * step), Qt::NoButton, Qt::LeftButton);
            Send(*view, QEvent::MouseButtonRelease, point(found + 40), Qt::LeftButton, Qt::NoButton);
            walk->phase = 4;
            return nullptr;
        }
        case 4: {
            RVBracketDesignHandle* handle = Handle();
            QvBracket* bracket = handle ? handle->selectedBracket() : nullptr;
            // There is no waiting here, because the drag was handled completely in phase 3. The
            // bracket must have moved at least 0.2, and the handle must not count as committed
            // already, or the commit below would prove nothing.
            if (!bracket || (bracket->GetWorldFrame().m_centre - walk->startCentre).Length() < 0.2 ||
                handle->isCommitted()) {
                walk->failure = QStringLiteral("the drag did not move the bracket");
                walk->phase = 9;
                return nullptr;
            }
            // Noted right before the commit, because verify expects the new scheme's name to end
            // with this date; taking it in verify could give the next day.
            walk->date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
            ClickCentre(Pane()->commitBtn());
            walk->phase = 5;
            return nullptr;
        }
        case 5: {
            // The success text is looked for first, so that whatever box is left is a refusal. Its
            // text is copied before the click that closes it, and either box is dismissed so that
            // it does not stay open over the stages that follow.
            if (QMessageBox* box = VisibleMessage(QStringLiteral("上传成功！"))) {
                ClickMessageButton(*box, QStringLiteral("确定"));
                walk->phase = 6;
                walk->frames = -1;
            } else if (QMessageBox* other = VisibleMessage()) {
                walk->failure = QStringLiteral("the commit answered \"%1\"").arg(other->text());
                ClickMessageButton(*other, QStringLiteral("确定"));
                walk->phase = 9;
            }
            return nullptr;
        }
        case 6: {
            // What the service accepted stays on screen: the pane stands on the plan the
            // case now lists, its brackets drawn by a frame since the answer.
            if (VisibleMessage() || !view)
                return nullptr;
            RVBracketDesignHandle* handle = Handle();
            QvScheme* plan = handle ? handle->curScheme() : nullptr;
            const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
            QvModel* model = doc ? doc->getModel() : nullptr;
            // A bracket counts when the model finds this very object under its id and its shown
            // bit is set. Another object with the same id would mean that the screen holds a
            // different plan's brackets. Each comparison adds 0 or 1.
            int shown = 0;
            if (plan && plan->m_pBracketList && model)
                for (QvBracket* b : plan->m_pBracketList->m_brackets)
                    shown += model->FindEntity(b->GetID()) == b && (b->m_state & kQvStateShown) != 0;
            // Any other count fails at once instead of being polled again. A missing plan, list or
            // model leaves the count at 0.
            if (shown != 27) {
                walk->failure = QStringLiteral("%1 brackets of the accepted plan are on screen").arg(shown);
                walk->phase = 9;
                return nullptr;
            }
            // Phase 5 set the count back to -1, so the first call notes the frames and a later
            // poll hands over the window.
            return DrawnSince(*view, walk->frames) ? view->window() : nullptr;
        }
        default:
            // A failure is reported by verify once the window is photographed.
            return view ? view->window() : nullptr;
        }
    };
    stage.check.minColours = 64;
    // One limit covers both openings, the mouse work, the upload and the repeated pictures.
    stage.timeoutMs = 120000;
    stage.verify = [walk, &context]() -> QString {
        // Reported before anything else, since the checks below would merely find the
        // consequences.
        if (!walk->failure.isEmpty())
            return walk->failure;
        // The stand-in has the file, with the case's id and kind.
        const QStringList uploads = QString::fromUtf8(Get(*context.service, "/__control/uploads"))
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString form = QStringLiteral("{\"bizId\":\"7005\",\"bizType\":1050}");
        QString line;
        // A line must end with the form, and its second field must start with the case number. The
        // first field is the name under which the file is fetched back below. If several lines
        // match, the last one is used.
        for (const QString& l : uploads)
            if (l.endsWith(form) && l.section(QLatin1Char(' '), 1, 1).startsWith(QStringLiteral("RV2024-0005-")))
                line = l;
        if (line.isEmpty())
            return QStringLiteral("no upload of the bracket scheme: %1").arg(uploads.join(QStringLiteral(" | ")));
        const QByteArray bytes = Get(*context.service, "/rvmds/uploads/" + line.section(QLatin1Char(' '), 0, 0).toStdString());
        // ReadRVS takes a path, so the bytes go through a file; the directory is removed with it
        // when verify returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("back.RVS"));
        QFile file(path);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QStringLiteral("the uploaded file could not be fetched back");
        // Closing writes out what is still buffered before the reader opens the same path.
        file.close();
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        if (!doc || !doc->getModel())
            return QStringLiteral("the case closed");
        std::vector<QvScheme*> read;
        QvPatientInfo patient;
        QvReadWriteFile reader(doc->getModel(), 0);
        const int code = reader.ReadRVS(path.toStdString(), read, &patient);
        // Problems are collected here and not returned at once, so that the schemes read are
        // deleted on each outcome.
        QString problem;
        std::string name;
        // The count is tested first, which keeps read.back() away from an empty vector. The new
        // scheme is expected as the last of four. Its name is converted from GB18030 before it is
        // compared, and a failed conversion counts as a wrong name.
        if (code != 0 || read.size() != 4)
            problem = QStringLiteral("the file reads back with code %1 and %2 schemes").arg(code).arg(read.size());
        else if (!Utf8FromGb18030(read.back()->GetName(), name) ||
                 QString::fromStdString(name) != QStringLiteral("定位记录-4-") + walk->date)
            problem = QStringLiteral("the new scheme is named \"%1\"").arg(QString::fromStdString(name));
        else if (!read.back()->m_pBracketList || read.back()->m_pBracketList->m_brackets.size() != 27)
            problem = QStringLiteral("the new scheme has %1 brackets")
                          .arg(read.back()->m_pBracketList ? read.back()->m_pBracketList->m_brackets.size() : 0);
        // The message was built as a string of its own above, so nothing refers to the schemes any
        // more.
        for (QvScheme* s : read)
            delete s;
        if (!problem.isEmpty())
            return problem;
        BracketDesignPane* pane = Pane();
        if (!pane || !pane->bracketKindLabel()->string().startsWith(QStringLiteral("品牌：MBT")))
            return QStringLiteral("the pane does not show the brand");
        if (!pane->cellAt(1, 1) || pane->cellAt(1, 1)->text() == QStringLiteral("/"))
            return QStringLiteral("the table shows no crown height for 11");
        // The design works on step 0.
        RVDesignViewController* design = DesignWindow();
        auto* below = design ? qobject_cast<RivelaBelowPane*>(design->getBelowPane()) : nullptr;
        // The bar and the view keep separate step numbers, so both are checked; whichever is
        // missing is reported as -1.
        if (!below || below->getCurrentStep() != 0 || !View() || View()->currentStep() != 0)
            return QStringLiteral("the step bar stands at %1, the view at %2")
                .arg(below ? below->getCurrentStep() : -1)
                .arg(View() ? View()->currentStep() : -1);
        // Phase 2 waited for four views before the drag; they must still be there after the
        // commit.
        if (QvViewManager::Instance()->GetViewCount() != 4)
            return QStringLiteral("the 3-D view is not in its four-view layout");
        return {};
    };
    return stage;
}

void AddBracketRoad(Road& road, RoadContext& context) { road.add(BracketCommitted(context)); }

} // namespace road
