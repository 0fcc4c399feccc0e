// SPDX-License-Identifier: GPL-3.0-or-later
// The per-tooth and jaw measures against values worked out by hand: crowns built
// by hand, each turned by a known angle about one of its own axes (in its mesh or by
// a treatment step) or standing a known distance from the arch, its plane or its
// neighbour.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvMatrix.h"
#include "core/measure/QvDentalMeasure.h"
#include "core/model/QvCutLine.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// v turned by angle (radians) about the unit axis k.
QvVector Turned(const QvVector& v, const QvVector& k, double angle)
{
    return v * std::cos(angle) + k.Cross(v) * std::sin(angle) + k * (k.Dot(v) * (1.0 - std::cos(angle)));
}

// A crown in its own axes: m mesial, l labial, r towards the root. Rings of the
// outline (m scaled per ring, l kept) are stacked along r from the occlusal end; a
// fan closes each end, the occlusal fan's centre being the cusp (the mid curve's
// middle vertex and feature points 2 and 3). The labial face is flat with a vertex
// at its centre (0, faceL) on the ring at r = 0 (where there is one), so its normal
// is the face's; the FACC is an arc in the plane m = 0 from (faceL, 4) to
// (faceL, -4) standing out `bulge` from that face at r = 0.
struct Crown
{
    std::vector<std::pair<double, double>> outline; // (m, l) round the crown
    std::vector<std::pair<double, double>> rings;   // (r, scale of m), occlusal first
    double faceL = 3.0;
    double bulge = 0.5;
};

// The outline of every crown here: single mesial and distal extremes at l = tipL,
// a flat labial face at l = faceL with (0, faceL) at its centre.
std::vector<std::pair<double, double>> Outline(double tipL, double faceL)
{
    return {{-4.0, tipL}, {-2.0, -3.0}, {2.0, -3.0}, {4.0, tipL}, {2.0, faceL}, {0.0, faceL}, {-2.0, faceL}};
}

Crown PlainCrown()
{
    Crown c;
    c.outline = Outline(1.0, 3.0);
    c.rings = {{-5.0, 1.0}, {0.0, 1.0}, {5.0, 1.0}};
    return c;
}

struct Axes
{
    QvPoint centre;
    QvVector m, l, r;
    QvPoint At(double m_, double l_, double r_) const { return centre + m * m_ + l * l_ + r * r_; }
};

// Adds tooth fdi with the crown placed on the axes; the cut line runs round the
// cervical ring.
QvTooth* AddCrown(QvModel& model, int fdi, const Crown& crown, const Axes& a)
{
    auto* tooth = new QvTooth();
    tooth->SetFdi(fdi);
    tooth->SetState(kQvToothOrdinary);
    const int around = static_cast<int>(crown.outline.size());
    for (const auto& [r, scale] : crown.rings)
        for (const auto& [m, l] : crown.outline)
            (void)tooth->AddVertex(a.At(scale * m, l, r));
    const int rings = static_cast<int>(crown.rings.size());
    const int tip = tooth->AddVertex(a.At(0.0, 0.0, crown.rings.front().first));
    const int base = tooth->AddVertex(a.At(0.0, 0.0, crown.rings.back().first));
    auto at = [around](int k, int i) { return k * around + (i % around); };
    for (int i = 0; i < around; ++i)
    {
        EXPECT_TRUE(tooth->AddFace(tip, at(0, i + 1), at(0, i), 0));
        EXPECT_TRUE(tooth->AddFace(base, at(rings - 1, i), at(rings - 1, i + 1), 0));
        for (int k = 0; k + 1 < rings; ++k)
        {
            EXPECT_TRUE(tooth->AddFace(at(k, i), at(k, i + 1), at(k + 1, i), 0));
            EXPECT_TRUE(tooth->AddFace(at(k, i + 1), at(k + 1, i + 1), at(k + 1, i), 0));
        }
    }
    tooth->UpdateFaceNormals();
    tooth->UpdateBBox();
    tooth->SetFrame(QvFrame(a.centre, a.m, a.r.Cross(a.m)));

    auto* ref = new QvToothRef(tooth);
    const std::vector<QvPoint> facc = {a.At(0.0, crown.faceL, 4.0), a.At(0.0, crown.faceL + 2.0 * crown.bulge, 0.0),
                                       a.At(0.0, crown.faceL, -4.0)};
    ref->m_facc.m_pCurve = new QvBSplineCurve(std::vector<double>{0, 0, 0, 1, 1, 1}, facc, 2, false);
    ref->m_midCurve.m_vertices = {at(0, 0), tip, at(0, 3)};
    for (const int key : {2, 3})
    {
        QvFeaturePoint f(tip);
        f.m_nKey = key;
        f.m_position = tooth->m_vertices[static_cast<std::size_t>(tip)].m_point;
        ref->m_featurePoints.push_back(f);
    }
    tooth->SetToothRef(ref);

    QvCutLine cut;
    for (const auto& [m, l] : crown.outline)
        cut.m_points.push_back(a.At(crown.rings.back().second * m, l, crown.rings.back().first));
    tooth->SetCutLine(cut);
    model.AddEntity(tooth);
    return tooth;
}

// ---- Per-tooth measures on two arches -------------------------------------------------

// Arch forms y = apex - k x^2 in the occlusal plane z = 0 (exact as quadratic
// B-splines); +y anterior, +x the patient's right, the upper roots towards +z.
struct Arch
{
    double apex, k;
    QvPoint At(double x) const { return QvPoint(x, apex - k * x * x, 0.0); }
    QvVector Outward(double x) const
    {
        QvVector v(2.0 * k * x, 1.0, 0.0);
        v.Normalize();
        return v;
    }
    QvBSplineCurve Curve() const
    {
        const double a = 35.0;
        return QvBSplineCurve(std::vector<double>{0, 0, 0, 1, 1, 1},
                              {QvPoint(-a, apex - k * a * a, 0.0), QvPoint(0.0, apex + k * a * a, 0.0),
                               QvPoint(a, apex - k * a * a, 0.0)},
                              2, false);
    }
};

const Arch kUpperArch{20.0, 0.02};
const Arch kLowerArch{18.0, 0.025};

enum Turn
{
    kNone,
    kAboutX, // the tooth frame's mesial axis
    kAboutY,
    kAboutZ  // its long axis, towards the root
};

struct Placed
{
    int fdi;
    double x;      // where on its arch
    double offset; // of the FACC's mid-point beyond the arch, along its outward normal
    double height; // of the cusp from the occlusal plane, towards the root
    Turn turn;
    double degrees; // turned by, right-handed about the axis, about the FACC's mid-point
};

// One tooth of each kind of turn in each jaw, odd and even quadrants, incisors,
// canines and molars (whose cusp points come from the mid curve, feature point 2
// and feature point 3).
const Placed kPlaced[] = {
    {11, 4.0, 1.5, 0.4, kAboutX, 12.0},   {21, -4.0, -0.8, -0.3, kAboutX, -7.0},
    {12, 11.0, 0.0, 0.0, kAboutY, 9.0},   {22, -11.0, 0.6, 0.0, kAboutY, 9.0},
    {13, 17.0, 0.5, 0.2, kAboutZ, 20.0},  {23, -17.0, 0.0, -0.7, kAboutZ, 15.0},
    {16, 25.0, -1.2, 0.6, kNone, 0.0},    {31, -3.0, 0.9, -0.5, kAboutX, 8.0},
    {41, 3.0, -0.4, 0.35, kAboutZ, -10.0}, {46, 22.0, 0.7, 1.1, kAboutY, -6.0},
    {36, -22.0, 0.0, -0.9, kNone, 0.0},
};

// The turn about a point as a 4 x 4 placement.
QvMatrix TurnAbout(const QvPoint& pivot, const QvVector& axis, double angle)
{
    QvMatrix m(4, 4);
    const QvVector e[3] = {QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0), QvVector(0.0, 0.0, 1.0)};
    for (int j = 0; j < 3; ++j)
    {
        const QvVector c = Turned(e[j], axis, angle);
        for (int i = 0; i < 3; ++i)
            m[i][j] = c[i];
    }
    const QvPoint moved = pivot + Turned(QvPoint() - pivot, axis, angle);
    for (int i = 0; i < 3; ++i)
        m[i][3] = moved[i];
    m[3][3] = 1.0;
    return m;
}

// With the parameter set, every crown is built as it stands before its turn and a
// treatment step (step 1) turns it; the measures place what they read at the step
// (the tooth frames stay as they are) and find the same values.
class DentalMeasureByHand : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        const bool byStep = GetParam();
        QvScheme* scheme = nullptr;
        if (byStep)
        {
            scheme = QvEnsureSchemeMgr(m_model).CreateScheme(0, "default", false, true);
            ASSERT_NE(scheme, nullptr);
        }
        for (const Placed& p : kPlaced)
        {
            const bool upper = p.fdi < 30;
            const Arch& arch = upper ? kUpperArch : kLowerArch;
            const QvVector out = arch.Outward(p.x);
            const QvVector root(0.0, 0.0, upper ? 1.0 : -1.0);
            // Mesial runs along the arch towards the midline.
            QvVector mesial = out.Cross(QvVector(0.0, 0.0, 1.0));
            if (mesial.Dot(QvVector(p.x > 0.0 ? -1.0 : 1.0, 0.0, 0.0)) < 0.0)
                mesial.Negate();
            // The FACC's mid-point (0, 3.5, 0) of the crown: the pivot of the turn.
            const QvPoint pivot = arch.At(p.x) + out * p.offset + root * (p.height + 5.0);
            Axes a{pivot - out * 3.5, mesial, out, root};
            const QvVector axis = p.turn == kAboutX ? a.m : (p.turn == kAboutY ? a.r.Cross(a.m) : a.r);
            const double angle = p.degrees * kDegree;
            if (p.turn != kNone && !byStep)
            {
                a.centre = pivot + Turned(a.centre - pivot, axis, angle);
                a.m = Turned(a.m, axis, angle);
                a.l = Turned(a.l, axis, angle);
                a.r = Turned(a.r, axis, angle);
            }
            QvTooth* tooth = AddCrown(m_model, p.fdi, PlainCrown(), a);
            if (byStep)
            {
                ASSERT_NE(scheme->InsertTreatStep(tooth, 1, kQvStepKey, TurnAbout(pivot, axis, angle)), nullptr);
            }
        }
        if (byStep)
            scheme->CreateInitialSteps();
        for (const bool upper : {true, false})
        {
            QvOcclusalPlane plane;
            plane.m_frame = QvFrame(QvPoint(0.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0),
                                    QvVector(upper ? -1.0 : 1.0, 0.0, 0.0));
            QvArchForm form;
            form.SetCurve((upper ? kUpperArch : kLowerArch).Curve());
            upper ? m_measure.SetFirstOcclusalPlane(plane) : m_measure.SetSecondOcclusalPlane(plane);
            upper ? m_measure.SetFirstArchForm(form) : m_measure.SetSecondArchForm(form);
        }
        m_measure.m_pModel = &m_model;
        m_measure.m_nStep = byStep ? 1 : 0;
    }

    double Value(int fdi, double QvToothMeasure::*field) const
    {
        const auto it = m_measure.GetToothMeasures().find(fdi);
        EXPECT_TRUE(it != m_measure.GetToothMeasures().end()) << "no entry for " << fdi;
        return it == m_measure.GetToothMeasures().end() ? std::nan("") : it->second.*field;
    }

    struct Expected
    {
        int fdi;
        double value;
    };
    void ExpectValues(double QvToothMeasure::*field, std::initializer_list<Expected> table, double tolerance)
    {
        for (const Expected& e : table)
            EXPECT_NEAR(Value(e.fdi, field), e.value, tolerance) << "tooth " << e.fdi;
    }

    QvModel m_model;
    QvDentalMeasure m_measure;
};

// Turned by a about its own mesial axis, a crown's torque is -a in quadrants 1 and 3
// and a in 2 and 4, whose reference axis is reversed; turns about the other axes
// leave it 0.
TEST_P(DentalMeasureByHand, TorqueIsTheTurnAboutTheMesialAxis)
{
    ASSERT_TRUE(m_measure.ComputeTorques());
    ExpectValues(&QvToothMeasure::m_dTorque,
                 {{11, -12.0}, {21, -7.0}, {31, -8.0}, {12, 0.0}, {22, 0.0}, {13, 0.0}, {23, 0.0}, {16, 0.0},
                  {41, 0.0}, {46, 0.0}, {36, 0.0}},
                 1e-3);
}

// Tip turns about the tooth's own Y in every quadrant: a turn b about Y gives -b.
TEST_P(DentalMeasureByHand, TipIsTheTurnAboutTheToothsY)
{
    ASSERT_TRUE(m_measure.ComputeTips());
    ExpectValues(&QvToothMeasure::m_dTip,
                 {{12, -9.0}, {22, -9.0}, {46, 6.0}, {11, 0.0}, {21, 0.0}, {31, 0.0}, {13, 0.0}, {23, 0.0},
                  {41, 0.0}, {16, 0.0}, {36, 0.0}},
                 1e-3);
}

// Turned by g about its long axis (through the FACC's mid-point, which keeps its
// place on the arch): -g in quadrants 1 and 3, g in 2 and 4.
TEST_P(DentalMeasureByHand, RotationIsTheTurnAboutTheLongAxis)
{
    ASSERT_TRUE(m_measure.ComputeRotations());
    ExpectValues(&QvToothMeasure::m_dRotation,
                 {{13, -20.0}, {23, 15.0}, {41, -10.0}, {11, 0.0}, {21, 0.0}, {31, 0.0}, {12, 0.0}, {22, 0.0},
                  {46, 0.0}, {16, 0.0}, {36, 0.0}},
                 1e-3);
}

// The FACC's mid-point beyond the arch (away from its centre of curvature) is
// positive, inside it negative, whatever the turn.
TEST_P(DentalMeasureByHand, ArchOffsetIsTheFaccMidPointsDistanceFromTheArch)
{
    ASSERT_TRUE(m_measure.ComputeArchOffsets());
    // The FACC's mid-point is found to 1e-5 in length along the curve.
    ExpectValues(&QvToothMeasure::m_dArchOffset,
                 {{11, 1.5}, {21, -0.8}, {12, 0.0}, {22, 0.6}, {13, 0.5}, {23, 0.0}, {16, -1.2}, {31, 0.9},
                  {41, -0.4}, {46, 0.7}, {36, 0.0}},
                 1e-4);
}

// The cusp (incisors: the mid curve's middle; canines: feature point 2; molars: 3)
// rootward of the plane is positive, beyond it negative. Turns about the long axis
// keep the cusp's height.
TEST_P(DentalMeasureByHand, OcclusalHeightIsTheCuspsDistanceFromThePlaneTowardsTheRoot)
{
    ASSERT_TRUE(m_measure.ComputeOcclusalHeights());
    ExpectValues(&QvToothMeasure::m_dOcclusalHeight,
                 {{13, 0.2}, {23, -0.7}, {16, 0.6}, {41, 0.35}, {36, -0.9}}, 1e-9);
    // 11 turned by a = 12 degrees about its mesial axis, root towards labial: its cusp,
    // 3.5 lingual of the pivot and 5 occlusal of it, rises by 5 - 5 cos a + 3.5 sin a.
    ExpectValues(&QvToothMeasure::m_dOcclusalHeight,
                 {{11, 0.4 + 5.0 - 5.0 * std::cos(12.0 * kDegree) + 3.5 * std::sin(12.0 * kDegree)}}, 1e-9);
}

// Without the second occlusal plane and arch form the lower teeth get none of the
// five measures; the upper ones get theirs.
TEST_P(DentalMeasureByHand, LowerTeethNeedTheSecondPlaneAndArchForm)
{
    QvDentalMeasure upperOnly(&m_model, m_measure.m_nStep);
    upperOnly.SetFirstOcclusalPlane(*m_measure.m_pOcclusalPlane1);
    upperOnly.SetFirstArchForm(*m_measure.m_pArchForm1);
    ASSERT_TRUE(upperOnly.ComputeTorques());
    ASSERT_TRUE(upperOnly.ComputeTips());
    ASSERT_TRUE(upperOnly.ComputeRotations());
    ASSERT_TRUE(upperOnly.ComputeArchOffsets());
    ASSERT_TRUE(upperOnly.ComputeOcclusalHeights());
    for (const int fdi : {31, 41, 46, 36})
        EXPECT_EQ(upperOnly.GetToothMeasures().count(fdi), 0u) << fdi;
    ASSERT_EQ(upperOnly.GetToothMeasures().count(11), 1u);
    const QvToothMeasure& t = upperOnly.GetToothMeasures().at(11);
    EXPECT_NEAR(t.m_dTorque, -12.0, 1e-3);
    EXPECT_NEAR(t.m_dArchOffset, 1.5, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(TurnedInTheCrownOrByAStep, DentalMeasureByHand, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ByAStep") : std::string("InTheCrown");
                         });

// ---- Contacts along a straight row -------------------------------------------------------

// Upper crowns in a row along x at y = 0, labial +y, roots +z; their centres at x.
Axes RowAxes(int fdi, double x)
{
    const bool first = fdi / 10 == 1;
    return Axes{QvPoint(x, 0.0, 5.0), QvVector(first ? -1.0 : 1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0),
                QvVector(0.0, 0.0, 1.0)};
}

// Five crowns 2 mm and more apart, their mesial and distal extremes at l = 1: the
// contact curve is the line y = 1, and each crown's offset is how far its labial face
// stands beyond it (22's face lies on it). The lingual faces (l = -3) lie behind the
// curve and do not count. The FACCs' mid-points stand 0.5 out of the faces, all at
// the height of the middle ring, which is the contour.
TEST(DentalMeasureByHandRow, ContactOffsetIsHowFarTheLabialFaceStandsBeyondTheContactCurve)
{
    struct Row
    {
        int fdi;
        double x, face, offset;
    };
    const Row rows[] = {{13, 30.0, 3.0, 2.0}, {12, 20.0, 3.6, 2.6}, {11, 6.0, 2.2, 1.2}, {21, -6.0, 4.0, 3.0},
                        {22, -20.0, 1.0, 0.0}};
    QvModel model;
    for (const Row& r : rows)
    {
        Crown crown = PlainCrown();
        crown.outline = Outline(1.0, r.face);
        crown.faceL = r.face;
        AddCrown(model, r.fdi, crown, RowAxes(r.fdi, r.x));
    }
    model.SortTeeth();
    QvDentalMeasure m(&model, 0);
    ASSERT_TRUE(m.ComputeContactOffsets());
    for (const Row& r : rows)
    {
        ASSERT_EQ(m.GetToothMeasures().count(r.fdi), 1u) << r.fdi;
        EXPECT_NEAR(m.GetToothMeasures().at(r.fdi).m_dContactOffset, r.offset, 1e-6) << r.fdi;
    }
}

// 12, 11 and 21 in a row, their crowns tapered: the mesial and distal extremes reach
// 3.6 from the centre at the cusp ring, 3.7 at the cervical ring (the cut line) and
// 3.8 at a ring between. 11 and 21 stand 9 apart, 12 and 11 8.5: the gaps are 9 (or
// 8.5) less twice the reach. The refined distance is the gap at the ring halfway
// between the cusp and the cut line; with no ring there, the distance between the
// two teeth's midpoints of their cusp-ring and cut-line extremes. 21 has no
// neighbour after it and no entry.
TEST(DentalMeasureByHandRow, ContactsAreTheGapsAtTheCuspTheMiddleAndTheCutLine)
{
    struct Row
    {
        double middleRing; // along r; 0 is halfway
        int fdi;
        double cross, refined, cut;
    };
    for (const Row& r : {Row{0.0, 11, 1.8, 1.4, 1.6}, Row{0.0, 12, 1.3, 0.9, 1.1}, Row{-1.0, 11, 1.8, 1.7, 1.6},
                         Row{-1.0, 12, 1.3, 1.2, 1.1}})
    {
        SCOPED_TRACE(testing::Message() << "tooth " << r.fdi << ", middle ring at " << r.middleRing);
        Crown crown = PlainCrown();
        crown.rings = {{-5.0, 3.6 / 4.0}, {r.middleRing, 3.8 / 4.0}, {5.0, 3.7 / 4.0}};
        QvModel model;
        for (const auto& [fdi, x] : {std::pair{12, 13.0}, std::pair{11, 4.5}, std::pair{21, -4.5}})
            AddCrown(model, fdi, crown, RowAxes(fdi, x));
        model.SortTeeth();
        QvDentalMeasure m(&model, 0);
        ASSERT_TRUE(m.ComputeContacts());
        EXPECT_EQ(m.GetToothMeasures().count(21), 0u);
        ASSERT_EQ(m.GetToothMeasures().count(r.fdi), 1u);
        const std::array<double, 3>& contacts = m.GetToothMeasures().at(r.fdi).m_contacts;
        EXPECT_NEAR(contacts[0], r.cross, 1e-9);
        EXPECT_NEAR(contacts[1], r.refined, 1e-9);
        EXPECT_NEAR(contacts[2], r.cut, 1e-9);
    }
}

// ---- Canine and transverse relations --------------------------------------------------------

// A tooth that is a single vertex, with feature points of the keys at the points
// given (the stored positions are the vertices'), and the mid curve's middle at mid.
QvTooth* AddPointTooth(QvModel& model, int fdi, const std::vector<std::pair<int, QvPoint>>& features,
                       const QvPoint& mid = QvPoint(), const std::vector<QvPoint>& extent = {})
{
    auto* tooth = new QvTooth();
    tooth->SetFdi(fdi);
    tooth->SetState(kQvToothOrdinary);
    auto* ref = new QvToothRef(tooth);
    for (const auto& [key, where] : features)
    {
        QvFeaturePoint f(tooth->AddVertex(where));
        f.m_nKey = key;
        f.m_position = where;
        ref->m_featurePoints.push_back(f);
    }
    const int middle = tooth->AddVertex(mid);
    ref->m_midCurve.m_vertices = {middle, middle, middle};
    for (const QvPoint& p : extent)
        (void)tooth->AddVertex(p);
    tooth->UpdateBBox();
    tooth->SetToothRef(ref);
    model.AddEntity(tooth);
    return tooth;
}

// The upper canine's cusp at the fraction f of the way from the lower canine's cusp
// to the first premolar's (their distance 8.94, off the axes), moved off that line
// sideways and upwards, which does not count.
TEST(DentalMeasureByHandJaw, CanineClassByTheFractionOfTheWayToThePremolar)
{
    struct Row
    {
        int upper; // 13, 23, or 53 standing in for 13
        double f;
        bool premolar;
        int cls, grade;
    };
    const QvPoint l1(20.0, 6.0, -1.0), l2(24.0, -2.0, -1.0);
    const QvVector sideways = QvVector(8.0, 4.0, 0.0) * 0.1;
    for (const Row& r : {Row{13, 0.5, true, 1, 1}, Row{13, 0.88, true, 1, 1}, Row{13, 0.95, true, 3, 2},
                         Row{13, 1.4, true, 3, 2}, Row{13, 0.12, true, 1, 1}, Row{13, 0.05, true, 2, 2},
                         Row{13, -0.3, true, 2, 2}, Row{23, 0.95, true, 3, 2}, Row{53, 0.05, true, 2, 2},
                         Row{13, 0.5, false, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << r.upper << " at " << r.f << (r.premolar ? "" : ", no premolar"));
        const bool left = r.upper == 23;
        const QvPoint u = l1 + (l2 - l1) * r.f + sideways + QvVector(0.0, 0.0, 2.0);
        QvModel model;
        AddPointTooth(model, r.upper, {{2, u}});
        AddPointTooth(model, left ? 33 : 43, {{2, l1}});
        if (r.premolar)
            AddPointTooth(model, left ? 34 : 44, {{2, l2}});
        model.SortTeeth();
        QvDentalMeasure m(&model, 0);
        ASSERT_TRUE(m.ComputeCanineRelations());
        const auto& relations = m.GetCanineRelations();
        if (!r.premolar)
        {
            EXPECT_TRUE(relations.empty());
            continue;
        }
        ASSERT_EQ(relations.size(), 1u);
        ASSERT_EQ(relations.count(r.upper), 1u);
        EXPECT_EQ(relations.at(r.upper).m_nClass, r.cls);
        EXPECT_EQ(relations.at(r.upper).m_nGrade, r.grade);
    }
}

// Upper 14 with its buccal cusp (point 2) at x = 28 and its lingual cusp (1) at 22;
// lower 44 with its buccal cusp at bx and its lingual 5 further lingual, all on
// the plane z = 0, the lower a little mesial. Measured across the arch (along x) from
// the upper buccal cusp towards its lingual one (s = 6): r = (28 - bx) / 6 grades
// the lower buccal cusp's place, unless it lies beyond the upper lingual cusp (5) or
// the lower lingual cusp lies buccal of the upper buccal one (6, lingual). A lower
// crown moved 10 mesially, whose box misses the upper's, leaves no entry.
TEST(DentalMeasureByHandJaw, TransverseRelationOfTheLowerBuccalCuspAcrossTheUpperCusps)
{
    struct Row
    {
        double bx;
        int kind; // -1: no entry
        bool lingual;
        double mesial = 0.0;
    };
    for (const Row& r : {Row{25.0, 1, false}, Row{24.0, 1, false}, Row{23.0, 2, false}, Row{27.2, 1, false},
                         Row{27.7, 3, false}, Row{29.0, 3, false}, Row{30.5, 4, false}, Row{21.0, 5, false},
                         Row{34.0, 6, true}, Row{25.0, -1, false, 10.0}})
    {
        SCOPED_TRACE(testing::Message() << "lower buccal cusp at " << r.bx << ", " << r.mesial << " mesial");
        QvModel model;
        AddPointTooth(model, 14, {{2, QvPoint(28.0, 0.0, 0.0)}, {1, QvPoint(22.0, 0.0, 0.0)}},
                      QvPoint(25.0, 0.0, 0.5), {QvPoint(21.0, -3.0, -0.5), QvPoint(29.0, 3.0, 6.0)});
        const double y = 1.5 + r.mesial;
        AddPointTooth(model, 44, {{2, QvPoint(r.bx, y, 0.0)}, {1, QvPoint(r.bx - 5.0, y, 0.0)}},
                      QvPoint(25.0, y, -0.5), {QvPoint(r.bx - 7.0, y - 3.0, -6.0), QvPoint(r.bx + 1.0, y + 3.0, 0.5)});
        model.SortTeeth();
        QvDentalMeasure m(&model, 0);
        ASSERT_TRUE(m.ComputeTransverseRelations());
        const auto& relations = m.GetTransverseRelations();
        if (r.kind < 0)
        {
            EXPECT_TRUE(relations.empty());
            continue;
        }
        ASSERT_EQ(relations.size(), 1u);
        ASSERT_EQ(relations.count(14), 1u);
        const QvTransverseRelation& t = relations.at(14);
        EXPECT_EQ(t.m_nKind, r.kind);
        EXPECT_EQ(t.m_nGrade, r.kind == 6 ? 5 : r.kind);
        EXPECT_EQ(t.m_bLingual, r.lingual);
    }
}

// Upper 16's segments (3 to 5, 4 to 6) run across the arch from x = 28 to 22 at
// y = 2 and -2; each meets the lower 46's segment whose first point lies nearest
// (3 to 5 at y = 2.6, 4 to 6 at y = -1.4), with its buccal cusp at b1 or b2. The
// entry keeps the highest grade: a later lower one does not replace it.
TEST(DentalMeasureByHandJaw, TransverseRelationOfAMolarKeepsItsHighestGrade)
{
    struct Row
    {
        double b1, b2;
        int kind;
    };
    for (const Row& r : {Row{23.0, 30.5, 4}, Row{30.5, 23.0, 4}, Row{23.0, 27.7, 3}, Row{27.7, 23.0, 3},
                         Row{25.0, 25.0, 1}})
    {
        SCOPED_TRACE(testing::Message() << "lower buccal cusps at " << r.b1 << ", " << r.b2);
        QvModel model;
        AddPointTooth(model, 16,
                      {{3, QvPoint(28.0, 2.0, 0.0)},
                       {5, QvPoint(22.0, 2.0, 0.0)},
                       {4, QvPoint(28.0, -2.0, 0.0)},
                       {6, QvPoint(22.0, -2.0, 0.0)}},
                      QvPoint(25.0, 0.0, 0.5), {QvPoint(21.0, -4.0, -0.5), QvPoint(29.0, 4.0, 6.0)});
        AddPointTooth(model, 46,
                      {{3, QvPoint(r.b1, 2.6, 0.0)},
                       {5, QvPoint(r.b1 - 5.0, 2.6, 0.0)},
                       {4, QvPoint(r.b2, -1.4, 0.0)},
                       {6, QvPoint(r.b2 - 5.0, -1.4, 0.0)}},
                      QvPoint(25.0, 0.6, -0.5), {QvPoint(18.0, -4.0, -6.0), QvPoint(32.0, 5.0, 0.5)});
        model.SortTeeth();
        QvDentalMeasure m(&model, 0);
        ASSERT_TRUE(m.ComputeTransverseRelations());
        ASSERT_EQ(m.GetTransverseRelations().count(16), 1u);
        EXPECT_EQ(m.GetTransverseRelations().at(16).m_nKind, r.kind);
        EXPECT_EQ(m.GetTransverseRelations().at(16).m_nGrade, r.kind);
    }
}

} // namespace
