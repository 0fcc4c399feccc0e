// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvGumMgr.h"

#include "core/model/QvGum.h"
#include "core/scheme/QvPackedGum.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

namespace {

int Side(bool upper) { return upper ? 0 : 1; }

QvGum* WholeOf(const QvGumEntry& entry, bool upper) { return upper ? entry.m_pUpper : entry.m_pLower; }

const std::shared_ptr<const QvPackedGum>& PackedOf(const QvGumEntry& entry, bool upper)
{
    return upper ? entry.m_packedUpper : entry.m_packedLower;
}

// Exchanges what a packed gum fills (elements, colours, box) between two meshes.
void SwapElements(QvMesh& a, QvMesh& b)
{
    a.m_vertices.swap(b.m_vertices);
    a.m_edges.swap(b.m_edges);
    a.m_faces.swap(b.m_faces);
    a.m_colors.swap(b.m_colors);
    std::swap(a.m_bbox, b.m_bbox);
}

// Fills a spare gum a side on one kept thread while the GUI thread draws the step
// before: playing then takes the filled elements instead of filling its own. The thread
// starts at the first fill asked for and ends with the store.
class NextStepFill
{
public:
    // The spares start as copies of blank, an empty gum: a copy draws no entity id.
    explicit NextStepFill(const QvGum& blank) : m_spare{blank, blank} {}
    NextStepFill(const NextStepFill&) = delete;
    NextStepFill& operator=(const NextStepFill&) = delete;
    ~NextStepFill()
    {
        if (!m_thread)
            return;
        if (getpid() != m_owner)
        {
            // A forked child has no such thread: nothing to end or wait for.
            (void)m_thread.release();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread->join();
    }

    // Fills side's spare from packed, after what the thread is doing now; a fill asked
    // for that side and not yet started is replaced.
    void Ask(int side, std::shared_ptr<const QvPackedGum> packed)
    {
        if (!Usable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_release[side] = false;
            if (m_spareFrom[side] == packed || (m_busy == side && m_filling == packed))
                return;
            m_asked[side] = std::move(packed);
        }
        if (!m_thread)
        {
            m_owner = getpid();
            try
            {
                m_thread = std::make_unique<std::thread>(&NextStepFill::Serve, this);
            }
            catch (...)
            {
                // No thread to be had: every step fills its own gum.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_asked[side].reset();
                return;
            }
        }
        m_changed.notify_all();
    }

    // Lets side's spare go (on the thread: a gum's elements take a while to free) and
    // drops a fill of that side not yet started.
    void Release(int side)
    {
        if (!Usable() || !m_thread)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked[side].reset();
            if (m_busy != side && !m_spareFrom[side] && m_spare[side].m_vertices.empty())
                return;
            m_release[side] = true;
        }
        m_changed.notify_all();
    }

    // When side's spare is filled, or being filled, from packed: waits for it, gives gum
    // its elements and answers true; gum's own elements, filled from gumFrom, become the
    // spare. Otherwise false, gum untouched, and a fill of that side not yet started is
    // dropped as no longer wanted.
    bool Take(int side, const QvPackedGum* packed, QvMesh& gum, std::shared_ptr<const QvPackedGum> gumFrom)
    {
        if (!Usable() || !m_thread)
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_asked[side] && m_asked[side].get() != packed)
            m_asked[side].reset();
        if (m_busy == side && m_filling.get() != packed)
            return false;
        m_changed.wait(lock, [&] { return !m_asked[side] && m_busy != side; });
        if (m_spareFrom[side].get() != packed)
            return false;
        SwapElements(gum, m_spare[side]);
        m_spareFrom[side] = std::move(gumFrom);
        return true;
    }

private:
    bool Usable() const { return !m_thread || getpid() == m_owner; }

    void Serve()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_changed.wait(lock, [this] { return m_quit || m_asked[0] || m_asked[1] || m_release[0] || m_release[1]; });
            if (m_quit)
                return;
            if (m_release[0] || m_release[1])
            {
                const int side = m_release[0] ? 0 : 1;
                m_release[side] = false;
                m_spareFrom[side].reset();
                std::vector<QvVertex> vertices;
                std::vector<QvEdge> edges;
                std::vector<QvFace> faces;
                std::vector<QvColor> colors;
                vertices.swap(m_spare[side].m_vertices);
                edges.swap(m_spare[side].m_edges);
                faces.swap(m_spare[side].m_faces);
                colors.swap(m_spare[side].m_colors);
                lock.unlock();
                // Freed here, outside the lock.
                vertices = {};
                edges = {};
                faces = {};
                colors = {};
                lock.lock();
                continue;
            }
            const int side = m_asked[0] ? 0 : 1;
            m_filling = std::move(m_asked[side]);
            m_asked[side].reset();
            m_busy = side;
            // While it is filled, the spare stands for nothing.
            const std::shared_ptr<const QvPackedGum> from = std::move(m_spareFrom[side]);
            m_spareFrom[side].reset();
            lock.unlock();
            bool filled = true;
            try
            {
                // On this thread alone: the kept threads stay free for the GUI thread.
                m_filling->Refill(m_spare[side], from.get(), false);
            }
            catch (...)
            {
                filled = false;
            }
            lock.lock();
            if (filled)
                m_spareFrom[side] = m_filling;
            m_filling.reset();
            m_busy = -1;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<std::thread> m_thread;
    pid_t m_owner = 0;
    bool m_quit = false;
    // Asked for and not started, per side.
    std::shared_ptr<const QvPackedGum> m_asked[2];
    // Spares to let go, per side.
    bool m_release[2] = {false, false};
    // The side being filled (-1: none) and from what.
    int m_busy = -1;
    std::shared_ptr<const QvPackedGum> m_filling;
    QvGum m_spare[2];
    // What each spare holds (null: nothing usable).
    std::shared_ptr<const QvPackedGum> m_spareFrom[2];
};

} // namespace

// The gums drawn while playing, one per side, the packed gum each was filled from and
// the step each side last showed; while the steps go forward one at a time, the next
// step's gums are filled beside the drawing of the current one.
struct QvGumMgr::Played
{
    QvGum m_gums[2];
    std::shared_ptr<const QvPackedGum> m_from[2];
    int m_lastStep[2] = {-2, -2};
    NextStepFill m_next{m_gums[0]};
};

QvGumEntry* QvGumMgr::FindEntry(int step)
{
    for (QvGumEntry& entry : m_entries)
        if (entry.m_nStep == step)
            return &entry;
    return nullptr;
}

const QvGumEntry* QvGumMgr::FindEntry(int step) const { return const_cast<QvGumMgr*>(this)->FindEntry(step); }

QvGumMgr::QvGumMgr() = default;

QvGumMgr& QvGumMgr::operator=(const QvGumMgr& other)
{
    m_upperFrame = other.m_upperFrame;
    m_lowerFrame = other.m_lowerFrame;
    return *this;
}

QvGumMgr::~QvGumMgr() { Clear(); }

void QvGumMgr::Clear()
{
    for (QvGumEntry& entry : m_entries)
    {
        delete entry.m_pUpper;
        entry.m_pUpper = nullptr;
        delete entry.m_pLower;
        entry.m_pLower = nullptr;
    }
    m_entries.clear();
}

void QvGumMgr::SetGumFrame(const QvFrame& frame, bool upper)
{
    if (upper)
        m_upperFrame = frame;
    else
        m_lowerFrame = frame;
}

QvGum* QvGumMgr::FindGum(int step, bool upper) const
{
    const QvGumEntry* found = FindEntry(step);
    if (!found)
        return nullptr;
    // The caller may edit what it gets: from now on the whole gum is the step's.
    auto& entry = const_cast<QvGumEntry&>(*found);
    QvGum*& whole = upper ? entry.m_pUpper : entry.m_pLower;
    std::shared_ptr<const QvPackedGum>& packed = upper ? entry.m_packedUpper : entry.m_packedLower;
    if (!whole && packed)
    {
        whole = new QvGum();
        packed->Unpack(*whole);
        packed.reset();
    }
    return whole;
}

bool QvGumMgr::CopyGumMeshData(int step, bool upper, QvMesh& mesh) const
{
    const QvGumEntry* entry = FindEntry(step);
    if (!entry)
        return false;
    if (const QvGum* whole = WholeOf(*entry, upper))
    {
        mesh.CopyMeshData(*whole);
        return true;
    }
    if (const QvPackedGum* packed = PackedOf(*entry, upper).get())
    {
        packed->CopyMeshDataTo(mesh);
        return true;
    }
    return false;
}

QvGum* QvGumMgr::GetPlayedGum(int step, bool upper) const
{
    const QvGumEntry* entry = FindEntry(step);
    if (!entry)
        return nullptr;
    if (QvGum* whole = WholeOf(*entry, upper))
        return whole;
    const std::shared_ptr<const QvPackedGum>& packed = PackedOf(*entry, upper);
    if (!packed)
        return nullptr;
    if (!m_played)
        m_played = std::make_unique<Played>();
    const int side = Side(upper);
    QvGum& gum = m_played->m_gums[side];
    std::shared_ptr<const QvPackedGum>& from = m_played->m_from[side];
    if (from != packed)
    {
        if (!(from && from->SharesShapeWith(*packed)) && m_played->m_next.Take(side, packed.get(), gum, from))
        {
            // The elements are the step's already: only the gum's own fields are filled.
            packed->Refill(gum, packed.get());
            gum.m_bModified = true;
        }
        else
        {
            packed->Refill(gum, from.get());
        }
        from = packed;
    }
    // Played forward: the next step's gum is filled while this one is drawn. Another
    // step chosen, or the last one played, lets the spare go.
    if (step != m_played->m_lastStep[side])
    {
        const QvGumEntry* next = step == m_played->m_lastStep[side] + 1 ? FindEntry(step + 1) : nullptr;
        const QvPackedGum* nextPacked = next && !WholeOf(*next, upper) ? PackedOf(*next, upper).get() : nullptr;
        if (!nextPacked)
            m_played->m_next.Release(side);
        // A step that keeps the shape is filled on the spot at no cost.
        else if (!nextPacked->SharesShapeWith(*packed))
            m_played->m_next.Ask(side, PackedOf(*next, upper));
        m_played->m_lastStep[side] = step;
    }
    return &gum;
}

void QvGumMgr::AddGums(const QvGumEntry& entry) { m_entries.push_back(entry); }

void QvGumMgr::RepeatLastEntry(int untilStep)
{
    if (m_entries.empty())
        return;
    const QvGumEntry last = m_entries.back();
    // Every repeat is the same copy: one packed copy serves them all.
    const std::shared_ptr<const QvPackedGum> upper =
        !last.m_pUpper && last.m_packedUpper ? last.m_packedUpper->Copied() : nullptr;
    const std::shared_ptr<const QvPackedGum> lower =
        !last.m_pLower && last.m_packedLower ? last.m_packedLower->Copied() : nullptr;
    for (int s = static_cast<int>(m_entries.size()); s < untilStep; ++s)
    {
        QvGumEntry entry;
        entry.m_nStep = s;
        entry.m_pUpper = last.m_pUpper ? new QvGum(*last.m_pUpper) : nullptr;
        entry.m_pLower = last.m_pLower ? new QvGum(*last.m_pLower) : nullptr;
        entry.m_packedUpper = upper;
        entry.m_packedLower = lower;
        m_entries.push_back(entry);
    }
}

void QvGumMgr::KeepStepZero()
{
    std::size_t kept = m_entries.size();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].m_nStep == 0)
            kept = i;
    QvGumEntry keptEntry{nullptr, nullptr, -1};
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        if (i == kept)
        {
            keptEntry = m_entries[i];
            continue;
        }
        delete m_entries[i].m_pUpper;
        delete m_entries[i].m_pLower;
    }
    m_entries.assign(1, keptEntry);
}
