// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/measure/QvToothMovement.h"

#include <cmath>
#include <limits>

#include "core/base/QvObject.h"
#include "core/base/QvText.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvTextUtil.h"
#include "core/model/QvCrownRim.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"

namespace {

// Measures how far a tooth moves between two placements and turns the result into texts.
// QvMoveReferencePoint finds the point to follow on the tooth as modelled; QvComputeToothMovement
// centres the tooth's frame there, transforms it by both matrices and compares the two frames;
// QvToothMovementAtStep fetches those matrices from a scheme. The text functions then choose
// letters or words, some of which swap with the quadrant.
constexpr double kUpperRoot[8] = {12.1, 12.2, 14.5, 12.2, 13.1, 12.0, 11.5, 10.2};
constexpr double kLowerRoot[8] = {10.8, 12.0, 13.6, 12.5, 13.0, 11.9, 11.0, 11.9};

// The crown vertex furthest towards the root along the axis through the centre,
// projected onto that axis; false when the vertex list is empty.
bool MarginPoint(const QvToothBase& tooth, const std::vector<int>& loop, const QvPoint& centre, const QvVector& axis,
                 QvPoint& out)
{
    double best = -std::numeric_limits<double>::max();
    bool found = false;
    const auto count = static_cast<int>(tooth.m_vertices.size());
    for (int index : loop) {
        // Entries that name no vertex are skipped, so a loop made up only of such entries counts
        // as empty.
        if (index < 0 || index >= count)
            continue;
        const double t = (tooth.m_vertices[static_cast<std::size_t>(index)].m_point - centre).Dot(axis);
        // Projections can be negative, so the signed value is compared: of -3, 0.4 and 1.5 the
        // last one wins.
        if (!found || t > best) {
            best = t;
            found = true;
        }
    }
    // This is the projected point only for an axis of unit length, which is why the caller
    // normalizes it first.
    if (found)
        out = centre + axis * best;
    return found;
}

std::string Magnitude(double value, bool angle, char positive, char negative, bool positiveMeansFirst)
{
    std::string text = FormatFixed(std::fabs(value), angle ? 1 : 2);
    // Tested on the rounded text, and before the degree sign is added, so a value too small to
    // show gets no letter: a shift of 0.004 gives "0.00".
    const bool zero = text == (angle ? "0.0" : "0.00");
    if (angle) {
        static const std::string degree = Gb18030FromUtf8("°");
        text += degree;
    }
    // The letter is positive when the sign agrees with positiveMeansFirst, so -1.5 with false also
    // takes positive.
    if (!zero)
        text += (value > 0) == positiveMeansFirst ? positive : negative;
    return text;
}

} // namespace

double QvRootLength(bool upper, int position)
{
    if (position < 1 || position > 8)
        return 0.0;
    // Positions count from 1, hence the shift: upper position 3 gives 14.5.
    return (upper ? kUpperRoot : kLowerRoot)[position - 1];
}

char QvMovementGroup(int fdi)
{
    // Numbers above 50 are folded down by 40: 75 becomes 35 and gives 'A', 61 becomes 21 and gives
    // 'B'.
    const int folded = fdi > 50 ? fdi - 40 : fdi;
    const int quadrant = folded / 10;
    const int position = folded % 10;
    if (position < 1 || position > 8)
        return 0;
    if (quadrant == 1 || quadrant == 3)
        return 'A';
    if (quadrant == 2 || quadrant == 4)
        return 'B';
    return 0;
}

bool QvMoveReferencePoint(const QvToothBase& tooth, int reference, QvPoint& out)
{
    if (tooth.m_vertices.empty())
        return false;
    const QvPoint centre = tooth.GetCenter();
    if (reference == kQvMoveCrownCentre) {
        out = centre;
        return true;
    }
    // Any other reference code falls back to the centre of the tooth's frame.
    if (reference != kQvMoveResistanceCentre && reference != kQvMoveRootApex) {
        out = tooth.GetFrame()->m_centre;
        return true;
    }
    QvVector axis = tooth.GetFrame()->m_dirZ;
    axis.Normalize();
    QvPoint margin;
    // The crown rim is tried only when the boundary loop yields no usable vertex.
    if (!MarginPoint(tooth, *tooth.GetBoundaryLoop(), centre, axis, margin) &&
        !MarginPoint(tooth, CrownRim(tooth), centre, axis, margin))
        return false;
    const int fdi = tooth.GetPositionFdi();
    const int folded = fdi > 50 ? fdi - 40 : fdi;
    const double length = QvRootLength(tooth.IsUpper(), folded % 10);
    // Goes from the margin along the axis by the whole root length for the apex and two thirds of
    // it for the resistance centre, so 12.0 gives 8.0. A position outside 1 to 8 has length 0 and
    // leaves the point on the margin.
    out = margin + axis * (reference == kQvMoveRootApex ? length : 2.0 * length / 3.0);
    return true;
}

QvToothMovement QvComputeToothMovement(const QvToothBase& tooth, int reference, const QvMatrix& initial,
                                       const QvMatrix& current)
{
    QvToothMovement movement;
    QvFrame start = *tooth.GetFrame();
    // The reference point replaces the frame's centre, so the translation is that of the chosen
    // point. If there is none, only the translation is marked unknown; the rotation is still
    // computed.
    if (!QvMoveReferencePoint(tooth, reference, start.m_centre))
        movement.translationKnown = false;
    // Copied before either transform, so both frames start from the same placement; a later copy
    // would apply current on top of initial.
    QvFrame shown = start;
    start.Transform(initial);
    shown.Transform(current);
    if (movement.translationKnown)
        movement.translation = GetFrameTranslation(start, shown);
    movement.rotation = GetFrameRotation(start, shown);
    return movement;
}

bool QvToothMovementAtStep(const QvScheme& scheme, const QvToothBase& tooth, int step, int reference,
                           QvToothMovement& out)
{
    if ((tooth.m_state & kQvStateDeleted) || scheme.IsExtracted(&tooth) || scheme.IsHidden(&tooth))
        return false;
    const QvTreatStep* current = scheme.FindStep(step, &tooth);
    const QvTreatStep* initial = scheme.GetInitialStep(&tooth);
    // A missing step still answers true, with a default movement. False is kept for deleted,
    // extracted or hidden teeth, and out is then left alone.
    if (!current || !initial) {
        out = QvToothMovement();
        return true;
    }
    out = QvComputeToothMovement(tooth, reference, initial->GetJawRelativeMatrix(), current->GetJawRelativeMatrix());
    return true;
}

std::array<std::string, 6> QvMovementTexts(int fdi, const QvToothMovement& movement)
{
    // Numbers outside both groups are treated like group 'A'. The flag swaps letters: a y shift of
    // 0.5 reads "0.50L" for 11 and "0.50B" for 21.
    const bool a = QvMovementGroup(fdi) != 'B';
    const QvVector& t = movement.translation;
    const QvVector& r = movement.rotation;
    std::array<std::string, 6> texts;
    if (movement.translationKnown) {
        // The texts run z, y, x, the reverse of the vector's order, and the rotations below do the
        // same.
        texts[0] = Magnitude(t[2], false, 'I', 'E', true);
        texts[1] = Magnitude(t[1], false, 'L', 'B', a);
        texts[2] = Magnitude(t[0], false, 'M', 'D', true);
    } else {
        texts[0] = texts[1] = texts[2] = "--";
    }
    texts[3] = Magnitude(r[2], true, 'M', 'D', a);
    texts[4] = Magnitude(r[1], true, 'D', 'M', true);
    texts[5] = Magnitude(r[0], true, 'L', 'B', a);
    return texts;
}

QvTargetMovementTable QvTargetMovementTexts(const QvVector& translation, const QvVector& rotation, int fdi)
{
    static const std::string kMesial = Gb18030FromUtf8("近中"), kDistal = Gb18030FromUtf8("远中"),
                             kBuccal = Gb18030FromUtf8("颊向"), kLingual = Gb18030FromUtf8("舌向"),
                             kIntrude = Gb18030FromUtf8("压低"), kExtrude = Gb18030FromUtf8("升高");
    const int quadrant = fdi / 10;
    // Quadrants 2, 4, 6 and 8 mirror the buccal direction of the others.
    const bool mirrored = fdi >= 20 && fdi <= 89 && quadrant % 2 == 0;
    const double ty = translation[1];
    const bool buccal = mirrored ? ty > 0 : ty < 0;

    QvTargetMovementTable table;
    table.captions = {Gb18030FromUtf8("平移(mm)"), Gb18030FromUtf8("旋转(°)")};
    table.labels = {translation[0] > 0 ? kMesial : kDistal,
                    buccal ? kBuccal : kLingual,
                    translation[2] > 0 ? kIntrude : kExtrude,
                    Gb18030FromUtf8("转矩"),
                    Gb18030FromUtf8("轴倾"),
                    Gb18030FromUtf8("扭转")};
    for (int i = 0; i < 3; ++i) {
        table.values[static_cast<std::size_t>(i)] = FormatTwoDecimals(std::fabs(translation[i])) + "mm";
        // Rotations fill slots 3 to 5 and keep their sign. Their text is converted from UTF-8,
        // while the millimetre text is plain ASCII and reads the same in GB 18030.
        table.values[static_cast<std::size_t>(i + 3)] = Gb18030FromUtf8(FormatDegrees(rotation[i]));
    }
    return table;
}
