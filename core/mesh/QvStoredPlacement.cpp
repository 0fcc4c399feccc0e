// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/mesh/QvStoredPlacement.h"

#include <cmath>
#include <istream>

#include "core/geometry/QvFrame.h"
#include "core/geometry/QvMatrix.h"

namespace {

constexpr double kMinScale = 0.125;
constexpr double kMaxScale = 8.0;
constexpr double kMaxSkew = 0.2;
constexpr double kAxisLengthTolerance = 0.1;
constexpr double kLastRowTolerance = 1e-6;

bool IsTurnAndScale(const QvMatrix& m)
{
    double length[3];
    for (int c = 0; c < 3; ++c)
    {
        length[c] = std::sqrt(m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
        if (!(length[c] >= kMinScale && length[c] <= kMaxScale))
            return false;
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
        {
            const double dot = m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b];
            if (std::fabs(dot) > kMaxSkew * length[a] * length[b])
                return false;
        }
    return true;
}

bool IsStoredAxis(const QvVector& v)
{
    const double x = v.m_coord[0], y = v.m_coord[1], z = v.m_coord[2];
    if (x == 0.0 && y == 0.0 && z == 0.0)
        return true;
    // Squared components first: a huge one makes the length infinite, NaN stays NaN.
    return std::fabs(std::sqrt(x * x + y * y + z * z) - 1.0) <= kAxisLengthTolerance;
}

} // namespace

bool QvIsStoredPlacement(const QvMatrix& m)
{
    const int rows = m.Rows(), cols = m.Cols();
    for (int i = 0; i < rows * cols; ++i)
        if (!(std::fabs(m.m_pData[i]) <= kQvMaxPlacementTranslation))
            return false;
    if (rows >= 3 && cols >= 3 && !IsTurnAndScale(m))
        return false;
    if (rows == 4 && cols == 4)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(m[3][c] - (c == 3 ? 1.0 : 0.0)) > kLastRowTolerance)
                return false;
    return true;
}

bool QvIsStoredFrame(const QvFrame& frame)
{
    const double* o = frame.m_centre.m_coord;
    return QvIsStoredPoint(o[0], o[1], o[2]) && IsStoredAxis(frame.m_dirX) && IsStoredAxis(frame.m_dirY) &&
           IsStoredAxis(frame.m_dirZ);
}

bool QvReadStoredPlacement(std::istream& is, QvMatrix& out)
{
    QvMatrix m;
    if (!m.Read(is))
        return false;
    if (!QvIsStoredPlacement(m))
    {
        is.setstate(std::ios::failbit);
        return false;
    }
    out = m;
    return true;
}

bool QvReadStoredFrame(std::istream& is, QvFrame& out)
{
    QvFrame f;
    if (!f.Read(is))
        return false;
    if (!QvIsStoredFrame(f))
    {
        is.setstate(std::ios::failbit);
        return false;
    }
    out = f;
    return true;
}
