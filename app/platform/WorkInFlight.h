// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that knows the work in flight: every upload, submission, post, fetch and
// page command that outlives a turn of the event loop is started here with its owners
// and a bound, and ends here when one of its owners goes.
//
// A piece of work names the owners whose going ends it:
// - the page's asker (a flag the page sets when it goes or navigates),
// - objects (a page controller, a pane, a window): ended by EndOwner(object), a QObject
//   also when it is destroyed (then its handler runs on the next turn of the loop, once
//   the object is wholly gone; an owner that wants it run while it is whole calls
//   EndOwner(this) first),
// - the case (its document's model): ended by EndCase, when the case closes or is opened
//   again, before the model goes,
// - the signed-in session: ended by EndSession at sign-out.
// Quitting ends every piece of work. A window that should not end the work (its answer
// still settles the case) is simply not named.
// A second start of the same work (equal key: kind, case and file) is refused or ends the
// first, as its start says; never two runs on one key.
// While an end runs, it is not undone from inside: a start of work one of whose owners is
// being ended (by an end handler, say) is refused, as is a start of the work a second
// start is ending the first of. So a sign-out, a case's close or the quit leave nothing of
// theirs running, and an end comes to an end even when a handler would start its own
// work again.
//
// Ending a piece of work sets its flag (every exchange of the work takes it as its cancel
// flag, so the transfer ends within a few hundredths of a second), then runs its end
// handler once, on the GUI thread, before the call that ended it returns: that is where it
// takes what it put into the case out of the model and removes its files. A work that
// has been ended reports nothing more (check ended() before telling anyone).
//
// Start, the ends and the handlers run on the GUI thread; flag(), ended() and finish()
// may be called from any thread.
#pragma once

#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace platform {

// Why a piece of work was ended.
enum class WorkEnd {
    AskerGone,   // the page that asked went or navigated
    OwnerGone,   // an owning object (page controller, pane, window) went
    CaseClosed,  // its case closed or was opened again
    SignedOut,   // the session ended
    Quit,        // the program quits
    SecondStart, // the same work was started again and ends this one
    Cancelled,   // a control meant for it (a page's cancel) ended it
    Bound,       // its whole exchange passed its bound
};
const char* WorkEndName(WorkEnd why);

// What makes two starts the same work.
struct WorkKey {
    QString kind;   // "CBCTUpload", "TargetPlan", ...
    QString caseId; // the case number, or another case identity; may be empty
    QString file;   // the file or address it works on; may be empty
    bool operator==(const WorkKey&) const = default;
};

struct WorkOwners {
    std::shared_ptr<std::atomic_bool> asker;   // the page's asker; null: none
    std::vector<const void*> objects;          // ended by EndOwner(object)
    std::vector<QPointer<QObject>> qobjects;   // ended by EndOwner too, and when destroyed
    const void* caseModel = nullptr;           // ended by EndCase(caseModel)
    bool session = false;                      // ended by EndSession
};

// The whole exchange's bound. Work of several exchanges bounds each of them itself and
// starts with PerExchange; anything else names its bound.
struct WorkBound {
    std::chrono::milliseconds whole{0};
    static WorkBound PerExchange() { return {}; }
    static WorkBound Of(std::chrono::milliseconds ms) { return {ms}; }
};

enum class SecondStart { Refuse, EndFirst };

class Work {
public:
    using EndHandler = std::function<void(WorkEnd why)>;

    const WorkKey& key() const { return m_key; }
    const WorkOwners& owners() const { return m_owners; }
    // The flag each exchange of the work takes as its cancel flag.
    const std::shared_ptr<std::atomic_bool>& flag() const { return m_flag; }
    bool ended() const { return m_flag->load(); }
    // Why it was ended (meaningful once ended()).
    WorkEnd why() const { return m_why.load(); }
    // Its answer came: it leaves the registry and no owner ends it any more. A work that
    // was ended meanwhile stays ended. Any thread; more than once is harmless.
    void finish();
    bool finished() const;

    Work(WorkKey key, WorkOwners owners, EndHandler onEnd);
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

private:
    friend class WorkInFlight;
    // True when this call ended it (it was neither finished nor ended before).
    bool End(WorkEnd why);

    WorkKey m_key;
    WorkOwners m_owners;
    EndHandler m_onEnd;
    std::shared_ptr<std::atomic_bool> m_flag = std::make_shared<std::atomic_bool>(false);
    std::atomic<WorkEnd> m_why{WorkEnd::Cancelled};
    mutable std::mutex m_mutex;
    bool m_finished = false;
};

class WorkInFlight {
public:
    // Starts a piece of work: null when a second start is refused (the same key is in
    // flight), while one of its owners, or the same work, is being ended, and when there
    // is no application (nothing could end it). GUI thread.
    // An owner already gone (a QObject destroyed, the asker's flag set) ends it at once.
    static std::shared_ptr<Work> Start(WorkKey key, WorkOwners owners, WorkBound bound, SecondStart second,
                                       Work::EndHandler onEnd = {});

    // The work in flight under this key (null: none).
    static std::shared_ptr<Work> Find(const WorkKey& key);
    static bool Running(const WorkKey& key) { return Find(key) != nullptr; }
    static std::vector<std::shared_ptr<Work>> All();
    static bool HasCaseWork(const void* caseModel);

    // Ends one piece of work (a control meant for it); false when it was no longer in flight.
    static bool End(const std::shared_ptr<Work>& work, WorkEnd why);
    // Ends what each owner owns.
    static void EndOwner(const void* object, WorkEnd why = WorkEnd::OwnerGone);
    static void EndCase(const void* caseModel, WorkEnd why = WorkEnd::CaseClosed);
    static void EndSession();
    static void EndAll(WorkEnd why = WorkEnd::Quit);

    // Tests: ends everything still registered, with no handler run.
    static void ResetForTests();
};

} // namespace platform
