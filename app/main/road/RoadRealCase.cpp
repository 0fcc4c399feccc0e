// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadRealCase.h"
#include "app/main/road/RoadStepPanes.h"

#include "app/design/RVDMViewHandle.h"
#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/shell/widgets/NSButtonEx.h"

#include "core/model/QvModel.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"

#include <httplib.h>

#include <QDateTime>
#include <QOpenGLWidget>

#include <cstdio>
#include <memory>

namespace road {
namespace {

std::shared_ptr<RivelaDoc> RealDocument()
{
    const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
    return doc && doc->caseInfo && doc->caseInfo->caseId == kRealCaseId ? doc : nullptr;
}

RVDMSubToolBar* ViewBar(QWidget* view)
{
    QWidget* window = view ? view->window() : nullptr;
    if (window)
        for (RVDMSubToolBar* bar : window->findChildren<RVDMSubToolBar*>())
            if (bar->isVisible())
                return bar;
    return nullptr;
}

// A view button clicked; reached once the view turned to the orientation and has put a
// frame on the screen since. The case stands square in its frame, so the view shows the
// arch mirrored onto itself above the share given (the patient's own asymmetry, a third
// molar on one side and two lower teeth on the other keep it well below 1).
Stage ViewStage(const QString& name, NSButtonEx* RVDMSubToolBar::*button, int orientation, double mirrored)
{
    struct Turn {
        bool clicked = false;
        int frames = -1; // shown when the turn was seen
    };
    auto turn = std::make_shared<Turn>();
    Stage stage;
    stage.name = name;
    stage.act = [turn, button] {
        RVDMSubToolBar* bar = ViewBar(CaseInDesignWindow());
        if (bar && bar->*button) {
            ClickCentre(bar->*button);
            turn->clicked = true;
        }
    };
    stage.reached = [turn, orientation]() -> QWidget* {
        auto* view = qobject_cast<QOpenGLWidget*>(CaseInDesignWindow());
        if (!view || !RealDocument() || !turn->clicked || RVDMViewHandle::viewOrient() != orientation)
            return nullptr;
        if (turn->frames < 0) {
            turn->frames = FramesShown(view);
            view->update();
            return nullptr;
        }
        return FramesShown(view) > turn->frames ? view->window() : nullptr;
    };
    // The arch covers a good part of the 3-D view.
    stage.check.minInk = 0.05;
    stage.check.minColours = 64;
    stage.check.shows = [mirrored](const QImage& picture) -> QString {
        const double score = ToothMirrorScore(picture);
        if (score < mirrored)
            return QStringLiteral("the arch is seen askew (%1 of its crowns mirror across a vertical line)").arg(score);
        return {};
    };
    return stage;
}

} // namespace

bool RealCaseServed(const Service& service)
{
    httplib::Client client("127.0.0.1", service.port());
    client.set_connection_timeout(5);
    const auto reply = client.Head(("/rvmds/files/" + kRealCaseFile).toStdString());
    return reply && reply->status == 200;
}

Stage RealCaseOpened(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("real-case");
    stage.act = [] {
        ShowCaseListTab();
        OpenCaseFromPage(kRealCaseRow);
    };
    stage.reached = []() -> QWidget* {
        QWidget* view = CaseInDesignWindow();
        const std::shared_ptr<RivelaDoc> doc = RealDocument();
        QvScheme* scheme = doc ? doc->currentScheme() : nullptr;
        return view && scheme && !scheme->GetGumMgr().GetEntries().empty() ? view->window() : nullptr;
    };
    stage.check.minInk = 0.05;
    stage.check.minColours = 64;
    // Its reduction between the central incisors reads at step 0, the IPR box ticked.
    stage.check.shows = [](const QImage& picture) { return IprAmountsUnreadAtOpen(picture, true); };
    stage.timeoutMs = 90000;
    stage.verify = []() -> QString {
        const std::shared_ptr<RivelaDoc> doc = RealDocument();
        QvScheme* scheme = doc ? doc->currentScheme() : nullptr;
        if (!scheme || !doc->getModel())
            return QStringLiteral("the real case has no scheme");
        if (doc->getModel()->m_teeth.size() != 17)
            return QStringLiteral("%1 teeth, not the patient's 17").arg(doc->getModel()->m_teeth.size());
        std::vector<QvAttachment*> attachments;
        scheme->GetAllAttachments(attachments);
        if (attachments.empty())
            return QStringLiteral("no attachments");
        for (QvEntity* entity : doc->getModel()->m_teeth)
            if (!static_cast<QvToothBase*>(entity)->HasRootFaces())
                return QStringLiteral("a crown without its grown root");
        return {};
    };
    return stage;
}

Stage RealCaseFront(RoadContext&)
{
    return ViewStage(QStringLiteral("real-case-front"), &RVDMSubToolBar::frontSideBtn, 4, 0.73);
}

Stage RealCaseUpperOcclusal(RoadContext&)
{
    return ViewStage(QStringLiteral("real-case-upper-occlusal"), &RVDMSubToolBar::faceUpperJawBtn, 6, 0.67);
}

Stage RealCasePlayed(RoadContext& context)
{
    Stage stage = StepBarPlays(context);
    stage.name = QStringLiteral("real-case-played");
    const auto reached = stage.reached;
    stage.reached = [reached]() -> QWidget* { return RealDocument() ? reached() : nullptr; };
    return stage;
}

void AddRealCaseRoad(Road& road, RoadContext& context)
{
    if (!RealCaseServed(*context.service)) {
        std::printf("road: the service has no real case (no real teeth here); its stages are left out\n");
        return;
    }
    road.add(RealCaseOpened(context));
    road.add(RealCaseFront(context));
    road.add(RealCaseUpperOcclusal(context));
    road.add(RealCasePlayed(context));
    // The step panes on it: the chart's middle column clicked, then the table stepping on.
    Stage chart = StepChartShown(context, 2);
    chart.name = QStringLiteral("real-case-step-chart");
    road.add(chart);
    // The movement table: its window as wide as the columns of this case's teeth make it.
    Stage table = MovementTableShown(context, 2, 910);
    table.name = QStringLiteral("real-case-movement-table");
    road.add(table);
}

} // namespace road
