// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/StringExtensions.h"

#include "app/foundation/Digest.h"
#include "core/base/QvText.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QStringDecoder>

#include <cfloat>
#include <cstring>

namespace foundation {
namespace {

// One setting for the whole process. It is a plain bool without a lock, so set and read it on the
// same thread.
bool g_imageViewsMoveWindow = false;

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// A null pointer and bytes that do not decode both give nullopt, so the caller cannot tell them
// apart. Reading stops at the first zero byte.
std::optional<QString> GBKForString(const char* gb18030)
{
    if (!gb18030)
        return std::nullopt;
    std::string utf8;
    if (!Utf8FromGb18030(std::string_view(gb18030, std::strlen(gb18030)), utf8))
        return std::nullopt;
    return QString::fromStdString(utf8);
}

// Tries the stored encoding first. Text marked as UTF-8 that fails is tried as GB18030: the bytes
// C4 E3 are not valid UTF-8 but decode to "你". Text marked as GB18030 gets no UTF-8 attempt.
// Latin-1 comes last because it maps every byte to a character and cannot fail, so the caller
// always receives some text.
QString StringFromCore(std::string_view text, CoreTextEncoding stored)
{
    const auto gb18030 = [text](QString& out) {
        std::string utf8;
        if (!Utf8FromGb18030(text, utf8))
            return false;
        out = QString::fromStdString(utf8);
        return true;
    };
    const auto utf8 = [text](QString& out) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        out = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
        return !decoder.hasError();
    };
    QString out;
    if (stored == CoreTextEncoding::Gb18030 ? gb18030(out) : utf8(out))
        return out;
    if (stored == CoreTextEncoding::Utf8 && gb18030(out))
        return out;
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Null or undecodable input compares as an empty text, so two such inputs count as equal. "abc"
// and "ABC" also give 0, so 0 does not mean identical bytes.
int GBKStringCompare(const char* left, const char* right)
{
    const QString l = GBKForString(left).value_or(QString());
    const QString r = GBKForString(right).value_or(QString());
    const int c = QString::compare(l, r, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void DrawVerticalCenter(QPainter& painter, const QString& text, const QRectF& rect, int flags, const QFont& font,
                        int lineNum)
{
    const QFontMetricsF metrics(font);
    // A single line is measured against the height of one line, other text against a practically
    // unlimited height. Only the measured height is used below. In a rect at y = 10 with height
    // 40, text 16 high starts at 10 + 12 = 22; text 60 high starts at 0 and overhangs equally
    // above and below.
    const double limit = lineNum == 1 ? metrics.ascent() + metrics.descent() : DBL_MAX / 4;
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, rect.width(), limit), flags, text);
    const double b = measured.height();
    painter.save();
    painter.setFont(font);
    painter.drawText(QRectF(rect.x(), rect.y() + (rect.height() - b) * 0.5, rect.width(), b), flags, text);
    painter.restore();
}

// Measures with word wrap alone, so the height matches the drawn text only when that is drawn with
// the same font, width and wrapping.
double HeightWithLimitWidth(const QString& text, double width, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(0, 0, width, DBL_MAX / 4), Qt::TextWordWrap, text).height();
}

// The prefixes are matched in lower case only; any other text, even one with another scheme, is
// taken as a local path.
QUrl URL(const QString& text)
{
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        return QUrl(text);
    return QUrl::fromLocalFile(text);
}

// "%" is not among the exceptions and becomes "%25", so CancelURLQueryAllowed restores the
// original: "a b%" turns into "a%20b%25" and back. "&" and "=" stay, so this suits a whole query,
// not a single value that contains them.
QString URLQueryAllowed(const QString& text)
{
    // The sub-delimiters and ":@/?" may stand in a query as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=:@/?"));
}

std::optional<QString> CancelURLQueryAllowed(const QString& text)
{
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Two more bytes must follow the "%". "%4" fails here, while "%41" gives 4 * 16 + 1 = 65,
        // the letter "A". A "+" is copied as it is and does not become a space.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = HexDigit(QChar::fromLatin1(utf8[i + 1]));
        const int lo = HexDigit(QChar::fromLatin1(utf8[i + 2]));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Decoding waits until all bytes are collected, because one character can span several
    // escapes: "%E4%BD%A0" is the single character "你".
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QJsonValue> ToJsonData(const QString& text)
{
    // Wrapped in an array so that bare numbers and strings parse too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    // The size check rejects what only the added brackets make valid: an empty text becomes an
    // array of none, and "1,2" an array of two.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}

std::optional<QString> FileMD5(const QString& path)
{
    return FileMd5Hex(path);
}

bool IsNotNull(const QString& text)
{
    return !text.isEmpty();
}

QString ToString(const QJsonObject& dictionary)
{
    // QJsonObject keeps its keys sorted.
    return QString::fromUtf8(QJsonDocument(dictionary).toJson(QJsonDocument::Compact));
}

QString ToString(const QVariantMap& dictionary)
{
    return ToString(QJsonObject::fromVariantMap(dictionary));
}

QString FileName(const QUrl& url)
{
    // An address ending in "/" names its last folder, not an empty last part.
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Only the last extension is removed: "/a/scan.tar.gz" gives "scan.tar", and "/a/b/" gives
    // "b". The query is not part of path() and has no effect.
    return QFileInfo(path).completeBaseName();
}

// Judges by the extension alone, without opening the file; a missing or unknown one counts as
// JPEG. The result is a string literal, so the caller must not free it.
const char* ImageFileType(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QStringLiteral("bmp"))
        return "BMP";
    if (extension == QStringLiteral("png"))
        return "PNG";
    return "JPEG";
}

bool MouseDownCanMoveWindow()
{
    return g_imageViewsMoveWindow;
}

void ConfigureCanMoveWindow(bool canMove)
{
    g_imageViewsMoveWindow = canMove;
}

} // namespace foundation
