// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSchemeAttachLinkImpl.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/design/QvAttachStepList.h"
#include "core/design/QvAttachment.h"
#include "core/design/QvBracketList.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvSchemeLinks.h"

namespace {

// Carries out the scheme's attachment and bracket operations on the concrete record types, so the
// scheme code can work through the link interface alone. The copy methods build new attachments
// with new and hand them over in a new step list. Destruction runs through the free functions
// below, which first take each attachment out of the model's records and then delete it. The class
// holds no state, and its methods act only on what they are given.
class AttachLink : public QvSchemeAttachLink
{
public:
    QvToothBase* GetTooth(const QvAttachStepList& list) const override { return list.GetTooth(); }

    QvAttachStepList* CopyList(const QvAttachStepList& list) const override
    {
        std::vector<QvAttachment*> copies;
        for (const QvAttachment* source : list.GetAttachments())
        {
            if (!source)
                continue;
            auto* copy = new QvAttachment();
            copy->CopyFrom(*source);
            if (copy->GetGeometry())
                copy->SetVisible(false);
            copies.push_back(copy);
        }
        return new QvAttachStepList(list.GetTooth(), copies);
    }

    QvAttachStepList* CopyEndList(const QvAttachStepList& list, int finalStep) const override
    {
        std::vector<QvAttachment*> copies;
        for (const QvAttachment* source : list.GetAttachments())
        {
            // With a final step of 12, an attachment spanning 3 to 12 is kept and renumbered to 1
            // to 1, while one spanning 3 to 8 is dropped.
            if (!source || source->m_nLastStep < finalStep)
                continue;
            auto* copy = new QvAttachment();
            copy->CopyFrom(*source);
            copy->m_nFirstStep = 1;
            copy->m_nLastStep = 1;
            copies.push_back(copy);
        }
        // Null rather than an empty list, so the caller has nothing to store.
        if (copies.empty())
            return nullptr;
        return new QvAttachStepList(list.GetTooth(), copies);
    }

    void DestroyList(QvAttachStepList* list, QvModel* model) const override { QvDestroySchemeAttachList(list, model); }

    QvBracketList* NewBracketList() const override { return new QvBracketList(); }
    void CopyBracketList(QvBracketList& to, const QvBracketList& from) const override { to.CopyFrom(from); }
    void DestroyBracketList(QvBracketList* list) const override { delete list; }
};

} // namespace

void QvInstallSchemeAttachLink() { QvSetSchemeAttachLink(std::make_unique<AttachLink>()); }

void QvDestroySchemeAttachment(QvAttachment* attachment, QvModel* model)
{
    if (!attachment)
        return;
    if (model)
    {
        // Unregistered without the model deleting it: an attachment that is not in
        // the model's list would otherwise be left to leak, and one whose id another
        // entity holds must not take that entity with it.
        if (model->FindEntity(attachment->GetID()) == attachment)
            model->RemoveEntity(attachment->GetID(), false);
        // Runs whether or not the id lookup matched, and removes every occurrence of the pointer,
        // so the model's list cannot keep a dangling one.
        std::erase(model->m_attachments, static_cast<QvEntity*>(attachment));
    }
    delete attachment;
}

void QvDestroySchemeAttachList(QvAttachStepList* list, QvModel* model)
{
    if (!list)
        return;
    // An attachment listed twice is destroyed once.
    std::vector<QvAttachment*> attachments = list->GetAttachments();
    // std::unique collapses only neighbouring duplicates, so equal pointers must be brought
    // together first: A, B, A becomes A, A, B and then A, B.
    std::sort(attachments.begin(), attachments.end());
    attachments.erase(std::unique(attachments.begin(), attachments.end()), attachments.end());
    // Emptied before its attachments are deleted, so the list holds no dangling pointers when it
    // is deleted itself. The local copy keeps them reachable.
    list->Clear();
    for (QvAttachment* attachment : attachments)
        QvDestroySchemeAttachment(attachment, model);
    delete list;
}
