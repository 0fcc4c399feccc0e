// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvAirway.h"

#include <cmath>
#include <map>

#include "core/geometry/QvPlane.h"
#include "core/mesh/QvFillHoleCommand.h"
#include "core/mesh/QvTriangleCommand.h"
#include "core/mesh/QvStoredPlacement.h"

namespace {

// Measures an airway surface and moves it to and from a stream as mesh, frame and curve, in that
// order. The measures rest on one triangle area helper: the surface area sums it over the faces,
// the volume combines it with the face normals of a capped copy, and the section area sums it over
// triangulated outlines cut by a plane. The section path also maps the outlines into 2D plane
// coordinates, where a polygon test decides which outline contains which.
bool IsZeroValue(double x) { return std::fabs(x) < 1e-7; }

// Heron's formula; the absolute value keeps rounding from making a flat triangle's
// product slightly negative.
double TriangleArea(const QvPoint& p, const QvPoint& q, const QvPoint& r)
{
    const double a = p.Distance(q);
    const double b = p.Distance(r);
    const double c = q.Distance(r);
    // Half the perimeter: sides 3, 4 and 5 give s = 6, the product 6 * 3 * 2 * 1 = 36 and an area
    // of 6.
    const double s = (a + b + c) / 2.0;
    return std::sqrt(std::fabs(s * (s - a) * (s - b) * (s - c)));
}

// The face's three indices go into m_vertices unchecked, so they must be valid for this mesh.
double FaceArea(const QvMesh& mesh, const QvFace& face)
{
    return TriangleArea(mesh.m_vertices[face.m_vertices[0]].m_point, mesh.m_vertices[face.m_vertices[1]].m_point,
                        mesh.m_vertices[face.m_vertices[2]].m_point);
}

// Area of one closed section outline, triangulated in its own plane.
double OutlineArea(std::vector<QvPoint> points)
{
    // A closed outline repeats its first point at the end. The duplicate is dropped so the
    // triangulation gets each corner once; points is a by-value copy, so the caller's list keeps
    // it.
    if (points.size() > 1 && points.front().Distance(points.back()) < 1e-7)
        points.pop_back();
    if (points.size() < 3)
        return 0.0;
    QvTriangleCommand triangulate(points, QvTriangleCommand::Shape::Outline);
    // An outline that cannot be triangulated adds nothing to the section instead of failing the
    // whole measure.
    if (!triangulate.Execute())
        return 0.0;
    // The triangles' corners include the points the triangulation added on split sides, which
    // the outline does not have: the areas come from the flattened points, which hold them.
    const std::vector<double>& xy = triangulate.m_outputPoints;
    // The output points are packed as x, y pairs, so point 3 is read from xy[6] and xy[7]. A z of
    // 0 is enough because the area depends only on distances within the plane.
    const auto flat = [&xy](std::int32_t i) { return QvPoint(xy[2 * i], xy[2 * i + 1], 0.0); };
    double area = 0.0;
    const std::vector<std::int32_t>& t = triangulate.m_outputTriangles;
    for (std::size_t i = 0; i + 2 < t.size(); i += 3)
        area += TriangleArea(flat(t[i]), flat(t[i + 1]), flat(t[i + 2]));
    return area;
}

} // namespace

QvAirway::QvAirway() { m_bFirstFlag = true; }

QvTypeCode QvAirway::GetType() const { return kQvTypeAirway; }

// Falling back to the base makes an airway also answer to the codes a plain mesh answers to.
bool QvAirway::IsKindOf(QvTypeCode code) const { return code == kQvTypeAirway || QvMesh::IsKindOf(code); }

// The order of the parts is the stream format: Read takes them back in the same sequence, so a
// change here needs the same change there.
std::ostream& QvAirway::Write(std::ostream& os, int version) const
{
    WriteCompact(os, version);
    m_frame.Write(os);
    m_curve.Write(os, true);
    return os;
}

bool QvAirway::Read(std::istream& is, int version, QvModel* model) { return Read(is, version, model, nullptr); }

bool QvAirway::Read(std::istream& is, int version, QvModel* model, std::vector<QvPendingFaces>* pending)
{
    std::vector<QvReadFace> faces;
    if (!ReadCompact(is, version, model, faces))
        return false;
    // Read into a local first, so that a failed frame read leaves m_frame as it was.
    QvFrame frame;
    bool read = QvReadStoredFrame(is, frame);
    if (read)
    {
        m_frame = frame;
        read = m_curve.Read(is, true);
    }
    // Only a complete read defers its faces. After a failed frame or curve the faces are inserted
    // at once, even with pending given, so the mesh part that was read stays usable. The deferred
    // entry holds this pointer, so the airway must stay alive and in place until the entry is
    // handled.
    if (read && pending)
        pending->push_back({this, std::move(faces)});
    else
        InsertReadFaces(faces);
    return read;
}

// Measures the faces as they stand: open ends are not capped here, unlike in GetVolume, so caps
// never count as surface.
double QvAirway::GetSurfaceArea() const
{
    double area = 0.0;
    for (const QvFace& face : m_faces)
        area += FaceArea(*this, face);
    return area;
}

double QvAirway::GetVolume() const
{
    // Also keeps the weights below from dividing by a face count of zero.
    if (m_faces.empty())
        return 0.0;
    // The caps go into a copy, so measuring leaves the airway's own faces and open ends alone.
    QvMesh closed(*this);
    std::vector<std::vector<int>> loops;
    closed.GetBoundaryLoops(loops);
    if (!loops.empty())
    {
        // An open end that stays open encloses nothing: its figure would look like a volume.
        QvFillHoleCommand fill(&closed);
        for (const std::vector<int>& loop : loops)
            if (fill.FillLoop(loop, kQvFaceTagAirwayCap) == 0)
                return -1.0;
    }
    // Stored normals may predate edits; the volume needs the faces as they stand.
    closed.UpdateFaceNormals();

    // By the divergence theorem, each of ix, iy and iz alone equals the volume of a closed surface
    // with consistent normals, up to sign. For a unit cube at the origin, the face at x = 1 gives
    // ix 1 * 1 * 1 and the face at x = 0 gives 0, so ix = 1.
    double ix = 0.0, iy = 0.0, iz = 0.0;
    double cX = 0.0, cY = 0.0, cZ = 0.0, cXY = 0.0, cXZ = 0.0, cYZ = 0.0, cXYZ = 0.0;
    for (const QvFace& face : closed.m_faces)
    {
        const QvVector& n = face.m_normal;
        const QvPoint& p0 = closed.m_vertices[face.m_vertices[0]].m_point;
        const QvPoint& p1 = closed.m_vertices[face.m_vertices[1]].m_point;
        const QvPoint& p2 = closed.m_vertices[face.m_vertices[2]].m_point;
        const double area = TriangleArea(p0, p1, p2);
        const double cx = (p0.m_coord[0] + p1.m_coord[0] + p2.m_coord[0]) / 3.0;
        const double cy = (p0.m_coord[1] + p1.m_coord[1] + p2.m_coord[1]) / 3.0;
        const double cz = (p0.m_coord[2] + p1.m_coord[2] + p2.m_coord[2]) / 3.0;
        ix += area * n.m_coord[0] * cx;
        iy += area * n.m_coord[1] * cy;
        iz += area * n.m_coord[2] * cz;

        // Exact comparisons: a tie is a tie only when the components are equal.
        const double ax = std::fabs(n.m_coord[0]);
        const double ay = std::fabs(n.m_coord[1]);
        const double az = std::fabs(n.m_coord[2]);
        // Each face casts one vote for the axis its normal follows most; a tie is split evenly. A
        // normal with equal x and y parts and a smaller z gives half a vote to x and half to y.
        if (ax > ay && ax > az)
            cX += 1.0;
        else if (ay > ax && ay > az)
            cY += 1.0;
        else if (az > ax && az > ay)
            cZ += 1.0;
        else if (ax == ay && ay == az)
            cXYZ += 1.0;
        else if (ax == ay && ax > az)
            cXY += 1.0;
        else if (ax == az && ax > ay)
            cXZ += 1.0;
        else if (ay == az && ay > ax)
            cYZ += 1.0;
        else
            return -1.0; // a component that is not a number
    }
    const double count = static_cast<double>(closed.m_faces.size());
    // The three weights sum to 1, so the result is an average of the three estimates. A cube of 12
    // triangles has 4 votes per axis, hence weights of 1/3 each.
    const double wx = (cX + cXYZ / 3.0 + (cXY + cXZ) / 2.0) / count;
    const double wy = (cY + cXYZ / 3.0 + (cXY + cYZ) / 2.0) / count;
    const double wz = (cZ + cXYZ / 3.0 + (cXZ + cYZ) / 2.0) / count;
    // The absolute value makes the result independent of whether the normals point outward or
    // inward.
    return std::fabs(wx * ix + wy * iy + wz * iz);
}

double QvAirway::GetSectionArea(const QvPlane& plane) const
{
    std::vector<std::vector<QvSectionPoint>> sections;
    IntersectPlane(plane, sections);
    // A section is closed when its first and last points carry the same m_pElement; positions are
    // not compared. Sections of one or two points skip this test and later get an area of 0.
    for (const std::vector<QvSectionPoint>& section : sections)
        if (section.size() > 2 && section.front().m_pElement != section.back().m_pElement)
            return 0.0;

    // Which sections lie inside which, judged in the section plane.
    std::map<std::size_t, bool> depthFlag; // contained section -> counts positively
    if (sections.size() > 1 && sections[0].size() > 1)
    {
        // Builds one 2D frame for all sections: the first section's first point is the origin, its
        // first edge gives u, and v is perpendicular to u within the plane. Sharing the frame is
        // what makes the outlines comparable.
        const QvPoint origin = sections[0][0].m_point;
        QvVector u = sections[0][1].m_point - origin;
        u.Normalize();
        QvVector v = plane.GetNormal().Cross(u);
        v.Normalize();
        std::vector<std::vector<Point2D>> flat(sections.size());
        for (std::size_t i = 0; i < sections.size(); ++i)
            for (const QvSectionPoint& entry : sections[i])
            {
                const QvVector d = entry.m_point - origin;
                flat[i].push_back({u.Dot(d), v.Dot(d)});
            }
        const auto listContained = [&depthFlag](std::size_t contained) {
            const auto it = depthFlag.find(contained);
            if (it == depthFlag.end())
                depthFlag.emplace(contained, false);
            else
                it->second = !it->second;
        };
        // With j below i, each pair of sections is compared once.
        for (std::size_t i = 1; i < sections.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
            {
                if (IsPointInPolygon(GetCentroid(flat[j]), flat[i]))
                    listContained(j);
                else if (IsPointInPolygon(GetCentroid(flat[i]), flat[j]))
                    listContained(i);
            }
    }

    std::vector<double> areas(sections.size(), 0.0);
    double total = 0.0;
    for (std::size_t i = 0; i < sections.size(); ++i)
    {
        std::vector<QvPoint> points;
        points.reserve(sections[i].size());
        for (const QvSectionPoint& entry : sections[i])
            points.push_back(entry.m_point);
        areas[i] = OutlineArea(std::move(points));
        total += areas[i];
    }
    for (const auto& [index, positive] : depthFlag)
        total += positive ? areas[index] : -areas[index];
    return total;
}

void QvAirway::GetVertexNormals(std::vector<QvVector>& out) const
{
    // Resizing first lets out be reused: earlier contents are replaced, and a mesh without
    // vertices leaves it empty.
    out.resize(m_vertices.size());
    for (std::size_t i = 0; i < m_vertices.size(); ++i)
        out[i] = GetVertexNormal(static_cast<int>(i));
}

bool QvAirway::IsPointInPolygon(const Point2D& point, const std::vector<Point2D>& polygon)
{
    for (const Point2D& corner : polygon)
        if (IsZeroValue(corner.x - point.x) && IsZeroValue(corner.y - point.y))
            return true;
    const std::size_t n = polygon.size();
    int crossings = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const Point2D& a = polygon[i];
        const Point2D& b = polygon[(i + 1) % n];
        // Only edges with one end above the point's height and the other at or below it count. A
        // corner exactly at that height is therefore not counted twice, and level edges, including
        // the zero-length one from a repeated closing point, are skipped before the division by
        // b.y - a.y.
        if ((a.y > point.y) == (b.y > point.y))
            continue;
        const double x = a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x == point.x)
            return true;
        // Only crossings to the right count. For the square from (0, 0) to (2, 2) and the point
        // (1, 1), the sides cross at x = 2 and x = 0, so one is counted and the odd total means
        // inside.
        if (x > point.x)
            ++crossings;
    }
    return crossings % 2 == 1;
}

// This is the mean of the corners, not the centre of the area: densely spaced corners pull it
// towards them, and a repeated closing point counts twice.
QvAirway::Point2D QvAirway::GetCentroid(const std::vector<Point2D>& points)
{
    Point2D mean;
    if (points.empty())
        return mean;
    for (const Point2D& p : points)
    {
        mean.x += p.x;
        mean.y += p.y;
    }
    mean.x /= static_cast<double>(points.size());
    mean.y /= static_cast<double>(points.size());
    return mean;
}
