// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's GL state, background, view outlines and the per-view drawing of
// entities, checked on pixels read back from an OSMesa context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/geometry/QvPlane.h"
#include "core/render/tests/RenderFixture.h"

using namespace render_test;
using rivela::testing::RgbaImage;

namespace
{
// Compares the first three channels and ignores alpha. The bytes promote to int before the
// subtraction, so a pixel darker than the target gives a negative difference and not a wrapped
// one; the tolerance itself still passes.
bool Near(const std::uint8_t* px, int r, int g, int b, int tolerance)
{
    return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance && std::abs(px[2] - b) <= tolerance;
}

bool IsOrange(const std::uint8_t* px) { return Near(px, 255, 128, 64, 2); }

// In a folder of this program's own, removed when the program ends.
std::string TempPath(const std::string& name)
{
    // A function-local static: the folder is made on the first call, shared by every later one,
    // and removed by the destructor at program exit. Paths handed out must not be used after that.
    static const struct Folder
    {
        std::string path;
        Folder()
        {
            // mkdtemp overwrites the six X in place, so the pattern has to be a writable string.
            // If it fails, path stays empty and the caller falls back to the plain temporary
            // folder.
            std::string pattern = ::testing::TempDir() + "rivela-render-XXXXXX";
            if (mkdtemp(pattern.data()))
                path = pattern + "/";
        }
        ~Folder()
        {
            // The error_code overload reports a failed removal here instead of throwing, which
            // would end the program if it left a destructor.
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return (folder.path.empty() ? ::testing::TempDir() : folder.path) + "rivela_render_" + name;
}

// A 24-bit BMP whose top half is red and bottom half blue.
bool WriteBmp24(const std::string& path, int w, int h)
{
    // BMP rows are padded to a multiple of 4 bytes. For w = 3 the 9 colour bytes become (9 + 3) /
    // 4 * 4 = 12.
    const int rowSize = (w * 3 + 3) / 4 * 4;
    const int dataSize = rowSize * h;
    // 54 is the 14-byte file header plus the 40-byte info header. Zero filling also supplies the
    // row padding and every header field not set below, such as compression 0 for plain RGB.
    std::vector<unsigned char> bytes(54 + static_cast<std::size_t>(dataSize), 0);
    // BMP integers are little-endian; shifting byte by byte gives that order whatever the host's
    // own is.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    // Offset of the first pixel byte from the start of the file; it must agree with the 54 used
    // for the buffer size and the pixel address.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    // A positive height declares the rows bottom-up, which the pixel loop relies on.
    put32(22, static_cast<std::uint32_t>(h));
    // One colour plane and, next, 24 bits a pixel. Both are 16-bit fields whose high byte is
    // already zero.
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, static_cast<std::uint32_t>(dataSize));
    for (int row = 0; row < h; ++row) // bottom-up
        for (int x = 0; x < w; ++x)
        {
            unsigned char* px = &bytes[54 + static_cast<std::size_t>(row * rowSize + x * 3)];
            // Row 0 is the lowest line of the picture, so the upper half has the larger row
            // numbers: for h = 4, rows 2 and 3 are red.
            const bool top = row >= h / 2;
            px[0] = top ? 0 : 255; // blue
            px[1] = 0;
            px[2] = top ? 255 : 0; // red
        }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The same red-over-blue picture as the BMP, but here row 0 is the top line, so the comparison
// with h / 2 is the other way round. Alpha is 255 throughout.
bool WritePngHalves(const std::string& path, int w, int h)
{
    RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            std::uint8_t* px = &image.pixels[static_cast<std::size_t>((y * w + x) * 4)];
            const bool top = y < h / 2;
            px[0] = top ? 255 : 0;
            px[1] = 0;
            px[2] = top ? 0 : 255;
            px[3] = 255;
        }
    return rivela::testing::WritePng(path, image);
}

// Needs a current context. It leaves texture 0 bound and does not restore an earlier binding, so
// callers must not count on one surviving.
GLint TextureInternalFormat(GLuint texture)
{
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

// Adds nothing to the fixture; the separate type gives these tests their own suite name, which
// googletest ties to a single fixture class.
class RendererTest : public RenderFixture
{
};
} // namespace

// StartGL has already run InitRender, so the tables below are compared with the live GL state
// before any frame is drawn.
TEST_F(RendererTest, InitRenderSetsTheFixedState)
{
    StartGL(32, 32);
    struct Switch
    {
        GLenum cap;
        bool on;
    };
    const Switch switches[] = {
        {GL_COLOR_MATERIAL, true}, {GL_LIGHTING, true},   {GL_LIGHT0, true},       {GL_NORMALIZE, true},
        {GL_DEPTH_TEST, false},    {GL_STENCIL_TEST, false}, {GL_FOG, false},      {GL_BLEND, false},
        {GL_CULL_FACE, false},     {GL_SCISSOR_TEST, false}, {GL_ALPHA_TEST, false}, {GL_LINE_STIPPLE, false},
        {GL_VERTEX_ARRAY, false},  {GL_COLOR_ARRAY, false}, {GL_NORMAL_ARRAY, false},
    };
    for (const Switch& s : switches)
        EXPECT_EQ(glIsEnabled(s.cap) == GL_TRUE, s.on) << std::hex << s.cap;

    struct Value
    {
        GLenum name;
        GLint expected;
    };
    const Value values[] = {
        {GL_COLOR_MATERIAL_FACE, GL_FRONT_AND_BACK},
        {GL_COLOR_MATERIAL_PARAMETER, GL_AMBIENT_AND_DIFFUSE},
        {GL_DEPTH_FUNC, GL_LEQUAL},
        {GL_DEPTH_WRITEMASK, GL_TRUE},
        {GL_STENCIL_FAIL, GL_KEEP},
        {GL_STENCIL_PASS_DEPTH_FAIL, GL_KEEP},
        {GL_STENCIL_PASS_DEPTH_PASS, GL_REPLACE},
        {GL_STENCIL_CLEAR_VALUE, 0},
        {GL_FRONT_FACE, GL_CCW},
        {GL_SHADE_MODEL, GL_SMOOTH},
        {GL_UNPACK_ALIGNMENT, 1},
        {GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE},
    };
    for (const Value& v : values)
    {
        GLint got = -1;
        glGetIntegerv(v.name, &got);
        EXPECT_EQ(got, v.expected) << std::hex << v.name;
    }

    // Four elements because the clear colour and the light queries write four values; the
    // single-valued queries fill only f[0].
    GLfloat f[4];
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, f);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0, 0, 0, 1}));
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    // GL returns a light's position in eye coordinates, so 0, 0, 0 with w = 1 is a positional
    // light at the eye itself.
    const struct
    {
        GLenum name;
        std::vector<float> expected;
    } light[] = {{GL_POSITION, {0, 0, 0, 1}},
                 {GL_AMBIENT, {0.1f, 0.1f, 0.1f, 1}},
                 {GL_DIFFUSE, {0.8f, 0.8f, 0.8f, 1}},
                 {GL_SPECULAR, {0.8f, 0.8f, 0.8f, 1}}};
    for (const auto& l : light)
    {
        glGetLightfv(GL_LIGHT0, l.name, f);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(f[i], l.expected[static_cast<std::size_t>(i)]) << std::hex << l.name << " " << i;
    }
    // Also catches a wrong enum in the tables above, since a rejected query sets the error flag.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Two-sided lighting is read when InitRender runs, so the switch is changed first and the same
    // context is then initialised a second time.
    QvRenderStatus::Instance()->m_bTwoSideLighting = false;
    ASSERT_TRUE(render->InitRender());
    GLint twoSide = -1;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
    EXPECT_EQ(twoSide, GL_FALSE);
}

TEST_F(RendererTest, GradientRunsFromDarkBottomToBlueGreyTop)
{
    StartGL(48, 64);
    QvRenderStatus::Instance()->m_bBackgroundImage = false;
    // Replaces the model that StartGL set.
    render->SetModel(nullptr); // the background needs no model
    ASSERT_TRUE(render->DrawScene());
    const RgbaImage img = gl->ReadColor();
    // Pixel centres lie half a pixel inside the polygon: one step of rounding is allowed.
    for (int x : {0, 47})
    {
        // AtGL counts rows from the bottom. With blue running from 39 to 132 over 64 rows, the
        // centre of row 0 holds 39 + 93 / 128, about 39.7, which rounds to 40: hence the tolerance
        // of 1.
        EXPECT_TRUE(Near(img.AtGL(x, 0), 14, 28, 39, 1)) << "bottom " << x;
        EXPECT_TRUE(Near(img.AtGL(x, 63), 49, 95, 132, 1)) << "top " << x;
    }
    // Linear in between: the middle rows hold the mean.
    EXPECT_TRUE(Near(img.AtGL(24, 32), (14 + 49) / 2, (28 + 95) / 2, (39 + 132) / 2, 2));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, BackgroundImageIsShownUprightOrReplacedByTheGradient)
{
    const std::string png = TempPath("bkg.png");
    const std::string bmp = TempPath("bkg.bmp");
    const std::string corrupt = TempPath("corrupt.png");
    ASSERT_TRUE(WritePngHalves(png, 4, 4));
    ASSERT_TRUE(WriteBmp24(bmp, 3, 4)); // odd width: rows of 9 bytes
    {
        // The block closes the stream, so the bytes are on disk before the renderer opens the
        // file.
        std::ofstream out(corrupt, std::ios::binary);
        // A valid PNG signature followed by text: the file looks like a PNG from its first eight
        // bytes, and only decoding the rest can fail.
        out << "\x89PNG\r\n\x1a\nnot really";
    }
    // The format is compared only when the image is expected to load; the 0 in the other rows is a
    // filler.
    struct Case
    {
        const char* name;
        std::string path;
        bool loads;
        GLint format;
    };
    const Case cases[] = {
        {"png", png, true, GL_RGBA},
        {"bmp", bmp, true, GL_RGB},
        {"missing", TempPath("missing.png"), false, 0},
        {"corrupt", corrupt, false, 0},
        {"no path", "", false, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Restarting for each case resets the render status, so a texture loaded by one case
        // cannot satisfy the next.
        StartGL(32, 32);
        render->SetBackgroundPath(k.path);
        EXPECT_EQ(render->LoadBackgroundTexture(), k.loads);
        EXPECT_EQ(render->GetBackgroundTexture() != 0, k.loads);
        if (k.loads)
        {
            EXPECT_EQ(TextureInternalFormat(render->GetBackgroundTexture()), k.format);
        }
        ASSERT_TRUE(render->DrawScene());
        const RgbaImage img = gl->ReadColor();
        if (k.loads)
        {
            // At counts rows from the top, unlike AtGL. Rows 1 and 30 of 32 lie far from the seam
            // between red and blue at row 16, where filtering would mix the colours.
            EXPECT_TRUE(Near(img.At(16, 1), 255, 0, 0, 1)); // the image's top at the window's top
            EXPECT_TRUE(Near(img.At(16, 30), 0, 0, 255, 1));
        }
        else
        {
            // A failed load must leave the same gradient as having the image switched off, with
            // the same end colours.
            EXPECT_TRUE(Near(img.AtGL(16, 0), 14, 28, 39, 1));
            EXPECT_TRUE(Near(img.AtGL(16, 31), 49, 95, 132, 1));
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(RendererTest, ViewsAreOutlinedInOrangeOnlyWhenThereAreSeveral)
{
    struct Layout
    {
        const char* name;
        void (*apply)(QvViewManager*);
        std::size_t count;
    };
    const Layout layouts[] = {
        {"one", [](QvViewManager*) {}, 1},
        {"two", [](QvViewManager* m) { m->ToTwoCompView(); }, 2},
        {"bracket", [](QvViewManager* m) { m->ToBracketView(); }, 4},
        {"grid", [](QvViewManager* m) { m->ToFourView(); }, 4},
    };
    for (const Layout& layout : layouts)
    {
        SCOPED_TRACE(layout.name);
        // 81 columns cannot be halved evenly, so side-by-side views have to cope with an odd
        // pixel.
        StartGL(81, 60);
        layout.apply(views);
        // Guards the table itself: with a wrong number of views the outline checks would examine
        // the wrong layout.
        ASSERT_EQ(views->GetViewCount(), layout.count);
        ASSERT_TRUE(render->DrawScene());
        const RgbaImage img = gl->ReadColor();
        int orange = 0;
        for (std::size_t i = 0; i < img.pixels.size(); i += 4)
            orange += IsOrange(&img.pixels[i]);
        if (layout.count == 1)
        {
            // A single view must have no orange pixel anywhere, so the edge checks after this do
            // not apply.
            EXPECT_EQ(orange, 0);
            continue;
        }
        // Each side of each view has an orange pixel within a pixel of its edge.
        auto orangeNear = [&](int x0, int x1, int y0, int y1) {
            // Bounds are inclusive and clamped to the image, because x + w of a view at the right
            // border is one past the last column: for 81 the search 79..81 becomes 79..80.
            for (int x = std::max(0, x0); x <= std::min(img.width - 1, x1); ++x)
                for (int y = std::max(0, y0); y <= std::min(img.height - 1, y1); ++y)
                    if (IsOrange(img.AtGL(x, y)))
                        return true;
            return false;
        };
        for (const QvView* v : views->GetViews())
        {
            const int x = v->GetOrigin().x, y = v->GetOrigin().y, w = v->GetWidth(), h = v->GetHeight();
            // Each side is probed only at its middle, along one row or column, so an outline of a
            // neighbouring view's corner cannot stand in for it.
            const int mx = x + w / 2, my = y + h / 2;
            EXPECT_TRUE(orangeNear(x, x + 2, my, my)) << "left of view " << v->GetID();
            EXPECT_TRUE(orangeNear(x + w - 2, x + w, my, my)) << "right of view " << v->GetID();
            EXPECT_TRUE(orangeNear(mx, mx, y, y + 2)) << "bottom of view " << v->GetID();
            EXPECT_TRUE(orangeNear(mx, mx, y + h - 2, y + h)) << "top of view " << v->GetID();
            // The centre must stay free of orange, which tells an outline from a filled rectangle.
            EXPECT_FALSE(IsOrange(img.AtGL(mx, my))) << "inside view " << v->GetID();
        }
    }
}

TEST_F(RendererTest, OnlyShownUndeletedEntitiesAreDrawn)
{
    StartGL(32, 32);
    QvEntity* box = AddBox(QvPoint(-0.5, -0.5, -0.5), QvPoint(0.5, 0.5, 0.5));
    struct Case
    {
        std::uint32_t state;
        bool drawn;
    };
    // Drawn means bit 0x1 set and bit 0x1000 clear: 0x1001 has both and is left out. Bits 0x10 and
    // 0x2 make no difference here.
    const Case cases[] = {{0x11, true}, {0x1, true}, {0x3, true}, {0x1001, false}, {0x0, false}, {0x1000, false}};
    for (const Case& k : cases)
    {
        box->m_state = k.state;
        // The drawer appends to its record on every frame, so it has to be emptied before each one
        // that is counted.
        drawer->calls.clear();
        ASSERT_TRUE(render->DrawScene());
        EXPECT_EQ(drawer->calls.size(), k.drawn ? 1u : 0u) << std::hex << k.state;
        // The call count shows that the drawer was asked; the stencil at the centre pixel (16, 16)
        // shows that the box reached the buffer. A 0 also proves that the previous case's 9 was
        // cleared.
        EXPECT_EQ(gl->ReadStencil()[16 * 32 + 16], k.drawn ? kBoxStencil : 0) << std::hex << k.state;
    }
}

TEST_F(RendererTest, EachViewDrawsWithItsOwnTransformHiddenSetAndClipPlanes)
{
    StartGL(64, 32);
    QvEntity* box = AddBox(QvPoint(-0.5, -0.5, -0.5), QvPoint(0.5, 0.5, 0.5));
    views->ToTwoCompView();
    QvView* right = views->GetView(0); // (32, 0) 32 x 32
    QvView* left = views->GetView(1);  // (0, 0) 32 x 32
    right->GetTransform().m_scale = 0.5;
    right->GetTransform().m_translation = QvVector(0.25, 0, 0);
    left->GetTransform().m_rotation = QvMatrix(QvVector(0, 1, 0), 0.3);

    // One view: no push around it; two views: each between a push and a pop.
    ASSERT_TRUE(render->DrawScene());
    // Fatal on a mismatch, because the checks below index both records. The views are drawn in the
    // order 0, 1, so the right one comes first.
    ASSERT_EQ(drawer->calls.size(), 2u);
    for (const BoxDrawer::Call& c : drawer->calls)
        EXPECT_EQ(c.modelViewDepth, 2);
    EXPECT_EQ(drawer->calls[0].info, right->GetDrawInfo());
    EXPECT_EQ(drawer->calls[1].info, left->GetDrawInfo());

    // Stored model-view = look-at (a shift by -eye z) x rotation x scale x translation,
    // each view from the look-at alone.
    const double eyeZ = render->GetCamera()->m_eye[2];
    for (const QvView* v : {right, left})
    {
        const QvTransform& t = v->GetTransform();
        QvMatrix look = Translation(0, 0, -eyeZ);
        // The 3 x 3 rotation is copied into a 4 x 4 identity so that it can be multiplied with the
        // translations.
        QvMatrix rot(4, 4);
        rot.SetIdentity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rot[i][j] = t.m_rotation[i][j];
        QvMatrix scale(4, 4);
        scale.SetIdentity();
        scale[0][0] = scale[1][1] = scale[2][2] = t.m_scale;
        // The rightmost factor acts first: a point is translated, scaled, rotated, then moved away
        // from the eye. In the right view x = 0.5 becomes (0.5 + 0.25) * 0.5 = 0.375; scaling
        // before translating would give 0.5.
        const QvMatrix expected =
            look * rot * scale * Translation(t.m_translation[0], t.m_translation[1], t.m_translation[2]);
        double e[16];
        expected.ToGLMatrix(e);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(v->GetModelViewMatrix()[i], e[i], 1e-12) << "view " << v->GetID() << " element " << i;
        EXPECT_TRUE(v->HasDrawMatrices());
    }

    // Hidden in the left view only; the right view cuts away x < 0.
    left->GetDrawInfo()->HideEntity(box);
    // The side the normal points to is kept, here x >= 0.
    const QvPlane cut(QvPoint(0, 0, 0), QvVector(1, 0, 0));
    right->GetDrawInfo()->SetClipPlane(&cut);
    drawer->calls.clear();
    ASSERT_TRUE(render->DrawScene());
    ASSERT_EQ(drawer->calls.size(), 1u);
    EXPECT_EQ(drawer->calls[0].info, right->GetDrawInfo());
    // The drawer noted the plane as enabled during its call; the next check finds it disabled once
    // the frame is over, so it cannot cut later drawing.
    EXPECT_TRUE(drawer->calls[0].clip0);
    EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0));
    const std::vector<std::uint8_t> stencil = gl->ReadStencil();
    // The stencil rows run from the top down, so GL row y of the 32-row window is row 31 - y; the
    // row length is the whole window's 64, not the view's 32.
    auto at = [&](int x, int yGL) { return stencil[static_cast<std::size_t>((31 - yGL) * 64 + x)]; };
    EXPECT_EQ(at(16, 16), 0); // left view: hidden
    // Right view: eye x = 0.5 x (x + 0.25), window x = 48 + 16 x eye x, so the box
    // (world x -0.5..0.5) covers window x 46..54 and the cut (x >= 0) keeps 50..54.
    EXPECT_EQ(at(52, 16), kBoxStencil);
    // Column 47 is inside the box's 46..54 but on the cut side.
    EXPECT_EQ(at(47, 16), 0);
    right->GetDrawInfo()->SetClipPlane(nullptr);
    drawer->calls.clear();
    ASSERT_TRUE(render->DrawScene());
    // Column 47 is filled once the plane is gone, so it was the plane that emptied it before;
    // column 44 stays empty because the box starts at 46.
    EXPECT_EQ(gl->ReadStencil()[static_cast<std::size_t>((31 - 16) * 64 + 47)], kBoxStencil);
    EXPECT_EQ(gl->ReadStencil()[static_cast<std::size_t>((31 - 16) * 64 + 44)], 0);

    views->ToOneCompView();
    drawer->calls.clear();
    ASSERT_TRUE(render->DrawScene());
    ASSERT_EQ(drawer->calls.size(), 1u);
    // Back to one view, the stack holds just its base matrix, as no push surrounds the drawing.
    EXPECT_EQ(drawer->calls[0].modelViewDepth, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, StencilKindUnderThePointerFollowsThePickMask)
{
    StartGL(32, 32);
    AddBox(QvPoint(-0.5, -0.5, -0.5), QvPoint(0.5, 0.5, 0.5));
    QvRenderStatus* status = QvRenderStatus::Instance();
    // Pointer rows now count from the bottom like GL rows, so the points below need no flip.
    status->m_bWindowYUp = true;
    ASSERT_TRUE(render->DrawScene());
    struct Case
    {
        std::uint32_t mask;
        QvGDIPoint p;
        int kind;
    };
    // The box covers window 8..24 both ways, so (15, 15) is on it and (1, 1) is off. The second
    // case is on the box but has a mask that does not admit its stencil 9, and so reports 0.
    const Case cases[] = {{0x2, {15, 15}, 9}, {0x80, {15, 15}, 0}, {0x2, {1, 1}, 0}};
    for (const Case& k : cases)
    {
        status->m_pickMask = k.mask;
        // -1 is no expected result, so a call that wrote nothing would show up instead of passing
        // as 0.
        status->m_pickedStencilKind = -1;
        render->PickStencilKind(k.p);
        EXPECT_EQ(status->m_pickedStencilKind, k.kind) << std::hex << k.mask;
    }
    // The pick mask is still 0x2 from the last case.
    EXPECT_TRUE(render->HasGeometryUnderCursor(QvGDIPoint(16, 16)));
    EXPECT_FALSE(render->HasGeometryUnderCursor(QvGDIPoint(1, 1)));
}

TEST_F(RendererTest, OverlayDrawingsLandWhereTheyShould)
{
    StartGL(160, 120);
    QvRenderStatus* status = QvRenderStatus::Instance();
    status->m_bWindowYUp = true;
    const std::string icon = TempPath("icon.png");
    ASSERT_TRUE(WritePngHalves(icon, 8, 8)); // opaque: passes the alpha test
    // The middle path does not exist; its slot must stay empty without shifting the third icon
    // into its place.
    render->SetIconPaths({icon, TempPath("missing_icon.png"), icon});
    status->m_rubberBand.Set(100, 60, 140, 100); // left, top, right, bottom
    ASSERT_TRUE(render->DrawScene());
    // The finished frame serves as reference. The overlays are drawn straight on top of it with no
    // new frame between, so any difference comes from them.
    const RgbaImage before = gl->ReadColor();
    render->DrawRubberBand();
    render->DrawIconStrip();
    render->DrawAxisGizmo();
    render->DrawEntity(nullptr); // no spare view: nothing
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const RgbaImage after = gl->ReadColor();

    // Rubber band: a quarter of blue over the background inside the rectangle only.
    const std::uint8_t* b0 = before.AtGL(120, 80);
    const std::uint8_t* b1 = after.AtGL(120, 80);
    // Blending at alpha 0.25 keeps three quarters of the background and adds 255 * 0.25, about 64,
    // to blue alone; the tolerance of 2 absorbs rounding.
    EXPECT_NEAR(b1[2], b0[2] * 0.75 + 255 * 0.25, 2);
    EXPECT_NEAR(b1[0], b0[0] * 0.75, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(after.AtGL(20, 110), after.AtGL(20, 110) + 3),
              std::vector<std::uint8_t>(before.AtGL(20, 110), before.AtGL(20, 110) + 3));
    // Icons at x 8 and 208 (off the window) with the empty slot between them; the upper
    // half of each icon is red.
    EXPECT_TRUE(Near(after.AtGL(26, 40), 255, 0, 0, 1));
    EXPECT_TRUE(Near(after.AtGL(26, 12), 0, 0, 255, 1));
    // The same spot in the icon as (26, 40), one slot of 100 pixels further right.
    EXPECT_FALSE(Near(after.AtGL(126, 40), 255, 0, 0, 30));
    // Axis arrows in the lower right corner, nothing of them at the upper left.
    int changed = 0;
    // This region avoids the first icon, on the left, and the rubber band, which starts at row 60,
    // so what changes in it belongs to the gizmo.
    for (int x = 100; x < 160; ++x)
        for (int y = 0; y < 50; ++y)
            changed += !Near(after.AtGL(x, y), before.AtGL(x, y)[0], before.AtGL(x, y)[1], before.AtGL(x, y)[2], 3);
    EXPECT_GT(changed, 20);
    EXPECT_TRUE(Near(after.AtGL(2, 117), before.AtGL(2, 117)[0], before.AtGL(2, 117)[1], before.AtGL(2, 117)[2], 0));
}

// The axis gizmo names its arrows at their tips, wherever the view's rotation turns
// them: the white text lies in the boxes that hang from the tips and nowhere else.
// Without a font the arrows stand unnamed.
TEST_F(RendererTest, AxisGizmoNamesTheArrowsAtTheirTips)
{
    StartGL(320, 200);
    QvRenderStatus::Instance()->m_bWindowYUp = true;
    // The gradient's lightest colour, 49, 95, 132, stays well below 200, so background pixels
    // never count as text.
    const auto white = [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    // Uses EXPECT because a fatal assertion returns without a value and would not compile in a
    // lambda that returns an image.
    const auto draw = [&](const QvMatrix& rotation) {
        views->GetActiveView()->GetTransform().m_rotation = rotation;
        EXPECT_TRUE(render->DrawScene());
        render->DrawAxisGizmo();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return gl->ReadColor();
    };
    const auto whiteIn = [&](const RgbaImage& image, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = std::max(0, y0); y <= std::min(image.height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(image.width - 1, x1); ++x)
                n += white(image.AtGL(x, y));
        return n;
    };
    // Has to run before the font guard below is created, which sets the font path until the test
    // ends.
    EXPECT_EQ(whiteIn(draw(QvMatrix(QvVector(0, 0, 1), 0.0)), 0, 319, 0, 199), 0) << "no font, no names";

    const ScopedFont font(RIVELA_FONT_PATH);
    // The gizmo is 160 x 100 pixels in the lower right, centred on (240, 50) at 50
    // pixels a unit, so each tip stands 40 pixels out; Z points at the viewer.
    struct Case
    {
        const char* name;
        double angle; // about the viewing axis
        int tips[3][2];
    };
    // Turning by a right angle about the viewing axis carries X from (280, 50) to (240, 90) and Y
    // from (240, 90) to (200, 50), while Z keeps pointing at the viewer from the centre.
    const Case cases[] = {{"upright", 0.0, {{280, 50}, {240, 90}, {240, 50}}},
                          {"quarter turn", 1.5707963267948966, {{240, 90}, {200, 50}, {240, 50}}}};
    for (const Case& c : cases)
    {
        const RgbaImage image = draw(QvMatrix(QvVector(0, 0, 1), c.angle));
        // Each name's top left corner is its tip; the text is 15 pixels high.
        int named = 0;
        for (int axis = 0; axis < 3; ++axis)
        {
            const int x = c.tips[axis][0], y = c.tips[axis][1];
            // The box reaches 17 rows below the tip: 15 of text and 2 of margin. The margin on the
            // other sides allows for rounding of the tip's position.
            const int n = whiteIn(image, x - 2, x + 18, y - 17, y + 2);
            EXPECT_GT(n, 8) << c.name << " axis " << axis;
            named += n;
        }
        // Equal totals mean that no white lies outside the three boxes. This holds only while the
        // boxes do not overlap, since a shared pixel would be counted twice; new cases must keep
        // the tips apart.
        EXPECT_EQ(whiteIn(image, 0, 319, 0, 199), named) << c.name;
    }
    // A tilt that moves Z off the centre, saved for viewing. Only the writing of the file is
    // checked, not its content.
    const std::string shot = SaveScreen(draw(QvMatrix(QvVector(1, 1, 0), 0.6)), "axis_gizmo_names");
    EXPECT_FALSE(shot.empty());
}

// The composed picture of a small two-view scene against a stored image. Set
// RIVELA_UPDATE_BASELINES=1 to write the baseline anew.
TEST_F(RendererTest, TwoViewSceneMatchesBaseline)
{
    StartGL(64, 64);
    QvEntity* box = AddBox(QvPoint(-0.4, -0.3, -0.2), QvPoint(0.4, 0.3, 0.2));
    views->ToTwoCompView();
    QvView* right = views->GetView(0);
    QvView* left = views->GetView(1);
    left->GetTransform().m_rotation = QvMatrix(QvVector(1, 1, 0), 0.6);
    // Two placements of the same box in the right view, one solid above and one ghost below. The
    // last argument tells them apart, so the drawer draws the box twice there and once in the left
    // view.
    right->GetDrawInfo()->SetEntityMatrix(box, Translation(0, 0.5, 0), false);
    right->GetDrawInfo()->SetEntityMatrix(box, Translation(0, -0.6, 0), true);
    // With the normal along -x the part x <= 0.1 is kept, so the left view loses the end of the
    // box from 0.1 to 0.4.
    const QvPlane cut(QvPoint(0.1, 0, 0), QvVector(-1, 0, 0));
    left->GetDrawInfo()->SetClipPlane(&cut);
    ASSERT_TRUE(render->DrawScene());
    // In the comparison that follows, up to 8 pixels may be off by more than 6 in a channel; the
    // ninth fails the test.
    const RgbaImage actual = gl->ReadColor();

    // Rasterisers may differ by a shade in lit colours and by a pixel along edges.
    CheckBaseline(actual, "two_view_scene", 6, 8);
}
