// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/SyncFolder.h"

#include "app/caselist/PageText.h"
#include "app/platform/Folders.h"
#include "app/platform/KeyedRecordStore.h"

#include <QDateTime>
#include <QFileInfo>

#include <mutex>

namespace syncfolder {

namespace {

// Guards g_storeFolder, which is read and replaced only under this lock; callers get their own
// copy of the string.
std::mutex g_mutex;
QString g_storeFolder;

const QString kKey = QStringLiteral("bookmarksPath");

} // namespace

// A case number that passes as A12, first saved on 5 March 2024 at stage 3, gives
// "202403/A12/P24030503"; stage 12 ends in "P24030512".
QString CaseFolder(const RVFileModel& file)
{
    const QString caseNo = pagetext::SafePathComponent(file.medicalCaseNo);
    if (caseNo.isEmpty())
        return {};
    const QDateTime saved = QDateTime::fromSecsSinceEpoch(file.firstSaveTime / 1000, Qt::LocalTime);
    QString stage = QString::number(file.stage);
    if (stage.size() == 1)
        stage.prepend(QLatin1Char('0'));
    return saved.toString(QStringLiteral("yyyyMM")) + QLatin1Char('/') + caseNo +
           QStringLiteral("/P") + saved.toString(QStringLiteral("yyMMdd")) + stage;
}

std::optional<QString> MatchEntry(const RVFileModel& file, const QStringList& entries)
{
    for (const QString& entry : entries) {
        // The suffix is the text after the last dot, so "scan.upper.stl" is looked up as ".stl".
        const QString suffix = QFileInfo(entry).suffix();
        if (!file.fileExtension.contains(QLatin1Char('.') + suffix))
            continue;
        // Whole parts are compared: "scan.upper.stl" matches the name "scan" or "upper", but not
        // "sca".
        if (entry.split(QLatin1Char('.')).contains(file.fileName))
            return entry;
    }
    return std::nullopt;
}

QString StoreFolder()
{
    std::lock_guard lock(g_mutex);
    if (!g_storeFolder.isEmpty())
        return g_storeFolder;
    return platform::AppDataFolder() + QStringLiteral("/org.rivela.Rivela");
}

void SetStoreFolder(const QString& folder)
{
    std::lock_guard lock(g_mutex);
    g_storeFolder = folder;
}

std::optional<QString> StoredRoot()
{
    // The folder is asked for on each call, so a change through SetStoreFolder applies from the
    // next read or write.
    const auto record = platform::KeyedRecordStore(StoreFolder()).Read(kKey);
    if (!record)
        return std::nullopt;
    const QString path = record->value(QStringLiteral("path")).toString();
    // A record without a path reads as empty too, so storing an empty folder amounts to having no
    // root.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

bool StoreRoot(const QString& folder)
{
    return platform::KeyedRecordStore(StoreFolder()).Write(kKey, {{QStringLiteral("path"), folder}});
}

} // namespace syncfolder
