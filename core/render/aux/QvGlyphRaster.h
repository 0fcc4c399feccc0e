// SPDX-License-Identifier: GPL-3.0-or-later
// The one text rasteriser of the overlays (FreeType): tooth labels, distance labels and
// screen texts become 32-bit images of their glyphs at 96 pixels.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/base/QvColor.h"

class QvImage;
struct FT_LibraryRec_;
struct FT_FaceRec_;

// The "font" resource: DejaVu Sans.
inline constexpr const char* kQvLabelFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Where the rasteriser looks for characters DejaVu lacks.
inline constexpr const char* kQvCjkFontPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Process-wide: the FreeType library and every face it opened stay open, since opening a
// face reads and parses the font file and a case draws a label per tooth. A face that
// failed to open is tried again next time. Calls from several threads take turns.
class QvGlyphRaster
{
public:
    static QvGlyphRaster& Instance();

    // A new image (the caller deletes it): the glyphs in the colour with alpha 255, else
    // (0, 0, 0, 0). Null when the font cannot be opened; "" gives a 0 x 0 image. Invalid
    // UTF-8 bytes are skipped; a character the font lacks comes from the CJK face, else is
    // skipped.
    QvImage* RenderText(const std::string& fontPath, const std::string& text, const QvColor& clr);
    // The strip of the bytes' glyphs, 10 pixels apart and bottom-aligned, opaque in the
    // colour where covered; null without a font or glyphs.
    QvImage* RenderGlyphStrip(const std::string& fontPath, const std::string& text, const QvColor& clr);

    // Closes every face and the library (tests: the next call opens them anew).
    void Reset();
    // How many faces are open.
    int OpenFaceCount();

    QvGlyphRaster(const QvGlyphRaster&) = delete;
    QvGlyphRaster& operator=(const QvGlyphRaster&) = delete;

private:
    QvGlyphRaster() = default;
    ~QvGlyphRaster();
    // The open face of the file at 96 pixels, opened now when it is not; null when it
    // cannot be. Needs m_mutex held.
    FT_FaceRec_* Face(const std::string& path);
    void CloseAll();

    std::mutex m_mutex;
    FT_LibraryRec_* m_library = nullptr;
    std::map<std::string, FT_FaceRec_*> m_faces;
};

// QvGlyphRaster::Instance().RenderGlyphStrip.
QvImage* QvRenderGlyphStrip(const std::string& fontPath, const std::string& text, const QvColor& clr);
