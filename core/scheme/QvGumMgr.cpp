// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvGumMgr.h"

#include "core/model/QvGum.h"
#include "core/scheme/QvPackedGum.h"

// The gums drawn while playing, one per side, and the packed gum each was filled from.
struct QvGumMgr::Played
{
    QvGum m_gums[2];
    std::shared_ptr<const QvPackedGum> m_from[2];
};

namespace {

int Side(bool upper) { return upper ? 0 : 1; }

} // namespace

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
    if (const QvGum* whole = upper ? entry->m_pUpper : entry->m_pLower)
    {
        mesh.CopyMeshData(*whole);
        return true;
    }
    if (const QvPackedGum* packed = (upper ? entry->m_packedUpper : entry->m_packedLower).get())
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
    if (QvGum* whole = upper ? entry->m_pUpper : entry->m_pLower)
        return whole;
    const std::shared_ptr<const QvPackedGum>& packed = upper ? entry->m_packedUpper : entry->m_packedLower;
    if (!packed)
        return nullptr;
    if (!m_played)
        m_played = std::make_unique<Played>();
    const int side = Side(upper);
    QvGum& gum = m_played->m_gums[side];
    if (m_played->m_from[side] != packed)
    {
        packed->Refill(gum, m_played->m_from[side].get());
        m_played->m_from[side] = packed;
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
