// SPDX-License-Identifier: GPL-3.0-or-later
// Jaw-level measures: midlines, curve of Spee, Bolton, incisor overlaps, canine,
// transverse and molar relations, arch widths, aesthetic and incisor measures.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/geometry/QvBBox.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPlane.h"
#include "core/measure/QvCepMeasure.h"
#include "core/measure/QvDentalMeasure.h"
#include "core/model/QvJaw.h"
#include "core/model/QvJawRef.h"
#include "core/model/QvModel.h"
#include "core/model/QvRefPlane.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/scheme/QvTreatStep.h"

namespace {

// Combines placed points, boxes and axes of single teeth into measures of the whole bite and
// stores them under a tooth, side or jaw key. The pattern is to fetch teeth through Found, take
// their points at the current step, measure along a reference line or plane, and let a small
// classifier turn the number into status and kind. A missing tooth typically skips one entry,
// while a missing middle plane or jaw frame ends most of the methods that need it. Bolton ratios
// rest on the crown sizes in m_toothMeasures, and the overlap measures share one lower anterior
// plane.
bool MiddlePlane(const QvModel* model, QvFrame& frame, double& value)
{
    const QvJawRef* ref = model ? model->GetJawRef() : nullptr;
    return ref && ref->GetMiddlePlane(frame, value);
}

// The frame is copied out, and only when it is valid; on false the caller's frame is unchanged.
bool ValidJawFrame(const QvModel* model, bool upper, QvFrame& out)
{
    const QvJaw* jaw = model ? model->GetJaw(upper) : nullptr;
    if (!jaw || !jaw->GetFrame()->IsValid())
        return false;
    out = *jaw->GetFrame();
    return true;
}

// Turns an absent tooth into null, so one null test covers both cases. Teeth extracted by the
// scheme still come through and need IsToothExcluded or a helper that calls it.
QvTooth* Found(const QvModel* model, int position)
{
    QvTooth* tooth = model ? model->FindToothAtPosition(position) : nullptr;
    return QvDentalMeasure::IsToothAbsent(tooth) ? nullptr : tooth;
}

QvPoint Mid(const QvPoint& a, const QvPoint& b)
{
    return a + (b - a) * 0.5;
}

// The point between the two central incisors of a jaw (key 0 upper, 1 lower) at a
// step; false when either is missing or has no incisal point.
bool CentralIncisalMid(const QvDentalMeasure& m, const QvModel* model, int step, int key, QvPoint& out)
{
    // The first index is the jaw key, the second picks one of its two central incisors.
    static const int teeth[2][2] = {{11, 21}, {31, 41}};
    QvTooth* a = Found(model, teeth[key][0]);
    QvTooth* b = Found(model, teeth[key][1]);
    QvPoint pa, pb;
    if (!a || !b || !m.GetIncisalPoint(step, a, pa) || !m.GetIncisalPoint(step, b, pb))
        return false;
    out = Mid(pa, pb);
    return true;
}

// Rounding can push the cosine of two parallel unit vectors slightly past 1, where acos gives no
// number; the clamp prevents that. 0.5 gives 60 degrees.
double AcosDegrees(double c)
{
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kQvPi;
}

} // namespace

// ---- Midlines and Spee ------------------------------------------------------------------

void QvDentalMeasure::ClassifyMidline(double signedDistance, QvMidlineDeviation& entry)
{
    // The stored deviation is the magnitude; the direction survives only in m_nSide.
    const double d = std::fabs(signedDistance);
    entry.m_dDeviation = d;
    if (d <= 0.5)
    {
        entry.m_nStatus = entry.m_nSide = 1;
        return;
    }
    entry.m_nStatus = 2;
    // The magnitude is above 0.5 here, so this amounts to a test of the sign: 0.8 gives side 2 and
    // -0.8 gives side 3. A value of exactly 0.5 has already been taken as centred.
    entry.m_nSide = signedDistance > 0.5 ? 2 : 3;
}

// True means the reference planes were there, not that an entry was stored; a jaw without both
// incisal points is passed over and the other one still measured.
bool QvDentalMeasure::ComputeMidlines()
{
    QvFrame mid, lowerJaw;
    double value = 0.0;
    if (!MiddlePlane(m_pModel, mid, value) || !ValidJawFrame(m_pModel, false, lowerJaw))
        return false;
    // The frame's z serves as the normal of the middle plane.
    const QvPlane s(mid.m_centre, mid.m_dirZ);
    // The lower jaw's y gives the sign for both jaws, so the sides of the upper and the lower
    // entry can be compared.
    const QvVector l = lowerJaw.m_dirY;
    for (int key = 0; key < 2; ++key)
    {
        QvMidlineDeviation entry;
        if (!CentralIncisalMid(*this, m_pModel, m_nStep, key, entry.m_contactPoint))
            continue;
        entry.m_projection = s.ProjectPoint(entry.m_contactPoint);
        const double d = entry.m_contactPoint.Distance(entry.m_projection);
        // The distance itself has no sign; it is taken from the side of the plane on which the
        // contact point lies relative to y.
        ClassifyMidline((entry.m_contactPoint - entry.m_projection).Dot(l) >= 0.0 ? d : -d, entry);
        entry.m_dPlaneValue = value;
        entry.m_bUpper = key == 0;
        SetMidline(key, entry);
    }
    return true;
}

// Projects the lower cusps of one side onto the middle plane, which removes the sideways bend of
// the arch and leaves its vertical course.
bool QvDentalMeasure::ComputeSpeeCurves()
{
    QvFrame mid, upperJaw;
    double value = 0.0;
    if (!MiddlePlane(m_pModel, mid, value) || !ValidJawFrame(m_pModel, true, upperJaw))
        return false;
    const QvPlane s(mid.m_centre, mid.m_dirZ);
    const QvVector up = upperJaw.m_dirZ;
    // Side 0 runs from the front tooth to the back and side 1 from the back to the front, so the
    // first point of a stored curve is a front tooth on one side and a back tooth on the other.
    const int sides[2][7] = {{41, 42, 43, 44, 45, 46, 47}, {37, 36, 35, 34, 33, 32, 31}};
    std::vector<QvPoint> lists[2];
    for (int k = 0; k < 2; ++k)
        for (int position : sides[k])
        {
            QvTooth* tooth = Found(m_pModel, position);
            if (!tooth)
                continue;
            QvPoint cusp;
            // A missing tooth is skipped, but a present one without a cusp point ends the whole
            // method. Nothing has been stored by then, because both lists are completed before the
            // first SetSpeeCurve.
            if (!GetCuspPoint(m_nStep, tooth, cusp))
                return false;
            lists[k].push_back(s.ProjectPoint(cusp));
        }
    for (int k = 0; k < 2; ++k)
        if (lists[k].size() >= 2)
            SetSpeeCurve(k, SpeeCurveOfCusps(k, lists[k], up));
    return true;
}

// Finds the cusp furthest from the chord between the first and last cusp; that distance, with a
// sign, is the depth.
QvSpeeCurve QvDentalMeasure::SpeeCurveOfCusps(int side, const std::vector<QvPoint>& p, const QvVector& up)
{
    if (p.size() < 2)
        return QvSpeeCurve();
    const QvLine chord(p.front(), p.front() - p.back());
    double best = 0.0, sign = 1.0;
    QvPoint foot, deepest;
    // The two end cusps lie on the chord and are left out. With just two cusps the loop does not
    // run and the depth is 0.
    for (std::size_t j = 1; j + 1 < p.size(); ++j)
    {
        const QvPoint f = chord.ClosestPoint(p[j]);
        const double dist = f.Distance(p[j]);
        if (dist > best)
        {
            best = dist;
            foot = f;
            deepest = p[j];
            // Positive when the foot on the chord lies further along up than the cusp. A cusp 2
            // below the chord gives 2, a cusp 2 above it gives -2.
            sign = (f - p[j]).Dot(up) > 0.0 ? 1.0 : -1.0;
        }
    }
    return QvSpeeCurve(side, p.front(), p.back(), foot, deepest, sign * best);
}

// ---- Bolton ---------------------------------------------------------------------------------

namespace {

void Classify(QvBoltonRatio& r, double low, double high)
{
    const double u = r.m_dUpperSum, l = r.m_dLowerSum;
    // Compares lengths instead of dividing, so an upper sum of 0 does no harm. With limits 0.7702
    // and 0.8058 and an upper sum of 48, the band is about 36.97 to 38.68: a lower sum of 36.5
    // gives kind 2, 39 gives kind 3 and 37.5 gives kind 1.
    if (low * u - l >= 0.01)
        r.m_nStatus = 2, r.m_nKind = 2;
    else if (l - high * u >= 0.01)
        r.m_nStatus = 2, r.m_nKind = 3;
    else
        r.m_nStatus = 1, r.m_nKind = 1;
}

} // namespace

bool QvDentalMeasure::ComputeBoltonRatios()
{
    static const int kAll[28] = {17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27,
                                 37, 36, 35, 34, 33, 32, 31, 41, 42, 43, 44, 45, 46, 47};
    bool any = false;
    // One measured crown is enough to keep the existing sizes; they are computed here only if none
    // of these teeth has an entry.
    for (int fdi : kAll)
        any = any || m_toothMeasures.count(fdi);
    if (!any)
        ComputeCrownSizes(0);
    // A tooth that is absent, extracted or not measured counts with width 0. It makes its sum
    // smaller and can by that alone move the ratio into another class.
    auto width = [&](int fdi) {
        const QvTooth* tooth = m_pModel ? m_pModel->FindTooth(fdi) : nullptr;
        const auto it = m_toothMeasures.find(fdi);
        if (IsToothAbsent(tooth) || IsToothExcluded(tooth) || it == m_toothMeasures.end())
            return 0.0;
        return it->second.m_dCrownWidth;
    };
    auto sum = [&](std::initializer_list<int> list, double start) {
        for (int fdi : list)
            start += width(fdi);
        return start;
    };
    const double upperA = sum({13, 12, 11, 21, 22, 23}, 0.0);
    const double lowerA = sum({33, 32, 31, 41, 42, 43}, 0.0);
    // The overall sums start from the anterior ones and add premolars and first molars, so six
    // teeth per jaw become twelve. Second molars take no part.
    const double upperT = sum({16, 15, 14, 24, 25, 26}, upperA);
    const double lowerT = sum({36, 35, 34, 44, 45, 46}, lowerA);
    QvBoltonRatio anterior;
    anterior.m_dUpperSum = upperA;
    anterior.m_dLowerSum = lowerA;
    anterior.m_bOverall = false;
    Classify(anterior, 0.7702, 0.8058);
    QvBoltonRatio overall;
    overall.m_dUpperSum = upperT;
    overall.m_dLowerSum = lowerT;
    overall.m_bOverall = true;
    Classify(overall, 0.8999, 0.9301);
    SetBoltonRatio(0, anterior);
    SetBoltonRatio(1, overall);
    return true;
}

// ---- Overlaps -------------------------------------------------------------------------------

bool QvDentalMeasure::ComputeIncisorOverlaps()
{
    // Built once and lent to both overlap measures for all upper teeth; it stays owned here.
    std::unique_ptr<QvPlane> plane(GetLowerAnteriorPlane());
    if (!plane)
        return false;
    const int lowerPositions[8] = {44, 43, 42, 41, 31, 32, 33, 34};
    QvTooth* lower[8] = {};
    std::unique_ptr<QvBBox> boxes[8];
    // The lower boxes are made once and reused for the six upper teeth. A slot stays null when the
    // tooth is absent or gives no box.
    for (int i = 0; i < 8; ++i)
        if ((lower[i] = Found(m_pModel, lowerPositions[i])))
            boxes[i].reset(GetToothBox(lower[i]));
    for (int position : {11, 12, 13, 21, 22, 23})
    {
        QvTooth* upper = Found(m_pModel, position);
        std::unique_ptr<QvBBox> box(upper ? GetToothBox(upper) : nullptr);
        if (!box)
            continue;
        // Lower teeth whose boxes meet the upper tooth's box. The list may be empty; both measures
        // then look for a lower tooth by another rule.
        std::vector<QvTooth*> list;
        for (int i = 0; i < 8; ++i)
            if (boxes[i] && !box->IsOutside(*boxes[i]))
                list.push_back(lower[i]);
        box.reset();
        ComputeOverjet(upper, list, plane.get());
        ComputeOverbite(upper, list, plane.get());
    }
    return true;
}

// The reverse flag must be tested first, because the value is a magnitude and would otherwise be
// graded like a normal overjet. Then 0 gives 5, 2 gives 1, 4.2 gives 2, 6 gives 3 and 9 gives 4; a
// value on a limit falls into the lower grade.
int QvDentalMeasure::GradeOverjet(const QvIncisorOverlap& o)
{
    if (o.m_bReverse)
        return 6;
    const double v = o.m_dValue;
    if (std::fabs(v) < 1e-5)
        return 5;
    if (v > 8.0)
        return 4;
    if (v > 5.0)
        return 3;
    if (v > 3.0)
        return 2;
    return 1;
}

int QvDentalMeasure::GradeOverbite(const QvIncisorOverlap& o)
{
    if (o.m_bReverse)
        return 6;
    const double f = o.m_dValue;
    if (std::fabs(f) < 1e-5)
        return 5;
    if (f > 2.0 / 3.0)
        return 4;
    if (f > 0.5)
        return 3;
    if (f > 1.0 / 3.0)
        return 2;
    return 1;
}

// Sends a line from points on the upper tooth's mid curve along k and takes the distance to the
// lower teeth it meets. If no line meets one, the overjet is estimated from the vertices of one
// lower tooth at about the same height.
void QvDentalMeasure::ComputeOverjet(QvTooth* upper, const std::vector<QvTooth*>& lower, const QvPlane* plane)
{
    if (!upper || !plane || !upper->GetToothRef())
        return;
    const QvVector u = plane->GetNormal();
    const QvVector x = PlaceVector(m_nStep, upper, upper->GetFrame()->m_dirX);
    // Takes the tooth's x without its part along u, then turns it a quarter within the plane. With
    // u = (0,0,1) and x = (1,0,0.2) that leaves (1,0,0) and gives k = (0,1,0).
    QvVector k = u.Cross(x - u * x.Dot(u));
    k.Normalize();
    // The sign of k decides below what counts as reverse, so the two upper quadrants need opposite
    // treatment.
    if (FdiQuadrant(upper->GetFdi()) == 1)
        k.Negate();
    const QvToothRef& ref = *upper->GetToothRef();
    std::vector<QvPoint> measuring;
    for (int v : ref.GetMidCurve().m_vertices)
        measuring.push_back(PlacePoint(m_nStep, upper, ref.GetVertex(v)));

    std::vector<QvIncisorOverlap> candidates;
    for (const QvPoint& p : measuring)
        for (QvTooth* tooth : lower)
        {
            QvLine line(p, k);
            const QvTreatStep* placed = GetToothStep(m_nStep, tooth);
            QvMatrix inverse;
            bool toLocal = false;
            if (placed)
            {
                // The lower mesh is stored unplaced. Moving the line into the tooth's own
                // coordinates with the inverse matrix is cheaper than placing the whole mesh for
                // each line.
                inverse = *placed->GetMatrix();
                toLocal = inverse.Invert();
            }
            if (toLocal)
                line = QvLine(inverse * p, inverse * k);
            std::vector<QvPoint> hits;
            if (!tooth->IntersectLine(line, hits))
                continue;
            // The line extends both ways and may pass through the crown several times; the hit
            // nearest p is the one that counts.
            double bound = 1e10;
            QvPoint nearest;
            bool any = false;
            for (QvPoint h : hits)
            {
                // Hits come back in the tooth's own coordinates and must be placed before they can
                // be compared with p.
                if (toLocal)
                    h = *placed->GetMatrix() * h;
                const double d = h.Distance(p);
                if (d < bound)
                {
                    bound = d;
                    nearest = h;
                    any = true;
                }
            }
            if (!any)
                continue;
            QvIncisorOverlap c;
            c.m_direction = k;
            c.m_pTooth = tooth;
            // A hit against the direction of k means the lower tooth lies on the other side. The
            // value stays positive and the flag alone carries the sign.
            c.m_bReverse = (nearest - p).Dot(k) < 0.0;
            c.m_dValue = bound;
            candidates.push_back(c);
        }

    // No line met a lower tooth, or the list was empty.
    if (candidates.empty())
    {
        const QvPoint g = PlacePoint(m_nStep, upper, ref.GetVertex(ref.GetMidCurve().GetMiddleVertex()));
        QvTooth* chosen = nullptr;
        double best = -1.0;
        for (int fdi : {44, 43, 42, 41, 31, 32, 33, 34})
        {
            QvTooth* tooth = m_pModel ? m_pModel->FindToothAtPosition(fdi) : nullptr;
            if (IsToothAbsent(tooth) || !tooth->GetToothRef() || IsToothExcluded(tooth))
                continue;
            const QvToothRef& lr = *tooth->GetToothRef();
            QvVector dir = g - PlacePoint(m_nStep, tooth, lr.GetVertex(lr.GetMidCurve().GetMiddleVertex()));
            dir.Normalize();
            // Picks the lower tooth whose connection to the upper one runs most nearly along the
            // plane's normal. The absolute value ignores its sense, and a start of -1 lets even a
            // perpendicular one be chosen.
            const double along = std::fabs(dir.Dot(u));
            if (along > best)
            {
                best = along;
                chosen = tooth;
            }
        }
        if (!chosen)
            return;
        std::vector<QvPoint> vertices;
        (void)GetCrownPoints(m_nStep, chosen, vertices, false);
        if (vertices.empty())
            return;
        // Signed heights over the plane, in the same order as the vertices. They do not depend on
        // p, so they are computed once before the loop.
        std::vector<double> heights;
        for (const QvPoint& v : vertices)
            heights.push_back(plane->Distance(v, true));
        for (const QvPoint& p : measuring)
        {
            const double h = plane->Distance(p, true);
            // Finds the vertex whose height is closest to that of p. Vertices within 0.5 of it
            // form the slice that is averaged.
            std::size_t at = 0;
            for (std::size_t i = 1; i < heights.size(); ++i)
                if (std::fabs(heights[i] - h) < std::fabs(heights[at] - h))
                    at = i;
            const QvLine line(p, k);
            double negative = 0.0, positive = 0.0;
            int nNegative = 0, nPositive = 0;
            for (std::size_t i = 0; i < vertices.size(); ++i)
            {
                if (std::fabs(heights[i] - heights[at]) > 0.5)
                    continue;
                // The parameter t tells on which side of p along k the vertex lies, and how far.
                double t = 0.0;
                (void)line.ClosestPoint(vertices[i], &t);
                if (t < 0.0)
                    negative += t, ++nNegative;
                else
                    positive += t, ++nPositive;
            }
            QvIncisorOverlap c;
            c.m_pTooth = chosen;
            // One vertex on the negative side makes the result reverse, and the positive ones are
            // then ignored. Parameters -1, -2 and 4 give reverse with 1.5; 1 and 3 give 2.
            c.m_bReverse = nNegative > 0;
            c.m_dValue = nNegative > 0 ? -negative / nNegative : (nPositive > 0 ? positive / nPositive : 0.0);
            candidates.push_back(c);
        }
    }
    if (candidates.empty())
        return;
    // The first reverse candidate wins whatever its value; without one the smallest value is
    // taken. Among 2.1, 1.4 and a reverse 0.3 the last is chosen.
    const QvIncisorOverlap* chosen = nullptr;
    for (const QvIncisorOverlap& c : candidates)
        if (c.m_bReverse)
        {
            chosen = &c;
            break;
        }
    if (!chosen)
        for (const QvIncisorOverlap& c : candidates)
            if (!chosen || c.m_dValue < chosen->m_dValue)
                chosen = &c;
    QvIncisorOverlap entry = *chosen;
    // Status and kind share one grade.
    entry.m_nStatus = entry.m_nKind = GradeOverjet(entry);
    SetOverjet(upper->GetFdi(), entry);
}

// Lays a plane parallel to the lower anterior plane through the upper tooth's extreme vertex and
// measures which part of a lower crown lies beyond it.
void QvDentalMeasure::ComputeOverbite(QvTooth* upper, const std::vector<QvTooth*>& lower, const QvPlane* plane)
{
    if (!upper || !plane)
        return;
    std::vector<QvPoint> vertices;
    if (!GetCrownPoints(m_nStep, upper, vertices, false) || vertices.empty())
        return;
    QvPoint top;
    // Looks for the greatest signed distance, that is, the vertex furthest along the plane's
    // normal.
    double highest = -1e10;
    for (const QvPoint& v : vertices)
        if (const double d = plane->Distance(v, true); d > highest)
        {
            highest = d;
            top = v;
        }
    const QvPlane q(top, plane->GetNormal());
    std::vector<QvIncisorOverlap> candidates;
    for (QvTooth* tooth : lower)
    {
        std::vector<QvPoint> crown;
        (void)GetCrownPoints(m_nStep, tooth, crown, true);
        if (crown.empty())
            continue;
        // Lowest and highest signed distance of the crown from q; their difference is the crown's
        // height along the normal.
        double m = 1e10, big = -1e10;
        for (const QvPoint& p : crown)
        {
            const double d = q.Distance(p, true);
            if (d < m)
                m = d;
            else if (d > big)
                big = d;
        }
        // A crown entirely on the plane has no height to measure against.
        if (m < 0.0 && big > m)
        {
            QvIncisorOverlap c;
            c.m_point = top;
            c.m_direction = plane->GetNormal();
            c.m_pTooth = tooth;
            // The share of the height on the negative side of q. With m = -4 and big = 6 it is 4 /
            // 10 = 0.4, which GradeOverbite turns into 2.
            c.m_dValue = -m / (big - m);
            candidates.push_back(c);
        }
    }
    // No lower crown gave a share. The lower tooth best aligned with the normal is taken instead,
    // by the same rule as in ComputeOverjet.
    if (candidates.empty())
    {
        const QvToothRef* ref = upper->GetToothRef();
        if (!ref)
            return;
        const QvPoint g = PlacePoint(m_nStep, upper, ref->GetVertex(ref->GetMidCurve().GetMiddleVertex()));
        QvTooth* chosen = nullptr;
        double best = -1.0;
        for (int fdi : {44, 43, 42, 41, 31, 32, 33, 34})
        {
            QvTooth* tooth = m_pModel ? m_pModel->FindTooth(fdi) : nullptr;
            if (IsToothAbsent(tooth) || !tooth->GetToothRef() || IsToothExcluded(tooth))
                continue;
            const QvToothRef& lr = *tooth->GetToothRef();
            QvVector dir = g - PlacePoint(m_nStep, tooth, lr.GetVertex(lr.GetMidCurve().GetMiddleVertex()));
            dir.Normalize();
            const double along = std::fabs(dir.Dot(plane->GetNormal()));
            if (along > best)
            {
                best = along;
                chosen = tooth;
            }
        }
        if (!chosen)
            return;
        std::vector<QvPoint> crown;
        (void)GetCrownPoints(m_nStep, chosen, crown, true);
        if (crown.empty())
            return;
        double m = 1e10;
        for (const QvPoint& p : crown)
            m = std::min(m, q.Distance(p, true));
        QvIncisorOverlap c;
        c.m_point = top;
        c.m_direction = plane->GetNormal();
        c.m_pTooth = chosen;
        c.m_bReverse = true;
        // A distance, not a share of the crown's height; the reverse flag keeps GradeOverbite from
        // reading it as one.
        c.m_dValue = std::fabs(m);
        candidates.push_back(c);
    }
    // The largest value wins, the opposite of the overjet. Values of 0 are never chosen, so such a
    // tooth gets no entry.
    const QvIncisorOverlap* chosen = nullptr;
    for (const QvIncisorOverlap& c : candidates)
        if (c.m_dValue > 0.0 && (!chosen || c.m_dValue > chosen->m_dValue))
            chosen = &c;
    if (!chosen)
        return;
    QvIncisorOverlap entry = *chosen;
    entry.m_nStatus = entry.m_nKind = GradeOverbite(entry);
    SetOverbite(upper->GetFdi(), entry);
}

// ---- Canine, transverse and molar relations ----------------------------------------------

namespace {

// A feature point's stored position placed at the step; false when the tooth lacks it.
bool FeaturePoint(const QvDentalMeasure& m, const QvTooth* tooth, int key, QvPoint& out)
{
    if (!tooth || !tooth->GetToothRef())
        return false;
    const QvFeaturePoint* f = tooth->GetToothRef()->FindFeaturePoint(key);
    if (!f)
        return false;
    out = m.PlacePoint(m.m_nStep, tooth, f->m_position);
    return true;
}

} // namespace

QvCanineRelation QvDentalMeasure::ClassifyCanine(double r)
{
    QvCanineRelation entry;
    entry.m_nClass = r > 0.9 ? 3 : (r < 0.1 ? 2 : 1);
    entry.m_nGrade = entry.m_nClass == 1 ? 1 : 2;
    return entry;
}

bool QvDentalMeasure::ComputeCanineRelations()
{
    // Upper canine, lower canine, lower first premolar; the ratio depends on this order.
    const int sides[2][3] = {{13, 43, 44}, {23, 33, 34}};
    for (const auto& side : sides)
    {
        QvPoint points[3];
        QvTooth* upper = nullptr;
        bool ok = true;
        // Stops at the first tooth that is missing, extracted or without feature point 2. The side
        // is then skipped and the other one still measured.
        for (int i = 0; i < 3 && ok; ++i)
        {
            QvTooth* tooth = Found(m_pModel, side[i]);
            ok = tooth && !IsToothExcluded(tooth) && FeaturePoint(*this, tooth, 2, points[i]);
            if (i == 0)
                upper = tooth;
        }
        if (!ok)
            continue;
        const QvVector span = points[2] - points[1];
        const double d = span.Length();
        // Lower cusps that coincide give no line to measure along.
        if (IsZero(d))
            continue;
        // The first division gives the length along the line, the second its share. For a span of
        // 8 and a cusp projected at 4, t is 4 and r is 0.5.
        const double t = (points[0] - points[1]).Dot(span) / d;
        const double r = t / d;
        SetCanineRelation(upper->GetFdi(), ClassifyCanine(r));
    }
    return true;
}

// Compares upper and lower cusp segments within the buccal plane of each side and keeps the worst
// finding per upper tooth.
bool QvDentalMeasure::ComputeTransverseRelations()
{
    if (!m_pModel)
        return true;
    // Cusp pairs by FDI number, gathered for both jaws first so the lower partners can be looked
    // up below. The first point of a pair locates it, the second gives its extent.
    std::map<int, std::vector<std::pair<QvPoint, QvPoint>>> segments;
    for (QvEntity* entity : m_pModel->m_teeth)
    {
        auto* tooth = dynamic_cast<QvTooth*>(entity);
        if (IsToothAbsent(tooth) || !tooth->GetToothRef() || IsToothExcluded(tooth))
            continue;
        const int kind = tooth->GetToothKind();
        // Indexed by the feature point's key, so p[3] is feature point 3; slots without a key in
        // use stay at their default.
        QvPoint p[7];
        if (kind == 4 && FeaturePoint(*this, tooth, 3, p[3]) && FeaturePoint(*this, tooth, 4, p[4]) &&
            FeaturePoint(*this, tooth, 5, p[5]) && FeaturePoint(*this, tooth, 6, p[6]))
            segments[tooth->GetFdi()] = {{p[3], p[5]}, {p[4], p[6]}};
        else if (kind == 3 && FeaturePoint(*this, tooth, 1, p[1]) && FeaturePoint(*this, tooth, 2, p[2]))
            segments[tooth->GetFdi()] = {{p[2], p[1]}};
    }
    const int uppers[2][4] = {{17, 16, 15, 14}, {24, 25, 26, 27}};
    const int lowers[2][4] = {{47, 46, 45, 44}, {34, 35, 36, 37}};
    for (int side = 0; side < 2; ++side)
    {
        const bool right = side == 0;
        // The reference plane and line are taken at step 0, while cusps and boxes follow m_nStep.
        std::unique_ptr<QvPlane> b(GetBuccalPlane(0, right));
        std::unique_ptr<QvLine> s(GetBuccalLine(0, right));
        if (!b || !s)
            continue;
        // Lies in the buccal plane, at right angles to the buccal line.
        const QvVector d = s->GetDirection().Cross(b->GetNormal());
        std::unique_ptr<QvBBox> lowerBoxes[4];
        QvTooth* lowerTeeth[4] = {};
        for (int i = 0; i < 4; ++i)
            if ((lowerTeeth[i] = m_pModel->FindToothAtPosition(lowers[side][i])))
                lowerBoxes[i].reset(GetToothBox(lowerTeeth[i]));
        for (int position : uppers[side])
        {
            QvTooth* upper = m_pModel->FindToothAtPosition(position);
            std::unique_ptr<QvBBox> box(upper ? GetToothBox(upper) : nullptr);
            if (!box)
                continue;
            std::vector<QvTooth*> candidates;
            for (int i = 0; i < 4; ++i)
                if (lowerBoxes[i] && !box->IsOutside(*lowerBoxes[i]))
                    candidates.push_back(lowerTeeth[i]);
            // An upper tooth may have two segments but only one entry. The highest grade seen so
            // far is kept here.
            int level = 0;
            const auto own = segments.find(upper->GetFdi());
            if (own == segments.end() || candidates.empty())
                continue;
            for (const auto& [a1, a2] : own->second)
            {
                // The measuring line starts at the projected first cusp, so parameter 0 is that
                // cusp and a2 marks the other end of the upper segment.
                const QvLine w(b->ProjectPoint(a1), d);
                // Of all segments of the candidates, the one whose first cusp lies nearest the
                // measuring line is the partner.
                const std::pair<QvPoint, QvPoint>* nearest = nullptr;
                double bound = 1e10;
                for (QvTooth* c : candidates)
                    if (const auto it = segments.find(c->GetFdi()); it != segments.end())
                        for (const auto& seg : it->second)
                            if (const double dist = w.Distance(b->ProjectPoint(seg.first)); dist < bound)
                            {
                                bound = dist;
                                nearest = &seg;
                            }
                if (!nearest)
                    continue;
                double sParam = 0.0, p1 = 0.0, p2 = 0.0;
                (void)w.ClosestPoint(a2, &sParam);
                (void)w.ClosestPoint(nearest->first, &p1);
                (void)w.ClosestPoint(nearest->second, &p2);
                // Turns the axis so that the upper segment runs in the positive direction; the
                // tests below then hold for both sides of the mouth.
                if (sParam < 0.0)
                    sParam = -sParam, p1 = -p1, p2 = -p2;
                QvTransverseRelation entry;
                // The lower first cusp lies beyond the far end of the upper segment. If instead
                // even the second lower cusp falls before the near end, the segments miss each
                // other on the other side.
                if (p1 > sParam)
                    entry.m_nKind = entry.m_nGrade = 5;
                else if (p2 < 0.0)
                {
                    entry.m_nKind = 6;
                    entry.m_nGrade = 5;
                    entry.m_bLingual = true;
                }
                else
                {
                    // A cusp on the line itself has no span: the ratio is taken as 0.
                    const double r = IsZero(sParam) ? 0.0 : p1 / sParam;
                    // With sParam = 6, a p1 of 3 gives 0.5 and grade 1, 5 gives 0.83 and grade 2,
                    // 0 gives grade 3, and -3 gives -0.5 and grade 4.
                    const int g = r < -0.3 ? 4 : (r < 0.1 ? 3 : (r > 0.75 ? 2 : 1));
                    entry.m_nKind = entry.m_nGrade = g;
                }
                // A strict comparison, so of two equal grades the first segment's entry stays.
                if (entry.m_nGrade > level)
                {
                    level = entry.m_nGrade;
                    SetTransverseRelation(upper->GetFdi(), entry);
                }
            }
        }
    }
    return true;
}

// Both values are 0 or more when the upper cusp lies between the two limits. Mixed signs give 2 or
// 3 by the side it left on; the remaining cases, such as both negative, give 0.
int QvDentalMeasure::ClassifyMolar(double da, double db)
{
    if (da >= 0.0 && db >= 0.0)
        return 1;
    if (da > 0.0 && db < 0.0)
        return 2;
    return da < 0.0 && db > 0.0 ? 3 : 0;
}

// Must match the indices ComputeMolarRelation writes: up to 5 for class 1, up to 2 for class 2 and
// up to 1 for class 3 and class 0.
std::size_t QvDentalMeasure::MolarValueCount(int molarClass)
{
    return molarClass == 1 ? 6 : (molarClass == 2 ? 3 : 2);
}

// Projects cusps of the first molars onto the buccal line, derives the class from their order
// there, then fills the signed offsets that belong to that class.
bool QvDentalMeasure::ComputeMolarRelation()
{
    if (!m_pModel)
        return true;
    const int rows[2][2] = {{16, 46}, {26, 36}};
    for (int side = 0; side < 2; ++side)
    {
        const bool right = side == 0;
        std::unique_ptr<QvLine> l(GetBuccalLine(0, right));
        if (!l)
            continue;
        auto usable = [&](int position) -> QvTooth* {
            QvTooth* tooth = Found(m_pModel, position);
            return tooth && !IsToothExcluded(tooth) && tooth->GetToothRef() ? tooth : nullptr;
        };
        QvTooth* molars[2] = {usable(rows[side][0]), usable(rows[side][1])};
        if (!molars[0] || !molars[1])
            continue;
        QvPoint p3[2], p4[2];
        for (int m = 0; m < 2; ++m)
        {
            const QvToothRef& ref = *molars[m]->GetToothRef();
            bool keys = ref.m_featurePoints.size() == 4;
            for (int key : {3, 4, 5, 6})
                keys = keys && ref.GetFeatureVertex(key) != -1;
            if (keys)
            {
                p3[m] = PlacePoint(m_nStep, molars[m], ref.GetVertex(ref.GetFeatureVertex(3)));
                p4[m] = PlacePoint(m_nStep, molars[m], ref.GetVertex(ref.GetFeatureVertex(4)));
            }
        }
        const QvBSplineCurve* facc = molars[1]->GetToothRef()->GetFacc().m_pCurve;
        if (!facc || !usable(rows[side][1]))
            continue;
        QvPoint e0 = facc->Evaluate(0.0), e1 = facc->Evaluate(1.0);
        // After this e1 is the end of the lower FACC with the smaller z in the tooth's frame. Both
        // ends are compared unplaced, and only e1 is placed since e0 is not used again.
        if ((e1 - e0).Dot(molars[1]->GetFrame()->m_dirZ) > 0.0)
            std::swap(e0, e1);
        e1 = PlacePoint(m_nStep, molars[1], e1);
        // All points are brought onto the one line, so that only their order and spacing along the
        // arch count.
        const QvPoint u = l->ClosestPoint(p3[0]);
        const QvPoint m = l->ClosestPoint(e1);
        const QvPoint a = l->ClosestPoint(p4[1]);
        const QvPoint b = l->ClosestPoint(p3[1]);
        const QvPoint mid1 = Mid(m, a), mid2 = Mid(m, b);
        const QvVector x = molars[1]->GetFrame()->m_dirX;
        // The two midpoints bound class 1. If mid1 is at 10 and mid2 at 14 along x, an upper cusp
        // at 12 gives 2 and 2, so class 1; at 15 it gives 5 and -1, so class 2; at 9 it gives -1
        // and 5, so class 3.
        const double da = (u - mid1).Dot(x), db = (mid2 - u).Dot(x);
        QvMolarRelation entry;
        entry.m_nClass = ClassifyMolar(da, db);
        entry.m_nGrade = entry.m_nClass == 0 ? 0 : (entry.m_nClass == 1 ? 1 : 2);
        // From feature point 4 to feature point 3 of the upper molar; this fixes the sign of the
        // offsets computed by value.
        QvVector r = p3[0] - p4[0];
        r.Normalize();
        // Positive when s lies ahead of w in the direction of r, measured between their
        // projections on the line.
        auto value = [&](const QvPoint& s, const QvPoint& w) {
            const QvPoint sp = l->ClosestPoint(s), wp = l->ClosestPoint(w);
            const double d = sp.Distance(wp);
            return (sp - wp).Dot(r) > 0.0 ? d : -d;
        };
        // Turns the pair into number bases: 16 gives 10 and 46 gives 40, so q + 6 and ql + 6 are
        // the first molars again.
        const int q = FdiQuadrant(rows[side][0]) * 10, ql = FdiQuadrant(rows[side][1]) * 10;
        // The tooth's own vertex under the feature point, not the position stored with it.
        auto point = [&](int position, int key, QvPoint& out) {
            const QvTooth* tooth = usable(position);
            const QvFeaturePoint* f = tooth ? tooth->GetToothRef()->FindFeaturePoint(key) : nullptr;
            if (!f)
                return false;
            out = PlacePoint(m_nStep, tooth, tooth->GetToothRef()->GetVertex(f->m_nVertex));
            return true;
        };
        // Filled with zeros, so an offset whose cusps are not available stays 0 and the list keeps
        // its length.
        entry.m_values.assign(MolarValueCount(entry.m_nClass), 0.0);
        entry.m_values[0] = u.Distance(m);
        QvPoint s, w1, w2;
        if (entry.m_nClass == 1)
        {
            // Compares upper teeth 3, 4 and 5 with the middle between two lower neighbours. For 13
            // these are 43 and 44; for 15 they are 45 and 46, where the molar supplies feature
            // point 3 instead of 2.
            for (int i = 0; i < 3; ++i)
                if (point(q + 3 + i, 2, s) && point(ql + 3 + i, 3 + i >= 6 ? 3 : 2, w1) &&
                    point(ql + 4 + i, 4 + i >= 6 ? 3 : 2, w2))
                    entry.m_values[1 + static_cast<std::size_t>(i)] = value(s, Mid(w1, w2));
            // The opposing molar's mesio-buccal cusp serves as its reference.
            if (point(q + 6, 3, s) && point(ql + 6, 3, w1))
                entry.m_values[4] = value(s, w1);
            if (point(q + 7, 3, s) && point(ql + 7, 3, w1))
                entry.m_values[5] = value(s, w1);
        }
        else if (entry.m_nClass == 2)
        {
            // In class 2 the upper first molar is compared with the gap between the lower second
            // premolar and first molar, for instance 16 with 45 and 46.
            if (point(q + 6, 3, s) && point(ql + 5, 2, w1) && point(ql + 6, 3, w2))
                entry.m_values[1] = value(s, Mid(w1, w2));
            if (point(q + 7, 3, s) && point(ql + 6, 4, w1) && point(ql + 7, 3, w2))
                entry.m_values[2] = value(s, Mid(w1, w2));
        }
        else if (point(q + 5, 2, s) && point(ql + 6, 3, w1))
            entry.m_values[1] = value(s, w1);
        SetMolarRelation(rows[side][0], entry);
    }
    return true;
}

// ---- Arch widths ------------------------------------------------------------------------------

void QvDentalMeasure::ComputeArchWidths()
{
    if (!m_pModel)
        return;
    // The first number is the key of the result. Key 2 is missing because it comes from contact
    // points further down.
    const int rows[3][3] = {{0, 14, 24}, {1, 16, 26}, {3, 36, 46}};
    for (const auto& row : rows)
    {
        const QvTooth* teeth[2] = {Found(m_pModel, row[1]), Found(m_pModel, row[2])};
        QvPoint points[2];
        bool ok = true;
        for (int i = 0; i < 2 && ok; ++i)
        {
            const QvToothRef* ref = teeth[i] ? teeth[i]->GetToothRef() : nullptr;
            ok = ref && !ref->m_featurePoints.empty();
            if (!ok)
                break;
            // The lower molars are measured at feature point 4, the upper teeth at the middle of
            // their mid curve. No step is applied to any of these points.
            if (row[0] == 3)
            {
                const QvFeaturePoint* f = ref->GetFeatureVertex(4) != -1 ? ref->FindFeaturePoint(4) : nullptr;
                ok = f != nullptr;
                if (ok)
                    points[i] = f->m_position;
            }
            else
                points[i] = ref->GetVertex(ref->GetMidCurve().GetMiddleVertex());
        }
        if (!ok)
            continue;
        QvArchWidth entry;
        entry.m_dWidth = points[0].Distance(points[1]);
        entry.m_first = points[0];
        entry.m_second = points[1];
        SetArchWidth(row[0], entry);
    }

    QvPoint contact[2];
    const int pairs[2][2] = {{34, 35}, {44, 45}};
    for (int k = 0; k < 2; ++k)
    {
        const QvTooth* a = Found(m_pModel, pairs[k][0]);
        const QvTooth* b = Found(m_pModel, pairs[k][1]);
        // The width needs a contact on both sides, so one missing tooth or curve ends the method.
        // Widths stored above remain.
        if (!a || !b || !a->GetToothRef() || !b->GetToothRef() || !a->GetToothRef()->GetFacc().m_pCurve ||
            !b->GetToothRef()->GetFacc().m_pCurve)
            return;
        // An estimate of the contact, midway between the curve ends of the two premolars. It picks
        // among the contact pairs and stands in when there are none.
        const QvPoint f = Mid(a->GetToothRef()->GetFacc().m_pCurve->Evaluate(1.0),
                              b->GetToothRef()->GetFacc().m_pCurve->Evaluate(1.0));
        // Made anew for each side, because FindContactPairs adds to the map it is given.
        std::map<int, int> contactPairs;
        FindContactPairs(a, b, contactPairs);
        contact[k] = f;
        double bound = 1.7976931348623157e308;
        for (const auto& [i, j] : contactPairs)
        {
            const QvPoint m =
                Mid(a->m_vertices[static_cast<std::size_t>(i)].m_point, b->m_vertices[static_cast<std::size_t>(j)].m_point);
            if (const double d = m.Distance(f); d < bound)
            {
                bound = d;
                contact[k] = m;
            }
        }
    }
    QvArchWidth entry;
    entry.m_dWidth = contact[0].Distance(contact[1]);
    entry.m_first = contact[0];
    entry.m_second = contact[1];
    SetArchWidth(2, entry);
}

// ---- Aesthetic, midline and incisor measures ------------------------------------------------

bool QvDentalMeasure::ComputeAestheticDistances()
{
    const QvJawRef* jawRef = m_pModel ? m_pModel->GetJawRef() : nullptr;
    const QvBeautyPlane* beauty = jawRef ? jawRef->m_pBeautyPlane : nullptr;
    // Exactly two lip points are required; they are read by index below.
    if (!beauty || beauty->m_lipPoints.size() != 2)
        return false;
    // Incisal points of 11 and 21 without and with the current step. Both teeth must contribute,
    // or the method gives up further down.
    std::vector<QvPoint> before, after;
    QvTooth* t21 = nullptr;
    for (int position : {11, 21})
    {
        QvTooth* tooth = Found(m_pModel, position);
        if (position == 21)
            t21 = tooth;
        QvPoint p;
        if (!tooth || IsToothExcluded(tooth) || !GetIncisalPoint(m_nStep, tooth, p))
            continue;
        QvPoint unplaced;
        const bool initial = m_bInitial;
        // Switching to the initial state makes GetIncisalPoint return the unmoved point. The flag
        // is shared by all placing helpers, so it has to be restored before anything else runs or
        // returns.
        m_bInitial = true;
        (void)GetIncisalPoint(m_nStep, tooth, unplaced);
        m_bInitial = initial;
        before.push_back(unplaced);
        after.push_back(p);
    }
    if (before.size() != 2 || !t21)
        return false;
    const QvVector d = Mid(after[0], after[1]) - Mid(before[0], before[1]);
    // The lips follow the mean movement of the incisors in part. If these move by 2, the first lip
    // point moves by 1 and the second by 0.6.
    const QvPoint q0 = beauty->m_lipPoints[0] + d * 0.5;
    const QvPoint q1 = beauty->m_lipPoints[1] + d * 0.3;
    QvVector n = beauty->m_frame.m_dirZ;
    // The sign of the distances depends on the normal, so it is turned to the side of the placed y
    // of tooth 21.
    if (n.Dot(PlaceVector(m_nStep, t21, t21->GetFrame()->m_dirY)) < 0.0)
        n.Negate();
    const QvPlane plane(beauty->m_frame.m_centre, n);
    QvAestheticDistance first, second;
    first.m_dDistance = plane.Distance(q0, true);
    first.m_bFirst = true;
    // Status 1 covers distances from -3.27 to 0.47; for the second point below it covers -1.27 to
    // 2.47.
    first.m_nStatus = first.m_nKind = std::fabs(first.m_dDistance + 1.4) <= 1.87 ? 1 : 2;
    second.m_dDistance = plane.Distance(q1, true);
    second.m_bFirst = false;
    second.m_nStatus = second.m_nKind = std::fabs(second.m_dDistance - 0.6) <= 1.87 ? 1 : 2;
    SetAestheticDistance(0, first);
    SetAestheticDistance(1, second);
    return true;
}

namespace {

// Upper limits belong to the lower grade: 0.5 gives 1, 2 gives 2 and 3 gives 3. Whatever fits no
// range, a negative value included, gives 4.
int GradeMidlineOffset(double x)
{
    if (x >= 0.0 && x <= 0.5)
        return 1;
    if (x > 0.5 && x <= 2.0)
        return 2;
    if (x > 2.0 && x <= 3.0)
        return 3;
    return 4;
}

} // namespace

bool QvDentalMeasure::ComputeMidlineOffsets()
{
    QvFrame mid;
    double value = 0.0;
    if (!MiddlePlane(m_pModel, mid, value))
        return false;
    const QvPlane plane(mid.m_centre, mid.m_dirZ);
    // Central incisors come first and lateral ones second, so an index of 0 or 2 selects a pair.
    const int teeth[2][4] = {{11, 21, 12, 22}, {31, 41, 32, 42}};
    for (int key = 0; key < 2; ++key)
    {
        QvPoint p[4];
        bool counts[4];
        for (int i = 0; i < 4; ++i)
        {
            QvTooth* tooth = Found(m_pModel, teeth[key][i]);
            counts[i] = tooth && GetIncisalPoint(m_nStep, tooth, p[i]);
        }
        // The lateral incisors stand in only when both central ones are unusable. With a single
        // central incisor no middle can be formed and the jaw gets no entry.
        int first = -1;
        if (counts[0] && counts[1])
            first = 0;
        else if (!counts[0] && !counts[1] && counts[2] && counts[3])
            first = 2;
        if (first < 0)
            continue;
        QvMidlineOffset entry;
        entry.m_dOffset = plane.Distance(Mid(p[first], p[first + 1]), false);
        entry.m_nStatus = entry.m_nKind = GradeMidlineOffset(entry.m_dOffset);
        entry.m_bUpper = key == 0;
        SetMidlineOffset(key, entry);
    }
    return true;
}

// Measures both jaws against the same plane and y direction, then judges the difference of the two
// signed offsets.
bool QvDentalMeasure::ComputeMidlineDiscrepancy()
{
    QvFrame mid, lowerJaw;
    double value = 0.0;
    if (!MiddlePlane(m_pModel, mid, value) || !ValidJawFrame(m_pModel, false, lowerJaw))
        return false;
    const QvPlane plane(mid.m_centre, mid.m_dirZ);
    const QvVector y = lowerJaw.m_dirY;
    double offsets[2] = {0.0, 0.0};
    for (int key = 0; key < 2; ++key)
    {
        QvPoint m;
        // Both jaws are needed for a difference. One without a mid-point ends the method with
        // true, and nothing is stored.
        if (!CentralIncisalMid(*this, m_pModel, m_nStep, key, m))
            return true;
        const QvPoint p = plane.ProjectPoint(m);
        offsets[key] = (m - p).Dot(y) < 0.0 ? -m.Distance(p) : m.Distance(p);
    }
    QvMidlineDiscrepancy entry;
    entry.m_dUpper = offsets[0];
    entry.m_dLower = offsets[1];
    // Offsets of 0.4 and -0.3 differ by 0.7 and give 2, although each one alone is within 0.5.
    entry.m_nStatus = entry.m_nKind = std::fabs(offsets[0] - offsets[1]) <= 0.5 ? 1 : 2;
    SetMidlineDiscrepancy(0, entry);
    return true;
}

// Angles from about 117.5 to 133.3 are kind 1, so 140 gives kind 2 and 110 gives kind 3.
void QvDentalMeasure::ClassifyInterincisal(QvInterincisalAngle& entry)
{
    if (entry.m_dAngle - 125.4 > 7.9)
        entry.m_nStatus = 2, entry.m_nKind = 2;
    else if (125.4 - entry.m_dAngle > 7.9)
        entry.m_nStatus = 2, entry.m_nKind = 3;
    else
        entry.m_nStatus = 1, entry.m_nKind = 1;
}

bool QvDentalMeasure::ComputeInterincisalAngles()
{
    // Upper and lower incisor of the same side; the result is stored under the upper one.
    const int pairs[2][2] = {{11, 41}, {21, 31}};
    for (const auto& pair : pairs)
    {
        QvTooth* upper = Found(m_pModel, pair[0]);
        QvTooth* lower = Found(m_pModel, pair[1]);
        if (!upper || !lower || IsToothExcluded(upper) || IsToothExcluded(lower))
            continue;
        QvVector a = PlaceVector(m_nStep, upper, upper->GetFrame()->m_dirZ);
        QvVector b = PlaceVector(m_nStep, lower, lower->GetFrame()->m_dirZ);
        QvInterincisalAngle entry;
        // Takes the dot product as the cosine, which needs unit axes; the clamp in AcosDegrees
        // trims rounding but does not replace normalising.
        entry.m_dAngle = AcosDegrees(a.Dot(b));
        ClassifyInterincisal(entry);
        SetInterincisalAngle(pair[0], entry);
    }
    return true;
}

// Works in the middle plane: e is a reference direction, w is e tilted by an angle from the
// tracing, and the tooth's axis is measured against both.
bool QvDentalMeasure::ComputeLowerIncisorAngles()
{
    double o = 0.0;
    for (int fdi : {31, 41})
    {
        QvTooth* tooth = Found(m_pModel, fdi);
        QvFrame mid;
        double value = 0.0;
        if (!tooth || IsToothExcluded(tooth) || !MiddlePlane(m_pModel, mid, value))
            continue;
        const QvPlane r(mid.m_centre, mid.m_dirZ);
        QvPlane s;
        if (!m_pModel->GetJawRef()->GetViewFrame(m_pModel, s))
            return false;
        QvLine line;
        // Parallel planes have no common line and so no reference direction; the method ends
        // there.
        if (!r.IntersectPlane(s, line))
            return false;
        QvVector e = line.GetDirection();
        e.Normalize();
        std::vector<QvPoint> back;
        // Points 2 and 3 are read below, hence the minimum of four.
        if (!m_pModel->GetJawRef()->GetBackBoundaryPoints(back) || back.size() < 4)
            return false;
        // The direction of an intersection line is arbitrary. It is turned to run from boundary
        // point 3 to point 2.
        if (e.Dot(r.ProjectPoint(back[2]) - r.ProjectPoint(back[3])) < 0.0)
            e.Negate();
        QvVector h = s.GetNormal();
        h.Normalize();
        // Likewise h is turned to point from boundary point 2 towards the view plane.
        if (h.Dot(s.ProjectPoint(back[2]) - back[2]) < 0.0)
            h.Negate();
        // Without a cephalometric tracing the angle keeps its last value (0 at first).
        if (const auto* cep = dynamic_cast<const QvCepMeasure*>(m_pModel->FindImageMeasure(kQvCepMeasureType, false)))
            (void)QvCepMeasure::FindItemValue(cep->m_items, 5, o);
        const double t = o * kQvPi / 180.0;
        // Rotates e towards h by t: 0 degrees gives e and 90 degrees gives h. The two are
        // perpendicular because e lies in the plane that h is normal to.
        QvVector w = e * std::cos(t) + h * std::sin(t);
        w.Normalize();
        // Normal to the plane of w and e; it defines which turning sense counts as positive in
        // both angles.
        const QvVector v = w.Cross(e);
        const QvVector a = PlaceVector(m_nStep, tooth, tooth->GetFrame()->m_dirZ);
        const QvVector nr = r.GetNormal();
        // Removes the sideways part of the tooth's axis, so a tilt out of the middle plane does
        // not enter the angles.
        QvVector in = a - nr * a.Dot(nr);
        in.Normalize();
        double first = AcosDegrees(e.Dot(in));
        // acos cannot tell the two turning senses apart. When the turn runs against v, 50 degrees
        // become 310.
        if (e.Cross(in).Dot(v) < 0.0)
            first = 360.0 - first;
        const QvVector minusI = in * -1.0;
        // The second angle runs from the reversed axis to the tilted direction w, and gets the
        // same correction to a full circle.
        double second = AcosDegrees(minusI.Dot(w));
        if (minusI.Cross(w).Dot(v) < 0.0)
            second = 360.0 - second;
        // The accepted ranges are 48.8 to 61 for the first angle and 87.7 to 100.1 for the second.
        const int f1 = std::fabs(first - 54.9) <= 6.1 ? 1 : 0;
        const int f2 = std::fabs(second - 93.9) <= 6.2 ? 1 : 0;
        QvIncisorAngles entry;
        entry.m_dFirst = first;
        entry.m_dSecond = second;
        entry.m_nStatus = 3 - f1 - f2;
        // Weighting the second flag double keeps the four cases apart: both in range give 1, only
        // the second 2, only the first 3 and neither 4. The status merely counts how many are out,
        // plus one.
        entry.m_nKind = 4 - f1 - 2 * f2;
        SetLowerIncisorAngles(fdi, entry);
    }
    return true;
}
