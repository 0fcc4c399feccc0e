// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/PlanReadBack.h"

#include "core/model/QvReadWriteFile.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeReadBack.h"

#include <memory>
#include <vector>

QString PlanFileReadBackFault(const QString& path, QvModel& model, const QvScheme& scheme)
{
    std::vector<QvScheme*> read;
    QvReadWriteFile reader(&model, 0);
    const int code = reader.ReadRVS(path.toUtf8().toStdString(), read, nullptr);
    const bool reads = code == 0 && !read.empty();
    for (QvScheme* each : read)
        delete each;
    // The editors' own measure as well: the case reopened from its document, without its
    // gums' meshes, must take the plan too.
    const QvUnreadablePart part = QvFindUnreadablePart(scheme, model);
    if (reads && !part.found)
        return {};
    if (!part.found)
        return QStringLiteral("方案数据异常，未提交");
    const QString what = part.tooth ? QStringLiteral("牙位%1").arg(part.tooth->GetPositionFdi()) : QStringLiteral("下颌");
    return part.pastBound ? what + QStringLiteral("移动超出范围，方案未提交")
                          : what + QStringLiteral("的位置数据异常，方案未提交");
}
