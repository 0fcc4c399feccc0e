// SPDX-License-Identifier: GPL-3.0-or-later
// The stages of the doctor's road, each a function answering one Stage, and the
// road itself (AddRoad) in the order the doctor walks it:
//   login window -> credentials typed -> signed in: the main window with the case
//   list -> the case opened from the page -> its files downloaded -> the design
//   window showing it -> the step bar playing -> sign-out asked -> signed out.
#pragma once

#include "app/main/road/Road.h"
#include "app/main/road/Service.h"

#include <QString>

#include <memory>

class QImage;
class QWebEnginePage;

class RVCaseListWebController;
class RVDesignViewController;
class QvMenuBar;
class QvView;
class QWidget;

namespace road {

struct RoadContext {
    Service* service = nullptr;
    QString user = QStringLiteral("doctor");
    QString password;
};

Stage LoginWindowShown(RoadContext& context);
Stage CredentialsTyped(RoadContext& context);
Stage CaseListShown(RoadContext& context);
Stage DemoCaseOpened(RoadContext& context);
Stage CaseDownloaded(RoadContext& context);
Stage DesignWindowShowsCase(RoadContext& context);
Stage StepBarPlays(RoadContext& context);
// The menu's "切换账号", its question answered "确定", the login window again.
Stage AccountMenuOpen(RoadContext& context);
Stage SignOutAsked(RoadContext& context);
Stage SignedOut(RoadContext& context);

void AddRoad(Road& road, RoadContext& context);

// The demo case with a treatment plan: its row on the stand-in's page and the case
// document the service sends for it.
inline constexpr int kDemoCaseRow = 3;
inline const QString kDemoCaseFile = QStringLiteral("demo.OS");
// The demo case of a dental model alone (its own file, "demo-model.zip").
inline constexpr int kDigitalModelRow = 0;

// The main window's controllers as the shell holds them; null while there are none.
RVCaseListWebController* CaseList();
RVDesignViewController* DesignWindow();
// The main window while it is shown; null otherwise.
QWidget* ShownMainWindow();
// Clicks the menu bar's icon of that index where the bar's own hit test finds it.
void ClickMenuBarIcon(QvMenuBar& bar, qint64 index);
// How many requests the stand-in has logged; -1 without a stand-in.
int RequestCount(const RoadContext& context);
// The requests logged after the first `before` (-1: not counted), as a failure naming
// who sent them; empty when there were none.
QString RequestsSentSince(const RoadContext& context, int before, const QString& who);
// Asks a page, one question at a time, whether the condition (a script expression)
// holds and the page has drawn two frames since it first held: what the page shows is
// then on its way to the screen, however long a loaded machine takes.
class PageDrawn {
public:
    explicit PageDrawn(QString condition);
    bool ask(QWebEnginePage* page);

private:
    struct State {
        bool asking = false;
        bool drawn = false;
    };
    QString m_script;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
// Asks the case list's page whether its table of cases is built and drawn.
class PageProbe {
public:
    bool ready();

private:
    PageDrawn m_drawn{QStringLiteral("document.readyState === 'complete' && !!document.getElementById('open0')")};
};
// Clicks the page's open button of the case at the index (a script run in the page).
void OpenCaseFromPage(int index);
// The tool bar's case-list tab, as a click on it selects it.
void ShowCaseListTab();
// The design window's 3-D view once it shows the open case (no loading view over it).
QWidget* CaseInDesignWindow();
// Empty when a picture of the 3-D view shows teeth (white covers a 25th of it), not the
// loading view that covered it a moment ago; else what it lacks.
QString TeethSeenIn(const QImage& shown);
// What a picture of the window holding the 3-D view shows of the arch there (the view
// without the bar along its top and the disclaimer along its foot): the crown pixels
// beside the gums that no gum covers, per gum pixel, and how much of the crowns mirrors
// onto itself across a vertical line (testing/ArchPicture.h). Both 0 without a case shown.
double BareToothBesideGum(const QImage& picture);
double ToothMirrorScore(const QImage& picture);
// What of the IPR amounts a view of the 3-D view shows does not read in a picture of the
// widget pictured (the 3-D view or a window holding it; testing/QtIprAmounts.h): empty
// when all do. ...AtOpen: those of the design window's active view as a case opens, at
// step 0, in a picture of the 3-D view or of its window.
QString IprAmountsUnreadIn(const QImage& picture, QWidget& pictured, QWidget& view, const QvView& shown);
QString IprAmountsUnreadAtOpen(const QImage& picture, bool ofWindow);

} // namespace road
