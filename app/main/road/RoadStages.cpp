// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadStages.h"
#include "app/main/road/RoadApproval.h"
#include "app/main/road/RoadBracket.h"
#include "app/main/road/RoadClinicalSheet.h"
#include "app/main/road/RoadImageStages.h"
#include "app/main/road/RoadMeasurePanes.h"
#include "app/main/road/RoadPhotos.h"
#include "app/main/road/RoadRealCase.h"
#include "app/main/road/RoadStepPanes.h"
#include "app/main/road/RoadTargetDesign.h"

#include "app/caselist/RVCaseListWebController.h"
#include "app/design/RVDesignViewController.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/design/bars/RivelaBelowPane.h"
#include "app/login/QVLoginController.h"
#include "app/foundation/IniFile.h"
#include "app/shell/panes/QvMenuBar.h"
#include "app/shell/window/RivelaApp.h"

#include "core/scheme/QvScheme.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "testing/ArchPicture.h"
#include "testing/QtIprAmounts.h"

#include <QDateTime>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <array>

namespace road {
namespace {

// Builds the stages of a scripted walk through the application, from the login window to the
// sign-out, and the helpers they share. A stage's act lambda sends typing or clicks, its reached
// lambda answers the widget to show once the expected state is there and null until then, and
// verify returns a failure text or an empty string. State lives in the application's own
// singletons and in the RoadContext, which many lambdas hold by reference, so the context must
// outlive the road. AddRoad fixes the order, and later stages start from the windows, the open
// case and the step that earlier ones left behind.
QVLoginWindow* LoginWindow()
{
    return VisibleTopLevel<QVLoginWindow>();
}

// Null until the application object exists, so callers can ask at any moment of the start-up.
MainWindowController* MainWindow()
{
    RivelaApp* app = RivelaApp::shared();
    return app ? app->getMainWindow() : nullptr;
}

// A main window that exists but is hidden counts as none. SignedOut depends on this: it waits for
// this function to answer null.
QWidget* VisibleMainWindow()
{
    MainWindowController* main = MainWindow();
    return main && main->window()->isVisible() ? main->window() : nullptr;
}

// Shared by SignOutAsked, which waits for this message, and SignedOut, which answers it, so both
// look for the same box.
const QString kSignOutQuestion = QStringLiteral("确认注销？");

// Searches the whole tree below the window and answers the first child of the type that is
// visible, passing over hidden instances. A null window gives null, so the result of
// VisibleMainWindow can be passed in unchecked.
template <class T> T* VisibleChild(QWidget* window)
{
    if (window)
        for (T* child : window->findChildren<T*>())
            if (child->isVisible())
                return child;
    return nullptr;
}

} // namespace

// The has-check must come first because caseViewController() hands out a reference, which cannot
// express absence. The cast then turns a controller of another type into null as well.
RVCaseListWebController* CaseList()
{
    MainWindowController* main = MainWindow();
    return main && main->hasCaseViewController() ? dynamic_cast<RVCaseListWebController*>(&main->caseViewController())
                                                 : nullptr;
}

RVDesignViewController* DesignWindow()
{
    MainWindowController* main = MainWindow();
    return main && main->hasDMViewController() ? dynamic_cast<RVDesignViewController*>(&main->dmViewController())
                                               : nullptr;
}

QWidget* ShownMainWindow()
{
    MainWindowController* main = MainWindow();
    return main && main->window()->isVisible() ? main->window() : nullptr;
}

// Tries points on every second row and every column, shifted by 4 pixels, and clicks the first one
// the bar assigns to the index. If no point matches, nothing is clicked and nothing is reported;
// the calling stage notices only because its expected state does not come.
void ClickMenuBarIcon(QvMenuBar& bar, qint64 index)
{
    bar.calculateImageData();
    for (int y = 0; y < bar.height(); y += 2)
        for (int x = 0; x < bar.width(); ++x) {
            const QPoint at(x + 4, y + 4);
            if (bar.indexOfPoint(at) == index) {
                QTest::mouseClick(&bar, Qt::LeftButton, {}, at);
                return;
            }
        }
}

int RequestCount(const RoadContext& context)
{
    return context.service ? int(context.service->Log().size()) : -1;
}

// With before = 5 and a log of 7 entries, the text lists entries 5 and 6, the two that came later.
// A missing service or a negative count gives an empty string, so a caller that never counted gets
// no failure from here.
QString RequestsSentSince(const RoadContext& context, int before, const QString& who)
{
    if (!context.service || before < 0)
        return {};
    const QStringList log = context.service->Log();
    if (log.size() == before)
        return {};
    return QStringLiteral("%1 sent requests: %2").arg(who, log.mid(before).join(QStringLiteral(", ")));
}

// The script answers false while the condition fails. The first time it holds, the flag goes from
// undefined to false and two nested animation frames are requested; the inner one sets the flag to
// true, and later asks return it. The flag sits on the page's window object, so a newly loaded
// page starts again from undefined.
PageDrawn::PageDrawn(QString condition)
{
    // A flag of this probe's own in the page: probes of other stages ask the same page.
    static int probes = 0;
    // The counter makes the names differ: the first probe built uses window.roadDrawn1, the second
    // window.roadDrawn2.
    const QString flag = QStringLiteral("window.roadDrawn%1").arg(++probes);
    m_script = QStringLiteral("(function () { if (!(%1)) return false;"
                              " if (%2 === undefined) { %2 = false; requestAnimationFrame(function () {"
                              " requestAnimationFrame(function () { %2 = true; }); }); }"
                              " return %2; })()")
                   .arg(condition, flag);
}

// The answer arrives asynchronously, so a call that sends the question still returns false and the
// result shows in a later call. Callers have to keep asking. Once drawn is true it stays true and
// the page is not asked again.
bool PageDrawn::ask(QWebEnginePage* page)
{
    if (m_state->drawn)
        return true;
    if (page && !m_state->asking) {
        // Set before the script is sent and cleared in the callback, so at most one question is
        // pending however often ask is called.
        m_state->asking = true;
        // The callback holds its own share of the state, so an answer that comes after the probe
        // is gone still writes to live memory. Copies of a probe share the same progress for the
        // same reason.
        page->runJavaScript(m_script, [state = m_state](const QVariant& answer) {
            state->asking = false;
            state->drawn = state->drawn || answer.toBool();
        });
    }
    return false;
}

// The page is not asked while its view is hidden: browsers hold back animation frames for hidden
// pages, and the two frames the probe waits for might not come.
bool PageProbe::ready()
{
    RVCaseListWebController* list = CaseList();
    QWebEnginePage* page = list ? list->page() : nullptr;
    if (!page || !list->webView()->isVisible())
        return false;
    return m_drawn.ask(page);
}

void OpenCaseFromPage(int index)
{
    // What the case's button does when clicked.
    if (RVCaseListWebController* list = CaseList())
        list->page()->runJavaScript(QStringLiteral("document.getElementById('open%1').click()").arg(index));
}

// Item 1 is the tab whose currentItemType CaseListShown waits for; the design tab is type 2.
void ShowCaseListTab()
{
    if (MainWindowController* main = MainWindow())
        main->toolBar()->clickItem(1);
}

// Null unless all of it holds at once: main window visible, design tab in front, no loading view,
// a current document and a visible 3-D view. The main pointer needs no check of its own, since a
// non-null VisibleMainWindow already implies it.
QWidget* CaseInDesignWindow()
{
    RVDesignViewController* design = DesignWindow();
    MainWindowController* main = MainWindow();
    if (!design || !VisibleMainWindow() || main->toolBar()->currentItemType() != 2 || design->loadingView() ||
        !RVModelManager::shared().currentDocument())
        return nullptr;
    RivelaView* view = design->heldRenderView();
    return view && view->isVisible() ? view : nullptr;
}

namespace {

// The arch's part of the picture and its pixels as the measures read them.
template <class Measure> double MeasureArch(const QImage& shown, Measure measure)
{
    QWidget* view = CaseInDesignWindow();
    if (!view || shown.isNull())
        return 0.0;
    // Format_RGB32 stores each pixel as one QRgb, which the scan-line cast below relies on.
    const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
    // Widget coordinates serve directly as picture pixels, so the picture is expected to show the
    // whole window. A view at (200, 100) of 800 x 600 leaves rows 160 to 659 once 60 are cut at
    // the top and 40 at the foot; clipping to the picture keeps the pixel reads inside it.
    const QRect area = QRect(view->mapTo(view->window(), QPoint(0, 0)), view->size())
                           .adjusted(0, 60, 0, -40)
                           .intersected(picture.rect());
    if (area.isEmpty())
        return 0.0;
    // QRect's right and bottom are the last pixels inside, so adding 1 makes the ends exclusive:
    // columns 200 to 999 become 200 and 1000.
    const rivela::testing::PictureRect region{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    // Reads without a bounds check, so the measure must stay inside the region. The picture is
    // captured by reference and lives until the measure returns.
    return measure(region, [&picture](int x, int y) {
        const QRgb p = reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x];
        return std::array<int, 3>{qRed(p), qGreen(p), qBlue(p)};
    });
}

} // namespace

double BareToothBesideGum(const QImage& picture)
{
    return MeasureArch(picture, [](const auto& region, auto pixel) { return rivela::testing::BareToothBesideGum(region, pixel); });
}

double ToothMirrorScore(const QImage& picture)
{
    return MeasureArch(picture, [](const auto& region, auto pixel) { return rivela::testing::ToothMirrorScore(region, pixel); });
}

// Describes to the reader of the amounts how the view lies in the picture. The pictured widget
// must be the view itself or an ancestor of it, because mapTo works only towards an ancestor.
QString IprAmountsUnreadIn(const QImage& picture, QWidget& pictured, QWidget& view, const QvView& shown)
{
    rivela::testing::ViewInPicture at;
    at.origin = &view == &pictured ? QPointF() : QPointF(view.mapTo(&pictured, QPoint(0, 0)));
    at.height = view.height();
    at.ratio = view.devicePixelRatioF();
    // Picture pixels per widget unit: a 2400-pixel picture of a 1200-wide widget gives 2.0. The
    // conversion to double comes before the division, so fractions survive.
    at.scale = double(picture.width()) / pictured.width();
    return rivela::testing::IprAmountsUnread(shown, at, [&picture](const QRect& r) { return Measure(picture, r).inkFraction; });
}

// A missing view or a step other than 0 is returned as a failure text of its own before any
// reading, so it is not mistaken for an unreadable amount.
QString IprAmountsUnreadAtOpen(const QImage& picture, bool ofWindow)
{
    RVDesignViewController* design = DesignWindow();
    RivelaView* view = design ? design->heldRenderView() : nullptr;
    QvView* active = QvViewManager::Instance()->GetActiveView();
    if (!view || !active)
        return QStringLiteral("no 3-D view");
    if (view->currentStep() != 0)
        return QStringLiteral("the view shows step %1, not 0").arg(view->currentStep());
    return IprAmountsUnreadIn(picture, ofWindow ? *view->window() : *view, *view, *active);
}

// Has no act: the stage only waits for the login window to become visible.
Stage LoginWindowShown(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("01-login-window");
    stage.reached = [] { return static_cast<QWidget*>(LoginWindow()); };
    return stage;
}

Stage CredentialsTyped(RoadContext& context)
{
    Stage stage;
    stage.name = QStringLiteral("02-credentials-typed");
    stage.act = [&context] {
        if (QVLoginWindow* window = LoginWindow()) {
            TypeInto(window->controller()->accountV->accountField, context.user);
            TypeInto(window->controller()->accountV->psdSecureField, context.password);
        }
    };
    // Reads both fields back instead of trusting the typing, and also wants the sign-in button
    // enabled, since the next stage clicks it.
    stage.reached = [&context]() -> QWidget* {
        QVLoginWindow* window = LoginWindow();
        if (!window)
            return nullptr;
        const QVLoginController& c = *window->controller();
        const bool typed = c.accountV->accountField->text() == context.user &&
                           c.accountV->psdSecureField->text() == context.password && c.sureBtn->isEnabled();
        return typed ? window : nullptr;
    };
    return stage;
}

Stage CaseListShown(RoadContext& context)
{
    Stage stage;
    stage.name = QStringLiteral("03-signed-in-case-list");
    stage.act = [] {
        if (QVLoginWindow* window = LoginWindow())
            ClickCentre(window->controller()->sureBtn);
    };
    // The case-list tab is in front with the service's page loaded and drawn.
    stage.reached = [probe = PageProbe()]() mutable -> QWidget* {
        MainWindowController* main = MainWindow();
        if (!VisibleMainWindow() || main->toolBar()->currentItemType() != 1 || !CaseList())
            return nullptr;
        // Comes after the tab checks, so the page is first asked when its tab is in front. The
        // probe lives inside the lambda and keeps its progress from one call to the next.
        return probe.ready() ? main->window() : nullptr;
    };
    // The page's table of cases, not a blank page.
    stage.check.minInk = 0.01;
    stage.check.part = []() -> QWidget* { return CaseList() ? CaseList()->webView() : nullptr; };
    stage.timeoutMs = 30000;
    // Makes sure the sign-in left the application pointed at the service this road runs against.
    // The service is dereferenced without a check, so the context must have one by then.
    stage.verify = [&context]() -> QString {
        const QString domain = QString::fromStdString(IniFile::Instance().BusinessDomain());
        if (domain != context.service->domain())
            return QStringLiteral("the case service is %1, not the stand-in's %2").arg(domain, context.service->domain());
        return {};
    };
    return stage;
}

// Reached as soon as the design tab is in front and its controller exists; the case itself may
// still be loading. Waiting for the document is left to CaseDownloaded.
Stage DemoCaseOpened(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("04-case-opened");
    stage.act = [] { OpenCaseFromPage(kDemoCaseRow); };
    // The design tab in front, its loading view over it while the case arrives.
    stage.reached = []() -> QWidget* {
        MainWindowController* main = MainWindow();
        return main && main->toolBar()->currentItemType() == 2 && DesignWindow() ? main->window() : nullptr;
    };
    stage.check.minInk = 0.002;
    return stage;
}

// Clicks nothing; it waits for the download that opening the case started, seen as a current
// document in the model manager.
Stage CaseDownloaded(RoadContext& context)
{
    Stage stage;
    stage.name = QStringLiteral("05-case-downloaded");
    stage.reached = []() -> QWidget* {
        return RVModelManager::shared().currentDocument() ? VisibleMainWindow() : nullptr;
    };
    stage.check.minInk = 0.002;
    stage.timeoutMs = 40000;
    stage.verify = [&context]() -> QString {
        const QStringList log = context.service->Log();
        // A document alone does not prove where it came from, so the log must also hold a GET line
        // ending in /files/demo.OS.
        if (!std::any_of(log.cbegin(), log.cend(), [](const QString& line) {
                return line.startsWith(QStringLiteral("GET ")) && line.endsWith(QStringLiteral("/files/") + kDemoCaseFile);
            }))
            return QStringLiteral("the case's file was not fetched from the service");
        return {};
    };
    return stage;
}

QString TeethSeenIn(const QImage& shown)
{
    const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
    qint64 white = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            // A pixel counts as white when all three channels exceed 200; the bool adds 0 or 1.
            white += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
        }
    // A picture of 1000 x 500 needs 500000 / 25 = 20000 white pixels; 19999 fail and 20000 pass.
    // The product is taken in 64 bits so that large pictures do not overflow it.
    if (white < qint64(picture.width()) * picture.height() / 25)
        return QStringLiteral("hardly any tooth is seen in the 3-D view");
    return {};
}

Stage DesignWindowShowsCase(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("06-design-window");
    stage.reached = [] { return CaseInDesignWindow(); };
    // The arch covers a good part of the 3-D view.
    stage.check.minInk = 0.05;
    stage.check.minColours = 64;
    // The teeth face the doctor: not only the gums seen from above or below.
    stage.check.shows = [](const QImage& shown) -> QString {
        // Teeth come first: when they are missing, that is the reason reported and the amounts are
        // not read.
        if (const QString lacks = TeethSeenIn(shown); !lacks.isEmpty())
            return lacks;
        // The tool bar's IPR box is ticked as the window opens: the case document's
        // amounts read at step 0, with no step played and no box touched.
        return IprAmountsUnreadAtOpen(shown, false);
    };
    stage.timeoutMs = 40000;
    stage.verify = []() -> QString {
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        QvScheme* scheme = doc ? doc->currentScheme() : nullptr;
        if (!scheme)
            return QStringLiteral("the case has no current scheme");
        if (scheme->GetGumMgr().GetEntries().empty())
            return QStringLiteral("no gums");
        std::vector<QvAttachment*> attachments;
        scheme->GetAllAttachments(attachments);
        if (attachments.empty())
            return QStringLiteral("no attachments");
        if (scheme->GetVirtualTeeth().empty())
            return QStringLiteral("no pontic");
        // May be null here; VisibleChild then answers null too, and the missing window is reported
        // as missing bars.
        QWidget* window = VisibleMainWindow();
        if (!VisibleChild<RivelaAbovePane>(window) || !VisibleChild<RivelaBelowPane>(window) ||
            !VisibleChild<RVDMSubToolBar>(window))
            return QStringLiteral("the design window's bars are not all shown");
        return {};
    };
    return stage;
}

// The three lambdas share one Play through a shared_ptr: act records the last step and the time of
// the click, reached and verify read them.
Stage StepBarPlays(RoadContext&)
{
    // The step bar's play icon, clicked; its 0.5 s timer walks from the first to the
    // last step. Reached when the bar and the 3-D view stand at the last step and the
    // timer has stopped.
    struct Play {
        qint64 clicked = 0;
        int last = 0;
    };
    auto play = std::make_shared<Play>();
    Stage stage;
    stage.name = QStringLiteral("07-step-bar-played");
    stage.act = [play] {
        RivelaBelowPane* bar = VisibleChild<RivelaBelowPane>(VisibleMainWindow());
        if (!bar || !bar->stepBar())
            return;
        // Stays 0 when act finds no bar, and reached then never succeeds, because it wants a last
        // step above 0.
        play->last = int(bar->model().m_nMaxStep);
        play->clicked = QDateTime::currentMSecsSinceEpoch();
        QTest::mouseClick(bar->stepBar(), Qt::LeftButton, {}, bar->stepBar()->iconRect(2).center().toPoint());
    };
    stage.reached = [play]() -> QWidget* {
        RivelaBelowPane* bar = VisibleChild<RivelaBelowPane>(VisibleMainWindow());
        RVDesignViewController* design = DesignWindow();
        RivelaView* view = design ? design->heldRenderView() : nullptr;
        // Standing at the last step is not enough: the timer must have stopped, and the bar and
        // the 3-D view must agree on the step.
        if (!bar || !view || play->last <= 0 || bar->model().isPlaying() || bar->getCurrentStep() != play->last ||
            view->currentStep() != play->last)
            return nullptr;
        return VisibleMainWindow();
    };
    stage.verify = [play]() -> QString {
        // Every step had its half second.
        const qint64 took = QDateTime::currentMSecsSinceEpoch() - play->clicked;
        // Only a lower bound, as the waiting itself adds time. With 21 steps there are 20
        // intervals, so anything under 10000 ms means that steps were skipped or rushed.
        if (took < qint64(play->last - 1) * 500)
            return QStringLiteral("%1 steps played in %2 ms").arg(play->last).arg(took);
        return {};
    };
    stage.check.minColours = 64;
    stage.timeoutMs = 45000;
    return stage;
}

Stage AccountMenuOpen(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("08-account-menu");
    stage.act = [] {
        RivelaApp* app = RivelaApp::shared();
        QWidget* window = VisibleMainWindow();
        QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
        // The menu is opened through its title in the bar, so the click goes to the centre of the
        // title's rectangle in the bar's own coordinates.
        if (bar && app && app->menu())
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(app->menu()->menuAction()).center());
    };
    stage.reached = []() -> QWidget* {
        RivelaApp* app = RivelaApp::shared();
        return app && app->menu() && app->menu()->isVisible() ? app->menu() : nullptr;
    };
    return stage;
}

// Needs the menu that AccountMenuOpen left open, since the click goes to the entry's place inside
// that menu.
Stage SignOutAsked(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("09-sign-out-asked");
    stage.act = [] {
        RivelaMenu* menu = RivelaApp::shared() ? RivelaApp::shared()->menu() : nullptr;
        if (menu)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->switchAccountAction()).center());
    };
    stage.reached = [] { return static_cast<QWidget*>(VisibleMessage(kSignOutQuestion)); };
    return stage;
}

Stage SignedOut(RoadContext&)
{
    Stage stage;
    stage.name = QStringLiteral("10-signed-out");
    stage.act = [] {
        if (QMessageBox* box = VisibleMessage(kSignOutQuestion))
            ClickMessageButton(*box, QStringLiteral("确定"));
    };
    // Both halves matter: while the main window is still visible the answer is null, even if a
    // login window is already up.
    stage.reached = []() -> QWidget* { return VisibleMainWindow() ? nullptr : LoginWindow(); };
    return stage;
}

// The order is part of the test. MovementTableShown expects the chart that StepChartShown opened,
// and TargetDesignSubmitted turns back the view that the section stage left rotated. The sign-out
// stages come last because they take away the main window the others work in.
void AddRoad(Road& road, RoadContext& context)
{
    road.add(LoginWindowShown(context));
    road.add(CredentialsTyped(context));
    road.add(CaseListShown(context));
    road.add(DemoCaseOpened(context));
    road.add(CaseDownloaded(context));
    road.add(DesignWindowShowsCase(context));
    road.add(ModelMeasureShown(context));
    road.add(DistanceMeasured(context));
    road.add(SectionShown(context));
    road.add(StepBarPlays(context));
    road.add(ClinicalSheetShown(context));
    road.add(StepChartShown(context));
    road.add(MovementTableShown(context));
    road.add(TargetDesignSubmitted(context));
    AddApprovalRoad(road, context);
    AddBracketRoad(road, context);
    road.add(ImageTabShown(context));
    road.add(PhotoUpload(context));
    road.add(PictureEdited(context));
    road.add(PictureSaved(context));
    AddRealCaseRoad(road, context);
    road.add(AccountMenuOpen(context));
    road.add(SignOutAsked(context));
    road.add(SignedOut(context));
}

} // namespace road
