// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting while the page's synchronisation is under way. Quitting ends the event loop
// for good, so each row runs in a child process that quits as rivela does: the loop
// ends, the delegate's quit step runs, and the program returns from main.
#include "CaseListFixtures.h"

#include "app/caselist/PageText.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "app/shell/window/RivelaApp.h"
#include "testing/QtChild.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace caselisttest;

namespace {

constexpr char kRowVariable[] = "RIVELA_QUIT_SYNC_ROW";
constexpr char kFileList[] = "/recvAndDataReview/getSyncFileByMedicalCaseId.htm";

// One row in this process: prints what the page and the folder saw, for the parent.
void RunRow(const QByteArray& row)
{
    RivelaApp delegate;
    World world;
    // Far beyond the parent's bound: only the quit can end a held request in time.
    RVTimeouts().transferMs = 2 * qtchild::kBoundMs;
    QWidget host;
    QStringList scripts;
    ExecuteJSCommandHandle::shared().setWebView([&scripts](const QString& s) { scripts << s; }, &host);
    const QString root = world.root.filePath("sync");
    const QString folder = root + "/202403/RV2024-0002/P24030701";
    ASSERT_TRUE(WriteBytes(folder + "/demo-model.zip", "older"));
    world.panelAnswers << QStringList{root};
    standin::Fault hang;
    hang.hang = true;
    if (row == "file-list-never-answers" || row == "case-list-gone-first")
        world.server->SetFault(kFileList, hang);
    else if (row == "file-never-answers")
        world.server->SetFault("/files/demo-model.zip", hang);

    auto gone = std::make_shared<std::atomic_bool>(false);
    bool answered = false;
    ExecuteJSCommandHandle::shared().executeCommand(
        pagetext::Json(QJsonObject{{"path", "/rivela/FileSynchronization"}, {"value", "RV2024-0002"}}),
        [&answered](bool, const QString&) { answered = true; }, RVPageAsker{gone});
    // Quit once the row's moment has come: the service holds the request, or (the
    // control) the synchronisation has ended.
    QTimer poll;
    QElapsedTimer held;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool waiting = row == "file-never-answers" ? world.Logged("GET /rvmds/files/demo-model.zip")
                                                         : world.Logged(std::string("GET /rvmds") + kFileList);
        if (row == "sync-ends-first") {
            if (answered && ExecuteJSCommandHandle::shared().indicator()->displayCount() == 0)
                QCoreApplication::quit();
            return;
        }
        if (!waiting)
            return;
        if (!held.isValid())
            held.start();
        if (row == "case-list-gone-first")
            gone->store(true);
        if (held.elapsed() >= 500)
            QCoreApplication::quit();
    });
    poll.start(20);
    QApplication::exec();
    poll.stop();
    delegate.applicationWillTerminate();

    const QStringList parts = QDir(folder).entryList({QStringLiteral(".download-*")}, QDir::Files | QDir::Hidden);
    std::printf("answered: %s\npage told: %s\nolder file: %s\npart files: %d\n", answered ? "yes" : "no",
                scripts.contains(QStringLiteral("syncFile('1')")) ? "yes" : "no",
                ReadBytes(folder + "/demo-model.zip") == "older" ? "kept" : "replaced", int(parts.size()));
    std::fflush(stdout);
    ExecuteJSCommandHandle::shared().setWebView({}, nullptr);
}

} // namespace

// The process ends by itself within the bound, whatever the synchronisation waited for;
// a synchronisation cut off tells the page nothing and leaves the older file as it was.
// The control runs to its end before the quit: the page is told, the file replaced.
TEST(QuitDuringSync, TheProcessEndsAndThePageIsToldOnlyByASynchronisationThatEnded)
{
    if (const QByteArray row = qgetenv(kRowVariable); !row.isEmpty()) {
        RunRow(row);
        return; // the rest happens as the application object goes
    }
    struct Row {
        const char* name;
        const char* printed;
    } rows[] = {
        {"file-list-never-answers", "answered: no\npage told: no\nolder file: kept\npart files: 0\n"},
        {"case-list-gone-first", "page told: no\nolder file: kept\npart files: 0\n"},
        {"file-never-answers", "answered: no\npage told: no\nolder file: kept\npart files: 0\n"},
        {"sync-ends-first", "answered: yes\npage told: yes\nolder file: replaced\npart files: 0\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qtchild::Outcome child = qtchild::RunSelf("QuitDuringSync.*", kRowVariable, r.name);
        ASSERT_TRUE(child.ended) << "still running after " << child.elapsedMs << " ms:\n" << child.output.constData();
        EXPECT_TRUE(child.clean) << child.output.constData();
        EXPECT_TRUE(child.output.contains(r.printed)) << child.output.constData();
        std::printf("%s: ended after %lld ms\n", r.name, (long long)child.elapsedMs);
    }
}
