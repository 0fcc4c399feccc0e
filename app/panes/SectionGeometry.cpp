// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/SectionGeometry.h"

#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvPolyline.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/scheme/QvCreateArchCurveCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Turns the upper teeth and the upper jaw's frame into a guide curve, and a place on that curve
// into the outlines cut there. SectionFrameAt makes a frame from a curve parameter;
// SectionOutlines takes a plane and a point from its caller and cuts the teeth near them. No state
// is kept between calls. Failure shows as null, false, an empty list or an unchanged view, so
// callers must check before using a result.
std::vector<QvTooth*> UpperTeeth(const QvModel& model)
{
    std::vector<QvTooth*> teeth;
    for (QvEntity* entity : model.m_teeth)
        if (auto* tooth = static_cast<QvTooth*>(entity); tooth->IsUpper())
            teeth.push_back(tooth);
    return teeth;
}

// Without an upper jaw the world XY plane stands in, so projection still has a plane to work with.
QvPlane UpperOcclusalPlane(const QvModel& model)
{
    const QvJaw* jaw = model.GetJaw(true);
    if (!jaw)
        return QvPlane(QvPoint(0, 0, 0), QvVector(0, 0, 1));
    return QvPlane(jaw->GetFrame()->m_centre, jaw->GetFrame()->m_dirZ);
}

// Keeps only the upper-left 3 x 3 part, so a fourth row or column cannot enter the rotation
// products. A smaller matrix gives the identity.
QvMatrix Block3(const QvMatrix& m)
{
    QvMatrix out(3, 3);
    out.SetIdentity();
    if (m.Rows() >= 3 && m.Cols() >= 3)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[i][j] = m[i][j];
    return out;
}

// Compares component by component, so both vectors must already have unit length: (2, 0, 0) and
// (1, 0, 0) count as different.
bool SameDirection(const QvVector& a, const QvVector& b)
{
    for (int k = 0; k < 3; ++k)
        if (std::fabs(a[k] - b[k]) > 1e-7)
            return false;
    return true;
}

} // namespace

bool CompareToothArchOrder(int fa, int fb)
{
    const int qa = fa / 10;
    const int qb = fb / 10;
    // Deciduous quadrants 5 to 8 fold onto 1 to 4, so both dentitions share one order: 55 gives 5
    // - 4 = 1.
    const int ga = fa >= 50 ? qa - 4 : qa;
    const int gb = fb >= 50 ? qb - 4 : qb;
    if (qa == qb || std::abs(qa - qb) == 4) {
        const int ra = fa % 10;
        const int rb = fb % 10;
        const bool descending = ga % 3 == 1; // quadrants 1 and 4 run towards the midline
        // 11 precedes 51 because 1 < 5, and 61 precedes 21 because 6 > 2. Equal numbers give false
        // both ways, as std::stable_sort requires.
        if (ra == rb)
            return descending ? qa < qb : qa > qb;
        return descending ? ra > rb : ra < rb;
    }
    // Different quadrants rank 1, 2, 4, 3: 2 yields only to 1, and 4 precedes only 3.
    switch (ga) {
    case 1:
        return true;
    case 3:
        return false;
    case 2:
        return gb != 1;
    default:
        return gb == 3;
    }
}

QvVector SectionJawUp(const QvModel& model)
{
    const QvJaw* jaw = model.GetJaw(true);
    return jaw ? jaw->GetFrame()->m_dirZ : QvVector(0, 0, 1);
}

std::vector<QvPoint> SectionHullPoints(QvModel& model)
{
    std::vector<QvTooth*> teeth = UpperTeeth(model);
    std::stable_sort(teeth.begin(), teeth.end(),
                     [](const QvTooth* a, const QvTooth* b) { return CompareToothArchOrder(a->GetFdi(), b->GetFdi()); });
    std::reverse(teeth.begin(), teeth.end());
    const QvPlane plane = UpperOcclusalPlane(model);
    const QvJaw* jaw = model.GetJaw(true);
    const QvFrame world(QvPoint(0, 0, 0), QvVector(1, 0, 0), QvVector(0, 1, 0));
    std::unique_ptr<QvMatrix> toJaw(jaw ? jaw->GetFrame()->GetTransformTo(world) : nullptr);
    // The two lists run in step: the hull is found on jaw coordinates, and its indices then pick
    // the matching projected points in world space.
    std::vector<QvPoint> projected;
    std::vector<QvPoint> inJaw;
    for (const QvTooth* tooth : teeth) {
        const QvPoint c = tooth->GetFrame()->m_centre;
        projected.push_back(plane.ProjectPoint(c));
        inJaw.push_back(toJaw ? *toJaw * c : c);
    }
    std::vector<int> hull;
    if (!QvPolyline(inJaw).ConvexHull(hull))
        return {};
    std::vector<QvPoint> out;
    for (int i : hull)
        if (i >= 0 && std::size_t(i) < projected.size())
            out.push_back(projected[std::size_t(i)]);
    return out;
}

std::unique_ptr<QvBSplineCurve> CreateSectionGuideCurve(QvModel& model)
{
    const std::vector<QvTooth*> teeth = UpperTeeth(model);
    const bool midCurves = std::all_of(teeth.begin(), teeth.end(), [](const QvTooth* tooth) {
        return tooth->GetToothRef() && tooth->GetToothRef()->HasMidCurve();
    });
    // std::all_of is true for an empty list, so this test must come before the branch on
    // midCurves.
    if (teeth.empty())
        return nullptr;
    if (midCurves) {
        QvCreateArchCurveCommand command(1, &model, UpperOcclusalPlane(model));
        command.SetFlag(true);
        // A failed command ends the attempt; the hull fit is not tried in its place.
        if (!command.Execute())
            return nullptr;
        return std::make_unique<QvBSplineCurve>(*command.GetCurve());
    }
    const std::vector<QvPoint> points = SectionHullPoints(model);
    if (points.size() < 2)
        return nullptr;
    return std::unique_ptr<QvBSplineCurve>(QvBSplineCurve::Fit(points, {}, false, 0.001));
}

bool SectionFrameAt(const QvBSplineCurve& curve, double t, const QvVector& jawUp, QvFrame& out)
{
    QvPoint c;
    // One slot is enough because only the first derivative is requested.
    QvVector d[1];
    if (!curve.EvaluateDerivatives(1, c, d, t))
        return false;
    out = QvFrame(c, jawUp, d[0]);
    return true;
}

void SectionOutlines(const QvModel& model, const QvViewDrawInfo* drawInfo, const QvPlane& plane, const QvPoint& p,
                     std::vector<SectionOutline>& out)
{
    std::vector<SectionOutline> upper;
    std::vector<SectionOutline> lower;
    for (QvEntity* entity : model.m_teeth) {
        auto* tooth = static_cast<QvTooth*>(entity);
        if (!(tooth->m_state & kQvStateShown) || (tooth->m_state & kQvStateDeleted))
            continue;
        QvMatrix placement = QvIdentity4();
        if (drawInfo)
            if (const QvViewDrawInfo::Entry* entry = drawInfo->FindEntityMatrix(tooth, false))
                placement = entry->second;
        QvMatrix inverse = placement;
        if (!inverse.Invert())
            continue;
        // The plane is carried into the tooth's coordinates, so the mesh is cut where it was
        // modelled and only the resulting points are placed. This is why a placement without an
        // inverse skips the tooth.
        QvPlane local = plane;
        local.Transform(inverse);
        const QvPoint centre = tooth->m_bbox.GetCentre();
        // Half the diagonal is the radius of a sphere around the box, so a plane that far away
        // cannot pass through it. A 6 x 6 x 3 box has diagonal 9 and half 4.5, so a plane 5 away
        // skips the tooth.
        const double half = tooth->m_bbox.GetDiagonal() / 2.0;
        // The plane in the tooth's own coordinates, the distance where the tooth is drawn.
        if (std::fabs(local.Distance(centre, true)) >= half || p.Distance(placement * centre) >= kSectionReach)
            continue;
        std::vector<std::vector<QvSectionPoint>> sections;
        tooth->IntersectPlane(local, sections);
        const bool isUpper = tooth->IsUpper();
        for (const std::vector<QvSectionPoint>& section : sections) {
            SectionOutline outline;
            outline.upper = isUpper;
            outline.fdi = tooth->GetFdi();
            outline.color = isUpper ? kSectionUpperColor : kSectionLowerColor;
            outline.points.reserve(section.size());
            for (const QvSectionPoint& point : section)
                outline.points.push_back(placement * point.m_point);
            (isUpper ? upper : lower).push_back(std::move(outline));
        }
    }
    // The outlines are appended; whatever out already held stays in front.
    for (SectionOutline& o : upper)
        out.push_back(std::move(o));
    for (SectionOutline& o : lower)
        out.push_back(std::move(o));
}

void ProcessPolyline(std::vector<QvPoint>& points)
{
    const std::size_t n = points.size();
    if (n <= 2)
        return;
    QvVector direction = points[1] - points[0];
    direction.Normalize();
    std::vector<std::size_t> marked;
    for (std::size_t i = 2; i < n; ++i) {
        QvVector d = points[i] - points[i - 1];
        d.Normalize();
        // The direction stays that of the run's first segment, so slight bends cannot add up
        // unnoticed. For (0, 0, 0), (1, 0, 0), (2, 0, 0), (2, 1, 0) index 1 is marked, then the
        // turn starts a new run.
        if (SameDirection(d, direction) || SameDirection(d * -1.0, direction))
            marked.push_back(i - 1);
        else
            direction = d;
    }
    // Erasing from the back keeps the smaller indices valid. The first and last points are never
    // marked.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it)
        points.erase(points.begin() + std::ptrdiff_t(*it));
}

void SectionPlaneQuad(const QvFrame& frame, QvPoint& origin, QvVector& u, QvVector& v)
{
    origin = frame.m_centre - frame.m_dirZ * 15.0 - frame.m_dirX * 20.0;
    u = frame.m_dirZ * 30.0;
    v = frame.m_dirX * 40.0;
}

void SectionViewLookAt(QvTransform& view, const QvFrame& g)
{
    const QvMatrix r = Block3(view.m_rotation);
    QvMatrix rInverse = r;
    if (!rInverse.Invert())
        return;
    const QvVector t = view.m_translation;
    const QvVector o = t * -1.0;
    const QvFrame viewFrame(QvPoint() + o, rInverse * QvVector(1, 0, 0), rInverse * QvVector(0, 1, 0));
    const QvTransform motion = g.GetRigidTransformTo(viewFrame);
    const QvMatrix turn = Block3(motion.m_rotation);
    // Both inversions are checked before the view is written, so a failure cannot leave it half
    // changed.
    QvMatrix turnInverse = turn;
    if (!turnInverse.Invert())
        return;
    view.m_rotation = r * turn;
    // As o is -t, this equals turnInverse * t: a turn of +90 degrees about Z takes t = (1, 0, 0)
    // to (0, -1, 0).
    view.m_translation = t - (turnInverse * o - o);
}
