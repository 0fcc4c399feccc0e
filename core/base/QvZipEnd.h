// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a zip archive's file ends where its end record says it does. minizip finds
// the end record by searching backwards and accepts a file whose last bytes are
// missing; a download cut short must not pass for a whole archive. Reads only the
// file's tail (the record and its longest comment), so it is cheap for any size.
#pragma once

#include <string>

// False when the file cannot be read, holds no end record whose comment reaches its
// last byte, or the central directory that record names does not end right before it
// (or before the zip64 records). An archive behind a stub (a self-extracting one) fails.
[[nodiscard]] bool QvZipEndIsWhole(const std::string& path);
