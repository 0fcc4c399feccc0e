// SPDX-License-Identifier: GPL-3.0-or-later
// The image-data tab on the road: the page's "影像资料" of the demo case, its pictures
// listed, the radiograph's tile clicked and zoomed one notch.
#include "app/main/road/RoadImageStages.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

#include "app/caselist/RVCaseListWebController.h"
#include "app/images/RVImageDataViewController.h"
#include "app/images/RVScreenageInfoView.h"
#include "app/shell/widgets/RVToolBar.h"
#include "app/shell/window/MainWindowController.h"
#include "app/shell/window/RivelaApp.h"

namespace road {
namespace {

// Null unless the main window is visible, its tool bar stands on item type 3 and an image
// controller exists. That last test comes before imageViewController(), whose result is
// dereferenced by its very use; the cast then gives null for a controller of another class.
RVImageDataViewController* ImageTab()
{
    RivelaApp* app = RivelaApp::shared();
    MainWindowController* main = app ? app->getMainWindow() : nullptr;
    if (!main || !main->window()->isVisible() || main->toolBar()->currentItemType() != 3 ||
        !main->hasImageViewController())
        return nullptr;
    return dynamic_cast<RVImageDataViewController*>(&main->imageViewController());
}

} // namespace

Stage ImageTabShown(RoadContext& context)
{
    struct Walk {
        // -1 means that the radiograph's tile has not been clicked yet.
        int cephRow = -1;
        double fitScale = 0.0;
        bool zoomed = false;
    };
    auto walk = std::make_shared<Walk>();
    Stage stage;
    stage.name = QStringLiteral("ImageTab");
    stage.act = [] {
        ShowCaseListTab();
        if (RVCaseListWebController* list = CaseList())
            list->page()->runJavaScript(QStringLiteral("document.getElementById('images%1').click()").arg(kDemoCaseRow));
    };
    // Each call takes the walk at most one step further and returns null until the zoom has shown
    // its effect, so the steps done are remembered in walk, which the lambdas share.
    stage.reached = [walk]() -> QWidget* {
        RVImageDataViewController* tab = ImageTab();
        if (!tab || tab->listData().isEmpty() || tab->picturesInFlight() > 0 || tab->contentView()->image().isNull())
            return nullptr;
        if (walk->cephRow < 0) {
            // The first picture is shown: now the radiograph's tile, as the doctor clicks it.
            const auto& rows = tab->listData();
            const auto ceph = std::find_if(rows.begin(), rows.end(), [](const RVFileModel& r) { return r.fileType == 1013; });
            if (ceph == rows.end())
                return nullptr;
            // Keeping the row also marks the click as done, so later calls do not click again.
            walk->cephRow = int(ceph - rows.begin());
            QWidget* list = tab->listView();
            QTest::mouseClick(list, Qt::LeftButton, {},
                              QPoint(list->width() / 2, walk->cephRow * RVImageDataViewController::kRowHeight + 80));
            return nullptr;
        }
        // The row alone is not enough: the view must also hold the picture 2000 pixels wide, or
        // the scale noted below could belong to the picture shown before.
        if (tab->lastRow() != walk->cephRow || tab->contentView()->image().width() != 2000)
            return nullptr;
        if (!walk->zoomed) {
            walk->fitScale = tab->contentView()->scale();
            RVScreenageInfoView* view = tab->contentView();
            const QPointF at(view->width() / 2.0, view->height() / 2.0);
            // An angle delta of 120 is one notch of a common wheel, in eighths of a degree; the
            // pixel delta stays empty.
            QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            walk->zoomed = true;
            return nullptr;
        }
        // The scale is compared in a later call than the wheel event. If it has not grown, the
        // stage stays unreached.
        return tab->contentView()->scale() > walk->fitScale ? tab->view()->window() : nullptr;
    };
    stage.verify = [&context, walk]() -> QString {
        const QStringList log = context.service->Log();
        const auto has = [&log](const QString& part) {
            return std::any_of(log.cbegin(), log.cend(), [&part](const QString& line) { return line.contains(part); });
        };
        // The types must stand in the log in exactly this order, since the whole query is matched
        // as one piece of text.
        if (!has(QStringLiteral("queryCaseFiles.htm?bizTypes=1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,"
                                "1012,1013,1014,1015,1016")))
            return QStringLiteral("the image list was not asked for");
        if (!has(QStringLiteral("/images/1013-ceph.jpg")) || !has(QStringLiteral("-small.")))
            return QStringLiteral("the radiograph or the thumbnails were not fetched");
        return {};
    };
    stage.check.minColours = 64;
    stage.timeoutMs = 30000;
    return stage;
}

} // namespace road
