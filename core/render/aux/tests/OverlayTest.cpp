// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay cache on small fixtures: arch order, the FreeType rasteriser, label
// texts and corners, the ray-triangle test, the ramps, the keys and order of the
// contact and IPR labels, the arch layout and the per-view caches.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/base/QvLog.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvMatrix.h"
#include "core/model/QvImage.h"
#include "core/model/QvTooth.h"
#include "core/render/aux/QvAuxFace.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/render/aux/QvGlyphRaster.h"
#include "core/render/aux/QvLabelLayout.h"
#include "core/render/aux/tests/AuxFixture.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvGapInfo.h"
#include "core/scheme/QvScheme.h"
#include "testing/CommaLocale.h"
#include "testing/MeshFixtures.h"
#include "testing/MeshRealTeeth.h"

using namespace aux_test;

namespace
{

// Exercises the overlay cache, its glyph rasteriser and its label helpers on hand-made input, and
// compares exact texts, colours, keys, orders and positions instead of pictures. The fixture owns
// the teeth and the gap records; the records and the cache see them through raw pointers. A test
// makes its teeth, then the records that join them, passes the list to a Show call of a per-view
// cache and reads the object lists that result. The singleton cache supplies the font path for
// drawn text, so its state has to be set before a test and taken back after it. Checks of pure
// functions and of the rasteriser run without the fixture.
class OverlayTest : public AuxFixture
{
protected:
    // The cache is a singleton and outlives each test, so the font path and the model are set here
    // every time and not taken over from an earlier test. The base set-up and StartAux come first
    // because the tests need the aux pipeline and its views.
    void SetUp() override
    {
        AuxFixture::SetUp();
        StartAux(64, 64);
        cache = &QvCacheStuff::Instance();
        cache->m_fontPath = RIVELA_FONT_PATH;
        cache->m_pModel = nullptr;
    }
    void TearDown() override
    {
        // Runs before the base class takes its part down and before the tooth and gap vectors are
        // destroyed, so the singleton drops its overlays while what they were made from still
        // exists. Clear keeps the font path and the model pointer, hence the two resets by hand.
        cache->Clear();
        cache->m_fontPath.clear();
        cache->m_pModel = nullptr;
        AuxFixture::TearDown();
    }

    // A tooth of that number whose crown centre is the point (a small triangle).
    QvTooth* Tooth(int fdi, const QvPoint& at = QvPoint())
    {
        auto tooth = std::make_unique<QvTooth>();
        tooth->SetFdi(fdi);
        // The triangle is symmetric in x about the given point, so the tooth's centre has exactly
        // that x; the IPR test relies on this when it expects a mark halfway between two teeth.
        tooth->AddVertex(at + QvVector(-0.5, 0, 0));
        tooth->AddVertex(at + QvVector(0.5, 0, 0));
        tooth->AddVertex(at + QvVector(0, 1.5, 0));
        EXPECT_TRUE(tooth->AddFace(0, 1, 2, kQvFaceTagPlain));
        // The vector holds unique_ptrs, so it may grow without moving the teeth themselves;
        // pointers handed out earlier stay valid for the whole test.
        teeth.push_back(std::move(tooth));
        return teeth.back().get();
    }
    QvGapInfo* Gap(QvTooth* a, QvTooth* b, double distance, const QvPoint& point, int kind = 2)
    {
        // Records keep the order in which they were added, and Gaps() hands them on in that order.
        // This matters where a later record replaces an earlier one with the same key.
        gaps.push_back(std::make_unique<QvGapInfo>(a, b, kind, point, distance));
        return gaps.back().get();
    }
    std::vector<QvGapInfo*> Gaps() const
    {
        std::vector<QvGapInfo*> out;
        for (const auto& g : gaps)
            out.push_back(g.get());
        return out;
    }

    QvCacheStuff* cache = nullptr;
    // Declared before the gap records, so it is destroyed after them: no record outlives the teeth
    // it points to.
    std::vector<std::unique_ptr<QvTooth>> teeth;
    std::vector<std::unique_ptr<QvGapInfo>> gaps;
};

std::unique_ptr<QvImage> Render(const std::string& text)
{
    // RenderText hands over a raw pointer that the caller must delete; the wrapper takes
    // ownership. The result is null when the cache's font path is empty or names no font, so
    // callers check it before use.
    return std::unique_ptr<QvImage>(QvCacheStuff::Instance().RenderText(text, QvColor(0, 0, 255)));
}

TEST(FdiArchOrderTest, MapRunsAroundUpperThenLowerArch)
{
    std::map<int, int, QvFdiArchOrder> m;
    // Inserted out of order on purpose: the comparator alone decides how the map is walked. In
    // arch order a primary tooth lies on the midline side of the permanent tooth with the same
    // last digit, which gives 15, 55, 14 on one side and 65, 25 on the other; here 61 therefore
    // comes before 21.
    for (int fdi : {38, 11, 85, 21, 61})
        m[fdi] = 0;
    std::vector<int> order;
    for (const auto& [fdi, v] : m)
        order.push_back(fdi);
    EXPECT_EQ(order, (std::vector<int>{11, 61, 21, 85, 38}));
    for (auto [first, second] : {std::pair{11, 21}, std::pair{21, 48}, std::pair{48, 31}, std::pair{15, 55},
                                 std::pair{65, 25}, std::pair{55, 14}, std::pair{11, 51}, std::pair{71, 31}})
    {
        // Both directions are tested because a map needs a strict order: if each of two teeth came
        // before the other, lookups and insertions would be undefined. For the same reason a tooth
        // must not come before itself, as checked below.
        EXPECT_TRUE(QvOverlayArchLess(first, second)) << first << " " << second;
        EXPECT_FALSE(QvOverlayArchLess(second, first)) << first << " " << second;
    }
    EXPECT_FALSE(QvOverlayArchLess(21, 21));
}

TEST(OverlayKeysTest, KeysAndRamps)
{
    struct Key
    {
        int a, b, adjacent, occlusion;
    };
    // In each row the adjacent key is the larger of the two numbers and the occlusion key the
    // smaller, whichever tooth is given first: 53 and 13 give 53 and 13, 41 and 31 give 41 and 31.
    // The choice is by number, not by arch order, in which 13 comes before 53.
    for (const Key& k : {Key{21, 22, 22, 21}, Key{11, 21, 21, 11}, Key{53, 13, 53, 13}, Key{55, 85, 85, 55},
                         Key{41, 31, 41, 31}, Key{51, 52, 52, 51}})
    {
        EXPECT_EQ(QvCacheStuff::AdjacentKey(k.a, k.b), k.adjacent) << k.a << "," << k.b;
        EXPECT_EQ(QvCacheStuff::OcclusionKey(k.a, k.b), k.occlusion) << k.a << "," << k.b;
        EXPECT_EQ(QvCacheStuff::IprKey(k.a, k.b), k.adjacent) << k.a << "," << k.b;
    }
    struct Ramp
    {
        double value;
        QvColor expected;
    };
    // Blue at 0 runs to green at 0.5 and on to red. At 0.75 the mix is half and half, and 127.5 is
    // cut to 127 in both channels. Above 1 the colour stays red, but a negative value gives green,
    // not the blue of the nearest end.
    for (const Ramp& r : {Ramp{0.0, {0, 0, 255}}, Ramp{0.5, {0, 255, 0}}, Ramp{0.75, {127, 127, 0}},
                          Ramp{1.2, {255, 0, 0}}, Ramp{-0.3, {0, 255, 0}}})
        EXPECT_EQ(Rgb(QvCacheStuff::AdjacentColor(r.value)), Rgb(r.expected)) << r.value;
    // Here green runs through blue to red, and the two mixed channels add up to 255: at 0.25 the
    // falling green is 128 and the rising blue 127. Negative values take the colour of 0.
    for (const Ramp& r : {Ramp{0.0, {0, 255, 0}}, Ramp{0.25, {0, 128, 127}}, Ramp{0.5, {0, 0, 255}},
                          Ramp{0.75, {127, 0, 128}}, Ramp{1.0, {255, 0, 0}}, Ramp{-0.2, {0, 255, 0}}})
        EXPECT_EQ(Rgb(QvCacheStuff::OcclusionColor(r.value)), Rgb(r.expected)) << r.value;
}

TEST(OverlayKeysTest, RayTriangleTable)
{
    // A right triangle in the plane z = 0 with legs of 2, so a point is inside when x and y are
    // not negative and x + y is at most 2; (1.5, 1.5) adds up to 3 and misses. The parameter t
    // counts direction vectors from the origin: from z = -1 along -z the plane is met at t = -1,
    // which still counts as a hit.
    const QvPoint a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    struct Case
    {
        QvPoint origin;
        QvVector dir;
        bool hit;
        double t;
    };
    for (const Case& k : {Case{{0.5, 0.5, 1}, {0, 0, -1}, true, 1.0},   // from above
                          Case{{0.5, 0.5, -1}, {0, 0, -1}, true, -1.0}, // behind the start: the whole line
                          Case{{0.5, 0.5, 1}, {0, 0, 1}, true, -1.0},   // the other side
                          Case{{1.5, 1.5, 1}, {0, 0, -1}, false, 0},    // beyond the hypotenuse
                          Case{{-0.1, 0.5, 1}, {0, 0, -1}, false, 0},   // outside an edge
                          Case{{0.5, 0.5, 1}, {1, 0, 0}, false, 0}})    // parallel
    {
        QvPoint hit;
        double t = 0;
        ASSERT_EQ(QvIntersectLineTriangle(QvLine(k.origin, k.dir), a, b, c, hit, t), k.hit)
            << k.origin[0] << " " << k.dir[2];
        if (k.hit)
        {
            EXPECT_NEAR(t, k.t, 1e-12);
            EXPECT_NEAR(hit[2], 0.0, 1e-12);
        }
    }
}

TEST(OverlayKeysTest, LabelTextsByState)
{
    // The second argument selects the suffix, and 1 adds none. The suffixed texts are longer,
    // which is why the crown label test below also covers a square of twice the size.
    EXPECT_EQ(QvCacheStuff::LabelText(11, 5), "11(E)");
    EXPECT_EQ(QvCacheStuff::LabelText(11, 3), "11(P)");
    EXPECT_EQ(QvCacheStuff::LabelText(11, 2), "11(I)");
    EXPECT_EQ(QvCacheStuff::LabelText(11, 1), "11");
}

// A crown label without a FACC curve rests on the highest vertex under its square: no
// vertex whose foot on the label's plane lies inside the square stands above it, and
// one touches it. Tilted crowns, an upright one (whose label plane stands edge-on to
// the x-y plane) and a real incisor.
TEST(CrownLabelTest, RestsOnTheHighestVertexUnderItsSquare)
{
    struct Crown
    {
        const char* name;
        QvMesh mesh;
        QvFrame frame;
        int fdi;
    };
    // Returns the rotated copy together with its rotation, so that the tooth's frame can be turned
    // by the very same matrix. Vertices are copied in order, which keeps the face indices valid.
    const auto turn = [](const QvVector& axis, double angle, const QvMesh& in) {
        const QvMatrix r(axis, angle);
        QvMesh out;
        for (const QvVertex& v : in.m_vertices)
            out.AddVertex(r * v.m_point);
        for (const QvFace& f : in.m_faces)
            EXPECT_TRUE(out.AddFace(f.m_vertices[0], f.m_vertices[1], f.m_vertices[2], f.m_tag));
        return std::make_pair(out, r);
    };
    // An egg with ridges, so that the square covers bumps of different heights.
    QvMesh egg = qvtest::MakeSphere(4, 1.0);
    // Walks a copy of the vertices, because SetVertexPosition changes the mesh during the loop.
    // The unit sphere becomes an ellipsoid with half-axes 4, 3 and 5, and the ridge factor varies
    // each radius by up to 6 percent.
    for (const QvVertex& v : std::vector<QvVertex>(egg.m_vertices))
    {
        const QvPoint& p = v.m_point;
        const double ridge = 1.0 + 0.06 * std::sin(9.0 * p[0]) * std::cos(7.0 * p[2]);
        ASSERT_TRUE(egg.SetVertexPosition(v.m_index, QvPoint(4.0 * p[0] * ridge, 3.0 * p[1] * ridge, 5.0 * p[2] * ridge)));
    }
    std::vector<Crown> crowns;
    const struct
    {
        const char* name;
        QvVector axis;
        double angle;
        int fdi;
    } turns[] = {{"upright", QvVector(0, 0, 1), 0.0, 11}, {"tilted", QvVector(1, 2, 0.5), 0.7, 36},
                 {"tipped", QvVector(0, 1, 0), 0.3, 24}};
    for (const auto& t : turns)
    {
        QvVector axis = t.axis;
        // The axes in the table need not have unit length; (1, 2, 0.5) does not. They are
        // normalised before a rotation is built from them.
        axis.Normalize();
        auto [mesh, r] = turn(axis, t.angle, egg);
        QvFrame frame;
        frame.m_dirX = r * QvVector(1, 0, 0);
        frame.m_dirY = r * QvVector(0, 1, 0);
        frame.m_dirZ = r * QvVector(0, 0, 1);
        crowns.push_back({t.name, std::move(mesh), frame, t.fdi});
    }
    QvMesh incisor;
    // When the mesh cannot be loaded this crown is left out and the test runs on the three built
    // ones. The box is updated before its centre is read, and the mesh is moved into the list only
    // after that.
    if (qvtest::LoadRealTooth(8, incisor))
    {
        QvFrame frame; // crown towards -z, labial +y in the source's frame
        incisor.UpdateBBox();
        frame.m_centre = incisor.m_bbox.GetCentre();
        frame.m_dirX = QvVector(1, 0, 0);
        frame.m_dirY = QvVector(0, 1, 0);
        frame.m_dirZ = QvVector(0, 0, 1);
        crowns.push_back({"real incisor", std::move(incisor), frame, 11});
    }

    for (Crown& c : crowns)
    {
        QvTooth tooth;
        tooth.CopyMeshData(c.mesh);
        tooth.UpdateFaceNormals();
        tooth.SetFrame(c.frame);
        tooth.SetFdi(c.fdi);
        for (const bool plain : {true, false})
        {
            QvPoint corners[4];
            QvPlaceLabelOnCrown(&tooth, corners, plain);
            // Half the side of the square: a plain label measures 2 by 2 and a suffixed one 4 by
            // 4. The edge lengths are checked before the vectors are normalised, since the dot
            // products below need unit vectors.
            const double s = plain ? 1.0 : 2.0;
            QvVector a = corners[3] - corners[0], b = corners[1] - corners[0];
            EXPECT_NEAR(a.Length(), 2 * s, 1e-9) << c.name;
            EXPECT_NEAR(b.Length(), 2 * s, 1e-9) << c.name;
            a.Normalize();
            b.Normalize();
            // The order of the factors sets the sign. With a and b swapped the normal would point
            // into the crown, and the maximum below would measure depth beneath the label instead
            // of height above it.
            const QvVector n = b.Cross(a); // the side the label faces
            const QvPoint centre = corners[0] + (corners[2] - corners[0]) * 0.5;
            double highest = -1e300;
            int under = 0;
            for (const QvVertex& v : tooth.m_vertices)
            {
                const QvVector r = v.m_point - centre;
                // The two dot products are the coordinates of the vertex's foot in the label's own
                // plane, measured from its centre, so the test holds for any tilt. Vertices
                // exactly on the border are left out.
                if (std::fabs(r.Dot(a)) < s && std::fabs(r.Dot(b)) < s)
                {
                    highest = std::max(highest, r.Dot(n));
                    ++under;
                }
            }
            // Makes sure that the maximum comes from real vertices and not from its start value of
            // -1e300, and that the square covers enough of them to mean something.
            ASSERT_GT(under, 3) << c.name;
            // One comparison proves both halves of the rule: a value above 0 would mean a vertex
            // sticks through the label, and one below 0 that the label floats clear of the crown.
            EXPECT_NEAR(highest, 0.0, 1e-9) << c.name << (plain ? " plain" : " suffixed");
        }
    }
}

TEST_F(OverlayTest, RenderedTextIsSumOfItsCharactersAndPureBlue)
{
    std::unique_ptr<QvImage> whole = Render("11(E)");
    ASSERT_TRUE(whole);
    int width = 0, height = 0;
    // Each character is drawn alone and the widths are added up, so the text must be laid out
    // without kerning. The height is that of the tallest character.
    for (char c : std::string("11(E)"))
    {
        std::unique_ptr<QvImage> part = Render(std::string(1, c));
        ASSERT_TRUE(part);
        width += part->GetWidth();
        height = std::max(height, part->GetHeight());
    }
    EXPECT_EQ(whole->GetWidth(), width);
    EXPECT_EQ(whole->GetHeight(), height);
    EXPECT_GT(height, 60); // 96-pixel glyphs
    int covered = 0;
    for (int y = 0; y < whole->GetHeight(); ++y)
        for (int x = 0; x < whole->GetWidth(); ++x)
        {
            const unsigned char* p = whole->GetPixel(x, y);
            // Only two pixel values are allowed, opaque blue and fully clear. Blended edge pixels
            // would fail here, as would a clear pixel that still carries colour.
            const bool blue = p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255;
            const bool clear = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
            ASSERT_TRUE(blue || clear) << x << "," << y;
            covered += blue;
        }
    EXPECT_GT(covered, 1000);
    // The one-character rule: bearing spacers on both sides of the glyph, one spare row.
    std::unique_ptr<QvImage> one = Render("1");
    EXPECT_EQ(one->GetBitsPerPixel(), 32);

    // An empty text is not an error: it gives an image of zero size, whereas a missing font gives
    // null. Code that divides by the height has to allow for this.
    std::unique_ptr<QvImage> empty = Render("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetWidth(), 0);
    EXPECT_EQ(empty->GetHeight(), 0);

    // Bad UTF-8 bytes are skipped: a stray continuation, a cut sequence, an overlong form.
    std::unique_ptr<QvImage> clean = Render("1(2");
    // Each string is "1(2" with broken bytes added, so the size must equal that of the clean text.
    // In the last one the lead byte \xC3 is followed by a plain 2, which must survive when the
    // lead byte is dropped. The literals are split before a digit because a hex escape would
    // otherwise swallow it.
    for (const std::string& bad : {std::string("1\x80(2"), std::string("1(2\xE4\xB8"), std::string("\xC0\xAF" "1(2"),
                                  std::string("1\xFF(\xC3" "2")})
    {
        std::unique_ptr<QvImage> image = Render(bad);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetWidth(), clean->GetWidth());
        EXPECT_EQ(image->GetHeight(), clean->GetHeight());
    }
    // A character DejaVu lacks comes from the CJK face when it is installed.
    if (std::filesystem::exists(kQvCjkFontPath))
    {
        EXPECT_GT(Render("\xE7\x9F\xAB")->GetWidth(), 0); // 矫
    }

    // Texts were drawn with a good font just before, so this also shows that a face already open
    // is not used in place of a path that fails.
    cache->m_fontPath = "/nonexistent/font.ttf";
    EXPECT_FALSE(Render("11"));
    cache->m_fontPath.clear();
    EXPECT_FALSE(Render("11"));
}

// The faces stay open between texts and after a reset open anew, and threads drawing
// at once get the pixels one thread gets.
TEST(GlyphRasterTest, KeptFacesResetAndThreadsDrawTheSamePixels)
{
    QvGlyphRaster& raster = QvGlyphRaster::Instance();
    // The rasteriser is shared by the whole process and earlier tests may have left faces open, so
    // the counts below are only meaningful after a reset.
    raster.Reset();
    EXPECT_EQ(raster.OpenFaceCount(), 0);
    const QvColor blue(0, 0, 255);
    const std::unique_ptr<QvImage> first(raster.RenderText(RIVELA_FONT_PATH, "11(E)", blue));
    ASSERT_TRUE(first);
    EXPECT_EQ(raster.OpenFaceCount(), 1);
    const std::unique_ptr<QvImage> strip(raster.RenderGlyphStrip(RIVELA_FONT_PATH, "12", blue));
    ASSERT_TRUE(strip);
    // The strip uses the same font path, so it has to reuse the open face; a count of 2 would mean
    // that faces are opened per call.
    EXPECT_EQ(raster.OpenFaceCount(), 1);
    // A missing font is refused each time and leaves the open face usable.
    EXPECT_FALSE(std::unique_ptr<QvImage>(raster.RenderText("/nonexistent/font.ttf", "11", blue)));
    EXPECT_EQ(raster.OpenFaceCount(), 1);

    auto samePixels = [](const QvImage& a, const QvImage& b) {
        // The sizes are compared first so that the loops never read b outside its bounds.
        if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
            return false;
        for (int y = 0; y < a.GetHeight(); ++y)
            for (int x = 0; x < a.GetWidth(); ++x)
                for (int k = 0; k < 4; ++k)
                    if (a.GetPixel(x, y)[k] != b.GetPixel(x, y)[k])
                        return false;
        return true;
    };
    raster.Reset();
    EXPECT_EQ(raster.OpenFaceCount(), 0);
    const std::unique_ptr<QvImage> again(raster.RenderText(RIVELA_FONT_PATH, "11(E)", blue));
    ASSERT_TRUE(again);
    EXPECT_TRUE(samePixels(*first, *again));

    // Sized before the threads start: each thread writes only its own slot and the vector never
    // reallocates, so the slots need no lock. The index is captured by value because the loop goes
    // on changing it. Five rounds each make it likelier that the drawing overlaps.
    std::vector<std::unique_ptr<QvImage>> drawn(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        threads.emplace_back([&drawn, i, &raster, blue] {
            for (int round = 0; round < 5; ++round)
                drawn[i].reset(raster.RenderText(RIVELA_FONT_PATH, "11(E)", blue));
        });
    // All threads are joined before the images are read, and the checks run on the main thread.
    for (std::thread& t : threads)
        t.join();
    for (const auto& image : drawn)
    {
        ASSERT_TRUE(image);
        EXPECT_TRUE(samePixels(*first, *image));
    }
    raster.Reset();
}

TEST_F(OverlayTest, NotationSplitsTheStarPrefix)
{
    struct Case
    {
        std::string text;
        int count;
        std::string first, second;
    };
    // Splitting needs the star in front and more than one character after it: "*12" becomes two
    // textures, while "*1" and "1*2" stay whole in the first.
    for (const Case& k : {Case{"*12", 2, "*", "12"}, Case{"*1", 1, "*1", ""}, Case{"1*2", 1, "1*2", ""}})
    {
        QvAuxNotation n;
        n.SetText(k.text);
        EXPECT_EQ(n.mQvAuxTextureCount, k.count) << k.text;
        EXPECT_EQ(n.mtexts[0], k.first) << k.text;
        ASSERT_NE(n.mTexture0, nullptr);
        EXPECT_EQ(n.mTexture1 != nullptr, k.count == 2);
        EXPECT_GT(n.mTexture0->m_aspect, 0.0);
    }
    // Emptied, the notation keeps nothing of its old text (a long one, past the string's
    // own small storage).
    const std::string longText = "*" + std::string(200, '7');
    QvAuxNotation n;
    n.SetText(longText);
    ASSERT_EQ(n.mtexts[1].size(), 200u);
    n.SetText("");
    EXPECT_EQ(n.mTexture0, nullptr);
    EXPECT_EQ(n.mTexture1, nullptr);
    EXPECT_EQ(n.mQvAuxTextureCount, 0);
    EXPECT_EQ(n.m_textSize, 0);
    // The capacity is checked as well as the content, since clear() alone would empty the string
    // but keep its 200-character buffer.
    for (const std::string& text : n.mtexts)
    {
        EXPECT_TRUE(text.empty());
        EXPECT_LT(text.capacity(), longText.size());
    }

    // Without a font a star text gets no children at all.
    cache->m_fontPath.clear();
    QvAuxNotation bare;
    bare.SetText("*12");
    EXPECT_EQ(bare.mTexture0, nullptr);
    EXPECT_EQ(bare.mTexture1, nullptr);
    // The argument is the prefix type that the IPR marks carry: 0 for the step on show, 1 for an
    // earlier step and -1 for a later one, as the table in the IPR test shows.
    EXPECT_EQ(Rgb(QvAuxNotation::PrefixColor(0)), Rgb(QvColor(255, 0, 0)));
    EXPECT_EQ(Rgb(QvAuxNotation::PrefixColor(1)), Rgb(QvColor(192, 192, 192)));
    EXPECT_EQ(Rgb(QvAuxNotation::PrefixColor(-1)), Rgb(QvColor(0, 255, 0)));
}

TEST_F(OverlayTest, Text3DKeepsTheAspectOfTheLastText)
{
    QvAuxText3D text;
    text.SetText("1");
    const double narrow = text.m_aspect;
    text.SetText("11.5mm");
    std::unique_ptr<QvImage> image = Render("11.5mm");
    // The aspect is width over height of the image of the second text, so a value left over from
    // "1" would fail. The cache's own rendering serves as the reference because both use the same
    // font.
    EXPECT_DOUBLE_EQ(text.m_aspect, static_cast<double>(image->GetWidth()) / image->GetHeight());
    EXPECT_GT(text.m_aspect, narrow);
    QvAuxText screen;
    screen.SetText("123456");
    EXPECT_EQ(screen.m_textImageWidth, Render("123456")->GetWidth());
    EXPECT_GE(screen.m_textureId, 0);
}

TEST_F(OverlayTest, OcclusionLabelsInArchOrderLargestDistancePerTooth)
{
    // Under a user's decimal comma the labels keep their point.
    const qvtest::CommaLocale comma;
    QvTooth* t11 = Tooth(11);
    QvTooth* t21 = Tooth(21);
    QvTooth* t36 = Tooth(36);
    QvTooth* t46 = Tooth(46);
    QvTooth* t41 = Tooth(41);
    QvTooth* t31 = Tooth(31);
    QvTooth* t37 = Tooth(37);
    QvTooth* t47 = Tooth(47);
    // Keys 21, 11, 36, 46; tooth 11 twice with 0.3 and 0.8. Only opposing pairs get maps.
    Gap(t21, t31, 0.2, QvPoint(1, 0, 0));
    Gap(t11, t41, 0.3, QvPoint(2, 0, 0));
    Gap(t37, t36, 0.4, QvPoint(3, 0, 0));
    Gap(t46, t47, 0.5, QvPoint(4, 0, 0));
    Gap(t41, t11, 0.8, QvPoint(5, 0, 0));
    QvCacheStuff* view = aux->GetViewCache(0);
    view->m_pView = views->GetView(0);
    view->ShowOcclusion(Gaps());
    std::vector<double> labels;
    int faces = 0;
    for (QvAuxObject* obj : view->m_occlusionObjs)
    {
        EXPECT_EQ(obj->m_pAssView, views->GetView(0));
        if (auto* n = dynamic_cast<QvAuxNotation*>(obj))
        {
            labels.push_back(n->m_arrPt[0]);
            EXPECT_EQ(Rgb(n->m_clr), Rgb(QvColor(255, 0, 255)));
        }
        else
            ++faces;
    }
    // 11 (its 0.8 record), 21, 46, 36.
    EXPECT_EQ(labels, (std::vector<double>{5, 1, 4, 3}));
    // Three records join opposing jaws (21-31, 11-41 and 41-11) and each gives one map per tooth,
    // so 6. They stand before the labels in the list, which makes index 6 the first label, that of
    // tooth 11.
    EXPECT_EQ(faces, 6);
    EXPECT_EQ(dynamic_cast<QvAuxNotation*>(view->m_occlusionObjs[6])->mtexts[0], "0.8");
    // Showing an empty list takes the old overlays down, both from the view's own list and from
    // the pipeline's shared set.
    view->ShowOcclusion({});
    EXPECT_TRUE(view->m_occlusionObjs.empty());
    EXPECT_TRUE(aux->GetObjects().empty());
}

TEST_F(OverlayTest, AdjacentLabelsKeyedLastRecordWinsYellowForContacts)
{
    QvTooth* t21 = Tooth(21);
    QvTooth* t22 = Tooth(22);
    QvTooth* t11 = Tooth(11);
    QvTooth* t41 = Tooth(41);
    QvTooth* t42 = Tooth(42);
    Gap(t21, t22, 0.1, QvPoint(1, 0, 0));
    Gap(t11, t21, 0.2, QvPoint(2, 0, 0), kQvGapKindContact);
    Gap(t22, t21, 0.6, QvPoint(3, 0, 0)); // key 22 again: replaces the first
    Gap(t42, t41, 0.4, QvPoint(4, 0, 0));
    QvCacheStuff* view = aux->GetViewCache(1);
    view->ShowAdjacent(Gaps());
    std::vector<std::string> texts;
    for (QvAuxObject* obj : view->m_adjacentObjs)
    {
        auto* n = dynamic_cast<QvAuxNotation*>(obj);
        ASSERT_NE(n, nullptr); // same-jaw pairs: no contact maps
        texts.push_back(n->mtexts[0]);
        // The text identifies the record here: only the 0.2 one was made with the contact kind, so
        // only it is yellow.
        EXPECT_EQ(Rgb(n->m_clr), Rgb(n->mtexts[0] == "0.2" ? QvColor(255, 255, 0) : QvColor(0, 255, 0)));
    }
    // Upper 21 then 22, lower 42.
    EXPECT_EQ(texts, (std::vector<std::string>{"0.2", "0.6", "0.4"}));
}

TEST_F(OverlayTest, IprStarsByStepAndSkipsExtractedTeeth)
{
    QvScheme scheme;
    QvTooth* t11 = Tooth(11, QvPoint(-2, 0, 0));
    QvTooth* t12 = Tooth(12, QvPoint(-6, 0, 0));
    QvTooth* t21 = Tooth(21, QvPoint(2, 0, 0));
    QvTooth* t22 = Tooth(22, QvPoint(6, 0, 0));
    QvTooth* t23 = Tooth(23, QvPoint(9, 0, 0));
    std::map<std::int32_t, std::vector<QvIprEntry>> iprs;
    // The map is keyed by step, and each entry repeats its step. One decimal is shown: 0.25
    // appears as 0.2, not 0.3, and 0.44 as 0.4.
    iprs[2].push_back(QvIprEntry(t11, t12, 2, 0.25));
    iprs[5].push_back(QvIprEntry(t11, t21, 5, 0.3));
    iprs[9].push_back(QvIprEntry(t21, t22, 9, 0.44));
    iprs[9].push_back(QvIprEntry(t22, t23, 9, 0.5));
    scheme.GetExtractedTeeth().insert(t23);

    // The process id in the name keeps test runs that go on at the same time out of each other's
    // log.
    const auto dir = std::filesystem::temp_directory_path() / ("rivela_ipr_" + std::to_string(::getpid()));
    QvLog::Instance().ResetForTests();
    ASSERT_TRUE(QvLog::Instance().Open(dir.string(), "ipr.log"));

    QvCacheStuff* view = aux->GetViewCache(0);
    view->m_pScheme = &scheme;
    view->ShowIPR(iprs, 5, QvColor(0, 255, 255));
    QvLog::Instance().ResetForTests();
    std::ifstream log(dir / "ipr.log");
    std::stringstream lines;
    lines << log.rdbuf();
    // Removed before the assertions, since a failed ASSERT leaves the test at once and would leave
    // the directory behind. The text has already been copied into the stream.
    std::filesystem::remove_all(dir);
    // Once, for the pair with the extracted tooth, at the warning's fixed line.
    const std::string text = lines.str();
    const std::string warning = "[WARN][CalIPRLocation(3264)]";
    const std::size_t at = text.find(warning);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("]Invalid tooth, maybe extracted!", at), std::string::npos) << text;
    EXPECT_EQ(text.find(warning, at + 1), std::string::npos) << text;

    struct Mark
    {
        int fdi;
        std::string star, rest;
        int type;
        int index;
    };
    // Keys 12, 21, 22 in arch order.
    const Mark expected[] = {{12, "*", "0.2", 1, 1}, {21, "*", "0.3", 0, 3}, {22, "0.4", "", -1, 3}};
    ASSERT_EQ(view->m_iprMarks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        const QvIprMark& m = view->m_iprMarks[i];
        EXPECT_EQ(m.m_fdi, expected[i].fdi);
        EXPECT_EQ(m.m_pLabel->mtexts[0], expected[i].star);
        EXPECT_EQ(m.m_pLabel->mtexts[1], expected[i].rest);
        EXPECT_EQ(m.m_pLabel->m_preFixesType, expected[i].type);
        EXPECT_EQ(m.m_pLabel->m_index, expected[i].index);
    }
    // The 11-21 mark points between the two crowns.
    EXPECT_NEAR(view->m_iprMarks[1].m_position[0], 0.0, 1e-9);
    view->HideIPR();
    EXPECT_TRUE(view->m_iprMarks.empty());
    EXPECT_TRUE(aux->GetObjects().empty());
}

TEST_F(OverlayTest, CircularArchFansLabelsOutAlongRadii)
{
    // Upper teeth 17..11, 21..27 on a circle about the origin, in the world frame.
    const double radius = 25.0;
    std::vector<QvArchLabel> labels;
    const int fdis[] = {17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27};
    for (int i = 0; i < 14; ++i)
    {
        // The angles run from 18 to 162 degrees in 13 equal steps. Tooth 17 lands at about (-23.8,
        // 7.7), tooth 27 mirrors it at positive x, and the incisors lie towards +y.
        const double a = 3.14159265358979 * (0.1 + 0.8 * i / 13.0);
        labels.push_back(QvArchLabel{QvPoint(-radius * std::cos(a), radius * std::sin(a), 0.0), 0.1, fdis[i], 0});
    }
    std::vector<QvPoint> out;
    QvCacheStuff* view = aux->GetViewCache(0);
    view->LayoutArchLabels(labels, out);
    ASSERT_EQ(out.size(), labels.size());
    // Only the two end labels must move exactly along their radius, from 25 out to 35 from the
    // centre. For the labels between them the loop below fixes the distance of 10 but not the
    // direction.
    for (std::size_t i : {std::size_t{0}, labels.size() - 1})
    {
        QvVector radial = labels[i].m_point - QvPoint();
        radial.Normalize();
        const QvPoint want = labels[i].m_point + radial * 10.0;
        EXPECT_NEAR(out[i].Distance(want), 0.0, 1e-6) << i;
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i].Distance(labels[i].m_point), 10.0, 1e-9);
    // A single record: straight out from the centre, no division by a zero span.
    out.clear();
    view->LayoutArchLabels({labels[3]}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].Distance(labels[3].m_point), 10.0, 1e-9);
}

TEST_F(OverlayTest, ViewsKeepSeparateOverlaysAndClearIsRepeatable)
{
    QvTooth* t11 = Tooth(11);
    QvTooth* t21 = Tooth(21);
    Gap(t11, t21, 0.2, QvPoint(1, 0, 0));
    QvCacheStuff* a = aux->GetViewCache(0);
    QvCacheStuff* b = aux->GetViewCache(1);
    EXPECT_EQ(aux->GetViewCache(0), a);
    EXPECT_NE(a, b);
    a->ShowAdjacent(Gaps());
    b->ShowAdjacent(Gaps());
    a->HideAdjacent();
    ASSERT_EQ(b->m_adjacentObjs.size(), 1u);
    // All views put their objects into one shared set, so hiding the overlays of one view must
    // remove only its own; b's label has to be still there.
    EXPECT_EQ(aux->GetObjects().count(b->m_adjacentObjs[0]), 1u);

    cache->m_pModel = &model;
    cache->ShowGrid(true);
    // The second call must not add a second grid, which the count below would show.
    cache->ShowGrid(true);
    EXPECT_EQ(aux->GetObjects().size(), 2u); // one grid and b's label
    cache->Clear();
    // Clearing twice must do no harm: the first call sets the grid pointer to null, so nothing is
    // released a second time. The model and the font path are settings, not overlays, and stay.
    cache->Clear();
    EXPECT_EQ(cache->m_pGrid, nullptr);
    EXPECT_EQ(cache->m_pModel, &model);
    EXPECT_EQ(cache->m_fontPath, RIVELA_FONT_PATH);
    cache->ShowGrid(false);
    EXPECT_EQ(cache->GetAnchorPoint(t11, true), QvPoint());
    cache->m_pModel = nullptr;
}

} // namespace
