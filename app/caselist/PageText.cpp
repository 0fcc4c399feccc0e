// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/PageText.h"

#include "app/platform/PrivateFiles.h"
#include "app/service/RVJsonValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace pagetext {

// Turns the page's JSON text into commands, and values into text the page or its scripts can take,
// with helpers for file types and file names. Malformed input is answered by an empty optional or
// an empty string, so callers must test for these. No function keeps state between calls apart
// from one constant pattern.
std::optional<Command> ParseCommand(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Command command;
    // Splitting gives at least one part even for empty text, so last() is valid. "a/b/SelectPic"
    // gives "SelectPic", and a trailing slash gives an empty name.
    command.name = TextForm(object.value(QStringLiteral("path"))).split(QLatin1Char('/')).last();
    command.value = object.value(QStringLiteral("value"));
    return command;
}

QString TextForm(const QJsonValue& value)
{
    return rvjson::Text(value).value_or(QString());
}

QString Json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString ScriptLiteral(const QString& text)
{
    // An array of one string is the JSON writer's own escaping; strip the brackets.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text a the writer gives ["a"], five bytes; the middle three are the quoted literal.
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    // U+2028/2029 end a line in older script engines.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

std::optional<QString> ScriptCall(const QString& name, const QString& argument)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
    if (!identifier.match(name).hasMatch())
        return std::nullopt;
    // Just the name is checked. The argument is pasted as it stands, so it must already be script,
    // such as a result of ScriptLiteral.
    return name + QLatin1Char('(') + argument + QLatin1Char(')');
}

QString Base64Lines(const QByteArray& data)
{
    const QString text = QString::fromLatin1(data.toBase64());
    QStringList lines;
    // 100 bytes encode to 136 characters, giving lines of 64, 64 and 8. No line break follows the
    // last one, and empty data gives empty text.
    for (qsizetype at = 0; at < text.size(); at += 64)
        lines.append(text.mid(at, 64));
    return lines.join(QStringLiteral("\r\n"));
}

FileTypes ParseLimitFileType(const QString& limit)
{
    FileTypes result;
    // Read from the untouched limit, because the marker is removed from the working copy below.
    result.picture = limit.contains(QStringLiteral("图片文件"));
    QString text = limit;
    text.remove(QStringLiteral("*.")).remove(QStringLiteral("图片文件")).remove(QLatin1Char('|')).remove(QLatin1Char('.'));
    result.types = text.split(QLatin1Char(';'));
    // "图片文件|*.jpg;*.png;" is reduced to "jpg;png;", which splits into jpg, png and an empty part
    // after the last semicolon. That part is dropped here; an empty limit likewise ends as an
    // empty list.
    if (!result.types.isEmpty() && result.types.last().isEmpty())
        result.types.removeLast();
    return result;
}

QString CleanUploadName(const QString& name)
{
    QString out = name;
    // The loop walks the fixed set, not the name, so removing from the name is fine. "a/b c.jpg"
    // becomes "abc.jpg"; a name made up of these characters becomes empty.
    for (const QChar c : QStringLiteral("\\/:*?\"< >|"))
        out.remove(c);
    return out;
}

QString SafePathComponent(const QString& name)
{
    // Refused rather than repaired, so the caller never gets a name that differs from the one
    // given.
    return platform::UsableFileName(name) ? name : QString();
}

} // namespace pagetext
