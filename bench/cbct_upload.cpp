// SPDX-License-Identifier: GPL-3.0-or-later
// A 200 MiB resumable upload to the stand-in on 127.0.0.1: our transfer (a signed-URL
// request and a 5 MiB PUT per part, the record saved after each) beside a minimal
// cpp-httplib client that asks for the same signed URLs and PUTs the same parts.
// "peak_MiB" is how far the process's peak resident memory rose during a run; the
// store drops the part bytes, so it is the client's (and the server's per-request
// buffer, the same for both).
#include "bench/BenchLoopback.h"
#include "bench/BenchMain.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/upload/RVUploadOSSFileHandle.h"
#include "tools/rivela-standin/Standin.h"
#include "tools/rivela-standin/StandinCbct.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <malloc.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 200 MiB is 209715200 bytes, exactly 40 parts of 5242880. BenchFile() writes whole chunks of
// kPart, so if kBytes were not a multiple of it the file would overshoot, fail the size check and
// be rewritten by each process.
constexpr qint64 kBytes = qint64(200) << 20;
constexpr qint64 kPart = 5242880;

standin::Server& Server()
{
    // The server is declared before the port so that the lambda finds it built. The lambda runs
    // once, on the first call, and turns on part discarding before a caller can get the reference.
    static standin::Server server(".");
    static const int port = [] {
        const int p = server.Start();
        server.Cbct().SetDiscardParts(true);
        return p;
    }();
    (void)port;
    return server;
}

const QString& BenchFile()
{
    // Made once per process and kept in the temp directory for later runs. A file of the right
    // size is reused without looking at its content, so changing the byte pattern below needs the
    // old file deleted.
    static const QString path = [] {
        const QString p = QDir::temp().filePath(QStringLiteral("rivela-cbct-bench-%1.bin").arg(kBytes));
        if (QFileInfo(p).size() != kBytes) {
            QFile f(p);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                std::abort();
            QByteArray chunk(kPart, Qt::Uninitialized);
            for (qint64 done = 0; done < kBytes; done += chunk.size()) {
                // The byte depends on the absolute offset, so the pattern runs on across chunks:
                // offset 8 gives 8 * 131 >> 3 = 131.
                for (qint64 i = 0; i < chunk.size(); ++i)
                    chunk[i] = char((done + i) * 131 >> 3);
                f.write(chunk);
            }
        }
        return p;
    }();
    return path;
}

// The key must include the colon. std::stol skips the padding after it and stops at the unit, so
// "VmRSS:   1234 kB" gives 1234; a key that is not found gives 0.
long StatusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// Resets the peak so that the next reading is this run's own.
long StartPeak()
{
    // The temporary stream is flushed and closed at the end of this statement, so the reset has
    // happened before the baseline is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKiB("VmRSS:");
}

double PeakRiseMiB(long startKiB)
{
    return double(StatusKiB("VmHWM:") - startKiB) / 1024.0;
}

std::string Target(const std::string& url)
{
    return url.substr(url.find('/', std::string("http://").size()));
}

struct Opened {
    std::string partUrl;
    std::string path;
    std::string uploadId;
};

// Two requests in a fixed order: the first reply carries the part URL, the path and the URL to
// start an upload; fetching that last one returns the upload id as a plain string in "data".
Opened Open(httplib::Client& client)
{
    const auto json = [&](const std::string& url) {
        const auto reply = client.Get(Target(url).c_str());
        return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object() : QJsonObject();
    };
    const QJsonObject data = json(Server().Cbct().AcquireAccessUrl("B1") + "&fileName=bench.zip")["data"].toObject();
    Opened o;
    o.partUrl = data["getMultipartUploadUrl"].toString().toStdString();
    o.path = data["path"].toString().toStdString();
    o.uploadId = json(data["initUploadIdUrl"].toString().toStdString())["data"].toString().toStdString();
    return o;
}

void BM_ResumableUpload(benchmark::State& state)
{
    httplib::Client client("127.0.0.1", Server().Port());
    const auto base = RVOSSFile::fileWithPath(BenchFile());
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Opened o = Open(client);
        // Each iteration gets its own copy, so the path and id set below belong to one upload and
        // base stays as loaded.
        auto record = std::make_shared<RVOSSFile>(*base);
        record->uploadPath = QString::fromStdString(o.path);
        record->uploadId = QString::fromStdString(o.uploadId);
        auto helper = RVOSSFileHelper::createIn(QDir::temp().filePath("rivela-bench-records"), QStringLiteral("bench"));
        auto handle = std::make_shared<RVUploadOSSFileHandle>();
        handle->uploadPath = record->uploadPath;
        // 0 means still running, 1 success and -1 failure. The callback holds a reference to this
        // local, so the iteration must not end before it has run.
        std::atomic<int> result{0};
        handle->callback = [&](bool ok) { result = ok ? 1 : -1; };
        const long start = StartPeak();
        state.ResumeTiming();
        handle->uploadFile(record, QString::fromStdString(o.partUrl), QStringLiteral("bench"), helper);
        // Keeps this thread's Qt events moving while the upload runs. processEvents returns early
        // when nothing is pending, so 5 ms is a ceiling per pass and not a wait.
        while (result == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peak = std::max(peak, PeakRiseMiB(start));
        if (result != 1)
            state.SkipWithError("upload failed");
    }
    state.counters["peak_MiB"] = peak;
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_HttplibParts(benchmark::State& state)
{
    httplib::Client client("127.0.0.1", Server().Port());
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Opened o = Open(client);
        const long start = StartPeak();
        state.ResumeTiming();
        std::ifstream in(BenchFile().toStdString(), std::ios::binary);
        // One buffer serves all the parts, so this client holds a single part of file data at a
        // time.
        std::string part(kPart, '\0');
        bool ok = true;
        // Part numbers start at 1. With 40 full parts the stream is still good after the last one,
        // so a 41st read gets 0 bytes and leaves through the break; a short last part would be
        // sent first and then end the loop.
        for (int n = 1; ok && in; ++n) {
            in.read(part.data(), kPart);
            const auto got = in.gcount();
            if (got <= 0)
                break;
            const auto signedReply = client.Get(
                (Target(o.partUrl) + "&partNumber=" + std::to_string(n) + "&uploadId=" + o.uploadId).c_str());
            const QJsonObject data =
                QJsonDocument::fromJson(QByteArray::fromStdString(signedReply ? signedReply->body : "")).object()["data"].toObject();
            httplib::Headers headers{{"path", o.path}};
            const QJsonObject map = data["uploadMap"].toObject();
            // The signed reply names headers that go with the PUT; they are passed on as given,
            // next to the path.
            for (auto it = map.begin(); it != map.end(); ++it)
                headers.emplace(it.key().toStdString(), it.value().toString().toStdString());
            const auto put = client.Put(Target(data["signedUrlUpload"].toString().toStdString()).c_str(), headers,
                                        part.data(), size_t(got), "application/octet-stream");
            // A missing reply, another status or no Etag ends the loop and marks the run as
            // failed.
            ok = put && put->status == 200 && put->has_header("Etag");
        }
        peak = std::max(peak, PeakRiseMiB(start));
        if (!ok)
            state.SkipWithError("upload failed");
    }
    state.counters["peak_MiB"] = peak;
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

// Wall time is used because the main thread's CPU time would not cover work done on other threads.
// The count is fixed at 3, so a benchmark moves 600 MiB.
BENCHMARK(BM_ResumableUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HttplibParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Large buffers straight from and back to the system, so the peak shows the bytes alive at
    // once rather than what glibc's arenas of many threads keep after use.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Lives until main returns, so the documents directory set from it exists for the whole run
    // and is removed afterwards. The variable is set before the application object and the
    // benchmarks can look it up.
    QTemporaryDir home;
    qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(home.path()));
    benchmain::ServeFromLoopback({Server().Port()});
    QCoreApplication app(argc, argv);
    return benchmain::RunAll(argc, argv);
}
