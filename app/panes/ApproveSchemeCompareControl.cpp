// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ApproveSchemeCompareControl.h"

// Each forwarding method first locks the weak delegate into a local shared pointer, so the editor
// cannot be destroyed in the middle of a call even if its last other owner lets go meanwhile.
ApproveSchemeCompareControl& ApproveSchemeCompareControl::shared()
{
    static ApproveSchemeCompareControl control;
    return control;
}

bool ApproveSchemeCompareControl::startSchemeCompare()
{
    const auto d = delegate();
    return d && d->startSchemeCompare();
}

void ApproveSchemeCompareControl::quitSchemeCompare()
{
    if (auto d = delegate())
        d->quitSchemeCompare();
}

void ApproveSchemeCompareControl::compareClickSection(int section, int col)
{
    if (auto d = delegate())
        d->compareClickSection(section, col);
}

void ApproveSchemeCompareControl::approveSchemeEditType(unsigned type)
{
    if (auto d = delegate())
        d->approveSchemeEditType(type);
}
