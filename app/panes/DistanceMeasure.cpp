// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/DistanceMeasure.h"

#include "core/base/QvEntity.h"
#include "core/geometry/QvTextUtil.h"
#include "core/mesh/QvMeshElements.h"
#include "core/model/QvModel.h"
#include "core/render/QvViewDrawInfo.h"

#include <cmath>

// Holds the arithmetic and the selection rules of the point-distance measurement, apart from any
// widget. A picked vertex is first moved to its drawn position here, Click stores it,
// DistanceClickOutcome judges the stored pair, and the label functions turn the pair's window
// positions into an angle, an anchor and an offset. The selection keeps bare vertex pointers, so
// it must be reset before the model goes.
QvPoint DrawnVertexPosition(const QvModel* model, const QvViewDrawInfo* drawInfo, const QvVertex* vertex,
                            const void** meshOut)
{
    if (meshOut)
        *meshOut = nullptr;
    if (!vertex)
        return QvPoint();
    QvPoint position = vertex->m_point;
    QvEntity* mesh = model ? model->FindMeshOfVertex(vertex) : nullptr;
    if (meshOut)
        *meshOut = mesh;
    if (!mesh || !mesh->IsKindOf(kQvTypeMesh) || !drawInfo)
        return position;
    // A copy: the pane must not hold an entry of the view's live table.
    const QvViewDrawInfo info(*drawInfo);
    if (const QvViewDrawInfo::Entry* placement = info.FindEntityMatrix(mesh, false))
        position = placement->second * position;
    return position;
}

void DistanceSelection::Click(const QvVertex* hovered, const QvPoint& drawn)
{
    if (!hovered)
        return;
    if (!vertex[0]) {
        vertex[0] = hovered;
        point[0] = drawn;
    } else if (vertex[1] && vertex[1] != vertex[0]) {
        // A third click starts over; clearing the second vertex makes HasPair false until the next
        // pick.
        vertex[0] = hovered;
        point[0] = drawn;
        vertex[1] = nullptr;
    } else {
        // Also reached when both entries hold the same vertex, so clicking A, A, B ends with the
        // pair A and B.
        vertex[1] = hovered;
        point[1] = drawn;
    }
}

DistanceOutcome DistanceClickOutcome(const DistanceSelection& selection, bool clickHitSomething)
{
    if (!selection.HasPair())
        return DistanceOutcome::kNoPair;
    // Comparing the text ties the limit to what the user would read: 0.004 mm counts as no
    // distance.
    if (DistanceText(selection.point[0], selection.point[1]) == "0.00mm")
        return clickHitSomething ? DistanceOutcome::kTooShortAlert : DistanceOutcome::kTooShortSilent;
    return DistanceOutcome::kShowPair;
}

std::string DistanceText(const QvPoint& a, const QvPoint& b) { return FormatTwoDecimals(a.Distance(b)) + "mm"; }

double DistanceLabelAngle(const QvGDIPoint& w0, const QvGDIPoint& w1)
{
    QvVector s(double(w1.x) - double(w0.x), double(w1.y) - double(w0.y), 0.0);
    s.Normalize();
    const double radians = QvVector(0.0, 1.0, 0.0).SignedAngle(s, QvVector(0.0, 0.0, -1.0));
    double degrees = radians * 180.0 / 3.14159265359;
    if (degrees >= 360.0)
        degrees -= 360.0;
    if (degrees < 0.0)
        degrees += 360.0;
    return degrees;
}

bool DistanceLabelAtSecond(const QvGDIPoint& w0, const QvGDIPoint& w1)
{
    // Window y grows upwards here, so w0 = (10, 40) and w1 = (30, 90) choose the second point.
    return w0.y < w1.y || (w0.y == w1.y && w0.x < w1.x);
}

DistanceLabelOffset DistanceLabelOffsetFor(double b)
{
    DistanceLabelOffset offset;
    // Near-horizontal pairs lift the label most and near-vertical ones least. The bounds differ:
    // 120 is included, 240 and 300 are not, and exactly 0 falls through to 1.0.
    if (b > 60.0 && b <= 120.0)
        offset.up = 1.5;
    else if (b > 240.0 && b < 300.0)
        offset.up = 1.5;
    else if (b > 165.0 && b < 195.0)
        offset.up = 0.5;
    else if (b > 1e-7 && b < 15.0)
        offset.up = 0.5;
    else if (b > 345.0)
        offset.up = 0.5;
    else
        offset.up = 1.0;
    // The label moves left when the line rises to the right, whichever end was picked first. An
    // angle of 45 gives up 1.0 and side -4.5; 100 gives up 1.5 and side 0.5.
    offset.side = (b > 1e-7 && b < 90.0) || (b > 180.0 && b < 270.0) ? -4.5 : 0.5;
    return offset;
}

QvPoint DistanceLabelPosition(const QvPoint& anchor, double angle, const QvVector& ey, const QvVector& ex)
{
    const DistanceLabelOffset offset = DistanceLabelOffsetFor(angle);
    return anchor + ey * offset.up + ex * offset.side;
}
