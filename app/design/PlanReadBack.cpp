// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/PlanReadBack.h"

#include "core/model/QvModel.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeReadBack.h"

namespace {

// The editors' own measure as well: the case reopened from its document, without its
// gums' meshes, must take each plan too.
QvUnreadablePart FirstUnreadablePart(const std::vector<const QvScheme*>& schemes, const QvModel& model)
{
    for (const QvScheme* scheme : schemes)
        if (scheme)
            if (const QvUnreadablePart part = QvFindUnreadablePart(*scheme, model); part.found)
                return part;
    return {};
}

// A file that reads back is still refused when a part was found, so both checks must pass for the
// empty string. A found part takes precedence over a failed read, because it can be named; the
// general message is left for a read failure with no part to blame. With tooth 11 past its bound
// on a save, the text is 牙位11移动超出范围，方案未保存.
QString Fault(bool reads, const QvUnreadablePart& part, PlanFileUse use)
{
    if (reads && !part.found)
        return {};
    const QString deed = use == PlanFileUse::Save ? QStringLiteral("保存") : QStringLiteral("提交");
    if (!part.found)
        return QStringLiteral("方案数据异常，未") + deed;
    const QString what = part.tooth ? QStringLiteral("牙位%1").arg(part.tooth->GetPositionFdi()) : QStringLiteral("下颌");
    return what + (part.pastBound ? QStringLiteral("移动超出范围，方案未") : QStringLiteral("的位置数据异常，方案未")) +
           deed;
}

} // namespace

QString PlanFileReadBackFault(const QString& path, QvModel& model, const std::vector<const QvScheme*>& written,
                              PlanFileUse use)
{
    // The plans read are raw pointers this function must free. They serve only for the count, so a
    // reader that returns 0 but yields one plan for two written still counts as a failure.
    std::vector<QvScheme*> read;
    QvReadWriteFile reader(&model, 0);
    const int code = reader.ReadRVS(path.toUtf8().toStdString(), read, nullptr);
    const bool reads = code == 0 && read.size() == written.size();
    for (QvScheme* each : read)
        delete each;
    // The search runs over the schemes as written, since the ones read back are already deleted.
    return Fault(reads, FirstUnreadablePart(written, model), use);
}

QString PlanFileReadBackFault(const QString& path, QvModel& model, const QvScheme& scheme, PlanFileUse use)
{
    return PlanFileReadBackFault(path, model, std::vector<const QvScheme*>{&scheme}, use);
}

QString CaseDocumentReadBackFault(const QString& path, const QvModel& model, PlanFileUse use)
{
    bool reads = false;
    {
        // The scratch model lives only for the read and takes whatever was loaded with it, which
        // leaves the caller's const model untouched.
        QvModel read;
        reads = QvReadWriteFile(&read, 0).ReadOS(path.toUtf8().toStdString()) == 0;
    }
    std::vector<const QvScheme*> plans;
    // Without a scheme manager the list stays empty, and the read alone decides.
    if (const QvSchemeMgr* schemes = QvGetSchemeMgr(model))
        plans.assign(schemes->GetSchemes().begin(), schemes->GetSchemes().end());
    return Fault(reads, FirstUnreadablePart(plans, model), use);
}
