// SPDX-License-Identifier: GPL-3.0-or-later
// Files that hold patient data or secrets: a folder only this user can enter, files
// only this user can read, written without following a link planted at their path,
// and the one check a name from outside (a case number, a file name from the page or
// the service) passes before it becomes part of a path. Any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class QIODevice;

namespace platform {

// parent/name, with the parent's links resolved, when it is a real folder (no link)
// owned by this user that nobody else may write to; made 0700 when missing, narrowed
// to 0700 when others may read it. Otherwise (a foreign owner, writable by others, a
// link, a file in the way) a fresh folder parent/name-XXXXXX, 0700, used for the rest
// of the process; the other one is left as it is. Null when none can be made, and
// when the parent or a folder above it lets another account rename what it holds
// (owned by someone but this user and root, or writable by others without the
// sticky bit): nothing is made there. The checks work on the opened folders.
QString PrivateFolder(const QString& parent, const QString& name);

// Writes the bytes through a fresh 0600 file beside path, renamed over it: a link at
// path is replaced, never followed. False, with path untouched, on any failure.
[[nodiscard]] bool WritePrivateFile(const QString& path, const QByteArray& bytes);
// A private file written in steps, for a writer that streams (an encoder): a fresh 0600
// file beside path, open for writing at Device, that Place renames over path (a link
// there is replaced, never followed). Unless placed it is removed when the writer goes,
// so a failed, stopped or abandoned write leaves nothing beside path. One thread.
class PrivateFileWriter {
public:
    explicit PrivateFileWriter(const QString& path);
    ~PrivateFileWriter();
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

    // False when the file could not be made; Device is then closed.
    bool IsOpen() const;
    QIODevice& Device();
    // Closes the file and renames it over path: false, path as it was and nothing left
    // beside it, when a write, the close or the rename failed. Once only.
    [[nodiscard]] bool Place();

private:
    QString m_path;
    QByteArray m_staged; // removed by the destructor unless placed
    std::unique_ptr<QFile> m_file;
};
// The name filter (QDir's wildcards) of the files PrivateFileWriter and WritePrivateFile
// stage beside the files whose names match filter: a write the process's end cut off
// leaves its staged file there.
QString StagedFilesFilter(const QString& filter);

// The bytes of this user's file at path: opened without following a link and without
// waiting (a pipe is not waited on), read only when it is a regular file of this user's
// of at most limit bytes, and never past the size it reports. Empty otherwise.
QByteArray ReadPrivateFile(const QString& path, qint64 limit);

// Files the doctor saves where they chose (a saved or exported scheme, a page's download,
// an animation, the synchronisation folder's files) all come through these: the mode of
// a user's own file, 0644, not the private one; written under another name and renamed
// over path, so that a link at path is replaced, never followed, and a failure leaves
// path as it was; and a file the user marked read-only (no write bit) is kept: false.
// Before its own, each removes the staged copies that saves of the same file left beside
// it when the program's end cut them off (never one a running save, of this instance or
// another, is writing; never anything but such a copy: a hidden regular file of this
// user's, 0600, of one link, named as a save of that file names its copy).
[[nodiscard]] bool WriteUserFile(const QString& path, const QByteArray& bytes);
// write makes the file at the path it is given (hidden beside path, path's type at its
// end); it is then placed at path, or removed when write answers false.
[[nodiscard]] bool WriteUserFile(const QString& path, const std::function<bool(const QString& staged)>& write);
// Tests: the call a save holds the folder of the doctor's file with, flock's stand-in
// (flock's arguments and answer); null for flock again.
using FolderLockCall = int (*)(int fd, int operation);
void SetFolderLockForTests(FolderLockCall call);
// A finished file of the program's (a download, say) becomes the doctor's at path:
// renamed there, or copied when path is on another file system; from is gone once this
// answers true.
[[nodiscard]] bool PlaceUserFile(const QString& from, const QString& path);

// A name that stays one entry of the folder it is joined to and reads as what it is:
// not empty, neither "." nor "..", no "/" or "\" nor a character that looks like one,
// no control or format character (no bidirectional override), no line break.
bool UsableFileName(const QString& name);

// True when path, links resolved, is folder or lies below it (both must exist).
bool LiesInside(const QString& path, const QString& folder);

} // namespace platform
