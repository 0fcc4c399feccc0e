// SPDX-License-Identifier: GPL-3.0-or-later
// A 200 MiB download from the stand-in on 127.0.0.1: the case-service download into
// the cache folder beside curl (the program, its peak memory from the kernel) and a
// minimal cpp-httplib client writing the same file. The stand-in runs in a child
// process so that the in-process peaks are the client's alone. Each download's MD5 is
// compared with curl's.
#include "bench/BenchLoopback.h"
#include "bench/BenchMain.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/Digest.h"
#include "app/foundation/QvUtilityObj.h"
#include "bench/BenchMemory.h"
#include "core/base/QvProcessHeap.h"
#include "tools/rivela-standin/Standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// 200 << 20 is 209,715,200 bytes. The number is part of the request path and is also the file size
// Report demands, so both follow from this constant.
constexpr size_t kBytes = size_t(200) << 20;

// Set once in main before the benchmarks run; the URL and the httplib client both read it.
int g_port = -1;
double g_curlSeconds = 0; // mean time of curl's download, for the ratios
// Empty until BM_CurlDownload has finished, as when a filter leaves that benchmark out. Report
// then skips the comparison and the label drops its "= curl's" part.
QString g_curlMd5;

std::string BlobUrl()
{
    return "http://127.0.0.1:" + std::to_string(g_port) + "/rvmds/blob/" + std::to_string(kBytes);
}

QString CacheFile(const char* name)
{
    QDir().mkpath(QvUtilityObj::getAppCacheFolder());
    return QvUtilityObj::getAppCacheFolder() + u'/' + QLatin1String(name);
}

using benchmemory::ResetPeak;
using benchmemory::StatusKb;

constexpr double kMiB = 1024.0 * 1024.0;

// Turns the summed seconds and the largest kilobyte readings of a run into counters, then checks
// the file left by the last iteration. A negative riseKb means the rise was not measured, as for
// curl, which runs in its own process.
void Report(benchmark::State& state, double seconds, long peakKb, long riseKb, const QString& path)
{
    const double mean = seconds / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    state.counters["peak_MiB"] = double(peakKb) / 1024.0;
    if (riseKb >= 0)
        state.counters["rise_MiB"] = double(riseKb) / 1024.0;
    // Above 1 is faster than curl: with curl at 0.2 s and a mean of 0.4 s here the counter is 0.5.
    // Curl's own run gives 1, since its mean is stored before it reports.
    if (g_curlSeconds > 0)
        state.counters["speed_x_curl"] = g_curlSeconds / mean;
    const auto md5 = foundation::FileMd5Hex(path);
    if (QFile(path).size() != qint64(kBytes) || !md5 || (!g_curlMd5.isEmpty() && *md5 != g_curlMd5))
        state.SkipWithError("the downloaded file differs from curl's");
    else
        state.SetLabel("md5 " + md5->left(8).toStdString() + (g_curlMd5.isEmpty() ? "" : " = curl's"));
}

void BM_CurlDownload(benchmark::State& state)
{
    const std::string path = CacheFile("blob-curl.bin").toStdString();
    const std::string url = BlobUrl();
    double seconds = 0;
    long peakKb = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            // On success execlp does not return. _exit ends a child that could not start curl
            // without running the exit handlers and stdio flushes inherited from the benchmark;
            // 127 then reaches the parent as a failure.
            execlp("curl", "curl", "-s", "-f", "-o", path.c_str(), url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        // wait4 reaps this one child and hands back its resource usage, where Linux gives
        // ru_maxrss in kilobytes. With -f curl exits non-zero on an HTTP error status, so an error
        // page is not taken for a download.
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    // Both globals are filled before Report is called, because the benchmarks registered after
    // this one are measured against them.
    g_curlSeconds = seconds / double(state.iterations());
    const QString file = QString::fromStdString(path);
    g_curlMd5 = foundation::FileMd5Hex(file).value_or(QString());
    Report(state, seconds, peakKb, -1, file);
}

void BM_RequestManagerDownload(benchmark::State& state)
{
    const QString url = QString::fromStdString(BlobUrl());
    QString path;
    double seconds = 0;
    long peakKb = 0;
    long riseKb = 0;
    for (auto _ : state) {
        // VmHWM is a high-water mark of the whole process, so without a reset an earlier iteration
        // or benchmark could supply the peak read below.
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        bool done = false;
        // The callback writes to locals by reference, so this scope must not be left before it has
        // run. An empty path is treated as a failed download.
        RVRequestManager::downloadFileWithURL(url, [&](const QString& p) {
            path = p;
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = StatusKb("VmHWM:");
        peakKb = std::max(peakKb, peak);
        // Peak less the resident size at the start: 80,000 kB before and 92,000 kB at the peak
        // give 12,000 kB, shown as about 11.7 MiB.
        riseKb = std::max(riseKb, peak - before);
        if (path.isEmpty()) {
            state.SkipWithError("download failed");
            return;
        }
    }
    Report(state, seconds, peakKb, riseKb, path);
}

void BM_HttplibDownload(benchmark::State& state)
{
    httplib::Client client("127.0.0.1", g_port);
    const QString file = CacheFile("blob-httplib.bin");
    const std::string path = file.toStdString();
    const std::string target = "/rvmds/blob/" + std::to_string(kBytes);
    double seconds = 0;
    long peakKb = 0;
    long riseKb = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        std::ofstream out(path + ".part", std::ios::binary | std::ios::trunc);
        // The receiver gets the body piece by piece and writes each at once, so the whole blob is
        // never gathered in memory. Returning false after a failed write makes httplib cancel the
        // transfer.
        auto res = client.Get(target.c_str(), [&](const char* data, size_t n) {
            out.write(data, std::streamsize(n));
            return bool(out);
        });
        // Closing flushes the stream's buffer, which has to happen before the rename and before
        // the clock is read.
        out.close();
        // The tests run left to right, so the .part file takes the final name only after a
        // complete response with status 200.
        if (!res || res->status != 200 || std::rename((path + ".part").c_str(), path.c_str()) != 0) {
            state.SkipWithError("download failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = StatusKb("VmHWM:");
        peakKb = std::max(peakKb, peak);
        riseKb = std::max(riseKb, peak - before);
    }
    Report(state, seconds, peakKb, riseKb, file);
}

// curl first: the others are given as ratios to it.
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
// Wall time is what counts here, since much of a download is spent waiting on another process. Six
// fixed iterations move 1,200 MiB per benchmark.
BENCHMARK(BM_RequestManagerDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_HttplibDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// Serves the stand-in in a child until the parent goes away; the port, or -1.
int StartStandinChild(const QString& folder)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal only covers a parent that dies after prctl. If the parent was gone
        // already, the child has been re-parented, getppid differs, and it leaves here instead of
        // lingering.
        if (getppid() != parent)
            _exit(0);
        standin::Server server(folder.toStdString());
        const int port = server.Start();
        (void)!write(fds[1], &port, sizeof port);
        close(fds[1]);
        // The child must never return from this function, or it would go on into main and run the
        // benchmarks itself.
        for (;;)
            pause();
    }
    // With the parent's copy of the write end closed, a child that dies before writing gives end
    // of file; otherwise the read below would block for good.
    close(fds[1]);
    int port = -1;
    if (pid < 0 || read(fds[0], &port, sizeof port) != sizeof port)
        port = -1;
    close(fds[0]);
    return port;
}

} // namespace

int main(int argc, char** argv)
{
    // The application's heap settings, so that the peaks are the application's.
    qvbase::ConfigureProcessHeap(argv);
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
    // Forked before the QCoreApplication exists, as fork carries only the calling thread into the
    // child.
    g_port = StartStandinChild(home.path());
    if (g_port <= 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    {
        // The stand-in makes the blob on its first request: not a cost of the first peer.
        httplib::Client warm("127.0.0.1", g_port);
        // The receiver drops the data and returns true to keep the transfer going, so the warm-up
        // does not hold 200 MiB in this process.
        warm.Get(("/rvmds/blob/" + std::to_string(kBytes)).c_str(), [](const char*, size_t) { return true; });
    }
    benchmain::ServeFromLoopback({g_port});
    QCoreApplication app(argc, argv);
    return benchmain::RunAll(argc, argv);
}
