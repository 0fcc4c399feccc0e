// SPDX-License-Identifier: GPL-3.0-or-later
// What the point-distance pane computes: the drawn position of a picked vertex, the
// two-click selection, the distance text and where its label goes beside the line.
// Plain functions and a small state record, tested without a window.
#pragma once

#include "core/geometry/QvGDI.h"
#include "core/geometry/QvPoint.h"

#include <string>

class QvModel;
class QvVertex;
class QvViewDrawInfo;

// The vertex as the view draws it: its mesh's placement in the view applied to its
// stored position. A vertex of no mesh of the model, or of a mesh the view does not
// place, keeps its stored position. mesh receives the vertex's mesh (null for none).
QvPoint DrawnVertexPosition(const QvModel* model, const QvViewDrawInfo* drawInfo, const QvVertex* vertex,
                            const void** mesh = nullptr);

// The two picked vertices with their drawn positions.
struct DistanceSelection {
    const QvVertex* vertex[2] = {nullptr, nullptr};
    QvPoint point[2];

    // A click on a hovered vertex (null: nothing hovered, nothing changes): the first
    // when none; a new pair when both are set and differ; else the second.
    void Click(const QvVertex* hovered, const QvPoint& drawn);
    bool HasPair() const { return vertex[0] && vertex[1]; }
};

// What a click leaves once the selection took it: no pair (label and line hidden);
// the pair's label and line; a pair coinciding at display precision, which shows the
// alert when the click hit the model and otherwise nothing, label and line unchanged.
enum class DistanceOutcome { kNoPair, kShowPair, kTooShortAlert, kTooShortSilent };
DistanceOutcome DistanceClickOutcome(const DistanceSelection& selection, bool clickHitSomething);

// Two decimals ("-0.00" shown as "0.00") followed by "mm".
std::string DistanceText(const QvPoint& a, const QvPoint& b);
inline const char* const kDistanceTooShortMessage = "请选择两个不同的点测量";

// The on-screen direction of the pair, w0 to w1 (window pixels, y up), as the angle
// in degrees in [0, 360) from straight up, clockwise: 90 points right.
double DistanceLabelAngle(const QvGDIPoint& w0, const QvGDIPoint& w1);
// The label stands at the upper point of the pair (the second on a tie when it is
// further right): true for the second.
bool DistanceLabelAtSecond(const QvGDIPoint& w0, const QvGDIPoint& w1);
// Offset of the label from its anchor, in mm: up along the screen's up axis, and
// sideways along its right axis (negative: to the left).
struct DistanceLabelOffset {
    double up = 0.0;
    double side = 0.0;
};
DistanceLabelOffset DistanceLabelOffsetFor(double angle);
// anchor + up * ey + side * ex, with ey and ex the screen's up and right in world space.
QvPoint DistanceLabelPosition(const QvPoint& anchor, double angle, const QvVector& ey, const QvVector& ex);
