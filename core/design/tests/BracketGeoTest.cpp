// SPDX-License-Identifier: GPL-3.0-or-later
// Bracket bodies and series: record forms, BKT files through the file layer, STL import.
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/design/QvBracketGeo.h"
#include "core/design/tests/BracketTestSupport.h"
#include "core/geometry/QvStreamIO.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/tests/ScratchFolder.h"
#include "testing/ByteSweep.h"
#include "testing/MeshFixtures.h"
#include "testing/MeshInvariants.h"

namespace {

// Takes bracket bodies and series through their binary records, BKT files and STL files, and
// checks that what comes back matches and that refused input gives no partly filled result.
// BodyBytes and SeriesBytes write an object to a byte string at this one version; the tests read
// that string back as it is, or cut or patch it first, and ExpectSameBody compares the outcome
// field by field. The BKT tests put the same series record behind a text header, and call
// QvEnsureBracketFileLink before they use QvReadWriteFile. Each test builds its own objects and
// scratch folder, so their order doesn't matter.
constexpr int kVersion = kQvBracketVersion1;

// Compares positions and corner indices without a tolerance, because a record must bring
// coordinates back exactly. Vertex and face order count too: the same shape listed in another
// order fails.
void ExpectSameMesh(const QvMesh& a, const QvMesh& b)
{
    // A failed size check returns from this helper, so the loops below can't run past the end of
    // the shorter mesh. It doesn't end the calling test, which goes on with its own checks.
    ASSERT_EQ(a.m_vertices.size(), b.m_vertices.size());
    ASSERT_EQ(a.m_faces.size(), b.m_faces.size());
    for (std::size_t i = 0; i < a.m_vertices.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a.m_vertices[i].m_point[k], b.m_vertices[i].m_point[k]);
    for (std::size_t i = 0; i < a.m_faces.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a.m_faces[i].m_vertices[k], b.m_faces[i].m_vertices[k]);
}

void ExpectSameBody(const QvBracketGeo& a, const QvBracketGeo& b)
{
    ExpectSameMesh(a, b);
    EXPECT_EQ(a.m_name, b.m_name);
    EXPECT_EQ(a.m_secondText, b.m_secondText);
    EXPECT_EQ(a.m_nNumber, b.m_nNumber);
    EXPECT_EQ(a.m_nFdi, b.m_nFdi);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(a.m_frame.m_centre[k], b.m_frame.m_centre[k]);
        EXPECT_EQ(a.m_frame.m_dirX[k], b.m_frame.m_dirX[k]);
        EXPECT_EQ(a.m_frame.m_dirY[k], b.m_frame.m_dirY[k]);
        EXPECT_EQ(a.m_frame.m_dirZ[k], b.m_frame.m_dirZ[k]);
        EXPECT_EQ(a.m_firstVector[k], b.m_firstVector[k]);
        EXPECT_EQ(a.m_secondVector[k], b.m_secondVector[k]);
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a.m_params[k], b.m_params[k]);
    // Both meshes must be present or both absent. Stopping here on a mismatch keeps the line below
    // from dereferencing a null second mesh in b.
    ASSERT_EQ(a.m_pSecondMesh != nullptr, b.m_pSecondMesh != nullptr);
    if (a.m_pSecondMesh)
        ExpectSameMesh(*a.m_pSecondMesh, *b.m_pSecondMesh);
}

std::string BodyBytes(const QvBracketGeo& body)
{
    return qvtest::BytesOf([&](std::ostream& os) { body.Write(os, kVersion); });
}

std::string SeriesBytes(const QvBracketGeoSeries& series)
{
    return qvtest::BytesOf([&](std::ostream& os) { series.Write(os, kVersion); });
}

} // namespace

TEST(BracketGeo, TypeCodesAnswerBracketAndMeshButNotTooth)
{
    QvBracketGeo body;
    EXPECT_EQ(body.GetType(), 0x20000001u);
    for (const QvTypeCode code : {0x20000001u, 4u, 1u, 2u})
        EXPECT_TRUE(body.IsKindOf(code)) << code;
    for (const QvTypeCode code : {0x80u, 0x10000000u, 0x40000080u})
        EXPECT_FALSE(body.IsKindOf(code)) << code;
    // A fresh body has no second mesh at all, whereas one read from a record has a mesh object
    // even if it is empty.
    EXPECT_EQ(body.m_nNumber, 0);
    EXPECT_TRUE(body.m_name.empty());
    EXPECT_EQ(body.m_pSecondMesh, nullptr);
}

TEST(BracketGeo, RecordRoundTripKeepsEveryField)
{
    const auto body = qvtest::MakeBody("U11-ROTH", 11, 1.5);
    const std::string bytes = BodyBytes(*body);

    std::istringstream is(bytes);
    QvBracketGeo back;
    ASSERT_TRUE(back.Read(is, kVersion, nullptr));
    // In a series the bodies follow one another, so a read that stopped short or ran over would
    // make the next body start at the wrong byte.
    EXPECT_EQ(is.tellg(), static_cast<std::streamoff>(bytes.size())) << "the record is consumed exactly";
    ExpectSameBody(*body, back);
    EXPECT_TRUE(qvtest::MeshInvariantsHold(back));
    // Writing what was read gives the same bytes.
    EXPECT_EQ(BodyBytes(back), bytes);
}

TEST(BracketGeo, BodyWithoutSecondMeshWritesAReadableEmptyOne)
{
    auto body = qvtest::MakeBody("L31", 31);
    body->m_pSecondMesh.reset();
    std::istringstream is(BodyBytes(*body));
    QvBracketGeo back;
    ASSERT_TRUE(back.Read(is, kVersion, nullptr));
    // The absence of a second mesh doesn't survive a round trip: null is written as an empty mesh
    // and comes back as one. ExpectSameBody would therefore fail on its pointer check here, and
    // the parts are checked one by one.
    ASSERT_NE(back.m_pSecondMesh, nullptr);
    EXPECT_TRUE(back.m_pSecondMesh->m_vertices.empty());
    EXPECT_TRUE(back.m_pSecondMesh->m_faces.empty());
    EXPECT_EQ(back.m_name, "L31");
}

// The cut lies near the end of the record, so the failure shows only after most of it has been
// parsed. A reader that filled the body as it went would already have replaced the old values by
// then.
TEST(BracketGeo, FailedReadLeavesTheBodyAsItWas)
{
    const auto source = qvtest::MakeBody("NEW", 21, 2.0);
    std::string bytes = BodyBytes(*source);
    bytes.resize(bytes.size() - 3); // cut inside the second mesh

    auto body = qvtest::MakeBody("OLD", 11, 1.0);
    // Built from the same arguments as the body under test, this serves as a snapshot of its state
    // before the read.
    const auto copy = qvtest::MakeBody("OLD", 11, 1.0);
    std::istringstream is(bytes);
    EXPECT_FALSE(body->Read(is, kVersion, nullptr));
    ExpectSameBody(*copy, *body);
}

// A body longer than any bracket (its body or its second mesh), in a record or an STL
// file, is refused and leaves the body as it was; one of a bracket's size is read.
TEST(BracketGeo, BodiesLongerThanABracketAreRefused)
{
    qvtest::ScratchFolder folder;
    // The rows place the limit between 15 and 25 mm without fixing its exact value. The third
    // keeps the body at 1 mm and stretches only the second mesh, so a refusal there can't be
    // blamed on the body.
    const struct
    {
        const char* name;
        double size;   // of the body's cube
        double second; // of the second mesh's strip, scaled
        bool read;
    } rows[] = {{"a 15 mm body", 15.0, 1.0, true},
                {"a 25 mm body", 25.0, 1.0, false},
                {"a 25 mm second mesh", 1.0, 25.0, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto source = qvtest::MakeBody("NEW", 21, row.size);
        for (QvVertex& v : source->m_pSecondMesh->m_vertices)
            for (double& c : v.m_point.m_coord)
                c *= row.second;
        auto body = qvtest::MakeBody("OLD", 11, 1.0);
        std::istringstream is(BodyBytes(*source));
        EXPECT_EQ(body->Read(is, kVersion, nullptr), row.read);
        if (!row.read)
            ExpectSameBody(*qvtest::MakeBody("OLD", 11, 1.0), *body);
        // The STL half concerns the body's own mesh. In the row with the stretched second mesh
        // that body is only 1 mm, so there is no oversize to refuse and the step is left out.
        if (row.second != 1.0)
            continue;
        ASSERT_TRUE(source->WriteSTL(folder / "body.stl"));
        QvBracketGeo loaded;
        // Start from a cube of 12 triangles, so that a refused load has an earlier mesh to
        // preserve.
        loaded.CopyMeshData(qvtest::MakeCube());
        EXPECT_EQ(loaded.LoadStl(folder / "body.stl"), row.read) << "as an STL file";
        EXPECT_EQ(loaded.m_faces.size(), row.read ? source->m_faces.size() : 12u);
    }
}

TEST(BracketGeo, TruncatedOrDamagedRecordsFailCleanly)
{
    const auto body = qvtest::MakeBody("U12", 12);
    // The callback makes a new body on every call, so nothing left by one damaged input can affect
    // the result of the next.
    qvtest::ExpectReaderSurvivesDamage(BodyBytes(*body), [](std::istream& is) {
        QvBracketGeo b;
        return b.Read(is, kVersion, nullptr);
    });
}

TEST(BracketText, StoredTextsAreTakenUpToTheirFirstZeroByte)
{
    struct Case
    {
        std::string stored; // count and bytes as written
        bool ok;
        std::string text;
    };
    // The count is written apart from the bytes and need not match their number, which lets the
    // cases claim more than is there, or a negative length.
    auto counted = [](std::int32_t n, const std::string& bytes) {
        return qvtest::BytesOf([&](std::ostream& os) {
            qvio::WriteI32(os, n);
            os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        });
    };
    // A count of 5 over A, B and three zero bytes gives "AB", and a leading zero byte gives an
    // empty text although the count is 3. A count of 4 over three bytes runs out of input and
    // fails. Texts with embedded zeros are built with an explicit length, since a plain literal
    // would end at the first zero.
    const Case cases[] = {
        {counted(5, std::string("AB\0\0\0", 5)), true, "AB"},
        {counted(0, ""), true, ""},
        {counted(3, "XYZ"), true, "XYZ"},
        {counted(3, std::string("\0YZ", 3)), true, ""},
        {counted(-1, "XYZ"), false, "unchanged"},
        {counted(4, "XYZ"), false, "unchanged"},
        {counted(0x7fffffff, "XYZ"), false, "unchanged"},
    };
    for (const Case& c : cases)
    {
        std::istringstream is(c.stored);
        // The preset value tells a text that was left alone from one that was read as empty.
        std::string text = "unchanged";
        EXPECT_EQ(qvbracket::ReadText(is, text), c.ok) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST(BracketSeries, RoundTripKeepsHeaderFieldsAndBodiesInOrder)
{
    const auto series = qvtest::MakeSeries("ROTH22", {11, 12, 41});
    const std::string bytes = SeriesBytes(*series);
    std::istringstream is(bytes);
    QvBracketGeoSeries back;
    ASSERT_TRUE(back.Read(is, kVersion, nullptr));
    EXPECT_EQ(back.m_name, "ROTH22");
    EXPECT_EQ(back.m_nKey, 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back.m_attributes[i], series->m_attributes[i]);
    ASSERT_EQ(back.m_bodies.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        ExpectSameBody(*series->m_bodies[i], *back.m_bodies[i]);
    // Comparing the whole output also covers anything in the record that the field checks above
    // don't name.
    EXPECT_EQ(SeriesBytes(back), bytes);
}

// Where the body count sits: after the name, the key and eight attribute texts.
std::size_t CountOffset(const QvBracketGeoSeries& series)
{
    // Each text is stored as a 4-byte length followed by its bytes, with no terminator or padding,
    // and the key takes 4 bytes. For the name "EMPTY" the sum starts at 4 + 5 + 4 = 13, and an
    // attribute such as "EMPTY-attr8" adds 4 + 11 = 15. A change to the record's header layout
    // must be repeated here.
    std::size_t at = 4 + series.m_name.size() + 4;
    for (const std::string& attribute : series.m_attributes)
        at += 4 + attribute.size();
    return at;
}

std::string WithCount(std::string bytes, std::size_t at, std::int32_t count)
{
    // Overwrites the count in place, in the machine's own byte order, so the length and all later
    // bytes stay as they were. The string is a copy, so the caller's bytes are not touched; at + 4
    // must not exceed its size.
    std::memcpy(bytes.data() + at, &count, 4);
    return bytes;
}

// A count of 0 or less is a valid, empty series; the read ends at the count, so body
// records behind a negative one are left unread rather than taken for something else.
TEST(BracketSeries, CountOfZeroOrLessGivesAnEmptyButNamedSeries)
{
    const auto empty = qvtest::MakeSeries("EMPTY", {}, 9);
    const auto full = qvtest::MakeSeries("EMPTY", {11, 12}, 9);
    const std::size_t at = CountOffset(*empty);
    // The two series differ only in their bodies, which come after the count, so one offset serves
    // both byte strings.
    ASSERT_EQ(at, CountOffset(*full));
    const std::string emptyBytes = SeriesBytes(*empty);
    const std::string fullBytes = SeriesBytes(*full);
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"count 0", emptyBytes},
        {"count -1", WithCount(emptyBytes, at, -1)},
        {"lowest count", WithCount(emptyBytes, at, std::numeric_limits<std::int32_t>::min())},
        {"count -2 before two bodies", WithCount(fullBytes, at, -2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::istringstream is(c.bytes);
        QvBracketGeoSeries back;
        ASSERT_TRUE(back.Read(is, kVersion, nullptr));
        EXPECT_EQ(back.m_name, "EMPTY");
        EXPECT_EQ(back.m_nKey, 9);
        EXPECT_EQ(back.m_attributes[7], "EMPTY-attr8");
        EXPECT_TRUE(back.m_bodies.empty());
        EXPECT_EQ(is.tellg(), static_cast<std::streamoff>(at + 4));
    }
}

TEST(BracketSeries, BadCountsAndBrokenBodiesAreRefused)
{
    const auto series = qvtest::MakeSeries("S", {11, 12});
    const std::string bytes = SeriesBytes(*series);
    const std::size_t countAt = CountOffset(*series);
    // The second body cut short: the series is not a series.
    const std::string secondBodyCut = bytes.substr(0, bytes.size() - 10);

    // A count of 3 over two bodies runs out of input at the third, and 1 << 30 claims over a
    // billion bodies that the input can't hold.
    for (const std::string& damaged :
         {WithCount(bytes, countAt, 3), WithCount(bytes, countAt, 1 << 30), secondBodyCut})
    {
        QvBracketGeoSeries back;
        // The name precedes the count in the record, so it has been read by the time the failure
        // shows. Finding the old name afterwards proves that the reader held the new one back
        // until the whole series was good.
        back.m_name = "before";
        std::istringstream is(damaged);
        EXPECT_FALSE(back.Read(is, kVersion, nullptr));
        EXPECT_EQ(back.m_name, "before");
        EXPECT_TRUE(back.m_bodies.empty());
    }
    qvtest::ExpectReaderSurvivesDamage(bytes, [](std::istream& is) {
        QvBracketGeoSeries s;
        return s.Read(is, kVersion, nullptr);
    });
}

TEST(BracketSeries, ListConstructorTakesOwnershipOnce)
{
    auto* a = new QvBracketGeo;
    auto* b = new QvBracketGeo;
    // Nulls are dropped and a repeated pointer is kept once, at its first place, so {a, null, b,
    // a} becomes {a, b}. The test never deletes a or b, as they now belong to the series; a second
    // entry for a would mean two owners for one object.
    QvBracketGeoSeries series({a, nullptr, b, a});
    ASSERT_EQ(series.m_bodies.size(), 2u);
    EXPECT_EQ(series.m_bodies[0], a);
    EXPECT_EQ(series.m_bodies[1], b);
}

// ---- BKT files through the file layer ---------------------------------------------------

TEST(BracketFile, WrittenFileReadsBackWithHeaderVersion)
{
    QvEnsureBracketFileLink();
    qvtest::ScratchFolder folder;
    const auto series = qvtest::MakeSeries("MBT", {11, 21});
    QvReadWriteFile file(nullptr, 0);
    ASSERT_TRUE(file.WriteBKT(folder / "MBT.bkt", kVersion, series.get()));

    const std::string bytes = qvtest::ReadWholeFile(folder / "MBT.bkt");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    ASSERT_EQ(bytes.rfind("Rivela BKT File #V1.0(", 0), 0u) << bytes.substr(0, 40);

    std::unique_ptr<QvBracketGeoSeries> back(file.ReadBKT(folder / "MBT.bkt"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_name, "MBT");
    ASSERT_EQ(back->m_bodies.size(), 2u);
    // The second body comes out right only if the first was consumed to its exact end.
    ExpectSameBody(*series->m_bodies[1], *back->m_bodies[1]);
}

TEST(BracketFile, UnknownVersionMissingFileAndBrokenBodyGiveNoSeries)
{
    QvEnsureBracketFileLink();
    qvtest::ScratchFolder folder;
    const auto series = qvtest::MakeSeries("MBT", {11});
    const std::string body = SeriesBytes(*series);
    QvReadWriteFile file(nullptr, 0);

    // Each file fails for a different reason: a well-formed header with another version, a record
    // with no header, and a valid header before half a record. The fourth name, missing.bkt, is
    // never written.
    ASSERT_TRUE(qvtest::WriteWholeFile(folder / "v2.bkt", "Rivela BKT File #V2.0(B)@2024/1/1\n" + body));
    ASSERT_TRUE(qvtest::WriteWholeFile(folder / "noheader.bkt", body));
    ASSERT_TRUE(qvtest::WriteWholeFile(folder / "cut.bkt",
                                       QvMakeHeader(kQvFileBKT, kVersion) + "\n" + body.substr(0, body.size() / 2)));
    for (const char* name : {"v2.bkt", "noheader.bkt", "cut.bkt", "missing.bkt"})
        EXPECT_EQ(std::unique_ptr<QvBracketGeoSeries>(file.ReadBKT(folder / name)), nullptr) << name;
}

// ---- STL import ------------------------------------------------------------------------

TEST(BracketStl, BinaryOutputOfABodyReadsBackTriangleForTriangle)
{
    qvtest::ScratchFolder folder;
    QvMesh sphere = qvtest::MakeSphere(2, 3.0);
    ASSERT_TRUE(sphere.WriteSTL(folder / "body.stl"));
    // Binary STL has an 80-byte header, a 4-byte facet count and 50 bytes per facet.
    EXPECT_EQ(qvtest::ReadWholeFile(folder / "body.stl").size(), 84 + 50 * sphere.m_faces.size());

    QvBracketGeo body;
    ASSERT_TRUE(body.LoadStl(folder / "body.stl"));
    EXPECT_EQ(body.m_faces.size(), sphere.m_faces.size());
    // STL repeats all three corners for every triangle, so without welding there would be three
    // vertices per face.
    EXPECT_EQ(body.m_vertices.size(), sphere.m_vertices.size()) << "shared corners are welded again";
    EXPECT_TRUE(qvtest::MeshInvariantsHold(body));
    EXPECT_TRUE(qvtest::IsConsistentlyOriented(body));
    // Binary STL stores coordinates as 32-bit floats, hence the tolerance.
    EXPECT_NEAR(body.m_bbox.m_maxPoint[0], 3.0, 1e-6);
}

TEST(BracketStl, SizeDecidesBetweenBinaryAndText)
{
    qvtest::ScratchFolder folder;
    QvMesh cube = qvtest::MakeCube(2.0);
    ASSERT_TRUE(cube.WriteSTL(folder / "cube.stl"));
    const std::string binary = qvtest::ReadWholeFile(folder / "cube.stl");

    struct Case
    {
        const char* what;
        std::string bytes;
        std::size_t faces;
    };
    // The cube's 12 facets make 84 + 50 * 12 = 684 bytes; with one more byte the size no longer
    // fits the stored count and the file is taken as text. The 84 zero bytes fit a count of 0. A
    // file without facets still loads successfully, as an empty mesh.
    const Case cases[] = {
        {"exactly 84 + 50 c bytes: binary", binary, 12},
        {"one byte longer: text, which holds no facet", binary + "x", 0},
        {"no facets at all", std::string(80, '\0') + std::string(4, '\0'), 0},
        {"shorter than a header: text", "solid x\n", 0},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(qvtest::WriteWholeFile(folder / "in.stl", c.bytes));
        QvBracketGeo body;
        ASSERT_TRUE(body.LoadStl(folder / "in.stl")) << c.what;
        EXPECT_EQ(body.m_faces.size(), c.faces) << c.what;
    }
}

TEST(BracketStl, TextFacetsOfSevenLinesEachAreRead)
{
    qvtest::ScratchFolder folder;
    // The first facet has CRLF line ends, an exponent and an explicit plus sign; the second has
    // plain line ends and vertex lines with a tab or no indent. Both must parse alike.
    const std::string text =
        "solid two\r\n"
        "  facet normal 0 0 1\r\n"
        "    outer loop\r\n"
        "      vertex 0 0 0\r\n"
        "      vertex 1.5e0 0 0\r\n"
        "      vertex 0 +1 0\r\n"
        "    endloop\r\n"
        "  endfacet\r\n"
        "  facet normal 0 0 1\n"
        "    outer loop\n"
        "vertex 1.5 0 0\n"
        "\tvertex 1.5 1 0\n"
        "vertex 0 1 0\n"
        "    endloop\n"
        "  endfacet\n"
        "endsolid two\n"
        "  facet normal 0 0 1\n"; // after the end: never read
    ASSERT_TRUE(qvtest::WriteWholeFile(folder / "two.stl", text));
    QvBracketGeo body;
    ASSERT_TRUE(body.LoadStl(folder / "two.stl"));
    EXPECT_EQ(body.m_faces.size(), 2u);
    // Six corners are listed, but (1.5, 0, 0) and (0, 1, 0) occur in both facets, which leaves
    // four vertices.
    EXPECT_EQ(body.m_vertices.size(), 4u);
    EXPECT_DOUBLE_EQ(body.m_bbox.m_maxPoint[0], 1.5);
}

TEST(BracketStl, CutOrMalformedTextFacetsLeaveTheBodyUnchanged)
{
    qvtest::ScratchFolder folder;
    // A facet opened correctly with one good corner, so each case fails on the lines added to it
    // and not on its start.
    const std::string head = "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n";
    const std::string cases[] = {
        head + "vertex 1 0 0\n",                  // third corner missing
        head + "vertex 1 0 0\nvertex 0 one 0\n",   // not a number
        head + "vertex 1 0\nvertex 0 1 0\n",       // two coordinates
        head + "vertex 1 0 0\nvortex 0 1 0\n",     // not a vertex line
    };
    for (const std::string& c : cases)
    {
        ASSERT_TRUE(qvtest::WriteWholeFile(folder / "bad.stl", c));
        QvBracketGeo body;
        body.CopyMeshData(qvtest::MakeCube());
        EXPECT_FALSE(body.LoadStl(folder / "bad.stl")) << c;
        EXPECT_EQ(body.m_faces.size(), 12u) << c;
    }
    QvBracketGeo body;
    EXPECT_FALSE(body.LoadStl(folder / "missing.stl"));
}

TEST(BracketStl, LoadingReplacesThePreviousMesh)
{
    qvtest::ScratchFolder folder;
    QvMesh strip = qvtest::MakeTwoTriangleStrip();
    ASSERT_TRUE(strip.WriteSTL(folder / "strip.stl"));
    QvBracketGeo body;
    body.CopyMeshData(qvtest::MakeCube());
    // One colour per vertex of the old cube would not fit the four vertices loaded next, so the
    // load has to drop the colours along with the mesh.
    body.m_colors.assign(body.m_vertices.size(), QvColor());
    ASSERT_TRUE(body.LoadStl(folder / "strip.stl"));
    EXPECT_EQ(body.m_faces.size(), 2u);
    EXPECT_EQ(body.m_vertices.size(), 4u);
    EXPECT_TRUE(body.m_colors.empty());
    EXPECT_TRUE(qvtest::MeshInvariantsHold(body));
}
