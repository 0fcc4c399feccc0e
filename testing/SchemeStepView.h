// SPDX-License-Identifier: GPL-3.0-or-later
// Puts a scheme's step on the views of the view manager the way the design window
// shows a step: present teeth shown at their step placement, extracted and hidden
// teeth hidden, the scheme's virtual teeth in the case model at their placement, the
// step's gums, the attachments of the step added to the case model on their teeth, and
// the lower jaw bone and hinge axis moved with the lower jaw; and which of a step's
// attachments a view leaves undrawn or draws off their teeth; a tooth's entries as text.
// For the tools and tests
// that draw a case headless; header-only, so that only programs linking the renderer
// compile it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachStepList.h"
#include "core/design/QvAttachment.h"
#include "core/geometry/QvMatrix.h"
#include "core/model/QvHingeAxis.h"
#include "core/model/QvJawBone.h"
#include "core/model/QvModel.h"
#include "core/model/QvToothBase.h"
#include "core/model/QvVirtualTooth.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/scheme/QvGumMgr.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"

namespace qvtest {

// The step shown (a negative step or one past the last gives the last) or -1 when the
// scheme has no step. Attachments and virtual teeth in the model are taken out of it
// first (not deleted: the schemes own them).
inline int ShowSchemeStep(QvModel& model, QvScheme& scheme, int step)
{
    const int count = scheme.GetStepCount();
    if (count <= 0)
        return -1;
    if (step < 0 || step >= count)
        step = count - 1;
    QvViewManager* views = QvViewManager::Instance();

    std::vector<QvToothBase*> present;
    scheme.GetTeeth(present);
    for (QvEntity* entity : model.m_teeth)
        entity->SetVisible(std::find(present.begin(), present.end(), entity) != present.end());
    for (QvToothBase* tooth : present)
        if (const QvTreatStep* placed = scheme.FindStep(step, tooth))
            views->SetEntityMatrix(tooth, *placed->GetMatrix(), false);

    for (QvEntity* listed : std::vector<QvEntity*>(model.m_virtualTeeth))
        model.RemoveEntity(listed->GetID(), false);
    for (QvToothBase* tooth : scheme.GetVirtualTeeth())
        model.AddEntity(tooth);

    QvGumMgr& gums = scheme.GetGumMgr();
    views->SetGums(gums.FindGum(step, true), gums.FindGum(step, false));

    for (QvEntity* shown : std::vector<QvEntity*>(model.m_attachments))
        model.RemoveEntity(shown->GetID(), false);
    for (QvToothBase* tooth : present)
    {
        const QvTreatStep* placed = scheme.FindStep(step, tooth);
        std::vector<QvAttachment*> attachments;
        scheme.GetAttachmentsAtStep(tooth, step, attachments);
        for (QvAttachment* attachment : attachments)
        {
            const QvAttachGeo* geo = attachment->GetGeometry();
            if (geo == nullptr || geo->GetKindCode() == kQvAttachKindLowerDev)
                continue;
            attachment->SetVisible((tooth->m_state & kQvStateShown) != 0);
            model.AddEntity(attachment);
            views->SetEntityMatrix(attachment,
                                   placed != nullptr ? *placed->GetMatrix() * attachment->m_matrix
                                                     : attachment->m_matrix,
                                   false);
        }
    }

    QvMatrix lowerJaw(4, 4);
    lowerJaw.SetIdentity();
    if (const QvTreatStepList* list = scheme.GetStepList(step))
        lowerJaw = list->m_jawMatrix;
    if (QvJawBone* bone = model.GetJawBone(false))
        views->SetEntityMatrix(bone, lowerJaw, false);
    if (QvHingeAxis* hinge = model.GetHingeAxis())
        views->SetEntityMatrix(hinge, lowerJaw, false);

    for (QvToothBase* base : scheme.GetVirtualTeeth())
    {
        auto* tooth = dynamic_cast<QvVirtualTooth*>(base);
        const QvTreatStep* placed = scheme.FindStep(step, base);
        if (tooth == nullptr || placed == nullptr)
            continue;
        QvMatrix matrix = *placed->GetMatrix() * tooth->m_matrix;
        // A kind-1 tooth does not exist before its start step.
        if (tooth->m_nKind == 1 && step < tooth->m_nStartStep)
            matrix = QvMatrix(4, 4);
        views->SetEntityMatrix(tooth, matrix, false);
    }
    return step;
}

// The teeth (by number) whose attachments at the step the view leaves undrawn, as the
// renderer reads them: out of the model's list, hidden themselves or hidden in the view.
inline std::set<int> UndrawnAttachments(const QvModel& model, const QvScheme& scheme, const QvView& view, int step)
{
    std::vector<QvToothBase*> teeth;
    scheme.GetTeeth(teeth);
    std::set<int> out;
    for (QvToothBase* tooth : teeth)
    {
        std::vector<QvAttachment*> attachments;
        scheme.GetAttachmentsAtStep(tooth, step, attachments);
        for (const QvAttachment* attachment : attachments)
        {
            const bool listed = std::find(model.m_attachments.begin(), model.m_attachments.end(), attachment) !=
                                model.m_attachments.end();
            if (!listed || (attachment->m_state & 0x1001u) != 1u || view.GetDrawInfo()->IsEntityHidden(attachment))
                out.insert(tooth->GetPositionFdi());
        }
    }
    return out;
}

// The attachments at the step the view draws away from their teeth, as "FDI:offset "
// (the largest difference of the drawn placement from the tooth's drawn placement times
// the attachment's own matrix); empty when every drawn one sits on its tooth. A
// placement the view lacks is drawn as the mesh lies, without one.
inline std::string AttachmentsOffTheirTeeth(const QvModel& model, const QvScheme& scheme, const QvView& view, int step)
{
    const QvViewDrawInfo& info = *view.GetDrawInfo();
    const auto drawn = [&](const QvEntity* entity) {
        QvMatrix placed(4, 4);
        placed.SetIdentity();
        if (const QvViewDrawInfo::MatrixMap* all = info.FindEntityMatrices(entity))
            if (const auto it = all->find(false); it != all->end())
                placed = it->second;
        return placed;
    };
    const std::set<int> undrawn = UndrawnAttachments(model, scheme, view, step);
    std::vector<QvToothBase*> teeth;
    scheme.GetTeeth(teeth);
    std::string out;
    for (QvToothBase* tooth : teeth)
    {
        if (undrawn.count(tooth->GetPositionFdi()) != 0)
            continue;
        std::vector<QvAttachment*> attachments;
        scheme.GetAttachmentsAtStep(tooth, step, attachments);
        for (const QvAttachment* attachment : attachments)
        {
            const QvMatrix expected = drawn(tooth) * attachment->m_matrix;
            const QvMatrix placed = drawn(attachment);
            double worst = 0.0;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(placed[r][c] - expected[r][c]));
            if (worst > 1e-6)
                out += std::to_string(tooth->GetPositionFdi()) + ":" + std::to_string(worst) + " ";
        }
    }
    return out;
}

// The tooth's entries at every step, "step type: the matrix's upper three rows; ", to
// five decimals: what a scheme file keeps of them, whatever its writing rounds.
inline std::string ToothEntries(const QvScheme& scheme, const QvToothBase* tooth)
{
    std::vector<QvTreatStep*> steps;
    scheme.GetToothSteps(tooth, steps);
    std::string out;
    for (const QvTreatStep* step : steps)
    {
        out += std::to_string(step->GetStep()) + " " + std::to_string(step->GetType()) + ":";
        const QvMatrix& m = *step->GetMatrix();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
            {
                char value[32];
                // No "-0.00000" beside "0.00000" for the same placement.
                std::snprintf(value, sizeof value, " %.5f", std::abs(m[r][c]) < 5e-6 ? 0.0 : m[r][c]);
                out += value;
            }
        out += "; ";
    }
    return out;
}

// Each attachment of the tooth in the scheme, by what a scheme file keeps of it: its
// steps and where it sits.
inline std::vector<std::string> ToothAttachments(const QvScheme& scheme, const QvToothBase* tooth)
{
    std::vector<std::string> out;
    if (const QvAttachStepList* list = scheme.GetAttachStepList(tooth))
        for (const QvAttachment* a : list->GetAttachments())
            out.push_back(std::to_string(a->m_nFirstStep) + "-" + std::to_string(a->m_nLastStep) + " at " +
                          std::to_string(a->m_matrix[0][3]) + " " + std::to_string(a->m_matrix[1][3]));
    return out;
}

} // namespace qvtest
