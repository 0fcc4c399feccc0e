// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/tests/DesignTestSupport.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/platform/Folders.h"
#include "app/service/RVHttpTransfer.h"
#include "app/foundation/QvUtilityObj.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/model/QvModel.h"
#include "testing/DemoCase.h"
#include "tools/rivela-standin/Standin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace designtest {
namespace {

struct World {
    // Declared first and so destroyed last: the server is gone before the folder it serves is
    // removed.
    QTemporaryDir root;
    QString caseDir;
    std::unique_ptr<standin::Server> server;
};
World* g_world = nullptr;

class DesignEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_world = new World;
        ASSERT_TRUE(g_world->root.isValid());
        const QString tmp = g_world->root.filePath("tmp");
        // The folder must exist before TMPDIR names it, since temporary files are created straight
        // inside.
        QDir().mkpath(tmp);
        // Extraction and unpack folders of this run only.
        qputenv("TMPDIR", QFile::encodeName(tmp));
        g_world->caseDir = g_world->root.filePath("case");

        {
            // The inner scope frees the generated case once it is on disk; from here on only the
            // files are used.
            qvtest::DemoOptions options;
            options.dentition.facesPerTooth = kDemoFaces;
            options.steps = kDemoSteps;
            qvtest::DemoCase demo;
            std::string error;
            ASSERT_TRUE(qvtest::BuildDemoCase(demo, options));
            ASSERT_TRUE(qvtest::WriteDemoFiles(g_world->caseDir.toStdString(), demo, options, &error)) << error;
        }
        // The documents load the templates from the resources, as the application does.
        QvAttachGeoMgr::Clear(QvAttachGeoMgr::Instance());
        QvOBBTreeMgr::Instance()->Clear();

        QDir corrupt(g_world->caseDir + "/corrupt");
        // Copied up one level under a prefixed name, so that FileUrl("corrupt-" + name) reaches a
        // damaged file like any other.
        for (const QString& name : corrupt.entryList(QDir::Files))
            QFile::copy(corrupt.filePath(name), g_world->caseDir + "/corrupt-" + name);

        const QString resources = g_world->root.filePath("resources");
        QDir().mkpath(resources);
        // Links rather than copies: the resources show the same libraries under the bundle names.
        QFile::link(g_world->caseDir + "/Attachment", resources + "/Attachment.bundle");
        QFile::link(g_world->caseDir + "/BKT", resources + "/BKT.bundle");
        platform::SetResourceFolder(resources);

        g_world->server = std::make_unique<standin::Server>(g_world->caseDir.toStdString());
        ASSERT_GT(g_world->server->Start(), 0);
        QvUtilityObj::resetDomain(QString::fromStdString(g_world->server->Domain()));
        RVTimeouts().transferMs = 5000;
    }
    void TearDown() override
    {
        // Order matters: the managers let go first, then network threads and pool work run out,
        // and only then do the server and the folder they may still be using disappear.
        RVModelManager::shared().ResetForTests();
        RVDMOprationManager::shared().ResetForTests();
        RVDMMouseActionManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        RVWaitForNetworkThreads();
        platform::WaitForGlobal();
        // An assertion that fails in SetUp leaves it early, yet TearDown still runs, so the server
        // may not have been made.
        if (g_world && g_world->server)
            g_world->server->Stop();
        platform::SetResourceFolder({});
        delete g_world;
        g_world = nullptr;
    }
};

// Runs during static initialisation, ahead of the tests. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DesignEnvironment);

} // namespace

QString CaseDir() { return g_world->caseDir; }
QString Domain() { return QString::fromStdString(g_world->server->Domain()); }
QString FileUrl(const QString& name) { return Domain() + "/files/" + name; }
std::vector<std::string> Requests() { return g_world->server->Log(); }

// Counts log lines, not occurrences: a line holding the fragment twice counts once, and an empty
// fragment matches every line.
int CountRequests(const std::string& fragment)
{
    const std::vector<std::string> log = Requests();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    }));
}

void ResetStandin() { g_world->server->Reset(); }

void FailPath(const std::string& path, int status)
{
    standin::Fault fault;
    fault.status = status;
    fault.body = "not here";
    fault.replaceBody = true;
    fault.contentType = "text/plain";
    g_world->server->SetFault(path, fault);
}

void SetDelay(const std::string& path, int milliseconds)
{
    standin::Fault fault;
    fault.delayMs = milliseconds;
    g_world->server->SetFault(path, fault);
}

void HoldOnce(const std::string& path)
{
    standin::Fault fault;
    fault.held = true;
    // One use only, so a retry of the same path is not held as well.
    fault.times = 1;
    g_world->server->SetFault(path, fault);
}

void HangOnce(const std::string& path, int milliseconds)
{
    standin::Fault fault;
    fault.hang = true;
    // Here the time is how long the reply hangs before it is dropped; in SetDelay the same field
    // precedes a normal answer.
    fault.delayMs = milliseconds;
    fault.times = 1;
    g_world->server->SetFault(path, fault);
}

} // namespace designtest
