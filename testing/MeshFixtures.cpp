// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/MeshFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace qvtest {

namespace {

// Adds the triangle wound so that its normal points away from centre.
void AddOutward(QvMesh& mesh, int a, int b, int c, const QvPoint& centre)
{
    // The cross product of two successive edges gives the normal for the order a, b, c. Comparing
    // it with the direction from centre to the triangle's centroid decides the order, so centre
    // must lie on the inner side of the triangle. A triangle without area has a zero normal and
    // takes the reversed order.
    const QvPoint& p0 = mesh.m_vertices[a].m_point;
    const QvPoint& p1 = mesh.m_vertices[b].m_point;
    const QvPoint& p2 = mesh.m_vertices[c].m_point;
    const QvVector n = (p1 - p0).Cross(p2 - p1);
    const QvPoint mid((p0.m_coord[0] + p1.m_coord[0] + p2.m_coord[0]) / 3.0,
                      (p0.m_coord[1] + p1.m_coord[1] + p2.m_coord[1]) / 3.0,
                      (p0.m_coord[2] + p1.m_coord[2] + p2.m_coord[2]) / 3.0);
    const bool outward = n.Dot(mid - centre) > 0.0;
    (void)(outward ? mesh.AddFace(a, b, c, 0) : mesh.AddFace(c, b, a, 0));
}

// Moves p along its ray from the origin to the given distance. The origin itself has no direction,
// so p must differ from it.
QvPoint OnSphere(const QvPoint& p, double radius)
{
    QvVector v = p - QvPoint();
    v.Normalize();
    return QvPoint(v[0] * radius, v[1] * radius, v[2] * radius);
}

} // namespace

// The shared edge runs 1 to 2 in the first triangle and 2 to 1 in the second, which is what makes
// their windings agree: both normals point to +z. The other four edges are boundary.
QvMesh MakeTwoTriangleStrip()
{
    QvMesh mesh;
    mesh.AddVertex(QvPoint(0, 0, 0));
    mesh.AddVertex(QvPoint(1, 0, 0));
    mesh.AddVertex(QvPoint(0, 1, 0));
    mesh.AddVertex(QvPoint(1, 1, 0));
    (void)mesh.AddFace(0, 1, 2, 0);
    (void)mesh.AddFace(2, 1, 3, 0);
    mesh.UpdateFaceNormals();
    return mesh;
}

QvMesh MakeCube(double size)
{
    QvMesh mesh;
    // Bits 0, 1 and 2 of the index choose x, y and z: corner 5 (binary 101) is (size, 0, size).
    // The quads below rely on this numbering.
    for (int v = 0; v < 8; ++v)
        mesh.AddVertex(QvPoint((v & 1) * size, ((v >> 1) & 1) * size, ((v >> 2) & 1) * size));
    const QvPoint centre(size / 2, size / 2, size / 2);
    // Each side as a quad of corners in cyclic order.
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& q : quads)
    {
        // The quads are cyclic but not all wound the same way: 0, 1, 3 on the bottom has its
        // normal pointing up into the cube and is reversed, while 4, 5, 7 on the top is kept. Both
        // halves share the diagonal q[0]-q[2].
        AddOutward(mesh, q[0], q[1], q[2], centre);
        AddOutward(mesh, q[0], q[2], q[3], centre);
    }
    mesh.UpdateFaceNormals();
    return mesh;
}

// Starts from an octahedron and splits every triangle in four per level, pushing new vertices out
// to the radius. That gives 8 * 4^levels faces and 4^(levels+1) + 2 vertices: level 0 has 8 and 6,
// level 1 has 32 and 18.
QvMesh MakeSphere(int levels, double radius)
{
    QvMesh mesh;
    const QvPoint axes[6] = {QvPoint(1, 0, 0), QvPoint(-1, 0, 0), QvPoint(0, 1, 0),
                             QvPoint(0, -1, 0), QvPoint(0, 0, 1),  QvPoint(0, 0, -1)};
    for (const QvPoint& p : axes)
        mesh.AddVertex(OnSphere(p, radius));
    std::vector<std::array<int, 3>> faces;
    for (int sx = 0; sx < 2; ++sx)
        for (int sy = 0; sy < 2; ++sy)
            for (int sz = 0; sz < 2; ++sz)
            {
                // The axes are stored in opposite pairs, so a is 0 or 1 (x), b is 2 or 3 (y) and c
                // is 4 or 5 (z): one triangle per octant. Octant 0, 2, 4 already faces outwards;
                // mirroring one axis turns the winding round.
                const int a = sx, b = 2 + sy, c = 4 + sz;
                // Wind outwards once here; splitting keeps the winding.
                const QvVector n = (mesh.m_vertices[b].m_point - mesh.m_vertices[a].m_point)
                                       .Cross(mesh.m_vertices[c].m_point - mesh.m_vertices[b].m_point);
                const QvVector out = (mesh.m_vertices[a].m_point - QvPoint()) +
                                     (mesh.m_vertices[b].m_point - QvPoint()) +
                                     (mesh.m_vertices[c].m_point - QvPoint());
                faces.push_back(n.Dot(out) > 0 ? std::array<int, 3>{a, b, c} : std::array<int, 3>{c, b, a});
            }
    for (int level = 0; level < levels; ++level)
    {
        // Two triangles meet at each edge and ask for its midpoint in opposite directions. The
        // sorted key gives both the same vertex; without it the surface would come apart along
        // every split edge.
        std::map<std::pair<int, int>, int> midpoints;
        auto mid = [&](int a, int b) {
            const auto key = std::minmax(a, b);
            const auto found = midpoints.find(key);
            if (found != midpoints.end())
                return found->second;
            // These references are read before AddVertex is entered, which matters because adding
            // a vertex may move the array they point into.
            const QvPoint& pa = mesh.m_vertices[a].m_point;
            const QvPoint& pb = mesh.m_vertices[b].m_point;
            const int v = mesh.AddVertex(OnSphere((pa + (pb - pa) * 0.5), radius));
            midpoints.emplace(key, v);
            return v;
        };
        std::vector<std::array<int, 3>> split;
        split.reserve(faces.size() * 4);
        for (const auto& f : faces)
        {
            const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
            split.push_back({f[0], ab, ca});
            split.push_back({ab, f[1], bc});
            split.push_back({ca, bc, f[2]});
            split.push_back({ab, bc, ca});
        }
        faces = std::move(split);
    }
    // The vertices are already in place. On a closed surface each triangle has three edges and
    // each edge two triangles, hence 3/2 edges per face: 8 faces have 12.
    mesh.Reserve(0, static_cast<int>(faces.size()), static_cast<int>(faces.size() * 3 / 2));
    for (const auto& f : faces)
        (void)mesh.AddFace(f[0], f[1], f[2], 0);
    mesh.UpdateFaceNormals();
    return mesh;
}

// nx and ny count vertices, not cells: 3 by 3 gives 9 vertices and 8 triangles. If either is 1
// there are vertices but no faces.
QvMesh MakeGrid(int nx, int ny, double spacing)
{
    QvMesh mesh;
    mesh.Reserve(nx * ny, 2 * (nx - 1) * (ny - 1), 3 * nx * ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            mesh.AddVertex(QvPoint(i * spacing, j * spacing, 0.0));
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i)
        {
            // Follows from the row-by-row order of the vertices: with nx = 3, cell (1, 1) has
            // corners 4, 5, 7 and 8. Both triangles are wound towards +z and share the diagonal
            // v10-v01.
            const int v00 = j * nx + i, v10 = v00 + 1, v01 = v00 + nx, v11 = v01 + 1;
            (void)mesh.AddFace(v00, v10, v01, 0);
            (void)mesh.AddFace(v10, v11, v01, 0);
        }
    mesh.UpdateFaceNormals();
    return mesh;
}

QvMesh MakeGridWithIsolated(int nx, int ny, int isolated)
{
    // The isolated vertices come after the grid's nx * ny, so grid indices stay valid. They sit at
    // negative x and y, clear of the grid, which starts at 0: k = 1234 lands at (-24.4, -1.1,
    // 0.5). No face changes, so the normals stand.
    QvMesh mesh = MakeGrid(nx, ny);
    // Rows of a thousand a tenth of a millimetre apart, so that a hundred thousand stay
    // within the stored extent (QvStoredCoordinate.h).
    for (int k = 0; k < isolated; ++k)
        mesh.AddVertex(QvPoint(-1.0 - 0.1 * (k % 1000), -1.0 - 0.1 * (k / 1000), 0.5));
    return mesh;
}

// Reshapes a closed unit sphere by moving its vertices only; faces and winding stay those of
// MakeSphere.
QvMesh MakeCrown(int levels)
{
    QvMesh mesh = MakeSphere(levels, 1.0);
    for (QvVertex& v : mesh.m_vertices)
    {
        const double x = v.m_point[0], y = v.m_point[1], z = v.m_point[2];
        // Zero below the equator, where both shaping terms vanish and the surface is a plain
        // ellipsoid.
        const double up = std::max(z, 0.0);
        // (x^2 - y^2)^2 is the smooth form of cos^2(2 phi) rho^4: four cusps.
        const double cusps = (x * x - y * y) * (x * x - y * y);
        // The first term raises cusps, the second sinks the middle. At the pole r is 0.75, so z is
        // 3. At 45 degrees from the pole, z is about 3.25 towards the x axis (cusps = 0.25) but
        // 2.65 halfway between the axes (cusps = 0).
        const double r = 1.0 + 1.2 * cusps * up - 0.25 * up * up * up * up;
        v.m_point = QvPoint(5.0 * r * x, 4.5 * r * y, 4.0 * r * z);
    }
    mesh.UpdateFaceNormals();
    return mesh;
}

// Builds a crown open at the bottom from one pole vertex, a fan to the first ring and quad strips
// between later rings. With rings = 1 only the fan exists.
QvMesh MakeCrownCap(int rings, int around)
{
    QvMesh mesh;
    // The crown's radial shaping (as in MakeCrown) on a polar grid; below the equator the
    // shaping fades out, so the last ring is a plane ellipse.
    auto place = [](double theta, double phi) {
        const double x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi);
        const double z = std::cos(theta);
        const double up = std::max(z, 0.0);
        const double cusps = (x * x - y * y) * (x * x - y * y);
        const double r = 1.0 + 1.2 * cusps * up - 0.25 * up * up * up * up;
        return QvPoint(5.0 * r * x, 4.5 * r * y, 4.0 * r * z);
    };
    // The last ring lies 0.3 radians below the equator, where r is 1, so all its vertices share z
    // = 4 * cos(reach), about -1.18.
    const double reach = 0.5 * kQvPi + 0.3;
    // Faces are exact: around in the fan plus 2 * around for each of the rings - 1 strips. The
    // edge count is an upper bound: 2 rings of 12 need 60 of the 72 reserved.
    mesh.Reserve(1 + rings * around, around * (2 * rings - 1), around * (3 * rings));
    mesh.AddVertex(place(0.0, 0.0));
    for (int k = 1; k <= rings; ++k)
        for (int m = 0; m < around; ++m)
            mesh.AddVertex(place(reach * k / rings, kQvTwoPi * m / around));
    // Ring k starts after the pole and k - 1 full rings. The modulo joins the last sector to the
    // first: with around = 12, at(2, 12) is at(2, 0), vertex 13.
    auto at = [around](int k, int m) { return 1 + (k - 1) * around + m % around; };
    // (theta, phi) increase down and anticlockwise, so these windings face outwards.
    for (int m = 0; m < around; ++m)
        (void)mesh.AddFace(0, at(1, m), at(1, m + 1), 0);
    for (int k = 1; k < rings; ++k)
        for (int m = 0; m < around; ++m)
        {
            (void)mesh.AddFace(at(k, m), at(k + 1, m), at(k, m + 1), 0);
            (void)mesh.AddFace(at(k, m + 1), at(k + 1, m), at(k + 1, m + 1), 0);
        }
    mesh.UpdateFaceNormals();
    return mesh;
}

// Builds a flat disc whose ring k has 6k vertices, so neighbours along any ring are about 1.05 *
// spacing apart. The total is 1 + 3 * rings * (rings + 1) vertices and 6 * rings^2 faces: 2 rings
// give 19 and 24.
QvMesh MakeDisc(int rings, double spacing)
{
    QvMesh mesh;
    mesh.AddVertex(QvPoint());
    std::vector<int> inner{0};
    for (int k = 1; k <= rings; ++k)
    {
        const int nb = 6 * k;
        std::vector<int> outer;
        for (int m = 0; m < nb; ++m)
        {
            const double a = kQvTwoPi * m / nb;
            outer.push_back(mesh.AddVertex(QvPoint(k * spacing * std::cos(a), k * spacing * std::sin(a), 0.0)));
        }
        const int na = static_cast<int>(inner.size());
        // The centre is a ring of one vertex, for which the walk below would also emit a triangle
        // naming it twice; a plain fan avoids that.
        if (k == 1)
        {
            for (int j = 0; j < nb; ++j)
                (void)mesh.AddFace(0, outer[j], outer[(j + 1) % nb], 0);
        }
        else
        {
            // Advance along whichever ring has the nearer next angle; both windings come out +z.
            int i = 0, j = 0;
            while (i < na || j < nb)
            {
                // Fractions of a full turn at which each ring's next vertex lies; a tie advances
                // the outer ring. From 6 to 12 vertices the walk starts with 1/12 and 2/12 against
                // 1/6, so two outer steps, then one inner. Once a ring is used up the other
                // finishes alone, and the modulo lets the used-up index stand for vertex 0.
                const double ti = double(i + 1) / na, tj = double(j + 1) / nb;
                if (j < nb && (i >= na || tj <= ti))
                {
                    (void)mesh.AddFace(inner[i % na], outer[j], outer[(j + 1) % nb], 0);
                    ++j;
                }
                else
                {
                    (void)mesh.AddFace(inner[i % na], outer[j % nb], inner[(i + 1) % na], 0);
                    ++i;
                }
            }
        }
        inner = std::move(outer);
    }
    mesh.UpdateFaceNormals();
    return mesh;
}

// Builds a tube around z, open at both ends. The rings are as far apart as the arc between
// neighbours, so the cells are nearly square: radius 1 with 12 around gives about 0.52. One ring
// gives no faces.
QvMesh MakeBand(int around, int rings, double radius)
{
    QvMesh mesh;
    const double step = kQvTwoPi * radius / around;
    mesh.Reserve(around * rings, 2 * around * (rings - 1), 3 * around * rings);
    for (int r = 0; r < rings; ++r)
        for (int i = 0; i < around; ++i)
        {
            const double a = kQvTwoPi * i / around;
            mesh.AddVertex(QvPoint(radius * std::cos(a), radius * std::sin(a), r * step));
        }
    for (int r = 0; r + 1 < rings; ++r)
    {
        const QvPoint axis(0.0, 0.0, (r + 0.5) * step);
        for (int i = 0; i < around; ++i)
        {
            // a and b lie on the lower ring, d and c above them; the modulo closes the tube. With
            // around = 12, r = 1 and i = 11 they are a = 23, b = 12, c = 24, d = 35.
            const int a = r * around + i, b = r * around + (i + 1) % around;
            const int c = b + around, d = a + around;
            AddOutward(mesh, a, b, d, axis);
            AddOutward(mesh, b, c, d, axis);
        }
    }
    mesh.UpdateFaceNormals();
    return mesh;
}

QvMesh MakeOpenCrown(int faceCount, int variant)
{
    // Inverts faces = around * (2 * rings - 1), so the result only comes near faceCount. For
    // 10000: around = 130, rings = 39, which makes 10010 faces. The minimums give at least 36
    // faces, however few are asked for.
    const int around = std::max(12, static_cast<int>(std::lround(std::sqrt(faceCount * 1.7))));
    const int rings = std::max(2, static_cast<int>(std::lround((double(faceCount) / around + 1.0) / 2.0)));
    // The variant shifts the angular spacing and the rim's wave, and picks one of seven sizes from
    // 0.8 to 1.1 for variants from 0 up. The same arguments repeat the same mesh.
    const double phase = 0.7 * variant;
    const double size = 0.8 + 0.05 * (variant % 7);
    // The crown shaping of MakeCrownCap; scaled per variant.
    auto place = [size](double theta, double phi) {
        const double x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi);
        const double z = std::cos(theta);
        const double up = std::max(z, 0.0);
        const double cusps = (x * x - y * y) * (x * x - y * y);
        const double r = size * (1.0 + 1.2 * cusps * up - 0.25 * up * up * up * up);
        return QvPoint(5.0 * r * x, 4.5 * r * y, 4.0 * r * z);
    };
    // Uneven but increasing angles (steps between 0.4 and 1.6 of the mean); every ring
    // shares them, so the rim's spacing carries up the side.
    std::vector<double> phi(around);
    // Each angle moves at most 0.3 of a mean step from its even place, so neighbours cannot cross,
    // not even the last and the first across the seam.
    for (int m = 0; m < around; ++m)
        phi[m] = kQvTwoPi * (m + 0.3 * std::sin(1.7 * m + phase)) / around;
    // Lowest reach between the teeth, highest mid-crown: the scallop of a gum line.
    auto reach = [phase](double angle) { return 0.5 * kQvPi + 0.35 + 0.2 * std::cos(2.0 * angle + 0.3 * phase); };

    QvMesh mesh;
    mesh.Reserve(1 + rings * around, around * (2 * rings - 1), around * (3 * rings));
    mesh.AddVertex(place(0.0, 0.0));
    // Each column divides its own reach into equal steps, so the rim waves instead of lying in a
    // plane: for variant 0 its z is about -1.67 near angle 0 and -0.48 near a quarter turn.
    for (int k = 1; k <= rings; ++k)
        for (int m = 0; m < around; ++m)
            mesh.AddVertex(place(reach(phi[m]) * k / rings, phi[m]));
    auto at = [around](int k, int m) { return 1 + (k - 1) * around + m % around; };
    for (int m = 0; m < around; ++m)
        (void)mesh.AddFace(0, at(1, m), at(1, m + 1), 0);
    // Every cell is cut along the diagonal from (k, m + 1) to (k + 1, m), as in MakeCrownCap. The
    // last ring has no strip below it and remains the single open boundary.
    for (int k = 1; k < rings; ++k)
        for (int m = 0; m < around; ++m)
        {
            (void)mesh.AddFace(at(k, m), at(k + 1, m), at(k, m + 1), 0);
            (void)mesh.AddFace(at(k, m + 1), at(k + 1, m), at(k + 1, m + 1), 0);
        }
    mesh.UpdateFaceNormals();
    return mesh;
}

} // namespace qvtest
