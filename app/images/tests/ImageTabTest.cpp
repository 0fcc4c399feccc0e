// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "app/foundation/QvUtilityObj.h"
#include "app/images/CaseImageSlots.h"
#include "app/images/RVImageDataViewController.h"
#include "app/images/RVPictureLoader.h"
#include "app/images/RVScreenageInfoView.h"
#include "app/images/RVUploadCaseImageWindowController.h"
#include "app/platform/DecodeBudget.h"
#include "app/platform/Dispatch.h"
#include "app/platform/Folders.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PictureCache.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVHttpTransfer.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "core/measure/QvCepMeasure.h"
#include "core/measure/QvMeasureRegistry.h"
#include "core/measure/RVCepCurveHandle.h"
#include "core/measure/RVMInfoHandle.h"
#include "testing/QtBudgetHold.h"
#include "testing/QtPictures.h"
#include "testing/RawReplyServer.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"
#include "tools/rivela-demo-case/DemoImages.h"
#include "tools/rivela-standin/Standin.h"

namespace {

// A case folder with a few pictures of each format the service hands out, and the
// demo radiograph with its measurement file.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<standin::Server> server;
};
World* g_world = nullptr;

QImage Plain(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2), colour.darker(200));
    return image;
}

class ImageEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_world = new World;
        const QString images = g_world->dir.filePath("images");
        QDir().mkpath(images);
        const QImage ceph = DemoLateralCeph(7);
        ASSERT_TRUE(ceph.save(images + "/1013-ceph.jpg", "JPEG", 90));
        ASSERT_TRUE(ceph.scaled(125, 150).save(images + "/1013-ceph-small.jpg", "JPEG"));
        for (const auto& [name, format, colour] :
             {std::tuple{"1002-profile.jpg", "JPEG", QColor(220, 180, 160)},
              std::tuple{"1009-right.png", "PNG", QColor(240, 240, 230)},
              std::tuple{"1011-left.bmp", "BMP", QColor(200, 90, 90)}}) {
            const QImage picture = Plain({1200, 900}, colour);
            const QString file = QString::fromLatin1(name);
            ASSERT_TRUE(picture.save(images + "/" + file, format));
            const QString small = file.section('.', 0, 0) + "-small." + file.section('.', 1);
            ASSERT_TRUE(picture.scaled(160, 120).save(images + "/" + small, format));
        }
        std::string error;
        ASSERT_TRUE(WriteDemoMeasurementFile(g_world->dir.filePath("demo.RVM").toStdString(), &error)) << error;
        g_world->server = std::make_unique<standin::Server>(g_world->dir.path().toStdString());
        ASSERT_GT(g_world->server->Start(), 0);
        QvUtilityObj::resetDomain(QString::fromStdString(g_world->server->Domain()));
    }
    void TearDown() override
    {
        g_world->server->Stop();
        delete g_world;
        g_world = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ImageEnvironment);

std::shared_ptr<RVCaseInfo> Case(qint64 id)
{
    auto info = std::make_shared<RVCaseInfo>();
    info->caseId = id;
    return info;
}

int Count(const std::string& what)
{
    int n = 0;
    for (const std::string& line : g_world->server->Log())
        n += line.find(what) != std::string::npos;
    return n;
}

class ImageTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application's resources: the image view's backdrop, the slots' placeholders.
        // Set for each test, as other suites of the program set and reset them too.
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        // The tests count the stand-in's requests from its reset. A picture an earlier test
        // let go (a window closed, a case left, while it came) may still be on its way to
        // the stand-in and would be counted here: every transfer ends first (once a reset has
        // let go what the stand-in held).
        g_world->server->Reset();
        RVWaitForNetworkThreads();
        g_world->server->Reset();
        platform::PictureCache::Shared().ClearMemory();
        platform::PictureCache::Shared().ClearDisk();
        tab = std::make_unique<RVImageDataViewController>();
        tab->view()->resize(1200, 800);
        tab->view()->show();
    }
    void TearDown() override
    {
        ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
        EXPECT_TRUE(platform::PictureCache::Shared().WaitForCopies(std::chrono::milliseconds(qtwait::kHangMs)))
            << "the pictures' disk copies";
        tab.reset();
        platform::SetResourceFolder({});
    }
    // Opens the case and waits for its list and, when it has rows, the first picture.
    void Open(qint64 id)
    {
        tab->setCaseInfo(Case(id));
        ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->listData().isEmpty() || Count("queryCaseFiles") > 0; }));
    }
    std::unique_ptr<RVImageDataViewController> tab;
};

TEST_F(ImageTab, ListsTheCasePicturesAndShowsTheFirstOnItsOwn)
{
    int rows = -1;
    QObject::connect(tab.get(), &RVImageDataViewController::listLoaded, [&](int n) { rows = n; });
    tab->setCaseInfo(Case(7001));
    ASSERT_TRUE(qtwait::WaitFor([&] { return rows >= 0; }));
    ASSERT_EQ(rows, 4);
    EXPECT_EQ(tab->listData()[0].fileType, 1002u);
    EXPECT_EQ(tab->listData()[3].fileType, 1013u);
    ASSERT_NE(tab->tileAt(3), nullptr);
    EXPECT_EQ(tab->tileAt(3)->height(), 160);
    // Legacy scrollers: both in sight, though the four tiles fit the list.
    auto* list = tab->view()->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
    EXPECT_EQ(Count("bizTypes=1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012,1013,1014,1015,1016&caseId=7001"),
              1);
    // Nothing is chosen before half a second has passed.
    EXPECT_FALSE(tab->tileAt(0)->hasBoarder());
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull(); }));
    EXPECT_TRUE(tab->tileAt(0)->hasBoarder());
    EXPECT_EQ(Count("/images/1002-profile.jpg"), 1);
    EXPECT_EQ(tab->indicator()->displayCount(), 0);
    tab->drawWithInfo(QVariant(1)); // asks nothing of the image view

    // A tile given a record shows its slot's placeholder, then the record's picture.
    RVFileModel record = tab->listData()[3];
    record.placeholderImageName = QStringLiteral("frontal.png");
    RVPictureLoader loader;
    RVImageInfoListItem tile;
    tile.setModel(record, loader);
    EXPECT_EQ(tile.model().fileUrl, record.fileUrl);
    const QImage placeholder(caseimageslots::PlaceholderPath(record.placeholderImageName));
    ASSERT_FALSE(placeholder.isNull());
    EXPECT_EQ(tile.picture().size(), placeholder.size());
    EXPECT_TRUE(qtwait::WaitFor([&] { return tile.picture().width() == 2000; }));
}

TEST_F(ImageTab, ChoosingRowsMovesTheBorderAndShowsThePicture)
{
    auto info = Case(7002);
    tab->setCaseInfo(info);
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull(); }));
    const int lists = Count("queryCaseFiles");
    tab->setCaseInfo(info);
    qtwait::Settle(200);
    EXPECT_EQ(Count("queryCaseFiles"), lists);

    tab->clickAction(3);
    EXPECT_FALSE(tab->tileAt(0)->hasBoarder());
    EXPECT_TRUE(tab->tileAt(3)->hasBoarder());
    EXPECT_EQ(tab->lastRow(), 3);
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->contentView()->image().width() == 2000; }));
    // The ceph is fitted to the view's height.
    EXPECT_EQ(tab->contentView()->geometry().frame().height(), 796);

    // A click below the last tile chooses row 0.
    QWidget* list = tab->listView();
    const QPoint below(50, 4 * 160 + 20);
    QMouseEvent press(QEvent::MouseButtonPress, below, list->mapToGlobal(below), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    EXPECT_EQ(tab->lastRow(), 0);
    EXPECT_TRUE(tab->tileAt(0)->hasBoarder());
    EXPECT_FALSE(tab->tileAt(3)->hasBoarder());
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->contentView()->image().width() == 1200; }));
    screens::Save(*tab->view(), "images-tab-photo");

    // Choosing the radiograph again shows it from the cache at once.
    tab->clickAction(3);
    EXPECT_EQ(tab->contentView()->image().width(), 2000);

    // One notch of the wheel forward zooms in.
    tab->clickAction(3);
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    const double before = tab->contentView()->scale();
    QWheelEvent wheel(QPointF(300, 300), QPointF(300, 300), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(tab->contentView(), &wheel);
    EXPECT_GT(tab->contentView()->scale(), before);
    screens::Save(*tab->view(), "images-tab-ceph");
}

TEST_F(ImageTab, ChoosingARowLeavesTheListWhereItIs)
{
    tab->view()->resize(1200, 330); // two tiles of four in sight
    tab->setCaseInfo(Case(7001));
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->tileAt(0) && tab->tileAt(0)->hasBoarder(); }));
    auto* list = tab->view()->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 160); // the last tile lies out of sight
    EXPECT_EQ(bar->value(), 0);

    tab->clickAction(3);
    EXPECT_TRUE(tab->tileAt(3)->hasBoarder());
    EXPECT_EQ(bar->value(), 0);
    bar->setValue(bar->maximum());
    tab->clickAction(0);
    EXPECT_TRUE(tab->tileAt(0)->hasBoarder());
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ImageTab, ANewCaseClearsTheOldOneAndLateRepliesAreDropped)
{
    tab->setCaseInfo(Case(7003));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull(); }));

    // The list of 7004 is slow; 7005, opened meanwhile, has no pictures.
    standin::Fault slow;
    ASSERT_TRUE(standin::MakeFault("delay", 1200, 0, {}, {}, &slow));
    slow.times = 1;
    g_world->server->SetFault("/restful/queryCaseFiles.htm", slow);
    tab->setCaseInfo(Case(7004));
    EXPECT_TRUE(tab->contentView()->image().isNull()); // the old picture goes with its case
    EXPECT_TRUE(tab->listData().isEmpty());
    EXPECT_EQ(tab->imageInfo(), nullptr);
    int lists = 0;
    QObject::connect(tab.get(), &RVImageDataViewController::listLoaded, [&](int) { ++lists; });
    tab->setCaseInfo(Case(7005));
    ASSERT_TRUE(qtwait::WaitFor([&] { return lists == 1; }));
    qtwait::Settle(1800); // 7004's reply arrives now, and its first-row timer would have run
    EXPECT_EQ(lists, 1);
    EXPECT_TRUE(tab->listData().isEmpty());
    EXPECT_TRUE(tab->contentView()->image().isNull());
    EXPECT_EQ(Count("/images/"), 1 + 4); // 7003's first picture and the thumbnails only
}

// A picture of the last case that stalls goes with its case: its transfer ends, and
// its busy indicator no longer stands over the next case's picture until it times out.
TEST_F(ImageTab, ANewCaseEndsTheStalledPictureOfTheLastAndItsIndicator)
{
    testing_http::RawReplyServer stalled("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 0\r\n", 0);
    stalled.HoldUntilReleased();
    platform::SetServiceHosts(QStringLiteral("held"), {QString::fromStdString(stalled.Url("/"))});
    standin::Fault list;
    list.replaceBody = true;
    list.contentType = "application/json";
    list.body = R"({"status":200,"data":[{"fileType":1002,"fileUrl":")" + stalled.Url("/stalled.jpg") +
                R"(","smallFileUrl":")" + g_world->server->Domain() + R"(/images/1002-profile-small.jpg"}]})";
    list.times = 1;
    g_world->server->SetFault("/restful/queryCaseFiles.htm", list);
    tab->setCaseInfo(Case(7001));
    ASSERT_TRUE(qtwait::WaitFor([&] { return stalled.Held() == 1; }));
    const QPointer<RVProgressIndicator> indicator = tab->indicator();
    ASSERT_FALSE(indicator.isNull());
    EXPECT_EQ(indicator->displayCount(), 1);

    tab->setCaseInfo(Case(7002));
    EXPECT_TRUE(indicator.isNull());
    EXPECT_TRUE(qtwait::WaitFor([&] { return stalled.Abandoned() == 1; })) << "the stalled transfer ran on";
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull() && tab->picturesInFlight() == 0; }));
    ASSERT_NE(tab->indicator(), nullptr);
    EXPECT_EQ(tab->indicator()->displayCount(), 0);
    ASSERT_FALSE(tab->listData().isEmpty());
    EXPECT_EQ(tab->listData()[0].fileUrl.toStdString(), g_world->server->Domain() + "/images/1002-profile.jpg");
    screens::Save(*tab->view(), "images-tab-after-a-stalled-case");
    platform::SetServiceHosts(QStringLiteral("held"), {});
}

// Closing the tab after it showed a picture leaves no busy indicator behind, and a
// download still on its way then touches none.
TEST_F(ImageTab, ClosingTheTabLeavesNoIndicatorBehind)
{
    tab->setCaseInfo(Case(7001));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull() && tab->picturesInFlight() == 0; }));
    standin::Fault slow;
    ASSERT_TRUE(standin::MakeFault("delay", 600, 0, {}, {}, &slow));
    g_world->server->SetFault("/images/1009-right.png", slow);
    platform::PictureCache::Shared().ClearMemory();
    platform::PictureCache::Shared().ClearDisk();
    tab->clickAction(1);
    const QPointer<RVProgressIndicator> indicator = tab->indicator();
    ASSERT_FALSE(indicator.isNull());
    EXPECT_EQ(indicator->displayCount(), 1);
    tab->clear();
    EXPECT_TRUE(indicator.isNull());
    EXPECT_EQ(tab->contentView()->findChild<RVProgressIndicator*>(), nullptr);
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    EXPECT_TRUE(tab->contentView()->image().isNull());
}

// A picture shown from the cache while it is fetched again stays clear and in the
// doctor's hands: no busy cover dims it or takes the mouse, the wheel zooms it, and the
// same picture arriving leaves it as the doctor has it. One not shown yet is covered.
TEST_F(ImageTab, APictureShownFromTheCacheStaysClearWhileItIsFetchedAgain)
{
    tab->setCaseInfo(Case(7001));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull() && tab->picturesInFlight() == 0; }));
    ASSERT_FALSE(tab->listData().isEmpty());
    ASSERT_EQ(tab->listData()[0].fileUrl.toStdString(), g_world->server->Domain() + "/images/1002-profile.jpg");
    ASSERT_EQ(tab->indicator()->displayCount(), 0);
    standin::Fault held;
    held.held = true;
    held.times = 1;
    g_world->server->SetFault("/images/1002-profile.jpg", held);
    tab->clickAction(0);
    ASSERT_TRUE(qtwait::WaitFor([] { return g_world->server->Held("/images/1002-profile.jpg") == 1; }));
    EXPECT_EQ(tab->contentView()->image().width(), 1200);
    EXPECT_EQ(tab->indicator()->displayCount(), 0) << "the shown picture is dimmed";
    EXPECT_FALSE(tab->indicator()->isVisible());
    const double fitted = tab->contentView()->scale();
    QWheelEvent wheel(QPointF(300, 300), QPointF(300, 300), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(tab->contentView(), &wheel);
    const double zoomed = tab->contentView()->scale();
    EXPECT_GT(zoomed, fitted);
    screens::Save(*tab->view(), "images-tab-fetched-again");
    g_world->server->Release("/images/1002-profile.jpg");
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    EXPECT_EQ(tab->contentView()->image().width(), 1200);
    EXPECT_EQ(tab->contentView()->scale(), zoomed);

    // The control: a picture not in the cache is covered until it comes.
    platform::PictureCache::Shared().ClearMemory();
    platform::PictureCache::Shared().ClearDisk();
    g_world->server->SetFault("/images/1009-right.png", held);
    tab->clickAction(1);
    ASSERT_TRUE(qtwait::WaitFor([] { return g_world->server->Held("/images/1009-right.png") == 1; }));
    EXPECT_EQ(tab->indicator()->displayCount(), 1);
    g_world->server->Release("/images/1009-right.png");
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    EXPECT_EQ(tab->indicator()->displayCount(), 0);
    EXPECT_EQ(tab->contentView()->image().width(), 1200);
}

// The busy cover is the chosen row's while its picture is on its way. A row chosen while
// another still loads takes that row's cover away: its picture, shown from the cache or
// arrived, is never under the other's cover; a row with nothing to show yet keeps its
// own cover when the other's download ends, until its own picture comes.
TEST_F(ImageTab, TheBusyCoverIsTheChosenRowsAlone)
{
    const char* const paths[] = {"/images/1002-profile.jpg", "/images/1009-right.png", "/images/1011-left.bmp"};
    const QColor colours[] = {QColor(220, 180, 160), QColor(240, 240, 230), QColor(200, 90, 90)};
    const auto showing = [&](int row) {
        const QImage& image = tab->contentView()->image();
        if (image.isNull())
            return false;
        const QColor at = image.pixelColor(5, 5);
        return std::abs(at.red() - colours[row].red()) < 12 && std::abs(at.green() - colours[row].green()) < 12 &&
               std::abs(at.blue() - colours[row].blue()) < 12;
    };
    const auto covered = [&] { return tab->indicator()->displayCount() > 0 || tab->indicator()->isVisible(); };
    // Row 1's picture is held while another row is chosen; row 0's is in the cache.
    const struct {
        const char* name;
        int next;
        bool held;
    } rows[] = {
        {"a row shown from the cache", 0, false},
        {"a row whose picture arrives", 2, false},
        {"a row whose picture is held too", 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The case afresh: its first row shown, and so cached, and the others not.
        platform::PictureCache::Shared().ClearMemory();
        platform::PictureCache::Shared().ClearDisk();
        tab->setCaseInfo(Case(7001));
        ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0 && showing(0); })) << "the first row";
        ASSERT_GE(tab->listData().size(), 3);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(tab->listData()[i].fileUrl.endsWith(QLatin1String(paths[i])));
        }
        standin::Fault held;
        held.held = true;
        held.times = 1;
        g_world->server->SetFault(paths[1], held);
        if (row.held)
            g_world->server->SetFault(paths[row.next], held);
        tab->clickAction(1);
        ASSERT_TRUE(qtwait::WaitFor([&] { return g_world->server->Held(paths[1]) == 1; })) << "row 1's picture held";
        EXPECT_TRUE(covered()) << "row 1 has nothing to show yet";

        tab->clickAction(row.next);
        if (row.next == 0) {
            EXPECT_TRUE(showing(0)) << "shown from the cache at once";
            EXPECT_FALSE(covered()) << "at once";
        }
        if (row.held) {
            ASSERT_TRUE(qtwait::WaitFor([&] { return g_world->server->Held(paths[row.next]) == 1; }))
                << "the row's picture held";
        } else {
            ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 1 && showing(row.next); }))
                << "the row's picture, with row 1's still held";
        }
        EXPECT_EQ(covered(), row.held) << "while row 1's picture is held";
        if (row.next == 2 && !row.held)
            screens::Save(*tab->view(), "images-tab-while-another-row-loads");

        g_world->server->Release(paths[1]);
        ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == (row.held ? 1 : 0); }))
            << "row 1's picture";
        EXPECT_EQ(covered(), row.held) << "once row 1's picture came";
        if (row.held) {
            g_world->server->Release(paths[row.next]);
            ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; })) << "the row's picture";
            EXPECT_FALSE(covered()) << "once the row's own picture came";
        }
        EXPECT_TRUE(showing(row.next));
    }
}

// A photo whose copy is on disk alone (the copies outlive the program) is decoded off the
// tab's thread: while other decodes hold the budget the tab answers, under its busy cover,
// and the copy shows once the budget is free. Only the row chosen last shows its copy, and
// a tab closed or gone meanwhile takes none. The downloads are held: only copies show.
TEST_F(ImageTab, ACopyOnDiskAloneIsDecodedWhileTheTabAnswers)
{
    platform::PictureCache& cache = platform::PictureCache::Shared();
    // The list shown whole: its first photo and every thumbnail, none of them decoding still.
    const auto shown = [&] {
        for (int row = 0; row < 4; ++row)
            if (!tab->tileAt(row) || tab->tileAt(row)->picture().isNull())
                return false;
        return !tab->contentView()->image().isNull() && platform::DecodesWaiting() == 0 &&
               platform::WaitForGlobal(std::chrono::milliseconds(0));
    };
    Open(7001);
    ASSERT_TRUE(qtwait::WaitFor(shown));
    ASSERT_EQ(tab->listData().size(), 4);
    ASSERT_TRUE(cache.WaitForCopies(std::chrono::milliseconds(qtwait::kHangMs)));
    const QColor colours[] = {Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan};
    standin::Fault held;
    held.held = true;
    for (int row = 0; row < 4; ++row) {
        const QString url = tab->listData()[row].fileUrl;
        // Row 3's copy is large, so that its decode ends after another's begun with it.
        ASSERT_TRUE(cache.Store(url, Plain(row == 3 ? QSize(4000, 3000) : QSize(300, 200), colours[row])));
        for (const QString& address : {url, tab->listData()[row].smallFileUrl})
            g_world->server->SetFault(address.toStdString().substr(g_world->server->Domain().size()), held);
    }
    const auto showing = [&](int row) {
        const QImage& image = tab->contentView()->image();
        return !image.isNull() && image.pixelColor(5, 5) == colours[row];
    };
    const auto covered = [&] { return tab->indicator() && tab->indicator()->displayCount() > 0; };
    {
        SCOPED_TRACE("a copy behind the held budget");
        cache.ClearMemory();
        auto hold = std::make_unique<qtbudget::BudgetHold>();
        tab->clickAction(1);
        ASSERT_TRUE(qtwait::WaitFor([&] { return hold->Answered() || hold->GaveUp(); }))
            << "no decode waited behind the held budget";
        ASSERT_TRUE(hold->Answered()) << "the tab's thread ran no zero-timer in "
                                      << qtbudget::BudgetHold::kAnswerBound.count() << " s while its copy waited";
        EXPECT_TRUE(covered());
        EXPECT_FALSE(showing(1));
        screens::Save(*tab->view(), "images-tab-copy-waits-for-the-budget");
        hold->Release();
        ASSERT_TRUE(qtwait::WaitFor([&] { return showing(1); })) << "the copy once the budget was free";
        EXPECT_FALSE(covered());
        screens::Save(*tab->view(), "images-tab-copy-shown");
    }
    {
        SCOPED_TRACE("another row chosen while the first row's copy waits");
        cache.ClearMemory();
        auto hold = std::make_unique<qtbudget::BudgetHold>();
        tab->clickAction(0);
        ASSERT_TRUE(qtwait::WaitFor([] { return platform::DecodesWaiting() == 1; }));
        tab->clickAction(3);
        ASSERT_TRUE(qtwait::WaitFor([] { return platform::DecodesWaiting() == 2; }));
        hold.reset();
        ASSERT_TRUE(qtbudget::WaitForDecodes());
        ASSERT_TRUE(qtwait::WaitFor([&] { return showing(3); }));
        qtwait::Settle();
        EXPECT_TRUE(showing(3));
        EXPECT_FALSE(covered());
    }
    // Row 2 chosen, then the tab ended while its copy waits, then the budget freed.
    const auto endedWhileACopyWaits = [&](const std::function<void()>& end) {
        cache.ClearMemory();
        auto hold = std::make_unique<qtbudget::BudgetHold>();
        tab->clickAction(2);
        ASSERT_TRUE(qtwait::WaitFor([] { return platform::DecodesWaiting() == 1; }));
        end();
        hold.reset();
        ASSERT_TRUE(qtbudget::WaitForDecodes());
        qtwait::Settle();
    };
    {
        SCOPED_TRACE("the tab closed while a copy waits");
        endedWhileACopyWaits([&] { tab->clear(); });
        EXPECT_TRUE(tab->contentView()->image().isNull());
    }
    {
        SCOPED_TRACE("the tab gone while a copy waits");
        cache.ClearMemory(); // the thumbnails' copies are read from the disk too
        Open(7001);
        ASSERT_TRUE(qtwait::WaitFor([&] { return shown() && showing(0); }));
        endedWhileACopyWaits([&] { tab.reset(); });
    }
    g_world->server->Reset();
    tab = std::make_unique<RVImageDataViewController>();
}

// The photo window's slots likewise: a photo whose copy is on disk alone is decoded off
// the window's thread, which answers while other decodes hold the budget, and a window gone
// meanwhile takes none.
TEST_F(ImageTab, APhotoSlotsCopyOnDiskAloneIsDecodedWhileTheWindowAnswers)
{
    const auto open = [] {
        auto window = std::make_unique<RVUploadCaseImageWindowController>();
        auto* view = new RVUploadCaseImageViewController;
        view->bizId = QStringLiteral("7001");
        view->urlServerHost = QString::fromStdString(g_world->server->Domain()) + "/";
        view->loadDataUrl = QString::fromStdString(g_world->server->Domain()) + "/photo/loadCasePictures.htm";
        window->setContentViewController(view);
        view->viewDidLoad();
        window->show();
        return window;
    };
    const auto settled = [](const RVUploadCaseImageWindowController& window) {
        return window.contentViewController()->fileListApplied() &&
               window.contentViewController()->picturesInFlight() == 0;
    };
    auto window = open();
    ASSERT_TRUE(qtwait::WaitFor([&] { return settled(*window); }));
    ASSERT_FALSE(window->contentViewController()->listData().isEmpty());
    ASSERT_FALSE(window->contentViewController()->listData()[0].isEmpty());
    const QString url = window->contentViewController()->listData()[0][0].fileUrl.toString();
    ASSERT_TRUE(url.endsWith("/images/1002-profile.jpg"));
    window.reset();
    platform::PictureCache& cache = platform::PictureCache::Shared();
    ASSERT_TRUE(cache.WaitForCopies(std::chrono::milliseconds(qtwait::kHangMs)));
    ASSERT_TRUE(cache.Store(url, Plain({300, 200}, Qt::darkRed)));
    {
        SCOPED_TRACE("a copy behind the held budget");
        cache.ClearMemory();
        auto hold = std::make_unique<qtbudget::BudgetHold>();
        window = open();
        ASSERT_TRUE(qtwait::WaitFor([&] { return hold->Answered() || hold->GaveUp(); }))
            << "no decode waited behind the held budget";
        ASSERT_TRUE(hold->Answered()) << "the window's thread ran no zero-timer in "
                                      << qtbudget::BudgetHold::kAnswerBound.count() << " s while its copy waited";
        RVUploadCaseImageItem* slot = window->contentViewController()->item(0, 0);
        EXPECT_TRUE(slot->loading());
        hold->Release();
        ASSERT_TRUE(qtwait::WaitFor([&] { return settled(*window); }));
        EXPECT_FALSE(slot->loading());
        EXPECT_EQ(slot->picture().size(), QSize(300, 200)) << "the copy, not a download";
        window.reset();
    }
    {
        SCOPED_TRACE("the window gone while its copy waits");
        cache.ClearMemory();
        auto hold = std::make_unique<qtbudget::BudgetHold>();
        window = open();
        ASSERT_TRUE(qtwait::WaitFor([] { return platform::DecodesWaiting() > 0; }));
        window.reset();
        hold.reset();
        ASSERT_TRUE(qtbudget::WaitForDecodes());
        qtwait::Settle();
    }
}

TEST_F(ImageTab, FailedDownloadsAndBadListsShowNothingAndBalanceTheIndicator)
{
    // A picture that is missing: the indicator goes, the view shows its background.
    standin::Fault missing;
    ASSERT_TRUE(standin::MakeFault("status", 0, 404, {}, {}, &missing));
    g_world->server->SetFault("/images/1002-profile.jpg", missing);
    std::vector<bool> shown;
    const auto connection =
        QObject::connect(tab.get(), &RVImageDataViewController::pictureShown, [&](bool ok) { shown.push_back(ok); });
    tab->setCaseInfo(Case(7001));
    // The tab's own answer, not the stand-in's log: a request an earlier test left queued
    // there (behind the replies it held) may be logged after this test began.
    ASSERT_TRUE(qtwait::WaitFor([&] { return !shown.empty() && tab->picturesInFlight() == 0; }));
    EXPECT_EQ(shown, std::vector<bool>{false});
    EXPECT_GE(Count("/images/1002-profile.jpg"), 1);
    EXPECT_TRUE(tab->contentView()->image().isNull());
    ASSERT_NE(tab->indicator(), nullptr);
    EXPECT_EQ(tab->indicator()->displayCount(), 0);
    ASSERT_FALSE(tab->listData().isEmpty());
    EXPECT_FALSE(platform::PictureCache::Shared().Picture(tab->listData()[0].fileUrl).has_value());

    // A cut picture: the cached copy shows at once and goes when the download fails.
    tab->clickAction(1);
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull(); }));
    standin::Fault cut;
    ASSERT_TRUE(standin::MakeFault("cut", 0, 0, {}, {}, &cut));
    g_world->server->SetFault("/images/1009-right.png", cut);
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    shown.clear();
    tab->clickAction(1);
    EXPECT_EQ(tab->contentView()->image().width(), 1200);
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    QObject::disconnect(connection);
    EXPECT_EQ(shown, std::vector<bool>{false});
    EXPECT_TRUE(tab->contentView()->image().isNull());
    EXPECT_EQ(tab->indicator()->displayCount(), 0);
    // The cache keeps its copy: choosing the row again shows it at once.
    g_world->server->Reset();
    tab->clickAction(1);
    EXPECT_EQ(tab->contentView()->image().width(), 1200);
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    EXPECT_EQ(tab->contentView()->image().width(), 1200);

    // A list that is not JSON: no rows, nothing asked for.
    standin::Fault bad;
    ASSERT_TRUE(standin::MakeFault("badjson", 0, 0, {}, {}, &bad));
    g_world->server->SetFault("/restful/queryCaseFiles.htm", bad);
    int rows = -1;
    QObject::connect(tab.get(), &RVImageDataViewController::listLoaded, [&](int n) { rows = n; });
    tab->setCaseInfo(Case(7002));
    ASSERT_TRUE(qtwait::WaitFor([&] { return rows >= 0; }));
    EXPECT_EQ(rows, 0);
}

// Qt's limit, lowered to 2 MB for a test: the case's photos of every format the service
// hands out (1200 by 900) and its grey radiograph are larger than Qt decodes at once;
// each is shown at the first of a half, a quarter ... that fits, not left out. A picture
// that cannot be shown is said to be so in the view, which is not left blank.
TEST_F(ImageTab, PicturesLargerThanQtDecodesAtOnceAreShownSmaller)
{
    const int limit = QImageReader::allocationLimit();
    // The pictures shown smaller go from the shared cache with the lowered limit.
    struct Restore {
        int limit;
        ~Restore()
        {
            QImageReader::setAllocationLimit(limit);
            platform::PictureCache::Shared().ClearMemory();
            platform::PictureCache::Shared().ClearDisk();
        }
    } restore{limit};
    QImageReader::setAllocationLimit(2);
    tab->setCaseInfo(Case(7001));
    // The first row is chosen on its own, half a second after the list came.
    ASSERT_TRUE(qtwait::WaitFor(
        [&] { return tab->tileAt(0) && tab->tileAt(0)->hasBoarder() && tab->picturesInFlight() == 0; }));
    ASSERT_EQ(tab->listData().size(), 4);
    for (int row = 0; row < 4; ++row) {
        const QString url = tab->listData()[row].fileUrl;
        SCOPED_TRACE(url.toStdString());
        const QSize own = QImageReader(g_world->dir.filePath("images/" + QUrl(url).fileName())).size();
        ASSERT_GT(qint64(own.width()) * own.height() * 4, 2 << 20) << "larger than Qt decodes at once";
        tab->clickAction(row);
        ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
        int k = 2;
        while (qint64(own.width() / k) * (own.height() / k) * 4 > 2 << 20)
            k *= 2; // shown at 32 bits a pixel
        EXPECT_EQ(tab->contentView()->image().size(), own / k);
        EXPECT_TRUE(tab->contentView()->message().isEmpty());
    }
    standin::Fault missing;
    ASSERT_TRUE(standin::MakeFault("status", 0, 404, {}, {}, &missing));
    g_world->server->SetFault("/images/1009-right.png", missing);
    platform::PictureCache::Shared().ClearMemory();
    platform::PictureCache::Shared().ClearDisk();
    tab->clickAction(1);
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    EXPECT_TRUE(tab->contentView()->image().isNull());
    EXPECT_EQ(tab->contentView()->message(), QStringLiteral("图片无法显示"));
    screens::Save(*tab->view(), "images-tab-not-shown");
}

// What the doctor reads in place of a picture the tab cannot show. One past either of
// the picture bounds is too large: past 256 MP by its header (a few kilobytes), or past
// 256 MiB by the length its reply announces (refused before a byte of it arrives). One
// that is missing or not whole cannot be shown. A picture shown says nothing.
TEST_F(ImageTab, APictureTheTabCannotShowSaysWhy)
{
    const QString crafted = g_world->dir.filePath("images/crafted-too-many-pixels.png");
    const QString cut = g_world->dir.filePath("images/crafted-cut.png");
    const QByteArray png = qtpictures::ShortGreyPng(20000, 20000);
    ASSERT_GT(qint64(20000) * 20000, platform::kPictureMostPixels);
    ASSERT_LT(png.size(), 64 * 1024);
    for (const auto& [file, bytes] : {std::pair{crafted, png}, std::pair{cut, png.left(png.size() / 2)}}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    const auto removed = qScopeGuard([crafted, cut] {
        QFile::remove(crafted);
        QFile::remove(cut);
    });
    testing_http::RawReplyServer announced("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                               std::to_string(platform::kPictureBytesLimit + 1) + "\r\n",
                                           0, true);
    platform::SetServiceHosts(QStringLiteral("announced"), {QString::fromStdString(announced.Url("/"))});
    const auto hosts = qScopeGuard([] { platform::SetServiceHosts(QStringLiteral("announced"), {}); });
    const std::string domain = g_world->server->Domain();
    const QString tooLarge = QStringLiteral("图片过大，无法显示");
    const QString notShown = QStringLiteral("图片无法显示");
    const struct {
        const char* name;
        std::string url;
        QString said; // empty: the picture is shown
    } rows[] = {
        {"a picture", domain + "/images/1002-profile.jpg", {}},
        {"past 256 MP", domain + "/images/crafted-too-many-pixels.png", tooLarge},
        {"past 256 MiB", announced.Url("/announced.jpg"), tooLarge},
        {"missing", domain + "/images/missing.png", notShown},
        {"not whole", domain + "/images/crafted-cut.png", notShown},
    };
    std::string data = "[";
    for (const auto& row : rows)
        data += std::string(data.size() > 1 ? "," : "") + R"({"fileType":1002,"fileUrl":")" + row.url +
                R"(","smallFileUrl":")" + domain + R"(/images/1002-profile-small.jpg"})";
    standin::Fault list;
    list.replaceBody = true;
    list.contentType = "application/json";
    list.body = R"({"status":200,"data":)" + data + "]}";
    list.times = 1;
    g_world->server->SetFault("/restful/queryCaseFiles.htm", list);
    tab->setCaseInfo(Case(7001));
    ASSERT_TRUE(qtwait::WaitFor(
        [&] { return tab->tileAt(0) && tab->tileAt(0)->hasBoarder() && tab->picturesInFlight() == 0; }))
        << "the first row chosen and shown";
    ASSERT_EQ(tab->listData().size(), qsizetype(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].name);
        tab->clickAction(i);
        ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; })) << "the row's picture";
        EXPECT_EQ(tab->contentView()->image().isNull(), !rows[i].said.isEmpty());
        const QString said = tab->contentView()->message();
        EXPECT_TRUE(said == rows[i].said) << "said \"" << said.toStdString() << "\" for \""
                                          << rows[i].said.toStdString() << "\"";
        EXPECT_FALSE(tab->indicator()->isVisible());
        if (rows[i].said == tooLarge)
            screens::Save(*tab->view(), QStringLiteral("images-tab-too-large-%1").arg(i));
    }
    EXPECT_EQ(announced.Sent(), 0);
}

// A failed download takes the picture away but not its place: the frames keep their last
// values (the user's pan included, though the pan itself is reset), so measures handed
// over while the download ran are still drawn where they were, over the background.
TEST_F(ImageTab, AFailedDownloadKeepsTheFramesAndTheMeasuresStillHeld)
{
    tab->setCaseInfo(Case(7001));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull(); }));
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    RVScreenageInfoView* view = tab->contentView();
    view->setPositionOffset({60, -40});
    const QRect frame = view->geometry().frame();
    ASSERT_FALSE(frame.isEmpty());
    const double scale = view->scale();
    const auto near = [](QRgb pixel, QColor colour) {
        return std::abs(qRed(pixel) - colour.red()) < 12 && std::abs(qGreen(pixel) - colour.green()) < 12 &&
               std::abs(qBlue(pixel) - colour.blue()) < 12;
    };
    const QPoint inPicture = frame.topLeft() + QPoint(8, 8);
    ASSERT_TRUE(near(view->grab().toImage().pixel(inPicture), QColor(220, 180, 160)));

    // Row 1's picture is slow, then missing; measures arrive meanwhile.
    standin::Fault missing;
    ASSERT_TRUE(standin::MakeFault("status", 0, 404, {}, {}, &missing));
    missing.delayMs = 600;
    g_world->server->SetFault("/images/1009-right.png", missing);
    tab->clickAction(1);
    RVImageMeasurePoint point;
    point.point = {300, 450};
    point.color = {1, 0, 0, 1};
    RVImageMeasureLine line;
    line.start = {100, 100};
    line.end = {1100, 100};
    line.color = {0, 0, 1, 1};
    view->drawMeasureInfoWithLines({line}, {point}, {});
    const QPointF dot = view->geometry().overlayPoint({300, 450});
    ASSERT_TRUE(qtwait::WaitFor([&] { return tab->picturesInFlight() == 0; }));
    ASSERT_EQ(Count("/images/1009-right.png"), 1);
    EXPECT_TRUE(view->image().isNull());
    EXPECT_EQ(view->geometry().frame(), frame);
    EXPECT_EQ(view->positionOffset(), QPointF());
    EXPECT_DOUBLE_EQ(view->scale(), scale);
    EXPECT_EQ(view->geometry().overlayPoint({300, 450}), dot);
    screens::Save(*tab->view(), "images-tab-failed-with-measures");
    const QImage area = view->grab().toImage();
    EXPECT_FALSE(near(area.pixel(inPicture), QColor(220, 180, 160))); // the picture is gone
    EXPECT_TRUE(near(area.pixel(int(std::floor(dot.x())), int(std::floor(dot.y()))), QColor(255, 255, 0)))
        << "the point's fill";
}

// A measure's text box is as high as a 15-pixel font, the desktop's 15 points; a font of
// 15 typographic points is 20 pixels high, and its box would be over 20.
TEST(ImageOverlay, MeasureTextsTakeTheFifteenPixelFont)
{
    RVImageMeasureText text;
    text.text = "12.5";
    text.color = RVColor{1, 0, 1, 1};
    text.origin = RVPointF{40, 60};
    RVScreenageInfoDrawView overlay;
    overlay.drawMeasureInfoWithLines({}, {}, {text});
    ScreenageGeometry geometry;
    geometry.setImageSize({200, 200});
    geometry.updateFrame({200, 200});
    QImage canvas(200, 200, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        overlay.paint(painter, geometry);
    }
    int rows = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        bool filled = false;
        for (int x = 0; x < canvas.width() && !filled; ++x)
            filled = canvas.pixel(x, y) == qRgb(255, 0, 255);
        rows += filled;
    }
    EXPECT_GE(rows, 14);
    EXPECT_LE(rows, 19);
}

TEST_F(ImageTab, TheMeasureOverlayDrawsTheTracingOverTheRadiograph)
{
    QvRegisterImageMeasures();
    // Without a handle three empty lists reach the view.
    tab->drawMeasureInfo();
    EXPECT_TRUE(tab->contentView()->drawView().empty());

    // A damaged measurement file: the handle reads nothing, the overlay stays empty, no alert.
    {
        QFile whole(g_world->dir.filePath("demo.RVM"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(g_world->dir.filePath("cut.RVM"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 2));
    }
    auto damaged = std::make_shared<RVMInfoHandle>();
    EXPECT_FALSE(damaged->openRVM(g_world->dir.filePath("cut.RVM").toStdString()));
    tab->setRvmInfoHandle(damaged);
    damaged->loadData();
    tab->drawMeasureInfo();
    EXPECT_TRUE(tab->contentView()->drawView().empty());

    auto handle = std::make_shared<RVMInfoHandle>();
    ASSERT_TRUE(handle->openRVM(g_world->dir.filePath("demo.RVM").toStdString()));
    tab->setRvmInfoHandle(handle);
    tab->setCaseInfo(Case(7001));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !tab->contentView()->image().isNull(); }));
    ASSERT_EQ(tab->listData().size(), 4);
    // The radiograph as the measures' kind.
    RVFileModel ceph = tab->listData()[3];
    ceph.fileType = 11;
    tab->setImageInfo(&ceph);
    ASSERT_TRUE(qtwait::WaitFor([&] { return handle->imageType() == 11u; }));
    EXPECT_EQ(handle->image().pixelWidth, 2000);

    for (const auto& [complex, expected] : {std::pair{false, 13}, std::pair{true, 11}}) {
        handle->setComplexPattern(complex);
        handle->loadData();
        tab->drawMeasureInfo();
        std::size_t tracing = 0;
        for (const RVImageMeasureLine& line : tab->contentView()->drawView().lines())
            tracing += line.color == RVColor{1, 1, 0, 1};
        EXPECT_EQ(tracing, std::size_t(expected)) << complex;
    }
    EXPECT_FALSE(tab->contentView()->drawView().points().empty());
    // Levelled by the Frankfort line.
    EXPECT_NE(tab->contentView()->geometry().levelAngle(), 0.0);

    // The curve handle: made once, in the complex pattern.
    RVCepCurveHandle& curves = tab->cepCurveHandle();
    EXPECT_EQ(&curves, &tab->cepCurveHandle());
    EXPECT_TRUE(curves.isComplexPattern());
    for (const unsigned type : handle->measureTypes())
        if (auto* cep = dynamic_cast<QvCepMeasure*>(handle->imageMeasureByType(int(type))))
            curves.setCepMeasure(cep);
    ASSERT_NE(curves.cepMeasure(), nullptr);
    ASSERT_TRUE(curves.readyContourFile(RIVELA_RESOURCES_DIR "/CepContour.temp"));
    curves.startProcess();
    tab->contentView()->drawMeasureInfoWithCurvePoints(curves.curvePoints());
    tab->contentView()->drawMeasureInfoWithCurveCtrlPoints(curves.crtlPoints());
    EXPECT_FALSE(tab->contentView()->curveMaskView().curvePoints().empty());
    const QImage shot = screens::Save(*tab->view(), "images-tab-ceph-overlay");
    EXPECT_GT(screens::InkPixels(shot, QRect(0, 0, 800, 800)), 10000);
}

} // namespace
