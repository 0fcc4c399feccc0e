// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSchemeTargetMgr.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvStreamIO.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvModel.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvSchemeDetail.h"
#include "core/scheme/QvTreatStepList.h"

std::ostream& QvSchemeTarget::Write(std::ostream& os, int /*version*/) const
{
    qvio::WriteString(os, m_strName);
    qvio::WriteI32(os, m_nId);
    return os;
}

bool QvSchemeTarget::Read(std::istream& is, int /*version*/)
{
    // Both values go into locals first and the members are set only after both reads succeed,
    // which keeps the entry unchanged on a short stream.
    std::string name;
    std::int32_t id = 0;
    if (!qvio::ReadString(is, name) || !qvio::ReadI32(is, id))
        return false;
    m_strName = std::move(name);
    m_nId = id < 1 ? 1 : id;
    return true;
}

QvSchemeTargetMgr::QvSchemeTargetMgr(QvScheme* owner) : m_pOwner(owner) {}

QvSchemeTargetMgr::~QvSchemeTargetMgr() { DeleteSnapshots(); }

void QvSchemeTargetMgr::DeleteSnapshots()
{
    for (QvTreatStepList* list : m_snapshots)
        delete list;
    m_snapshots.clear();
}

QvSchemeTargetMgr& QvSchemeTargetMgr::operator=(const QvSchemeTargetMgr& other)
{
    // Without this test a self-assignment would delete the snapshots it is about to copy.
    if (this == &other)
        return *this;
    DeleteSnapshots();
    m_snapshots.reserve(other.m_snapshots.size());
    for (const QvTreatStepList* source : other.m_snapshots)
    {
        // Each snapshot is cloned because both stores delete their own lists; sharing the pointers
        // would free them twice. Copying in order keeps snapshot i matched with entry i.
        auto* list = new QvTreatStepList();
        list->CopyFrom(*source);
        m_snapshots.push_back(list);
    }
    m_entries = other.m_entries;
    m_nCurrent = other.m_nCurrent;
    return *this;
}

void QvSchemeTargetMgr::Clear()
{
    DeleteSnapshots();
    m_entries.clear();
    m_nCurrent = -1;
}

int QvSchemeTargetMgr::FindIndex(int id) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].m_nId == id)
            return static_cast<int>(i);
    return -1;
}

int QvSchemeTargetMgr::GetCurrentId() const
{
    // An index outside the entries is treated like no current entry, so 2 can mean either an entry
    // of that id or none at all.
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size()))
        return 2;
    return m_entries[static_cast<std::size_t>(m_nCurrent)].m_nId;
}

bool QvSchemeTargetMgr::ApplyTarget(int id)
{
    const int index = FindIndex(id);
    if (index < 0 || !m_pOwner)
        return false;
    // m_snapshots and m_entries run in parallel, so the index found by id in one is valid in the
    // other. Every method that adds or removes an entry has to change both.
    const QvTreatStepList* snapshot = m_snapshots[static_cast<std::size_t>(index)];
    if (QvModel* model = m_pOwner->GetModel())
        for (QvEntity* entity : model->m_teeth)
        {
            auto* tooth = static_cast<QvToothBase*>(entity);
            if (m_pOwner->IsExtracted(tooth))
                continue;
            QvTreatStep* finalStep = m_pOwner->FindFinalStep(tooth);
            const QvTreatStep* saved = snapshot->FindStep(tooth);
            // A tooth without a final step, or one the snapshot does not know (Capture leaves out
            // hidden teeth), keeps its present placement; the others are still applied.
            if (!finalStep || !saved)
                continue;
            // Snapshots hold placements relative to the jaw. A lower tooth therefore gets the jaw
            // matrix of its final step's list multiplied back in, with the product passed through
            // QvComposedStep to keep a tooth's turn a rotation; an upper tooth takes the saved
            // matrix as it is.
            if (!tooth->IsUpper() && finalStep->m_pStepList)
                finalStep->m_matrix = QvComposedStep(tooth, finalStep->m_pStepList->m_jawMatrix * saved->m_matrix);
            else
                finalStep->m_matrix = saved->m_matrix;
        }
    // Done after the loop, once all final steps have their new placements, so that the bite steps
    // are generated from the applied target and not from the old one.
    m_pOwner->RemoveBiteSteps();
    m_pOwner->AddBiteSteps();
    m_nCurrent = index;
    return true;
}

void QvSchemeTargetMgr::Capture(int id)
{
    // Removing first makes this a replacement, but the entry moves to the end: with ids 2, 3, 4,
    // capturing 3 gives 2, 4, 3 and current index 2.
    RemoveEntry(id);
    auto* list = new QvTreatStepList();
    if (m_pOwner && m_pOwner->GetModel())
    {
        const int t = m_pOwner->GetTreatStepCount();
        for (QvEntity* entity : m_pOwner->GetModel()->m_teeth)
        {
            auto* tooth = static_cast<QvToothBase*>(entity);
            if (m_pOwner->IsExtracted(tooth) || m_pOwner->IsHidden(tooth))
                continue;
            // Stored relative to the jaw, so that a later change of the bite does not make the
            // snapshot stale; ApplyTarget puts the jaw of that moment back in.
            if (const QvTreatStep* step = m_pOwner->FindStep(t, tooth))
                list->AddNewStep(tooth, 0, kQvStepFinal, step->GetJawRelativeMatrix());
        }
    }
    m_snapshots.push_back(list);
    m_entries.push_back(QvSchemeTarget{MakeDateText(), id});
    m_nCurrent = static_cast<std::int32_t>(m_entries.size()) - 1;
}

void QvSchemeTargetMgr::RecaptureCurrent()
{
    const int id = GetCurrentId();
    // The index is tested as well as the id, although GetCurrentId already answers 2 without a
    // current entry. Capturing under the same id also moves the entry to the end.
    if (m_nCurrent >= 0 && id != 2)
        Capture(id);
}

void QvSchemeTargetMgr::UpdateTooth(QvToothBase* tooth, int id)
{
    const int index = FindIndex(id);
    if (index < 0 || !tooth || !m_pOwner || !m_pOwner->GetModel())
        return;
    const std::vector<QvEntity*>& teeth = m_pOwner->GetModel()->m_teeth;
    // A tooth outside the case model gets no snapshot step, since ApplyTarget walks only the
    // model's teeth. Extracted and hidden teeth are refused next, by the same rule as in Capture.
    if (std::find(teeth.begin(), teeth.end(), static_cast<QvEntity*>(tooth)) == teeth.end())
        return;
    if (m_pOwner->IsExtracted(tooth) || m_pOwner->IsHidden(tooth))
        return;
    const QvTreatStep* step = m_pOwner->FindStep(m_pOwner->GetTreatStepCount(), tooth);
    if (!step)
        return;
    const QvMatrix matrix = step->GetJawRelativeMatrix();
    QvTreatStepList* snapshot = m_snapshots[static_cast<std::size_t>(index)];
    // An existing step is overwritten in place and a missing one is added, so a tooth that was
    // hidden at capture can still join the snapshot later.
    if (QvTreatStep* saved = snapshot->FindStep(tooth))
        saved->m_matrix = matrix;
    else
        snapshot->AddNewStep(tooth, 0, kQvStepFinal, matrix);
}

void QvSchemeTargetMgr::RemoveEntry(int id)
{
    const int index = FindIndex(id);
    if (index < 0)
        return;
    // The list is deleted before its slot is erased, and the entry at the same index goes with it
    // to keep the two vectors aligned.
    delete m_snapshots[static_cast<std::size_t>(index)];
    m_snapshots.erase(m_snapshots.begin() + index);
    m_entries.erase(m_entries.begin() + index);
    // Removing the only entry gives 0 - 1 = -1, which is the value for no current entry.
    m_nCurrent = static_cast<std::int32_t>(m_entries.size()) - 1;
}

void QvSchemeTargetMgr::RemoveTooth(const QvToothBase* tooth)
{
    for (QvTreatStepList* snapshot : m_snapshots)
        if (QvTreatStep* step = snapshot->FindStep(tooth))
            snapshot->RemoveStep(step);
}

QvMatrix QvSchemeTargetMgr::GetTargetMatrix(const QvToothBase* tooth, int id) const
{
    if (const int index = FindIndex(id); index >= 0)
    {
        const QvTreatStep* saved = m_snapshots[static_cast<std::size_t>(index)]->FindStep(tooth);
        // An entry that exists but lacks the tooth answers identity and does not fall back to the
        // owner's final step; that fallback is for an unknown id only.
        return saved ? saved->m_matrix : QvIdentity4();
    }
    const QvTreatStep* finalStep = m_pOwner ? m_pOwner->FindFinalStep(tooth) : nullptr;
    return finalStep ? finalStep->GetJawRelativeMatrix() : QvIdentity4();
}

std::string QvSchemeTargetMgr::MakeDateText()
{
    const QvDate today = QvToday();
    // Three 32-bit values of at most 11 characters each, two slashes and the terminator need 36
    // bytes, so 40 hold any date without truncation.
    char text[40];
    std::snprintf(text, sizeof(text), "%d/%d/%d", today.year, today.month, today.day);
    return text;
}

// ---- Stored forms --------------------------------------------------------------------

std::ostream& QvSchemeTargetMgr::WriteForm(std::ostream& os, int version, Form form) const
{
    qvio::WriteI32(os, static_cast<std::int32_t>(m_entries.size()));
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        // Only the snapshot record differs between the forms; count, names, ids and current index
        // are laid out alike, which lets ReadForm handle all three.
        if (form == Form::Scheme)
            m_snapshots[i]->Write(os, version);
        else
            m_snapshots[i]->WriteDocument(os, version);
        m_entries[i].Write(os, version);
    }
    qvio::WriteI32(os, m_nCurrent);
    return os;
}

bool QvSchemeTargetMgr::ReadForm(std::istream& is, int version, QvModel* model, Form form,
                                  const QvToothCandidates* candidates)
{
    std::int32_t count = 0;
    // Smallest entry: an empty snapshot, an empty name and the id.
    if (!qvio::ReadI32(is, count) || !qvio::CountFits(is, count, 12))
    {
        is.setstate(std::ios::failbit);
        return false;
    }
    // Read whole before anything changes: after a snapshot that fails the stream
    // position means nothing, so the store stops there and stays as it was.
    std::vector<std::unique_ptr<QvTreatStepList>> snapshots;
    std::vector<QvSchemeTarget> entries;
    bool dropped = false;
    for (std::int32_t i = 0; i < count; ++i)
    {
        // Held by unique_ptr until the whole store has been read, so that an early return frees
        // the lists read so far.
        auto list = std::make_unique<QvTreatStepList>();
        const bool ok = form == Form::Scheme ? list->Read(is, version, model, candidates)
                                            : list->ReadDocument(is, version, model, candidates);
        QvSchemeTarget entry;
        std::int32_t id = 0;
        if (!ok || !qvio::ReadString(is, entry.m_strName) || !qvio::ReadI32(is, id))
            return false;
        // The entry is dropped only after its snapshot, name and id have been read, because the
        // stream must stand at the next entry.
        if (form == Form::Legacy && id < 2)
        {
            dropped = true;
            continue;
        }
        entry.m_nId = id < 1 ? 1 : id;
        snapshots.push_back(std::move(list));
        entries.push_back(std::move(entry));
    }
    std::int32_t current = -1;
    if (!qvio::ReadI32(is, current))
        return false;
    // Dropping shifts the later indices, so the stored one no longer fits: with ids 1, 3, 4 and
    // current 1 (id 3), the kept entries are 3, 4 and index 1 would name id 4.
    if (dropped || current < -1 || current >= static_cast<std::int32_t>(entries.size()))
        current = -1;

    // Nothing can fail on the stream from here on, so the old snapshots may go. Each release hands
    // a list over to m_snapshots, which DeleteSnapshots later frees.
    DeleteSnapshots();
    for (auto& list : snapshots)
        m_snapshots.push_back(list.release());
    m_entries = std::move(entries);
    m_nCurrent = current;
    return true;
}

std::ostream& QvSchemeTargetMgr::Write(std::ostream& os, int version) const
{
    // The bound is exclusive: 8194 writes nothing and 8195 writes the form. Read tests the same
    // bound, so the two stay in step on the stream.
    return version > 8194 ? WriteForm(os, version, Form::Scheme) : os;
}

bool QvSchemeTargetMgr::Read(std::istream& is, int version, QvModel* model, const QvToothCandidates* candidates)
{
    return version > 8194 ? ReadForm(is, version, model, Form::Scheme, candidates) : true;
}

std::ostream& QvSchemeTargetMgr::WriteDocument(std::ostream& os, int version) const
{
    return WriteForm(os, version, Form::Document);
}

bool QvSchemeTargetMgr::ReadDocument(std::istream& is, int version, QvModel* model,
                                      const QvToothCandidates* candidates)
{
    return version >= 1028 ? ReadForm(is, version, model, Form::Document, candidates) : true;
}

std::ostream& QvSchemeTargetMgr::WriteLegacy(std::ostream& os, int version) const
{
    return version >= 516 && version <= 520 ? WriteForm(os, version, Form::Legacy) : os;
}

bool QvSchemeTargetMgr::ReadLegacy(std::istream& is, int version, QvModel* model)
{
    // Above 520 is a refusal, while below 516 is a success that leaves the stream and the store
    // untouched.
    if (version > 520)
        return false;
    return version >= 516 ? ReadForm(is, version, model, Form::Legacy) : true;
}
