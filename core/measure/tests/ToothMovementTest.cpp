// SPDX-License-Identifier: GPL-3.0-or-later
// Movement values of a tooth between two placements: reference points, the texts with
// their direction letters by quadrant group, and the demo case at a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/QvObject.h"
#include "core/base/QvText.h"
#include "core/geometry/QvIdentity4.h"
#include "core/measure/QvToothMovement.h"
#include "core/model/QvCrownRim.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"
#include "testing/CommaLocale.h"
#include "testing/DemoCase.h"
#include "testing/MeshFixtures.h"

namespace {

// Checks how the movement of a tooth between two placements is computed and written as text. The
// first tests place a simple tooth built by CentredTooth, run it through Texts and compare six
// strings: three translations, then three rotations. Tests on a demo case shared by its suite then
// take the placements from a scheme step, and the last ones cover the table that uses words in
// place of letters. Texts list the axes in reverse, Z first and X last, while the word table keeps
// the order X, Y, Z.
constexpr double kPi = 3.14159265358979323846;

// A tooth centred on the origin with the world axes as its frame and its crown loop
// on z = 4 (the root side is +z, as the frame's Z points to the root).
std::unique_ptr<QvTooth> CentredTooth(int fdi)
{
    auto tooth = std::make_unique<QvTooth>();
    tooth->SetFdi(fdi);
    // Two equal rings at z = 4 and z = -4 put the mean of the vertices at the origin, so a turn
    // about the origin does not move the crown centre.
    for (double z : {4.0, -4.0}) {
        tooth->AddVertex(QvPoint(1, 0, z));
        tooth->AddVertex(QvPoint(0, 1, z));
        tooth->AddVertex(QvPoint(-1, 0, z));
        tooth->AddVertex(QvPoint(0, -1, z));
    }
    // These are the first four vertices added, the ring at z = 4. Adding the rings in the other
    // order would put the margin on the crown side.
    tooth->m_boundaryLoop = {0, 1, 2, 3};
    tooth->SetFrame(QvFrame(QvPoint(0, 0, 0), QvVector(1, 0, 0), QvVector(0, 1, 0)));
    return tooth;
}

// Rotation by degrees about an axis through the origin, then a translation.
QvMatrix Placement(const QvVector& axis, double degrees, const QvVector& move = QvVector(0, 0, 0))
{
    // The matrix takes radians.
    const QvMatrix r(axis, degrees * kPi / 180.0);
    QvMatrix m = QvIdentity4();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j];
        // The last column holds the translation, so a point is turned first and then moved, and
        // the move is given in world axes.
        m[i][3] = move[i];
    }
    return m;
}

// The start is the identity, so the placement passed in is the whole movement.
std::array<std::string, 6> Texts(const QvTooth& tooth, int reference, const QvMatrix& current)
{
    return QvMovementTexts(tooth.GetFdi(), QvComputeToothMovement(tooth, reference, QvIdentity4(), current));
}

// The texts are in GB18030, where the degree sign and the Chinese words have other bytes than in
// UTF-8. Plain digits and letters are the same in both, which is why some expected strings are
// compared without conversion.
std::string Gb(const char* utf8) { return Gb18030FromUtf8(utf8); }

TEST(ToothMovementTest, TippedToothAtEachReferencePoint)
{
    struct Case {
        int fdi;
        int reference;
        const char* row1;
        const char* row3;
    };
    const Case cases[] = {
        {11, kQvMoveCrownCentre, "0.00", "0.00"},
        {11, kQvMoveResistanceCentre, "0.18E", "2.10M"},
        {11, kQvMoveRootApex, "0.24E", "2.80M"},
        {55, kQvMoveRootApex, "0.26E", "2.97M"}, // deciduous: position 5 of the upper jaw
        {18, kQvMoveRootApex, "0.22E", "2.47M"}, // upper third molar 10.2 mm
        {38, kQvMoveRootApex, "0.24E", "2.76M"}, // lower third molar 11.9 mm
    };
    // A point at height d on the Z axis moves by d * sin(10°) along X and by d * (1 - cos(10°))
    // back along Z. For tooth 18 the apex is at 4 + 10.2 = 14.2, which gives 2.466 and 0.216,
    // written 2.47M and 0.22E. The crown centre has d = 0 and stays in place.
    const QvMatrix tip = Placement(QvVector(0, 1, 0), 10.0);
    for (const Case& c : cases) {
        const auto tooth = CentredTooth(c.fdi);
        const auto texts = Texts(*tooth, c.reference, tip);
        SCOPED_TRACE(testing::Message() << c.fdi << " reference " << c.reference);
        EXPECT_EQ(texts[0], c.row1);
        EXPECT_EQ(texts[2], c.row3);
        // A tip about Y moves points only in the X-Z plane.
        EXPECT_EQ(texts[1], "0.00");
        // The rotation does not depend on the reference point.
        EXPECT_EQ(texts[3], Gb("0.0°"));
        EXPECT_EQ(texts[4], Gb("10.0°D"));
        EXPECT_EQ(texts[5], Gb("0.0°"));
    }
}

TEST(ToothMovementTest, LettersByQuadrantGroup)
{
    struct Case {
        int fdi;
        QvMatrix placement;
        int row;
        const char* text;
    };
    const QvVector z(0, 0, 1), x(1, 0, 0);
    // Turned by zero degrees, so this is a pure translation. Its rows read Z, Y, X: 3 becomes
    // 3.00I, -2 becomes 2.00B and 1 becomes 1.00M on tooth 11.
    const QvMatrix moved = Placement(z, 0.0, QvVector(1, -2, 3));
    // The sign goes into the letter and the number is written without it. Between the groups the
    // letters swap for the move along Y and for the turns about Z and X; those for moves along Z
    // and X stay the same.
    const Case cases[] = {
        {11, moved, 0, "3.00I"},
        {11, moved, 1, "2.00B"},
        {11, moved, 2, "1.00M"},
        {21, moved, 0, "3.00I"},
        {21, moved, 1, "2.00L"}, // group B: the opposite letter
        {21, moved, 2, "1.00M"},
        {46, moved, 1, "2.00L"},
        {31, moved, 1, "2.00B"},
        {11, Placement(z, 20.0), 3, "20.0°M"},
        {21, Placement(z, 20.0), 3, "20.0°D"},
        {11, Placement(x, 15.0), 5, "15.0°L"},
        {21, Placement(x, 15.0), 5, "15.0°B"},
        {11, Placement(z, 0.0, QvVector(0, 0, -10)), 0, "10.00E"},
        {21, Placement(z, -20.0), 3, "20.0°M"},
        {61, Placement(z, -20.0), 3, "20.0°M"}, // deciduous 61 is group B
    };
    for (const Case& c : cases) {
        const auto tooth = CentredTooth(c.fdi);
        SCOPED_TRACE(testing::Message() << c.fdi << " row " << c.row + 1);
        // The row is an index from 0 here, while the trace above counts from 1.
        EXPECT_EQ(Texts(*tooth, kQvMoveCrownCentre, c.placement)[static_cast<std::size_t>(c.row)], Gb(c.text));
    }
}

TEST(ToothMovementTest, ZeroMovementHasNoLetters)
{
    const auto tooth = CentredTooth(11);
    // Without movement each reference point stays where it is, so all three give the same texts.
    for (int reference : {0, 1, 2}) {
        const auto texts = Texts(*tooth, reference, QvIdentity4());
        EXPECT_EQ(texts[0], "0.00");
        EXPECT_EQ(texts[1], "0.00");
        EXPECT_EQ(texts[2], "0.00");
        EXPECT_EQ(texts[3], Gb("0.0°"));
        EXPECT_EQ(texts[4], Gb("0.0°"));
        EXPECT_EQ(texts[5], Gb("0.0°"));
    }
    // A value that prints as zero after rounding has no letter either.
    QvToothMovement tiny;
    // Each value is below half of the last printed digit: 0.0049 under 0.005, and 0.04 in the next
    // line under 0.05. The letter must therefore depend on the rounded number, not on the sign of
    // the raw one.
    tiny.translation = QvVector(-0.004, 0.004, 0.0049);
    tiny.rotation = QvVector(0.04, -0.04, 0.0);
    const auto texts = QvMovementTexts(11, tiny);
    EXPECT_EQ(texts[0], "0.00");
    EXPECT_EQ(texts[2], "0.00");
    EXPECT_EQ(texts[4], Gb("0.0°"));
}

// A user's decimal comma changes neither the numbers nor which of them print as zero,
// so a zero never gains a direction letter.
TEST(ToothMovementTest, TextsIgnoreTheProcessLocale)
{
    // Without such a locale on the machine name() is null, and the test still runs with the locale
    // in force; the trace says so.
    const qvtest::CommaLocale comma;
    SCOPED_TRACE(comma.name() ? comma.name() : "no decimal-comma locale installed");
    QvToothMovement movement;
    movement.translation = QvVector(0.5, 0.0, -0.25);
    movement.rotation = QvVector(0.0, 3.5, -0.004);
    // The first text comes from the Z part, -0.25, and the third from the X part, 0.5. The turn of
    // -0.004 about Z rounds to zero and gets no letter.
    const std::array<std::string, 6> expected{"0.25E", "0.00", "0.50M", Gb("0.0°"), Gb("3.5°D"), Gb("0.0°")};
    EXPECT_EQ(QvMovementTexts(11, movement), expected);
}

TEST(ToothMovementTest, MarginPointFromTheCrownRimWhenTheLoopIsEmpty)
{
    // A cap whose rim is its only border: the stored loop and the rim give one apex.
    QvTooth withLoop;
    // Assigning through the base reference replaces the mesh alone and leaves the tooth's own
    // fields as they are.
    static_cast<QvMesh&>(withLoop) = qvtest::MakeCrownCap(4, 24);
    withLoop.SetFdi(13);
    withLoop.SetFrame(QvFrame(QvPoint(0, 0, 0), QvVector(1, 0, 0), QvVector(0, -1, 0))); // Z towards -z
    withLoop.m_boundaryLoop = CrownRim(withLoop);
    ASSERT_FALSE(withLoop.m_boundaryLoop.empty());
    // Copied only after the number, frame and loop are set, so the two teeth differ in nothing but
    // the loop.
    QvTooth rimOnly = withLoop;
    rimOnly.ClearBoundaryLoop();
    QvPoint a, b;
    ASSERT_TRUE(QvMoveReferencePoint(withLoop, kQvMoveRootApex, a));
    ASSERT_TRUE(QvMoveReferencePoint(rimOnly, kQvMoveRootApex, b));
    EXPECT_LT(a.Distance(b), 1e-9);
    // The apex lies one root length (14.5 mm) past the rim's lowest point along Z.
    double lowest = 1e9;
    // The frame's Z points to the world's -z, so the vertex farthest towards the root is the one
    // with the smallest z.
    for (int v : withLoop.m_boundaryLoop)
        lowest = std::min(lowest, withLoop.m_vertices[static_cast<std::size_t>(v)].m_point[2]);
    // The apex lies further along the tooth's Z, so the length is subtracted in world coordinates.
    // Tooth 13 is position 3 of the upper jaw, hence 14.5.
    EXPECT_NEAR(a[2], lowest - 14.5, 1e-9);

    // A closed crown has neither: the centre of resistance and the apex are unknown,
    // the crown centre and the rotation are not.
    QvTooth closed;
    static_cast<QvMesh&>(closed) = qvtest::MakeCube(4.0);
    closed.SetFdi(13);
    closed.SetFrame(*withLoop.GetFrame());
    QvPoint unused;
    EXPECT_FALSE(QvMoveReferencePoint(closed, kQvMoveResistanceCentre, unused));
    EXPECT_FALSE(QvMoveReferencePoint(closed, kQvMoveRootApex, unused));
    EXPECT_TRUE(QvMoveReferencePoint(closed, kQvMoveCrownCentre, unused));
    // The dashes stand for a translation that could not be measured; a zero would claim that the
    // tooth had not moved.
    const auto texts = Texts(closed, kQvMoveRootApex, Placement(QvVector(0, 0, 1), 20.0));
    EXPECT_EQ(texts[0], "--");
    EXPECT_EQ(texts[1], "--");
    EXPECT_EQ(texts[2], "--");
    // The tooth's Z is opposite to the world's, so 20 degrees about the world axis count as -20
    // here. Tooth 11 gets M for a positive turn, so this one gets D.
    EXPECT_EQ(texts[3], Gb("20.0°D"));
}

TEST(ToothMovementTest, RootLengthsAndGroups)
{
    EXPECT_EQ(QvRootLength(true, 8), 10.2);
    EXPECT_EQ(QvRootLength(false, 8), 11.9);
    EXPECT_EQ(QvRootLength(true, 3), 14.5);
    EXPECT_EQ(QvRootLength(false, 1), 10.8);
    // Positions run from 1 to 8; anything outside them has length zero.
    EXPECT_EQ(QvRootLength(true, 0), 0.0);
    EXPECT_EQ(QvRootLength(true, 9), 0.0);
    // The deciduous quadrants 5 and 7 fall in the same group as 3.
    EXPECT_EQ(QvMovementGroup(55), 'A');
    EXPECT_EQ(QvMovementGroup(38), 'A');
    EXPECT_EQ(QvMovementGroup(48), 'B');
    EXPECT_EQ(QvMovementGroup(75), 'A');
    // A number that names no tooth gives the null character, not the digit 0; 19 fails because of
    // its position 9.
    EXPECT_EQ(QvMovementGroup(19), 0);
    EXPECT_EQ(QvMovementGroup(0), 0);
}

// The demo case as the road opens it.
class ToothMovementDemoTest : public testing::Test {
protected:
    // Runs once for the suite, so all its tests share one demo case and must undo what they change
    // in it. If the build fails the pointer goes back to null, and each test asserts on it before
    // use.
    static void SetUpTestSuite()
    {
        s_demo = new qvtest::DemoCase();
        qvtest::DemoOptions options;
        if (!qvtest::BuildDemoCase(*s_demo, options)) {
            delete s_demo;
            s_demo = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_demo;
        s_demo = nullptr;
    }
    // Returns texts even when there is no movement to show; they then come from the movement as it
    // was left, so only the shown argument tells the cases apart.
    static std::array<std::string, 6> At(int fdi, int step, bool* shown = nullptr)
    {
        QvToothMovement movement;
        const QvTooth* tooth = s_demo->model->FindTooth(fdi);
        // The null check comes first and keeps a tooth that was not found from being dereferenced.
        const bool ok = tooth && QvToothMovementAtStep(*s_demo->scheme, *tooth, step, kQvMoveCrownCentre, movement);
        if (shown)
            *shown = ok;
        return QvMovementTexts(fdi, movement);
    }
    static qvtest::DemoCase* s_demo;
};
qvtest::DemoCase* ToothMovementDemoTest::s_demo = nullptr;

TEST_F(ToothMovementDemoTest, CrownCentreAtStep13)
{
    ASSERT_NE(s_demo, nullptr);
    const std::array<std::string, 6> t11{"0.00", "0.27B", "0.01M", Gb("1.0°M"), Gb("0.0°"), Gb("0.1°B")};
    const std::array<std::string, 6> t21{"0.00", "0.20B", "0.00", Gb("0.5°M"), Gb("0.0°"), Gb("0.3°B")};
    EXPECT_EQ(At(11, 13), t11);
    EXPECT_EQ(At(21, 13), t21);
    const std::array<std::string, 6> zero{"0.00", "0.00", "0.00", Gb("0.0°"), Gb("0.0°"), Gb("0.0°")};
    // Step 0 is the start of the plan, so no tooth has moved yet and no text has a letter.
    for (int fdi : {11, 21, 36, 47})
        EXPECT_EQ(At(fdi, 0), zero) << fdi;
}

TEST_F(ToothMovementDemoTest, ExtractedHiddenAndDeletedTeethAreNotFilled)
{
    ASSERT_NE(s_demo, nullptr);
    // Starts as true, so a false below can only have been written by At.
    bool shown = true;
    (void)At(25, 13, &shown);
    EXPECT_FALSE(shown) << "25 is extracted";
    QvTooth* tooth = s_demo->model->FindTooth(12);
    ASSERT_NE(tooth, nullptr);
    tooth->SetDeleted(true);
    (void)At(12, 13, &shown);
    // Restored right after the call, since the other tests use the same tooth.
    tooth->SetDeleted(false);
    EXPECT_FALSE(shown);
    // Hiding belongs to the scheme, while deletion above is set on the tooth itself; either one
    // alone keeps the table empty.
    s_demo->scheme->SetHidden(tooth, true);
    (void)At(12, 13, &shown);
    s_demo->scheme->SetHidden(tooth, false);
    EXPECT_FALSE(shown);
    (void)At(12, 13, &shown);
    // With both states undone the tooth is shown again, which proves that they caused the two
    // refusals.
    EXPECT_TRUE(shown);
}

} // namespace

namespace {

TEST(TargetMovementTableTest, LabelsAndValuesBySignAndSide)
{
    struct Row {
        int fdi;
        QvVector t;
        const char* mesial;
        const char* side;
        const char* vertical;
        const char* values[3];
    };
    // The words follow the signs, and the values drop them. On 33 a negative Y reads as buccal, on
    // 43 as lingual, and on 25 and 65 a positive Y is buccal. A zero always gets a word as well:
    // distal, lingual and raised. Number 19 follows the rule of tooth 11 although its position is
    // no real tooth.
    const Row rows[] = {
        // Nothing selected yet: the pane's opening table.
        {0, QvVector(0, 0, 0), "远中", "舌向", "升高", {"0.00mm", "0.00mm", "0.00mm"}},
        {33, QvVector(0, -0.5, 0), "远中", "颊向", "升高", {"0.00mm", "0.50mm", "0.00mm"}},
        {43, QvVector(0, -0.5, 0), "远中", "舌向", "升高", {"0.00mm", "0.50mm", "0.00mm"}},
        {25, QvVector(1.234, 0.3, 0.5), "近中", "颊向", "压低", {"1.23mm", "0.30mm", "0.50mm"}},
        {11, QvVector(-0.004, 0.3, -2.5), "远中", "舌向", "升高", {"0.00mm", "0.30mm", "2.50mm"}},
        {65, QvVector(0, 0.1, 0), "远中", "颊向", "升高", {"0.00mm", "0.10mm", "0.00mm"}},
        {85, QvVector(0, 0, 0), "远中", "舌向", "升高", {"0.00mm", "0.00mm", "0.00mm"}},
        {75, QvVector(0, -0.1, 0), "远中", "颊向", "升高", {"0.00mm", "0.10mm", "0.00mm"}},
        {19, QvVector(0, 0.1, 0), "远中", "舌向", "升高", {"0.00mm", "0.10mm", "0.00mm"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fdi << " " << row.t[0] << " " << row.t[1] << " " << row.t[2]);
        // The rotation is zero because only the translation rows are checked here.
        const QvTargetMovementTable table = QvTargetMovementTexts(row.t, QvVector(0, 0, 0), row.fdi);
        EXPECT_EQ(table.labels[0], Gb(row.mesial));
        EXPECT_EQ(table.labels[1], Gb(row.side));
        EXPECT_EQ(table.labels[2], Gb(row.vertical));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(table.values[static_cast<std::size_t>(i)], row.values[i]);
    }
}

TEST(TargetMovementTableTest, CaptionsRotationsAndHeight)
{
    const QvTargetMovementTable table = QvTargetMovementTexts(QvVector(0, 0, 0), QvVector(-12.34, 0.04, -0.04), 31);
    EXPECT_EQ(table.captions[0], Gb("平移(mm)"));
    EXPECT_EQ(table.captions[1], Gb("旋转(°)"));
    // Rows 3 to 5 show the turns about X, Y and Z in this order. Their labels name the kind of
    // turn, so the direction has to be read from the sign.
    EXPECT_EQ(table.labels[3], Gb("转矩"));
    EXPECT_EQ(table.labels[4], Gb("轴倾"));
    EXPECT_EQ(table.labels[5], Gb("扭转"));
    // Rotations keep their sign.
    EXPECT_EQ(table.values[3], Gb("-12.3°"));
    EXPECT_EQ(table.values[4], Gb("0.0°"));
    // A small negative turn keeps its minus sign even when it rounds to zero, so -0.04 and 0.04
    // are written differently.
    EXPECT_EQ(table.values[5], Gb("-0.0°"));
    EXPECT_DOUBLE_EQ(table.Height(), 150.0);
}

} // namespace
