// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include "core/scheme/QvScheme.h"

namespace {

// Never destroyed: a model kept in a static (a benchmark's cases, say) is destroyed at
// exit after this would be, and its plans still destroy their attachments through it.
std::unique_ptr<QvSchemeAttachLink>& AttachLink()
{
    // Only the pointer is static, so exit runs no destructor on the unique_ptr it points to.
    // Assigning through the returned reference still deletes the link held before.
    static auto* link = new std::unique_ptr<QvSchemeAttachLink>;
    return *link;
}

} // namespace

// The previous link is destroyed during the assignment, so a pointer obtained earlier from
// QvGetSchemeAttachLink must not be kept across this call. Passing null leaves no link installed.
void QvSetSchemeAttachLink(std::unique_ptr<QvSchemeAttachLink> link) { AttachLink() = std::move(link); }

const QvSchemeAttachLink* QvGetSchemeAttachLink() { return AttachLink().get(); }

QvAttachStepList* QvScheme::GetAttachStepList(const QvToothBase* tooth) const
{
    const QvSchemeAttachLink* link = QvGetSchemeAttachLink();
    if (!link || !tooth)
        return nullptr;
    // Null entries are tolerated, and when two lists name the same tooth the first one wins.
    for (QvAttachStepList* list : m_attachLists)
        if (list && link->GetTooth(*list) == tooth)
            return list;
    return nullptr;
}

QvBracketList* QvScheme::GetBracketList()
{
    // Made on first request and then kept. Without a link the result stays null, and a later call
    // tries again.
    if (!m_pBracketList)
        if (const QvSchemeAttachLink* link = QvGetSchemeAttachLink())
            m_pBracketList = link->NewBracketList();
    return m_pBracketList;
}

void QvScheme::DeleteBracketList()
{
    // Only the attachment library can have made one.
    if (m_pBracketList)
        if (const QvSchemeAttachLink* link = QvGetSchemeAttachLink())
            link->DestroyBracketList(m_pBracketList);
    m_pBracketList = nullptr;
}

void QvScheme::ClearAttachments()
{
    if (const QvSchemeAttachLink* link = QvGetSchemeAttachLink())
        for (QvAttachStepList* list : m_attachLists)
            if (list)
                link->DestroyList(list, m_pModel);
    m_attachLists.clear();
}

bool QvScheme::CopyEndAttachments()
{
    const QvSchemeAttachLink* link = QvGetSchemeAttachLink();
    std::vector<QvAttachStepList*> kept;
    if (link)
    {
        std::vector<QvToothBase*> teeth;
        GetTeeth(teeth);
        for (QvToothBase* tooth : teeth)
        {
            const QvTreatStep* finalStep = FindFinalStep(tooth);
            const QvAttachStepList* list = finalStep ? GetAttachStepList(tooth) : nullptr;
            if (!list)
                continue;
            // A null copy means that no attachment of this tooth lasts to its final step, so the
            // tooth gets no list.
            if (QvAttachStepList* copy = link->CopyEndList(*list, finalStep->m_nStep))
                kept.push_back(copy);
        }
    }
    // The old lists go only after the copying, which reads their attachments.
    ClearAttachments();
    m_attachLists = std::move(kept);
    return true;
}
