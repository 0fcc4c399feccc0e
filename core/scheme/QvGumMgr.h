// SPDX-License-Identifier: GPL-3.0-or-later
// The gums a scheme has built: per step one upper and one lower gum, and the two
// frames the gums are built in. Building a gum is expensive, so each is kept; the
// built ones are kept packed (QvPackedGum), whole only where someone asks for a QvGum.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geometry/QvFrame.h"

class QvGum;
class QvMesh;
class QvPackedGum;

// One stored step. Each side holds a whole gum, or a packed one, or nothing; a whole
// gum stands for the step (it may have been edited since it was unpacked).
struct QvGumEntry
{
    QvGumEntry() = default;
    QvGumEntry(QvGum* upper, QvGum* lower, std::int32_t step) : m_pUpper(upper), m_pLower(lower), m_nStep(step) {}

    QvGum* m_pUpper = nullptr;
    QvGum* m_pLower = nullptr;
    std::int32_t m_nStep = 0;
    std::shared_ptr<const QvPackedGum> m_packedUpper;
    std::shared_ptr<const QvPackedGum> m_packedLower;

    bool HasGum(bool upper) const { return upper ? m_pUpper || m_packedUpper : m_pLower || m_packedLower; }
};

class QvGumMgr
{
public:
    // Two default frames, no entries.
    QvGumMgr();
    QvGumMgr(const QvGumMgr&) = delete;
    // Copies the two frames only: the entries stay, the source's gums are not shared.
    QvGumMgr& operator=(const QvGumMgr& other);
    // Deletes every stored gum.
    virtual ~QvGumMgr();

    // Deletes every gum and removes every entry; the frames stay.
    void Clear();
    void SetGumFrame(const QvFrame& frame, bool upper);
    const QvFrame& GetGumFrame(bool upper) const { return upper ? m_upperFrame : m_lowerFrame; }
    // The gum of the first entry of that step (may be null); null when no entry has
    // the step. A packed gum is unpacked and kept whole from then on. The store keeps
    // the gum until the entry is removed.
    QvGum* FindGum(int step, bool upper) const;
    // The first entry of that step; null when none.
    QvGumEntry* FindEntry(int step);
    const QvGumEntry* FindEntry(int step) const;
    // Copies the step's gum into mesh as QvMesh::CopyMeshData does, without unpacking
    // it for good; false (mesh untouched) when there is none.
    bool CopyGumMeshData(int step, bool upper, QvMesh& mesh) const;
    // The step's gum to draw while playing: a whole gum when the entry has one, else
    // this store's own gum of that side, refilled from the packed one when the step
    // changes (and then marked modified). Valid while the store lives; its content
    // follows the last call. While a side's steps are asked for forward one at a time,
    // the next step's gum is filled on a thread of the store's own as this one is drawn,
    // and taken over when it is asked for; another step lets that spare go.
    QvGum* GetPlayedGum(int step, bool upper) const;
    // Appends the entry as it is (no search for an entry of the same step) and takes
    // ownership of both gums.
    void AddGums(const QvGumEntry& entry);
    // Appends entries for the steps from the count of entries up to (not including)
    // untilStep, each with copies of the last entry's gums (packed ones are shared).
    void RepeatLastEntry(int untilStep);
    // Keeps only the step-0 entry (the last one when there are several), deleting
    // the other gums; a store without one is left with {null, null, -1}.
    void KeepStepZero();
    const std::vector<QvGumEntry>& GetEntries() const { return m_entries; }

    QvFrame m_upperFrame;
    QvFrame m_lowerFrame;
    std::vector<QvGumEntry> m_entries;

private:
    struct Played;
    mutable std::unique_ptr<Played> m_played;
};
