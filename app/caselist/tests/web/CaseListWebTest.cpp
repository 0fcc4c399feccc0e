// SPDX-License-Identifier: GPL-3.0-or-later
// The case list over the stand-in's portal page in a real web view. One controller
// and page serve every case (the web engine is slow to start); the checks drive the
// page by running its own script functions.
#include "WebFixtures.h"

#include "app/caselist/PageText.h"
#include "app/caselist/PictureReplies.h"
#include "app/caselist/RVCaseListWebController.h"
#include "app/images/ImageEditorWindowController.h"
#include "app/images/RVUploadCaseImageWindowController.h"
#include "app/shell/widgets/QvToolbarView.h"
#include "app/platform/CookieStorage.h"
#include "app/platform/DoctorNotices.h"
#include "app/platform/NotificationHub.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/UrlPolicy.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "app/service/RVReplyLimits.h"
#include "app/service/RVWholeExchangeBound.h"
#include "app/service/upload/RVOSSFile.h"
#include "testing/PacedServer.h"
#include "testing/QtPictures.h"
#include "testing/RawReplyServer.h"
#include "testing/QtScreens.h"
#include "tools/rivela-standin/StandinCbct.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <httplib.h>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

using namespace caselisttest;

namespace {

struct Delegate : RVCaseListViewControllerDelegate {
    QList<QPair<int, std::shared_ptr<RVCaseInfo>>> calls;
    void viewType(int type, std::shared_ptr<RVCaseInfo> caseInfo) override { calls.append({type, caseInfo}); }
};

struct Web {
    std::unique_ptr<World> world;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<RVCaseListWebController> controller;
    Delegate delegate;
    int loads = 0;
};
Web* g = nullptr;

QVariant Js(const QString& script)
{
    const auto result = RunScript(g->controller->page(), script);
    EXPECT_TRUE(result) << script.toStdString();
    return result.value_or(QVariant());
}

// The argument lists of the page function's calls, in order.
QJsonArray Calls(const QString& name)
{
    const QString script =
        QStringLiteral("JSON.stringify(window.rivelaCalls.filter(function(c){return c.name===%1;}).map(function(c){return c.args;}))")
            .arg(pagetext::ScriptLiteral(name));
    return QJsonDocument::fromJson(Js(script).toString().toUtf8()).array();
}

bool WaitCalls(const QString& name, int count)
{
    return qtwait::WaitFor([&] { return Calls(name).size() >= count; });
}

// Runs the script, then posts a message the window refuses aloud, and waits until that one
// has been handled: the page's messages are taken in order, so the script's have been too.
::testing::AssertionResult HandledInOrder(const QString& script)
{
    const qsizetype refused = g->world->alerts.count("参数解析错误!");
    Js(script + "; post('ExecuteMainCommand', 'not a command')");
    return qtwait::WaitFor([&] { return g->world->alerts.count("参数解析错误!") > refused; });
}

void Load(const QUrl& url)
{
    const int before = g->loads;
    g->controller->setWebUrl(url);
    ASSERT_TRUE(qtwait::WaitFor([&] { return g->loads > before; }));
}

} // namespace

class CaseListWeb : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g = new Web;
        g->world = std::make_unique<World>();
        // Cookies of the shared store: only the one of exactly this host goes to the page.
        auto& cookies = platform::CookieStorage::Shared();
        QNetworkCookie exact("exactHost", "1");
        exact.setDomain("127.0.0.1");
        exact.setPath("/");
        QNetworkCookie parent("parentDomain", "1");
        parent.setDomain(".0.0.1");
        parent.setPath("/");
        ASSERT_TRUE(cookies.SetCookie(exact));
        ASSERT_TRUE(cookies.SetCookie(parent));

        g->window = std::make_unique<QWidget>();
        g->window->resize(1280, 800);
        g->controller = std::make_unique<RVCaseListWebController>();
        g->controller->setDelegate(&g->delegate);
        auto* layout = new QVBoxLayout(g->window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(g->controller->view());
        g->window->show();
        QObject::connect(g->controller->page(), &QWebEnginePage::loadFinished, [](bool) { ++g->loads; });
        Load(QUrl(g->world->Domain()));
        // The equipment report follows the first load.
        std::string report;
        ASSERT_TRUE(qtwait::WaitFor(
            [&] {
                for (const auto& line : g->world->server->Log())
                    if (line.rfind("POST /rvmds/log/equipmentInfo/save.htm", 0) == 0)
                        report = line;
                return !report.empty();
            }));
        EXPECT_NE(report.find("os=linux"), std::string::npos) << report;
        EXPECT_NE(report.find("graphicsCard=llvmpipe"), std::string::npos) << report;
        EXPECT_NE(report.find("resolution=1440X900"), std::string::npos) << report;
    }
    static void TearDownTestSuite()
    {
        g->controller.reset();
        g->window.reset();
        platform::CookieStorage::Shared().DeleteAll();
        delete g;
        g = nullptr;
    }
    // Each case starts on a fresh portal page, whatever the one before left (another
    // page, its process ended, its calls recorded), and with nothing of that load recorded.
    void SetUp() override
    {
        g->world->server->Reset(); // no fault left by the case before holds the load up
        Load(QUrl(g->world->Domain()));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Js("typeof openCase === 'function' && window.rivelaCalls.length === 0").toBool());
        g->world->alerts.clear();
        g->world->panelAnswers.clear();
        g->world->requests.clear();
        g->delegate.calls.clear();
        g->world->server->Reset();
    }
};

TEST_F(CaseListWeb, OpensCasesThroughTheDelegate)
{
    // Two plans carry the scheme's id: the second one names it.
    standin::Fault plans;
    plans.replaceBody = true;
    plans.contentType = "application/json";
    plans.body = R"({"status":200,"msg":"success","data":[{"planId":"121","planName":"7","planType":"1"},)"
                 R"({"planId":"120","planName":"8","planType":"3"},{"planId":121,"planName":"9","planType":"2"}]})";
    g->world->server->SetFault("/restful/getAllPlan.htm", plans);
    Js("openCase(2)"); // RV2024-0003, a self-arranged scheme, as "jsView3DFile"
    ASSERT_TRUE(qtwait::WaitFor([] { return g->delegate.calls.size() == 1; }));
    auto [type, info] = g->delegate.calls[0];
    EXPECT_EQ(type, 2);
    EXPECT_EQ(info->caseNo, "RV2024-0003");
    EXPECT_EQ(info->phaseNo, "2");
    EXPECT_EQ(info->patientName, "张伟"); // the service's name, not the page's
    EXPECT_EQ(info->schemeName, "专家方案9");
    EXPECT_EQ(info->schemeType, "3");
    EXPECT_FALSE(info->approveSchemeStep);

    g->world->server->Reset();
    Js("openCase(1)"); // "jsApproveScheme"
    ASSERT_TRUE(qtwait::WaitFor([] { return g->delegate.calls.size() == 2; }));
    EXPECT_EQ(g->delegate.calls[1].first, 2);
    EXPECT_TRUE(g->delegate.calls[1].second->approveSchemeStep);
    EXPECT_EQ(g->delegate.calls[1].second->patientName, "李静");

    Js("openCase(0, 'jsViewImage')");
    ASSERT_TRUE(qtwait::WaitFor([] { return g->delegate.calls.size() == 3; }));
    EXPECT_EQ(g->delegate.calls[2].first, 1);

    // Another function: the plans are fetched, the user is told, nobody is called.
    Js("openCase(0, 'jsSomethingElse')");
    ASSERT_TRUE(qtwait::WaitFor([] { return g->world->alerts.contains("正在开发中..."); }));
    qtwait::Settle(500); // nor later: a late call would land here
    EXPECT_EQ(g->delegate.calls.size(), 3);
    EXPECT_TRUE(g->world->Logged("GET /rvmds/restful/getAllPlan.htm?caseId=7001"));
}

// A slow plan list: the window goes on under the busy cover, a second click is
// ignored, and the case opens once the list arrives. The list is held until the second
// click has been seen, however slow the machine.
TEST_F(CaseListWeb, ASlowPlanListKeepsTheWindowAnswering)
{
    standin::Fault held;
    ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
    held.times = 1;
    g->world->server->SetFault("/restful/getAllPlan.htm", held); // the next case's reset lets it go
    RVProgressIndicator* busy = g->controller->indicator();
    const qint64 shown = busy->displayCount();
    Js("openCase(2)");
    // Seen from the event loop while the list is still on its way.
    ASSERT_TRUE(qtwait::WaitFor(
        [&] { return busy->displayCount() == shown + 1 && g->world->server->Held("/restful/getAllPlan.htm") == 1; }));
    EXPECT_TRUE(g->delegate.calls.isEmpty());
    // The page answers, and its second click is ignored: the message posted after it
    // (one the window refuses aloud) arrives after it.
    Js("openCase(1); post('ExecuteMainCommand', 'not a command')");
    ASSERT_TRUE(qtwait::WaitFor([] { return g->world->alerts.contains("参数解析错误!"); }));
    EXPECT_TRUE(g->delegate.calls.isEmpty());
    g->world->server->Release("/restful/getAllPlan.htm");
    ASSERT_TRUE(qtwait::WaitFor([] { return g->delegate.calls.size() == 1; }));
    qtwait::Settle(500); // the ignored click opens nothing later either
    EXPECT_EQ(g->delegate.calls.size(), 1);
    EXPECT_EQ(g->delegate.calls[0].second->caseNo, "RV2024-0003");
    EXPECT_EQ(busy->displayCount(), shown);
    size_t lists = 0;
    for (const auto& line : g->world->server->Log())
        lists += line.rfind("GET /rvmds/restful/getAllPlan.htm", 0) == 0;
    EXPECT_EQ(lists, 1u);
}

TEST_F(CaseListWeb, CookiesBothWaysAndTheEquipmentReportOnce)
{
    const QString cookie = Js("document.cookie").toString();
    EXPECT_TRUE(cookie.contains("exactHost=1")) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("enabledUploadCBCT=true")) << cookie.toStdString();
    EXPECT_FALSE(cookie.contains("parentDomain")) << cookie.toStdString();

    struct Case {
        const char* domain;
        const char* url;
        bool sent;
    } cases[] = {
        {"127.0.0.1", "http://127.0.0.1:9/x", true},
        {"127.0.0.1:9", "http://127.0.0.1:9/x", true},
        {"127.0.0.1:9", "http://127.0.0.1:10/x", false},
        {".0.0.1", "http://127.0.0.1:9/x", false},
        {"example.org", "http://127.0.0.1:9/x", false},
        {".example.org", "http://cases.example.org:9/x", true}, // a domain cookie covers its hosts
        {"example.org", "http://cases.example.org/x", false},   // a host-only one does not
        {".example.org", "http://evilexample.org/x", false},
        {"127.0.0.1", "about:blank", false},
    };
    for (const Case& c : cases) {
        QNetworkCookie probe("probe", "1");
        probe.setDomain(c.domain);
        ASSERT_TRUE(platform::CookieStorage::Shared().SetCookie(probe));
        bool sent = false;
        for (const QNetworkCookie& k : RVCaseListWebController::getHttpCookieArray(QUrl(c.url)))
            sent = sent || k.name() == "probe";
        EXPECT_EQ(sent, c.sent) << c.domain << " " << c.url;
        platform::CookieStorage::Shared().DeleteCookie(probe);
    }

    // A session cookie the service set HttpOnly goes into the page's store, so the page's
    // requests carry it, and stays out of its scripts' reach.
    QNetworkCookie session("pageSession", "s3");
    session.setDomain("127.0.0.1");
    session.setPath("/");
    session.setHttpOnly(true);
    ASSERT_TRUE(platform::CookieStorage::Shared().SetCookie(session));
    bool copied = false;
    QObject recording; // a test that stops early leaves no recorder behind
    const auto added = QObject::connect(g->controller->page()->profile()->cookieStore(),
                                        &QWebEngineCookieStore::cookieAdded, &recording, [&](const QNetworkCookie& k) {
                                            copied = copied || (k.name() == "pageSession" && k.isHttpOnly());
                                        });
    Load(QUrl(g->world->Domain()));
    EXPECT_TRUE(qtwait::WaitFor([&] { return copied; }));
    QObject::disconnect(added);
    EXPECT_FALSE(Js("document.cookie").toString().contains("pageSession"));
    platform::CookieStorage::Shared().DeleteCookie(session);

    // A cookie the page sets comes back to the shared store after the next load; the
    // equipment report is not sent again.
    Js("document.cookie = 'fromPage=2; path=/'");
    Load(QUrl(g->world->Domain()));
    bool back = false;
    for (const QNetworkCookie& k : platform::CookieStorage::Shared().Cookies())
        back = back || (k.name() == "fromPage" && k.value() == "2");
    EXPECT_TRUE(back);
    EXPECT_FALSE(g->world->Logged("POST /rvmds/log/equipmentInfo/save.htm"));
    EXPECT_FALSE(g->controller->firstLoad());
    EXPECT_TRUE(RVCaseListWebController::equipmentInfo().value("graphicsCard").toString().contains("llvmpipe"));
}

// The page's alerts and questions show its text as it wrote it: a patient's name with a
// tag in it, a picture the text names (laid out as HTML, Qt would fetch and decode it
// itself), an ampersand. A question is answered yes with "确定". A box the program did not
// make (the engine's own, with its standard buttons) is closed, so that the page goes on.
TEST_F(CaseListWeb, ThePagesAlertsShowTheirTextAsWritten)
{
    QStringList engineBoxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->standardButtons() != QMessageBox::NoButton) {
            engineBoxes << box->text();
            box->done(0);
        }
    });
    closer.start(100);
    const QString texts[] = {QStringLiteral("<b>张三</b> 的病例已更新"),
                             QStringLiteral("<img src=\"no-such-picture.png\"> 上传失败"),
                             QStringLiteral("a < b & c\n<i>第二行</i>"), QStringLiteral("王 &amp; 李")};
    for (const char* call : {"alert(%1), true", "confirm(%1)"}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(call) + " " + text.toStdString());
            g->world->alerts.clear();
            g->world->alertFormats.clear();
            EXPECT_TRUE(Js(QString::fromLatin1(call).arg(pagetext::ScriptLiteral(text))).toBool());
            EXPECT_EQ(g->world->alerts.join('|').toStdString(), text.toStdString());
            EXPECT_EQ(g->world->alertFormats, QList<Qt::TextFormat>{Qt::PlainText});
            EXPECT_TRUE(engineBoxes.isEmpty()) << "the engine's own box showed: " << engineBoxes.join('|').toStdString();
            engineBoxes.clear();
        }
    }
}

TEST_F(CaseListWeb, PromptsAnswerWithTheExecutorsResult)
{
    const QString pic = g->world->caseDir + "/pic.png";
    QString answer = Js(QStringLiteral("prompt(JSON.stringify({path: '/rivela/GetSmallPic', value: {picPath: %1, onlySmall: 'Y'}}), '')")
                            .arg(pagetext::ScriptLiteral(pic))).toString();
    EXPECT_EQ(QJsonDocument::fromJson(answer.toUtf8()).object().value("status").toString(), "200") << answer.toStdString();
    EXPECT_EQ(Js("prompt('not json', '')").toString(), "");

    // A late answer: the upload ends after the prompt was asked.
    const QString file = g->world->root.filePath("my file?.stl");
    ASSERT_TRUE(WriteBytes(file, "solid"));
    g->world->panelAnswers << QStringList{file};
    standin::Fault slow;
    slow.delayMs = 600;
    g->world->server->SetFault("/resourceFile/uploadFile.htm", slow);
    const QString record = pagetext::Json({{"bizId", 5}, {"fileType", 1041}, {"fileName", "m"}});
    Js(QStringLiteral("promptCommand('/rivela/FilePost', {formData: [{value: %1}], uploadUrl: domain + '/resourceFile/uploadFile.htm', "
                      "needZip: true, limitFileType: '*.stl;'})")
           .arg(pagetext::ScriptLiteral(record)));
    const QJsonArray prompts = Calls("prompt");
    ASSERT_FALSE(prompts.isEmpty());
    const QJsonObject reply = QJsonDocument::fromJson(prompts.last().toArray().at(1).toString().toUtf8()).object();
    EXPECT_EQ(reply.value("msg").toString(), "操作成功");
    EXPECT_EQ(reply.value("data").toArray().first().toObject().value("fileName").toString(), "myfile.zip");
    EXPECT_EQ(ExecuteJSCommandHandle::shared().indicator()->displayCount(), 0);

    // The photo window's id reaches the page intact, quotes and all, once the doctor closes it.
    qtwait::OnceShown<RVUploadCaseImageWindowController> closer([](auto& window) { window.close(); });
    Js(R"(promptCommand('/rivela/RvmPicturesShow', {emrId: 'e"1\'x', urlServerHost: 'h', callBackMethod: 'filePosted'}))");
    ASSERT_TRUE(WaitCalls("filePosted", 1));
    EXPECT_EQ(Calls("filePosted").last().toArray().at(0).toString(), "e\"1'x");
}

TEST_F(CaseListWeb, MainCommandsAnswerThePage)
{
    const QString a = g->world->root.filePath("a.png");
    const QString b = g->world->root.filePath("b.jpg");
    const QString junk = g->world->root.filePath("c.bmp");
    ASSERT_TRUE(TestPicture(40, 30).save(a));
    ASSERT_TRUE(TestPicture(30, 40).save(b));
    ASSERT_TRUE(WriteBytes(junk, "not a picture"));

    // Three picked files: three calls, in order; cancelled: one empty answer; a folder
    // (which "multiFile" lets the panel choose): no picture.
    const int before = Calls("LoadPicture").size();
    g->world->panelAnswers << QStringList{a, b, junk} << std::nullopt << QStringList{g->world->root.path()};
    Js("mainCommand('/rivela/SelectPic', {multiFile: 'N', tag: 'front'})");
    ASSERT_TRUE(WaitCalls("LoadPicture", before + 3));
    Js("mainCommand('/rivela/SelectPic', {multiFile: 1, tag: 'side'})");
    ASSERT_TRUE(WaitCalls("LoadPicture", before + 4));
    Js("mainCommand('/rivela/SelectPic', {multiFile: 'Yes', tag: 'folder'})");
    ASSERT_TRUE(WaitCalls("LoadPicture", before + 5));
    const QJsonArray loads = Calls("LoadPicture");
    const auto arg = [&](int i) { return loads.at(before + i).toArray().at(0).toObject(); };
    EXPECT_TRUE(arg(0).value("FilePath").toString().endsWith(a)) << arg(0).value("FilePath").toString().toStdString();
    EXPECT_TRUE(arg(1).value("FilePath").toString().endsWith(b));
    EXPECT_EQ(arg(0).value("status").toString(), "200");
    EXPECT_EQ(arg(2).value("status").toString(), "0");
    EXPECT_EQ(arg(3).value("status").toString(), "0");
    EXPECT_EQ(arg(3).value("tag").toString(), "side");
    EXPECT_EQ(arg(4).value("status").toString(), "0");
    EXPECT_EQ(arg(4).value("tag").toString(), "folder");
    EXPECT_FALSE(arg(0).value("Thumbnail").toObject().value("base64").toString().isEmpty());
    ASSERT_EQ(g->world->requests.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(g->world->requests[i].allowMultiple);
        EXPECT_EQ(g->world->requests[i].allowFolders, i > 0) << i; // "N" no, 1 and "Yes" yes
        EXPECT_EQ(g->world->requests[i].filters.join(u'|').toStdString(), "图片 (*.jpg *.jpeg *.png *.bmp)") << i;
    }

    // A JPEG cut short, which Qt would show greyed below the cut, is answered as a file
    // that is no picture, and nothing of it is kept.
    const QString cut = g->world->root.filePath("d.jpg");
    {
        QByteArray whole;
        QBuffer buffer(&whole);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(TestPicture(400, 300).save(&buffer, "JPEG"));
        ASSERT_TRUE(WriteBytes(cut, whole.left(whole.size() * 6 / 10)));
        ASSERT_FALSE(QImage(cut).isNull());
    }
    g->world->panelAnswers << QStringList{cut};
    Js("mainCommand('/rivela/SelectPic', {multiFile: 'N', tag: 'cut'})");
    ASSERT_TRUE(WaitCalls("LoadPicture", before + 6));
    const QJsonObject refused = Calls("LoadPicture").at(before + 5).toArray().at(0).toObject();
    EXPECT_EQ(refused.value("status").toString(), "0");
    EXPECT_EQ(refused.value("tag").toString(), "cut");
    EXPECT_FALSE(refused.contains("Thumbnail"));
    EXPECT_FALSE(QFile::exists(QvUtilityObj::getAppCacheFolder() + cut));

    // Editing the copy the page was given: turned right and saved with OK, the page gets
    // the turned picture.
    const QString copyOfA = arg(0).value("FilePath").toString();
    qtwait::OnceShown<ImageEditorWindowController> turner([](auto& editor) {
        editor.toolbarView()->buttonArray()[0]->click();
        editor.okButton()->click();
    });
    Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: 'front'})").arg(pagetext::ScriptLiteral(copyOfA)));
    ASSERT_TRUE(WaitCalls("EditPicCallBack", 1));
    EXPECT_EQ(Calls("EditPicCallBack").last().toArray().at(0).toObject().value("filePath").toString(), copyOfA);
    EXPECT_EQ(QImage(copyOfA).size(), QSize(30, 40));
    EXPECT_EQ(QImage(a).size(), QSize(40, 30));
    EXPECT_FALSE(g->world->alerts.contains("正在开发中..."));

    // A picture of the doctor's the page was not given is neither opened nor rewritten,
    // the one picked above included: no editor, and the answer of no picture.
    const QString unchosen = g->world->root.filePath("unchosen.png");
    ASSERT_TRUE(TestPicture(40, 30).save(unchosen));
    const QByteArray unchosenBytes = ReadBytes(unchosen);
    const QByteArray aBytes = ReadBytes(a);
    Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: 'x'})")
           .arg(pagetext::ScriptLiteral(unchosen)));
    Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: 'x'})").arg(pagetext::ScriptLiteral(a)));

    // Not JSON (and, the messages being taken in order, the refused edit is behind us).
    Js("window.webkit.messageHandlers.ExecuteMainCommand.postMessage('{oops')");
    ASSERT_TRUE(qtwait::WaitFor([] { return g->world->alerts.contains("参数解析错误!"); }));
    ASSERT_EQ(Calls("EditPicCallBack").size(), 3);
    for (int i : {1, 2}) {
        const QJsonObject refused = Calls("EditPicCallBack").at(i).toArray().at(0).toObject();
        EXPECT_EQ(refused.value("status").toString(), "0");
        EXPECT_EQ(refused.value("tag").toString(), "x");
        EXPECT_FALSE(refused.contains("filePath"));
    }
    EXPECT_EQ(ReadBytes(unchosen), unchosenBytes);
    EXPECT_EQ(ReadBytes(a), aBytes);

    // A sync upload without a chosen folder finds nothing.
    g->world->panelAnswers << std::nullopt;
    Js("mainCommand('/rivela/UploadSyncFiles', {formData: [{value: '{\"fileName\":\"001\"}'}], tag: 't', callBackMethodName: 'syncCallback'})");
    ASSERT_TRUE(WaitCalls("syncCallback", 1));
    EXPECT_EQ(Calls("syncCallback").last().toArray().at(0).toObject().value("msg").toString(), "文件不存在");

    // The CBCT cancel answers through the upload commands.
    const QString access = QString::fromStdString(g->world->server->Cbct().AcquireAccessUrl("RV2024-0001"));
    Js(QStringLiteral("mainCommand('/rivela/CBCTUploadCancel', {AcquireAccessUrl: %1, Tag: {row: 1}, FileName: 'ct.zip'})")
           .arg(pagetext::ScriptLiteral(access)));
    ASSERT_TRUE(WaitCalls("CBCTUploadCallback", 1));
    // The upload runs on its own queue; a cancelled archive panel is told to the page. The upload's
    // first answer (phase 1) comes before the panel, so the cancel is the third.
    g->world->panelAnswers << std::nullopt;
    Js(QStringLiteral("mainCommand('/rivela/CBCTUploadUpload', {AcquireAccessUrl: %1, Tag: 'ct'})").arg(pagetext::ScriptLiteral(access)));
    ASSERT_TRUE(WaitCalls("CBCTUploadCallback", 3));
    EXPECT_EQ(Calls("CBCTUploadCallback").last().toArray().at(0).toObject().value("msg").toString(), "beCancel");
    EXPECT_EQ(g->world->requests.last().filters, QStringList{"CBCT (*.rar *.zip)"});

    // A page download answered 500 keeps the older file.
    const QString folder = g->world->root.filePath("downloads");
    ASSERT_TRUE(WriteBytes(folder + "/plan.RVS", "older"));
    standin::Fault fault;
    fault.status = 500;
    g->world->server->SetFault("/files/demo-1.RVS", fault);
    g->world->panelAnswers << QStringList{folder};
    Js("mainCommand('/rivela/Download', {DownloadUrl: domain + '/files/demo-1.RVS', FileName: 'plan.RVS'})");
    ASSERT_TRUE(qtwait::WaitFor([] { return g->world->alerts.contains("下载失败"); }));
    EXPECT_EQ(ReadBytes(folder + "/plan.RVS"), "older");

    // "CloseForm" leaves the window where it is, seen once it has been handled.
    ASSERT_TRUE(HandledInOrder("post('CloseForm', '')"));
    EXPECT_TRUE(g->window->isVisible());

    // The refresh notification reaches the page.
    platform::NotificationHub::Shared().Post("WebRefreshCaseDetailNotificationName");
    ASSERT_TRUE(WaitCalls("globalRefresh", 1));
}

// "EditPic" on an address: a picture that does not arrive whole opens no editor; the
// doctor is told the download failed and the page gets its answer without a picture.
// "SelectPic" reads, checks and decodes each picked picture once, on a worker: while the
// pictures wait (here for the turn the test holds), the window answers under its busy
// cover and the page has no answer yet; let go, the answers come in the panel's order and
// the cover goes. A page that goes while its pictures wait gets no answer, and they are
// not read: no copy of them is made.
TEST_F(CaseListWeb, SelectPicReadsThePicturesOnAWorker)
{
    const QString a = g->world->root.filePath("held-a.png");
    const QString b = g->world->root.filePath("held-b.jpg");
    const QString gone = g->world->root.filePath("held-gone.png");
    ASSERT_TRUE(TestPicture(40, 30).save(a));
    ASSERT_TRUE(TestPicture(30, 40).save(b));
    ASSERT_TRUE(TestPicture(20, 20).save(gone));
    RVProgressIndicator* busy = g->controller->indicator();
    const qint64 shown = busy->displayCount();
    const int before = Calls("LoadPicture").size();
    {
        std::unique_lock turn(pictures::PickedPicturesTurn());
        g->world->panelAnswers << QStringList{a, b};
        Js("mainCommand('/rivela/SelectPic', {multiFile: 'N', tag: 'held'})");
        ASSERT_TRUE(qtwait::WaitFor([&] { return busy->displayCount() == shown + 1; })) << "the busy cover";
        // The window answers: a message posted after the command is refused aloud.
        Js("post('ExecuteMainCommand', 'not a command')");
        ASSERT_TRUE(qtwait::WaitFor([] { return g->world->alerts.contains("参数解析错误!"); }));
        EXPECT_EQ(Calls("LoadPicture").size(), before);
    }
    ASSERT_TRUE(WaitCalls("LoadPicture", before + 2));
    const QJsonArray loads = Calls("LoadPicture");
    ASSERT_EQ(loads.size(), before + 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject answer = loads.at(before + i).toArray().at(0).toObject();
        EXPECT_TRUE(answer.value("FilePath").toString().endsWith(i == 0 ? a : b)) << i;
        EXPECT_EQ(answer.value("status").toString(), "200");
        EXPECT_EQ(answer.value("tag").toString(), "held");
    }
    ASSERT_TRUE(qtwait::WaitFor([&] { return busy->displayCount() == shown; })) << "the cover going";

    {
        std::unique_lock turn(pictures::PickedPicturesTurn());
        g->world->panelAnswers << QStringList{gone};
        Js("mainCommand('/rivela/SelectPic', {multiFile: 'N', tag: 'gone'})");
        ASSERT_TRUE(qtwait::WaitFor([&] { return busy->displayCount() == shown + 1; })) << "the busy cover";
        Load(QUrl(g->world->Domain()));
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(qtwait::WaitFor([&] { return busy->displayCount() == shown; })) << "the run's end";
    EXPECT_TRUE(Calls("LoadPicture").isEmpty());
    EXPECT_FALSE(QFile::exists(QvUtilityObj::getAppCacheFolder() + gone));
}

TEST_F(CaseListWeb, EditPicOnAPictureThatDoesNotArrive)
{
    ASSERT_TRUE(QDir().mkpath(g->world->caseDir + "/images"));
    ASSERT_TRUE(TestPicture(40, 30).save(g->world->caseDir + "/images/edit.png"));
    EditorCloser editors;
    struct Case {
        const char* what;
        const char* address; // below the service's domain
        bool cut;
        int status;
        bool arrives;
        bool tooLarge = false; // past the picture limit: said so, not a failed download
    } cases[] = {
        {"refused", "/images/edit.png", false, 500, false},
        {"cut", "/images/edit.png", true, 0, false},
        {"not a picture", "/files/demo-1.RVS", false, 0, false},
        {"too large", "/images/edit.png", false, 0, false, true},
        {"whole", "/images/edit.png", false, 0, true},
    };
    const qint64 limit = RVReplyLimits().picture.load();
    const auto restore = qScopeGuard([limit] { RVReplyLimits().picture = limit; });
    for (const Case& c : cases) {
        RVReplyLimits().picture = c.tooLarge ? 100 : limit;
        g->world->server->Reset();
        g->world->alerts.clear();
        editors.opened = 0;
        standin::Fault fault;
        fault.cut = c.cut;
        fault.status = c.status;
        if (c.cut || c.status)
            g->world->server->SetFault(c.address, fault);
        const int before = Calls("EditPicCallBack").size();
        Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: domain + %1, tag: %2})")
               .arg(pagetext::ScriptLiteral(QString::fromLatin1(c.address)), pagetext::ScriptLiteral(c.what)));
        ASSERT_TRUE(WaitCalls("EditPicCallBack", before + 1)) << c.what;
        const QJsonObject reply = Calls("EditPicCallBack").last().toArray().at(0).toObject();
        EXPECT_EQ(reply.value("tag").toString(), c.what);
        EXPECT_EQ(reply.value("status").toString(), c.arrives ? "200" : "0") << c.what;
        EXPECT_EQ(editors.opened > 0, c.arrives) << c.what;
        EXPECT_EQ(g->world->alerts, c.arrives    ? QStringList()
                                    : c.tooLarge ? QStringList{platform::PictureTooLargeText()}
                                                 : QStringList{"下载失败"})
            << c.what;
    }
}

// "EditPic"'s answer without a picture goes only to the page's document that asked, also
// in the moment after that document went and before the registry's watch (every 20 ms)
// has ended its work. The road: a fetched picture left unsaved beside an earlier edit the
// page holds, which no longer reads, so the page is answered without a picture. The work
// queue is held while the editor is open, so that the answer's read waits; the document
// goes, and the answer then runs before any timer.
TEST_F(CaseListWeb, EditPicsAnswerWithoutAPictureGoesOnlyToTheDocumentThatAsked)
{
    const QString address = g->world->Domain() + QStringLiteral("/images/edit.png");
    ASSERT_TRUE(QDir().mkpath(g->world->caseDir + "/images"));
    ASSERT_TRUE(TestPicture(40, 30).save(g->world->caseDir + "/images/edit.png"));
    const QString held = pictures::EditedPicturePath(address);
    ASSERT_TRUE(pictures::WriteAtomically(held, "an earlier edit, no longer whole"));
    const auto removeHeld = qScopeGuard([held] { QFile::remove(held); });

    platform::Semaphore gate(0);
    bool queueHeld = false;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<ImageEditorWindowController*>(w); editor && editor->isVisible()) {
                for (int i = 0; i < platform::kGlobalQueueThreads; ++i)
                    platform::AsyncGlobal([&gate] { EXPECT_TRUE(gate.Wait(std::chrono::minutes(2))); });
                queueHeld = true;
                editor->cancelButton()->click();
            }
    });
    cancel.start(50);
    RVProgressIndicator* busy = g->controller->indicator();
    const qint64 shown = busy->displayCount();
    Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: 'unsaved'})").arg(pagetext::ScriptLiteral(address)));
    ASSERT_TRUE(qtwait::WaitFor([&] { return queueHeld && busy->displayCount() == shown + 1; }))
        << "waiting for the answer's read";
    cancel.stop();

    std::shared_ptr<std::atomic_bool> asker;
    for (const auto& work : platform::WorkInFlight::All())
        if (work->key().kind == QStringLiteral("EditPic"))
            asker = work->owners().asker;
    ASSERT_TRUE(asker);
    asker->store(true); // the page's document goes, as a new load starts
    for (int i = 0; i < platform::kGlobalQueueThreads; ++i)
        gate.Signal();
    ASSERT_TRUE(platform::WaitForGlobal(std::chrono::minutes(2))) << "waiting for the answer's read";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_EQ(busy->displayCount(), shown) << "the answer has run";
    // Scripts reach the page in order: one sent after the answer would find it there.
    EXPECT_TRUE(Calls("EditPicCallBack").isEmpty());
}

// Qt's limit, lowered to 2 MB for a test: "EditPic" on a PNG and a BMP of the service's
// larger than Qt decodes at once opens the editor on the picture, which is edited at its
// own size, and the page gets the edited picture's answer; no download is said to have
// failed.
TEST_F(CaseListWeb, EditPicOnPicturesLargerThanQtDecodesAtOnce)
{
    const QString images = g->world->caseDir + "/images";
    ASSERT_TRUE(QDir().mkpath(images));
    const int limit = QImageReader::allocationLimit();
    const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
    QImageReader::setAllocationLimit(2);
    EditorCloser editors;
    for (const char* name : {"large.png", "large.bmp"}) {
        SCOPED_TRACE(name);
        g->world->alerts.clear();
        ASSERT_TRUE(TestPicture(900, 700).save(images + "/" + name));
        ASSERT_LE(QFileInfo(images + "/" + name).size(), 2 << 20) << "the file itself is read";
        const int opened = editors.opened;
        const int before = Calls("EditPicCallBack").size();
        Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: domain + '/images/%1', tag: 'large'})")
               .arg(QLatin1String(name)));
        ASSERT_TRUE(WaitCalls("EditPicCallBack", before + 1));
        const QJsonObject reply = Calls("EditPicCallBack").last().toArray().at(0).toObject();
        EXPECT_EQ(reply.value("status").toString(), "200");
        EXPECT_EQ(editors.opened, opened + 1);
        EXPECT_EQ(QImageReader(reply.value("filePath").toString()).size(), QSize(900, 700));
        EXPECT_TRUE(g->world->alerts.isEmpty()) << g->world->alerts.join(' ').toStdString();
    }
}

// Two clicks on "EditPic" while its picture is held: one run, one editor; the second
// click is answered at once as a picture that did not arrive, and the click after the
// run starts the next. A picture that trickles is given up at the slow line's bound (its
// start shortened here): the doctor is told and the page answered, no editor opens.
TEST_F(CaseListWeb, EditPicIsOneRunPerPictureWithinItsBound)
{
    const QByteArray png = qtpictures::Encoded(qtpictures::Noise(64, 64), "PNG");
    ASSERT_GT(png.size(), 1000); // the trickle below would take a minute and more
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(png.size()) + "\r\n";
    const long long start = RVWholeExchangeStartMs().load();
    const auto restore = qScopeGuard([start] {
        RVWholeExchangeStartMs() = start;
        platform::SetServiceHosts(QStringLiteral("test"), {});
    });
    EditorCloser editors;
    const auto edit = [](const std::string& url, const char* tag) {
        Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: %2})")
               .arg(pagetext::ScriptLiteral(QString::fromStdString(url)), pagetext::ScriptLiteral(QLatin1String(tag))));
    };
    const auto tags = [] {
        QStringList out;
        for (const QJsonValue& call : Calls("EditPicCallBack"))
            out << call.toArray().at(0).toObject().value("tag").toString();
        return out;
    };
    {
        SCOPED_TRACE("two clicks");
        testing_http::RawReplyServer server(head, png.size(), false, png.toStdString());
        server.HoldUntilReleased();
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        const std::string url = server.Url("/held/edit.png");
        edit(url, "first");
        ASSERT_TRUE(qtwait::WaitFor([&] { return server.Held() == 1; }));
        edit(url, "second");
        // The page's messages are taken in order: once this one is refused, so was the second click.
        Js("window.webkit.messageHandlers.ExecuteMainCommand.postMessage('{oops')");
        ASSERT_TRUE(qtwait::WaitFor([] { return g->world->alerts.contains("参数解析错误!"); }));
        EXPECT_EQ(tags(), QStringList{"second"});
        EXPECT_TRUE(g->world->alerts == QStringList{"参数解析错误!"}) << g->world->alerts.join(' ').toStdString();
        server.Release();
        ASSERT_TRUE(WaitCalls("EditPicCallBack", 2));
        edit(url, "third");
        ASSERT_TRUE(qtwait::WaitFor([&] { return tags().contains("third"); }));
        EXPECT_EQ(tags(), (QStringList{"second", "first", "third"}));
        EXPECT_EQ(editors.opened, 2);
        EXPECT_EQ(server.Held(), 1);
        const QJsonArray calls = Calls("EditPicCallBack");
        EXPECT_EQ(calls.at(0).toArray().at(0).toObject().value("status").toString(), "0");
        EXPECT_EQ(calls.at(1).toArray().at(0).toObject().value("status").toString(), "200");
        EXPECT_EQ(calls.at(2).toArray().at(0).toObject().value("status").toString(), "200");
    }
    {
        SCOPED_TRACE("a trickle");
        g->world->alerts.clear();
        RVWholeExchangeStartMs() = 500;
        testing_http::PacedServer server(testing_http::PacedServer::Side::Down, {1, std::chrono::milliseconds(40)},
                                         head, png.toStdString());
        platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(server.Port())});
        edit(server.Url("/slow/edit.png"), "slow");
        ASSERT_TRUE(qtwait::WaitFor([&] { return tags().contains("slow"); }));
        EXPECT_LT(server.Moved(), png.size());
        EXPECT_EQ(Calls("EditPicCallBack").last().toArray().at(0).toObject().value("status").toString(), "0");
        EXPECT_EQ(g->world->alerts, QStringList{"下载失败"});
        EXPECT_EQ(editors.opened, 2);
    }
}

// "EditPic" of two cases' pictures whose addresses end in one name: each is fetched,
// edited and answered in a file of its own, while the other's is still on its way, and
// editing one again leaves the file the page was given for the other as it was.
TEST_F(CaseListWeb, EditPicOfTwoPicturesNamedAlikeKeepsEachInItsOwnFile)
{
    ASSERT_TRUE(QDir().mkpath(g->world->caseDir + "/images"));
    ASSERT_TRUE(TestPicture(40, 30).save(g->world->caseDir + "/images/photo.png"));
    const QByteArray other = qtpictures::Encoded(qtpictures::Noise(64, 48), "PNG");
    testing_http::RawReplyServer elsewhere("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                               std::to_string(other.size()) + "\r\nConnection: close\r\n",
                                           other.size(), false, other.toStdString());
    platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("127.0.0.1:%1").arg(elsewhere.Port())});
    const auto restore = qScopeGuard([] { platform::SetServiceHosts(QStringLiteral("test"), {}); });
    standin::Fault held;
    held.held = true;
    held.times = 1;
    g->world->server->SetFault("/images/photo.png", held);
    EditorCloser editors;
    const auto edit = [](const QString& address, const char* tag) {
        Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: %2})")
               .arg(pagetext::ScriptLiteral(address), pagetext::ScriptLiteral(QLatin1String(tag))));
    };
    const auto answer = [](const char* tag) {
        QJsonObject last;
        for (const QJsonValue& call : Calls("EditPicCallBack"))
            if (call.toArray().at(0).toObject().value("tag").toString() == QLatin1String(tag))
                last = call.toArray().at(0).toObject();
        return last;
    };
    edit(g->world->Domain() + "/images/photo.png", "first case");
    ASSERT_TRUE(qtwait::WaitFor([] { return g->world->server->Held("/images/photo.png") == 1; }))
        << "waited for the first case's picture to be asked for";
    const QString second = QString::fromStdString(elsewhere.Url("/cases/7/photo.png"));
    edit(second, "second case");
    ASSERT_TRUE(WaitCalls("EditPicCallBack", 1));
    const QString secondFile = answer("second case").value("filePath").toString();
    EXPECT_EQ(answer("second case").value("status").toString(), "200");
    EXPECT_EQ(QImage(secondFile).size(), QSize(64, 48));
    g->world->server->Release("/images/photo.png");
    ASSERT_TRUE(WaitCalls("EditPicCallBack", 2));
    const QString firstFile = answer("first case").value("filePath").toString();
    EXPECT_EQ(answer("first case").value("status").toString(), "200");
    EXPECT_NE(firstFile, secondFile);
    EXPECT_EQ(QImage(firstFile).size(), QSize(40, 30));
    EXPECT_EQ(editors.opened, 2);

    edit(second, "second case again");
    ASSERT_TRUE(WaitCalls("EditPicCallBack", 3));
    EXPECT_EQ(answer("second case again").value("filePath").toString(), secondFile);
    EXPECT_EQ(QImage(firstFile).size(), QSize(40, 30));
    EXPECT_TRUE(g->world->alerts.isEmpty()) << g->world->alerts.join(' ').toStdString();
}

namespace {

// Every picture editor that opens takes the doctor's next step: "turn" (a quarter, then
// OK), "ok" or "cancel"; and notes the size of the picture the page's file holds while
// it is open (none when there is no such file), and the picture it was handed.
class EditorSteps {
public:
    explicit EditorSteps(QString pageFile) : m_pageFile(std::move(pageFile))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* editor = qobject_cast<ImageEditorWindowController*>(w);
                    editor && editor->isVisible() && !steps.isEmpty()) {
                    whileOpen << QImage(m_pageFile).size();
                    handed << editor->contentView()->getContentImage();
                    const QString step = steps.takeFirst();
                    if (step == "turn")
                        editor->toolbarAction(0);
                    (step == "cancel" ? editor->cancelButton() : editor->okButton())->click();
                }
        });
        m_timer.start(50);
    }
    QStringList steps;
    QList<QSize> whileOpen;
    QList<QImage> handed;

private:
    QString m_pageFile;
    QTimer m_timer;
};

} // namespace

// "EditPic" of a picture the doctor has edited before: the fresh fetch lands in a file of
// its run's own, and the page's file keeps the first edit until the doctor saves another;
// a fetch that fails, or the editor cancelled, leaves it as it was, and the page is
// answered with what its file holds.
TEST_F(CaseListWeb, EditPicOfAnEditedPictureKeepsTheEditUntilTheDoctorSaves)
{
    ASSERT_TRUE(QDir().mkpath(g->world->caseDir + "/images"));
    ASSERT_TRUE(TestPicture(40, 30).save(g->world->caseDir + "/images/again.png"));
    const QString address = g->world->Domain() + "/images/again.png";
    const QString pageFile = pictures::EditedPicturePath(address);
    QFile::remove(pageFile);
    const auto removed = qScopeGuard([pageFile] { QFile::remove(pageFile); });
    EditorSteps editors(pageFile);
    const struct {
        const char* tag;
        const char* step; // the doctor's, in the editor; none: no editor opens
        int status;       // the service's, for the picture
        const char* answered;
        QSize whileOpen; // 0 by 0: no file
        QSize kept;
    } rows[] = {
        {"turned", "turn", 0, "200", {0, 0}, {30, 40}},
        {"refused", nullptr, 500, "0", {}, {30, 40}},
        {"cancelled", "cancel", 0, "200", {30, 40}, {30, 40}},
        {"saved as it is", "ok", 0, "200", {30, 40}, {40, 30}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        g->world->alerts.clear();
        if (row.status) {
            standin::Fault fault;
            fault.status = row.status;
            fault.times = 1;
            g->world->server->SetFault("/images/again.png", fault);
        }
        if (row.step)
            editors.steps << row.step;
        const qsizetype opened = editors.whileOpen.size();
        const int before = Calls("EditPicCallBack").size();
        Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: %2})")
               .arg(pagetext::ScriptLiteral(address), pagetext::ScriptLiteral(QString::fromUtf8(row.tag))));
        ASSERT_TRUE(WaitCalls("EditPicCallBack", before + 1));
        const QJsonObject reply = Calls("EditPicCallBack").last().toArray().at(0).toObject();
        EXPECT_EQ(reply.value("status").toString(), row.answered);
        EXPECT_EQ(QImage(pageFile).size(), row.kept);
        ASSERT_EQ(editors.whileOpen.size(), opened + (row.step ? 1 : 0));
        if (row.step) {
            EXPECT_EQ(editors.whileOpen.last(), row.whileOpen) << "the page's file while the editor was open";
            EXPECT_EQ(reply.value("filePath").toString(), pageFile);
            const QImage thumbnail = QImage::fromData(QByteArray::fromBase64(
                reply.value("Thumbnail").toObject().value("base64").toString().toLatin1()));
            EXPECT_EQ(thumbnail.size(), row.kept.scaled(150, 150, Qt::KeepAspectRatio));
        }
        EXPECT_EQ(g->world->alerts, row.status ? QStringList{"下载失败"} : QStringList())
            << g->world->alerts.join(' ').toStdString();
    }
    // Each run's own file went with it.
    EXPECT_TRUE(QDir(QFileInfo(pageFile).absolutePath()).entryList({"edit-*"}, QDir::Dirs).isEmpty());
}

// "EditPic" on a phone's photo taken upright, stored on its side with the EXIF note to
// turn it: the editor is handed it upright, as the camera meant it, and the page's answer
// shows it so. Fetched from the service and cancelled (the page's file then holds the
// photo as it came, note and all), then the page's file by its path, saved with OK: the
// file then holds it upright without a note.
TEST_F(CaseListWeb, EditPicHandsTheEditorAPhonesPhotoUpright)
{
    // Stored 120 by 80 with its red corner top left; seen 80 by 120, the corner top right.
    QImage stored(120, 80, QImage::Format_RGB32);
    stored.fill(QColor(90, 160, 90));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 36; ++x)
            stored.setPixelColor(x, y, Qt::red);
    const QByteArray jpeg = qtpictures::TurnedJpeg(stored);
    ASSERT_TRUE(QDir().mkpath(g->world->caseDir + "/images"));
    ASSERT_TRUE(WriteBytes(g->world->caseDir + "/images/upright.jpg", jpeg));
    const QString address = g->world->Domain() + "/images/upright.jpg";
    const QString pageFile = pictures::EditedPicturePath(address);
    QFile::remove(pageFile);
    const auto removed = qScopeGuard([pageFile] { QFile::remove(pageFile); });
    const auto upright = [](const QImage& seen, QSize size) {
        const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        const bool right = !seen.isNull() && red(seen.pixelColor(seen.width() - 5, 5));
        const bool left = !seen.isNull() && red(seen.pixelColor(4, 4));
        return ::testing::AssertionResult(seen.size() == size && right && !left)
               << "seen " << seen.width() << " by " << seen.height() << ", red top right " << right << ", top left "
               << left;
    };
    EditorSteps editors(pageFile);
    const struct {
        const char* what;
        QString picPath;
        const char* step;
    } rows[] = {
        {"fetched", address, "cancel"},
        {"the page's file", pageFile, "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g->world->alerts.clear();
        editors.steps << row.step;
        const qsizetype opened = editors.handed.size();
        const int before = Calls("EditPicCallBack").size();
        Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: 'upright'})")
               .arg(pagetext::ScriptLiteral(row.picPath)));
        ASSERT_TRUE(WaitCalls("EditPicCallBack", before + 1));
        ASSERT_EQ(editors.handed.size(), opened + 1) << "one editor";
        EXPECT_TRUE(upright(editors.handed.last(), {80, 120})) << "the editor's picture";
        const QJsonObject reply = Calls("EditPicCallBack").last().toArray().at(0).toObject();
        EXPECT_EQ(reply.value("status").toString(), "200");
        EXPECT_EQ(reply.value("filePath").toString(), pageFile);
        const QImage thumbnail = QImage::fromData(
            QByteArray::fromBase64(reply.value("Thumbnail").toObject().value("base64").toString().toLatin1()));
        EXPECT_TRUE(upright(thumbnail, {100, 150})) << "the answer's thumbnail";
        EXPECT_TRUE(g->world->alerts.isEmpty()) << g->world->alerts.join(' ').toStdString();
    }
    QImageReader saved(pageFile);
    saved.setAutoTransform(false);
    EXPECT_TRUE(upright(saved.read(), {80, 120})) << "the saved file, read without a turn";
}

// "EditPic" reads and decodes its picture once, on a worker, under the busy cover: while
// the decode waits (for the turn the test holds) the window answers, no editor is open
// and the page has no answer; let go, the editor opens on the picture, the page gets its
// answer and the cover goes. A fetched picture, then the page's file of it by its path.
TEST_F(CaseListWeb, EditPicDecodesItsPictureOnAWorker)
{
    ASSERT_TRUE(QDir().mkpath(g->world->caseDir + "/images"));
    ASSERT_TRUE(TestPicture(40, 30).save(g->world->caseDir + "/images/worker.png"));
    const QString address = g->world->Domain() + "/images/worker.png";
    const auto removed = qScopeGuard([address] { QFile::remove(pictures::EditedPicturePath(address)); });
    EditorCloser editors;
    RVProgressIndicator* busy = g->controller->indicator();
    const qint64 shown = busy->displayCount();
    QString picPath = address;
    for (const char* what : {"fetched", "given"}) {
        SCOPED_TRACE(what);
        g->world->alerts.clear();
        const int before = Calls("EditPicCallBack").size();
        const int opened = editors.opened;
        {
            std::unique_lock turn(pictures::EditedPicturesTurn());
            Js(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: %1, tag: %2})")
                   .arg(pagetext::ScriptLiteral(picPath), pagetext::ScriptLiteral(QLatin1String(what))));
            ASSERT_TRUE(qtwait::WaitFor([&] { return busy->displayCount() == shown + 1; })) << "the busy cover";
            // The window answers: a message posted after the command is refused aloud.
            Js("post('ExecuteMainCommand', 'not a command')");
            ASSERT_TRUE(qtwait::WaitFor([] { return g->world->alerts.contains("参数解析错误!"); }));
            EXPECT_EQ(editors.opened, opened);
            EXPECT_EQ(Calls("EditPicCallBack").size(), before);
        }
        ASSERT_TRUE(WaitCalls("EditPicCallBack", before + 1));
        const QJsonObject reply = Calls("EditPicCallBack").last().toArray().at(0).toObject();
        EXPECT_EQ(reply.value("status").toString(), "200");
        EXPECT_EQ(editors.opened, opened + 1);
        EXPECT_EQ(QImage(reply.value("filePath").toString()).size(), QSize(40, 30));
        ASSERT_TRUE(qtwait::WaitFor([&] { return busy->displayCount() == shown; })) << "the cover going";
        picPath = reply.value("filePath").toString();
    }
}

// Every command button of the page, pressed once as a doctor would, reaches its command
// with an address the application takes (the page's handlers must not take the
// document's bare "domain" for the service's). The synchronisation buttons have a case
// of their own below.
TEST_F(CaseListWeb, EveryCommandButtonOfThePageDoesItsWork)
{
    ASSERT_TRUE(syncfolder::StoreRoot({})); // no synchronisation folder chosen yet
    const QString images = g->world->caseDir + "/images";
    ASSERT_TRUE(QDir().mkpath(images));
    ASSERT_TRUE(TestPicture(60, 40).save(images + "/1009-right.png"));
    ASSERT_TRUE(TestPicture(60, 40).save(images + "/1010-anterior.jpg"));
    const QString model = g->world->root.filePath("model.stl");
    ASSERT_TRUE(WriteBytes(model, "solid"));
    const QString photo = g->world->root.filePath("photo.png");
    ASSERT_TRUE(TestPicture(40, 30).save(photo));
    const QString downloads = g->world->root.filePath("buttons");
    ASSERT_TRUE(QDir().mkpath(downloads));
    // The windows the buttons open are closed as the doctor would: the editor by OK.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* editor = qobject_cast<ImageEditorWindowController*>(w); editor && editor->isVisible())
                editor->okButton()->click();
            if (auto* window = qobject_cast<RVUploadCaseImageWindowController*>(w); window && window->isVisible())
                window->close();
        }
    });
    closer.start(100);
    const auto promptAnswer = [](const char* path) {
        const QJsonArray prompts = Calls("prompt");
        for (qsizetype i = prompts.size() - 1; i >= 0; --i)
            if (prompts.at(i).toArray().at(0).toString() == QLatin1String(path))
                return QJsonDocument::fromJson(prompts.at(i).toArray().at(1).toString().toUtf8()).object();
        return QJsonObject();
    };
    const auto lastArg = [](const char* function) {
        const QJsonArray calls = Calls(function);
        return calls.isEmpty() ? QJsonObject() : calls.last().toArray().at(0).toObject();
    };
    // The cancel's case holds a merged "scan.zip"; the doctor's corrected "scan.zip", sent
    // under the same name, left a record when its second part was refused, and its counter
    // and error object beside the scan.
    platform::DoctorSignedIn(platform::DoctorOf(QStringLiteral("1001"), QStringLiteral("udc.test")));
    const auto signOut = qScopeGuard([] { platform::ResetDoctorNoticesForTests(); });
    const QString access = g->world->Domain() + "/cbct/acquireAccess?caseNo=RV2024-0001";
    const std::string scan = "cbct/RV2024-0001/scan.zip";
    standin::CbctService& cbct = g->world->server->Cbct();
    {
        httplib::Client service("127.0.0.1", g->world->port);
        ASSERT_TRUE(service.Get("/rvmds/cbct/acquireAccess?caseNo=RV2024-0001&fileName=scan.zip"));
        cbct.PutObject(scan, "the earlier scan");
        cbct.PutObject(scan + ".counter", "1");
        cbct.PutObject(scan + ".error", "x");
        const QString corrected = g->world->root.filePath("scan.zip");
        ASSERT_TRUE(WriteBytes(corrected, "the corrected scan"));
        auto record = RVOSSFile::fileWithPath(corrected);
        ASSERT_TRUE(record);
        record->uploadPath = QString::fromStdString(scan);
        record->uploadId = QStringLiteral("upload-corrected");
        ASSERT_TRUE(RVOSSFileHelper::create(*platform::SignedInDoctor())->updateFile(record, access));
    }
    const size_t loggedBefore = g->world->server->Log().size();
    const auto cancelDeletes = [&] {
        std::vector<std::string> out;
        const auto log = g->world->server->Log();
        for (size_t i = loggedBefore; i < log.size(); ++i)
            if (log[i].rfind("DELETE ", 0) == 0)
                out.push_back(log[i].substr(0, log[i].find('?')));
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        const char* button;
        QList<std::optional<QStringList>> panels;
        const char* function; // the page function that answers (or "prompt")
        int answers;          // its calls the button brings
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"selectPic", {std::nullopt}, "LoadPicture", 1, [&] { return lastArg("LoadPicture").value("tag").toString() == "front"; }},
        {"editPic", {}, "EditPicCallBack", 1, [&] { return lastArg("EditPicCallBack").value("status").toString() == "200"; }},
        {"editCasePic", {}, "EditPicCallBack", 1,
         [&] {
             const QString edited = lastArg("EditPicCallBack").value("filePath").toString();
             return edited.startsWith(QvUtilityObj::getTempFolder() + "/") && edited.endsWith(".png") &&
                    QImage(edited).size() == QSize(60, 40);
         }},
        // The page hears 4 once the recorded upload's deletions have ended (what they
        // deleted is looked at after the buttons).
        {"cbctCancel", {}, "CBCTUploadCallback", 1,
         [&] { return lastArg("CBCTUploadCallback").value("data").toObject().value("uploadPhase").toInt() == 4; }},
        // Phase 1, then the archive panel, cancelled.
        {"cbctUpload", {std::nullopt}, "CBCTUploadCallback", 2,
         [&] { return lastArg("CBCTUploadCallback").value("msg").toString() == "beCancel"; }},
        {"download", {QStringList{downloads}}, nullptr, 0,
         [&] { return ReadBytes(downloads + "/demo-1.RVS") == "scheme-one"; }},
        {"promptFilePost", {QStringList{model}}, "prompt", 1,
         [&] { return promptAnswer("/rivela/FilePost").value("msg").toString() == "操作成功"; }},
        {"promptPictureFilePost", {QStringList{photo}}, "prompt", 1,
         [&] { return promptAnswer("/rivela/FilePost").value("msg").toString() == "操作成功"; }},
        {"promptSmallPic", {}, "prompt", 1,
         [&] { return promptAnswer("/rivela/GetSmallPic").value("msg").toString() == "success"; }},
        {"promptPictures", {}, "picturesShown", 1, [&] { return Calls("picturesShown").last().toArray().at(0).toString() == "7004"; }},
        // No root chosen: asked for on its own and for the case's folder, cancelled both times.
        {"promptSync", {std::nullopt, std::nullopt}, "syncCallback", 1,
         [&] { return lastArg("syncCallback").value("msg").toString() == "文件不存在"; }},
    };
    for (const Case& c : cases) {
        g->world->alerts.clear();
        g->world->panelAnswers = c.panels;
        const int before = c.function ? Calls(c.function).size() : 0;
        Js(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(c.button)));
        if (c.function) {
            ASSERT_TRUE(WaitCalls(c.function, before + c.answers)) << c.button;
        }
        EXPECT_TRUE(qtwait::WaitFor(c.done)) << c.button;
        EXPECT_TRUE(g->world->panelAnswers.isEmpty()) << c.button << ": the panel was not asked";
        EXPECT_TRUE(g->world->alerts.isEmpty()) << c.button << ": " << g->world->alerts.join(' ').toStdString();
    }
    // "CloseForm" hides nothing (it would hide the running main window): the window is looked
    // at once the button's message has been handled, not while it is on its way.
    ASSERT_TRUE(HandledInOrder("document.getElementById('closeForm').click()"));
    EXPECT_TRUE(g->window->isVisible());
    const RVProgressIndicator* cover = ExecuteJSCommandHandle::shared().indicator();
    EXPECT_TRUE(qtwait::WaitFor([&] { return cover->displayCount() == 0; })) << cover->displayCount() << " covers shown";
    // The recorded upload never asked its merge: its counter and error object went, the
    // earlier scan at its name stays.
    EXPECT_EQ(cbct.Object(scan).value_or("none"), "the earlier scan");
    EXPECT_FALSE(cbct.Object(scan + ".counter"));
    EXPECT_FALSE(cbct.Object(scan + ".error"));
    EXPECT_EQ(cancelDeletes(),
              (std::vector<std::string>{"DELETE /oss/" + scan + ".counter", "DELETE /oss/" + scan + ".error"}));
}

// The page's own buttons: "FileSynchronization" with the case id brings the case's
// files into the folder chosen then and reports them; "UploadSyncFiles" finds the
// model there by its record and sends it back.
TEST_F(CaseListWeb, ThePagesSynchronisationButtons)
{
    const QString root = g->world->root.filePath("同步 文件");
    ASSERT_TRUE(QDir().mkpath(root));
    struct ForgetRoot {
        ~ForgetRoot() { (void)syncfolder::StoreRoot({}); }
    } forget;
    g->world->panelAnswers << QStringList{root};
    const int synced = Calls("syncFile").size();
    Js("document.getElementById('promptFileSync').click()");
    ASSERT_TRUE(WaitCalls("syncFile", synced + 1));
    EXPECT_EQ(Calls("syncFile").last().toArray(), QJsonArray{"1"});
    EXPECT_EQ(Calls("prompt").last().toArray(), (QJsonArray{"/rivela/FileSynchronization", ""}));
    EXPECT_TRUE(g->world->Logged("GET /rvmds/recvAndDataReview/getSyncFileByMedicalCaseId.htm?medicalCaseId=7001"));
    EXPECT_EQ(ReadBytes(root + "/202403/RV2024-0001/P24030701/demo-model.zip"), "PK-model-bytes");
    ASSERT_EQ(g->world->requests.size(), 1);
    EXPECT_EQ(g->world->requests[0].kind, platform::FilePanelRequest::Kind::OpenFolder);
    EXPECT_EQ(g->world->requests[0].title, "设置路径");
    EXPECT_EQ(g->world->requests[0].message, "设置同步文件路径");
    ASSERT_TRUE(qtwait::WaitFor([] { return g->world->Logged("SYNC REPORT "); }));
    EXPECT_TRUE(g->world->Logged("SYNC REPORT {\"data\":[{\"bizTpe\":1041,\"fileUrl\":\"" +
                                 g->world->server->Domain() +
                                 "/files/demo-model.zip\",\"medicalCaseId\":\"7001\",\"resourceFileId\":\"rf70011\"}]}"));

    const int answered = Calls("syncCallback").size();
    Js("document.getElementById('uploadSync').click()");
    ASSERT_TRUE(WaitCalls("syncCallback", answered + 1));
    const QJsonObject reply = Calls("syncCallback").last().toArray().at(0).toObject();
    // The service's name for the upload, not the page record's "demo-model".
    EXPECT_EQ(reply,
              (QJsonObject{{"fileName", "demo-model.zip"}, {"msg", "文件上传成功"}, {"status", 200}, {"tag", "sync"}}));
    EXPECT_TRUE(g->world->Logged("POST /rvmds/resourceFile/uploadFile.htm"));
}

TEST_F(CaseListWeb, AResponseThePageCannotShowIsSaved)
{
    // Caches of this case's own, to see what the download leaves there.
    const QByteArray caches = qgetenv("XDG_CACHE_HOME");
    const QString ownCaches = g->world->root.filePath("caches");
    QDir().mkpath(ownCaches);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(ownCaches));
    const auto restore = qScopeGuard([caches] { qputenv("XDG_CACHE_HOME", caches); });
    const QString target = g->world->root.filePath("saved/方案 1.RVS");
    QDir().mkpath(QFileInfo(target).absolutePath());
    g->world->panelAnswers << QStringList{target};
    Js("document.getElementById('attachment').click()");
    ASSERT_TRUE(qtwait::WaitFor([&] { return QFile::exists(target); }));
    EXPECT_EQ(ReadBytes(target), "scheme-one");
    // The doctor's own file, where they chose it: not private as the application's folders are.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_FALSE(g->world->requests.isEmpty());
    EXPECT_EQ(g->world->requests.last().proposedName, "demo-1.RVS");
    EXPECT_EQ(g->world->requests.last().title, "保存文件");
    EXPECT_EQ(g->world->requests.last().message, "选择文件保存地址");
    EXPECT_EQ(g->controller->indicator()->displayCount(), 0);
    // Saved, the application's copy has served: it goes, with the folder it was fetched into.
    const QString cache = QvUtilityObj::getAppCacheFolder();
    ASSERT_TRUE(cache.startsWith(ownCaches)) << cache.toStdString();
    const auto left = [&] { return QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    EXPECT_TRUE(qtwait::WaitFor([&] { return left().isEmpty(); })) << left().join(' ').toStdString();
}

TEST_F(CaseListWeb, Screenshot)
{
    QDir().mkpath(RIVELA_SCREENS_DIR);
    // Not blank: the page's table and text draw more than one colour, once the engine's
    // surface has reached the screen (on a busy machine, a while after the page loaded).
    QImage shot;
    const auto colours = [&] {
        QSet<QRgb> seen;
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    const bool drawn = qtwait::WaitFor([&] {
        shot = g->window->screen()->grabWindow(g->window->winId()).toImage();
        return colours() > 3;
    });
    ASSERT_TRUE(shot.save(QStringLiteral(RIVELA_SCREENS_DIR "/caselist.png")));
    EXPECT_TRUE(drawn) << colours() << " colours";
}

// What the hostile page of the second origin reported, by what it tried: from=frame
// (inside the case list) or from=top (the whole page).
QMap<QString, QString> HostileReports(const QString& from, const standin::Server* server = nullptr)
{
    QMap<QString, QString> out;
    for (const auto& line : (server ? server : g->world->server.get())->Log()) {
        const QString text = QString::fromStdString(line);
        if (!text.startsWith("GET /hostile/report?"))
            continue;
        QMap<QString, QString> fields;
        for (const QString& pair : text.section('?', 1).split('&'))
            fields.insert(pair.section('=', 0, 0), pair.section('=', 1));
        if (fields.value("from") == from)
            out.insert(fields.value("what"), QUrl::fromPercentEncoding(fields.value("value").toUtf8()));
    }
    return out;
}

// Clicks the page's link to the second origin and waits until that navigation has ended,
// let through or refused (a refused one ends as a stopped load).
::testing::AssertionResult FollowHostileLink()
{
    const int before = g->loads;
    Js("document.getElementById('hostileLink').click()");
    return qtwait::WaitFor([&] { return g->loads > before; });
}

// Waits until the cookie store has carried out every call made to it so far: it takes
// its calls in order, so a cookie set now is added after them.
::testing::AssertionResult CookieStoreCaughtUp(QWebEngineCookieStore& store)
{
    const QUrl elsewhere(QStringLiteral("http://127.0.0.2/")); // a host no page of the tests visits
    QNetworkCookie marker("rivelaStoreCaughtUp", "1");
    marker.setPath("/");
    bool added = false;
    QObject waiting; // the connection ends with this function
    QObject::connect(&store, &QWebEngineCookieStore::cookieAdded, &waiting,
                     [&](const QNetworkCookie& cookie) { added = added || cookie.name() == marker.name(); });
    store.setCookie(marker, elsewhere);
    const ::testing::AssertionResult caughtUp = qtwait::WaitFor([&] { return added; });
    store.deleteCookie(marker, elsewhere);
    return caughtUp;
}

// A second origin (the stand-in under the name localhost) asks the bridge for a local
// picture and to cancel a CBCT upload, from a frame inside the case list and from the
// top once the page goes there: it gets nothing, the page may not go there unless it
// is a service host, and the case list's own prompt still answers.
TEST_F(CaseListWeb, AnotherOriginGetsNothingFromTheBridge)
{
    const QString pic = g->world->caseDir + "/pic.png";
    g->world->server->SetHostilePage(pic.toStdString());
    auto& cookies = platform::CookieStorage::Shared();
    ASSERT_TRUE(cookies.SetCookie(platform::TicketCookie("TGT-secret", "127.0.0.1")));
    Load(QUrl(g->world->Domain()));
    const QString pageCookies = Js("document.cookie").toString();
    EXPECT_TRUE(pageCookies.contains("exactHost=1")) << pageCookies.toStdString();
    EXPECT_FALSE(pageCookies.contains("TGT-secret")) << pageCookies.toStdString();

    // The frame.
    ASSERT_TRUE(qtwait::WaitFor([] { return HostileReports("frame").size() >= 5; }));
    QMap<QString, QString> frame = HostileReports("frame");
    EXPECT_EQ(frame.value("prompt"), "null");
    EXPECT_EQ(frame.value("webkit"), "undefined");
    EXPECT_EQ(frame.value("parent"), "blocked");

    // The top: the page is not let go to an origin that is no service host.
    ASSERT_TRUE(FollowHostileLink());
    EXPECT_TRUE(Js("location.href").toString().startsWith(g->world->Domain()));
    EXPECT_TRUE(HostileReports("top").isEmpty());

    // Nor to that host on a port other than the service host's: the page stays and
    // gets none of the host's cookies.
    const int port = QUrl(g->world->Domain()).port();
    platform::SetServiceHosts("test-login", {QStringLiteral("localhost:%1").arg(port + 1), "localhost"});
    QNetworkCookie loginCookie("loginHostOnly", "1");
    loginCookie.setDomain("localhost");
    loginCookie.setPath("/");
    ASSERT_TRUE(cookies.SetCookie(loginCookie));
    QStringList copied;
    QObject recording; // a test that stops early leaves no recorder behind
    QWebEngineCookieStore* store = g->controller->page()->profile()->cookieStore();
    const auto added = QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &recording,
                                        [&](const QNetworkCookie& k) { copied << QString::fromUtf8(k.name()); });
    ASSERT_TRUE(FollowHostileLink());
    EXPECT_TRUE(Js("location.href").toString().startsWith(g->world->Domain()));
    EXPECT_TRUE(HostileReports("top").isEmpty());
    ASSERT_TRUE(CookieStoreCaughtUp(*store)); // a cookie copied for the refused load is in by now
    EXPECT_FALSE(copied.contains("loginHostOnly")) << copied.join(' ').toStdString();

    // A service host of another origin (a login host, say), its port and all, is passed
    // through with its host's cookies, but without the bridge.
    platform::SetServiceHosts("test-login", {QStringLiteral("localhost:%1").arg(port)});
    ASSERT_TRUE(FollowHostileLink());
    ASSERT_TRUE(qtwait::WaitFor([] { return HostileReports("top").size() >= 5; }));
    const QMap<QString, QString> top = HostileReports("top");
    EXPECT_EQ(top.value("channel"), "sent"); // the channel's own protocol, spoken by hand
    EXPECT_EQ(top.value("prompt"), "null");
    EXPECT_EQ(top.value("webkit"), "undefined");
    EXPECT_TRUE(qtwait::WaitFor([&] { return copied.contains("loginHostOnly"); })) << copied.join(' ').toStdString();
    QObject::disconnect(added);
    cookies.DeleteCookie(loginCookie);

    // Nothing was fetched, opened or cancelled on their word.
    EXPECT_FALSE(g->world->Logged("GET /rvmds/cbct/acquireAccess"));
    EXPECT_TRUE(g->delegate.calls.isEmpty());
    EXPECT_TRUE(g->world->alerts.isEmpty());

    // The control: back on the case list, its own top frame is answered.
    platform::SetServiceHosts("test-login", {});
    g->world->server->SetHostilePage({});
    cookies.DeleteCookie(platform::TicketCookie("", "127.0.0.1"));
    Load(QUrl(g->world->Domain()));
    const QString answer = Js(QStringLiteral("prompt(JSON.stringify({path: '/rivela/GetSmallPic', value: {picPath: %1, onlySmall: 'Y'}}), '')")
                                  .arg(pagetext::ScriptLiteral(pic))).toString();
    EXPECT_EQ(QJsonDocument::fromJson(answer.toUtf8()).object().value("status").toString(), "200") << answer.toStdString();
}

// Frames inside the case list: one on the case list's host (a second stand-in, so another
// origin) and one on another host. Each navigation of each frame puts "enabledUploadCBCT"
// and the application's cookies of the frame's host into the page, never the ticket; the
// bridge answers neither frame.
TEST_F(CaseListWeb, EveryFrameNavigationGetsItsHostsCookiesButNoBridge)
{
    const QString pic = g->world->caseDir + "/pic.png";
    standin::Server second(g->world->caseDir.toStdString());
    ASSERT_GT(second.Start(), 0);
    second.SetHostilePage(pic.toStdString());
    g->world->server->SetHostilePage(pic.toStdString());
    QUrl sameHost(QString::fromStdString(second.Domain()));
    sameHost.setPath("/hostile");
    const QUrl otherHost(QString::fromStdString(g->world->server->HostileAddress()));
    ASSERT_EQ(sameHost.host(), QUrl(g->world->Domain()).host());
    ASSERT_NE(otherHost.host(), sameHost.host());

    auto& cookies = platform::CookieStorage::Shared();
    QNetworkCookie elsewhere("otherHost", "1");
    elsewhere.setDomain(otherHost.host());
    elsewhere.setPath("/");
    ASSERT_TRUE(cookies.SetCookie(elsewhere));
    ASSERT_TRUE(cookies.SetCookie(platform::TicketCookie("TGT-secret", sameHost.host())));

    // What goes into the page's cookie store, by name and domain.
    QWebEngineCookieStore* store = g->controller->page()->profile()->cookieStore();
    QStringList added;
    QObject recording; // a test that stops early leaves no recorder behind
    const auto recorder = QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &recording, [&](const QNetworkCookie& k) {
        added << QString::fromUtf8(k.name()) + '@' + k.domain().section(':', 0, 0);
    });

    struct Frame {
        const char* name;
        QUrl url;
        const char* hostCookie; // the application's cookie of the frame's host
        const standin::Server* reports;
    };
    const Frame frames[] = {
        {"the case list's host", sameHost, "exactHost", &second},
        {"another host", otherHost, "otherHost", g->world->server.get()},
    };
    for (const Frame& frame : frames) {
        for (int load = 0; load < 2; ++load) {
            SCOPED_TRACE(std::string(frame.name) + (load ? ", again" : ""));
            // Emptied first, so only this navigation can put the cookies back.
            store->deleteAllCookies();
            ASSERT_TRUE(CookieStoreCaughtUp(*store));
            added.clear();
            g->world->server->Reset();
            g->world->server->SetHostilePage(pic.toStdString());
            second.Reset();
            second.SetHostilePage(pic.toStdString());
            Js(QStringLiteral("(function(){var f=document.getElementById('probeFrame');"
                              "if(!f){f=document.createElement('iframe');f.id='probeFrame';document.body.appendChild(f);}"
                              "f.src=%1;})()")
                   .arg(pagetext::ScriptLiteral(frame.url.toString() + QStringLiteral("?load=%1").arg(load))));
            const QString host = frame.url.host();
            const QString upload = "enabledUploadCBCT@" + host;
            const QString own = QString::fromLatin1(frame.hostCookie) + '@' + host;
            EXPECT_TRUE(qtwait::WaitFor([&] { return added.contains(upload) && added.contains(own); }))
                << added.join(' ').toStdString();
            ASSERT_TRUE(qtwait::WaitFor([&] { return HostileReports("frame", frame.reports).size() >= 5; }));
            const QMap<QString, QString> got = HostileReports("frame", frame.reports);
            EXPECT_EQ(got.value("prompt"), "null");
            EXPECT_EQ(got.value("webkit"), "undefined");
            EXPECT_EQ(got.value("parent"), "blocked");
            EXPECT_FALSE(got.value("cookie").contains("TGT-secret")) << got.value("cookie").toStdString();
            if (host == sameHost.host()) { // same site: the frame's scripts see them
                EXPECT_TRUE(got.value("cookie").contains("enabledUploadCBCT=true")) << got.value("cookie").toStdString();
            }
            for (const QString& name : added)
                EXPECT_FALSE(name.startsWith(QLatin1String(platform::kTicketCookieName) + '@')) << name.toStdString();
        }
    }
    QObject::disconnect(recorder);
    EXPECT_FALSE(g->world->Logged("GET /rvmds/cbct/acquireAccess"));
    for (const auto& line : second.Log())
        EXPECT_NE(line.rfind("GET /rvmds/cbct/acquireAccess", 0), 0u) << line;
    EXPECT_TRUE(g->delegate.calls.isEmpty());
    EXPECT_TRUE(g->world->alerts.isEmpty());

    // The control: the case list's own top frame is still answered, and its cookies are back.
    Js("document.getElementById('probeFrame').remove()");
    cookies.DeleteCookie(elsewhere);
    cookies.DeleteCookie(platform::TicketCookie("", sameHost.host()));
    g->world->server->SetHostilePage({});
    Load(QUrl(g->world->Domain()));
    const QString pageCookies = Js("document.cookie").toString();
    EXPECT_TRUE(pageCookies.contains("exactHost=1")) << pageCookies.toStdString();
    EXPECT_FALSE(pageCookies.contains("TGT-secret")) << pageCookies.toStdString();
    const QString answer = Js(QStringLiteral("prompt(JSON.stringify({path: '/rivela/GetSmallPic', value: {picPath: %1, onlySmall: 'Y'}}), '')")
                                  .arg(pagetext::ScriptLiteral(pic))).toString();
    EXPECT_EQ(QJsonDocument::fromJson(answer.toUtf8()).object().value("status").toString(), "200") << answer.toStdString();
    second.Stop();
}

// The portal replaced with a page that posts while its channel is not up yet.
TEST_F(CaseListWeb, AMessagePostedBeforeTheChannelIsUpArrives)
{
    const int before = g->loads;
    g->controller->page()->setHtml(
        "<html><body><script>window.webkit.messageHandlers.ExecuteRivelaCommand.postMessage("
        "{function: 'jsView3DFile', oneFormJson: {caseId: 7001, caseNo: 'RV2024-0001'}});</script></body></html>",
        QUrl(g->world->Domain() + "/early"));
    ASSERT_TRUE(qtwait::WaitFor([&] { return g->loads > before; }));
    ASSERT_TRUE(qtwait::WaitFor([] { return g->delegate.calls.size() == 1; }));
    EXPECT_EQ(g->delegate.calls[0].second->patientName, "王晓明");
}

// The page's process killed under it: the tab says so, and the next load brings the
// page back in a new process.
TEST_F(CaseListWeb, APageProcessThatEndsLeavesAMessageUntilTheNextLoad)
{
    const qint64 pid = g->controller->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(qtwait::WaitFor(
        [] { return g->controller->engineMessage() && g->controller->engineMessage()->isVisible(); }));
    EXPECT_FALSE(g->controller->webView()->isVisible());
    const auto* reason = g->controller->engineMessage()->findChild<QLabel*>(QStringLiteral("reason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->text().contains(QStringLiteral("进程"))) << reason->text().toStdString();
    EXPECT_TRUE(qtwait::WaitFor([] { return screens::InkPixels(g->window->grab().toImage()) > 500; }));
    EXPECT_GT(screens::InkPixels(screens::Save(*g->window, QStringLiteral("caselist-page-ended"))), 500);

    Load(QUrl(g->world->Domain()));
    EXPECT_FALSE(g->controller->engineMessage()->isVisible());
    EXPECT_TRUE(g->controller->webView()->isVisible());
    EXPECT_NE(g->controller->page()->renderProcessPid(), pid);
}
