// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/BracketDesignHandle.h"

namespace {
BracketDesignHandle::Maker& TheMaker()
{
    // A function-local static is built on first use, so a maker registered while other files'
    // statics are still being initialised finds it ready. It starts empty, which HasMaker reports
    // as false.
    static BracketDesignHandle::Maker maker;
    return maker;
}
} // namespace

QString BracketInfo::textOfField(int field) const
{
    switch (field) {
    case 0:
        return QString::number(fdi);
    case 1:
        return crownHeight;
    default:
        return bracketHeight;
    }
}

void BracketDesignHandle::SetMaker(Maker maker) { TheMaker() = std::move(maker); }

bool BracketDesignHandle::HasMaker() { return bool(TheMaker()); }

std::unique_ptr<BracketDesignHandle> BracketDesignHandle::Make()
{
    return TheMaker() ? TheMaker()() : nullptr;
}
