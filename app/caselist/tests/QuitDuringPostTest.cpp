// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting while the page's zipped "FilePost" waits for the service. Quitting ends the
// event loop for good, so each row runs in a child process that quits as rivela does:
// the loop ends, the delegate's quit step ends the transfers, and main returns.
#include "CaseListFixtures.h"

#include "app/caselist/PageText.h"
#include "app/platform/Dispatch.h"
#include "app/shell/window/RivelaApp.h"
#include "testing/QtChild.h"

#include <QApplication>
#include <QJsonArray>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace caselisttest;

namespace {

constexpr char kRowVariable[] = "RIVELA_QUIT_POST_ROW";
constexpr char kUpload[] = "/resourceFile/uploadFile.htm";

// One row in this process: prints what the page was told and what the post left.
void RunRow(const QByteArray& row)
{
    RivelaApp delegate;
    World world;
    // Far beyond the parent's bound: only the quit can end the held post in time.
    RVTimeouts().transferMs = 2 * qtchild::kBoundMs;
    // The work queues watch the loop from their first use on, long before any quit in
    // the program: answers that come after its end are dropped, not queued.
    platform::AsyncOnGui([] {});
    // A temporary folder of this row's own: whatever is left in it, this post left.
    const QString runtime = world.root.filePath("run");
    QDir().mkpath(runtime);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString temp = QvUtilityObj::getTempFolder();
    QWidget host;
    ExecuteJSCommandHandle::shared().setWebView([](const QString&) {}, &host);
    const QString scan = world.root.filePath("scan.stl");
    ASSERT_TRUE(WriteBytes(scan, "solid scan"));
    world.panelAnswers << QStringList{scan};
    if (row == "reply-held") {
        standin::Fault hang;
        hang.hang = true;
        world.server->SetFault(kUpload, hang);
    }
    const QJsonObject record{{"bizId", 4711}, {"fileType", 1041}, {"fileName", "scan"}};
    bool answered = false;
    ExecuteJSCommandHandle::shared().executeCommand(
        pagetext::Json({{"path", "/rivela/FilePost"},
                        {"value", QJsonObject{{"formData", QJsonArray{QJsonObject{{"value", pagetext::Json(record)}}}},
                                              {"uploadUrl", world.Domain() + kUpload},
                                              {"needZip", true},
                                              {"limitFileType", "*.stl;"}}}}),
        [&answered](bool, const QString&) { answered = true; },
        RVPageAsker{std::make_shared<std::atomic_bool>(false)});
    // Quit once the row's moment has come: the service holds the post, or (the control)
    // the post has been answered.
    bool archived = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (row == "reply-held" && world.Logged(std::string("POST /rvmds") + kUpload)) {
            archived = !QDir(temp).entryList({"post-*"}, QDir::Dirs).isEmpty();
            QCoreApplication::quit();
        } else if (row == "answered-first" && answered) {
            QCoreApplication::quit();
        }
    });
    poll.start(20);
    QApplication::exec();
    poll.stop();
    delegate.applicationWillTerminate();

    QStringList left = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    std::printf("answered: %s\narchived while out: %s\nleft in the temporary folder: [%s]\n", answered ? "yes" : "no",
                archived ? "yes" : "no", qPrintable(left.join(' ')));
    std::fflush(stdout);
    ExecuteJSCommandHandle::shared().setWebView({}, nullptr);
}

} // namespace

// Whichever way the post ends, quitting included, its archive goes with it.
TEST(QuitDuringPost, TheArchiveGoesWithThePostAndTheProcessEnds)
{
    if (const QByteArray row = qgetenv(kRowVariable); !row.isEmpty()) {
        RunRow(row);
        return;
    }
    struct Row {
        const char* name;
        const char* printed;
    } rows[] = {
        {"reply-held", "answered: no\narchived while out: yes\nleft in the temporary folder: []\n"},
        {"answered-first", "answered: yes\narchived while out: no\nleft in the temporary folder: []\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qtchild::Outcome child = qtchild::RunSelf("QuitDuringPost.*", kRowVariable, r.name);
        ASSERT_TRUE(child.ended) << "still running after " << child.elapsedMs << " ms:\n" << child.output.constData();
        EXPECT_TRUE(child.clean) << child.output.constData();
        EXPECT_TRUE(child.output.contains(r.printed)) << child.output.constData();
    }
}
