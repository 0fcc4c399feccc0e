// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-exchange bound ends a stalled or trickling peer, never a line that still
// flows: it is reckoned at a rate below any clinic's line, so that a 5 MiB part sent at
// 128 kbit/s goes through.
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVWholeExchangeBound.h"
#include "app/service/tests/NetTestSupport.h"
#include "testing/PacedServer.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

using testing_http::Pace;
using testing_http::PacedServer;

// 128 kbit/s.
constexpr qint64 kClinicLineBytesPerSecond = 16 * 1024;

// The bound leaves every size its time on a 128 kbit/s line, on top of the time to begin.
TEST(WholeExchangeBound, EverySizeHasItsTimeOnTheSlowestClinicLine)
{
    const struct Row {
        const char* what;
        qint64 bytes;
    } rows[] = {
        {"an answer only", 0},
        {"a small form", 4 * 1024},
        {"a 5 MiB part", 5 * 1024 * 1024},
        {"a 5 MiB part and a byte", 5 * 1024 * 1024 + 1},
        {"a picture of 64 MiB", qint64(64) << 20},
    };
    const long long start = RVWholeExchangeStartMs().load();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const long long onTheLine = (row.bytes + kRVAnswerBytes) * 1000 / kClinicLineBytesPerSecond;
        EXPECT_GT(RVWholeExchangeBound(row.bytes).count(), start + onTheLine);
    }
}

// A PUT whose body the peer reads at 128 kbit/s goes through however long it takes; one
// the peer stops reading ends at its bound. The idle bound is set past the test's guard.
TEST(WholeExchangeBound, APutThatFlowsAtTheSlowestClinicLineGoesThrough)
{
    const long long start = RVWholeExchangeStartMs().exchange(1000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const QByteArray body(96 * 1024, 'x'); // six seconds on the line
    const struct Row {
        const char* what;
        Pace pace;
        bool ok;
    } rows[] = {
        {"read at 128 kbit/s", {4 * 1024, std::chrono::milliseconds(250), -1}, true},
        {"read no further after 16 KiB", {4 * 1024, std::chrono::milliseconds(250), 16 * 1024}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PacedServer server(PacedServer::Side::Up, row.pace,
                           "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                           "Content-Length: 2\r\n",
                           "{}");
        ASSERT_GT(server.Port(), 0);
        RVHttpRequest put;
        put.method = "PUT";
        put.url = QUrl(QString::fromStdString(server.Url("/part")));
        put.body = body;
        put.timeout = std::chrono::hours(1);
        put.resourceTimeout = RVWholeExchangeBound(body.size());
        struct Result {
            std::mutex mutex;
            std::optional<RVHttpResponse> response;
            qint64 ms = 0;
        };
        auto result = std::make_shared<Result>();
        RVRunOnNetworkThread([put, result] {
            QElapsedTimer clock;
            clock.start();
            const RVHttpResponse r = RVPerformHttp(put);
            std::lock_guard lock(result->mutex);
            result->response = r;
            result->ms = clock.elapsed();
        });
        ASSERT_TRUE(nettest::WaitFor(
            [&] {
                std::lock_guard lock(result->mutex);
                return result->response.has_value();
            },
            120000));
        std::lock_guard lock(result->mutex);
        EXPECT_EQ(result->response->ok(), row.ok) << result->response->error.toStdString();
        if (row.ok) {
            EXPECT_GE(result->ms, 5000) << "it flowed at the line's pace";
        } else {
            EXPECT_GE(result->ms, put.resourceTimeout.count() * 9 / 10) << "it ended at its bound";
        }
        RVWaitForNetworkThreads();
    }
}

} // namespace
