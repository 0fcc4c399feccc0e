// SPDX-License-Identifier: GPL-3.0-or-later
// A bracket commit's upload, from its written scheme file to the service's answer. It
// owns what it sends: the working copy (its pane's handle may go first), the file in a
// folder of its own inside the temporary folder, and what the case takes on an accepted
// answer. It is work in flight of its case (platform::WorkInFlight, kind "BracketUpload",
// owned by the case's model): the answer settles the case whatever pane is open:
// accepted, the case lists the scheme under the name sent (a first commit: the case's one
// bracket scheme takes that name and the brackets) and the doctor reads "上传成功！";
// refused, the case keeps what it had and the doctor reads "上传失败！". When the case
// closes or is opened again first (before its model goes or is read again) or the program
// quits, the upload ends: the transfer is cancelled, the copy's brackets leave the model
// and the copy goes before the model, the folder goes, and nothing is said. One upload per
// case at a time. GUI thread only.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>

class QTemporaryDir;
class QvModel;
class QvScheme;

class BracketUpload {
public:
    // What is sent and what an accepted answer gives the case.
    struct Sent {
        QvModel* model = nullptr;
        QvScheme* copy = nullptr; // the upload's from Start on
        std::string copyName;     // the copy's name before the write
        // A first commit: the case's one bracket scheme, and the name it takes with the
        // copy's brackets; null when the copy itself joins the case.
        QvScheme* first = nullptr;
        std::string firstName;
    };
    enum class Outcome { Accepted, Refused, Ended };

    // A handle open on a case, told of each end of an upload on its model: before the
    // case changes on Ended, after it has on Accepted and Refused, and always before the
    // copy goes. Answers true while it still shows the copy: a refused copy that is still
    // among its own, or an accepted one the pane stands on.
    class Watcher {
    public:
        virtual ~Watcher() = default;
        virtual bool uploadEnded(const BracketUpload& upload, Outcome outcome) = 0;
    };
    static void Watch(Watcher* watcher, QvModel* model);
    static void Unwatch(Watcher* watcher);

    // Whether an upload is out on the case.
    static bool Running(const QvModel* model);

    // Sends the bytes with BracketEnv().upload, its cancel flag the work's, and takes the
    // copy and the folder; the answer may come before this returns. With another upload
    // of the case out nothing is sent and it settles as refused.
    static void Start(Sent sent, const QString& caseNo, std::unique_ptr<QTemporaryDir> folder, const QString& fileName,
                      QByteArray bytes, const QString& url, const QJsonObject& params);

    const Sent& sent() const { return m_sent; }
    // The case's scheme that holds what was sent once it was accepted.
    QvScheme* taken() const { return m_sent.first ? m_sent.first : m_sent.copy; }

    BracketUpload(Sent sent, std::unique_ptr<QTemporaryDir> folder);
    ~BracketUpload();
    BracketUpload(const BracketUpload&) = delete;
    BracketUpload& operator=(const BracketUpload&) = delete;

private:
    void Settle(Outcome outcome);

    Sent m_sent;
    std::unique_ptr<QTemporaryDir> m_folder;
    bool m_over = false;
};
