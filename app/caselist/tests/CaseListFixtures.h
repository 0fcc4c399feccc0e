// SPDX-License-Identifier: GPL-3.0-or-later
// The case-list tests' world: the stand-in in-process over a folder of case files,
// scripted panels and alerts, and a recorder of the scripts sent to the page.
#pragma once

#include "testing/QtWait.h"

#include "app/caselist/ExecuteJSCommandHandle.h"
#include "app/caselist/PageText.h"
#include "app/caselist/SyncFolder.h"
#include "app/caselist/WebImageCache.h"
#include "app/platform/Alerts.h"
#include "app/platform/FilePanels.h"
#include "app/service/RVHttpTransfer.h"
#include "app/foundation/QvUtilityObj.h"
#include "tools/rivela-standin/Standin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace caselisttest {

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QImage TestPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
    return image;
}

// What a command's completion gave.
struct Answer {
    bool called = false;
    bool ok = false;
    QString text;
    QJsonObject json() const { return QJsonDocument::fromJson(text.toUtf8()).object(); }
};

// Runs the command through the executor; cancelled is set when the asker's document goes
// (none: it stays), list stands for the case list that shows it.
inline std::shared_ptr<Answer> RunCommand(const QJsonObject& command, std::shared_ptr<std::atomic_bool> cancelled = {},
                                          const void* list = nullptr)
{
    auto answer = std::make_shared<Answer>();
    ExecuteJSCommandHandle::shared().executeCommand(
        pagetext::Json(command),
        [answer](bool ok, const QString& t) {
            EXPECT_FALSE(answer->called) << "answered twice";
            answer->called = true;
            answer->ok = ok;
            answer->text = t;
        },
        RVPageAsker{cancelled ? std::move(cancelled) : std::make_shared<std::atomic_bool>(false), list});
    return answer;
}

inline ::testing::AssertionResult WaitAnswer(const std::shared_ptr<Answer>& answer, int milliseconds = qtwait::kHangMs)
{
    return qtwait::WaitFor([answer] { return answer->called; }, milliseconds);
}

// Counts what the web image cache tells its delegate (from any thread).
struct CountingDelegate : WebImageCacheTaskDelegate {
    std::atomic_int completed{0};
    std::atomic_int failed{0};
    void taskComplete(const QString&) override { ++completed; }
    void taskFailed(const QString&) override { ++failed; }
};

// The stand-in with its case files, panels answered from a queue, alerts recorded.
class World {
public:
    World()
    {
        caseDir = root.filePath("case");
        QDir().mkpath(caseDir);
        WriteBytes(caseDir + "/demo-model.zip", "PK-model-bytes");
        WriteBytes(caseDir + "/demo-1.RVS", "scheme-one");
        WriteBytes(caseDir + "/demo.OS", "animation");
        WriteBytes(caseDir + "/demo-3.RVS", "scheme-three");
        TestPicture(300, 200).save(caseDir + "/pic.png");
        server = std::make_unique<standin::Server>(caseDir.toStdString());
        port = server->Start();
        QvUtilityObj::resetDomain(QString::fromStdString(server->Domain()));
        syncfolder::SetStoreFolder(root.filePath("store"));
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts << box.text();
            const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            alertFormats << (label ? label->textFormat() : Qt::AutoText);
            return 0;
        });
        platform::SetFilePanelResponder([this](const platform::FilePanelRequest& request) -> std::optional<QStringList> {
            requests << request;
            if (panelAnswers.isEmpty())
                return std::nullopt;
            return panelAnswers.takeFirst();
        });
    }
    ~World()
    {
        // Pass or fail, no reply the test held at the service keeps a transfer waiting.
        server->ReleaseHeld();
        platform::SetAlertResponder({});
        platform::SetFilePanelResponder({});
        syncfolder::SetStoreFolder({});
        RVWaitForNetworkThreads();
        server->Stop();
    }
    QString Domain() const { return QString::fromStdString(server->Domain()); }
    bool Logged(const std::string& prefix) const
    {
        for (const auto& line : server->Log())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    QTemporaryDir root;
    QString caseDir;
    std::unique_ptr<standin::Server> server;
    int port = -1;
    QStringList alerts;
    QList<Qt::TextFormat> alertFormats; // how each alert's label lays its text out
    QList<std::optional<QStringList>> panelAnswers;
    QList<platform::FilePanelRequest> requests;
};

} // namespace caselisttest
