// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a case. First the demo case in a fresh process against unzip and bsdtar
// (below, with the memory of the open case per part), and beside it the real patient's
// case of the shared teeth; then a generated 28-tooth case
// of about 600k faces, as the design window does:
// from a case document (OS), and from a dental model packed in a zip (DM). The time is
// split into unzipping, parsing the streams and building the mesh topology:
//   OS/read, DM/read     the file layer's whole read (parse + topology)
//   DM/unzip             extracting the archive
//   topology             rebuilding every mesh of the read case from its corners
//   tooth rims           finding each crown's rim, which a tooth record read derives
//                        (on the tooth's own edges, and as before on a copy)
//   (parse = read - topology - tooth rims)
//   file bytes           reading the file into memory: the floor any parser stands on
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <minizip/zip.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "core/base/QvProcessHeap.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/mesh/QvStoredPlacement.h"
#include "core/model/QvAirway.h"
#include "core/model/QvCaseBounds.h"
#include "core/model/QvCrownRim.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvInputBounds.h"
#include "core/model/QvJaw.h"
#include "core/model/QvJawBone.h"
#include "core/model/QvModel.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/model/QvVirtualRootCommand.h"
#include "core/model/QvZipArchive.h"
#include "core/design/QvAttachment.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeCaseBounds.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"
#include "testing/CaseFixtures.h"
#include "testing/DemoCase.h"
#include "testing/DemoRealCase.h"

namespace {

namespace fs = std::filesystem;

// Crowns of 17,850 faces (28 of them about 500k), jaw bones of 47,600, a small airway
// and, in the dental model, gums of 3,800.
qvtest::CaseOptions LargeCase()
{
    qvtest::CaseOptions options;
    options.crownRings = 60;
    options.crownAround = 150;
    options.gumAround = 100;
    options.gumRings = 20;
    options.boneAround = 200;
    options.boneRings = 120;
    options.airwayAround = 64;
    options.airwayRings = 20;
    return options;
}

struct Files
{
    fs::path folder;
    std::string os;
    std::string dm;
    std::string zip;
    std::size_t faces = 0;
    std::size_t dmFaces = 0;

    Files()
    {
        folder = fs::temp_directory_path() / ("rivela_bench_case_open_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        os = (folder / "case.OS").string();
        dm = (folder / "model.DM").string();
        zip = (folder / "model.zip").string();

        QvModel model;
        qvtest::FillCase(model, LargeCase());
        dmFaces = qvtest::CountCaseFaces(model);
        std::size_t gumFaces = 0;
        for (const QvEntity* gum : model.m_gums)
            gumFaces += static_cast<const QvMesh*>(gum)->m_faces.size();
        faces = dmFaces - gumFaces; // a case document stores its gums without meshes
        QvReadWriteFile writer(&model, 0);
        if (!writer.WriteOS(os, QvFileVersionMgr::Instance().GetLatestVersion(kQvFileOS)))
            throw std::runtime_error("cannot write the case document");
        {
            std::ofstream out(dm, std::ios::binary);
            out << QvMakeHeader(kQvFileDM, 0x806) << '\n';
            model.WriteDM(out, 0x806);
        }
        std::ifstream in(dm, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        zipFile zf = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zf, "case/model.DM", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 1);
        zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zf);
        zipClose(zf, nullptr);
    }
    ~Files()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// The archive reader reports on standard output; the report stays out of the figures.
bool UnzipQuietly(const std::string& archive, const std::string& folder, std::vector<std::string>& names)
{
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    QvZipArchive zip;
    const bool ok = zip.Unzip(archive, folder, &names);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    return ok;
}

const Files& TheFiles()
{
    static const Files files;
    return files;
}

void SetCounters(benchmark::State& state, std::size_t faces, const std::string& path)
{
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["Mfaces/s"] = benchmark::Counter(static_cast<double>(faces) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OS_Read(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state)
    {
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        if (reader.ReadOS(files.os) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(model.m_teeth.data());
        state.PauseTiming(); // the model's destruction is not part of opening
        model.Clear(false);
        state.ResumeTiming();
    }
    SetCounters(state, files.faces, files.os);
}

void BM_DM_Unzip(benchmark::State& state)
{
    const Files& files = TheFiles();
    const std::string out = (files.folder / "unzipped").string() + "/";
    for (auto _ : state)
    {
        std::vector<std::string> names;
        if (!UnzipQuietly(files.zip, out, names))
            state.SkipWithError("unzip failed");
    }
    SetCounters(state, files.dmFaces, files.zip);
}

void BM_DM_Read(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state)
    {
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        if (reader.ReadDM(files.dm) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(model.m_teeth.data());
        state.PauseTiming();
        model.Clear(false);
        state.ResumeTiming();
    }
    SetCounters(state, files.dmFaces, files.dm);
}

void BM_DM_UnzipAndRead(benchmark::State& state)
{
    const Files& files = TheFiles();
    const std::string out = (files.folder / "both").string() + "/";
    for (auto _ : state)
    {
        std::vector<std::string> names;
        const bool ok = UnzipQuietly(files.zip, out, names);
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        if (!ok || names.empty() || reader.ReadDM(out + names[0]) != 0)
            state.SkipWithError("open failed");
        state.PauseTiming();
        model.Clear(false);
        state.ResumeTiming();
    }
    SetCounters(state, files.dmFaces, files.zip);
}

// Every mesh of a read case, rebuilt from positions and corners as a read rebuilds it.
void BM_Topology(benchmark::State& state)
{
    const Files& files = TheFiles();
    QvModel model;
    QvReadWriteFile reader(&model, 0);
    if (reader.ReadDM(files.dm) != 0)
    {
        state.SkipWithError("read failed");
        return;
    }
    std::vector<const QvMesh*> meshes;
    for (const std::vector<QvEntity*>* list : {&model.m_teeth, &model.m_gums, &model.m_jawBones})
        for (const QvEntity* entity : *list)
            meshes.push_back(static_cast<const QvMesh*>(entity));
    for (const QvEntity* entity : model.m_teeth)
        if (const QvRoot* root = static_cast<const QvTooth*>(entity)->GetRoot())
            meshes.push_back(root);
    if (model.GetAirway())
        meshes.push_back(model.GetAirway());
    std::size_t faces = 0;
    for (const QvMesh* mesh : meshes)
        faces += mesh->m_faces.size();
    for (auto _ : state)
    {
        for (const QvMesh* mesh : meshes)
        {
            QvMesh rebuilt;
            rebuilt.Reserve(static_cast<int>(mesh->m_vertices.size()), static_cast<int>(mesh->m_faces.size()),
                            static_cast<int>(mesh->m_edges.size()));
            for (const QvVertex& v : mesh->m_vertices)
                rebuilt.AddVertex(v.m_point);
            for (const QvFace& f : mesh->m_faces)
                benchmark::DoNotOptimize(rebuilt.AddFace(f.m_vertices, f.m_tag));
            rebuilt.UpdateFaceNormals();
            benchmark::DoNotOptimize(rebuilt.m_edges.data());
        }
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["Mfaces/s"] =
        benchmark::Counter(static_cast<double>(faces) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// What a tooth record read adds after the mesh: the crown's rim, found on the tooth's
// own edges (0) or, as before, as the longest boundary loop of a copy of the crown's
// faces (1). Both give the same loops.
void BM_ToothRims(benchmark::State& state)
{
    const Files& files = TheFiles();
    QvModel model;
    QvReadWriteFile reader(&model, 0);
    if (reader.ReadDM(files.dm) != 0)
    {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state)
        for (const QvEntity* entity : model.m_teeth)
        {
            const auto* tooth = static_cast<const QvTooth*>(entity);
            if (state.range(0) == 0)
            {
                benchmark::DoNotOptimize(CrownRim(*tooth).size());
                continue;
            }
            std::vector<int> crown;
            for (const QvFace& f : tooth->m_faces)
                if (f.m_tag != kQvFaceTagVirtualRoot)
                    crown.push_back(f.m_index);
            std::map<int, int> newToOld;
            const std::unique_ptr<QvMesh> part = tooth->ExtractFaces(crown, newToOld);
            benchmark::DoNotOptimize(LongestBoundaryLoop(*part).size());
        }
    state.SetLabel(state.range(0) == 0 ? "own edges" : "copy of the crown");
    state.counters["teeth"] = static_cast<double>(model.m_teeth.size());
}

void BM_FileBytes(benchmark::State& state)
{
    const Files& files = TheFiles();
    const std::string& path = state.range(0) == 0 ? files.os : files.dm;
    for (auto _ : state)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetLabel(state.range(0) == 0 ? "OS" : "DM");
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

// ---------------------------------------------------------------- the demo case, fresh

// The demo case of 20k-face crowns as the main job writes it: its dental model zip
// opened in a fresh process per iteration (this program run again as a child):
// extract, read (meshes, crown rims, the scheme), grow the root of every crown as the
// design window's document does, then the box tree of every tooth (with its root), as
// the document builds them. The
// peers extract the same zip into memory: `unzip -p` and `bsdtar -xOf` to /dev/null.
// The child reports its phases; a memory child (one malloc arena, so that every
// thread's blocks are counted) reports the heap per part against the raw mesh bytes
// (vertices x 24 + faces x 12).

struct DemoFiles
{
    fs::path folder;
    std::string zip;
    std::string self;

    DemoFiles()
    {
        folder = fs::temp_directory_path() / ("rivela_bench_demo_open_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = qvtest::DemoFacesPreset("20k");
        qvtest::DemoCase demo;
        std::string error;
        if (!qvtest::BuildDemoCase(demo, options) || !qvtest::WriteDemoFiles(folder.string(), demo, options, &error))
            throw std::runtime_error("cannot write the demo case: " + error);
        zip = (folder / "demo-model.zip").string();
        self = fs::read_symlink("/proc/self/exe").string();
    }
    ~DemoFiles()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

const DemoFiles& TheDemo()
{
    static const DemoFiles files;
    return files;
}

// The real patient's case as the main job writes it (where the shared teeth are): its
// dental model zip opened and extracted the same ways, beside the demo's figures.
struct RealFiles
{
    fs::path folder;
    std::string zip; // empty without the teeth

    RealFiles()
    {
        if (!fs::is_directory(RIVELA_REAL_TEETH_DIR))
            return;
        folder = fs::temp_directory_path() / ("rivela_bench_real_open_" + std::to_string(::getpid()));
        qvtest::RealCase real;
        std::string error;
        if (!qvtest::BuildRealCase(RIVELA_REAL_TEETH_DIR, real, &error) ||
            !qvtest::WriteRealCaseFiles(folder.string(), real, &error))
            throw std::runtime_error("cannot write the real case: " + error);
        zip = (folder / "real-model.zip").string();
    }
    ~RealFiles()
    {
        std::error_code ec;
        if (!folder.empty())
            fs::remove_all(folder, ec);
    }
};

const RealFiles& TheReal()
{
    static const RealFiles files;
    return files;
}

// The zip and scratch folder of the case a benchmark's last argument names (0 the
// demo, 1 the real case); false, the benchmark skipped, without the real teeth.
bool CaseZip(benchmark::State& state, int arg, std::string& zip, fs::path& folder)
{
    if (state.range(arg) == 0)
    {
        zip = TheDemo().zip;
        folder = TheDemo().folder;
        return true;
    }
    if (TheReal().zip.empty())
    {
        state.SkipWithError("no real teeth at " RIVELA_REAL_TEETH_DIR);
        return false;
    }
    zip = TheReal().zip;
    folder = TheReal().folder;
    return true;
}

// Runs argv with standard output to /dev/null (or to the pipe fd when >= 0) and
// waits; the child's exit status.
int Spawn(const std::vector<std::string>& args, int out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs this program as a child and returns what it printed.
std::string RunChild(const std::vector<std::string>& args)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    std::vector<std::string> full{TheDemo().self};
    full.insert(full.end(), args.begin(), args.end());
    std::string text;
    // Read after the child ends: its report is a line, far below a pipe's buffer.
    const int rc = Spawn(full, fds[1]);
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return rc == 0 ? text : std::string();
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Processor time of the whole process (every thread), which a busy machine inflates
// far less than the wall clock.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Heap in use: blocks of the arenas and mapped chunks.
double HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

double Block(const void* p) { return p ? static_cast<double>(malloc_usable_size(const_cast<void*>(p)) + 8) : 0.0; }

// The heap a mesh's element storage holds (its object aside).
double MeshBytes(const QvMesh& mesh)
{
    double bytes = Block(mesh.m_vertices.data()) + Block(mesh.m_edges.data()) + Block(mesh.m_faces.data()) +
                   Block(mesh.m_colors.data());
    for (const QvVertex& v : mesh.m_vertices)
        if (!v.m_edges.IsInline())
            bytes += Block(v.m_edges.data());
    return bytes;
}

// The child: open the case, print "unzip read trees" seconds of the wall clock, then
// of processor time; or with memory the heap per part and the raw mesh bytes.
int DemoChild(const std::string& mode, const std::string& zip, const std::string& folder, unsigned threads)
{
    if (mode == "memory")
        mallopt(M_ARENA_MAX, 1);
    const double heap0 = HeapBytes();
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    {
        // The archive reader reports on standard output, which is the report's pipe.
        std::fflush(stdout);
        const int saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        QvZipArchive archive;
        const bool ok = archive.Unzip(zip, folder + "/", &names);
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(null);
        ::close(saved);
        if (!ok || names.empty())
            return 2;
    }
    const double unzip = Seconds(t0);
    const double c1 = CpuSeconds();
    const auto t1 = std::chrono::steady_clock::now();
    // Owned past the report: tearing the case down is no part of opening it.
    auto* model = new QvModel;
    QvReadWriteFile reader(model, 0);
    if (reader.ReadDM(folder + "/" + names[0]) != 0)
        return 3;
    const double read = Seconds(t1);
    const double c2 = CpuSeconds();
    // The document's next step: a root on every crown that came without one.
    const auto tr = std::chrono::steady_clock::now();
    std::vector<QvToothBase*> crowns;
    for (QvEntity* e : model->m_teeth)
        if (auto* tooth = dynamic_cast<QvToothBase*>(e); tooth && !tooth->HasRootFaces())
            crowns.push_back(tooth);
    QvGrowRingRoots(crowns, 2.0, 0.5, threads);
    const double roots = Seconds(tr);
    const double cr = CpuSeconds();
    const double heapRead = HeapBytes();

    std::vector<QvEntity*> entities;
    model->GetAllMeshes(entities);
    double raw = 0.0, meshBytes = 0.0, faces = 0.0;
    for (QvEntity* e : entities)
    {
        auto* mesh = static_cast<QvMesh*>(e);
        raw += 24.0 * static_cast<double>(mesh->m_vertices.size()) + 12.0 * static_cast<double>(mesh->m_faces.size());
        meshBytes += MeshBytes(*mesh);
        faces += static_cast<double>(mesh->m_faces.size());
    }
    const auto t2 = std::chrono::steady_clock::now();
    const double c3 = CpuSeconds();
    // The document builds the teeth's trees (with their roots); other meshes get one
    // when something asks.
    std::vector<QvMesh*> teeth;
    for (QvEntity* e : model->m_teeth)
        teeth.push_back(static_cast<QvMesh*>(e));
    QvOBBTreeMgr::Instance()->AddMeshes(teeth, threads);
    const double trees = Seconds(t2);
    const double c4 = CpuSeconds();
    const double heapTrees = HeapBytes();

    if (mode == "memory")
        std::printf("%.0f %.0f %.0f %.0f %.0f %zu\n", raw, meshBytes, heapRead - heap0 - meshBytes,
                    heapTrees - heapRead, faces, entities.size());
    else
        std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", unzip, read, roots, trees, c1 - c0, c2 - c1,
                    cr - c2, c4 - c3);
    std::fflush(stdout);
    std::_Exit(0);
}

void BM_DemoOpen_FreshProcess(benchmark::State& state)
{
    std::string zip;
    fs::path folder;
    if (!CaseZip(state, 1, zip, folder))
        return;
    const std::string threads = std::to_string(state.range(0));
    const std::string out = (folder / "open").string();
    // Per phase the least of the runs, wall clock and processor time: on a shared
    // machine the least is the figure the others inflate least.
    constexpr int kPhases = 8;
    double least[kPhases];
    std::fill(least, least + kPhases, 1e9);
    for (auto _ : state)
    {
        const std::string report = RunChild({"--demo-child=open", zip, out, threads});
        double v[kPhases] = {};
        if (std::sscanf(report.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6], &v[7]) != kPhases)
        {
            state.SkipWithError("the child failed");
            return;
        }
        for (int i = 0; i < kPhases; ++i)
            least[i] = std::min(least[i], v[i]);
    }
    const char* names[kPhases] = {"unzip_ms",     "read_ms",     "roots_ms",     "trees_ms",
                                  "unzip_cpu_ms", "read_cpu_ms", "roots_cpu_ms", "trees_cpu_ms"};
    for (int i = 0; i < kPhases; ++i)
        state.counters[names[i]] = 1e3 * least[i];
    state.counters["open_ms"] = 1e3 * (least[0] + least[1] + least[2] + least[3]);
    state.SetLabel(std::string(state.range(1) ? "real case, " : "demo case, ") +
                   (state.range(0) == 1 ? "roots and trees on one thread" : "roots and trees on every hardware thread"));
}

void BM_DemoOpen_Memory(benchmark::State& state)
{
    std::string zip;
    fs::path folder;
    if (!CaseZip(state, 0, zip, folder))
        return;
    const std::string out = (folder / "memory").string();
    double raw = 0, meshes = 0, scheme = 0, trees = 0, faces = 0;
    std::size_t count = 0;
    for (auto _ : state)
    {
        const std::string report = RunChild({"--demo-child=memory", zip, out, "0"});
        if (std::sscanf(report.c_str(), "%lf %lf %lf %lf %lf %zu", &raw, &meshes, &scheme, &trees, &faces, &count) != 6)
        {
            state.SkipWithError("the child failed");
            return;
        }
    }
    state.counters["raw_MB"] = raw / 1e6;
    state.counters["meshes_MB"] = meshes / 1e6;
    state.counters["scheme_rest_MB"] = scheme / 1e6;
    state.counters["trees_MB"] = trees / 1e6;
    state.counters["meshes_x"] = meshes / raw;
    state.counters["scheme_rest_x"] = scheme / raw;
    state.counters["trees_x"] = trees / raw;
    state.counters["total_x"] = (meshes + scheme + trees) / raw;
    state.counters["faces"] = faces;
    state.counters["meshes"] = static_cast<double>(count);
    state.SetLabel(state.range(0) ? "real case" : "demo case");
}

// The checks a read makes of what places things, alone, over the case document of the
// opened case (its meshes, and its plan with every step's placement): 0 every vertex
// (a finite coordinate within the stored bound, as before), 1 the same and each mesh's
// extent and the case's, 2 every placement and frame (steps, bites, attachments,
// pontics, jaw bones; teeth, jaws, pontics, the airway) and IPR amount, 3 every plan held
// to the case as placed (each mesh's box within its kind's extent, every step's and saved
// target's teeth and pontics and every bite's lower jaw near the case's box, each pontic
// as placed within a tooth's extent), 4 of that the meshes' boxes
// alone (3 - 4 is the placing: every step's eight corners placed). Their share of
// an open is this beside BM_DemoOpen_FreshProcess's read_ms (and BM_DemoCaseRead's).
struct CheckedCase
{
    QvModel model;
    std::vector<const QvMesh*> meshes;
    std::vector<const QvMatrix*> placements;
    std::vector<const QvFrame*> frames;
    std::vector<double> amounts;
    std::vector<const QvScheme*> schemes;
    std::vector<QvEntity*> entities;
    std::size_t vertices = 0;
    std::size_t steps = 0;
};

std::string CaseDocument(int which)
{
    return which == 0 ? (TheDemo().folder / "demo.OS").string()
                      : (TheReal().zip.empty() ? std::string() : (TheReal().folder / "real.OS").string());
}

bool ReadChecked(int which, CheckedCase& out)
{
    const std::string path = CaseDocument(which);
    if (path.empty() || QvReadWriteFile(&out.model, 0).ReadOS(path) != 0)
        return false;
    std::vector<QvEntity*> meshes;
    out.model.GetAllMeshes(meshes);
    for (const QvEntity* e : meshes)
    {
        const auto* mesh = static_cast<const QvMesh*>(e);
        out.meshes.push_back(mesh);
        out.vertices += mesh->m_vertices.size();
    }
    for (const QvEntity* e : out.model.m_teeth)
        out.frames.push_back(static_cast<const QvTooth*>(e)->GetFrame());
    for (const QvEntity* e : out.model.m_jaws)
        out.frames.push_back(static_cast<const QvJaw*>(e)->GetFrame());
    for (const QvEntity* e : out.model.m_jawBones)
        out.placements.push_back(&static_cast<const QvJawBone*>(e)->m_matrix);
    if (const QvAirway* airway = out.model.GetAirway())
        out.frames.push_back(&airway->m_frame);
    if (const QvSchemeMgr* mgr = QvGetSchemeMgr(out.model))
        for (const QvScheme* scheme : mgr->GetSchemes())
        {
            out.schemes.push_back(scheme);
            for (const QvTreatStepList* list : scheme->m_stepLists)
            {
                out.steps += list->GetSteps().size() + 1;
                out.placements.push_back(&list->m_jawMatrix);
                for (const QvTreatStep* step : list->GetSteps())
                    out.placements.push_back(step->GetMatrix());
            }
            std::vector<QvAttachment*> attachments;
            scheme->GetAllAttachments(attachments);
            for (const QvAttachment* a : attachments)
                out.placements.push_back(&a->m_matrix);
            for (const QvToothBase* pontic : scheme->GetVirtualTeeth())
            {
                out.frames.push_back(pontic->GetFrame());
                out.placements.push_back(&static_cast<const QvVirtualTooth*>(pontic)->m_matrix);
            }
            if (const QvClinicalInfo* clinical = scheme->m_pClinicalInfo)
                for (const QvIprMap* map : {&clinical->GetIprMap(), &clinical->GetAdjustments()})
                    for (const auto& [step, entries] : *map)
                        for (const QvIprEntry& entry : entries)
                            out.amounts.push_back(entry.m_dAmount);
        }
    out.entities = meshes;
    return true;
}

void BM_DemoCoordinateCheck(benchmark::State& state)
{
    const int what = static_cast<int>(state.range(0));
    const int which = static_cast<int>(state.range(1));
    if (which == 1 && TheReal().zip.empty())
    {
        state.SkipWithError("no real teeth at " RIVELA_REAL_TEETH_DIR);
        return;
    }
    CheckedCase checked;
    if (!ReadChecked(which, checked))
    {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state)
    {
        bool stored = true;
        if (what == 3)
        {
            for (const QvScheme* scheme : checked.schemes)
                stored &= QvSchemeFitsCase(*scheme, checked.model, false);
        }
        else if (what == 4)
        {
            for (std::size_t i = 0; i < checked.schemes.size(); ++i)
            {
                QvCaseBox box;
                stored &= QvCaseMeshesFit(checked.entities, box);
            }
        }
        else if (what == 2)
        {
            for (const QvMatrix* m : checked.placements)
                stored &= QvIsStoredPlacement(*m);
            for (const QvFrame* f : checked.frames)
                stored &= QvIsStoredFrame(*f);
            for (const double amount : checked.amounts)
                stored &= amount >= 0.0 && amount <= kQvMaxIprAmount;
        }
        else
        {
            QvStoredExtent all;
            for (const QvMesh* mesh : checked.meshes)
            {
                QvStoredExtent extent;
                for (const QvVertex& v : mesh->m_vertices)
                {
                    const double* p = v.m_point.m_coord;
                    stored &= QvIsStoredPoint(p[0], p[1], p[2]);
                    if (what == 1)
                        extent.Add(p[0], p[1], p[2]), all.Add(p[0], p[1], p[2]);
                }
                stored &= extent.Fits();
            }
            stored &= all.Fits();
        }
        benchmark::DoNotOptimize(stored);
    }
    const double items = what == 2   ? static_cast<double>(checked.placements.size() + checked.frames.size() +
                                                           checked.amounts.size())
                                     : static_cast<double>(checked.vertices);
    state.counters[what == 2 ? "placements" : "vertices"] = items;
    if (what >= 3)
        state.counters["steps_and_bites"] = static_cast<double>(checked.steps);
    state.counters["per_item"] =
        benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    static const char* const kWhat[] = {"coordinates", "coordinates and extents", "placements, frames, amounts",
                                        "plans held to the case as placed", "of that the meshes' boxes"};
    state.SetLabel(std::string(which ? "real case, " : "demo case, ") + kWhat[what]);
}

// The case document's whole read, beside which the checks above stand.
void BM_DemoCaseRead(benchmark::State& state)
{
    const std::string path = CaseDocument(static_cast<int>(state.range(0)));
    if (path.empty())
    {
        state.SkipWithError("no real teeth at " RIVELA_REAL_TEETH_DIR);
        return;
    }
    for (auto _ : state)
    {
        QvModel model;
        if (QvReadWriteFile(&model, 0).ReadOS(path) != 0)
            state.SkipWithError("read failed");
        state.PauseTiming();
        model.Clear(false);
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "real case" : "demo case");
}

// A plan file read into the open demo (20k): the demo's own plan alone, and followed by
// 10,000 empty plans (1.6 MB), each plan held to the case as placed. The case's side of
// that check is taken once per file, so the many plans cost what they hold.
void BM_DemoPlanFileRead(benchmark::State& state)
{
    const int plans = static_cast<int>(state.range(0));
    QvModel model;
    if (QvReadWriteFile(&model, 0).ReadOS(CaseDocument(0)) != 0 || !QvGetSchemeMgr(model) ||
        !QvGetSchemeMgr(model)->GetCurScheme())
    {
        state.SkipWithError("open failed");
        return;
    }
    QvScheme empty;
    empty.SetModel(&model);
    std::vector<QvScheme*> written(static_cast<std::size_t>(plans), &empty);
    written.front() = QvGetSchemeMgr(model)->GetCurScheme();
    const std::string path = (TheDemo().folder / ("plans-" + std::to_string(plans) + ".RVS")).string();
    if (!QvReadWriteFile(&model, 0).WriteRVS(path, 0x2007, written))
    {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state)
    {
        std::vector<QvScheme*> schemes;
        if (QvReadWriteFile(&model, 0).ReadRVS(path, schemes, nullptr) != 0)
            state.SkipWithError("read failed");
        state.PauseTiming();
        for (QvScheme* scheme : schemes)
            delete scheme;
        state.ResumeTiming();
    }
    state.counters["plans"] = plans;
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["per_plan"] =
        benchmark::Counter(plans, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(plans == 1 ? "demo (20k), its plan" : "demo (20k), its plan and empty plans");
}

// The peers: the same archive extracted to standard output (/dev/null), a fresh
// process each.
void BM_DemoUnzip_Peer(benchmark::State& state)
{
    std::string zip;
    fs::path folder;
    if (!CaseZip(state, 1, zip, folder))
        return;
    const std::vector<std::string> args = state.range(0) == 0 ? std::vector<std::string>{"unzip", "-p", zip}
                                                                : std::vector<std::string>{"bsdtar", "-xOf", zip};
    double least = 1e9;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (Spawn(args, -1) != 0)
        {
            state.SkipWithError("the peer failed");
            return;
        }
        least = std::min(least, Seconds(t0));
    }
    state.counters["least_ms"] = 1e3 * least;
    state.SetLabel(args[0] + (state.range(1) ? ", real case" : ", demo case"));
    state.counters["zip_MB"] = static_cast<double>(fs::file_size(zip)) / 1e6;
}

} // namespace

// The first reads pay for fresh heap pages; enough iterations let the steady state show.
BENCHMARK(BM_OS_Read)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DM_Unzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DM_Read)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DM_UnzipAndRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Topology)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToothRims)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Last argument: 0 the demo case, 1 the real patient's (skipped without the teeth).
BENCHMARK(BM_DemoOpen_FreshProcess)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_DemoOpen_Memory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DemoCoordinateCheck)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoCaseRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoPlanFileRead)->Arg(1)->Arg(10001)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoUnzip_Peer)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

int main(int argc, char** argv)
{
    // The heap as the application has it: the child's open is the application's.
    qvbase::ConfigureProcessHeap(argv);
    if (argc == 5 && std::strncmp(argv[1], "--demo-child=", 13) == 0)
        return DemoChild(argv[1] + 13, argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])));
    return benchmain::RunWithKeptHeap(argc, argv);
}
