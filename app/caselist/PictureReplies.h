// SPDX-License-Identifier: GPL-3.0-or-later
// The picture answers the page gets: thumbnails (within 150 by 150, aspect kept),
// encodings by file type, the JSON of a picked or edited picture, and the copy of a
// picked picture into the cache folder. Any thread unless said otherwise.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QStringView>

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
// within the slow line's bound (RVWholeExchangeBound.h), so a server that trickles
// cannot hold it and a slow line that flows is never cut.
// A path is read only when MayUseLocalPicture allows it. A fetch ends, with no
// picture, once cancelled is set; a picture that is not whole is none, fetched or
// local. At its own size, however large (platform::FullPicture), and turned as its
// EXIF says: it is encoded again, without that note.
// A fetched picture goes into a file (FetchPictureFile), not memory. tooLarge, when
// given, receives whether it is none for its size alone (platform::kPictureBytesLimit,
// platform::kPictureMostPixels).
QImage ReadPicture(const QString& pathOrAddress, const std::shared_ptr<std::atomic_bool>& cancelled,
                   bool* tooLarge = nullptr);
// Fetches the address (a service host's, within a picture's bounds as ReadPicture)
// into a file of its own in the folder into (the private temporary folder when none is
// given), 0600, never held in memory
// whatever its size up to RVReplyLimit(RVReplyKind::Picture): the file's path, the
// caller's to remove; null when the fetch failed, tooLarge then saying whether it was
// refused for its size.
QString FetchPictureFile(const QString& address, const std::shared_ptr<std::atomic_bool>& cancelled,
                         bool* tooLarge = nullptr, const QString& into = {});
// Writes the bytes to the file through a temporary file (0600; a link at the path is
// replaced, not followed); the file's folder is made when missing.
[[nodiscard]] bool WriteAtomically(const QString& path, const QByteArray& bytes);
// A local file the page may have the application read or rewrite: one the application
// wrote into its own folders (the temporary and the cache folder), which are the only
// local paths the page is ever given, named by its absolute path and a regular file.
// Anything else the page names (the doctor's own files, a relative path, a pipe or a
// device) is refused as a foreign host is.
bool MayUseLocalPicture(const QString& path);

// The name of a file the page is given for a picture: a digest of what the file is for
// (use: one command's copy is never another's) and of the picture's whole address or
// path, then the mark and the extension the command gives ("-small", "png"); an
// extension of anything but one to eight letters and digits becomes "jpg". Two pictures
// never share a file, however their names or addresses end.
QString PageFileName(QStringView use, const QString& picture, const QString& mark, const QString& extension);
// That name in the private temporary folder; null without that folder.
QString PageFilePath(QStringView use, const QString& picture, const QString& mark, const QString& extension);
// Where the page's file of a picture fetched from the address for the editor is kept,
// named after the whole address with the address's extension.
QString EditedPicturePath(const QString& address);
// The thumbnail of the picture at path that an answer carries: "-small" and the path's
// extension.
QString ThumbnailPath(const QString& path);

// The picture in the file at its own size, turned as its EXIF says, for the editor; a
// null picture when the file is not whole or does not decode, tooLarge (when given) then
// saying whether it is none for its size alone. Such decodes take turns, one at a time
// in the process (each holds a picture at its own size: a 35 MP photo is 140 MB). Any
// thread but the GUI thread: a large photo takes seconds.
QImage PictureToEdit(const QString& path, bool* tooLarge = nullptr);
// What those decodes take turns by; a test holds it to see a decode wait.
std::mutex& EditedPicturesTurn();

// {"msg":"success","status":"0","tag":tag}
QString EmptyJsonWithTag(const QString& tag);
// The thumbnail (ThumbnailPath) is written into the temporary folder (its "picPath"
// empty without one); none when the picture cannot be read or is not whole. "FilePath",
// or "filePath" for an edited picture. The picture is read turned as its EXIF says.
// The files written for an answer are the page's (pagefiles): none is written once the
// run's cancelled (when given) is set.
std::optional<QString> CombinedJsonFromImage(const QString& path, const QString& tag, bool isEdit);
// The same for the picture at path decoded already (as shown); none for a null picture.
std::optional<QString> CombinedJsonFromPicture(const QString& path, const QImage& picture, const QString& tag,
                                               bool isEdit, const std::atomic_bool* cancelled = nullptr);
// Cache folder + the source's whole path; the path of the copy, encoded in the source's
// type and turned as its EXIF says (the encoding keeps no such note), or its bytes as
// they are when it is shown only smaller (also when the source could not be read, is
// not whole or cannot be shown: then nothing is there, an older copy removed). Null,
// with nothing touched, without a cache folder. Any thread.
QString CopyToAppCache(const QString& path);

// "SelectPic"'s answer for one picked file, its picture read, checked and decoded once:
// copied into the cache folder (CopyToAppCache) and answered as CombinedJsonFromImage
// answers for the copy, its thumbnail made from that one decode; the empty answer when
// there is no copy. Any thread.
QString PickedPictureAnswer(const QString& path, const QString& tag, const std::atomic_bool* cancelled = nullptr);
// The answers for picked files, in order, each handed to answer as it is made. Runs one
// at a time in the process (a second waits for the first: never two writing one copy)
// and stops before the next file once cancelled is set. Any thread but the GUI thread: a
// large photo takes seconds.
void AnswerPickedPictures(const QStringList& paths, const QString& tag, const std::atomic_bool& cancelled,
                          const std::function<void(const QString& answer)>& answer);
// What those runs take turns by; a test holds it to see a run wait.
std::mutex& PickedPicturesTurn();

} // namespace pictures
