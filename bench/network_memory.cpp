// SPDX-License-Identifier: GPL-3.0-or-later
// The process's memory while a 1 GiB file is uploaded and while a 1 GiB reply is
// refused, through the case-service client and the request engine, beside the file's
// size. A raw server on 127.0.0.1 reads the upload and discards it, or sends the reply
// (with its length announced, or without a length until the client goes). The figure
// that matters is rise_MiB: the peak resident size above the size before the request
// (goal: under 64 MiB whatever the size).
#include "bench/BenchLoopback.h"
#include "bench/BenchMain.h"
#include "app/service/QVNetworkAgent.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/RVReplyLimits.h"
#include "bench/BenchMemory.h"
#include "core/base/QvProcessHeap.h"
#include "testing/RawReplyServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr qint64 kBytes = qint64(1) << 30;
constexpr double kMiB = 1024.0 * 1024.0;
QString g_upload; // a 1 GiB file

using benchmemory::ResetPeak;
using benchmemory::StatusKb;

// Runs one request per iteration and reports the peak resident size and its rise.
template <typename Start> void Measure(benchmark::State& state, Start start)
{
    long peakKb = 0, riseKb = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        bool done = false;
        start(done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const long peak = StatusKb("VmHWM:");
        peakKb = std::max(peakKb, peak);
        riseKb = std::max(riseKb, peak - before);
    }
    state.counters["size_MiB"] = double(kBytes) / kMiB;
    state.counters["peak_MiB"] = double(peakKb) / 1024.0;
    state.counters["rise_MiB"] = double(riseKb) / 1024.0;
}

void BM_ClientUpload(benchmark::State& state)
{
    testing_http::RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n", 2,
                                        false, "{}");
    server.ReadRequestBodies();
    bool ok = true;
    Measure(state, [&](bool& done) {
        RVNetworkClient::uploadFileWihtURL(
            QString::fromStdString(server.Url("/upload")), "scan.bin", {{"bizId", 1}}, RVUploadFile(g_upload), nullptr,
            [&](const QJsonValue&) { done = true; },
            [&](const QString&) { ok = false, done = true; });
    });
    if (!ok || server.Received() < kBytes * state.iterations())
        state.SkipWithError("the upload did not arrive whole");
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// A JSON reply of 1 GiB, announced or not: refused at its limit either way.
void ClientRefusal(benchmark::State& state, bool announced)
{
    const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n") +
                             (announced ? "Content-Length: " + std::to_string(kBytes) + "\r\n" : "Connection: close\r\n");
    testing_http::RawReplyServer server(head, kBytes);
    QString error;
    Measure(state, [&](bool& done) {
        RVNetworkClient::shared().requestWithURL(
            QString::fromStdString(server.Url("/json")), 1, {}, nullptr, [&](const QJsonValue&) { done = true; },
            [&](const QString& e) { error = e, done = true; });
    });
    if (error != RVReplyTooLargeMessage(RVReplyLimit(RVReplyKind::Json)))
        state.SkipWithError("the reply was not refused at its limit");
    state.counters["sent_MiB"] = double(server.Sent()) / kMiB / double(state.iterations());
}

void BM_ClientRefusesAnAnnouncedReply(benchmark::State& state) { ClientRefusal(state, true); }
void BM_ClientRefusesAnUnannouncedReply(benchmark::State& state) { ClientRefusal(state, false); }

void BM_EngineRefusesAnUnannouncedReply(benchmark::State& state)
{
    testing_http::RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n",
                                        kBytes);
    qint64 code = 0;
    Measure(state, [&](bool& done) {
        QVNetworkAgent::sharedInstance().requestDataWithURLString(
            QString::fromStdString(server.Url("/json")), 0, {}, false,
            [&](const QVTaskPtr&, const QByteArray&) { done = true; },
            [&](const QVTaskPtr&, const QVErrorOpt& e) { code = e ? e->code : 0, done = true; });
    });
    if (code != kQVURLErrorDataLengthExceedsMaximum)
        state.SkipWithError("the reply was not refused at its limit");
    state.counters["sent_MiB"] = double(server.Sent()) / kMiB / double(state.iterations());
}

BENCHMARK(BM_ClientUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ClientRefusesAnAnnouncedReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ClientRefusesAnUnannouncedReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineRefusesAnUnannouncedReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    // The application's heap settings, so that the peaks are the application's.
    qvbase::ConfigureProcessHeap(argv);
    QTemporaryDir home;
    // A sparse file: its size is what the upload reads, not what the disk holds.
    g_upload = home.filePath("scan.bin");
    if (QFile file(g_upload); !file.open(QIODevice::WriteOnly) || !file.resize(kBytes)) {
        std::fprintf(stderr, "cannot make the 1 GiB file\n");
        return 1;
    }
    benchmain::ServeFromLoopback();
    QCoreApplication app(argc, argv);
    return benchmain::RunAll(argc, argv);
}
