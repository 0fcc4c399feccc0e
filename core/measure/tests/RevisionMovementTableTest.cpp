// SPDX-License-Identifier: GPL-3.0-or-later
// The revision panel's movement table: direction words by sign and side of the arch,
// the written values, and the movement of a scheme step from its tooth's initial step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/measure/QvRevisionMovementTable.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Strings = std::vector<std::string>;

// A tooth whose mesh is centred on the origin while its frame stands at (10, 0, 0),
// turned so that its X axis is the world's +y: the table must measure the mesh centre.
std::unique_ptr<QvTooth> OffsetFrameTooth(int fdi)
{
    auto tooth = std::make_unique<QvTooth>();
    tooth->SetFdi(fdi);
    for (double z : {4.0, -4.0}) {
        tooth->AddVertex(QvPoint(1, 0, z));
        tooth->AddVertex(QvPoint(0, 1, z));
        tooth->AddVertex(QvPoint(-1, 0, z));
        tooth->AddVertex(QvPoint(0, -1, z));
    }
    tooth->SetFrame(QvFrame(QvPoint(10, 0, 0), QvVector(0, 1, 0), QvVector(-1, 0, 0)));
    return tooth;
}

QvMatrix Placement(double degreesAboutZ, double x, double y, double z)
{
    const QvMatrix r(QvVector(0, 0, 1), degreesAboutZ * kPi / 180.0);
    QvMatrix m(4, 4);
    m.SetIdentity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j];
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
    return m;
}

const Strings kGroups{"平移(mm)", "旋转(°)"};
const Strings kZeroLabels{"远中", "舌向", "升高", "转矩", "轴倾", "扭转"};
const Strings kZeroValues{"0.00mm", "0.00mm", "0.00mm", "0.0°", "0.0°", "0.0°"};

TEST(RevisionMovementTableTest, WordsFollowTheSignsAndTheSideOfTheArch)
{
    struct Case {
        QvVector t;
        QvVector r;
        int fdi;
        Strings labels; // rows 1 to 3
        Strings values; // all six rows
    };
    const Case cases[] = {
        {{1.234, -0.5, -0.2}, {}, 16, {"近中", "颊向", "升高"}, {"1.23mm", "0.50mm", "0.20mm", "0.0°", "0.0°", "0.0°"}},
        {{1.234, -0.5, -0.2}, {}, 26, {"近中", "舌向", "升高"}, {"1.23mm", "0.50mm", "0.20mm", "0.0°", "0.0°", "0.0°"}},
        // Lower teeth share the rule of the upper quadrant across the midline (their own
        // axes are mirrored): 3x with 1x, 4x with 2x.
        {{-0.001, 0.7, 0.3}, {-3.46, 2.04, 0}, 36, {"远中", "舌向", "压低"},
         {"0.00mm", "0.70mm", "0.30mm", "-3.5°", "2.0°", "0.0°"}},
        {{0, 0.7, 0}, {0, 0, 12.26}, 46, {"远中", "颊向", "升高"}, {"0.00mm", "0.70mm", "0.00mm", "0.0°", "0.0°", "12.3°"}},
        {{0, -0.7, 0}, {}, 55, {"远中", "颊向", "升高"}, {"0.00mm", "0.70mm", "0.00mm", "0.0°", "0.0°", "0.0°"}},
        {{0, 0.7, 0}, {}, 65, {"远中", "颊向", "升高"}, {"0.00mm", "0.70mm", "0.00mm", "0.0°", "0.0°", "0.0°"}},
        {{0, 0.7, 0}, {}, 85, {"远中", "颊向", "升高"}, {"0.00mm", "0.70mm", "0.00mm", "0.0°", "0.0°", "0.0°"}},
        // No tooth counts as the right side.
        {{0, -0.7, 0}, {}, 0, {"远中", "颊向", "升高"}, {"0.00mm", "0.70mm", "0.00mm", "0.0°", "0.0°", "0.0°"}},
        {{}, {}, 0, {"远中", "舌向", "升高"}, kZeroValues},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fdi << " y " << c.t[1]);
        const QvMovementTableColumns table = QvRevisionMovementTable(c.t, c.r, c.fdi);
        EXPECT_EQ(table[0], kGroups);
        ASSERT_EQ(table[1].size(), 6u);
        EXPECT_EQ(Strings(table[1].begin(), table[1].begin() + 3), c.labels);
        EXPECT_EQ(Strings(table[1].begin() + 3, table[1].end()), Strings({"转矩", "轴倾", "扭转"}));
        EXPECT_EQ(table[2], c.values);
    }
}

TEST(RevisionMovementTableTest, AStepIsMeasuredFromItsToothsInitialStepAtTheMeshCentre)
{
    const auto tooth = OffsetFrameTooth(11);
    QvScheme scheme;
    scheme.InsertTreatStep(tooth.get(), 0, kQvStepInitial, Placement(0, 0, 0, 0));
    // A turn of 10 degrees about the world z axis through the mesh centre, then 1 mm
    // along world +y (the tooth's X axis) and 0.5 mm along -z.
    QvTreatStep* moved = scheme.InsertTreatStep(tooth.get(), 1, kQvStepMoving, Placement(10, 0, 1, -0.5));
    ASSERT_NE(moved, nullptr);
    const QvMovementTableColumns table = QvRevisionMovementTableOf(scheme, moved);
    EXPECT_EQ(table[1], Strings({"近中", "舌向", "升高", "转矩", "轴倾", "扭转"}));
    // The turn leaves the mesh centre in place; about the frame's origin it would not.
    EXPECT_EQ(table[2], Strings({"1.00mm", "0.00mm", "0.50mm", "0.0°", "0.0°", "10.0°"}));
}

TEST(RevisionMovementTableTest, NoStepOrNoInitialStepGivesTheZeroTable)
{
    const auto tooth = OffsetFrameTooth(26);
    QvScheme scheme;
    QvTreatStep* moving = scheme.InsertTreatStep(tooth.get(), 1, kQvStepMoving, Placement(30, 2, 2, 2));
    ASSERT_NE(moving, nullptr);
    for (const QvTreatStep* step : {static_cast<const QvTreatStep*>(nullptr), static_cast<const QvTreatStep*>(moving)}) {
        const QvMovementTableColumns table = QvRevisionMovementTableOf(scheme, step);
        EXPECT_EQ(table[0], kGroups);
        EXPECT_EQ(table[1], kZeroLabels);
        EXPECT_EQ(table[2], kZeroValues);
    }
}

} // namespace
