// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvFileBodyLinks.h"

namespace {

// Keeps one process-wide slot per kind of link, each a function-local static that exists from its
// first use, whatever the order of start-up code. The slots own their links: a setter destroys the
// link it replaces, so a pointer from a getter must not be kept across a set.
std::unique_ptr<QvSchemeFileLink>& SchemeLink()
{
    static std::unique_ptr<QvSchemeFileLink> link;
    return link;
}

std::unique_ptr<QvMeasureFileLink>& MeasureLink()
{
    static std::unique_ptr<QvMeasureFileLink> link;
    return link;
}

std::unique_ptr<QvDesignFileLink>& DesignLink()
{
    static std::unique_ptr<QvDesignFileLink> link;
    return link;
}

} // namespace

bool QvSchemeFileLink::ReadSchemes(std::istream& is, int version, QvModel& model, std::int32_t count,
                                   std::vector<QvScheme*>& out)
{
    for (std::int32_t i = 0; i < count; ++i)
    {
        QvScheme* scheme = NewScheme(model);
        if (!scheme)
            return false;
        if (!ReadScheme(*scheme, is, version, model))
        {
            // Only the failed scheme is deleted here. Those appended before it stay in out, and
            // the caller must delete them although the answer is false.
            DeleteScheme(scheme);
            return false;
        }
        out.push_back(scheme);
    }
    return true;
}

void QvSetSchemeFileLink(std::unique_ptr<QvSchemeFileLink> link) { SchemeLink() = std::move(link); }
QvSchemeFileLink* QvGetSchemeFileLink() { return SchemeLink().get(); }

void QvSetMeasureFileLink(std::unique_ptr<QvMeasureFileLink> link) { MeasureLink() = std::move(link); }
QvMeasureFileLink* QvGetMeasureFileLink() { return MeasureLink().get(); }

void QvSetDesignFileLink(std::unique_ptr<QvDesignFileLink> link) { DesignLink() = std::move(link); }
QvDesignFileLink* QvGetDesignFileLink() { return DesignLink().get(); }
