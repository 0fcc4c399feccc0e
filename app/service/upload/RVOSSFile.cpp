// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/upload/RVOSSFile.h"

#include "app/platform/Folders.h"
#include "app/platform/PrivateFiles.h"
#include "app/foundation/Digest.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>

#include <cmath>

namespace {

// Makes, checks, archives and reloads the record that lets a multipart upload go on with its next
// part. fileWithPath takes digest, size and change time from the file; updateFile puts the record
// in the helper's map and, through encode, in the keyed store. A lookup asks the map first, else
// decodes the stored form, which must pass isConsistent and name the store's doctor before it is
// cached. Map and callers share one record object, so a change made through one pointer shows
// through the other.
qint64 ModifiedMs(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

} // namespace

std::shared_ptr<RVOSSFile> RVOSSFile::fileWithPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return nullptr;
    const auto md5 = foundation::FileMd5Hex(path);
    if (!md5) {
        qInfo().noquote() << QStringLiteral("无效的文件.");
        return nullptr;
    }
    auto file = std::make_shared<RVOSSFile>();
    // Only the file's own facts are set here. The upload id stays empty and offset stays 1, so
    // isConsistent refuses the record until an upload id is filled in.
    file->md5 = *md5;
    file->fileSize = static_cast<quint64>(info.size());
    file->fileModified = ModifiedMs(info);
    // Absolute, so that a record reloaded by a later start does not depend on that start's working
    // directory.
    file->filePath = QUrl::fromLocalFile(info.absoluteFilePath());
    return file;
}

std::shared_ptr<RVOSSFile> RVOSSFile::unchangedFile(bool* gone) const
{
    const QFileInfo info(filePath.toLocalFile());
    *gone = !info.isFile();
    // The cheap comparisons spare the digest. A file rewritten with the same bytes but a new
    // change time also counts as changed: the result is none with *gone false.
    if (*gone || static_cast<quint64>(info.size()) != fileSize || ModifiedMs(info) != fileModified)
        return nullptr;
    auto now = fileWithPath(info.absoluteFilePath());
    *gone = !now;
    // What comes back is a fresh record without upload id or parts done; the progress stays in
    // this one.
    return now && now->md5 == md5 ? now : nullptr;
}

bool RVOSSFile::isSame(const RVOSSFile& other) const
{
    if (uploadId.isEmpty() && other.uploadId.isEmpty())
        return false;
    return md5 == other.md5 && filePath == other.filePath && uploadPath == other.uploadPath &&
           fileSize == other.fileSize;
}

void RVOSSFile::addEtagJsonWithNumber(quint64 partNumber, const std::optional<QString>& etag)
{
    // Appended without sorting or a check for duplicates, so the caller passes offset before
    // raising it. Otherwise the entries no longer run 1, 2, 3 and isConsistent refuses the record
    // on reload.
    etagJson.append({etag, QString::number(partNumber)});
}

quint64 RVOSSFile::partCount() const
{
    if (partSize == 0)
        return 0;
    // Rounds up for a short last part: 12,000,000 bytes at 5,242,880 a part are 2.29, so 3 parts.
    // An empty file has 0.
    return static_cast<quint64>(std::ceil(static_cast<double>(fileSize) / static_cast<double>(partSize)));
}

QVariantMap RVOSSFile::encode() const
{
    QVariantList etags;
    for (const RVOSSEtag& e : etagJson) {
        QVariantMap entry{{QStringLiteral("partNumber"), e.partNumber}};
        // Without an ETag the key is left out, not written empty, so that decode can tell none
        // from an empty one.
        if (e.etag)
            entry.insert(QStringLiteral("etag"), *e.etag);
        etags.append(entry);
    }
    return {{QStringLiteral("md5"), md5},
            {QStringLiteral("uploadPath"), uploadPath},
            {QStringLiteral("filePath"), filePath},
            {QStringLiteral("etagJson"), etags},
            {QStringLiteral("uploadId"), uploadId},
            {QStringLiteral("offset"), qulonglong(offset)},
            {QStringLiteral("partSize"), qulonglong(partSize)},
            {QStringLiteral("uploadedSize"), qulonglong(uploadedSize)},
            {QStringLiteral("fileSize"), qulonglong(fileSize)},
            {QStringLiteral("fileModified"), qlonglong(fileModified)},
            {QStringLiteral("doctor"), doctor}};
}

std::shared_ptr<RVOSSFile> RVOSSFile::decode(const QVariantMap& archive)
{
    auto file = std::make_shared<RVOSSFile>();
    const auto text = [&](const char* key) { return archive.value(QLatin1String(key)).toString(); };
    // A missing number reads as 0, as the archive's integers do.
    const auto number = [&](const char* key) { return archive.value(QLatin1String(key)).toULongLong(); };
    file->md5 = text("md5");
    file->uploadPath = text("uploadPath");
    file->filePath = archive.value(QStringLiteral("filePath")).toUrl();
    file->uploadId = text("uploadId");
    file->offset = number("offset");
    file->partSize = number("partSize");
    file->uploadedSize = number("uploadedSize");
    file->fileSize = number("fileSize");
    file->fileModified = archive.value(QStringLiteral("fileModified")).toLongLong();
    file->doctor = text("doctor");
    for (const QVariant& v : archive.value(QStringLiteral("etagJson")).toList()) {
        const QVariantMap entry = v.toMap();
        RVOSSEtag e;
        e.partNumber = entry.value(QStringLiteral("partNumber")).toString();
        if (entry.contains(QStringLiteral("etag")))
            e.etag = entry.value(QStringLiteral("etag")).toString();
        file->etagJson.append(e);
    }
    // Absent keys have become empty text or 0 by now, and the check refuses an empty upload id, a
    // zero part size or a zero offset.
    return file->isConsistent() ? file : nullptr;
}

bool RVOSSFile::isConsistent() const
{
    // Another part size would mix part sizes in one object (or send parts of a byte, or
    // hold a huge one in memory); counts that disagree would skip the wrong bytes, fail
    // on every resume or merge an object with parts missing.
    if (partSize != kPartSize || uploadId.isEmpty() || !filePath.isLocalFile() || offset == 0)
        return false;
    // Cannot wrap, as offset 0 was refused above. With 12,000,000 bytes, offset 3 means 2 parts
    // done, entries "1" and "2", and 10,485,760 bytes uploaded; offset 4 means all 3 parts and the
    // full 12,000,000.
    const quint64 done = offset - 1;
    const quint64 parts = fileSize / partSize + (fileSize % partSize != 0);
    if (done > parts || etagJson.size() != qsizetype(done))
        return false;
    for (qsizetype k = 0; k < etagJson.size(); ++k)
        if (etagJson[k].partNumber != QString::number(k + 1))
            return false;
    // Every part but the last is whole.
    return uploadedSize == (done == parts ? fileSize : done * partSize);
}

QByteArray RVOSSFile::etagJsonText() const
{
    // Keeps the order of etagJson, which is part order; the part number goes out as JSON text, not
    // as a number.
    QJsonArray list;
    for (const RVOSSEtag& e : etagJson) {
        QJsonObject entry{{QStringLiteral("partNumber"), e.partNumber}};
        if (e.etag)
            entry.insert(QStringLiteral("etag"), *e.etag);
        list.append(entry);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::shared_ptr<RVOSSFileHelper> RVOSSFileHelper::create(const QString& doctor)
{
    const QString documents = platform::DocumentsFolder();
    if (documents.isEmpty())
        return nullptr;
    return createIn(QDir(documents).filePath(QStringLiteral("OSSFileHanleInfo")), doctor);
}

std::shared_ptr<RVOSSFileHelper> RVOSSFileHelper::createIn(const QString& folder, const QString& doctor)
{
    // A record nobody's could be resumed by anybody.
    if (doctor.isEmpty())
        return nullptr;
    // The records name the patient's files and the service's upload ids: this user's alone.
    const QFileInfo info(folder);
    // From here on the path that PrivateFolder returned is used, not the one passed in.
    const QString made = platform::PrivateFolder(info.path(), info.fileName());
    if (made.isEmpty())
        return nullptr;
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<RVOSSFileHelper>(new RVOSSFileHelper(made, doctor));
}

// Doctor "ab" with "c" gives "2:abc", doctor "a" with "bc" gives "1:abc"; without the length both
// would be "abc".
QString RVOSSFileHelper::KeyOf(const QString& url) const
{
    // The doctor's length first: no doctor and URL can spell another pair's key.
    return QString::number(m_doctor.size()) + QLatin1Char(':') + m_doctor + url;
}

std::shared_ptr<RVOSSFile> RVOSSFileHelper::fileWithAcquireAccessUrl(const QString& url)
{
    if (const auto it = m_files.constFind(url); it != m_files.constEnd())
        return *it;
    const auto archive = m_store.Read(KeyOf(url));
    if (!archive)
        return nullptr;
    auto file = RVOSSFile::decode(*archive);
    if (!file || file->doctor != m_doctor) {
        qInfo().noquote() << QStringLiteral("解析 data to OSSFile 失败");
        // A damaged record would refuse every later resume the same way: the upload starts afresh.
        m_store.Remove(KeyOf(url));
        return nullptr;
    }
    m_files.insert(url, file);
    return file;
}

bool RVOSSFileHelper::updateFile(const std::shared_ptr<RVOSSFile>& file, const QString& url)
{
    // Set before encode: a record naming another doctor would be removed at the next lookup that
    // reads it from the store.
    file->doctor = m_doctor;
    m_files.insert(url, file);
    if (m_store.Write(KeyOf(url), file->encode()))
        return true;
    qInfo().noquote() << QStringLiteral("更新 ossFile 失败.") << m_store.PathOf(KeyOf(url));
    return false;
}

void RVOSSFileHelper::removeFile(const QString& url)
{
    // Both copies must go, since a lookup that misses the map falls back to the store and would
    // bring the record back.
    m_files.remove(url);
    m_store.Remove(KeyOf(url));
}
