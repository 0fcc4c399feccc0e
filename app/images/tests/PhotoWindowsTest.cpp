// SPDX-License-Identifier: GPL-3.0-or-later
// The photo windows on the offscreen platform against the stand-in: the upload
// window's slots and uploads, the picture editor's edits and saves, the photo viewer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/QvUtilityObj.h"
#include "app/images/CaseImageWindowController.h"
#include "app/images/ImageEditorWindowController.h"
#include "app/images/RVUploadCaseImageHandle.h"
#include "app/images/RVUploadCaseImageWindowController.h"
#include "app/platform/Alerts.h"
#include "app/platform/FilePanels.h"
#include "app/platform/Folders.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PictureCache.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVHttpTransfer.h"
#include "app/shell/widgets/QvToolbarView.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "app/images/tests/HeldJson.h"
#include "testing/QtJpeg.h"
#include "testing/QtPictures.h"
#include "testing/QtScreens.h"
#include "testing/QtSmallScreen.h"
#include "testing/QtWait.h"
#include "testing/RawReplyServer.h"
#include "tools/rivela-standin/Standin.h"

namespace {

QImage Drawn(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(QPoint(size.width() / 5, size.height() / 5), size * 3 / 5), colour.darker(170));
    p.fillRect(QRect(0, 0, size.width() / 10, size.height() / 10), Qt::red);
    return image;
}

// A reply's JSON "data" naming the stand-in's pictures (or others) by key.
std::string ListReply(const std::string& data)
{
    return R"({"status":200,"msg":"ok","data":)" + data + "}";
}

class PhotoWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const QString images = dir->filePath("images");
        QDir().mkpath(images);
        for (const auto& [name, format, colour] :
             {std::tuple{"1002-profile", "jpg", QColor(220, 180, 160)}, std::tuple{"1004-frontal", "jpg", QColor(200, 160, 150)},
              std::tuple{"1009-right", "png", QColor(240, 200, 200)}, std::tuple{"1011-left", "bmp", QColor(200, 90, 90)},
              std::tuple{"1016-other", "jpg", QColor(120, 150, 200)}}) {
            const QImage picture = Drawn({900, 600}, colour);
            ASSERT_TRUE(picture.save(images + "/" + name + "." + format));
            ASSERT_TRUE(picture.scaled(150, 100).save(images + "/" + name + "-small." + format));
        }
        ASSERT_TRUE(Drawn({1200, 800}, QColor(90, 160, 90)).save(dir->filePath("chosen.jpg")));
        server = new standin::Server(dir->path().toStdString());
        ASSERT_GT(server->Start(), 0);
        const QString images_url = QvUtilityObj::getURLWith(QStringLiteral("RivelaGetImagesUrl"));
        previousDomain = new QString(images_url.left(images_url.indexOf(QStringLiteral("/restful/"))));
        QvUtilityObj::resetDomain(QString::fromStdString(server->Domain()));
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
    }
    static void TearDownTestSuite()
    {
        if (previousDomain && !previousDomain->isEmpty())
            QvUtilityObj::resetDomain(*previousDomain);
        platform::SetResourceFolder({});
        delete previousDomain;
        delete server;
        delete dir;
        previousDomain = nullptr;
        server = nullptr;
        dir = nullptr;
    }
    void SetUp() override
    {
        server->Reset();
        platform::PictureCache::Shared().ClearMemory();
        alerts.clear();
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts << box.text();
            return 0;
        });
        platform::SetFilePanelResponder([this](const platform::FilePanelRequest& request) -> std::optional<QStringList> {
            ++panels;
            filters = request.filters;
            if (chosen.isEmpty())
                return std::nullopt;
            return QStringList{chosen};
        });
    }
    void TearDown() override
    {
        // What the test started ends before the next begins: an upload whose window went
        // runs on to its answer and would reach the stand-in after the next test's reset,
        // and what it says would meet no responder.
        EXPECT_TRUE(qtwait::WaitFor([] { return platform::WorkInFlight::All().empty(); }))
            << "the uploads and lists still out: " << WorkOut();
        EXPECT_TRUE(platform::PictureCache::Shared().WaitForCopies(std::chrono::milliseconds(qtwait::kHangMs)))
            << "the pictures' disk copies";
        platform::SetAlertResponder({});
        platform::SetFilePanelResponder({});
    }
    static std::string WorkOut()
    {
        std::string kinds;
        for (const std::shared_ptr<platform::Work>& work : platform::WorkInFlight::All())
            kinds += work->key().kind.toStdString() + " ";
        return kinds;
    }

    std::vector<std::string> PhotoLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& l : server->Log())
            if (l.rfind("PHOTO ", 0) == 0)
                lines.push_back(l);
        return lines;
    }
    QString Domain() const { return QString::fromStdString(server->Domain()); }

    // The upload window with the page's values, shown (not modal); filled unless its
    // list is held elsewhere.
    std::unique_ptr<RVUploadCaseImageWindowController> OpenUploadWindow(const QString& emrId, QString listUrl = {},
                                                                         QString serverHost = {})
    {
        const bool held = !listUrl.isEmpty();
        auto window = std::make_unique<RVUploadCaseImageWindowController>();
        auto* view = new RVUploadCaseImageViewController;
        view->bizId = emrId;
        view->urlServerHost = serverHost.isEmpty() ? Domain() + "/" : serverHost;
        view->loadDataUrl = held ? listUrl : Domain() + "/photo/loadCasePictures.htm";
        window->setContentViewController(view);
        view->viewDidLoad();
        window->show();
        if (!held) {
            EXPECT_TRUE(
                qtwait::WaitFor([&] { return view->fileListApplied() && view->picturesInFlight() == 0; }));
        }
        return window;
    }
    QByteArray Fetch(const QString& url)
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
        EXPECT_TRUE(qtwait::WaitFor([&] { return reply->isFinished(); }));
        const QByteArray bytes = reply->readAll();
        delete reply;
        return bytes;
    }
    // Until the stand-in has taken that many photos and the window's cover went; asserted
    // by the caller, which then reads those photos' lines.
    ::testing::AssertionResult WaitUpload(RVUploadCaseImageViewController* view, size_t photos)
    {
        return qtwait::WaitFor([&] { return PhotoLines().size() >= photos && view->indicator()->displayCount() == 0; });
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline standin::Server* server = nullptr;
    static inline QString* previousDomain = nullptr;
    QStringList alerts;
    QString chosen;
    int panels = 0;
    QStringList filters; // the last panel's
};

void Click(QWidget* widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(widget, &release);
}

void Drag(QWidget* widget, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST_F(PhotoWindows, UploadWindowShowsTheServicePicturesAndUploadsAChosenOne)
{
    auto window = OpenUploadWindow("7004");
    RVUploadCaseImageViewController* view = window->contentViewController();
    ASSERT_EQ(view->listData().size(), 3);
    // 1002 and 1004 hold the service's pictures and ids; 1003 only its placeholder.
    EXPECT_EQ(view->listData()[0][0].fileUrl.toString(), Domain() + "/images/1002-profile.jpg");
    EXPECT_GT(view->listData()[0][0].bizId, 0);
    EXPECT_EQ(view->item(0, 0)->picture().size(), QSize(900, 600));
    EXPECT_EQ(view->item(0, 1)->picture().size(), QSize(200, 200));
    EXPECT_EQ(view->listData()[2][0].fileUrl.toString(), Domain() + "/images/1016-other.jpg");
    EXPECT_TRUE(view->header(0)->findChild<QLabel*>("star")->isVisibleTo(view->header(0)));
    EXPECT_TRUE(view->header(1)->findChild<QLabel*>("star")->isVisibleTo(view->header(1)));
    EXPECT_FALSE(view->header(2)->findChild<QLabel*>("star")->isVisibleTo(view->header(2)));
    // The star's top stands 3 below the title's, not centred beside it.
    const QLabel* star = view->header(0)->findChild<QLabel*>("star");
    const QLabel* title = view->header(0)->findChild<QLabel*>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(star->geometry().top() - title->geometry().top(), 3);
    EXPECT_EQ(star->size(), QSize(8, 15));
    EXPECT_EQ(title->geometry().left(), star->geometry().right() + 1);
    // Legacy scrollers: the horizontal one is in sight though the slots fit the width.
    EXPECT_TRUE(view->scrollView()->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(view->scrollView()->verticalScrollBar()->isVisible());
    const QImage before = screens::Save(*window, "photo_upload_window");
    EXPECT_GT(screens::InkPixels(before), 5000);

    // Cancelling the panel sends nothing and leaves no overlay.
    Click(view->item(0, 2), {50, 100});
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(filters.join(u'|').toStdString(), "图片 (*.jpg *.bmp *.png *.jpeg)");
    EXPECT_EQ(view->indicator()->displayCount(), 0);
    qtwait::Settle(200);
    EXPECT_TRUE(PhotoLines().empty());

    // The 1004 slot: the slot's names, kind and sort number 1.
    chosen = dir->filePath("chosen.jpg");
    Click(view->item(0, 2), {50, 100});
    ASSERT_TRUE(WaitUpload(view, 1));
    EXPECT_EQ(PhotoLines()[0].substr(0, 58), "PHOTO oneFile=frontalRepose.jpg twoFile=frontalRepose-smal");
    EXPECT_NE(PhotoLines()[0].find(R"("bizId":7004)"), std::string::npos);
    EXPECT_NE(PhotoLines()[0].find(R"("bizType":1004)"), std::string::npos);
    EXPECT_NE(PhotoLines()[0].find(R"("sortNum":1)"), std::string::npos);
    EXPECT_TRUE(view->listData()[0][2].fileUrl.isLocalFile());
    EXPECT_EQ(view->item(0, 2)->picture().size(), QSize(1200, 800));
    EXPECT_FALSE(view->listData()[0][2].resourceFileId.isEmpty());

    // The third other photo goes with sort number 3.
    view->didSelectItem(2, 2);
    ASSERT_TRUE(WaitUpload(view, 2));
    EXPECT_NE(PhotoLines()[1].find(R"("sortNum":3)"), std::string::npos) << PhotoLines()[1];
    EXPECT_NE(PhotoLines()[1].find(R"("bizType":1016)"), std::string::npos);
    EXPECT_EQ(view->bizId, "7004");
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PhotoWindows, UploadWindowHandsBackTheLastIdAndSurvivesLateReplies)
{
    auto window = OpenUploadWindow("");
    RVUploadCaseImageViewController* view = window->contentViewController();
    chosen = dir->filePath("chosen.jpg");
    for (const char* id : {"11", "12"}) {
        standin::Fault f;
        f.replaceBody = true;
        f.body = std::string(R"({"status":200,"data":[{"bizId":)") + id + R"(,"resourceFileId":"r"}]})";
        f.contentType = "application/json";
        f.times = 1;
        server->SetFault("/resourceFile/uploadFile.htm", f);
        const size_t n = PhotoLines().size();
        view->didSelectItem(0, 0);
        ASSERT_TRUE(WaitUpload(view, n + 1));
    }
    EXPECT_EQ(view->uploadHandle()->bizId, "11");
    EXPECT_EQ(view->bizId, "12");

    // An empty "data" is a success that names no business: the id stays.
    standin::Fault empty;
    empty.replaceBody = true;
    empty.body = R"({"status":200,"data":[]})";
    empty.contentType = "application/json";
    empty.times = 1;
    server->SetFault("/resourceFile/uploadFile.htm", empty);
    view->didSelectItem(0, 1);
    ASSERT_TRUE(WaitUpload(view, 3));
    EXPECT_EQ(view->bizId, "12");

    // A failure alerts and leaves the slot.
    standin::Fault failed;
    failed.status = 500;
    failed.times = 1;
    server->SetFault("/resourceFile/uploadFile.htm", failed);
    view->didSelectItem(1, 0);
    ASSERT_TRUE(qtwait::WaitFor([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList{"上传失败"});
    EXPECT_FALSE(view->listData()[1][0].fileUrl.isLocalFile());
    EXPECT_EQ(view->indicator()->displayCount(), 0);

    // The window goes while a reply is on its way: the reply touches nothing, and the
    // upload, the case's, still ends at it.
    standin::Fault slow;
    slow.delayMs = 500;
    slow.times = 1;
    server->SetFault("/resourceFile/uploadFile.htm", slow);
    view->didSelectItem(0, 3);
    window.reset();
    ASSERT_TRUE(qtwait::WaitFor([] { return platform::WorkInFlight::All().empty(); }))
        << "the upload whose window went: " << WorkOut();
    EXPECT_EQ(PhotoLines().size(), 5u);
    EXPECT_EQ(alerts.size(), 1);
}

// A picture that is not whole is never sent, so the case's good one stays on the
// service: a JPEG cut short (Qt shows it greyed below the cut), one cut and given its
// end marker again, a cut PNG. The doctor is told the upload failed; the slot keeps the
// service's picture. The whole picture, the control, goes.
TEST_F(PhotoWindows, UploadWindowRefusesAPictureThatIsNotWhole)
{
    auto window = OpenUploadWindow("7004");
    RVUploadCaseImageViewController* view = window->contentViewController();
    const QString service = view->listData()[0][0].fileUrl.toString();
    QFile whole(dir->filePath("chosen.jpg"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray jpeg = whole.readAll();
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(Drawn({1200, 800}, QColor(90, 160, 90)).save(&buffer, "PNG"));
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"cut.jpg", jpeg.left(jpeg.size() * 4 / 10)},
        {"cut-ended.jpg", jpeg.left(jpeg.size() * 6 / 10) + "\xFF\xD9"},
        {"cut.png", png.left(png.size() / 2)},
    };
    ASSERT_FALSE(QImage::fromData(rows[0].bytes).isNull());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile file(dir->filePath(row.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(row.bytes), row.bytes.size());
        file.close();
        chosen = file.fileName();
        alerts.clear();
        Click(view->item(0, 0), {50, 100});
        ASSERT_TRUE(qtwait::WaitFor([&] { return !alerts.isEmpty(); }));
        EXPECT_EQ(alerts, QStringList{"上传失败"});
        EXPECT_EQ(view->indicator()->displayCount(), 0);
        EXPECT_EQ(view->listData()[0][0].fileUrl.toString(), service);
        EXPECT_EQ(view->item(0, 0)->picture().size(), QSize(900, 600));
    }
    qtwait::Settle(200);
    EXPECT_TRUE(PhotoLines().empty());
    EXPECT_EQ(view->bizId, "7004");

    chosen = dir->filePath("chosen.jpg");
    alerts.clear();
    Click(view->item(0, 0), {50, 100});
    ASSERT_TRUE(WaitUpload(view, 1));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(view->item(0, 0)->picture().size(), QSize(1200, 800));
}

// The doctor uploads into slots while a slow list is still on its way: when it comes,
// the uploaded slots keep the doctor's pictures and the others take the list's.
TEST_F(PhotoWindows, UploadWindowKeepsUploadsMadeWhileTheListWasOnItsWay)
{
    const std::string images = server->Domain() + "/images/";
    const auto list = imagestest::HeldJson(
        ListReply(R"({"picProfile":")" + images + R"(1002-profile.jpg","picProfileId":700401,)" +
                  R"("picFrontalRepose":")" + images + R"(1004-frontal.jpg","picFrontalReposeId":700402,)" +
                  R"("picOthers":[")" + images + R"(1016-other.jpg"],"picOthersSortNums":[1]})"));
    platform::SetServiceHosts(QStringLiteral("held"), {QString::fromStdString(list->Url("/"))});
    auto window = OpenUploadWindow("7004", QString::fromStdString(list->Url("/photo/slow.htm")));
    RVUploadCaseImageViewController* view = window->contentViewController();
    ASSERT_TRUE(qtwait::WaitFor([&] { return list->Held() == 1; }));

    chosen = dir->filePath("chosen.jpg");
    Click(view->item(0, 0), {50, 100});
    ASSERT_TRUE(WaitUpload(view, 1));
    view->didSelectItem(2, 0);
    ASSERT_TRUE(WaitUpload(view, 2));
    EXPECT_FALSE(view->fileListApplied());
    list->Release();
    ASSERT_TRUE(qtwait::WaitFor([&] { return view->fileListApplied() && view->picturesInFlight() == 0; }));
    for (const auto& [section, position] : {std::pair{0, 0}, std::pair{2, 0}}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(view->listData()[section][position].fileUrl, QUrl::fromLocalFile(chosen));
        EXPECT_EQ(view->item(section, position)->picture().size(), QSize(1200, 800));
    }
    EXPECT_EQ(view->listData()[0][2].fileUrl.toString().toStdString(), images + "1004-frontal.jpg");
    EXPECT_EQ(view->listData()[0][2].bizId, 700402);
    EXPECT_EQ(view->item(0, 2)->picture().size(), QSize(900, 600));
    screens::Save(*window, "photo_upload_after_slow_list");
    EXPECT_TRUE(alerts.isEmpty());
    platform::SetServiceHosts(QStringLiteral("held"), {});
}

// The list names pictures on the service and nothing else: a picture on the doctor's
// disk, a named pipe there (opening it to read would block the program until something
// wrote into it), a host that is not the service's. Each slot keeps its placeholder and
// nothing on the disk is opened. A watcher sees a reader open the pipe and lets it go,
// so a window that opens it fails here instead of hanging.
TEST_F(PhotoWindows, UploadWindowOpensNothingTheListNamesOffTheService)
{
    QTemporaryDir disk;
    const QString own = disk.filePath("own.jpg");
    ASSERT_TRUE(Drawn({640, 480}, QColor(30, 30, 30)).save(own));
    const QString pipe = disk.filePath("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    std::atomic_bool opened{false};
    std::atomic_bool finished{false};
    std::thread watcher([&] {
        while (!finished) {
            // Succeeds only while a reader waits in its open.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string foreign = "http://localhost:" + std::to_string(server->Port()) + "/rvmds/images/1009-right.png";
    const std::string ownUrl = QUrl::fromLocalFile(own).toString().toStdString();
    const std::string pipeUrl = QUrl::fromLocalFile(pipe).toString().toStdString();
    standin::Fault list;
    list.replaceBody = true;
    list.contentType = "application/json";
    list.body = ListReply(R"({"picProfile":")" + ownUrl + R"(","picProfileId":5,"picFrontalRepose":")" + pipeUrl +
                          R"(","picRight":")" + foreign + R"(","picOthers":[")" + ownUrl + R"("],"picOthersSortNums":[1]})");
    list.times = 1;
    server->SetFault("/photo/loadCasePictures.htm", list);
    auto window = OpenUploadWindow("7004");
    RVUploadCaseImageViewController* view = window->contentViewController();
    EXPECT_TRUE(view->fileListApplied());
    for (const auto& [section, position] : {std::pair{0, 0}, std::pair{0, 2}, std::pair{0, 7}, std::pair{2, 0}}) {
        SCOPED_TRACE(testing::Message() << section << "," << position);
        const RVUploadCaseImageItemModel& slot = view->listData()[section][position];
        EXPECT_TRUE(slot.fileUrl.isEmpty()) << slot.fileUrl.toString().toStdString();
        EXPECT_EQ(slot.bizId, 0);
        EXPECT_EQ(view->item(section, position)->picture().size(),
                  QImage(caseimageslots::PlaceholderPath(slot.placeholderImageName)).size());
    }
    finished = true;
    watcher.join();
    EXPECT_FALSE(opened) << "the named pipe was opened";
    bool fetchedForeign = false;
    for (const std::string& l : server->Log())
        fetchedForeign |= l.find("1009-right.png") != std::string::npos;
    EXPECT_FALSE(fetchedForeign);
}

// The window goes while its list and an upload are out. The list was of use to the
// window only: its transfer ends with it. The upload is the case's: it runs on, and
// its failure still reaches the doctor, once.
TEST_F(PhotoWindows, ClosingTheUploadWindowEndsItsListAndStillReportsAFailedUpload)
{
    const auto list = imagestest::HeldJson(ListReply("{}"));
    const auto upload = imagestest::HeldJson(R"({"status":500,"msg":"no"})");
    platform::SetServiceHosts(QStringLiteral("held"),
                              {QString::fromStdString(list->Url("/")), QString::fromStdString(upload->Url("/"))});
    auto window = OpenUploadWindow("7004", QString::fromStdString(list->Url("/photo/slow.htm")),
                                   QString::fromStdString(upload->Url("/")));
    RVUploadCaseImageViewController* view = window->contentViewController();
    ASSERT_TRUE(qtwait::WaitFor([&] { return list->Held() == 1; }));
    chosen = dir->filePath("chosen.jpg");
    view->didSelectItem(0, 0);
    ASSERT_TRUE(qtwait::WaitFor([&] { return upload->Held() == 1; }));
    window.reset();
    EXPECT_TRUE(qtwait::WaitFor([&] { return list->Abandoned() == 1; })) << "the list's transfer ran on";
    EXPECT_TRUE(alerts.isEmpty());
    upload->Release();
    list->Release();
    ASSERT_TRUE(qtwait::WaitFor([&] { return !alerts.isEmpty(); }));
    qtwait::Settle(200);
    EXPECT_EQ(alerts, QStringList{"上传失败"});
    EXPECT_EQ(upload->Abandoned(), 0);
    platform::SetServiceHosts(QStringLiteral("held"), {});
}

// A slot is one picture of the case at the service: while its upload is out, a click on
// that slot, in this window or in a new one opened after this one closed, asks for no
// picture and sends nothing; another slot's click goes on. Signing out ends the uploads
// unheard: their transfers stop, nobody is told, no overlay is left, the slot is free.
TEST_F(PhotoWindows, ASlotTakesOneUploadAtATimeAndSigningOutEndsThem)
{
    const auto upload = imagestest::HeldJson(R"({"status":500,"msg":"no"})");
    platform::SetServiceHosts(QStringLiteral("held"), {QString::fromStdString(upload->Url("/"))});
    auto window = OpenUploadWindow("7004", {}, QString::fromStdString(upload->Url("/")));
    RVUploadCaseImageViewController* view = window->contentViewController();
    chosen = dir->filePath("chosen.jpg");
    view->didSelectItem(0, 0);
    ASSERT_TRUE(qtwait::WaitFor([&] { return upload->Held() == 1; })) << "waited for the upload";
    const int asked = panels;
    view->didSelectItem(0, 0);
    EXPECT_EQ(panels, asked) << "the same window";
    window.reset();
    auto again = OpenUploadWindow("7004", {}, QString::fromStdString(upload->Url("/")));
    RVUploadCaseImageViewController* next = again->contentViewController();
    next->didSelectItem(0, 0);
    EXPECT_EQ(panels, asked) << "a new window";
    next->didSelectItem(0, 1);
    EXPECT_EQ(panels, asked + 1) << "another slot";

    platform::WorkInFlight::EndSession();
    // The other slot's upload may reach the service (which answers one at a time) only
    // once the first has gone.
    EXPECT_TRUE(qtwait::WaitFor([&] { return upload->Abandoned() >= 1; }))
        << "waited for the held transfer to end";
    for (const auto& work : platform::WorkInFlight::All())
        EXPECT_NE(work->key().kind, "PhotoUpload") << work->key().file.toStdString();
    EXPECT_EQ(next->indicator()->displayCount(), 0);
    upload->Release();
    RVWaitForNetworkThreads();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(' ').toStdString();
    // Ended, the slot is free again.
    next->didSelectItem(0, 0);
    EXPECT_EQ(panels, asked + 2);
    ASSERT_TRUE(qtwait::WaitFor([&] { return !alerts.isEmpty(); })) << "waited for the refused upload";
    EXPECT_EQ(alerts, QStringList{"上传失败"});
    platform::SetServiceHosts(QStringLiteral("held"), {});
}

// A photo the camera stored on its side shows in its slot turned as its EXIF says, as
// the thumbnail sent with it is.
TEST_F(PhotoWindows, AnUploadShowsInItsSlotTurnedAsItIsSent)
{
    const QString file = dir->filePath("turned.jpg");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(qtpictures::TurnedJpeg(Drawn({1200, 800}, QColor(90, 160, 90))));
    }
    QImageReader plain(file);
    ASSERT_EQ(plain.transformation(), QImageIOHandler::TransformationRotate90);
    auto window = OpenUploadWindow("7004");
    RVUploadCaseImageViewController* view = window->contentViewController();
    chosen = file;
    view->didSelectItem(0, 1);
    ASSERT_TRUE(WaitUpload(view, 1));
    const QImage shown = view->item(0, 1)->picture();
    ASSERT_EQ(shown.size(), QSize(800, 1200));
    // The red corner, top left as stored, stands top right once turned: in the slot and
    // in the thumbnail that went with the photo.
    const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    EXPECT_TRUE(red(shown.pixelColor(shown.width() - 10, 10)));
    EXPECT_FALSE(red(shown.pixelColor(10, 10)));
    const QImage sent = QImage::fromData(Fetch(Domain() + "/uploads/2"));
    ASSERT_EQ(sent.size(), QSize(170, 170));
    EXPECT_TRUE(red(sent.pixelColor(165, 4)));
    EXPECT_FALSE(red(sent.pixelColor(4, 4)));
    screens::Save(*window, "photo_upload_turned");
}

// Pixels of the slot's picture frame that are not the blank square's white.
int InkInSlot(RVUploadCaseImageItem* item)
{
    const QImage shot = item->grab().toImage();
    const QRect frame(15, shot.height() - shot.width() + 15, shot.width() - 30, shot.width() - 30);
    int ink = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y)
        for (int x = frame.left(); x <= frame.right(); ++x)
            ink += qGray(shot.pixel(x, y)) < 200;
    return ink;
}

// A chosen photo is read, checked and decoded once, off the window's thread, under the
// busy cover: while its decode waits (for the turn the test holds) nothing is sent and
// the window goes on; let go, the photo goes, and once the service has taken it the slot
// shows the photo as it was decoded to be sent, not the file read again (which the test
// replaces meanwhile).
TEST_F(PhotoWindows, AChosenPhotoIsDecodedOnceOffTheWindowsThread)
{
    const auto upload = imagestest::HeldJson(R"({"status":200,"data":[{"bizId":11,"resourceFileId":"r"}]})");
    platform::SetServiceHosts(QStringLiteral("held"), {QString::fromStdString(upload->Url("/"))});
    const auto restore = qScopeGuard([] { platform::SetServiceHosts(QStringLiteral("held"), {}); });
    auto window = OpenUploadWindow("7004", {}, QString::fromStdString(upload->Url("/")));
    RVUploadCaseImageViewController* view = window->contentViewController();
    chosen = dir->filePath("decoded-once.png");
    ASSERT_TRUE(Drawn({1200, 800}, QColor(90, 160, 90)).save(chosen));
    {
        std::unique_lock turn(RVUploadCaseImageHandle::DecodeTurn());
        view->didSelectItem(0, 1);
        EXPECT_EQ(view->indicator()->displayCount(), 1);
        // The window answers meanwhile: another slot's click asks for its picture.
        chosen.clear();
        const int asked = panels;
        view->didSelectItem(0, 2);
        EXPECT_EQ(panels, asked + 1);
        qtwait::Settle(200);
        EXPECT_EQ(upload->Held(), 0) << "sent before it was decoded";
        EXPECT_TRUE(view->listData()[0][1].fileUrl.isEmpty());
        chosen = dir->filePath("decoded-once.png");
    }
    ASSERT_TRUE(qtwait::WaitFor([&] { return upload->Held() == 1; })) << "waited for the upload";
    ASSERT_TRUE(Drawn({300, 300}, QColor(60, 60, 200)).save(chosen));
    upload->Release();
    ASSERT_TRUE(qtwait::WaitFor([&] { return view->indicator()->displayCount() == 0; }));
    EXPECT_TRUE(view->listData()[0][1].fileUrl.isLocalFile());
    EXPECT_EQ(view->item(0, 1)->picture().size(), QSize(1200, 800));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(' ').toStdString();
}

// A slot whose photo is still on its way says so, instead of showing the empty slot's
// "+" as if the case had no such photo; once the photo comes it shows it.
TEST_F(PhotoWindows, ASlotSaysItsPhotoIsLoading)
{
    platform::PictureCache::Shared().ClearDisk();
    standin::Fault held;
    held.held = true;
    held.times = 1;
    server->SetFault("/images/1002-profile.jpg", held);
    const auto release = qScopeGuard([] {
        if (server->Held("/images/1002-profile.jpg") > 0)
            server->Release("/images/1002-profile.jpg");
    });
    auto window = OpenUploadWindow("7004", Domain() + "/photo/loadCasePictures.htm");
    RVUploadCaseImageViewController* view = window->contentViewController();
    ASSERT_TRUE(qtwait::WaitFor([&] { return view->fileListApplied() && server->Held("/images/1002-profile.jpg") == 1; }))
        << "the slot's photo held";
    RVUploadCaseImageItem* slot = view->item(0, 0);
    EXPECT_TRUE(slot->loading());
    EXPECT_TRUE(slot->picture().isNull()) << "the empty slot's placeholder";
    EXPECT_GT(InkInSlot(slot), 20) << "the slot says its photo loads";
    screens::Save(*window, "photo_upload_loading");
    // A slot the case has no photo for shows its placeholder, loading nothing.
    EXPECT_FALSE(view->item(0, 1)->loading());
    server->Release("/images/1002-profile.jpg");
    ASSERT_TRUE(qtwait::WaitFor([&] { return view->picturesInFlight() == 0; }));
    EXPECT_FALSE(slot->loading());
    EXPECT_EQ(slot->picture().size(), QSize(900, 600));
}

// Qt's limit, lowered to 2 MB for a test: the service's photos (900 by 600) and the ones
// the doctor chooses are larger than Qt decodes at once. A slot shows its photo smaller;
// a chosen PNG goes as it is with a thumbnail made from it, not an empty square, and its
// slot shows it, as an arithmetic-coded JPEG's does; one that nothing shows smaller (a
// GIF) goes as it is, and its slot says it cannot be shown instead of standing blank.
TEST_F(PhotoWindows, PhotosLargerThanQtDecodesAtOnce)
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
    auto window = OpenUploadWindow("7004");
    RVUploadCaseImageViewController* view = window->contentViewController();
    int formats = 0;
    for (int i = 0; i < view->listData()[0].size(); ++i) {
        const QString url = view->listData()[0][i].fileUrl.toString();
        if (url.isEmpty())
            continue;
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(view->item(0, i)->picture().size(), QSize(450, 300));
        formats += url.endsWith(".png") || url.endsWith(".bmp");
    }
    EXPECT_EQ(formats, 2) << "a PNG and a BMP among the service's photos";

    chosen = dir->filePath("chosen-large.png");
    ASSERT_TRUE(Drawn({1200, 800}, QColor(90, 160, 90)).save(chosen));
    Click(view->item(0, 2), {50, 100});
    ASSERT_TRUE(WaitUpload(view, 1));
    EXPECT_EQ(view->item(0, 2)->picture().size(), QSize(600, 400));
    const QImage thumbnail = QImage::fromData(Fetch(Domain() + "/uploads/2"));
    ASSERT_EQ(thumbnail.size(), QSize(170, 170));
    const QColor middle = thumbnail.pixelColor(85, 85), darker = QColor(90, 160, 90).darker(170);
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_LT(std::abs(middle.green() - darker.green()) + std::abs(middle.red() - darker.red()), 20)
        << middle.name().toStdString();

    qtpictures::JpegShape shape;
    shape.width = 1200;
    shape.height = 800;
    shape.arithmetic = true;
    chosen = dir->filePath("chosen-arithmetic.jpg");
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(qtpictures::LibjpegPicture(shape));
    file.close();
    Click(view->item(0, 3), {50, 100});
    ASSERT_TRUE(WaitUpload(view, 2));
    EXPECT_TRUE(view->listData()[0][3].fileUrl.isLocalFile());
    EXPECT_EQ(view->item(0, 3)->picture().size(), QSize(600, 400));

    chosen = dir->filePath("chosen-sparse.png");
    QFile gif(chosen);
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(qtpictures::SparseGif(1200, 800));
    gif.close();
    Click(view->item(0, 4), {50, 100});
    ASSERT_TRUE(WaitUpload(view, 3));
    EXPECT_TRUE(view->listData()[0][4].fileUrl.isLocalFile());
    EXPECT_TRUE(view->item(0, 4)->picture().isNull());
    EXPECT_GT(InkInSlot(view->item(0, 4)), 20) << "the slot says its photo cannot be shown";
    // Within both picture bounds: it cannot be shown, but it is not too large.
    EXPECT_TRUE(view->item(0, 4)->message() == QStringLiteral("图片无法显示"))
        << "said \"" << view->item(0, 4)->message().toStdString() << "\"";
    screens::Save(*window, "photo_upload_window_large");
    EXPECT_TRUE(alerts.isEmpty());
}

// What the doctor reads in a slot whose photo cannot be shown. One past either picture
// bound is too large: the service's past 256 MP by its header (a few kilobytes) or past
// 256 MiB by the length its reply announces (refused before a byte of it arrives), and
// one the doctor sends past 256 MP, which goes as it is. One missing cannot be shown.
TEST_F(PhotoWindows, ASlotThatCannotShowItsPhotoSaysWhy)
{
    const QByteArray png = qtpictures::ShortGreyPng(20000, 20000);
    ASSERT_GT(qint64(20000) * 20000, platform::kPictureMostPixels);
    const QString crafted = dir->filePath("images/crafted-too-many-pixels.png");
    chosen = dir->filePath("chosen-too-many-pixels.png");
    for (const QString& file : {crafted, chosen}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(png), png.size());
    }
    const auto removed = qScopeGuard([crafted] { QFile::remove(crafted); });
    testing_http::RawReplyServer announced("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                               std::to_string(platform::kPictureBytesLimit + 1) + "\r\n",
                                           0, true);
    platform::SetServiceHosts(QStringLiteral("announced"), {QString::fromStdString(announced.Url("/"))});
    const auto hosts = qScopeGuard([] { platform::SetServiceHosts(QStringLiteral("announced"), {}); });
    const std::string images = server->Domain() + "/images/";
    standin::Fault list;
    list.replaceBody = true;
    list.contentType = "application/json";
    list.body = ListReply(R"({"picProfile":")" + images + R"(crafted-too-many-pixels.png","picProfileId":5,)" +
                          R"("picFrontalRepose":")" + announced.Url("/announced.jpg") + R"(","picFrontalReposeId":6,)" +
                          R"("picRight":")" + images + R"(missing.png","picRightId":7,)" + R"("picOthers":[")" +
                          images + R"(1016-other.jpg"],"picOthersSortNums":[1]})");
    list.times = 1;
    server->SetFault("/photo/loadCasePictures.htm", list);
    auto window = OpenUploadWindow("7004");
    RVUploadCaseImageViewController* view = window->contentViewController();
    const QString tooLarge = QStringLiteral("图片过大，无法显示");
    const struct {
        const char* name;
        int section, position;
        QString said; // empty: the photo is shown
    } rows[] = {
        {"past 256 MP", 0, 0, tooLarge},
        {"past 256 MiB", 0, 2, tooLarge},
        {"missing", 0, 7, QStringLiteral("图片无法显示")},
        {"a photo", 2, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RVUploadCaseImageItem* slot = view->item(row.section, row.position);
        ASSERT_FALSE(view->listData()[row.section][row.position].fileUrl.isEmpty());
        EXPECT_EQ(slot->picture().isNull(), !row.said.isEmpty());
        EXPECT_TRUE(slot->message() == row.said)
            << "said \"" << slot->message().toStdString() << "\" for \"" << row.said.toStdString() << "\"";
    }
    EXPECT_EQ(announced.Sent(), 0);

    // The doctor's photo past 256 MP, into the empty slot of 1003: sent as it is, and
    // shown as the service's.
    Click(view->item(0, 1), {50, 100});
    ASSERT_TRUE(WaitUpload(view, 1));
    EXPECT_TRUE(view->listData()[0][1].fileUrl.isLocalFile());
    EXPECT_TRUE(view->item(0, 1)->picture().isNull());
    EXPECT_TRUE(view->item(0, 1)->message() == tooLarge)
        << "said \"" << view->item(0, 1)->message().toStdString() << "\"";
    screens::Save(*window, "photo_upload_too_large");
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(' ').toStdString();
}

TEST_F(PhotoWindows, UploadWindowRunsModallyUntilClosed)
{
    // Closed once it has asked for its list, as the doctor would close it.
    const auto listed = [] {
        for (const std::string& l : server->Log())
            if (l.find("loadCasePictures.htm?medicalCaseId=7004") != std::string::npos)
                return true;
        return false;
    };
    qtwait::OnceShown<RVUploadCaseImageWindowController> closer([](auto& window) { window.close(); },
                                                                [&](auto&) { return listed(); });
    const QString id = RunUploadCaseImageWindow(
        {{"emrId", 7004}, {"urlServerHost", Domain()}, {"loadDataUrl", Domain() + "/photo/loadCasePictures.htm"}});
    EXPECT_EQ(id, "7004");
    EXPECT_TRUE(listed());
}

TEST_F(PhotoWindows, EditorTurnsCropsAndSavesOverTheFile)
{
    const QString file = dir->filePath("edit.PNG");
    ASSERT_TRUE(Drawn({2000, 1000}, QColor(200, 180, 120)).save(file, "PNG"));
    ImageEditorWindowController editor;
    editor.SetSaveFileName(file);
    editor.windowDidLoad();
    editor.show();
    ImageEditorContentView* canvas = editor.contentView();
    EXPECT_EQ(canvas->size(), QSize(800, 595));
    EXPECT_EQ(canvas->imageRect(), QRectF(0, 97, 800, 401));
    EXPECT_EQ(editor.okButton()->geometry(), QRect(304, 653, 96, 32));
    ASSERT_EQ(editor.toolbarView()->buttonArray().size(), 5);

    // A click without a drag: the crop is refused.
    Click(canvas, {400, 300});
    editor.toolbarView()->buttonArray()[4]->click();
    EXPECT_EQ(alerts, QStringList{"请选择正确的裁剪区域"});

    editor.toolbarView()->buttonArray()[0]->click(); // right
    ASSERT_EQ(canvas->getContentImage().size(), QSize(1000, 2000));
    // The red corner went from the top left to the top right.
    EXPECT_EQ(canvas->getContentImage().pixelColor(990, 5), QColor(Qt::red));
    EXPECT_EQ(canvas->imageRect(), QRectF(251, 0, 298, 595));
    Drag(canvas, {100, 100}, {50, 300});
    EXPECT_EQ(canvas->cropRect(), QRectF(50, 100, 50, 200));
    Drag(canvas, {300, 50}, {540, 200});
    const QImage shot = screens::Save(editor, "picture_editor");
    EXPECT_GT(screens::InkPixels(shot), 5000);
    editor.toolbarView()->buttonArray()[4]->click();
    EXPECT_EQ(alerts.size(), 1);
    const QSize cropped = canvas->getContentImage().size();
    EXPECT_NEAR(cropped.width(), 240 * 1000.0 / 298, 1);
    EXPECT_NEAR(cropped.height(), 150 * 1000.0 / 298, 1);
    EXPECT_TRUE(canvas->cropRect().isNull());

    editor.btnOkClicked();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("\x89PNG"));
    EXPECT_EQ(QImage(file).size(), cropped);

    // Its open button's panel names its types in the interface's language.
    const int asked = panels;
    editor.btnOpenFileClicked();
    EXPECT_EQ(panels, asked + 1);
    EXPECT_EQ(filters.join(u'|').toStdString(), "图片 (*.jpg *.bmp *.png)");
}

TEST_F(PhotoWindows, EditorKeepsTheOldFileWhenTheWriteFails)
{
    const QString file = dir->filePath("wide.jpg");
    ASSERT_TRUE(Drawn({300, 200}, QColor(10, 120, 200)).save(file, "JPEG"));
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();

    ImageEditorWindowController editor;
    editor.SetSaveFileName(file);
    bool stopped = false;
    QTimer::singleShot(300, [&] {
        // Wider than JPEG can hold: the save fails, the editor stays.
        QImage wide(70000, 2, QImage::Format_RGB32);
        wide.fill(Qt::gray);
        editor.contentView()->setImage(wide);
        editor.btnOkClicked();
        stopped = !editor.isVisible();
        QTimer::singleShot(100, [&] { editor.btnCancelClicked(); });
    });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(alerts, QStringList{"保存失败"});
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    editor.close();

    // OK without a picture ends with 0 and writes nothing.
    ImageEditorWindowController empty;
    empty.SetSaveFileName(dir->filePath("missing.jpg"));
    QTimer::singleShot(200, [&] { empty.btnOkClicked(); });
    EXPECT_EQ(empty.runModal(), 0);
    EXPECT_FALSE(QFile::exists(dir->filePath("missing.jpg")));
    // Closing after the run has ended stops nothing.
    empty.close();
}

// "EditPic"'s editor on photos of the sizes cameras make (the 50 MP one larger than Qt
// decodes at once): it turns the photo at its own size and saves that back; a cut photo
// is no picture to edit, and OK leaves its file as it was.
TEST_F(PhotoWindows, EditorEditsALargePhotoAtItsOwnSize)
{
    for (const qtpictures::LargePhoto& photo : qtpictures::LargePhotos()) {
        SCOPED_TRACE(photo.name);
        const QString file = dir->filePath(QStringLiteral("large.jpg"));
        const auto write = [&](const QByteArray& bytes) {
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        };
        write(photo.bytes);
        ImageEditorWindowController editor;
        editor.SetSaveFileName(file);
        editor.windowDidLoad();
        ASSERT_EQ(editor.contentView()->getContentImage().size(), QSize(photo.width, photo.height));
        editor.toolbarView()->buttonArray()[0]->click(); // right
        editor.btnOkClicked();
        EXPECT_EQ(QImageReader(file).size(), QSize(photo.height, photo.width));
        editor.close();

        const QByteArray cut = photo.bytes.left(photo.bytes.size() / 2) + "\xFF\xD9";
        write(cut);
        ImageEditorWindowController none;
        none.SetSaveFileName(file);
        none.windowDidLoad();
        EXPECT_TRUE(none.contentView()->getContentImage().isNull());
        none.btnOkClicked();
        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), cut);
        none.close();
    }
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PhotoWindows, ViewerListsThePhotosAndZoomsTheChosenOne)
{
    CaseImageWindowController viewer;
    viewer.SetParameter({{"caseId", "7004"}, {"sizeType", 1}});
    viewer.windowDidLoad();
    viewer.show();
    ASSERT_TRUE(qtwait::WaitFor([&] { return viewer.replied() && viewer.picturesInFlight() == 0; }));
    const auto& photos = viewer.caseImages();
    ASSERT_EQ(photos.size(), 5);
    ASSERT_EQ(viewer.thumbnailViews().size(), 5);
    for (qsizetype i = 1; i < photos.size(); ++i)
        EXPECT_LE(photos[i - 1].itemCode, photos[i].itemCode);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(viewer.thumbnailViews()[i]->geometry(), QRect(4, 190 * i, 180, 180));
    EXPECT_EQ(viewer.thumbnailScrollView()->widget()->size(), QSize(180, 950));
    bool asked = false;
    for (const std::string& l : server->Log())
        asked |= l.find("queryCaseFiles.htm") != std::string::npos && l.find("sizeType=3") != std::string::npos &&
                 l.find("isDynamic=0") != std::string::npos && l.find("caseId=7004") != std::string::npos;
    EXPECT_TRUE(asked);

    Click(viewer.thumbnailViews()[1], {90, 90});
    EXPECT_EQ(viewer.thumbnailViews()[0]->highlight(), QColor(Qt::white));
    EXPECT_EQ(viewer.thumbnailViews()[1]->highlight(), QColor(0, 0, 255));
    ASSERT_TRUE(qtwait::WaitFor([&] { return !viewer.originImageView()->image().isNull(); }));
    EXPECT_EQ(viewer.originImageView()->image().size(), QSize(900, 600));
    const QSize visible = viewer.originImgScrollView()->viewport()->size();
    EXPECT_EQ(viewer.originImageView()->size(), visible);

    QvImageView* origin = viewer.originImageView();
    const QPointF at(50, 50);
    QWheelEvent forward(at, origin->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(origin, &forward);
    EXPECT_NEAR(origin->width(), visible.width() * 1.1, 1);
    EXPECT_NEAR(origin->height(), visible.height() * 1.1, 1);
    // The enlarged view still holds the picture at its own size: it is drawn scaled.
    EXPECT_EQ(origin->image().size(), QSize(900, 600));
    const QImage shot = screens::Save(viewer, "photo_viewer");
    EXPECT_GT(screens::InkPixels(shot), 5000);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent back(at, origin->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(origin, &back);
    }
    EXPECT_EQ(origin->size(), visible);

    viewer.ThumbnailSelected(viewer.thumbnailViews()[3]);
    EXPECT_EQ(viewer.thumbnailViews()[3]->highlight(), QColor(0, 0, 255));
    viewer.taskFailed(QStringLiteral("http://127.0.0.1/none.jpg"));
    viewer.taskComplete(QStringLiteral("http://127.0.0.1/none.jpg"));
    EXPECT_EQ(viewer.originImageView()->image().size(), QSize(900, 600));
}

TEST_F(PhotoWindows, ViewerRequestFailureAlerts)
{
    standin::Fault f;
    f.status = 500;
    f.times = 1;
    server->SetFault("/restful/queryCaseFiles.htm", f);
    CaseImageWindowController viewer;
    viewer.SetParameter({{"caseId", "7004"}});
    viewer.windowDidLoad();
    ASSERT_TRUE(qtwait::WaitFor([&] { return viewer.replied(); }));
    EXPECT_EQ(alerts, QStringList{"获取病例照片失败"});
    EXPECT_TRUE(viewer.thumbnailViews().isEmpty());
}

TEST_F(PhotoWindows, ViewerAddsItsKeysOnlyToParametersItWasGiven)
{
    auto asked = [&] {
        std::vector<std::string> lines;
        for (const std::string& l : server->Log())
            if (l.find("queryCaseFiles.htm") != std::string::npos)
                lines.push_back(l.substr(l.find("queryCaseFiles.htm") + 18));
        return lines;
    };
    {
        CaseImageWindowController viewer; // never given a parameter dictionary
        viewer.windowDidLoad();
        ASSERT_TRUE(qtwait::WaitFor([&] { return viewer.replied(); }));
        EXPECT_EQ(asked(), std::vector<std::string>{""});
        EXPECT_TRUE(alerts.isEmpty());
    }
    server->Reset();
    CaseImageWindowController viewer;
    viewer.SetParameter({});
    viewer.windowDidLoad();
    ASSERT_TRUE(qtwait::WaitFor([&] { return viewer.replied(); }));
    EXPECT_EQ(asked(), std::vector<std::string>{"?isDynamic=0&itemCode=0&sizeType=3"});
}

namespace {

// The photo windows on a small screen (the program's small-screen runs).
class PhotoWindowsSmallScreen : public PhotoWindows {};

} // namespace

// Each window stands inside the screen, every control of it whole on the screen and
// answering a click there: the editor's tools, 确定 and 取消 (Escape cancels too); the
// upload window's and the viewer's last photo, reached by scrolling; Escape closes both.
TEST_F(PhotoWindowsSmallScreen, EveryControlIsOnTheScreenAndAnswers)
{
    RIVELA_SMALL_SCREEN_OR_SKIP(screen);
    const auto standsInside = [&](QWidget& window) {
        EXPECT_TRUE(smallscreen::Shown(window));
        EXPECT_TRUE(smallscreen::FrameInside(window, *screen));
    };

    enum class End { Ok, Cancel, Escape };
    for (const End end : {End::Ok, End::Cancel, End::Escape}) {
        SCOPED_TRACE(int(end));
        const QString file = dir->filePath(QStringLiteral("edited.jpg"));
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(dir->filePath("chosen.jpg"), file));
        ImageEditorWindowController editor;
        editor.SetSaveFileName(file);
        bool checked = false;
        QTimer::singleShot(0, &editor, [&] {
            QTimer::singleShot(qtwait::kHangMs, &editor, [&editor] {
                ADD_FAILURE() << "the editor's run never ended";
                platform::StopModal(&editor, -1);
            });
            standsInside(editor);
            QRect tools;
            for (QAbstractButton* tool : editor.toolbarView()->buttonArray()) {
                EXPECT_TRUE(smallscreen::WholeOnScreen(*tool, *screen)) << "a tool";
                tools |= tool->geometry();
            }
            // Laid out for the width the window has: the tools stand in the middle of the
            // bar, give or take the bar's inset and the frame, known only once shown.
            const QWidget& bar = *editor.toolbarView();
            const int left = tools.left(), right = bar.width() - 1 - tools.right();
            const int frame = editor.frameGeometry().width() - editor.width();
            EXPECT_LE(std::abs(left - right), bar.height() - tools.height() + frame + 2) << left << " | " << right;
            EXPECT_TRUE(smallscreen::WholeOnScreen(*editor.okButton(), *screen)) << "确定";
            EXPECT_TRUE(smallscreen::WholeOnScreen(*editor.cancelButton(), *screen)) << "取消";
            // The picture area gives way, the picture drawn whole inside it.
            const QRect canvas = smallscreen::SeenRect(*editor.contentView(), *screen);
            EXPECT_GE(canvas.height(), 200);
            EXPECT_TRUE(QRectF(editor.contentView()->rect()).contains(editor.contentView()->imageRect()));
            if (end == End::Ok)
                smallscreen::Shot(*screen, QStringLiteral("picture-editor"));
            checked = true;
            if (end == End::Escape)
                QTest::keyClick(editor.windowHandle(), Qt::Key_Escape);
            else
                smallscreen::ClickAt(end == End::Ok ? *editor.okButton() : *editor.cancelButton());
        });
        EXPECT_EQ(editor.runModal(), end == End::Ok ? 0 : 1);
        EXPECT_TRUE(checked);
        editor.close();
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();

    // The upload window as the page opens it.
    {
        RVUploadCaseImageWindowController window;
        auto* view = new RVUploadCaseImageViewController;
        view->bizId = QStringLiteral("7004");
        view->urlServerHost = Domain() + "/";
        view->loadDataUrl = Domain() + "/photo/loadCasePictures.htm";
        window.setContentViewController(view);
        view->viewDidLoad();
        bool checked = false;
        const int asked = panels;
        QTimer::singleShot(0, &window, [&] {
            QTimer::singleShot(qtwait::kHangMs, &window, [&window] {
                ADD_FAILURE() << "the window's run never ended";
                platform::StopModal(&window, -1);
            });
            standsInside(window);
            ASSERT_TRUE(qtwait::WaitFor([&] { return view->fileListApplied() && view->picturesInFlight() == 0; }));
            ASSERT_FALSE(view->listData().isEmpty());
            const int last = int(view->listData().size()) - 1;
            ASSERT_FALSE(view->listData()[last].isEmpty());
            RVUploadCaseImageItem* slot = view->item(last, int(view->listData()[last].size()) - 1);
            ASSERT_NE(slot, nullptr);
            smallscreen::ScrollTo(*slot);
            EXPECT_TRUE(smallscreen::WholeOnScreen(*slot, *screen)) << "the last slot";
            smallscreen::Shot(*screen, QStringLiteral("photo-upload-window-scrolled-to-its-end"));
            smallscreen::ClickAt(*slot); // its panel, answered with nothing chosen
            EXPECT_EQ(panels, asked + 1);
            checked = true;
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        });
        EXPECT_EQ(window.runModal(), 1);
        EXPECT_TRUE(checked);
        window.close();
    }

    // The viewer, shown by its caller.
    {
        CaseImageWindowController viewer;
        viewer.SetParameter({{"caseId", "7004"}, {"sizeType", 1}});
        viewer.windowDidLoad();
        viewer.show();
        standsInside(viewer);
        ASSERT_TRUE(qtwait::WaitFor([&] { return viewer.replied() && viewer.picturesInFlight() == 0; }));
        ASSERT_FALSE(viewer.thumbnailViews().isEmpty());
        QvImageView* last = viewer.thumbnailViews().back();
        smallscreen::ScrollTo(*last);
        // Its whole height (the strip's own width cuts every thumbnail's right edge alike).
        const QRect seen = smallscreen::SeenRect(*last, *screen);
        EXPECT_EQ(seen.top(), smallscreen::GlobalRect(*last).top());
        EXPECT_EQ(seen.height(), last->height());
        smallscreen::ClickAt(*last);
        EXPECT_EQ(last->highlight(), QColor(0, 0, 255));
        ASSERT_TRUE(qtwait::WaitFor([&] { return !viewer.originImageView()->image().isNull(); }));
        smallscreen::Shot(*screen, QStringLiteral("photo-viewer-scrolled-to-its-end"));
        QTest::keyClick(viewer.windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(viewer.isVisible());
    }
}
