// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PropertyList.h"

#include <QDateTime>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <vector>

namespace platform {
namespace {

// Ends with the plist start tag already open, so whatever is appended to it has to close that tag.
// The declared encoding must match the UTF-8 that Escaped emits.
const char kProlog[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\">";

// Written by hand rather than through QXmlStreamWriter, which writes a carriage
// return raw (a reader turns it into a line feed) and drops the characters XML
// cannot carry without a word.
class Writer {
public:
    // Grows as values are written and is not rolled back on failure, so it may end in a
    // half-written element; use it only when Value answered true.
    QByteArray out;
    QString error;

    bool Value(const QVariant& value, int depth);

private:
    bool Text(const char* tag, const QString& text);
    bool Escaped(const QString& text);
};

// Builds the escaped text aside and appends it to out only once every character has passed. On a
// character XML cannot carry it sets error and answers false.
bool Writer::Escaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A valid pair is copied whole and the index moves past its second half. Without this step
        // the surrogate test below would refuse every character above U+FFFF.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            escaped += text[i];
            escaped += text[++i];
            continue;
        }
        switch (c) {
        case u'&': escaped += u"&amp;"; continue;
        case u'<': escaped += u"&lt;"; continue;
        case u'>': escaped += u"&gt;"; continue;
        case u'\r': escaped += u"&#13;"; continue;
        case u'\t':
        case u'\n': escaped += QChar(c); continue;
        default: break;
        }
        // Only a surrogate without its partner gets this far. The message pads the code to four
        // digits: a vertical tab, 0x0B, is named U+000B.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c)) {
            error = QStringLiteral("a property list cannot hold the character U+%1")
                        .arg(QString::number(unsigned(c), 16).toUpper().rightJustified(4, u'0'));
            return false;
        }
        escaped += QChar(c);
    }
    out += escaped.toUtf8();
    return true;
}

bool Writer::Text(const char* tag, const QString& text)
{
    out += '<';
    out += tag;
    out += '>';
    if (!Escaped(text))
        return false;
    out += "</";
    out += tag;
    out += '>';
    return true;
}

QString RealText(double x)
{
    // Spelled as other property-list writers spell them, so that each reads back exactly.
    if (std::isnan(x))
        return QStringLiteral("nan");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (x == 0)
        return std::signbit(x) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

// Calls itself for each element, with depth counting the containers already around the value: the
// root comes in at 0, so the deepest container allowed has depth kPropertyListMaxDepth - 1. That
// bounds the recursion and matches the limit ReadValue applies, so nesting never makes a written
// list unreadable.
bool Writer::Value(const QVariant& value, int depth)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        if (depth >= kPropertyListMaxDepth) {
            error = QStringLiteral("arrays and dictionaries nest deeper than %1 levels").arg(kPropertyListMaxDepth);
            return false;
        }
        const bool dict = value.typeId() == QMetaType::QVariantMap;
        const char* tag = dict ? "dict" : "array";
        if (dict ? value.toMap().isEmpty() : value.toList().isEmpty()) {
            out += '<';
            out += tag;
            out += "/>";
            return true;
        }
        out += '<';
        out += tag;
        out += '>';
        if (dict) {
            const QVariantMap map = value.toMap();
            // The map iterates in key order, so equal maps give equal bytes. Each key must be
            // directly followed by its value, which is how the reader pairs them.
            for (auto it = map.begin(); it != map.end(); ++it)
                if (!Text("key", it.key()) || !Value(it.value(), depth + 1))
                    return false;
        } else {
            for (const QVariant& element : value.toList())
                if (!Value(element, depth + 1))
                    return false;
        }
        out += "</";
        out += tag;
        out += '>';
        return true;
    }
    case QMetaType::Bool:
        out += value.toBool() ? "<true/>" : "<false/>";
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // All four integer types share one element, so the original width is not kept: an Int 5 is
        // read back as a LongLong 5.
        return Text("integer", value.toString());
    case QMetaType::Double:
    case QMetaType::Float:
        return Text("real", RealText(value.toDouble()));
    case QMetaType::QByteArray:
        return Text("data", QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime:
        // Converted to UTC first, so the text names the same instant everywhere: 14:00 at +02:00
        // becomes 12:00:00Z. Fractions of a second are not written.
        return Text("date", value.toDateTime().toUTC().toString(Qt::ISODate));
    // Anything without a case above is written as its text form; an invalid QVariant becomes an
    // empty string element.
    default:
        return Text("string", value.toString());
    }
}

// Always answers nullopt, so a caller can report and return in one statement. The position is
// where the reader stands now, so call it before reading any further.
std::optional<QVariant> Refuse(const QXmlStreamReader& xml, const QString& why, QString* error)
{
    if (error)
        *error = QStringLiteral("line %1, column %2: %3").arg(xml.lineNumber()).arg(xml.columnNumber()).arg(why);
    return std::nullopt;
}

// The value of a scalar element whose start the reader is on; none, with the reason,
// when it is not one.
std::optional<QVariant> ReadScalar(QXmlStreamReader& xml, QString& why)
{
    const QStringView name = xml.name();
    // The answer is taken before the skip, because name is a view that the reader may invalidate
    // when it moves on.
    if (name == u"true" || name == u"false") {
        const bool on = name == u"true";
        xml.skipCurrentElement();
        return std::optional<QVariant>(on);
    }
    const QString kind = name.toString();
    if (kind != u"string" && kind != u"integer" && kind != u"real" && kind != u"data" && kind != u"date") {
        why = QStringLiteral("unknown element <%1>").arg(kind);
        return std::nullopt;
    }
    // Raises a reader error when it meets a child element, so text mixed with markup is refused.
    // In that case why stays empty and the caller reports the reader's own message.
    const QString text = xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    // Set ahead for every conversion below that can fail; a caller that gets a value ignores it.
    why = QStringLiteral("<%1> holds no valid value").arg(kind);
    bool ok = true;
    // Returned untrimmed, since white space in a string is content; the other kinds drop it around
    // their value.
    if (kind == u"string")
        return QVariant(text);
    if (kind == u"integer") {
        // The whole 64-bit range of both signs: above the signed range it is unsigned.
        const QString digits = text.trimmed();
        const qlonglong n = digits.toLongLong(&ok);
        if (ok)
            return QVariant(n);
        // 9223372036854775808 fails the signed parse and succeeds here. A negative number below
        // the signed range skips this parse, so ok is still false and it is refused.
        const qulonglong u = digits.startsWith(u'-') ? 0 : digits.toULongLong(&ok);
        return ok ? std::optional<QVariant>(u) : std::nullopt;
    }
    if (kind == u"real") {
        const double x = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(x) : std::nullopt;
    }
    if (kind == u"data") {
        // Encoded data may be wrapped and indented: simplified turns line breaks and tabs into
        // spaces, which are then removed. Any other stray character aborts the decoding.
        auto bytes = QByteArray::fromBase64Encoding(text.simplified().remove(QLatin1Char(' ')).toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        return bytes ? std::optional<QVariant>(*bytes) : std::nullopt;
    }
    const QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    return when.isValid() ? std::optional<QVariant>(when) : std::nullopt;
}

// An array or dictionary being filled.
struct Open {
    bool dict = false;
    QVariantMap map;
    QVariantList list;
    // The key whose value is being read. It has to outlast a nested container, which is stored
    // under it only when that container closes.
    QString key;
};

// Reads the value whose start element the reader is on. Nesting is kept on a stack of
// its own, so a deep document costs heap, not the thread's stack.
std::optional<QVariant> ReadValue(QXmlStreamReader& xml, QString* error)
{
    // The innermost container is at the back. For a dict with key a holding an array of 1, the
    // dict and then the array are pushed, 1 is appended to the array, the array is popped and
    // stored under a, and the closing dict is returned.
    std::vector<Open> open;
    for (;;) {
        // The reader is on a value's start element.
        QVariant done;
        const QStringView name = xml.name();
        if (name == u"dict" || name == u"array") {
            if (open.size() >= static_cast<size_t>(kPropertyListMaxDepth))
                return Refuse(xml, QStringLiteral("arrays and dictionaries nest deeper than %1 levels")
                                       .arg(kPropertyListMaxDepth), error);
            open.push_back(Open{name == u"dict", {}, {}, {}});
        } else {
            QString why;
            auto value = ReadScalar(xml, why);
            if (!value)
                return Refuse(xml, xml.hasError() ? xml.errorString() : why, error);
            // With no container open, the scalar is the root itself. Past this point open is never
            // empty, which the inner loop relies on.
            if (open.empty())
                return value;
            done = std::move(*value);
            // A key that occurs twice in a dict keeps its last value, as insert replaces the
            // earlier one.
            Open& parent = open.back();
            if (parent.dict)
                parent.map.insert(parent.key, done);
            else
                parent.list.append(done);
        }
        // Close every container that ends here, then stop on the next value's start.
        for (;;) {
            Open& top = open.back();
            // False means either that the container's end tag was reached or that parsing failed;
            // the two are told apart below.
            if (xml.readNextStartElement()) {
                if (!top.dict)
                    break;
                if (xml.name() != u"key")
                    return Refuse(xml, QStringLiteral("<key> expected in a <dict>"), error);
                top.key = xml.readElementText();
                if (xml.hasError())
                    return Refuse(xml, xml.errorString(), error);
                if (!xml.readNextStartElement())
                    return Refuse(xml, xml.hasError() ? xml.errorString() : QStringLiteral("a <key> without its value"),
                                  error);
                break;
            }
            // Must come before the container is closed, or a truncated document would pass as a
            // complete one.
            if (xml.hasError())
                return Refuse(xml, xml.errorString(), error);
            // Taken out of top before pop_back destroys it.
            done = top.dict ? QVariant(std::move(top.map)) : QVariant(std::move(top.list));
            open.pop_back();
            if (open.empty())
                return done;
            Open& parent = open.back();
            if (parent.dict)
                parent.map.insert(parent.key, done);
            else
                parent.list.append(done);
        }
    }
}

} // namespace

// Empty means failure and nothing else, as a successful result holds at least the prolog. The
// error is written only on failure and may be null.
QByteArray WritePropertyList(const QVariant& root, QString* error)
{
    Writer writer;
    writer.out = kProlog;
    if (!writer.Value(root, 0)) {
        if (error)
            *error = writer.error;
        return {};
    }
    writer.out += "</plist>";
    return writer.out;
}

// Two empty-looking answers differ: nullopt is a refused document, while an invalid QVariant
// inside the optional is a plist element without a value.
std::optional<QVariant> ReadPropertyList(const QByteArray& document, QString* error)
{
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != u"plist")
        return Refuse(xml, xml.hasError() ? xml.errorString() : QStringLiteral("no <plist> element"), error);
    std::optional<QVariant> root;
    if (xml.readNextStartElement())
        root = ReadValue(xml, error);
    else if (xml.hasError())
        return Refuse(xml, xml.errorString(), error);
    else
        root = QVariant(); // an empty "plist" element
    // ReadValue has already filled in the error.
    if (!root)
        return std::nullopt;
    // Nothing but the end of the "plist" element may follow.
    if (root->isValid() && xml.readNextStartElement())
        return Refuse(xml, QStringLiteral("more than one value in <plist>"), error);
    // The reader parses only as far as it is asked to, so it is driven to the end to bring out
    // errors after the value, such as a missing end tag or a second root element.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return Refuse(xml, xml.errorString(), error);
    return root;
}

// Writes to a temporary file that replaces path only at commit. Every earlier return lets
// QSaveFile discard it, leaving the file at path as it was.
bool SavePropertyList(const QString& path, const QVariant& root, QString* error)
{
    // Made first: a value that cannot be written leaves the old file untouched.
    QString why;
    const QByteArray bytes = WritePropertyList(root, &why);
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (bytes.isEmpty())
        return fail(why);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Set on the temporary file, so the document is never readable by others.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(file.errorString());
    // A short write counts as a failure too, so a truncated document is never committed.
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    return file.commit() || fail(file.errorString());
}

} // namespace platform
