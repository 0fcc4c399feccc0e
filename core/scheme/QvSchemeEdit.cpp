// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "core/geometry/QvIdentity4.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"

namespace {

// The frame around every edit of one tooth's steps: bite steps out and the tooth's
// steps jaw-relative while it is open; the jaw transform and the bite steps back
// whichever way the edit leaves.
class EditFrame
{
public:
    // Bite steps leave before the jaw transform is stripped, and the destructor undoes the two in
    // reverse order. Code inside the frame therefore sees and writes jaw-relative matrices.
    EditFrame(QvScheme& scheme, QvToothBase* tooth) : m_scheme(scheme), m_tooth(tooth)
    {
        m_scheme.RemoveBiteSteps();
        m_scheme.StripJawTransform(m_tooth);
    }
    EditFrame(const EditFrame&) = delete;
    EditFrame& operator=(const EditFrame&) = delete;
    ~EditFrame()
    {
        m_scheme.ApplyJawTransform(m_tooth);
        m_scheme.AddBiteSteps();
    }

private:
    QvScheme& m_scheme;
    QvToothBase* m_tooth;
};

} // namespace

// The alignment runs inside the frame, before the bite steps return. It may renumber the new step,
// so read the number from the returned step instead of assuming the one passed in.
QvTreatStep* QvScheme::AddTreatStep(QvToothBase* tooth, int step, int type, const QvMatrix& matrix)
{
    if (!tooth || step < 0)
        return nullptr;
    EditFrame frame(*this, tooth);
    QvTreatStep* added = InsertTreatStep(tooth, step, type, matrix);
    AlignOverCorrectionSteps();
    return added;
}

QvTreatStep* QvScheme::AddTreatStep(QvToothBase* tooth, int step, int type)
{
    return AddTreatStep(tooth, step, type, QvIdentity4());
}

// Detaches the tooth's steps from list number first onwards and appends them to out in list order.
// The caller then owns them and must insert or delete each one. The lists stay, even if emptied.
void QvScheme::TakeToothSteps(const QvToothBase* tooth, int first, std::vector<QvTreatStep*>& out)
{
    if (!tooth || first < 0 || first >= static_cast<int>(m_stepLists.size()))
        return;
    for (std::size_t i = static_cast<std::size_t>(first); i < m_stepLists.size(); ++i)
        if (QvTreatStep* step = m_stepLists[i]->TakeStep(tooth))
        {
            step->m_pStepList = nullptr;
            out.push_back(step);
        }
}

// Unlike TakeToothSteps, this leaves the steps in their lists, so the pointers in out are
// borrowed.
void QvScheme::CollectToothSteps(const QvToothBase* tooth, int first, std::vector<QvTreatStep*>& out) const
{
    if (!tooth || first < 0)
        return;
    for (std::size_t i = static_cast<std::size_t>(first); i < m_stepLists.size(); ++i)
        if (QvTreatStep* step = m_stepLists[i]->FindStep(tooth))
            out.push_back(step);
}

// Moves the tooth's steps from number from onwards by the same distance, keeping gaps: with from 5
// and to 7, steps 5, 6 and 9 become 7, 8 and 11. All are taken out before any goes back, so they
// cannot collide with each other. It opens no frame; that is left to the caller.
bool QvScheme::ShiftToothSteps(QvToothBase* tooth, int from, int to)
{
    if (!tooth || to < 0)
        return false;
    std::vector<QvTreatStep*> taken;
    TakeToothSteps(tooth, from, taken);
    if (taken.empty())
        return true;
    const int d = to - from;
    // Steps were taken in list order, so the last has the highest number and decides how many
    // lists are needed.
    AppendListsUpTo(taken.back()->m_nStep + d);
    for (QvTreatStep* step : taken)
    {
        step->m_nStep += d;
        // A step refused for a number the tooth already uses would belong nowhere.
        if (!InsertStep(step))
            delete step;
    }
    return true;
}

// Moves whatever follows a tooth's final step so that its first step lands on the treatment step
// count. With a final step at 8, later steps at 9 and 10 and a count of 12, those become 12 and
// 13.
void QvScheme::AlignOverCorrectionSteps()
{
    const int n = GetTreatStepCount();
    std::vector<QvToothBase*> teeth;
    GetTeeth(teeth);
    for (QvToothBase* tooth : teeth)
    {
        const QvTreatStep* finalStep = FindFinalStep(tooth);
        if (!finalStep)
            continue;
        const QvTreatStep* after = nullptr;
        // The clamp keeps a negative step number from turning into a huge index in the cast.
        for (std::size_t i = static_cast<std::size_t>(std::max(finalStep->m_nStep + 1, 0));
             i < m_stepLists.size() && !after; ++i)
            after = m_stepLists[i]->FindStep(tooth);
        // Already in place: moving would only reorder the lists.
        if (after && after->m_nType != kQvStepBite && after->m_nStep != n)
            ShiftToothSteps(tooth, after->m_nStep, n);
    }
}

bool QvScheme::RemoveKeyStep(int step, QvToothBase* tooth)
{
    if (!tooth || step < 0 || step >= static_cast<int>(m_stepLists.size()))
        return false;
    // Taken before the frame opens, so a number where the tooth has no step returns without
    // touching the bite steps.
    QvTreatStep* removed = m_stepLists[static_cast<std::size_t>(step)]->TakeStep(tooth);
    if (!removed)
        return false;
    EditFrame frame(*this, tooth);
    delete removed;
    // Closes the gap: removing step 4 turns 5 and 6 into 4 and 5. The key steps are looked up
    // afterwards, against the new numbers.
    ShiftToothSteps(tooth, step + 1, step);
    QvTreatStep* previous = FindPrevKeyStep(step, tooth);
    QvTreatStep* next = FindNextKeyStep(step, tooth);
    if (previous && next)
        InterpolateSteps(previous, next);
    return true;
}

bool QvScheme::MoveToothStep(int from, int to, QvToothBase* tooth)
{
    if (!tooth || from == to || to < 0 || !GetTreatStep(from, tooth))
        return false;
    EditFrame frame(*this, tooth);
    // Looked up again: a bite step at from went with the bite steps.
    const QvTreatStep* moved = GetTreatStep(from, tooth);
    if (!moved)
        return false;
    // An initial step has no earlier movement to stretch or cut, so the whole sequence just
    // shifts.
    if (moved->m_nType == kQvStepInitial)
        ShiftToothSteps(tooth, from, to);
    else
    {
        if (to > from)
        {
            ShiftToothSteps(tooth, from, to);
            // The shift left these numbers empty. Moving 5 to 8 needs new moving steps at 5, 6 and
            // 7, whose positions come from the interpolation below.
            for (int s = from; s < to; ++s)
                InsertTreatStep(tooth, s, kQvStepMoving);
        }
        else
        {
            std::vector<QvTreatStep*> taken;
            TakeToothSteps(tooth, to, taken);
            for (QvTreatStep* step : taken)
            {
                // Moving 8 back to 5 deletes the steps at 5, 6 and 7, then turns 8 into 5 and 9
                // into 6. A step that InsertStep refuses is deleted as well.
                if (step->m_nStep >= from)
                {
                    step->m_nStep -= from - to;
                    if (InsertStep(step))
                        continue;
                }
                delete step;
            }
        }
        QvTreatStep* previous = FindPrevKeyStep(to, tooth);
        QvTreatStep* landed = GetTreatStep(to, tooth);
        if (previous)
            InterpolateSteps(previous, landed);
    }
    AlignOverCorrectionSteps();
    return true;
}

bool QvScheme::RemoveToothSteps(const QvToothBase* tooth)
{
    if (!tooth)
        return false;
    std::vector<QvTreatStep*> taken;
    TakeToothSteps(tooth, 0, taken);
    for (QvTreatStep* step : taken)
        delete step;
    return true;
}

// With keepFirstOnly only the first step list survives, or initial steps are created if there is
// none. Otherwise each tooth, pontics included, is compressed to an initial step at 0 and a final
// step at 1.
bool QvScheme::ResetSteps(bool keepFirstOnly)
{
    if (keepFirstOnly)
    {
        if (m_stepLists.empty())
            CreateInitialSteps();
        else
        {
            for (std::size_t i = 1; i < m_stepLists.size(); ++i)
                delete m_stepLists[i];
            m_stepLists.resize(1);
        }
        return true;
    }
    std::vector<QvToothBase*> teeth;
    GetTeeth(teeth);
    teeth.insert(teeth.end(), m_virtualTeeth.begin(), m_virtualTeeth.end());
    for (QvToothBase* tooth : teeth)
    {
        const QvTreatStep* initial = GetInitialStep(tooth);
        if (!initial)
            continue;
        if (initial->m_nStep != 0)
            MoveToothStep(initial->m_nStep, 0, tooth);
        // Looked up after the initial step has moved, since that shifts the final one too. From
        // initial 2 and final 10, the first move gives 0 and 8, and the second brings 8 to 1,
        // dropping the steps between.
        if (const QvTreatStep* finalStep = FindFinalStep(tooth))
            MoveToothStep(finalStep->m_nStep, 1, tooth);
    }
    return true;
}

bool QvScheme::InsertStepAfter(int after, QvToothBase* tooth, int type)
{
    if (type != kQvStepHold && type != kQvStepMoving)
        return false;
    if (!tooth || after < 0 || after >= static_cast<int>(m_stepLists.size()) - 1 || !GetTreatStep(after, tooth))
        return false;
    EditFrame frame(*this, tooth);
    const QvTreatStep* at = GetTreatStep(after, tooth);
    if (!at)
        return false;
    // Read while the frame is open, so the hold repeats the jaw-relative position and gets the jaw
    // transform back with the tooth's other steps.
    const QvMatrix held = at->m_matrix;
    // Frees one number: after step 4, steps 5 and 6 become 6 and 7, and the new step takes 5.
    ShiftToothSteps(tooth, after + 1, after + 2);
    if (type == kQvStepHold)
        InsertTreatStep(tooth, after + 1, kQvStepHold, held);
    else if (InsertTreatStep(tooth, after + 1, kQvStepMoving))
        InterpolateSteps(FindPrevKeyStep(after + 1, tooth), FindNextKeyStep(after + 1, tooth));
    return true;
}

// Changes the type alone: the matrix and number stay, and neither interpolation nor alignment is
// run.
bool QvScheme::SetStepType(int step, const QvToothBase* tooth, int type)
{
    QvTreatStep* found = GetTreatStep(step, tooth);
    if (!found)
        return false;
    found->m_nType = type;
    return true;
}
