// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ApproveSchemeCompareModel.h"

#include "app/panes/ApproveSchemeCompareControl.h"

void ApproveSchemeCompareModel::startCompare()
{
    changeHiddenStatus(true);
    ApproveSchemeCompareControl::shared().startSchemeCompare();
}

void ApproveSchemeCompareModel::back()
{
    clear();
    ApproveSchemeCompareControl::shared().quitSchemeCompare();
}

void ApproveSchemeCompareModel::clear()
{
    changeHiddenStatus(false);
    m_left = 0;
}

void ApproveSchemeCompareModel::undo() { ApproveSchemeCompareControl::shared().approveSchemeEditType(0); }

void ApproveSchemeCompareModel::reset() { ApproveSchemeCompareControl::shared().approveSchemeEditType(2); }

void ApproveSchemeCompareModel::select(int section, int index)
{
    if (section == 0) {
        if (index == 1)
            m_right = 1;
        m_left = index;
    } else {
        section = 1;
        if (index == 0)
            m_left = 0;
        m_right = index;
    }
    ApproveSchemeCompareControl::shared().compareClickSection(section, index);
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
