// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/WorkInFlight.h"

#include "app/platform/Dispatch.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace platform {

namespace {

// How often the pages' askers are looked at, as often as a transfer looks at its own flag.
constexpr std::chrono::milliseconds kAskerWatch{20};

// What an end running now reaches: its owner's work, or the key a second start takes.
using Reach = std::function<bool(const WorkKey&, const WorkOwners&)>;

struct Registry {
    std::mutex mutex; // finish() may come from a network thread
    std::vector<std::shared_ptr<Work>> works;
    std::vector<std::pair<int, Reach>> ending; // the ends running now, innermost last
    int nextEnding = 0;
    QPointer<QCoreApplication> hooked;
    QPointer<QTimer> askerWatch;
};

Registry& Works()
{
    static Registry registry;
    return registry;
}

template <typename Pick>
std::vector<std::shared_ptr<Work>> Chosen(Pick pick)
{
    Registry& r = Works();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<Work>> out;
    for (const std::shared_ptr<Work>& work : r.works)
        if (pick(*work))
            out.push_back(work);
    return out;
}

void Remove(const Work* work)
{
    Registry& r = Works();
    std::lock_guard lock(r.mutex);
    r.works.erase(std::remove_if(r.works.begin(), r.works.end(),
                                 [work](const std::shared_ptr<Work>& w) { return w.get() == work; }),
                  r.works.end());
}

void EndChosen(const std::vector<std::shared_ptr<Work>>& chosen, WorkEnd why)
{
    for (const std::shared_ptr<Work>& work : chosen)
        if (!WorkInFlight::End(work, why))
            Remove(work.get()); // its answer came meanwhile: it is leaving anyway
}

// While an end runs, what it reaches is not started anew: an end handler that starts work
// of the owner going (or the work a second start is taking over) is refused, so an end
// leaves nothing of its owner behind and always comes to an end itself.
class Ending {
public:
    explicit Ending(Reach reach)
    {
        Registry& r = Works();
        std::lock_guard lock(r.mutex);
        m_id = r.nextEnding++;
        r.ending.emplace_back(m_id, std::move(reach));
    }
    ~Ending()
    {
        Registry& r = Works();
        std::lock_guard lock(r.mutex);
        std::erase_if(r.ending, [this](const auto& e) { return e.first == m_id; });
    }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;

private:
    int m_id = 0;
};

bool BeingEnded(const WorkKey& key, const WorkOwners& owners)
{
    Registry& r = Works();
    std::lock_guard lock(r.mutex);
    return std::any_of(r.ending.begin(), r.ending.end(), [&](const auto& e) { return e.second(key, owners); });
}

// Ends what the reach covers. Starts run on the GUI thread, and those of what it covers
// are refused until it returns, so one pass leaves nothing of it.
void EndReached(const Reach& reach, WorkEnd why)
{
    const Ending ending(reach);
    EndChosen(Chosen([&reach](const Work& w) { return reach(w.key(), w.owners()); }), why);
}

void WatchAskers(QCoreApplication* app)
{
    Registry& r = Works();
    // One watch, idle while no work has an asker; it is never let go meanwhile, so a start
    // in the turn that stopped it finds it there to start again.
    if (!r.askerWatch) {
        auto* timer = new QTimer(app);
        r.askerWatch = timer;
        QObject::connect(timer, &QTimer::timeout, timer, [timer] {
            const auto gone = Chosen([](const Work& w) { return w.owners().asker && w.owners().asker->load(); });
            EndChosen(gone, WorkEnd::AskerGone);
            if (Chosen([](const Work& w) { return w.owners().asker != nullptr; }).empty())
                timer->stop();
        });
    }
    if (!r.askerWatch->isActive())
        r.askerWatch->start(kAskerWatch);
}

// Quitting reaches every piece of work, before the transfers' own end at quit.
void HookQuit(QCoreApplication* app)
{
    Registry& r = Works();
    if (r.hooked == app)
        return;
    r.hooked = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { WorkInFlight::EndAll(WorkEnd::Quit); },
                     Qt::DirectConnection);
}

} // namespace

const char* WorkEndName(WorkEnd why)
{
    switch (why) {
    case WorkEnd::AskerGone: return "the page that asked went";
    case WorkEnd::OwnerGone: return "its owner went";
    case WorkEnd::CaseClosed: return "its case closed";
    case WorkEnd::SignedOut: return "the doctor signed out";
    case WorkEnd::Quit: return "the program quits";
    case WorkEnd::SecondStart: return "the same work started again";
    case WorkEnd::Cancelled: return "cancelled";
    case WorkEnd::Bound: return "its bound passed";
    }
    return "ended";
}

Work::Work(WorkKey key, WorkOwners owners, EndHandler onEnd)
    : m_key(std::move(key)), m_owners(std::move(owners)), m_onEnd(std::move(onEnd))
{
}

void Work::finish()
{
    EndHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        handler = std::move(m_onEnd); // what it holds may be the GUI thread's to let go
        m_onEnd = nullptr;
    }
    Remove(this);
    if (handler && !IsGuiThread())
        AsyncOnGui([handler = std::move(handler)] {});
}

bool Work::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool Work::End(WorkEnd why)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || m_flag->load())
            return false;
        m_why.store(why);
        m_flag->store(true);
        m_finished = true;
    }
    Remove(this);
    return true;
}

std::shared_ptr<Work> WorkInFlight::Start(WorkKey key, WorkOwners owners, WorkBound bound, SecondStart second,
                                          Work::EndHandler onEnd)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    HookQuit(app);
    for (const QPointer<QObject>& object : owners.qobjects)
        if (object)
            owners.objects.push_back(object.data());
    if (BeingEnded(key, owners)) {
        qInfo("%s is not started: it, or what owns it, is being ended", qPrintable(key.kind));
        return nullptr;
    }
    // The first's handler may start the same work: refused while it runs, so that the
    // key never has two runs.
    if (const std::shared_ptr<Work> first = Find(key)) {
        if (second == SecondStart::Refuse)
            return nullptr;
        const Ending ending([&key](const WorkKey& k, const WorkOwners&) { return k == key; });
        if (!End(first, WorkEnd::SecondStart))
            Remove(first.get());
    }
    auto work = std::make_shared<Work>(std::move(key), std::move(owners), std::move(onEnd));
    {
        Registry& r = Works();
        std::lock_guard lock(r.mutex);
        r.works.push_back(work);
    }
    const std::weak_ptr<Work> weak = work;
    for (const QPointer<QObject>& object : work->owners().qobjects) {
        if (!object) { // gone before it started: nothing is left to answer
            End(work, WorkEnd::OwnerGone);
            return work;
        }
        // A widget says it is destroyed while only its QWidget part is left: its work ends
        // at once, its handler once the object is wholly gone (a QPointer to it is null then).
        QObject::connect(object, &QObject::destroyed, app, [weak] {
            if (const std::shared_ptr<Work> w = weak.lock(); w && w->End(WorkEnd::OwnerGone) && w->m_onEnd)
                AsyncOnGui([handler = std::move(w->m_onEnd)] { handler(WorkEnd::OwnerGone); });
        });
    }
    if (work->owners().asker) {
        if (work->owners().asker->load()) { // the page went before it started
            End(work, WorkEnd::AskerGone);
            return work;
        }
        WatchAskers(app);
    }
    if (bound.whole.count() > 0) {
        QTimer::singleShot(bound.whole, app, [weak] {
            if (const std::shared_ptr<Work> w = weak.lock())
                End(w, WorkEnd::Bound);
        });
    }
    return work;
}

std::shared_ptr<Work> WorkInFlight::Find(const WorkKey& key)
{
    const auto found = Chosen([&key](const Work& w) { return w.key() == key; });
    return found.empty() ? nullptr : found.front();
}

std::vector<std::shared_ptr<Work>> WorkInFlight::All()
{
    return Chosen([](const Work&) { return true; });
}

bool WorkInFlight::HasCaseWork(const void* caseModel)
{
    return caseModel && !Chosen([caseModel](const Work& w) { return w.owners().caseModel == caseModel; }).empty();
}

bool WorkInFlight::End(const std::shared_ptr<Work>& work, WorkEnd why)
{
    if (!work || !work->End(why))
        return false;
    // The handler runs where the model and the windows live; once that loop has ended
    // (the program quits) nothing else reaches them, so here is as good.
    if (work->m_onEnd) {
        const Work::EndHandler handler = std::move(work->m_onEnd);
        work->m_onEnd = nullptr;
        if (IsGuiThread() || !SyncOnGui([&] { handler(why); }))
            handler(why);
    }
    return true;
}

void WorkInFlight::EndOwner(const void* object, WorkEnd why)
{
    if (!object)
        return;
    EndReached(
        [object](const WorkKey&, const WorkOwners& owners) {
            return std::find(owners.objects.begin(), owners.objects.end(), object) != owners.objects.end();
        },
        why);
}

void WorkInFlight::EndCase(const void* caseModel, WorkEnd why)
{
    if (!caseModel)
        return;
    EndReached([caseModel](const WorkKey&, const WorkOwners& owners) { return owners.caseModel == caseModel; }, why);
}

void WorkInFlight::EndSession()
{
    EndReached([](const WorkKey&, const WorkOwners& owners) { return owners.session; }, WorkEnd::SignedOut);
}

void WorkInFlight::EndAll(WorkEnd why)
{
    EndReached([](const WorkKey&, const WorkOwners&) { return true; }, why);
}

void WorkInFlight::ResetForTests()
{
    for (const std::shared_ptr<Work>& work : All()) {
        work->m_onEnd = nullptr;
        work->End(WorkEnd::Quit);
    }
}

} // namespace platform
