// SPDX-License-Identifier: GPL-3.0-or-later
// Where the overlays put their labels: a tooth's number on its FACC curve or its crown,
// and the distance and IPR labels fanned out around the arch in arch order.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/geometry/QvPoint.h"

class QvLine;
class QvModel;
class QvTooth;

// Arch order of the overlays' maps: upper arch from 18 to 28, then lower from 48 to
// 38; a deciduous tooth sits beside the permanent one of its position, towards the
// midline in quadrants 2 and 3 and away from it in 1 and 4 (11 51, 61 21).
bool QvOverlayArchLess(int a, int b);
struct QvFdiArchOrder
{
    bool operator()(int a, int b) const { return QvOverlayArchLess(a, b); }
};

struct QvArchLabel
{
    QvPoint m_point;
    double m_value = 0.0;
    std::int32_t m_fdi = 0;
    std::int32_t m_kind = 0;
};

// ---- A tooth's number label: four corners of its square, plain labels 2 wide, others 4 ----
// On the FACC curve's middle frame, lifted to the crown's outermost point along its normal;
// the corners are untouched when the tooth has no FACC curve.
void QvPlaceLabelOnFacc(const QvTooth* tooth, QvPoint corners[4], bool plain);
// On the crown at QvFindLabelAnchor, lifted over the vertices under the square.
void QvPlaceLabelOnCrown(const QvTooth* tooth, QvPoint corners[4], bool plain);
// The crown's facial point where a label sits: the first hit of a line across the crown's
// facial half; the tooth frame's centre when the crown has no faces or the line misses.
void QvFindLabelAnchor(const QvTooth* tooth, QvPoint& anchor);
// The normalised sum of the face normals within rings of the vertex nearest p.
QvVector QvEstimateSurfaceNormal(const QvTooth* tooth, const QvPoint& p, int rings);
// Even-odd test in the XY plane.
bool QvPointInQuadXY(const QvPoint& p, const QvPoint corners[4]);
// Hits of the whole line with the listed faces in ascending line parameter (equal
// parameters once).
void QvIntersectLineWithFaces(const QvLine& line, const QvTooth* tooth, const std::vector<int>& faces,
                              std::vector<QvPoint>& out);

// ---- Labels around the arch -----------------------------------------------------------------
// One position per record, 10 units out from its point, fanned around the arch in the
// scheme's occlusal plane, else the upper jaw's frame, else the world's (model may be null).
void QvLayoutArchLabels(const QvModel* model, const std::vector<QvArchLabel>& labels, std::vector<QvPoint>& out);
// The records of both arches, upper first, each arch laid out as above.
void QvLayoutBothArches(const QvModel* model, const std::map<int, QvArchLabel, QvFdiArchOrder>& byKey,
                        std::vector<QvArchLabel>& all, std::vector<QvPoint>& positions);
