// SPDX-License-Identifier: GPL-3.0-or-later
// What the cross-section pane computes: the order of teeth along the arch, the guide
// curve over the upper arch, the section frame at a curve parameter, the coloured
// outlines where the section plane cuts the teeth near the section point, and the
// reduction of collinear outline points. Plain functions over the core, tested
// without a window.
#pragma once

#include "core/base/QvColor.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvPlane.h"
#include "core/geometry/QvPoint.h"

#include <memory>
#include <vector>

class QvBSplineCurve;
class QvTransform;
class QvModel;
class QvViewDrawInfo;

inline const QvColor kSectionUpperColor(192, 89, 146);
inline const QvColor kSectionLowerColor(101, 150, 106);
inline const QvColor kSectionPlaneColor(255, 255, 150);
// Teeth whose box centre lies this far or further from the section point are not cut.
inline constexpr double kSectionReach = 25.0;

// True when the tooth numbered a comes before b along the arch: 18 to 11, 21 to 28,
// 48 to 41, 31 to 38; at equal positions the permanent tooth first in quadrants 1
// and 4, the deciduous tooth first in 2 and 3.
bool CompareToothArchOrder(int fdiA, int fdiB);

// The guide curve over the upper arch (the caller owns it), null when none can be
// built: the arch-curve command when every upper tooth has a mid curve, else a fit
// through the teeth's centres that stand on the convex hull of the arch.
std::unique_ptr<QvBSplineCurve> CreateSectionGuideCurve(QvModel& model);
// The points the fallback fits: the upper teeth's frame origins projected onto the
// upper jaw's occlusal plane, those on the arch's convex hull, in hull order.
std::vector<QvPoint> SectionHullPoints(QvModel& model);

// Origin K(t), X the jaw's up axis, Y the curve's tangent K'(t) (not made orthogonal
// to X), Z = X x Y. False, out unchanged, for a curve that cannot be evaluated.
bool SectionFrameAt(const QvBSplineCurve& curve, double t, const QvVector& jawUp, QvFrame& out);
// The upper jaw's Z axis, (0, 0, 1) without an upper jaw.
QvVector SectionJawUp(const QvModel& model);

struct SectionOutline {
    std::vector<QvPoint> points;
    QvColor color;
    bool upper = true;
    int fdi = 0; // the tooth cut
};

// Every cut of the plane with a shown, undeleted tooth near point p, upper teeth
// first, each in world space where the view draws the tooth. A tooth qualifies when
// the plane (in the tooth's own coordinates) passes within half its box diagonal of
// its box centre and the placed box centre lies closer than 25 mm to p. drawInfo
// may be null: every tooth then stands at its modelled place.
void SectionOutlines(const QvModel& model, const QvViewDrawInfo* drawInfo, const QvPlane& plane, const QvPoint& p,
                     std::vector<SectionOutline>& out);

// Removes the inner points of straight runs (directions equal or opposite within
// 1e-7 per component); outlines of two points or fewer stay.
void ProcessPolyline(std::vector<QvPoint>& points);

// The translucent plane drawn at the section: 30 along the frame's Z by 40 along its
// X, centred on its origin. Corners o, o + u, o + u + v, o + v.
void SectionPlaneQuad(const QvFrame& frame, QvPoint& origin, QvVector& u, QvVector& v);

// Re-orients a view's navigation by the rigid motion carrying frame g onto the view's
// own frame (origin -t, axes the inverse rotation's images of X and Y): the rotation
// becomes R x T and the translation t - (inverse(T) o - o). Nothing changes when the
// rotation cannot be inverted. Nothing in the application turns a view this way yet.
void SectionViewLookAt(QvTransform& view, const QvFrame& g);
