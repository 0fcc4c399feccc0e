// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/mesh/QvStoredPlacement.h"

#include <algorithm>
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
// A frame this close to orthonormal is one the program computed; its drags stray from a
// rotation by as little.
constexpr double kOrthonormalRounding = 1e-12;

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

bool IsZeroAxis(const QvVector& v) { return v.m_coord[0] == 0.0 && v.m_coord[1] == 0.0 && v.m_coord[2] == 0.0; }

double Length(const QvVector& v)
{
    const double x = v.m_coord[0], y = v.m_coord[1], z = v.m_coord[2];
    return std::sqrt(x * x + y * y + z * z);
}

bool IsStoredAxis(const QvVector& v)
{
    if (IsZeroAxis(v))
        return true;
    // Squared components first: a huge one makes the length infinite, NaN stays NaN.
    return std::fabs(Length(v) - 1.0) <= kAxisLengthTolerance;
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

bool QvIsStoredMotion(const QvMatrix& m)
{
    if (m.Rows() != 4 || m.Cols() != 4 || !QvIsStoredPlacement(m))
        return false;
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b)
        {
            const double dot = m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b];
            if (!(std::fabs(dot - (a == b ? 1.0 : 0.0)) <= kQvTurnTolerance))
                return false;
        }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return det > 0.0;
}

bool QvIsStoredFrame(const QvFrame& frame)
{
    const double* o = frame.m_centre.m_coord;
    const QvVector* axes[3] = {&frame.m_dirX, &frame.m_dirY, &frame.m_dirZ};
    if (!QvIsStoredPoint(o[0], o[1], o[2]))
        return false;
    int unset = 0;
    for (const QvVector* axis : axes)
    {
        if (!IsStoredAxis(*axis))
            return false;
        unset += IsZeroAxis(*axis) ? 1 : 0;
    }
    if (unset == 3)
        return true;
    // A set frame has all three axes, Z made perpendicular to X and Y (their cross
    // product), and X and Y apart as the turn of an attachment is.
    if (unset != 0)
        return false;
    const auto cosine = [](const QvVector& a, const QvVector& b) {
        const double dot = a.m_coord[0] * b.m_coord[0] + a.m_coord[1] * b.m_coord[1] + a.m_coord[2] * b.m_coord[2];
        return std::fabs(dot) / (Length(a) * Length(b));
    };
    return cosine(frame.m_dirX, frame.m_dirZ) <= kQvTurnTolerance &&
           cosine(frame.m_dirY, frame.m_dirZ) <= kQvTurnTolerance && cosine(frame.m_dirX, frame.m_dirY) <= kMaxSkew;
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
    // Every editor inverts the axes as they stand: what the checks let through loosely is
    // made the rotation they mean, so a move about the frame stays one the reader accepts.
    QvOrthonormalizeFrame(f);
    out = f;
    return true;
}

namespace {

double Det3(const double a[3][3])
{
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

} // namespace

QvMatrix QvNearestMotion(const QvMatrix& m)
{
    if (m.Rows() != 4 || m.Cols() != 4)
        return m;
    double x[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            x[r][c] = m[r][c];
            if (!std::isfinite(x[r][c]))
                return m;
        }
    if (!(Det3(x) > 0.0))
        return m;
    // Newton's iteration for the polar factor, X <- (X + X^-T) / 2: from a turn 1e-4 off
    // it settles in three rounds; a badly scaled block takes a few more.
    for (int round = 0; round < 40; ++round)
    {
        const double det = Det3(x);
        if (!(det > 0.0) || !std::isfinite(det))
            return m;
        // X^-T is the cofactor matrix over the determinant.
        double next[3][3];
        double change = 0.0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                const double cofactor = x[r1][c1] * x[r2][c2] - x[r1][c2] * x[r2][c1];
                next[r][c] = 0.5 * (x[r][c] + cofactor / det);
                change = std::max(change, std::fabs(next[r][c] - x[r][c]));
            }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                x[r][c] = next[r][c];
        if (change <= 1e-15)
            break;
    }
    QvMatrix out(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = x[r][c];
    return out;
}

void QvOrthonormalizeFrame(QvFrame& frame)
{
    if (!frame.IsValid())
        return;
    // What the program wrote is orthonormal to rounding: it keeps its bits, so a case
    // written again unchanged is the same file.
    const QvVector& x = frame.m_dirX;
    const QvVector& y = frame.m_dirY;
    const QvVector& z = frame.m_dirZ;
    const auto near = [](double value, double expected) { return std::fabs(value - expected) <= kOrthonormalRounding; };
    if (near(x.Dot(x), 1.0) && near(y.Dot(y), 1.0) && near(z.Dot(z), 1.0) && near(x.Dot(y), 0.0) &&
        near(x.Dot(z), 0.0) && near(y.Dot(z), 0.0) && x.Cross(y).Dot(z) > 0.0)
        return;
    frame.m_dirX.Normalize();
    frame.m_dirZ = frame.m_dirX.Cross(frame.m_dirY);
    frame.m_dirZ.Normalize();
    frame.m_dirY = frame.m_dirZ.Cross(frame.m_dirX);
    frame.m_dirY.Normalize();
}
