// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/CreateNewSchemeView.h"

namespace {
// Keeps the one maker behind the three static calls in a function-local static, built on first
// use, so registration does not depend on the order of static initialisation.
CreateNewSchemeView::Maker& TheMaker()
{
    static CreateNewSchemeView::Maker maker;
    return maker;
}
} // namespace

void CreateNewSchemeView::SetMaker(Maker maker) { TheMaker() = std::move(maker); }

bool CreateNewSchemeView::HasMaker() { return bool(TheMaker()); }

CreateNewSchemeView* CreateNewSchemeView::Make() { return TheMaker() ? TheMaker()() : nullptr; }
