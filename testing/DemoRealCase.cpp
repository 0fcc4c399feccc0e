// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/DemoRealCase.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <map>
#include <set>
#include <sstream>

#include "core/base/QvEntity.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/design/QvAttachment.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvPlane.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvStlCorners.h"
#include "core/model/QvJaw.h"
#include "core/model/QvJawRef.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeFileLinkImpl.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/DemoDentition.h"

namespace qvtest {

namespace {

namespace fs = std::filesystem;

constexpr double kStepLimit = 0.25; // mm a tooth a step, as aligners are staged
constexpr double kEndSlab = 2.5;    // mm at each end of a tooth that tells crown from root

// A null error is allowed; the message is then dropped. The return value is false so that a check
// can leave its function with a single return Fail(...).
bool Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

// ---- The axes file: a JSON object of objects of number arrays -------------------

class Json
{
public:
    explicit Json(std::string text) : m_text(std::move(text)) {}

    // {"N": {"c": [x, y, z], ...}, ...}
    bool ParseAxes(std::map<std::string, std::map<std::string, std::vector<double>>>& out)
    {
        // Two nested Object calls walk the teeth and then their keys, and Array fills the vector
        // in place. A key given twice keeps its later numbers, since Array clears the vector
        // first; a tooth with an empty object leaves no entry in out.
        if (!Object([&](const std::string& tooth) {
                return Object([&](const std::string& key) {
                    std::vector<double>& values = out[tooth][key];
                    return Array(values);
                });
            }))
            return false;
        // Anything but white space after the closing brace makes the text invalid, so a second
        // object or a stray tail is refused.
        Space();
        return m_at == m_text.size();
    }

private:
    void Space()
    {
        // The cast is needed because std::isspace is undefined for negative values, which a plain
        // char can hold for bytes above 127.
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    bool Eat(char c)
    {
        // White space is skipped even when the character then does not match, which lets a caller
        // try one character after another, as Array does with a comma and then the closing
        // bracket.
        Space();
        if (m_at < m_text.size() && m_text[m_at] == c)
        {
            ++m_at;
            return true;
        }
        return false;
    }
    bool String(std::string& out)
    {
        if (!Eat('"'))
            return false;
        out.clear();
        while (m_at < m_text.size() && m_text[m_at] != '"')
        {
            if (m_text[m_at] == '\\')
                return false; // no escapes in names of teeth and axes
            out.push_back(m_text[m_at++]);
        }
        return Eat('"');
    }
    bool Number(double& out)
    {
        Space();
        const char* begin = m_text.c_str() + m_at;
        // At most 64 characters are copied, so that reading one value does not copy the whole rest
        // of the text each time.
        std::istringstream is(std::string(begin, std::min<std::size_t>(64, m_text.size() - m_at)));
        // The classic locale takes a point as the decimal mark and groups no digits. Under another
        // global locale the comma between two numbers could be read as part of the first.
        is.imbue(std::locale::classic());
        if (!(is >> out) || !std::isfinite(out))
            return false;
        // tellg gives -1 once the stream has run into its end, so the remaining length is used
        // there instead. For "0.5, 2]" the stream stops at the comma, tellg gives 3 and m_at moves
        // on by 3.
        const auto used = is.eof() ? m_text.size() - m_at : static_cast<std::size_t>(is.tellg());
        m_at += used;
        return used > 0;
    }
    bool Array(std::vector<double>& out)
    {
        out.clear();
        if (!Eat('['))
            return false;
        if (Eat(']'))
            return true;
        // A comma must be followed by another number, so "[1, 2,]" fails in Number rather than
        // being read as two values.
        do
        {
            double v = 0.0;
            if (!Number(v))
                return false;
            out.push_back(v);
        } while (Eat(','));
        return Eat(']');
    }
    template <typename F> bool Object(F member)
    {
        if (!Eat('{'))
            return false;
        if (Eat('}'))
            return true;
        do
        {
            // The member callback must consume the whole value after the colon; the loop then
            // expects a comma or the closing brace right where it stopped.
            std::string key;
            if (!String(key) || !Eat(':') || !member(key))
                return false;
        } while (Eat(','));
        return Eat('}');
    }

    std::string m_text;
    std::size_t m_at = 0;
};

struct Axes
{
    QvPoint c;
    QvVector x, z; // unit, source frame
};

// Reads the whole file, parses it and turns each tooth's points into unit directions in the source
// frame. On failure out may already hold the teeth handled before the bad one, so it is usable
// only after true.
bool ReadAxesFile(const std::string& path, std::map<int, Axes>& out, std::string* error)
{
    std::ifstream is(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    std::map<std::string, std::map<std::string, std::vector<double>>> parsed;
    if (!is.good() && !is.eof())
        return Fail(error, path + ": cannot be read");
    if (!Json(text).ParseAxes(parsed))
        return Fail(error, path + ": not an axes file (a JSON object of teeth with points c, x, y and z)");
    for (const auto& [name, points] : parsed)
    {
        char* end = nullptr;
        const long n = std::strtol(name.c_str(), &end, 10);
        // *end is non-zero when characters follow the number, so "12a" is refused. A number too
        // large for long comes back as the largest long and fails the range check.
        if (name.empty() || *end || n < 1 || n > 32)
            return Fail(error, path + ": \"" + name + "\" is no tooth number 1-32");
        auto point = [&](const char* key, QvPoint& p) {
            const auto it = points.find(key);
            if (it == points.end() || it->second.size() != 3)
                return false;
            p = QvPoint(it->second[0], it->second[1], it->second[2]);
            return true;
        };
        QvPoint c, x, z;
        if (!point("c", c) || !point("x", x) || !point("z", z))
            return Fail(error, path + ": tooth " + name + " lacks a point c, x or z of three numbers");
        // The file gives end points, not directions: with c = (1, 2, 3) and x = (1, 2, 8) the axis
        // is (0, 0, 5).
        Axes axes{c, x - c, z - c};
        // The lengths are tested before anything is normalised, so no zero vector is divided. The
        // dot product test allows a cosine of up to 0.2, which means the two axes must cross at
        // between about 78.5 and 101.5 degrees.
        if (axes.x.Length() < 1e-6 || axes.z.Length() < 1e-6 || std::fabs(axes.x.Dot(axes.z)) > 0.2 * axes.x.Length() * axes.z.Length())
            return Fail(error, path + ": the axes of tooth " + name + " are not two crossing directions");
        axes.x.Normalize();
        axes.z.Normalize();
        out[static_cast<int>(n)] = axes;
    }
    return true;
}

// ---- Teeth as read ---------------------------------------------------------------

bool IsUpperUniversal(int n) { return n >= 1 && n <= 16; }

// Patient's right: quadrants 1 and 4.
bool IsRight(int fdi) { return fdi / 10 == 1 || fdi / 10 == 4; }

// One tooth on its way through BuildRealCase. It owns its mesh, which is first moved into the
// case's frame and later cut down to the crown; centroid and crownward follow the move but keep
// describing the whole tooth, root included.
struct Source
{
    int universal = 0;
    int fdi = 0;
    std::string path;
    std::unique_ptr<QvMesh> mesh; // source frame, later the case's
    QvPoint centroid;
    QvVector crownward; // unit, long axis towards the crown
};

// Each vertex's faces form one fan: the mesh is a 2-manifold (with or without rim).
bool IsManifold(const QvMesh& mesh)
{
    // The count of all faces at a vertex is compared with the count in its fan. Where two cones of
    // 6 faces touch at one vertex there are 12 faces but a fan of 6, and the mesh is refused.
    // Vertices without faces are skipped.
    std::vector<int> all, fan;
    for (int v = 0; v < static_cast<int>(mesh.m_vertices.size()); ++v)
    {
        mesh.GetVertexFaces(v, all, false);
        if (all.empty())
            continue;
        fan.clear();
        mesh.GetVertexFaces(v, fan, true);
        if (fan.size() != all.size())
            return false;
    }
    return true;
}

QvPoint Mean(const std::vector<QvPoint>& points)
{
    QvPoint sum;
    for (const QvPoint& p : points)
        sum += p;
    return points.empty() ? sum : sum / static_cast<double>(points.size());
}

QvVector AsVector(const QvPoint& p) { return QvVector(p[0], p[1], p[2]); }

QvVector Unit(QvVector v)
{
    v.Normalize();
    return v;
}

// The direction of largest spread of the vertices (power iteration on the covariance).
QvVector LongAxis(const QvMesh& mesh, const QvPoint& centre)
{
    // The sums are not divided by the number of vertices, because a common factor changes the
    // length of the product and not its direction.
    double c[3][3] = {};
    for (const QvVertex& v : mesh.m_vertices)
    {
        const QvVector d = v.m_point - centre;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                c[i][j] += d[i] * d[j];
    }
    // The start leans towards all three coordinate axes, so a tooth lying along any one of them
    // has a part in it for the iteration to grow. A start at right angles to the long axis would
    // not converge to it.
    QvVector a(0.3, 0.5, 0.8);
    for (int it = 0; it < 100; ++it)
    {
        QvVector b(c[0][0] * a[0] + c[0][1] * a[1] + c[0][2] * a[2], c[1][0] * a[0] + c[1][1] * a[1] + c[1][2] * a[2],
                   c[2][0] * a[0] + c[2][1] * a[1] + c[2][2] * a[2]);
        if (b.Length() <= 0.0)
            break;
        a = Unit(b);
    }
    return a;
}

// Signs the long axis: the crown's end holds far more surface (and so, on an evenly
// meshed tooth, vertices) within a slab than the apex of its root or roots.
QvVector Crownward(const QvMesh& mesh, const QvPoint& centre, const QvVector& axis)
{
    // Power iteration can return either of the two opposite directions, so the sign is settled
    // here from the mesh. The first pass finds the tooth's ends along the axis, the second counts
    // the vertices within kEndSlab of each; a tie keeps the axis as given.
    double lo = 1e300, hi = -1e300;
    for (const QvVertex& v : mesh.m_vertices)
    {
        const double t = (v.m_point - centre).Dot(axis);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    int nearLo = 0, nearHi = 0;
    for (const QvVertex& v : mesh.m_vertices)
    {
        const double t = (v.m_point - centre).Dot(axis);
        nearLo += t < lo + kEndSlab;
        nearHi += t > hi - kEndSlab;
    }
    return nearHi >= nearLo ? axis : -axis;
}

// Least-squares slope of the centroids against the place from the midline.
bool Slope(const std::vector<const Source*>& group, QvVector& out)
{
    if (group.size() < 2)
        return false;
    double mk = 0.0;
    QvPoint mp;
    for (const Source* s : group)
    {
        // The place fdi % 10 counts from the midline, 1 for a central incisor to 8 for a third
        // molar, so a positive slope points distally.
        mk += s->fdi % 10;
        mp += s->centroid;
    }
    mk /= static_cast<double>(group.size());
    mp = mp / static_cast<double>(group.size());
    double kk = 0.0;
    QvVector kp;
    for (const Source* s : group)
    {
        // For places 1, 2 and 3 the mean is 2, dk runs -1, 0, 1 and kk is 2, so the slope is (p3 -
        // p1) / 2: the mean move of the centroid for one place.
        const double dk = s->fdi % 10 - mk;
        kk += dk * dk;
        kp += (s->centroid - mp) * dk;
    }
    if (kk <= 0.0)
        return false;
    out = kp / kk;
    return true;
}

// A tooth and its mirror: the same place of the same jaw on the other side (right first).
std::vector<std::pair<const Source*, const Source*>> MirrorPairs(const std::vector<Source>& teeth)
{
    // The pointers refer into teeth, so they hold only while that vector is neither resized nor
    // destroyed.
    std::vector<std::pair<const Source*, const Source*>> out;
    for (const Source& a : teeth)
        for (const Source& b : teeth)
            if (IsRight(a.fdi) && !IsRight(b.fdi) && a.fdi % 10 == b.fdi % 10 &&
                IsUpperUniversal(a.universal) == IsUpperUniversal(b.universal))
                out.emplace_back(&a, &b);
    return out;
}

// The crown's point nearest the occlusal plane, seen along up.
QvPoint Tip(const Source& s, const QvVector& up)
{
    // Upper crowns point down and lower ones up, so the sign makes the largest h the crown's tip
    // in both jaws.
    const double sign = IsUpperUniversal(s.universal) ? -1.0 : 1.0;
    QvPoint best = s.centroid;
    double top = -1e300;
    for (const QvVertex& v : s.mesh->m_vertices)
        if (const double h = sign * AsVector(v.m_point).Dot(up); h > top)
        {
            top = h;
            best = v.m_point;
        }
    return best;
}

// The normal of the plane fitted to the tips of the occlusal jaw's crowns (the upper when
// there is one), those with a mirror when there are pairs, so that a tooth missing on one
// side does not roll the plane. Refitted while the tips move with it; up as it was when
// fewer than three crowns give tips.
QvVector OcclusalNormal(const std::vector<Source>& teeth, const std::vector<std::pair<const Source*, const Source*>>& pairs,
                        bool upper, QvVector up, const QvVector& rightGuess)
{
    std::vector<const Source*> used;
    for (const auto& [r, l] : pairs)
        if (IsUpperUniversal(r->universal) == upper)
        {
            used.push_back(r);
            used.push_back(l);
        }
    // One mirrored pair gives only two tips, too few for a plane; then the jaw's teeth are taken
    // whether they have a mirror or not.
    if (used.size() < 3)
    {
        used.clear();
        for (const Source& s : teeth)
            if (IsUpperUniversal(s.universal) == upper)
                used.push_back(&s);
    }
    if (used.size() < 3)
        return up;
    for (int round = 0; round < 4; ++round)
    {
        // e1 and e2 span the plane at right angles to the current up. They are made anew each
        // round because up has changed; rightGuess must not be parallel to up, or e1 would have no
        // direction.
        const QvVector e1 = Unit(rightGuess - up * rightGuess.Dot(up));
        const QvVector e2 = up.Cross(e1);
        // Least squares h = a u + b v + c over the tips, in (e1, e2, up).
        double m[3][3] = {}, r[3] = {};
        for (const Source* s : used)
        {
            const QvVector p = AsVector(Tip(*s, up));
            const double row[3] = {p.Dot(e1), p.Dot(e2), 1.0};
            const double h = p.Dot(up);
            for (int i = 0; i < 3; ++i)
            {
                for (int j = 0; j < 3; ++j)
                    m[i][j] += row[i] * row[j];
                r[i] += row[i] * h;
            }
        }
        // Cramer's rule: the system is 3 x 3 and well posed for an arch's spread of tips.
        auto det = [](const double a[3][3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        // A determinant near zero means that the tips lie almost on one line, which leaves the
        // plane's roll about that line open. The up reached so far is then kept.
        const double d = det(m);
        if (std::fabs(d) < 1e-9)
            return up;
        double solved[2];
        for (int k = 0; k < 2; ++k)
        {
            double mk[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    mk[i][j] = j == k ? r[i] : m[i][j];
            solved[k] = det(mk) / d;
        }
        // The plane h = a u + b v + c has the normal up - a e1 - b e2. If the tips rise by 0.1 mm
        // per mm along e1, up tilts by about 5.7 degrees away from e1.
        up = Unit(up - e1 * solved[0] - e2 * solved[1]);
    }
    return up;
}

// Anatomical crown heights (tip to the cemento-enamel junction), mm, by place.
double CrownHeight(int fdi)
{
    static const double upper[9] = {0.0, 10.5, 9.0, 10.0, 8.5, 7.5, 7.0, 6.5, 6.0};
    static const double lower[9] = {0.0, 9.0, 9.5, 11.0, 8.5, 8.0, 7.5, 7.0, 6.5};
    // Entry 0 of the tables is a filler, so that the place can be the index: 13 reads upper[3] =
    // 10.0 and 43 reads lower[3] = 11.0. The clamp keeps the index within the arrays.
    const int k = std::clamp(fdi % 10, 1, 8);
    return FdiIsUpper(fdi) ? upper[k] : lower[k];
}

// Cuts the tooth at its neck; false when no depth leaves exactly one open rim.
bool CutAtNeck(QvMesh& mesh, const QvVector& rootward, int fdi)
{
    // The smallest value along rootward is the crown's tip, and the depth of the cut is measured
    // from there.
    double tip = 1e300;
    for (const QvVertex& v : mesh.m_vertices)
        tip = std::min(tip, AsVector(v.m_point).Dot(rootward));
    // The tabled height is tried first and then depths ever further from it. For an upper central
    // incisor these are 10.5, 10.0, 11.0, 9.5 and 11.5 mm from the tip.
    for (const double shift : {0.0, -0.5, 0.5, -1.0, 1.0})
    {
        // Each try cuts a fresh copy, so a depth that fails leaves the tooth whole for the next
        // one, and mesh is unchanged when the method returns false.
        QvMesh crown;
        crown.CopyMeshData(mesh);
        const double level = tip + CrownHeight(fdi) + shift;
        crown.CutByPlane(QvPlane(QvPoint(0.0, 0.0, 0.0) + rootward * level, -rootward), nullptr);
        crown.RemoveIsolatedVertices();
        std::vector<std::vector<int>> loops;
        crown.GetBoundaryLoops(loops);
        // More than one loop means that the plane met separate roots or left another hole. A loop
        // of fewer than 8 vertices is too small to count as a neck's rim.
        if (loops.size() == 1 && loops[0].size() >= 8)
        {
            mesh.CopyMeshData(crown);
            mesh.UpdateFaceNormals();
            mesh.UpdateBBox();
            return true;
        }
    }
    return false;
}

QvMatrix Rigid(const QvVector& x, const QvVector& y, const QvVector& z, const QvPoint& origin)
{
    // Rows: the new axes; the origin goes to zero.
    QvMatrix m = QvIdentity4();
    // With the axes as rows, the product with a point is its coordinates along them. The last
    // column subtracts the origin's own coordinates, so x, y and z must be unit vectors at right
    // angles for the move to be rigid.
    const QvVector axes[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            m[i][j] = axes[i][j];
        m[i][3] = -axes[i].Dot(AsVector(origin));
    }
    return m;
}

QvVector Turn(const QvMatrix& m, const QvVector& v)
{
    // The last column is left out on purpose: a direction turns with the frame but does not shift.
    // Points go through Move, which adds it.
    return QvVector(m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                    m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]);
}

QvPoint Move(const QvMatrix& m, const QvPoint& p)
{
    const QvVector t = Turn(m, AsVector(p));
    return QvPoint(t[0] + m[0][3], t[1] + m[1][3], t[2] + m[2][3]);
}

// Where an attachment sits: on the buccal face of the crown, 45 % of the way from the
// rim to the tip, its Z pointing out of the face and its Y towards the occlusal plane.
QvMatrix BuccalPlacement(const QvTooth& tooth)
{
    const QvFrame& f = *tooth.GetFrame();
    const int q = tooth.GetFdi() / 10;
    // The frame's X is mesial, Z rootward and Y their cross product Z x X, so Y changes sides by
    // quadrant. In quadrant 1 rootward is up and mesial roughly forward, which makes Y point to
    // the patient's left, the tongue's side; hence the minus there and in quadrant 3.
    const QvVector buccal = (q == 2 || q == 4) ? f.m_dirY : -f.m_dirY;
    double tip = 1e300, rim = -1e300;
    for (const QvVertex& v : tooth.m_vertices)
    {
        const double t = (v.m_point - f.m_centre).Dot(f.m_dirZ);
        tip = std::min(tip, t);
        rim = std::max(rim, t);
    }
    // Z runs rootward, so the tip is the smallest value and the rim the largest. With the rim at 3
    // and the tip at -5 the height sought is 3 - 0.45 * 8 = -0.6.
    const double at = rim - 0.45 * (rim - tip);
    QvPoint best = f.m_centre;
    double bestOut = -1e300;
    for (const QvVertex& v : tooth.m_vertices)
    {
        const QvVector d = v.m_point - f.m_centre;
        // The search keeps to a window 2 mm wide and 1.2 mm high around the middle of the face and
        // takes its outermost vertex. If the window holds no vertex, the crown's centre stays as
        // the place.
        if (std::fabs(d.Dot(f.m_dirX)) < 1.0 && std::fabs(d.Dot(f.m_dirZ) - at) < 0.6 && d.Dot(buccal) > bestOut)
        {
            bestOut = d.Dot(buccal);
            best = v.m_point;
        }
    }
    const QvVector y = -f.m_dirZ;
    const QvVector z = Unit(buccal - y * buccal.Dot(y));
    const QvVector x = y.Cross(z);
    QvMatrix m = QvIdentity4();
    // Here the axes are the columns, unlike in Rigid, so the matrix takes the attachment's own
    // coordinates into the tooth's, with its origin at the vertex found.
    for (int i = 0; i < 3; ++i)
    {
        m[i][0] = x[i];
        m[i][1] = y[i];
        m[i][2] = z[i];
        m[i][3] = best[i];
    }
    return m;
}

// The nearest of many points along the curve.
QvPoint NearestOnCurve(const QvBSplineCurve& curve, const QvPoint& p)
{
    QvPoint best = curve.Evaluate(0.0);
    double bestD = 1e300;
    // The curve is sampled at 801 parameters from 0 to 1. The result is therefore a sample and not
    // the exact foot point, and of equally near samples the first is kept.
    for (int i = 0; i <= 800; ++i)
    {
        const QvPoint q = curve.Evaluate(i / 800.0);
        const double d = (q - p).SquaredLength();
        if (d < bestD)
        {
            bestD = d;
            best = q;
        }
    }
    return best;
}

QvVector Clamp(const QvVector& v, double limit)
{
    // Keeps the direction and shortens only the length: (3, 4, 0) with a limit of 0.6 has length 5
    // and becomes (0.36, 0.48, 0). A zero vector is returned as it is, without a division.
    const double n = v.Length();
    return n > limit ? v * (limit / n) : v;
}

// Reference data as the demo's crowns carry it, found on the real crown: the mid curve
// from one contact end over the crown's middle to the other (first towards the crown
// frame's +x of the demo: mesial in quadrants 1 and 3, distal in 2 and 4), the FACC down
// the buccal face, and the cusp tips by key (1 incisal edge or lingual cusp, 2 buccal
// cusp or canine slope, 3 to 6 the molar cusps).
void AddReference(QvTooth& tooth)
{
    // The tooth must already have its number, its cut crown mesh and its frame, since the sides,
    // heights and widths below are all read from them.
    const QvFrame& f = *tooth.GetFrame();
    const int q = tooth.GetFdi() / 10, unit = tooth.GetFdi() % 10;
    const QvVector x = (q == 1 || q == 3) ? f.m_dirX : -f.m_dirX;
    const QvVector buccal = (q == 2 || q == 4) ? f.m_dirY : -f.m_dirY;
    const QvVector crownward = -f.m_dirZ;
    double tip = -1e300, rim = 1e300, wide = 0.0;
    for (const QvVertex& v : tooth.m_vertices)
    {
        const QvVector d = v.m_point - f.m_centre;
        tip = std::max(tip, d.Dot(crownward));
        rim = std::min(rim, d.Dot(crownward));
        wide = std::max(wide, std::fabs(d.Dot(x)));
    }
    // The vertex farthest along `score` among those `keep` accepts.
    auto best = [&](auto keep, auto score) {
        // The result is an index into the tooth's vertices. It stays 0 when keep accepts no
        // vertex, and of equal scores the lowest index wins.
        int found = 0;
        double top = -1e300;
        for (int i = 0; i < static_cast<int>(tooth.m_vertices.size()); ++i)
        {
            const QvVector d = tooth.m_vertices[static_cast<std::size_t>(i)].m_point - f.m_centre;
            if (keep(d) && score(d) > top)
            {
                top = score(d);
                found = i;
            }
        }
        return found;
    };
    const double height = tip - rim;
    // Heights are fractions of the crown, 0 at the rim and 1 at the tip: on a crown 8 mm high,
    // band(0.35, 0.85) accepts 2.8 to 6.8 mm above the rim. The inner lambda copies its values
    // because it outlives this call.
    auto band = [&](double from, double to) {
        return [=](const QvVector& d) {
            const double h = d.Dot(crownward) - rim;
            return h >= from * height && h <= to * height;
        };
    };
    auto* ref = new QvToothRef(&tooth);
    const int first = best(band(0.35, 0.85), [&](const QvVector& d) { return d.Dot(x); });
    const int last = best(band(0.35, 0.85), [&](const QvVector& d) { return -d.Dot(x); });
    // The score takes off half a millimetre for each millimetre away from the centre towards cheek
    // or tongue, so a slightly lower vertex near the middle beats a high cusp at the side.
    const int middle = best([&](const QvVector& d) { return std::fabs(d.Dot(x)) < 0.25 * wide; },
                            [&](const QvVector& d) { return d.Dot(crownward) - 0.5 * std::fabs(d.Dot(buccal)); });
    ref->m_midCurve.m_vertices = {first, middle, last};
    auto faccAt = [&](double from, double to) {
        return best([&, from, to](const QvVector& d) { return std::fabs(d.Dot(x)) < 0.15 * wide && band(from, to)(d); },
                    [&](const QvVector& d) { return d.Dot(buccal); });
    };
    ref->m_facc.m_vertices = {faccAt(0.75, 0.9), faccAt(0.1, 0.25)};
    // su and sv choose the side along x and towards the cheek; 0 leaves that direction free. Along
    // x a vertex must also lie more than a tenth of the half width from the centre, which keeps
    // the middle of the crown out of both halves.
    auto cusp = [&](double su, double sv) {
        return best(
            [&, su, sv](const QvVector& d) {
                return (su == 0.0 || su * d.Dot(x) > 0.1 * wide) && (sv == 0.0 || sv * d.Dot(buccal) > 0.0);
            },
            [&](const QvVector& d) { return d.Dot(crownward); });
    };
    std::vector<std::pair<int, int>> points; // key, vertex
    // x is mesial in quadrants 1 and 3 and distal in 2 and 4, so a molar's key 3 is the mesial
    // buccal cusp of 16 but the distal buccal cusp of 26. Keys 4, 5 and 6 swap in the same way.
    if (unit <= 2)
        points = {{1, cusp(0.0, 0.0)}};
    else if (unit == 3)
        points = {{1, cusp(0.0, 0.0)}, {2, cusp(1.0, 0.0)}};
    else if (unit <= 5)
        points = {{2, cusp(0.0, 1.0)}, {1, cusp(0.0, -1.0)}};
    else
        points = {{3, cusp(1.0, 1.0)}, {4, cusp(-1.0, 1.0)}, {5, cusp(1.0, -1.0)}, {6, cusp(-1.0, -1.0)}};
    for (const auto& [key, vertex] : points)
    {
        QvFeaturePoint point(vertex);
        point.m_nKey = key;
        ref->m_featurePoints.push_back(point);
    }
    tooth.SetToothRef(ref);
    for (QvFeaturePoint& point : ref->m_featurePoints)
        point.m_position = tooth.m_vertices[static_cast<std::size_t>(point.m_nVertex)].m_point;
    (void)ref->RefitFacc();
}

bool WriteZip(const std::string& path, const std::string& name, const std::string& data)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    zip_fileinfo info{}; // zero time stamp: same bytes every run
    bool ok = zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    // After the first failure the remaining calls are skipped through ok.
    ok = ok && zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
    // zipClose stands before ok in the condition so that the archive is closed after a failed
    // write too; the other order would skip it and leak the handle.
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

// Sets the fixed date for one scope and puts the previous one back on every way out, early returns
// included. Copying is deleted because a copy would restore the date a second time.
class FixedDate
{
public:
    explicit FixedDate(const QvDate& date) : m_previous(QvSetFixedDate(date)) {}
    ~FixedDate() { QvSetFixedDate(m_previous); }
    FixedDate(const FixedDate&) = delete;
    FixedDate& operator=(const FixedDate&) = delete;

private:
    QvDate m_previous;
};

} // namespace

int UniversalToFdi(int n)
{
    // Universal numbers run round the mouth, 1 to 16 along the upper jaw from right to left and 17
    // to 32 along the lower from left to right, so the place falls in the first range and rises in
    // the second. Thus 1 gives 18, 8 gives 11, 9 gives 21, 17 gives 38, 25 gives 41 and 32 gives
    // 48. Other numbers give 0.
    if (n >= 1 && n <= 8)
        return 19 - n;
    if (n >= 9 && n <= 16)
        return 12 + n;
    if (n >= 17 && n <= 24)
        return 55 - n;
    if (n >= 25 && n <= 32)
        return 16 + n;
    return 0;
}

// Builds the case in a fixed order: read the meshes, find the frame from whole teeth, move them
// into it, cut the crowns, then plan on the crowns. Roots are needed for the long axes, so the cut
// must come after the frame. On false, out may be partly filled.
bool BuildRealCase(const std::string& folder, RealCase& out, std::string* error)
{
    // ---- The folder: tooth files by number, the axes file --------------------------
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Fail(error, folder + ": no such folder");
    std::map<int, std::string> files;
    std::vector<std::string> axesFiles;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        entries.push_back(entry.path());
    // A directory is listed in no set order. Sorting makes the same folder give the same error for
    // the same fault on every run.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& path : entries)
    {
        const std::string name = path.filename().string();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".json") == 0 && lower.find("axes") != std::string::npos)
        {
            axesFiles.push_back(path.string());
            continue;
        }
        if (lower.rfind("tooth_", 0) != 0 || lower.size() < 5 || lower.compare(lower.size() - 4, 4, ".stl") != 0)
            continue;
        // "tooth_" and ".stl" take 10 characters, so tooth_14.stl with its 12 leaves the two
        // digits "14".
        const std::string digits = lower.substr(6, lower.size() - 10);
        // At most three digits reach std::stoi, so it cannot overflow. Leading zeros are allowed,
        // which is why tooth_8.stl and tooth_008.stl can meet in the check for a second file
        // below.
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            return Fail(error, path.string() + ": the name is not tooth_N.stl with a Universal number N");
        const int n = std::stoi(digits);
        if (n < 1 || n > 32)
            return Fail(error, path.string() + ": tooth number " + std::to_string(n) + " is outside 1-32");
        if (files.count(n))
            return Fail(error, path.string() + ": a second file for tooth " + std::to_string(n) + " (also " + files[n] + ")");
        files[n] = path.string();
    }
    if (files.empty())
        return Fail(error, folder + ": no tooth_N.stl files");
    if (axesFiles.size() > 1)
        return Fail(error, axesFiles[1] + ": a second axes file (also " + axesFiles[0] + ")");
    std::map<int, Axes> axes;
    if (!axesFiles.empty())
    {
        if (!ReadAxesFile(axesFiles[0], axes, error))
            return false;
        // A tooth in the axes file needs a mesh, but not the other way round: a tooth the file
        // does not name gets its axes from its mesh and its neighbours further down.
        for (const auto& [n, a] : axes)
            if (!files.count(n))
                return Fail(error, axesFiles[0] + ": names tooth " + std::to_string(n) + ", which has no tooth_" +
                                       std::to_string(n) + ".stl");
    }

    // ---- Every tooth through the importer ---------------------------------------------
    std::vector<Source> teeth;
    for (const auto& [n, path] : files)
    {
        std::vector<QvPoint> corners;
        if (!QvReadStlCorners(path, corners))
            return Fail(error, path + ": not an STL file");
        if (corners.size() < 3)
            return Fail(error, path + ": an empty mesh (no triangles)");
        QvReadWriteFile importer(nullptr, 0);
        std::unique_ptr<QvMesh> mesh(importer.ImportSTL(path));
        if (!mesh || mesh->m_faces.empty())
            return Fail(error, path + ": an empty mesh (no usable triangles)");
        // The corners were read separately to know how many triangles the file holds. 12000
        // corners must give 4000 faces; fewer means that the importer left some out, which is
        // refused like a pinched vertex.
        if (mesh->m_faces.size() != corners.size() / 3 || !IsManifold(*mesh))
            return Fail(error, path + ": not a 2-manifold mesh (an edge with more than two triangles, or a pinched vertex)");
        // The stored facet normals are not trusted: from the corners' order.
        mesh->UpdateFaceNormals();
        mesh->UpdateBBox();
        Source s;
        s.universal = n;
        s.fdi = UniversalToFdi(n);
        s.path = path;
        std::vector<QvPoint> points;
        for (const QvVertex& v : mesh->m_vertices)
            points.push_back(v.m_point);
        s.centroid = Mean(points);
        s.crownward = Crownward(*mesh, s.centroid, LongAxis(*mesh, s.centroid));
        s.mesh = std::move(mesh);
        teeth.push_back(std::move(s));
    }

    // ---- The world frame from the data ------------------------------------------------
    // Superior: upper crowns point down, lower crowns up.
    QvVector up;
    // Each direction has length 1, so every tooth counts the same whatever its size, and tipped
    // teeth average out.
    for (const Source& s : teeth)
        up += IsUpperUniversal(s.universal) ? -s.crownward : s.crownward;
    if (up.Length() < 1e-6)
        return Fail(error, folder + ": the teeth's crowns point every way; no crown direction");
    up.Normalize();
    // Anterior: against the centroids' drift as the place grows from the midline; the two
    // sides' outward drifts cancel.
    QvVector drift;
    bool anyDrift = false;
    for (const bool upper : {true, false})
        for (const bool right : {true, false})
        {
            std::vector<const Source*> group;
            for (const Source& s : teeth)
                if (IsUpperUniversal(s.universal) == upper && IsRight(s.fdi) == right)
                    group.push_back(&s);
            QvVector slope;
            if (Slope(group, slope))
            {
                drift += slope;
                anyDrift = true;
            }
        }
    // On the right the centroids drift back and to the right, on the left back and to the left, so
    // the sum points back and its negative forward. The part along up is taken off to keep the two
    // directions square.
    QvVector anterior = -(drift - up * drift.Dot(up));
    if (!anyDrift || anterior.Length() < 1e-6)
        return Fail(error, folder + ": at least two teeth of one side of a jaw are needed to find the arch's direction");
    anterior.Normalize();
    QvVector right = anterior.Cross(up);
    // The numbers put quadrants 1 and 4 at the patient's right: they must lie there.
    double sumR = 0.0, sumL = 0.0;
    int nR = 0, nL = 0;
    // The first choice picks the sum and the second, after the comma, the count of the same side.
    // The means along right are compared below, so unequal numbers of teeth on the two sides do
    // not matter.
    for (const Source& s : teeth)
        (IsRight(s.fdi) ? sumR : sumL) += AsVector(s.centroid).Dot(right), ++(IsRight(s.fdi) ? nR : nL);
    if (nR && nL && sumR / nR <= sumL / nL)
        return Fail(error, folder + ": the teeth of the right side lie at the patient's left (mirrored meshes?)");
    // The long axes and the drift only roughly give the case's frame: crowns are tipped and
    // one side may lack a tooth. The case stands as it is planned in: its occlusal plane
    // level, the arch square to the mid-sagittal plane.
    const bool haveUpper = std::any_of(teeth.begin(), teeth.end(), [](const Source& s) { return IsUpperUniversal(s.universal); });
    const std::vector<std::pair<const Source*, const Source*>> mirrored = MirrorPairs(teeth);
    // up is settled before the direction across, because the latter is projected onto the plane at
    // right angles to it.
    up = OcclusalNormal(teeth, mirrored, haveUpper, up, right);
    // Across: a symmetric arch makes every pair's right-to-left line square to the midline.
    QvVector across;
    for (const auto& [r, l] : mirrored)
        across += r->centroid - l->centroid;
    if (mirrored.empty())
        across = right;
    across = across - up * across.Dot(up);
    if (across.Length() < 1e-6)
        across = right - up * right.Dot(up);
    // right is taken from the pairs and anterior from up x right, which keeps the three axes
    // square and right-handed; Rigid depends on that.
    right = Unit(across);
    anterior = up.Cross(right);
    // Midline: halfway between the two sides' teeth nearest to it (the centrals when
    // there are both); further pairs are bent by the arch's asymmetry.
    double midline = 0.0;
    // 9 is beyond the largest place, 8, so the first pair found is taken. A pair nearer to the
    // midline then discards what was summed before it, and pairs of the same place in both jaws
    // are averaged.
    int pairs = 0, nearest = 9;
    for (const Source& a : teeth)
        for (const Source& b : teeth)
            if (IsRight(a.fdi) && !IsRight(b.fdi) && a.fdi % 10 == b.fdi % 10 &&
                IsUpperUniversal(a.universal) == IsUpperUniversal(b.universal) && a.fdi % 10 <= nearest)
            {
                if (a.fdi % 10 < nearest)
                {
                    nearest = a.fdi % 10;
                    midline = 0.0;
                    pairs = 0;
                }
                midline += 0.5 * AsVector(a.centroid + AsVector(b.centroid)).Dot(right);
                ++pairs;
            }
    if (pairs)
        midline /= pairs;
    else
    {
        // One side only: the mesial end of its most mesial tooth.
        const Source* first = &teeth.front();
        for (const Source& s : teeth)
            if (s.fdi % 10 < first->fdi % 10)
                first = &s;
        // Coordinates along right grow towards the patient's right, so the mesial end of a right
        // tooth is its smallest value and that of a left tooth its largest. The start values give
        // way to the first vertex.
        midline = IsRight(first->fdi) ? 1e300 : -1e300;
        for (const QvVertex& v : first->mesh->m_vertices)
        {
            const double x = AsVector(v.m_point).Dot(right);
            midline = IsRight(first->fdi) ? std::min(midline, x) : std::max(midline, x);
        }
    }
    // Occlusal level: the upper crowns' tips (the lower ones' without an upper jaw).
    double level = 0.0, depth = 0.0;
    int counted = 0;
    for (const Source& s : teeth)
    {
        // haveUpper is false only when there are no upper teeth, so at least one tooth passes here
        // and counted is not zero in the divisions below.
        if (IsUpperUniversal(s.universal) != haveUpper)
            continue;
        double tip = haveUpper ? 1e300 : -1e300;
        for (const QvVertex& v : s.mesh->m_vertices)
        {
            const double z = AsVector(v.m_point).Dot(up);
            tip = haveUpper ? std::min(tip, z) : std::max(tip, z);
        }
        level += tip;
        depth += AsVector(s.centroid).Dot(anterior);
        ++counted;
    }
    level /= counted;
    depth /= counted;
    // The midline, depth and level are coordinates along three unit axes square to each other, so
    // their sum is one point in the source frame. Rigid sends it to zero.
    const QvPoint origin = QvPoint(0.0, 0.0, 0.0) + right * midline + anterior * depth + up * level;
    out.toCase = Rigid(right, anterior, up, origin);
    for (Source& s : teeth)
    {
        // The meshes, centroids and crown directions move together, and from here on z is up and y
        // forward. Directions read from the axes file are still in the source frame and are turned
        // where they are used.
        s.mesh->Transform(out.toCase);
        s.mesh->UpdateFaceNormals();
        s.centroid = Move(out.toCase, s.centroid);
        s.crownward = Turn(out.toCase, s.crownward);
    }

    // ---- The model: jaws, crowns with frames -----------------------------------------
    QvEnsureSchemeFileLink();
    // The date stays fixed until this method returns, so what is dated during the build carries
    // out.date and not the day of the run.
    const FixedDate dated(out.date);
    QvAttachGeoMgr::Library& library = QvAttachGeoMgr::Instance();
    // The library is shared by the whole program, so a second build finds the templates by name
    // and does not add them again. release() hands the geometry over to the library.
    for (DemoTemplate& t : MakeDemoTemplates())
        if (!QvAttachGeoMgr::FindByName(library, t.geo->m_name))
        {
            t.geo->SetVisible(false);
            library.push_back(t.geo.release());
        }
    out.model = std::make_unique<QvModel>();
    QvModel& model = *out.model;
    // Numbering starts again at 100 before the jaws and teeth are made, so their ids do not depend
    // on what was created earlier in the same run.
    QvEntity::SetNextId(100);
    if (QvPatientInfo* info = model.GetPatientInfo())
    {
        info->m_text1 = "real patient (segmented CT)";
        info->m_text2 = "";
        info->m_text3 = "2024-03-07";
        info->m_nPlan = 1;
        info->m_title = "REAL-0001";
    }
    QvJaw* jaws[2] = {nullptr, nullptr};
    // The key is the bool upper, 1 for the upper jaw and 0 for the lower. The array jaws is the
    // other way round, with the upper jaw at 0.
    std::map<int, double> tips; // per jaw, mean tip height in the case
    for (const bool upper : {true, false})
    {
        double sum = 0.0, y = 0.0;
        int n = 0;
        for (const Source& s : teeth)
            if (IsUpperUniversal(s.universal) == upper)
            {
                double tip = upper ? 1e300 : -1e300;
                for (const QvVertex& v : s.mesh->m_vertices)
                    tip = upper ? std::min(tip, v.m_point[2]) : std::max(tip, v.m_point[2]);
                sum += tip;
                y += s.centroid[1];
                ++n;
            }
        if (!n)
            continue;
        tips[upper] = sum / n;
        // With X = (0, 1, 0), a Y of (-1, 0, 0) gives Z = (0, 0, 1) for the upper jaw and a Y of
        // (1, 0, 0) gives (0, 0, -1) for the lower, so Z points away from the crowns in both.
        auto* jaw = new QvJaw();
        jaw->SetUpper(upper);
        // X anterior, Z towards the jaw's base; origin on the plane of the crowns' tips.
        jaw->SetFrame(QvFrame(QvPoint(0.0, y / n, sum / n), QvVector(0.0, 1.0, 0.0), QvVector(upper ? -1.0 : 1.0, 0.0, 0.0)));
        model.AddEntity(jaw);
        jaws[upper ? 0 : 1] = jaw;
    }
    // Arch order per jaw, from the right's distal end to the left's, for tangents.
    std::map<int, QvPoint> centres;
    for (const Source& s : teeth)
        centres[s.fdi] = s.centroid;
    // Gives -8 to -1 on the right and 1 to 8 on the left, so 13 is -3 and 23 is 3. Sorted by this
    // key, 11 and 21 are neighbours across the midline.
    auto archKey = [](int fdi) { return IsRight(fdi) ? -(fdi % 10) : fdi % 10; };
    for (Source& s : teeth)
    {
        RealToothRecord record;
        record.universal = s.universal;
        record.fdi = s.fdi;
        record.path = s.path;
        // Counted before the cut, so that the record tells how many faces came from the file and
        // not how many the crown keeps.
        record.importedFaces = static_cast<int>(s.mesh->m_faces.size());
        const bool upper = IsUpperUniversal(s.universal);
        QvVector rootward = -s.crownward, mesial;
        if (const auto a = axes.find(s.universal); a != axes.end())
        {
            // Both directions change sign: the file's z is taken as pointing to the crown and its
            // x as pointing distally.
            rootward = -Unit(Turn(out.toCase, a->second.z));
            mesial = -Turn(out.toCase, a->second.x);
            record.fromAxesFile = true;
        }
        else
        {
            const Source* prev = nullptr;
            const Source* next = nullptr;
            for (const Source& o : teeth)
            {
                if (IsUpperUniversal(o.universal) != upper || &o == &s)
                    continue;
                const int k = archKey(o.fdi), mine = archKey(s.fdi);
                // The nearest tooth present on either side is sought, so a gap in the arch is
                // bridged: with 12 missing, 13 is the one before 11.
                if (k < mine && (!prev || k > archKey(prev->fdi)))
                    prev = &o;
                if (k > mine && (!next || k < archKey(next->fdi)))
                    next = &o;
            }
            // The tangent is the line between the two neighbours' centroids. At the end of an arch
            // the tooth's own centroid stands in for the missing neighbour; a tooth alone in its
            // jaw gives zero and takes the x direction instead.
            const QvVector along = (next ? next->centroid : s.centroid) - (prev ? prev->centroid : s.centroid);
            // Walking that order goes mesially on the right and distally on the left.
            if (along.Length() > 1e-6)
                mesial = IsRight(s.fdi) ? along : -along;
            else
                mesial = QvVector(IsRight(s.fdi) ? -1.0 : 1.0, 0.0, 0.0);
        }
        // The part along the root is taken off, so that mesial and rootward are square and the
        // frame built from them has unit axes.
        mesial = Unit(mesial - rootward * mesial.Dot(rootward));
        if (!CutAtNeck(*s.mesh, rootward, s.fdi))
            return Fail(error, s.path + ": no cut across the neck leaves one open rim");
        std::vector<QvPoint> crown;
        for (const QvVertex& v : s.mesh->m_vertices)
            crown.push_back(v.m_point);
        // The centre is the mean of the cut crown and not s.centroid, which still includes the
        // root.
        record.frame = QvFrame(Mean(crown), mesial, rootward.Cross(mesial));
        double lo = 1e300, hi = -1e300;
        for (const QvPoint& p : crown)
        {
            lo = std::min(lo, AsVector(p).Dot(record.frame.m_dirX));
            hi = std::max(hi, AsVector(p).Dot(record.frame.m_dirX));
        }
        record.crownWidth = hi - lo;
        record.target = QvIdentity4();

        auto* tooth = new QvTooth();
        tooth->SetFdi(s.fdi);
        tooth->SetState(kQvToothOrdinary);
        tooth->SetJaw(jaws[upper ? 0 : 1]);
        tooth->CopyMeshData(*s.mesh);
        tooth->UpdateFaceNormals();
        tooth->UpdateBBox();
        // AddReference reads the frame through GetFrame, so it must be set before that call.
        tooth->SetFrame(record.frame);
        tooth->UpdateCrownLoop();
        AddReference(*tooth);
        model.AddEntity(tooth);
        out.teeth.push_back(record);
    }
    double front = -1e300, back = 1e300;
    for (const auto& [fdi, c] : centres)
    {
        front = std::max(front, c[1]);
        back = std::min(back, c[1]);
    }
    if (QvJawRef* ref = model.GetJawRef())
    {
        // Mid-sagittal plane x = 0: its frame's Z axis is the plane normal (1, 0, 0).
        const QvFrame mid(QvPoint(0.0, 0.5 * (front + back), 0.0), QvVector(0.0, 1.0, 0.0), QvVector(0.0, 0.0, 1.0));
        ref->SetMiddlePlane(mid, {QvPoint(0.0, front + 12.0, 0.0), QvPoint(0.0, back - 10.0, 0.0)}, 70.0);
    }
    // The teeth were added in the order of their Universal numbers.
    model.SortTeeth();
    model.UpdateBBox();

    // ---- The scheme ---------------------------------------------------------------------
    QvSchemeMgr& mgr = QvEnsureSchemeMgr(model);
    QvScheme* scheme = mgr.CreateScheme(0, "default", false, true);
    if (!scheme)
        return Fail(error, "cannot create the scheme");
    out.scheme = scheme;
    scheme->m_strText1 = "levelling and aligning (real teeth)";
    SetDemoPlanesAndArchForms(model, scheme);
    // Targets: towards the arch form across the arch (never along it, which would push
    // into a neighbour), the front teeth levelled to the occlusal plane.
    std::map<int, QvVector> move;
    for (RealToothRecord& r : out.teeth)
    {
        const bool upper = FdiIsUpper(r.fdi);
        const QvArchForm* form = upper ? scheme->m_pArchForm1 : scheme->m_pArchForm2;
        QvVector d;
        if (form)
        {
            // The pull towards the curve is kept in the horizontal plane, and the part along the
            // tooth's mesial direction is then taken off. What is left moves the tooth towards
            // cheek or tongue by at most 0.6 mm.
            const QvPoint q = NearestOnCurve(form->GetCurve(), r.frame.m_centre);
            QvVector across = q - r.frame.m_centre;
            across[2] = 0.0;
            QvVector along = r.frame.m_dirX;
            along[2] = 0.0;
            if (along.Length() > 1e-6)
            {
                along.Normalize();
                across = across - along * across.Dot(along);
            }
            d = Clamp(across, 0.6);
        }
        // Places 1 to 3, incisors and canines, are brought to the mean tip height of their jaw.
        // With the mean at 0.1 and a tip at -0.8 the difference of 0.9 is clamped to 0.5 mm.
        if (r.fdi % 10 <= 3 && tips.count(upper))
        {
            const QvTooth* tooth = model.FindTooth(r.fdi);
            double tip = upper ? 1e300 : -1e300;
            for (const QvVertex& v : tooth->m_vertices)
                tip = upper ? std::min(tip, v.m_point[2]) : std::max(tip, v.m_point[2]);
            d[2] = std::clamp(tips[upper] - tip, -0.5, 0.5);
        }
        move[r.fdi] = d;
    }
    // Neighbours' clearances at the start; the widest small front space is closed by
    // moving its distal tooth mesially.
    double widest = 0.0;
    for (const RealToothRecord& a : out.teeth)
        for (const RealToothRecord& b : out.teeth)
        {
            // Neighbours are two teeth next to each other in one quadrant, with b the distal one,
            // or the two centrals of a jaw. Each pair passes in one order only: 11 with 21, but
            // not 21 with 11.
            const bool neighbours = FdiIsUpper(a.fdi) == FdiIsUpper(b.fdi) &&
                                    ((a.fdi / 10 == b.fdi / 10 && b.fdi == a.fdi + 1) ||
                                     (a.fdi % 10 == 1 && b.fdi % 10 == 1 && a.fdi < b.fdi));
            if (!neighbours)
                continue;
            const QvTooth* ta = model.FindTooth(a.fdi);
            const QvTooth* tb = model.FindTooth(b.fdi);
            const double c = DemoClearance(*ta, QvIdentity4(), *tb, QvIdentity4());
            out.contacts.push_back(DemoContact{0, a.fdi, b.fdi, c < 0.0, std::fabs(c)});
            // Spaces between 0.2 and 1.0 mm among places 1 to 4 qualify. b's place must be above
            // 1, which leaves out the space between the centrals, where b has no mesial neighbour
            // on its own side.
            if (c > 0.2 && c < 1.0 && a.fdi % 10 <= 4 && b.fdi % 10 <= 4 && b.fdi % 10 > 1 && c > widest)
            {
                widest = c;
                out.closedGapA = a.fdi;
                out.closedGapB = b.fdi;
            }
        }
    if (out.closedGapB)
    {
        const auto b = std::find_if(out.teeth.begin(), out.teeth.end(), [&](const RealToothRecord& r) { return r.fdi == out.closedGapB; });
        QvVector mesial = b->frame.m_dirX;
        mesial[2] = 0.0;
        mesial.Normalize();
        // A reference into the map, so the change below reaches the steps and the target. The
        // tooth moves by the space less 0.1 mm: a space of 0.5 is closed by 0.4.
        QvVector& d = move[out.closedGapB];
        // Across and along are independent: keep the across part, replace the along part.
        d = d - mesial * d.Dot(mesial) + mesial * (widest - 0.1);
    }
    double longest = 0.0;
    for (const auto& [fdi, d] : move)
        longest = std::max(longest, d.Length());
    // The farthest move sets the number of steps, so that no tooth goes more than kStepLimit in
    // one. A move of 1.19 mm needs 4.76, hence 5 steps; shorter ones still get 4. The small
    // subtraction keeps rounding noise on an exact multiple from adding a step.
    const int last = std::max(4, static_cast<int>(std::ceil(longest / kStepLimit - 1e-9)));
    out.finalStep = last;
    out.keyStep = last / 2;
    for (RealToothRecord& r : out.teeth)
    {
        QvTooth* tooth = model.FindTooth(r.fdi);
        const QvVector d = move[r.fdi];
        r.target = Translation4(d[0], d[1], d[2]);
        // Step 0 is the start and step last the full move, with equal parts between; for last = 4,
        // step 1 moves a tooth by d / 4. As last is at least 4, the key step is at least 2 and
        // does not meet either end.
        for (int s = 0; s <= last; ++s)
        {
            const int type = s == 0 ? kQvStepInitial : s == last ? kQvStepFinal : s == out.keyStep ? kQvStepKey : kQvStepMoving;
            const double t = static_cast<double>(s) / last;
            (void)scheme->InsertTreatStep(tooth, s, type, Translation4(t * d[0], t * d[1], t * d[2]));
        }
    }
    // The scanned gums of the case (the steps' gums are built again when the case is opened).
    SetScannedGums(model, *scheme);
    // Attachments: the canines (whole treatment) and second premolars (to past the key step).
    const struct
    {
        int fdi;
        const char* geometry;
        int first, lastStep;
    } placed[] = {{13, "B-Rect4x2V", 1, last}, {23, "B-Rect4x2V", 1, last}, {15, "C-Bevel3x2", 1, out.keyStep + 1},
                  {25, "C-Bevel3x2", 1, out.keyStep + 1}};
    // A tooth that the folder did not supply, or a template not in the library, is passed over, so
    // out.attachments lists just what was placed.
    for (const auto& a : placed)
    {
        QvTooth* tooth = model.FindTooth(a.fdi);
        QvAttachGeo* geo = QvAttachGeoMgr::FindByName(library, a.geometry);
        if (!tooth || !geo)
            continue;
        auto* attachment = new QvAttachment(geo);
        attachment->m_pTooth = tooth;
        // The place is found on the crown in its starting position, before any step moves it.
        attachment->m_matrix = BuccalPlacement(*tooth);
        attachment->m_nFirstStep = a.first;
        attachment->m_nLastStep = a.lastStep;
        scheme->AddAttachment(tooth, attachment);
        out.attachments.push_back(DemoAttachment{a.fdi, a.geometry, a.first, a.lastStep});
    }
    QvClinicalInfo clinical;
    out.iprStep = out.keyStep;
    if (QvTooth* t11 = model.FindTooth(11); QvTooth* t21 = model.FindTooth(21))
        clinical.GetIprMap()[out.iprStep].push_back(QvIprEntry(t11, t21, 1, 0.2));
    clinical.SetRemark("real teeth: level and align; IPR 11/21 before step " + std::to_string(out.iprStep));
    scheme->SetClinicalInfo(&clinical);
    scheme->GetTargetMgr().Capture(1);
    return true;
}

// Writes the case built by BuildRealCase: the OS file, the zipped model, the attachment templates
// and a text manifest with the values a test can compare. It stops at the first failure and leaves
// the files already written.
bool WriteRealCaseFiles(const std::string& folder, RealCase& real, std::string* error)
{
    if (!real.model || !real.scheme)
        return Fail(error, "no case built");
    std::error_code ec;
    const fs::path dir(folder);
    // Creating the subfolder also creates the folder above it; folders that exist already are no
    // error.
    fs::create_directories(dir / "Attachment", ec);
    if (ec)
        return Fail(error, "cannot create " + folder);
    QvEnsureSchemeFileLink();
    // The same date as in the build, so that writing the case on another day does not change the
    // dates in its files.
    const FixedDate dated(real.date);
    QvReadWriteFile file(real.model.get(), 0);
    const std::string os = (dir / "real.OS").string();
    if (!file.WriteOS(os, 0x413))
        return Fail(error, "cannot write " + os);
    // The dental model alone, zipped as the service sends one.
    {
        std::ostringstream dm;
        dm.imbue(std::locale::classic());
        // The header and WriteDM must be given the same version, since a reader goes by the header
        // to understand what follows.
        dm << QvMakeHeader(kQvFileDM, 0x806) << '\n';
        real.model->WriteDM(dm, 0x806);
        const std::string zip = (dir / "real-model.zip").string();
        // An earlier archive is removed first. The result in ec is not looked at, because the file
        // is usually not there and a real obstacle shows up in WriteZip.
        fs::remove(zip, ec);
        if (!WriteZip(zip, "REAL-0001/real.DM", dm.str()))
            return Fail(error, "cannot write " + zip);
    }
    for (const DemoTemplate& t : MakeDemoTemplates())
    {
        const std::string path = (dir / "Attachment" / (t.geo->m_name + ".ATT")).string();
        if (!QvAttachGeoMgr::WriteTemplate(path, *t.geo, t.version))
            return Fail(error, "cannot write " + path);
    }
    std::ostringstream m;
    m.imbue(std::locale::classic());
    m << "teeth " << real.teeth.size() << "\n";
    m << "final_step " << real.finalStep << "\n";
    m << "key_step " << real.keyStep << "\n";
    m << "to_case";
    // Three rows of four numbers, row by row. The fourth row is left out because a rigid move has
    // 0 0 0 1 there.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
        {
            char v[40];
            std::snprintf(v, sizeof v, " %.12g", real.toCase[i][j]);
            m << v;
        }
    m << "\n";
    for (const RealToothRecord& t : real.teeth)
    {
        char width[32];
        std::snprintf(width, sizeof width, "%.4f", t.crownWidth);
        m << "tooth " << t.universal << ' ' << t.fdi << ' ' << (t.fromAxesFile ? "axes" : "mesh") << ' ' << width << "\n";
    }
    if (real.closedGapB)
        m << "closed_space " << real.closedGapA << ' ' << real.closedGapB << "\n";
    m << "ipr " << real.iprStep << " 11 21 0.2\n";
    for (const DemoAttachment& a : real.attachments)
        m << "attachment " << a.fdi << ' ' << a.firstStep << ' ' << a.lastStep << ' ' << a.geometry << "\n";
    for (const DemoContact& c : real.contacts)
    {
        char amount[32];
        std::snprintf(amount, sizeof amount, "%.3f", c.amount);
        m << "contact " << c.step << ' ' << c.fdiA << ' ' << c.fdiB << ' ' << (c.overlap ? "overlap" : "gap") << ' '
          << amount << "\n";
    }
    // Binary mode keeps the line ends as single newlines on Windows too, so the manifest has the
    // same bytes on each platform.
    std::ofstream manifest((dir / "real-manifest.txt").string(), std::ios::binary | std::ios::trunc);
    manifest << m.str();
    // Closing flushes the buffer, so a full disk may show up only here; the stream is therefore
    // tested after the close and not before.
    manifest.close();
    if (!manifest)
        return Fail(error, "cannot write the manifest");
    return true;
}

} // namespace qvtest
