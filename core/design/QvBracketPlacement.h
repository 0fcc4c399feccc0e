// SPDX-License-Identifier: GPL-3.0-or-later
// Putting a bracket onto a crown: the crown point under a line, the surface normal
// around it, the bracket's height above the surface, the crown and bracket heights
// measured along the facial-axis curve (FACC), placement at a height on that curve,
// the seating of the bracket's base on the crown (with an optional tilt search), and
// the re-tracing of the FACC over the crown while one of its ends is dragged.
//
// Two coordinate systems meet here: the tooth mesh, its frame and its FACC are in the
// mesh's own coordinates; brackets, lines and picked points are placed, i.e. moved by
// the tooth's placement M (a 4 x 4 rigid motion). Every function takes M and says which
// system each argument is in; each construction runs in one system and crosses over
// once, so the results do not depend on M beyond the placement itself.
#pragma once

#include <cstdint>

#include "core/geometry/QvLine.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPoint.h"

class QvBSplineCurve;
class QvBracket;
class QvFrame;
class QvMesh;
class QvTooth;

// Above this distance from the crown a bracket has no valid height (convexity).
inline constexpr double kQvBracketMaxConvexity = 1.5;

// The face whose hit with the placed line lies nearest to the line's own point (the
// lower face index on a tie); root faces (tag 4) never count. ptInter receives the hit,
// placed. -1, ptInter unchanged, when the line meets no crown face or M cannot be
// inverted.
int getIntersectFaceByLine(const QvLine& line, const QvMesh& tooth, const QvMatrix& M, QvPoint& ptInter);

// The mean of the face normals around the seed face, grown ring by ring over vertices
// until a ring reaches beyond dis from seedPt (mesh coordinates); the faces around that
// last ring do not count. When no face was collected, or the normals cancel, the seed
// face's own normal. A seed face outside the mesh gives (0, 0, 0).
QvVector CalMeanNormalByMesh(const QvMesh& mesh, int seedFid, const QvPoint& seedPt, double dis);

// The distance of the frame's origin (placed) from the crown, measured along the
// frame's Z; negative when the origin lies inside the crown (within the limit). False
// when the line misses the crown (convexity unchanged) or the distance exceeds
// kQvBracketMaxConvexity (convexity still set to it).
[[nodiscard]] bool calCurrentConvexityByTooth(const QvMesh& tooth, const QvMatrix& M, const QvFrame& frame,
                                              double& convexity);

// The extent of the tooth's FACC along its tooth axis, |(E1 - E0) . Z|. False, height
// unchanged, without reference data or FACC curve.
[[nodiscard]] bool calCrownHeight(const QvTooth& tooth, double& crownHeight);

// The distance of the bracket from the lower FACC end, along the placed tooth axis: the
// crown point under the bracket's origin (along its Z) against the plane through the
// lower end. pos receives the lower end, placed. False (outputs unchanged) without
// reference data, FACC curve or bracket body, or when the bracket's line misses the
// crown.
[[nodiscard]] bool calBracketHeight(const QvTooth& tooth, const QvMatrix& M, const QvBracket& bracket,
                                    double& bracketHeight, QvPoint& pos);

// Orients the bracket to the crown at the crown point under the placed line: Z along
// the mean surface normal there (within the body's first size value), Y along the FACC
// plane's trace on the surface, pointing up the tooth axis (dirFacc: the FACC plane's
// normal, mesh coordinates); then seats it (autoAdjustBracket with bAuto). False, the
// bracket unchanged, when the line misses the crown, the bracket has no body, or the
// surface normal is parallel to dirFacc.
bool calBracketPositionByBracket(QvBracket& bracket, QvTooth& tooth, const QvMatrix& M, const QvLine& line,
                                 const QvVector& dirFacc, bool bAuto, unsigned threads = 0);

// Places the bracket on the crown where the FACC plane crosses the height height above
// the lower FACC end (along the tooth axis); of two or more crossings the one on the
// labial side by the tooth's quadrant. False, the bracket unchanged, without FACC curve,
// with fewer than three control points, when the height plane is parallel to the FACC
// plane or its line misses the crown, or when orienting fails.
bool placeBracketAtFaccHeight(QvBracket& bracket, QvTooth& tooth, const QvMatrix& M, double height, bool bAuto,
                              unsigned threads = 0);
// The first half of placeBracketAtFaccHeight: the placed line through the chosen
// crossing, along the height plane's trace on the FACC plane, and that plane's normal
// (mesh coordinates). False, outputs unchanged, when placing would fail before orienting.
[[nodiscard]] bool QvFaccHeightLine(const QvTooth& tooth, const QvMatrix& M, double height, QvLine& placed,
                                    QvVector& dirFacc);

// Half way up the crown: crownHeight is the height the table shows for the tooth (0
// when it shows none).
bool designByCrownCenterWithBracket(QvBracket& bracket, QvTooth& tooth, const QvMatrix& M, double crownHeight,
                                    bool bAuto, unsigned threads = 0);

// Seats the bracket on the crown along its own Z. bAuto false: the base vertex (a body
// vertex below the plane through the bracket's origin) that lies deepest in the crown,
// or nearest above it, ends on the surface. bAuto true: first the tilt about the
// bracket's local Y, then about its local X, is chosen from -10 to 10 degrees in
// 1-degree steps as the one leaving the smallest mean gap after seating (equal gaps: the
// lower angle), each pass seating the bracket. The crown's OBB tree comes from the
// process-wide cache (rebuilt when the crown no longer matches it) and is placed at M
// (placing a shared tree). Candidates whose lines
// meet nothing are skipped; when nothing is met the bracket stays where it was. Returns
// whether the bracket moved. threads as QvParallelFor (0: one per hardware thread); the
// result does not depend on it.
bool autoAdjustBracket(QvBracket& bracket, QvMesh& crown, const QvMatrix& M, bool bAuto, unsigned threads = 0);

// A curve over the crown from vertex a to vertex b, along the section of the mesh with
// the plane through both that holds rayDir (mesh coordinates); the section's points are
// thinned and fitted. Null when a vertex is missing, a equals b, the mesh has no edges,
// the plane is undefined (rayDir along the chord), no section holds both vertices, or
// the fit fails. The caller owns the curve.
QvBSplineCurve* tryCreateToothCurveByTooth(const QvMesh& tooth, int a, int b, const QvVector& rayDir);

// While an end of the tooth's FACC is dragged onto mouseVertex: the curve is traced
// anew from the tooth vertex nearest to the fixed end (closer than 10, the first on a
// tie) to the mouse vertex, seen along rayDir; fixedEnd and rayDir are placed. The
// tooth's FACC curve takes over the new curve. False, the curve unchanged, without
// reference data, without a start vertex, or when the trace fails.
bool updateFacc(QvTooth& tooth, const QvMatrix& M, const QvPoint& fixedEnd, int mouseVertex, const QvVector& rayDir);
