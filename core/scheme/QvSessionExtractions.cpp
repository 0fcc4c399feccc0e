// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSessionExtractions.h"

#include <algorithm>

#include "core/design/QvAttachStepList.h"
#include "core/design/QvAttachment.h"
#include "core/geometry/QvIdentity4.h"
#include "core/model/QvModel.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeAttachLinkImpl.h"
#include "core/scheme/QvTreatStep.h"

namespace {

// The tooth's first attachment list out of the scheme and its attachments out of the
// model, deleting nothing; index receives the list's place. Null for a tooth without.
QvAttachStepList* TakeToothAttachments(QvScheme& scheme, const QvToothBase* tooth, std::size_t* index)
{
    std::vector<QvAttachStepList*>& lists = scheme.m_attachLists;
    const auto it = std::find_if(lists.begin(), lists.end(),
                                 [tooth](const QvAttachStepList* list) { return list && list->GetTooth() == tooth; });
    if (it == lists.end())
        return nullptr;
    QvAttachStepList* list = *it;
    *index = static_cast<std::size_t>(it - lists.begin());
    // The index is worked out before this erase, which invalidates the iterator. The list itself
    // lives on and belongs to the caller.
    lists.erase(it);
    if (QvModel* model = scheme.GetModel())
        for (QvAttachment* attachment : list->GetAttachments())
            if (attachment)
            {
                // The id is released only if it leads to this very attachment; another entity
                // registered under the same id stays in the model.
                if (model->FindEntity(attachment->GetID()) == attachment)
                    model->RemoveEntity(attachment->GetID(), false);
                std::erase(model->m_attachments, static_cast<QvEntity*>(attachment));
            }
    return list;
}

} // namespace

QvSessionExtractions::~QvSessionExtractions() { Drop(); }

void QvSessionExtractions::Extract(QvScheme& scheme, QvToothBase* tooth, QvPlacementBackups& backups)
{
    if (!tooth || scheme.IsExtracted(tooth))
        return;
    // Find returns the first record for a scheme and tooth, so an old record left in place would
    // hide the new one from Restore.
    Forget(scheme, tooth);
    Kept kept;
    kept.scheme = &scheme;
    kept.tooth = tooth;
    if (const auto backup = backups.find(tooth); backup != backups.end())
    {
        kept.hasBackup = true;
        kept.backup = backup->second;
        // The backup moves rather than being copied: while the tooth is out, only the record holds
        // it.
        backups.erase(backup);
    }
    // Jaw-relative: the lower jaw's placement at a step may change before the restore.
    scheme.StripJawTransform(tooth);
    std::vector<QvTreatStep*> taken;
    // Taken only after the jaw transform is stripped, so the kept matrices are jaw-relative.
    // Restore mirrors this by inserting the entries first and then applying the jaw.
    scheme.TakeToothSteps(tooth, 0, taken);
    // Each taken step now belongs to this method: a lower tooth's bite entries are deleted, as
    // Restore has them built again, and the others pass to the record.
    for (QvTreatStep* step : taken)
        if (step->m_nType == kQvStepBite && !tooth->IsUpper())
            delete step;
        else
            kept.steps.push_back(step);
    scheme.SetExtracted(tooth, true);
    kept.attachments = TakeToothAttachments(scheme, tooth, &kept.index);
    // Kept has no destructor of its own, so its steps and attachment list are freed only through
    // Destroy or handed back by Restore.
    m_kept.push_back(std::move(kept));
}

bool QvSessionExtractions::Restore(QvScheme& scheme, QvToothBase* tooth, QvPlacementBackups& backups)
{
    if (!tooth || !scheme.IsExtracted(tooth))
        return false;
    // Present before its entries go in, so that the lower jaw's bite entries include it.
    scheme.SetExtracted(tooth, false);
    // Entries the tooth gained while extracted go first, so that they do not stand beside the kept
    // ones.
    scheme.RemoveToothSteps(tooth);
    const auto kept = Find(scheme, tooth);
    if (kept == m_kept.end())
    {
        scheme.AddTreatStep(tooth, 0, kQvStepInitial, QvIdentity4());
        scheme.AddTreatStep(tooth, 1, kQvStepFinal, QvIdentity4());
        return true;
    }
    // As an edit of the tooth's steps (AddTreatStep): bite entries out meanwhile.
    scheme.RemoveBiteSteps();
    // A step that InsertStep refuses has no other owner left and is deleted here.
    for (QvTreatStep* step : kept->steps)
        if (!scheme.InsertStep(step))
            delete step;
    // The pointers have been handed over or deleted, so the record must not hold them any longer.
    kept->steps.clear();
    scheme.AlignOverCorrectionSteps();
    scheme.ApplyJawTransform(tooth);
    scheme.AddBiteSteps();
    if (kept->attachments)
    {
        std::vector<QvAttachStepList*>& lists = scheme.m_attachLists;
        // The old place is capped at the present number of lists: index 4 with only 2 lists left
        // inserts at 2, the end. Without the cap the iterator would run past the end.
        lists.insert(lists.begin() + static_cast<std::ptrdiff_t>(std::min(kept->index, lists.size())),
                     kept->attachments);
        // The scheme owns the list again; clearing the pointer keeps the record from destroying
        // it.
        kept->attachments = nullptr;
    }
    // A backup made for the tooth in the meantime is overwritten by the kept one.
    if (kept->hasBackup)
        backups.insert_or_assign(tooth, kept->backup);
    m_kept.erase(kept);
    return true;
}

// Matches by tooth alone, across records of every scheme, whereas Find also compares the scheme.
// The pointers are borrowed: the records keep ownership, and Drop ends their life.
std::vector<QvAttachment*> QvSessionExtractions::Attachments(const QvToothBase* tooth) const
{
    std::vector<QvAttachment*> out;
    for (const Kept& kept : m_kept)
        if (kept.tooth == tooth && kept.attachments)
            for (QvAttachment* attachment : kept.attachments->GetAttachments())
                if (attachment)
                    out.push_back(attachment);
    return out;
}

// Frees what the record owns but leaves the record in m_kept; the callers erase it. Emptying the
// fields means a second call finds no steps to delete.
void QvSessionExtractions::Destroy(Kept& kept)
{
    for (QvTreatStep* step : kept.steps)
        delete step;
    kept.steps.clear();
    // Out of the model since their extraction.
    QvDestroySchemeAttachList(kept.attachments, nullptr);
    kept.attachments = nullptr;
}

std::vector<QvSessionExtractions::Kept>::iterator QvSessionExtractions::Find(const QvScheme& scheme,
                                                                             const QvToothBase* tooth)
{
    // Both pointers are compared for identity only, so the same tooth may have separate records in
    // different schemes.
    return std::find_if(m_kept.begin(), m_kept.end(),
                        [&](const Kept& kept) { return kept.scheme == &scheme && kept.tooth == tooth; });
}

void QvSessionExtractions::Forget(const QvScheme& scheme, const QvToothBase* tooth)
{
    if (const auto kept = Find(scheme, tooth); kept != m_kept.end())
    {
        Destroy(*kept);
        m_kept.erase(kept);
    }
}

void QvSessionExtractions::Swap(QvSessionExtractions& other) noexcept
{
    // Only the vectors' contents change hands: no step or list is copied or freed, and ownership
    // goes with the records.
    m_kept.swap(other.m_kept);
}

void QvSessionExtractions::Drop()
{
    for (Kept& kept : m_kept)
        Destroy(kept);
    m_kept.clear();
}
