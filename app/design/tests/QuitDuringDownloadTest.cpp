// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting while the document manager waits for a case file. Quitting ends the event
// loop for good, so each row runs in a child process that quits as rivela does: the
// loop ends, running transfers end as cancelled, and the program returns from main.
#include "app/design/tests/DesignTestSupport.h"

#include "app/service/RVHttpTransfer.h"
#include "testing/QtChild.h"

#include <QApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

using namespace designtest;

namespace {

constexpr char kRowVariable[] = "RIVELA_QUIT_DOWNLOAD_ROW";
constexpr char kModelFile[] = "/files/demo-model.zip";

// Set by the open's task, which may outlive the row's frame.
std::atomic<bool> g_answered{false};

void RunRow(const QByteArray& row)
{
    RVModelManager::shared().ResetForTests();
    ResetStandin();
    // Far beyond the parent's bound: only the quit can end the wait in time.
    RVTimeouts().transferMs = 60000;
    if (row == "answer-never-comes")
        HangOnce(kModelFile, 0);
    const auto info = Case(kRVModelDigital, 7001, "demo-model.zip");
    // On the global queue, as the design window opens a case.
    platform::AsyncGlobal([info] {
        const unsigned result = RVModelManager::shared().openDocumentWithFileURL(info->openURL, nullptr, info);
        std::printf("open answered %u at %lld\n", result, (long long)QDateTime::currentMSecsSinceEpoch());
        std::fflush(stdout);
        g_answered = true;
    });
    // Quit once the row's moment has come: the service holds the file, or (the control)
    // the open has ended.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (row == "answer-never-comes" ? CountRequests(std::string("GET /rvmds") + kModelFile) == 0
                                        : !g_answered.load())
            return;
        poll.stop();
        std::printf("quit at %lld\n", (long long)QDateTime::currentMSecsSinceEpoch());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll.start(20);
    QApplication::exec();
    // rivela's quit step: transfers still running end now.
    (void)RVEndNetworkTransfers(std::chrono::milliseconds(3000));
}

qint64 Stamp(const QByteArray& output, const char* pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

// A download whose answer can no longer reach the GUI thread ends its wait at the quit,
// as a failed download (4), and the process ends by itself. The control opens the case
// before the quit.
TEST(QuitDuringDownload, TheWaitForACaseFileEndsWithTheQuit)
{
    if (const QByteArray row = qgetenv(kRowVariable); !row.isEmpty()) {
        RunRow(row);
        return; // the rest happens as the application object goes
    }
    const struct {
        const char* name;
        const char* answered;
        bool afterTheQuit;
    } rows[] = {{"answer-never-comes", "open answered 4 ", true}, {"answer-comes-first", "open answered 0 ", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const qtchild::Outcome child =
            qtchild::RunSelf("QuitDuringDownload.*", kRowVariable, r.name, 30000);
        ASSERT_TRUE(child.ended) << "still running after " << child.elapsedMs << " ms:\n" << child.output.constData();
        EXPECT_TRUE(child.clean) << child.output.constData();
        EXPECT_TRUE(child.output.contains(r.answered)) << child.output.constData();
        const qint64 answered = Stamp(child.output, "open answered \\d+ at (\\d+)");
        const qint64 quit = Stamp(child.output, "quit at (\\d+)");
        ASSERT_GT(answered, 0) << child.output.constData();
        ASSERT_GT(quit, 0) << child.output.constData();
        if (r.afterTheQuit) {
            EXPECT_GE(answered, quit) << "answered before the quit";
            EXPECT_LT(answered - quit, 2000) << "the wait outlived the quit";
        } else {
            EXPECT_LE(answered, quit);
        }
        std::printf("%s: ended after %lld ms\n", r.name, (long long)child.elapsedMs);
    }
}
