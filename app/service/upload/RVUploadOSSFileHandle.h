// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer of one resumable upload: the parts the record already holds are
// skipped by reading, then each remaining part gets its signed PUT from the service
// and is sent, one after another, with the record saved after every part. It runs
// on a network thread; progress and callback come from there.
#pragma once

#include "app/service/RVHttpTransfer.h"
#include "app/service/RVWholeExchangeBound.h"
#include "app/service/upload/RVOSSFile.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One upload's run as its exchanges and the end of its work share it: the flag that
// ends every exchange, and the turn the record's writes take with that end, so that
// no write of the run reaches the disk once it has ended. The run's own flag, set by
// End: a cancel that holds the run (its merge out, or a part the store is taking) keeps
// it from the ends of the upload's work but the doctor's leaving.
struct RVUploadRun {
    RVCancelFlag ended = std::make_shared<std::atomic_bool>(false);
    std::mutex recordTurn;

    bool isEnded() const { return ended->load(); }
    // Runs write in the record's turn unless the run has ended; false when it had.
    bool WriteRecord(const std::function<void()>& write);

    // Who ends the run: the page's cancel, an owner of the upload going (its page, its
    // list, its case), or the doctor leaving (sign-out, quit).
    enum class EndBy { Cancel, Owner, DoctorLeaves };
    // No exchange starts after it and the one out is cut, but the merge once asked and
    // what a cancel holds: an owner's end leaves a run whose merge is out to its answer and
    // what follows it, as the cancel's own end leaves the merge it waits for; and a part
    // whose whole body went out is left to its answer when the cancel or an owner ends the
    // run (the store may keep it whatever the client does), the run ended all the same.
    // Only the doctor's leaving cuts those. False when something of the run goes on to its
    // answer. A cut the program made is no answer of the service's.
    bool End(EndBy by);
    // The run said its last word (or will say nothing more): nothing of it is out after
    // its last exchange.
    void Finished();
    // Finished or ended, and none of its exchanges out: nothing more of it reaches the service.
    bool Over();
    // The page's document that began the run (none: no page of its own).
    RVCancelFlag page;
    // The run's last word to its page, when it said one (GUI thread): pages loaded anew
    // that joined the cancel holding the run hear it too.
    QString lastWord;

    // What of the service's is the run's own, as the page's cancel may delete it. From the
    // endpoints' reply that names its object the run owns its parts and companions (its
    // counter and error objects), named after that object; never the object itself, which
    // is the case's scan (its earlier one, or the one the merge made). Each note is taken
    // unless the run has ended (false then), so a cancel that ends the run knows all it
    // will ever have asked.
    bool NoteObject(const QString& path); // a new upload named: its merge not asked
    bool NoteMergeAsked();
    // What came of the merge: only the acceptance counts; a refusal, a failure or its
    // bound passing did nothing at the object's name; a cut the program made (the doctor
    // left, quitting) is no answer at all.
    enum class MergeAnswer { Accepted, NotDone, Cut };
    // The merge's answer; anything but the acceptance leaves the merge not asked. A cancel
    // that waits for it hears it first. False when the run had ended (an acceptance then
    // is no longer the run's to report), or a cancel waited for an answer that is not the
    // acceptance: the run then ends silently, the cancel's.
    bool NoteMergeAnswered(MergeAnswer answer);
    struct ForCancel {
        enum class Found {
            Ended,    // end() ran: the run is ended (or was already), object is what it owns
            Merged,   // its merge was accepted: nothing is left to cancel; the run goes on
            MergeOut, // its merge is out: the cancel holds it, the answer goes to onMergeAnswer
            Waited,   // a cancel before this one waits for the merge's answer already
        };
        Found found = Found::Ended;
        QString object; // the name its companions are named after; empty: none
    };
    // The cancel's end of the run. With the merge out, the run is left to the merge's
    // answer (within the merge's bound) and held by the cancel: onMergeAnswer hears it
    // once, on the thread of the answer, and the cancel ends the run then unless it was
    // accepted.
    ForCancel EndForCancel(const std::function<bool()>& end, std::function<void(MergeAnswer)> onMergeAnswer);

    // Every exchange of the run goes through here: none starts once the run has ended,
    // and a cancel's deletions wait for the one out to end (WhenIdle).
    RVHttpResponse Perform(const RVHttpRequest& request);
    // Runs done once the run has ended (or finished) and no exchange of it is out any
    // more: at once, or on the thread of what ended it last.
    void WhenIdle(std::function<void()> done);

    // A part's PUT: its own flag, which End sets but when the page's cancel ends the run
    // once the part's whole body went to the connection; the store may keep such a part
    // whatever the client does, so the cancel waits for its answer. Any other end shuts
    // the body's gate first: a body cut before it went whole never reaches the store whole.
    struct Part {
        RVCancelFlag cut = std::make_shared<std::atomic_bool>(false);
        std::shared_ptr<RVBodyGate> gate = std::make_shared<RVBodyGate>();
    };
    std::shared_ptr<Part> BeginPart();
    void EndPart();

private:
    enum class Merge { NotAsked, Asked, Accepted };
    bool Note(const std::function<void()>& change);
    void Idle(std::unique_lock<std::mutex>& lock);
    // Held across a cancel's end: a note comes wholly before it or finds the run ended.
    std::mutex m_ownTurn;
    QString m_object;
    Merge m_merge = Merge::NotAsked;
    std::function<void(MergeAnswer)> m_mergeWaiter;
    // A cancel waits for the merge: the run is the cancel's until it is over. Read by
    // End, which the cancel's own end of the run reaches under m_ownTurn.
    std::atomic_bool m_held{false};
    // An owner ended the run with a part whose whole body went out: the first cancel after
    // it holds that part (it deletes the companions after its answer).
    std::atomic_bool m_partLeft{false};
    std::atomic_bool m_finished{false};
    // The exchanges out, and what waits for none to be.
    std::mutex m_outTurn;
    int m_out = 0;
    std::vector<std::function<void()>> m_whenIdle;
    std::shared_ptr<Part> m_part;
};

class RVUploadOSSFileHandle : public std::enable_shared_from_this<RVUploadOSSFileHandle> {
public:
    QString uploadPath;                   // the "path" header of every part PUT
    std::function<void(bool)> callback;   // once: YES when the record is complete
    std::function<void(double)> progress; // parts done, whole parts only
    std::shared_ptr<RVOSSFile> ossFile;
    // The transfers' end count (RVNetworkEndCount) the upload began under: none: noted
    // at the start. Once the transfers were ended since (quitting), no further part starts.
    std::optional<quint64> endCount;
    // The run it belongs to (none: one of its own). Once the run has ended, no further
    // part starts, the one on its way is ended and no part is saved into the record.
    std::shared_ptr<RVUploadRun> run;
    // Set before callback(NO) when the service refused the upload itself at a part
    // address (RefusesTheUpload), not when an exchange failed on its way: the record
    // names an upload the service no longer takes.
    bool refused = false;

    // Starts or resumes the transfer and returns at once. A record already complete
    // calls back YES at once, its file opened or not. A part counts only after a
    // complete 2xx reply; a failure (no signed request, transport, refusal, a file
    // that ends early or cannot be opened) calls back NO with the record as it was.
    void uploadFile(std::shared_ptr<RVOSSFile> file, const QString& signedUrl, const QString& acquireAccessUrl,
                    std::shared_ptr<RVOSSFileHelper> fileHelper);

    // The signed PUT of one part, asked of the part-URL endpoint (which already carries
    // a query); none on a transport error or when "data" is no object (refused, when
    // given, says whether the service answered so). Both exchanges take the cancel flag
    // and belong to the chain of the end count when given, each bounded on its whole;
    // the address's exchange is one of the run's, when given.
    // Blocks.
    static std::optional<RVHttpRequest> createRequestWithUrl(const QString& endpoint, qint64 partNumber,
                                                             const QString& uploadId, const QString& uploadPath,
                                                             std::optional<quint64> endCount = std::nullopt,
                                                             RVCancelFlag cancelled = {}, bool* refused = nullptr,
                                                             RVUploadRun* run = nullptr);

    // The exchanges whose answer may refuse the upload itself.
    enum class Exchange { PartAddress, Merge };
    // The service answered in full (2xx) and its envelope's "status" is its refusal of
    // the upload at that exchange (unknown, expired, parts that do not match). Anything
    // else, a gateway's 429, a 401, an envelope without a status, is a passing failure.
    static bool RefusesTheUpload(Exchange where, const RVHttpResponse& r);

private:
    void Run(const QString& signedUrl, const QString& acquireAccessUrl, const std::shared_ptr<RVOSSFileHelper>& helper);
    bool Ended() const { return RVNetworkEndCount() != *endCount || run->isEnded(); }
    void Progress(double parts) const;
    void Finish(bool ok);
};
