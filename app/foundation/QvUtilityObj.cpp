// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/QvUtilityObj.h"

#include "app/platform/Alerts.h"
#include "app/platform/Clock.h"
#include "app/platform/Folders.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/PrivateFiles.h"
#include "app/foundation/IniFile.h"
#include "app/foundation/Digest.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>

#include <unistd.h>

namespace {

// Gives a null text for an empty parent, so a base folder that could not be found looks to the
// callers like one in which nothing could be made.
QString RivelaFolderIn(const QString& parent, const QString& name)
{
    if (parent.isEmpty())
        return {};
    return platform::PrivateFolder(parent, name);
}

// Leading blanks, an optional sign and digits, like a number read from the start of a text.
bool LeadingInteger(const QString& text, qlonglong* value)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto match = number.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern puts no limit on the digits, so a number too large for 64 bits matches but fails
    // here. "200 OK" gives 200, "2.5" gives 2 and "OK 200" does not match.
    bool ok = false;
    *value = match.captured(1).toLongLong(&ok);
    return ok;
}

} // namespace

QString QvUtilityObj::getTempFolder()
{
    // The session's runtime folder is the user's own and goes with the session. It may
    // name another account's folder (su keeps the variable) or one open to others;
    // then the caches, and last a folder of this user's own in the shared temporary
    // folder, whose sticky bit keeps other accounts away from it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative path would depend on the working directory, so only an absolute one is accepted.
    // If no private folder can be made there, the search goes on to the caches.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        if (const QString folder = RivelaFolderIn(runtime, QStringLiteral("Rivela")); !folder.isEmpty())
            return folder;
    if (const QString folder = RivelaFolderIn(platform::CachesFolder(), QStringLiteral("Rivela-temp"));
        !folder.isEmpty())
        return folder;
    // The user id in the name keeps accounts that share the temporary folder from asking for the
    // same folder.
    const QString own = QStringLiteral("Rivela-%1").arg(::geteuid());
    const QString temp = platform::TemporaryFolder();
    // When the temporary folder is already /tmp, the last attempt below would only repeat this
    // one, so the result is returned even if empty.
    if (const QString folder = RivelaFolderIn(temp, own); !folder.isEmpty() || temp == QLatin1String("/tmp"))
        return folder;
    return RivelaFolderIn(QStringLiteral("/tmp"), own);
}

QString QvUtilityObj::getAppCacheFolder()
{
    return RivelaFolderIn(platform::CachesFolder(), QStringLiteral("Rivela"));
}

QString QvUtilityObj::getAppDownloadFolder()
{
    return platform::DownloadsFolder();
}

QString QvUtilityObj::getResourcePath()
{
    return platform::ResourceFolder();
}

QString QvUtilityObj::getAttachmentPath()
{
    return platform::PathForResource(QStringLiteral("Attachment"), QStringLiteral("bundle"));
}

QString QvUtilityObj::getBKTPath()
{
    return platform::PathForResource(QStringLiteral("BKT"), QStringLiteral("bundle"));
}

QString QvUtilityObj::getCaseImagesZipFile(const QString& name)
{
    return getAppDownloadFolder() + QLatin1Char('/') + name + QStringLiteral(".zip");
}

// Texts that differ only after a zero character get the same digest: "ab", a zero and "cd" hash
// like "ab".
QString QvUtilityObj::md5(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return foundation::Md5Hex(bytes);
}

// QvExporter starts its frame file names with this text, so a format containing "/" would break
// those paths.
QString QvUtilityObj::getCurrentTimes()
{
    return platform::CurrentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// QvExporter names its export folder with this text. The name changes at midnight, which is why
// the exporter remembers each folder it has written to.
QString QvUtilityObj::getCurrentDate()
{
    return platform::CurrentDateTime().toString(QStringLiteral("yyyyMMdd"));
}

QString QvUtilityObj::getSystemVersion()
{
    // Debian gives "12"; the missing parts count as 0.
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    long numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[i] = parts[i].toLong();
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

// Reduces the value to a whole number by its stored type, then tests the range. Fractions are cut,
// not rounded: 299.9 counts as 299 and succeeds, 199.9 as 199 and fails. Text is read only up to
// the end of its leading digits, so "200 OK" succeeds, while a text without leading digits fails.
bool QvUtilityObj::isNetworkRequestSuccess(const QVariant& value)
{
    qlonglong code = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        code = value.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        code = static_cast<qlonglong>(value.toDouble());
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        if (!LeadingInteger(value.toString(), &code))
            return false;
        break;
    default:
        return false; // nothing, booleans and containers have no status code
    }
    return code >= 200 && code <= 299;
}

// The text is parsed as it stands, without the array that ToJsonData puts around it, so the two
// can disagree about a bare number or string. An empty text is not valid.
bool QvUtilityObj::isValidJSONString(const QString& text)
{
    QJsonParseError error{};
    QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

void QvUtilityObj::showAlertWithMessage(const QString& message)
{
    platform::ShowMessage(message);
}

void QvUtilityObj::showAlertWithError(const QString& message)
{
    platform::ShowError(message);
}

void QvUtilityObj::showAlertInWindow(QWidget* window, const QString& message)
{
    platform::ShowSheet(window, message, {QStringLiteral("确定")});
}

bool QvUtilityObj::showAlertQuestionWithInfo(const QString& question)
{
    return platform::AskQuestion(question);
}

// The three arguments go into the map unchanged; an invalid QVariant still occupies its key, so
// the set of keys is the same for every call.
QVariantMap QvUtilityObj::getDownloadCaseImageParameters(const QVariant& caseNo, const QVariant& phaseNo,
                                                         const QVariant& casePhaseId)
{
    return {{QStringLiteral("sizeType"), 3},       {QStringLiteral("isDynamic"), 1},
            {QStringLiteral("itemCode"), 0},       {QStringLiteral("filePosition"), 0},
            {QStringLiteral("caseNo"), caseNo},    {QStringLiteral("phaseNo"), phaseNo},
            {QStringLiteral("casePhaseId"), casePhaseId}};
}

QVariantMap QvUtilityObj::getDownloadFileParameters(const QVariant& caseNo, const QVariant& phaseNo,
                                                    qint32 actionType)
{
    return {{QStringLiteral("fileType"), actionType},
            {QStringLiteral("caseNo"), caseNo},
            {QStringLiteral("phaseNo"), phaseNo}};
}

QString QvUtilityObj::getURLWith(const QString& key)
{
    const std::string value = IniFile::Instance().GetValue("Url", key.toStdString());
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(QByteArrayView(value.data(), static_cast<qsizetype>(value.size())));
    if (decoder.hasError())
        return {};
    // Decoding an empty value may give a null text. Turning that into "" keeps null as the sign of
    // a decoding error, so callers can tell the two apart with isNull().
    return text.isNull() ? QString(QLatin1String("")) : text;
}

void QvUtilityObj::resetDomain(const QString& domain)
{
    IniFile& ini = IniFile::Instance();
    const std::string d = domain.toStdString();
    ini.SetValue("domain", "BVSTDomain", d, "");
    // Must come before the rebuild: BuildBusinessUrls reads this member, not the "BVSTDomain"
    // value set above. In the other order the table would be rebuilt on the previous domain. The
    // ticket and client addresses are not touched, as they hang on "UdcDomain".
    ini.SetBusinessDomain(d);
    ini.BuildBusinessUrls();
    platform::SetServiceHosts(QStringLiteral("business"), {domain});
}
