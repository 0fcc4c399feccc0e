// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting while the document manager waits for a case file or reads it. Quitting ends
// the event loop for good, so each row runs in a child process that quits as rivela
// does: the loop ends, running transfers end as cancelled, and the program returns from
// main.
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
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace designtest;

namespace {

constexpr char kRowVariable[] = "RIVELA_QUIT_DOWNLOAD_ROW";
constexpr char kModelFile[] = "/files/demo-model.zip";

// Set by the open's task, which may outlive the row's frame.
std::atomic<bool> g_answered{false};
// The model's read, held until the loop has ended (the row "read-held-at-the-quit").
std::mutex g_readMutex;
std::condition_variable g_readMoved;
bool g_readArrived = false;
bool g_readReleased = false;

void RunRow(const QByteArray& row)
{
    RVModelManager::shared().ResetForTests();
    ResetStandin();
    // Far beyond the parent's bound: only the quit can end the wait in time.
    RVTimeouts().transferMs = 2 * qtchild::kBoundMs;
    if (row == "answer-never-comes")
        HangOnce(kModelFile, 0);
    const bool holdRead = row == "read-held-at-the-quit";
    if (holdRead)
        RivelaDoc::SetStageHookForTests([](std::string_view stage) {
            if (stage != "read")
                return;
            std::unique_lock lock(g_readMutex);
            g_readArrived = true;
            g_readMoved.wait(lock, [] { return g_readReleased; });
        });
    const auto info = Case(kRVModelDigital, 7001, "demo-model.zip");
    // On the global queue, as the design window opens a case.
    // The design window's flag, set when its tab closes (at the quit, after the loop).
    const auto gone = std::make_shared<std::atomic_bool>(false);
    platform::AsyncGlobal([info, gone] {
        const unsigned result = RVModelManager::shared().openDocumentWithFileURL(info->openURL, nullptr, info, gone);
        std::printf("open answered %u at %lld\n", result, (long long)QDateTime::currentMSecsSinceEpoch());
        std::fflush(stdout);
        g_answered = true;
    });
    // Quit once the row's moment has come: the service holds the file, or (the control)
    // the open has ended.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (holdRead) {
            std::lock_guard lock(g_readMutex);
            if (!g_readArrived)
                return;
        } else if (row == "answer-never-comes" ? CountRequests(std::string("GET /rvmds") + kModelFile) == 0
                                               : !g_answered.load()) {
            return;
        }
        poll.stop();
        std::printf("quit at %lld\n", (long long)QDateTime::currentMSecsSinceEpoch());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll.start(20);
    QApplication::exec();
    if (holdRead) {
        // The read goes on past the quit and ends before the tab has closed.
        {
            std::lock_guard lock(g_readMutex);
            g_readReleased = true;
        }
        g_readMoved.notify_all();
        while (!g_answered.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::printf("document after the quit: %s\n", RVModelManager::shared().currentDocument() ? "kept" : "none");
        std::fflush(stdout);
        gone->store(true);
        RivelaDoc::SetStageHookForTests({});
    }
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
// before the quit. A model read when the loop ends is never installed: once it is read
// no document is current, and the open answers 4.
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
    } rows[] = {{"answer-never-comes", "open answered 4 ", true},
                {"answer-comes-first", "open answered 0 ", false},
                {"read-held-at-the-quit", "open answered 4 ", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const qtchild::Outcome child = qtchild::RunSelf("QuitDuringDownload.*", kRowVariable, r.name);
        ASSERT_TRUE(child.ended) << "still running after " << child.elapsedMs << " ms:\n" << child.output.constData();
        EXPECT_TRUE(child.clean) << child.output.constData();
        EXPECT_TRUE(child.output.contains(r.answered)) << child.output.constData();
        const qint64 answered = Stamp(child.output, "open answered \\d+ at (\\d+)");
        const qint64 quit = Stamp(child.output, "quit at (\\d+)");
        ASSERT_GT(answered, 0) << child.output.constData();
        ASSERT_GT(quit, 0) << child.output.constData();
        // The wait's own end lies past the bound: a child that ended had it ended by the quit.
        if (r.afterTheQuit) {
            EXPECT_GE(answered, quit) << "answered before the quit";
        } else {
            EXPECT_LE(answered, quit);
        }
        if (child.output.contains("document after the quit")) {
            EXPECT_TRUE(child.output.contains("document after the quit: none")) << child.output.constData();
        }
        std::printf("%s: ended after %lld ms\n", r.name, (long long)child.elapsedMs);
    }
}
