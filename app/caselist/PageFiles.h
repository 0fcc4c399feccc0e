// SPDX-License-Identifier: GPL-3.0-or-later
// The files written for the case list's page: the copies and thumbnails of the pictures
// it asks for ("SelectPic", "GetSmallPic", "EditPic"). They hold patient photos, so they
// go with the case list that showed the page (at sign-out and at the quit) instead of
// staying on the machine. One case list shows the page at a time.
// A file is written only while the run that writes it stands, under the lock its removal
// takes: a run ended before the removal writes nothing after it. Any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

namespace pagefiles {

// Writes the bytes to path through a fresh private file and keeps the path for
// RemoveAll; false, and nothing written, once cancelled (when given) is set. The folders
// between root (when given) and path are made when missing, and go with the file when
// they hold nothing else.
[[nodiscard]] bool Write(const QString& path, const QByteArray& bytes, const std::atomic_bool* cancelled = nullptr,
                         const QString& root = {});
// Keeps a file given to the page that its run put in place itself.
void Keep(const QString& path);
// Removes every file kept, with the folders made for it that hold nothing else.
void RemoveAll();

} // namespace pagefiles
