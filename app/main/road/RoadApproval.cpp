// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadApproval.h"
#include "app/main/road/RoadRevision.h"
#include "app/main/road/RoadStages.h"

#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/panes/ApproveSchemePane.h"
#include "app/panes/RVSchemeRatifyWindow.h"
#include "app/panes/RVTreatmentPlanListView.h"
#include "app/shell/panes/InfoDlg.h"
#include "app/shell/widgets/RVButton.h"

#include <QDateTime>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>

namespace road {
namespace {

// Builds the stages that open a case waiting for approval, approve it inside its embedded web page
// and check what the service was asked. The stages keep no pointers to widgets between them: their
// callbacks run later from the event loop and look the pane up afresh through ApprovalPane, which
// may answer null. What was sent is judged from the service's log through Logged. The order in
// AddApprovalRoad matters, because the page stage clicks a button the pane stage waited for, and
// the last stage clicks inside the window the page stage opened.
ApproveSchemePane* ApprovalPane()
{
    RVDesignViewController* design = DesignWindow();
    // Null unless 11 is the selected pane on the right, so a stage goes on waiting while another
    // pane is selected there.
    if (!design || !design->rightHost().IsPaneIDSelected(11))
        return nullptr;
    return dynamic_cast<ApproveSchemePane*>(design->rightHost().GetPaneByID(11));
}

// Compares the case id, so a document left open from another case does not pass for this one.
bool ApprovalCaseOpen()
{
    const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
    return doc && doc->caseInfo && doc->caseInfo->caseId == kApprovalCaseId;
}

// Start and part must both hold on the same log line. With the default part only the start counts,
// since each string contains the empty one.
bool Logged(const Service& service, const QString& start, const QString& part = {})
{
    const QStringList log = service.Log();
    return std::any_of(log.cbegin(), log.cend(),
                       [&](const QString& line) { return line.startsWith(start) && line.contains(part); });
}

} // namespace

Stage ApprovalPaneShown(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("approval-pane");
    stage.act = [] {
        ShowCaseListTab();
        OpenCaseFromPage(kApprovalCaseRow);
    };
    stage.reached = []() -> QWidget* {
        QWidget* view = CaseInDesignWindow();
        ApproveSchemePane* pane = ApprovalPane();
        // ApprovalCaseOpen ties the pane to this case, and a list without rows means there are no
        // plans to photograph yet.
        if (!view || !pane || !ApprovalCaseOpen() || !pane->isVisible() || pane->planListView()->numberOfRows() == 0 ||
            !pane->createBtn()->isVisible() || !pane->ratifyBtn()->isVisible())
            return nullptr;
        return view->window();
    };
    stage.check.minColours = 64;
    // The case is a dental model, whose step 0 shows the model's own gum: the gum a scan
    // brings wraps the crowns, where a band beside them would leave their roots bare.
    stage.check.shows = [](const QImage& picture) -> QString {
        // The limit of 0.05 allows one bare crown pixel for twenty gum pixels. Above it the
        // picture is taken again until the stage's time runs out.
        const double bare = BareToothBesideGum(picture);
        if (bare > 0.05)
            return QStringLiteral("roots stand bare beside the gums at step 0 (%1 crown pixels a gum pixel)").arg(bare);
        return {};
    };
    stage.timeoutMs = 60000;
    stage.verify = []() -> QString {
        ApproveSchemePane* pane = ApprovalPane();
        // The reached test asks just for rows to exist; here each row must have its cell as well.
        if (!pane || pane->planListView()->cells().size() != pane->planListView()->numberOfRows())
            return QStringLiteral("the plan rows are not drawn");
        if (pane->caseNo() != QStringLiteral("RV2024-0002"))
            return QStringLiteral("the pane has case number \"%1\"").arg(pane->caseNo());
        RVDesignViewController* design = DesignWindow();
        // The view stays in scope inside the branch, where a missing view is reported as step -1.
        if (RivelaView* view = design ? design->heldRenderView() : nullptr; !view || view->currentStep() != 0)
            return QStringLiteral("the case opened at step %1, not at step 0").arg(view ? view->currentStep() : -1);
        return {};
    };
    return stage;
}

// The page itself is asked by script what it shows, then verify confirms the request from the
// service's log. The context is captured by reference, so it must outlive the stage.
Stage ApprovalPageShown(RoadContext& context)
{
    // The task and both cookies on the page, and the page drawn.
    auto drawn = std::make_shared<PageDrawn>(
        QStringLiteral("(function () { var t = document.getElementById('task'), c = document.getElementById('cookies');"
                       " return document.readyState === 'complete' && !!t && !!c && t.textContent === '%1' &&"
                       " /hid=/.test(c.textContent) && /lang=zh_CN/.test(c.textContent); })()")
            .arg(kApprovalTaskId));
    Stage stage;
    stage.name = QStringLiteral("approval-page");
    // The approval runs modally: the click is queued so that this stage returns.
    stage.act = [] {
        QTimer::singleShot(0, [] {
            // The pane is looked up when the timer fires. Without a pane nothing is clicked, and
            // the stage runs into its limit.
            if (ApproveSchemePane* pane = ApprovalPane())
                ClickCentre(pane->ratifyBtn());
        });
    };
    stage.reached = [drawn]() -> QWidget* {
        ApproveSchemePane* pane = ApprovalPane();
        RVSchemeRatifyWindow* window = pane ? pane->ratifyWindow() : nullptr;
        if (!window || !window->isVisible() || !window->page())
            return nullptr;
        // Each poll asks the same PageDrawn, which the lambda's shared pointer keeps alive after
        // this function has returned.
        return drawn->ask(window->page()) ? window : nullptr;
    };
    stage.check.minInk = 0.01;
    stage.timeoutMs = 30000;
    stage.verify = [&context]() -> QString {
        // The space after the id ends the number: "PAGE taskId=501 " does not match a line for
        // task 5010.
        if (!Logged(*context.service, QStringLiteral("PAGE taskId=%1 ").arg(kApprovalTaskId), QStringLiteral("lang=zh_CN")) ||
            !Logged(*context.service, QStringLiteral("PAGE taskId=%1 ").arg(kApprovalTaskId), QStringLiteral("hid=")))
            return QStringLiteral("the approval page was not asked for with the task and both cookies");
        return {};
    };
    return stage;
}

Stage SchemeApproved(RoadContext& context)
{
    Stage stage;
    stage.name = QStringLiteral("approved");
    // What the doctor's click on "通过" does.
    stage.act = [] {
        ApproveSchemePane* pane = ApprovalPane();
        // runJavaScript returns before the page has handled the click, so the waiting is left to
        // the reached test.
        if (pane && pane->ratifyWindow() && pane->ratifyWindow()->page())
            pane->ratifyWindow()->page()->runJavaScript(QStringLiteral("document.getElementById('pass').click()"));
    };
    stage.reached = []() -> QWidget* {
        ApproveSchemePane* pane = ApprovalPane();
        // A window that is null and one that is merely hidden both count as gone.
        if (!pane || (pane->ratifyWindow() && pane->ratifyWindow()->isVisible()) || pane->createBtn()->isVisible() ||
            pane->ratifyBtn()->isVisible())
            return nullptr;
        return pane->window();
    };
    stage.check.minColours = 64;
    stage.verify = [&context]() -> QString {
        // Two separate requests must be in the log, the post that passes the step and the later
        // question for its result; their order is not compared.
        if (!Logged(*context.service, QStringLiteral("POST /rvmds/mycase/caseInfo/partner/auditStepPass.htm"),
                    QStringLiteral("taskId=%1").arg(kApprovalTaskId)))
            return QStringLiteral("the approval was not posted");
        if (!Logged(*context.service, QStringLiteral("GET /rvmds/restful/getAuditStepResult.htm"),
                    QStringLiteral("taskId=%1").arg(kApprovalTaskId)))
            return QStringLiteral("the audit status was not asked for");
        ApproveSchemePane* pane = ApprovalPane();
        // Buttons also count as invisible when the pane around them is hidden. A visible plan list
        // shows that the buttons went and the pane stayed.
        if (!pane || !pane->planListView()->isVisible())
            return QStringLiteral("the plan list went with the buttons");
        return {};
    };
    return stage;
}

// The revision stages run between the pane and the page, while the scheme is still unapproved.
// They must leave the approval pane selected with its ratify button in place, since the next stage
// clicks it.
void AddApprovalRoad(Road& road, RoadContext& context)
{
    road.add(ApprovalPaneShown(context));
    AddRevisionRoad(road, context);
    road.add(ApprovalPageShown(context));
    road.add(SchemeApproved(context));
}

} // namespace road
