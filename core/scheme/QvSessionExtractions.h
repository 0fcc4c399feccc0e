// SPDX-License-Identifier: GPL-3.0-or-later
// What extractions take out of a scheme, kept until the tooth is restored or the
// keeping ends: the tooth's entries at every step, its attachment list (its
// attachments out of the model too) and the editor's backup of its placement. A tooth
// extracted and restored stands as it stood before; a tooth the plan itself extracted
// comes back at its initial placement from step 1 on. The target design keeps them in
// the plan (QvScheme::GetExtractions), the revision for its own run. Main thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "core/geometry/QvMatrix.h"
#include "core/scheme/QvRestepVirtualTeeth.h"

class QvAttachment;
class QvAttachStepList;
class QvScheme;
class QvToothBase;
class QvTreatStep;

class QvSessionExtractions
{
public:
    QvSessionExtractions() = default;
    // Drop().
    ~QvSessionExtractions();
    QvSessionExtractions(const QvSessionExtractions&) = delete;
    QvSessionExtractions& operator=(const QvSessionExtractions&) = delete;

    // The tooth leaves scheme: it is marked extracted, and its entries (bite entries
    // aside: they follow the jaw and are built again), its first attachment list and
    // its backup (erased from backups) are kept. Nothing for a null tooth or one
    // already extracted.
    void Extract(QvScheme& scheme, QvToothBase* tooth, QvPlacementBackups& backups);
    // The tooth is present again in scheme. Extracted from this scheme in the session:
    // its entries, attachment list and backup come back and the lower jaw's bite
    // entries are built for it; otherwise it gets an initial entry at step 0 and a
    // final one at step 1, both at its modelled placement. False, nothing changed,
    // when scheme does not have the tooth extracted.
    [[nodiscard]] bool Restore(QvScheme& scheme, QvToothBase* tooth, QvPlacementBackups& backups);
    // The attachments kept for the tooth (the views are to forget them).
    std::vector<QvAttachment*> Attachments(const QvToothBase* tooth) const;
    // Destroys everything kept: the keeping ends with these extractions.
    void Drop();
    // Exchanges what the two keep (a scheme copied over keeps what it kept).
    void Swap(QvSessionExtractions& other) noexcept;
    bool Empty() const { return m_kept.empty(); }

private:
    struct Kept
    {
        const QvScheme* scheme = nullptr;
        const QvToothBase* tooth = nullptr;
        std::vector<QvTreatStep*> steps; // jaw-relative
        QvAttachStepList* attachments = nullptr;
        std::size_t index = 0; // the list's place among the scheme's lists
        bool hasBackup = false;
        QvMatrix backup;
    };
    static void Destroy(Kept& kept);
    std::vector<Kept>::iterator Find(const QvScheme& scheme, const QvToothBase* tooth);
    // A record of the tooth still kept cannot be restored any more (the tooth came back
    // some other way): it goes before a new one is made.
    void Forget(const QvScheme& scheme, const QvToothBase* tooth);
    std::vector<Kept> m_kept;
};
