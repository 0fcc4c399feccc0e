// SPDX-License-Identifier: GPL-3.0-or-later
// XML property lists ("plist" 1.0) to and from QVariant: dict as QVariantMap, array
// as QVariantList, string, integer (qlonglong, or qulonglong above its range), real,
// true and false, data (QByteArray) and date (QDateTime, UTC).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

// Arrays and dictionaries nested deeper than this are refused both ways: whoever
// copies, compares or frees a QVariant recurses once per level.
inline constexpr int kPropertyListMaxDepth = 512;

// The whole document: XML declaration, the property-list document type and the root
// "plist" element around the value. Empty, with the reason in the error, when the
// value holds a character XML 1.0 cannot carry (controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF, a lone surrogate) or nests too deep.
QByteArray WritePropertyList(const QVariant& root, QString* error = nullptr);
// The root value; none, with the reason and its line and column in the error, for a
// document that is not a well-formed property list.
std::optional<QVariant> ReadPropertyList(const QByteArray& document, QString* error = nullptr);

// Writes the document through a temporary file and a rename, readable and writable
// by the owner only; false (the old file whole) when the value cannot be written or
// the file cannot be.
[[nodiscard]] bool SavePropertyList(const QString& path, const QVariant& root, QString* error = nullptr);

} // namespace platform
