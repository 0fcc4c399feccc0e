// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/measure/QvRevisionMovementTable.h"

#include <cmath>

#include "core/geometry/QvTextUtil.h"
#include "core/measure/QvToothMovement.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"

namespace {

// The numbers whose buccal side lies along +y of the tooth's own axes: the upper left
// and, their axes being mirrored, the lower right quadrants, permanent and deciduous.
bool BuccalAlongPlusY(int fdi)
{
    const int tens = fdi / 10;
    // The tens digit picks the side: 28 gives 2 and 45 gives 4, both true, while 11 gives 1. The
    // range test matters because 0 to 9 have the tens digit 0, which is even too.
    return fdi >= 20 && fdi <= 89 && tens % 2 == 0;
}

std::string Millimetres(double value) { return FormatTwoDecimals(std::fabs(value)) + "mm"; }

} // namespace

QvMovementTableColumns QvRevisionMovementTable(const QvVector& translation, const QvVector& rotation, int fdi)
{
    const double x = translation[0];
    const double y = translation[1];
    const double z = translation[2];
    // A y of exactly 0 is not buccal for any number, so an unmoved tooth gets the second word of
    // each direction pair.
    const bool buccal = BuccalAlongPlusY(fdi) ? y > 0.0 : y < 0.0;
    QvMovementTableColumns columns;
    columns[0] = {"平移(mm)", "旋转(°)"};
    columns[1] = {x > 0.0 ? "近中" : "远中", buccal ? "颊向" : "舌向", z > 0.0 ? "压低" : "升高", "转矩", "轴倾", "扭转"};
    columns[2] = {Millimetres(x), Millimetres(y), Millimetres(z),
                  FormatDegrees(rotation[0]), FormatDegrees(rotation[1]), FormatDegrees(rotation[2])};
    return columns;
}

QvMovementTableColumns QvRevisionMovementTableOf(const QvScheme& scheme, const QvTreatStep* step)
{
    const QvToothBase* tooth = step ? step->m_pTooth : nullptr;
    const QvTreatStep* initial = tooth ? scheme.GetInitialStep(tooth) : nullptr;
    if (!initial)
        return QvRevisionMovementTable(QvVector(), QvVector(), tooth ? tooth->GetPositionFdi() : 0);
    // Takes the matrices of the two steps as they are, whereas QvToothMovementAtStep uses the
    // jaw-relative ones, so the two need not give the same figures.
    const QvToothMovement movement =
        QvComputeToothMovement(*tooth, kQvMoveCrownCentre, initial->m_matrix, step->m_matrix);
    return QvRevisionMovementTable(movement.translation, movement.rotation, tooth->GetPositionFdi());
}
