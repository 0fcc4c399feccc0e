// SPDX-License-Identifier: GPL-3.0-or-later
// Submission of a target design: permission, the question, the scheme file
// "CASENO.RVS" in a folder of the submission's own inside the temporary folder
// (removed once read: the upload sends those bytes; a case number that is no usable
// file name is refused like a failed write), the plan it belongs to (from the scheme's
// name, the doctor's choice or a new plan) and its upload with "oneFormJson"
// {"bizId", "bizType": 1048, "busiKey": "AUDIT_3D_DOCTOR_FILE"}. The permission, the
// plan list and the new plan are asked on a worker thread; the GUI thread goes on
// and the submit button is off meanwhile. One submission at a time. Until the upload
// the submission is its owner's (the pane's): the owner going ends it, nothing sent.
// The upload is work in flight of the case (platform::WorkInFlight, kind "TargetPlan",
// owned by the case's model): its owner going does not end it, the answer still tells
// the doctor once; the case closing or opened again (also at sign-out), or the quit,
// ends it (the transfer cancelled, nothing said); past its post's whole bound at the
// slow line it has failed. One plan upload per case: a submission of the case asked
// for while one is out starts nothing, its submit button off until that one ends.
// Everything the submission needs of the service, the alerts and the chooser comes
// through TargetSubmitPorts (the application's by default). Call on the GUI thread.
#pragma once

#include "app/service/RVFileModel.h"
#include "app/service/RVHttpTransfer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct TargetSubmitPorts {
    // Service queries: called on a worker thread; cancelled is set once the submission's
    // owner has gone (its answer is then of no use).
    std::function<bool(const QString& caseId, const RVCancelFlag& cancelled)> canSubmit;
    std::function<std::optional<QList<RVPlanModel>>(const QString& caseId, const RVCancelFlag& cancelled)> plans;
    std::function<QString(const QString& caseId, const RVCancelFlag& cancelled)> newPlan;
    // GUI thread: the question, the chooser (the index confirmed, or -1), the alerts.
    std::function<bool(const QString&)> ask;
    std::function<int(const QList<RVPlanModel>&)> choose;
    std::function<void(const QString&)> message;
    std::function<void(const QString&)> error;
    // Writes the current scheme to the path; false on failure.
    std::function<bool(const QString& path)> write;
    // The written file read back with the plan reader: empty when it reads, else what
    // the doctor is told (the tooth the reader refuses); the plan is then not sent.
    std::function<QString(const QString& path)> readBack;
    // The upload; exactly one of the two handlers runs later, on the GUI thread. Once
    // cancelled is set the transfer ends (failure then follows). The alerts above must
    // outlive the submission's owner: the upload's answer may come after it.
    std::function<void(const QString& fileName, const QJsonObject& params, const QByteArray& bytes,
                       const RVCancelFlag& cancelled, std::function<void(const QJsonValue&)> success,
                       std::function<void(const QString&)> failure)>
        upload;
    // The submit button off (true) and on again; the busy indicator during the upload.
    std::function<void(bool)> running;
    std::function<void(bool)> uploading;
    // The temporary folder.
    std::function<QString()> tempFolder;
};

struct TargetSubmitCase {
    qint64 caseId = 0;
    QString caseNo;
    bool isDemoCase = false;
    QString schemeName; // the current scheme's name
    const void* caseModel = nullptr; // the case's model, whose closing ends the upload
};

// The form of the upload for a plan id.
QJsonObject TargetSubmitForm(const QString& planId);

class TargetDesignSubmit {
public:
    // The application's ports: the case service, the platform's alerts, the chooser
    // window, the current scheme written with WriteRVS.
    static TargetSubmitPorts ApplicationPorts();

    explicit TargetDesignSubmit(TargetSubmitPorts ports);
    ~TargetDesignSubmit();

    // Starts a submission; false when one is running already (nothing happens), or
    // when the case's plan upload is out (the submit button is off until it ends).
    bool submitAction(const TargetSubmitCase& info);
    // Whether a plan upload of the case is out.
    static bool Uploading(const QString& caseNo);
    bool busy() const { return *m_busy; }
    // How the last submission ended (text shown, or "" when it ended silently).
    const QString& lastOutcome() const { return *m_outcome; }
    // Told when a submission ended, however it ended.
    std::function<void()> onFinished;

private:
    struct Run;
    void Step2(std::shared_ptr<Run> run, bool allowed);
    void Step3(std::shared_ptr<Run> run, std::optional<QList<RVPlanModel>> plans);
    void Upload(std::shared_ptr<Run> run, const QString& planId);
    void End(const std::shared_ptr<Run>& run, const QString& outcome, bool isError, bool isMessage);
    // The case's plan upload ended, however: submissions waiting on it may start again.
    static void UploadEnded(const QString& caseNo);

    TargetSubmitPorts m_ports;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    RVCancelFlag m_gone = std::make_shared<std::atomic_bool>(false); // set with m_alive off
    std::shared_ptr<bool> m_busy = std::make_shared<bool>(false);
    std::shared_ptr<QString> m_outcome = std::make_shared<QString>();
    QString m_waitingFor; // the case whose plan upload was out when asked (null: none)
};
