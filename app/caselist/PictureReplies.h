// SPDX-License-Identifier: GPL-3.0-or-later
// The picture answers the page gets: thumbnails (within 150 by 150, aspect kept),
// encodings by file type, the JSON of a picked or edited picture, and the copy of a
// picked picture into the cache folder. Any thread unless said otherwise.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pictures {

// Bytes of the picture in the type (foundation::ImageFileType); quality 100, or 90 when compress is set (JPEG).
QByteArray ImageData(const QImage& image, const char* type, bool compress = false);
QImage Thumbnail(const QImage& image);
// Whether a picture the page names is an address: its text begins with "http://" or
// "https://". Any other text is a local path (a "file:" address is none: refused).
bool IsAddress(const QString& pathOrAddress);
// A picture the page names: an address is fetched from a service host (a foreign one
// is refused), within a picture's bounds: 30 s without a byte, and the whole exchange
// within RVReplyLimits().pictureDeadlineMs, so a server that trickles cannot hold it.
// A path is read only when MayUseLocalPicture allows it. A fetch ends, with no
// picture, once cancelled is set; a picture that is not whole is none, fetched or
// local. At its own size, however large (platform::FullPicture): it is encoded again.
// A fetched picture goes into a file (FetchPictureFile), not memory. tooLarge, when
// given, receives whether it is none for its size alone (platform::kPictureBytesLimit,
// platform::kPictureMostPixels).
QImage ReadPicture(const QString& pathOrAddress, const std::shared_ptr<std::atomic_bool>& cancelled,
                   bool* tooLarge = nullptr);
// Fetches the address (a service host's, within a picture's bounds as ReadPicture)
// into a file of its own in the private temporary folder, 0600, never held in memory
// whatever its size up to RVReplyLimit(RVReplyKind::Picture): the file's path, the
// caller's to remove; null when the fetch failed, tooLarge then saying whether it was
// refused for its size.
QString FetchPictureFile(const QString& address, const std::shared_ptr<std::atomic_bool>& cancelled,
                         bool* tooLarge = nullptr);
// Writes the bytes to the file through a temporary file (0600; a link at the path is
// replaced, not followed); the file's folder is made when missing.
[[nodiscard]] bool WriteAtomically(const QString& path, const QByteArray& bytes);
// A local file the page may have the application read or rewrite: one the application
// wrote into its own folders (the temporary and the cache folder), which are the only
// local paths the page is ever given, named by its absolute path and a regular file.
// Anything else the page names (the doctor's own files, a relative path, a pipe or a
// device) is refused as a foreign host is.
bool MayUseLocalPicture(const QString& path);

// Where a picture fetched from the address is kept for the editor: the private temporary
// folder, under a digest of the whole address and the address's extension (letters and
// digits, else "jpg"), so that two addresses never share a file. Null without that folder.
QString EditedPicturePath(const QString& address);

// {"msg":"success","status":"0","tag":tag}
QString EmptyJsonWithTag(const QString& tag);
// The thumbnail is written into the temporary folder (its "picPath" empty without
// one); none when the picture cannot be read or is not whole. "FilePath", or "filePath"
// for an edited picture.
std::optional<QString> CombinedJsonFromImage(const QString& path, const QString& tag, bool isEdit);
// Cache folder + the source's whole path; the path of the copy, encoded in the source's
// type, or its bytes as they are when it is shown only smaller (also when the source
// could not be read, is not whole or cannot be shown: then nothing is there, an older
// copy removed). Null, with nothing touched, without a cache folder. Any thread.
QString CopyToAppCache(const QString& path);

// "SelectPic"'s answer for one picked file, its picture read, checked and decoded once:
// copied into the cache folder (CopyToAppCache) and answered as CombinedJsonFromImage
// answers for the copy, its thumbnail made from that one decode; the empty answer when
// there is no copy. Any thread.
QString PickedPictureAnswer(const QString& path, const QString& tag);
// The answers for picked files, in order, each handed to answer as it is made. Runs one
// at a time in the process (a second waits for the first: never two writing one copy)
// and stops before the next file once cancelled is set. Any thread but the GUI thread: a
// large photo takes seconds.
void AnswerPickedPictures(const QStringList& paths, const QString& tag, const std::atomic_bool& cancelled,
                          const std::function<void(const QString& answer)>& answer);
// What those runs take turns by; a test holds it to see a run wait.
std::mutex& PickedPicturesTurn();

} // namespace pictures
