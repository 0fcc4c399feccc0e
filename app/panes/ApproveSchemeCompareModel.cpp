// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ApproveSchemeCompareModel.h"

#include "app/panes/ApproveSchemeCompareControl.h"
#include "app/panes/StepPaneServices.h"

// Changes the compare mode and switch pairing first and sends to the mediator afterwards, so a
// refused start has to be rolled back here through clear().
void ApproveSchemeCompareModel::startCompare()
{
    changeHiddenStatus(true);
    // Refused (no revision, or views not the revision's to split): no "返回" to offer.
    if (!StepPanes().compare().startSchemeCompare())
        clear();
}

void ApproveSchemeCompareModel::back()
{
    clear();
    StepPanes().compare().quitSchemeCompare();
}

void ApproveSchemeCompareModel::clear()
{
    changeHiddenStatus(false);
    // Must follow changeHiddenStatus(false), which sets both switches to 1; the first pairing is
    // left 0, right 1.
    m_left = 0;
}

void ApproveSchemeCompareModel::undo() { StepPanes().compare().approveSchemeEditType(0); }

void ApproveSchemeCompareModel::reset() { StepPanes().compare().approveSchemeEditType(2); }

void ApproveSchemeCompareModel::select(int section, int index)
{
    if (section == 0) {
        // From left 0, right 0, choosing left 1 also moves right to 1, since left 1 and right 0
        // are the same state.
        if (index == 1)
            m_right = 1;
        m_left = index;
    } else {
        // Any section but 0 counts as the right half and is sent as 1.
        section = 1;
        if (index == 0)
            m_left = 0;
        m_right = index;
    }
    StepPanes().compare().compareClickSection(section, index);
}

void ApproveSchemeCompareModel::changeHiddenStatus(bool comparing)
{
    m_comparing = comparing;
    if (!comparing)
        recoverSwitchView();
}

void ApproveSchemeCompareModel::recoverSwitchView()
{
    m_left = 1;
    m_right = 1;
}
