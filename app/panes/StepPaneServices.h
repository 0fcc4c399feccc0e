// SPDX-License-Identifier: GPL-3.0-or-later
// What the panes take from the running application, in one place: the open case's
// document (model, current scheme, bracket code, gums, case record), the design
// window (active pane, step bar, shown step, full-screen state, the 3-D view and the
// main window), the design window's hubs (views, render state, operations, draw state,
// the compare mediator, the move-data table), the case service (the bracket permission
// and uploads) and the clock. Each is replaceable so that tests drive the panes without
// a main window; no pane names a hub's process-wide accessor itself.
//
// No pane reaches the main window itself: the start-up hands the window's services in
// (SetPaneWindowServices); until it does they answer null, 0 or false. The hubs answer
// the process-wide ones until replaced. GUI thread only.
#pragma once

#include "app/service/RVHttpTransfer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class ApproveSchemeCompareControl;
class QWidget;
class QvCacheStuff;
class QvModel;
class QvPane;
class QvRenderStatus;
class QvScheme;
class QvViewManager;
class RVCaseInfo;
class RVDMDrawStatus;
class RVDMOprationManager;
class RVStepBarPort;
class RVStepMoveDataViewManager;
class RivelaDoc;

struct StepPaneServices {
    // ---- The open case's document
    std::function<std::shared_ptr<RivelaDoc>()> document; // null with no case open
    std::function<QvModel*()> model;
    std::function<QvScheme*()> scheme; // the model's current scheme
    // The open document's bracket code (UTF-8); empty for none.
    std::function<QString()> bracketCode;
    // Builds the gums of a working copy as the document does for kind 1050.
    std::function<void(QvScheme*)> initGums;
    std::function<std::shared_ptr<RVCaseInfo>()> caseInfo;

    // ---- The design window
    std::function<QvPane*()> activePane;
    std::function<RVStepBarPort*()> stepBar;
    std::function<int()> currentStep; // the step the 3-D view shows
    std::function<bool()> fullScreen;
    std::function<void(const QRect&)> updateTabBarPane;
    std::function<QWidget*()> mainWindow;
    // The 3-D view widget (a RivelaView); null without a window.
    std::function<QWidget*()> view;

    // ---- The design window's hubs
    std::function<QvViewManager&()> viewManager;
    std::function<QvRenderStatus&()> renderStatus;
    std::function<QvCacheStuff&()> screenCache; // labels, planes and texts over the views
    std::function<RVDMOprationManager&()> operations;
    std::function<RVDMDrawStatus&()> drawStatus;
    std::function<ApproveSchemeCompareControl&()> compare;
    std::function<RVStepMoveDataViewManager&()> moveDataTable;

    // ---- The case service and the clock
    // Blocking permission query; called on a worker thread; cancelled is set once the
    // asking handle has gone.
    std::function<bool(qint64 caseId, const RVCancelFlag& cancelled)> canCommit;
    // Sends the bytes; done(true/false) later on the GUI thread. Once cancelled is set the
    // transfer ends (done(false) then follows).
    std::function<void(const QString& url, const QString& fileName, const QJsonObject& params,
                       const QByteArray& bytes, const RVCancelFlag& cancelled, std::function<void(bool)> done)>
        upload;
    std::function<QString()> tempFolder;
    std::function<QString()> date; // "yyyyMMdd"
    std::function<qint64()> nowSeconds;
};

// The bracket handle's name for the same services.
using BracketHandleEnv = StepPaneServices;

// The services in use (the application's by default).
StepPaneServices& StepPanes();
// Back to the application's.
void ResetStepPaneServices();
// The start-up's fill of the design window's services (activePane to view); it is
// applied now and by every reset.
void SetPaneWindowServices(std::function<void(StepPaneServices&)> fill);
