// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvGlyphRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <vector>

#include "core/model/QvImage.h"

namespace
{

// Turns text into 32-bit images with FreeType, in one opaque colour on the image's initial
// background. Text is split into code points or bytes, each is loaded as a coverage bitmap with
// its metrics in pixels, and the bitmaps are then laid side by side in an image sized to fit their
// widths. Opened faces are cached by path in the singleton and share one library handle. The
// public entry points that touch this cache take the mutex, while Face and CloseAll take no lock
// themselves, so Face must be called with the lock held.
struct Glyph
{
    int rows = 0;
    int width = 0;
    int bx = 0;
    int by = 0;
    int va = 0;
    std::vector<unsigned char> coverage; // rows x width
};

bool LoadGlyph(FT_Face face, unsigned long code, Glyph& out)
{
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // Index 0 is FreeType's missing-glyph entry. Treating it as a failure lets RenderText try its
    // fallback font instead of drawing a placeholder box.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return false;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0)
        return false;
    // The last argument makes FreeType replace and free the outline glyph on success. On failure
    // the original glyph is still owned here, so both paths end in FT_Done_Glyph.
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
    {
        FT_Done_Glyph(glyph);
        return false;
    }
    const FT_Bitmap& bm = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    // Metrics come in 1/64 pixel: 448 becomes 7, and 100 becomes 1 because the division drops the
    // fraction.
    out.bx = static_cast<int>(m.horiBearingX / 64);
    out.by = static_cast<int>(m.horiBearingY / 64);
    out.va = static_cast<int>(m.vertAdvance / 64);
    out.rows = static_cast<int>(bm.rows);
    out.width = static_cast<int>(bm.width);
    out.coverage.assign(static_cast<std::size_t>(out.rows) * static_cast<std::size_t>(out.width), 0);
    // The pixels are copied because the bitmap dies with the glyph below. Source rows are pitch
    // bytes apart, which may exceed the width; the copy is packed without gaps.
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.width; ++x)
            out.coverage[static_cast<std::size_t>(y * out.width + x)] = bm.buffer[y * bm.pitch + x];
    FT_Done_Glyph(glyph);
    return true;
}

// Code points of the UTF-8 bytes; malformed, overlong and surrogate sequences skipped.
std::vector<unsigned long> DecodeUtf8(const std::string& text)
{
    std::vector<unsigned long> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n)
    {
        const unsigned char c = s[i];
        int len = 0;
        unsigned long cp = 0;
        if (c < 0x80)
        {
            out.push_back(c);
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        else
        {
            ++i;
            continue;
        }
        // Checked first, so a sequence cut off by the end of the text is never read past its last
        // byte.
        bool ok = i + static_cast<std::size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k)
        {
            if ((s[i + static_cast<std::size_t>(k)] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + static_cast<std::size_t>(k)] & 0x3F);
        }
        // Smallest code point that needs a sequence of the given length, indexed by that length.
        // C0 80 decodes to 0, which is below 0x80, and is rejected as overlong.
        static constexpr unsigned long kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            ++i; // resynchronise on the next byte
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

void PutPixel(QvImage& img, int x, int y, const QvColor& clr)
{
    // Clamped to the border, as GetPixel does.
    unsigned char* p = img.GetPixel(x, y);
    // Nothing is drawn when the image yields no pixel.
    if (p == nullptr)
        return;
    p[0] = static_cast<unsigned char>(clr.m_r & 0xFF);
    p[1] = static_cast<unsigned char>(clr.m_g & 0xFF);
    p[2] = static_cast<unsigned char>(clr.m_b & 0xFF);
    p[3] = 255;
}

} // namespace

QvGlyphRaster& QvGlyphRaster::Instance()
{
    static QvGlyphRaster instance;
    return instance;
}

QvGlyphRaster::~QvGlyphRaster() { CloseAll(); }

// Returns the cached face or opens it, starting the library on first need. The face stays owned by
// m_faces and becomes invalid at CloseAll, so callers must not keep it beyond their lock. A failed
// open is not remembered; the next call tries again.
FT_Face QvGlyphRaster::Face(const std::string& path)
{
    if (path.empty())
        return nullptr;
    const auto it = m_faces.find(path);
    if (it != m_faces.end())
        return it->second;
    if (m_library == nullptr && FT_Init_FreeType(&m_library) != 0)
    {
        m_library = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, path.c_str(), 0, &face) != 0)
        return nullptr;
    // The size is set once on opening, so every glyph loaded from a cached face is scaled to 96
    // pixels.
    FT_Set_Pixel_Sizes(face, 96, 96);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    m_faces.emplace(path, face);
    return face;
}

void QvGlyphRaster::CloseAll()
{
    // Faces go before the library, since FT_Done_FreeType would destroy any still open and leave
    // the map with dead handles.
    for (auto& [path, face] : m_faces)
        FT_Done_Face(face);
    m_faces.clear();
    if (m_library != nullptr)
        FT_Done_FreeType(m_library);
    // The null handle makes the next Face call start the library again, so rendering still works
    // after Reset.
    m_library = nullptr;
}

void QvGlyphRaster::Reset()
{
    // The lock keeps faces from being closed while another thread is rendering with them.
    const std::lock_guard<std::mutex> lock(m_mutex);
    CloseAll();
}

int QvGlyphRaster::OpenFaceCount()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_faces.size());
}

QvImage* QvGlyphRaster::RenderText(const std::string& fontPath, const std::string& text, const QvColor& clr)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    FT_Face main = Face(fontPath);
    if (main == nullptr)
        return nullptr;
    FT_Face cjk = nullptr;
    // Limits the fallback font to one opening attempt per call, made only when a character is
    // missing from the main font.
    bool cjkTried = false;

    // Per character: spacer bx, glyph, spacer bx; each part R + 1 rows with a top offset.
    struct Part
    {
        int width;
        int height;
        int top;
        const Glyph* glyph;
    };
    std::vector<Glyph> glyphs;
    glyphs.reserve(text.size());
    for (unsigned long cp : DecodeUtf8(text))
    {
        Glyph g;
        if (!LoadGlyph(main, cp, g))
        {
            if (!cjkTried)
            {
                cjk = Face(kQvCjkFontPath);
                cjkTried = true;
            }
            if (cjk == nullptr || !LoadGlyph(cjk, cp, g))
                continue;
        }
        glyphs.push_back(std::move(g));
    }
    // Parts point into glyphs, so that vector must not grow or change from here on.
    std::vector<Part> parts;
    for (const Glyph& g : glyphs)
    {
        // A negative bearing would pull the glyph out of the image: no spacer then.
        const int spacer = std::max(0, g.bx);
        // The same spacer stands on both sides: a glyph 40 wide with bearing 5 takes 5 + 40 + 5 =
        // 50 pixels.
        parts.push_back({spacer, g.rows + 1, g.rows + 1, nullptr});
        parts.push_back({g.width, g.rows + 1, g.by + 1, &g});
        parts.push_back({spacer, g.rows + 1, g.va, nullptr});
    }
    int width = 0;
    int height = 0;
    for (const Part& p : parts)
    {
        width += p.width;
        height = std::max(height, p.height);
    }
    auto* image = new QvImage(width, height, 32);
    int x = 0;
    for (const Part& p : parts)
    {
        if (p.glyph != nullptr && p.width > 0 && p.height > 0)
        {
            for (int r = 0; r < p.glyph->rows; ++r)
                for (int c = 0; c < p.glyph->width; ++c)
                    if (p.glyph->coverage[static_cast<std::size_t>(r * p.glyph->width + c)] != 0)
                        PutPixel(*image, x + c, height - p.top + r, clr);
        }
        x += p.width;
    }
    return image;
}

QvImage* QvGlyphRaster::RenderGlyphStrip(const std::string& fontPath, const std::string& text, const QvColor& clr)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    FT_Face face = Face(fontPath);
    if (face == nullptr)
        return nullptr;
    std::vector<Glyph> glyphs;
    // Each byte is taken as a code point of its own, without UTF-8 decoding, and there is no
    // fallback font; bytes without a glyph are skipped.
    for (unsigned char byte : text)
    {
        Glyph g;
        if (LoadGlyph(face, byte, g))
            glyphs.push_back(std::move(g));
    }
    if (glyphs.empty())
        return nullptr;
    int width = 0;
    int height = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
    {
        // The 10-pixel gap goes between glyphs only: widths 30 and 40 give 30 + 10 + 40 = 80, with
        // the second glyph starting at x = 40.
        width += glyphs[i].width + (i + 1 < glyphs.size() ? 10 : 0);
        height = std::max(height, glyphs[i].rows);
    }
    // Glyphs without any pixels, such as a lone space, leave no height, and null is returned
    // instead of an empty image.
    if (width <= 0 || height <= 0)
        return nullptr;
    auto* image = new QvImage(width, height, 32);
    int x = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
    {
        const Glyph& g = glyphs[i];
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.width; ++c)
                if (g.coverage[static_cast<std::size_t>(r * g.width + c)] != 0)
                    PutPixel(*image, x + c, height - g.rows + r, clr);
        x += g.width + 10;
    }
    return image;
}

QvImage* QvRenderGlyphStrip(const std::string& fontPath, const std::string& text, const QvColor& clr)
{
    return QvGlyphRaster::Instance().RenderGlyphStrip(fontPath, text, clr);
}
