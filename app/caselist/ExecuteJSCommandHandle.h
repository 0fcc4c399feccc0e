// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide executor of the page's commands (the prompt's JSON texts and the
// "UploadSyncFiles" message): file posts, thumbnails, the case-photo window, the
// synchronisation folder and its two commands. It answers through the completion
// (whose text becomes the prompt's answer) and by calling page functions in the case
// list's web view. Every member is called on the GUI thread.
#pragma once

#include "app/platform/WorkInFlight.h"
#include "app/service/RVFileModel.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/upload/RVCBCTUploadCommand.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class RVProgressIndicator;

using RVCommandCompletion = std::function<void(bool ok, const QString& result)>;
using RVUploadResult = std::function<void(std::optional<RVFileModel> uploaded, bool ok)>;

// Who asked for a page command: the page's document, whose flag is set when it goes
// (another load, the list gone), and the case list that shows it. The work a command
// starts is owned by both and by the signed-in session.
struct RVPageAsker {
    RVCancelFlag document;
    const void* list = nullptr;
    platform::WorkOwners owners() const;
};

class ExecuteJSCommandHandle {
public:
    static ExecuteJSCommandHandle& shared();

    // The case list's web view: scripts go there, the busy overlay covers contentView.
    // An empty evaluator drops page calls (no case list).
    void setWebView(RVScriptEvaluator evaluator, QWidget* contentView);
    // Forgets the web view when it is still the one of contentView (a newer case list
    // may have taken its place already).
    void releaseWebView(QWidget* contentView);
    // Evaluates the script in the page; from any thread. With the asker's document, the
    // script is dropped once that document has gone, even before the registry has ended
    // the work that sends it.
    void evaluate(const QString& script, const RVCancelFlag& asker = {}) const;
    RVProgressIndicator* indicator();

    // Runs one command; the completion is called exactly once, maybe later (never once
    // the application has quit). What a command does past this turn is work in flight
    // owned by the asker: once the asker goes (its document or its list), or the doctor
    // signs out, the command's transfers end, the completion gets the command's failure
    // answer and the page is told nothing more ("UploadSyncFiles" alone outlives its page:
    // the file the doctor chose is the list's and the session's to send). The same command
    // on the same file while one runs is refused with that answer. A file a command makes
    // only to send it lies in a private folder of that run's own, which goes when the run
    // ends, however it ends (answered, failed, its asker gone, the program quit).
    void executeCommand(const QString& command, RVCommandCompletion completion, const RVPageAsker& asker);

    // Posts the file as "oneFile" with {"oneFormJson": {"bizId", "bizType"}} as an
    // exchange of the work; the result gets the last file record of a 2xx reply, or
    // (none, false), and nothing once the work has been ended. The caller finishes the work.
    void uploadFile(const RVWork& work, const QString& path, const QString& url, qint64 bizId, qint64 bizType,
                    const QString& fileName, bool showHud, RVUploadResult result);

    // The synchronisation root: the stored one while it is a folder; otherwise the
    // folder panel (a first choice is stored, a choice made because the stored
    // folder went away is used for this call only). None when cancelled.
    std::optional<QString> getdirectory();
    // The menu's choice of a new root.
    void updateFileDirectory();
    // The record's case folder below the root (created when asked); none without root.
    std::optional<QString> syncFileDirectory(const RVFileModel& file, bool create);

private:
    ExecuteJSCommandHandle() = default;
    void FilePost(const QJsonObject& value, RVCommandCompletion completion, const RVPageAsker& asker);
    void RvmPicturesShow(const QJsonValue& value, RVCommandCompletion completion, const RVPageAsker& asker);
    void GetSmallPic(const QJsonValue& value, RVCommandCompletion completion, const RVPageAsker& asker);
    // The answer for a picture (a local path or an address); blocks while it is fetched.
    static void SmallPicAnswer(const QString& picPath, bool isCompress, bool onlySmall, const RVCancelFlag& cancelled,
                               RVCommandCompletion completion);
    void UploadSyncFiles(const QJsonObject& value, const RVPageAsker& asker);
    void FileSynchronization(const QString& medicalCaseId, RVCommandCompletion completion, const RVPageAsker& asker);
    std::optional<QString> AskForFolder();

    mutable std::mutex m_mutex;
    RVScriptEvaluator m_evaluator;
    QPointer<QWidget> m_contentView;
    QPointer<RVProgressIndicator> m_indicator;
};
