// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSchemeFileLinkImpl.h"

#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "core/geometry/QvStreamIO.h"
#include "core/model/QvFileBodyLinks.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeAttachLinkImpl.h"
#include "core/scheme/QvSchemeCaseBounds.h"
#include "core/scheme/QvSchemeMgr.h"

namespace {

class SchemeFileLink : public QvSchemeFileLink
{
public:
    bool ReadDocumentSchemes(std::istream& is, int version, QvModel& model, QvModel* owner) override
    {
        QvSchemeMgr& mgr = QvEnsureSchemeMgr(model);
        // The section replaces the schemes: the teeth they placed were read anew.
        mgr.Clear();
        if (!mgr.Read(is, version, &model))
            return false;
        // Each plan held to the case it came with; the case's own span check, which
        // follows, holds the current plan's pontics with the rest of the case.
        const QvSchemeCaseCheck check(model);
        for (const QvScheme* scheme : mgr.GetSchemes())
            if (!check.Fits(*scheme, scheme == mgr.GetCurScheme()))
            {
                is.setstate(std::ios::failbit);
                return false;
            }
        if (owner && owner != &model)
            for (QvScheme* scheme : mgr.GetSchemes())
                scheme->SetModel(owner);
        return true;
    }

    void WriteDocumentSchemes(std::ostream& os, int version, const QvModel& model) override
    {
        if (const QvSchemeMgr* mgr = QvGetSchemeMgr(model))
            mgr->Write(os, version);
        else
            qvio::WriteI32(os, 0);
    }

    bool AddDefaultScheme(QvModel& model) override
    {
        QvSchemeMgr& mgr = QvEnsureSchemeMgr(model);
        return mgr.CreateScheme(0, "default", true, true) != nullptr;
    }

    QvScheme* NewScheme(QvModel& model) override
    {
        auto* scheme = new QvScheme();
        scheme->SetModel(&model);
        return scheme;
    }

    // A plan file read into an open case is held to that case as the case's own plans are.
    bool ReadScheme(QvScheme& scheme, std::istream& is, int version, QvModel& model) override
    {
        if (!scheme.Read(is, version, &model))
            return false;
        if (QvSchemeFitsCase(scheme, model, false))
            return true;
        is.setstate(std::ios::failbit);
        return false;
    }

    // The case's boxes are taken once for the whole file, each plan costing its own.
    bool ReadSchemes(std::istream& is, int version, QvModel& model, std::int32_t count,
                     std::vector<QvScheme*>& out) override
    {
        std::unique_ptr<QvSchemeCaseCheck> check;
        for (std::int32_t i = 0; i < count; ++i)
        {
            auto scheme = std::unique_ptr<QvScheme>(NewScheme(model));
            if (!scheme->Read(is, version, &model))
                return false;
            if (!check)
                check = std::make_unique<QvSchemeCaseCheck>(model);
            if (!check->Fits(*scheme, false))
            {
                is.setstate(std::ios::failbit);
                return false;
            }
            out.push_back(scheme.release());
        }
        return true;
    }

    void WriteScheme(const QvScheme& scheme, std::ostream& os, int version) override { scheme.Write(os, version); }

    void DeleteScheme(QvScheme* scheme) override { delete scheme; }
};

void EnsureAttachLink()
{
    if (!QvGetSchemeAttachLink())
        QvInstallSchemeAttachLink();
}

} // namespace

void QvInstallSchemeFileLink()
{
    EnsureAttachLink();
    QvSetSchemeFileLink(std::make_unique<SchemeFileLink>());
}

void QvEnsureSchemeFileLink()
{
    EnsureAttachLink();
    if (!QvGetSchemeFileLink())
        QvSetSchemeFileLink(std::make_unique<SchemeFileLink>());
}
