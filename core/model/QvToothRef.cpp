// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvToothRef.h"

#include <algorithm>
#include <istream>
#include <map>
#include <ostream>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvStreamIO.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"

namespace {

inline constexpr std::int32_t kStateNotMeasured = 4; // the old record ends after the state

// Accepts a null mesh, so callers can index m_vertices directly after a true answer without
// testing the pointer themselves.
bool HasVertex(const QvMesh* mesh, int v)
{
    return mesh && v >= 0 && v < static_cast<int>(mesh->m_vertices.size());
}

int RequiredFeaturePoints(int kind)
{
    switch (kind)
    {
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 4: return 4;
    // A tooth of no known kind gets -1, which no point count can equal, so HasAllFeaturePoints is
    // false for it and AssignFeatureKeys gives up.
    default: return -1;
    }
}

} // namespace

// ---------------------------------------------------------------- feature point

void QvFeaturePoint::Write(std::ostream& os, int version) const
{
    switch (ToothRefForm(version))
    {
    case QvRefForm::Old:
        qvio::WriteI32(os, m_nKey);
        m_position.Write(os, true);
        break;
    case QvRefForm::New:
        qvio::WriteI32(os, m_nVertex);
        qvio::WriteI32(os, m_nKey);
        break;
    case QvRefForm::None:
        break;
    }
}

bool QvFeaturePoint::Read(std::istream& is, const QvMesh* tooth, int version)
{
    switch (ToothRefForm(version))
    {
    case QvRefForm::Old:
    {
        std::int32_t key = 0;
        QvPoint position;
        if (!qvio::ReadI32(is, key) || !position.Read(is, true))
            return false;
        // Committed only after both parts were read. The old form carries no vertex number, so
        // m_nVertex keeps its earlier value.
        m_nKey = key;
        m_position = position;
        return true;
    }
    case QvRefForm::New:
    {
        std::int32_t vertex = 0;
        std::int32_t key = 0;
        if (!qvio::ReadI32(is, vertex) || !qvio::ReadI32(is, key))
            return false;
        if (!HasVertex(tooth, vertex))
        {
            // The numbers themselves were read without trouble, so the stream is failed by hand:
            // callers that look only at the stream then see the bad index too.
            is.setstate(std::ios::failbit);
            return false;
        }
        m_nVertex = vertex;
        m_nKey = key;
        // This is a copy of the vertex position at reading time; GetVertex, in contrast, looks at
        // the mesh on each call.
        m_position = tooth->m_vertices[static_cast<std::size_t>(vertex)].m_point;
        return true;
    }
    case QvRefForm::None:
        break;
    }
    return false;
}

// ---------------------------------------------------------------- lookups

const QvMesh* QvToothRef::ToothMesh() const
{
    return m_pTooth;
}

bool QvToothRef::IsToothVertex(int index) const
{
    return HasVertex(ToothMesh(), index);
}

QvPoint QvToothRef::GetVertex(int index) const
{
    // The origin is also a possible vertex position, so a caller that must tell the two apart has
    // to ask IsToothVertex first.
    if (!IsToothVertex(index))
        return QvPoint();
    return m_pTooth->m_vertices[static_cast<std::size_t>(index)].m_point;
}

int QvToothRef::GetFeatureVertex(int key) const
{
    const QvFeaturePoint* point = FindFeaturePoint(key);
    return point ? point->m_nVertex : -1;
}

const QvFeaturePoint* QvToothRef::FindFeaturePoint(int key) const
{
    for (const QvFeaturePoint& point : m_featurePoints)
    {
        // The answer points into m_featurePoints, so it must not be kept across a change that adds
        // or removes points.
        if (point.m_nKey == key)
            return &point;
    }
    return nullptr;
}

// ---------------------------------------------------------------- files

void QvToothRef::Write(std::ostream& os, int version) const
{
    switch (ToothRefForm(version))
    {
    case QvRefForm::Old:
    {
        // A reference without a tooth is written as an ordinary tooth with FDI 0, so its curves
        // and points still follow.
        const std::int32_t state = m_pTooth ? m_pTooth->GetState() : kQvToothOrdinary;
        qvio::WriteI32(os, 0);
        qvio::WriteI32(os, m_pTooth ? m_pTooth->GetFdi() : 0);
        qvio::WriteI32(os, state);
        // ReadOld expects nothing after this state; writing the curves here would put every later
        // record out of step.
        if (state == kStateNotMeasured)
            return;
        m_facc.Write(os, version);
        m_midCurve.Write(os, version);
        qvio::WriteI32(os, static_cast<std::int32_t>(m_featurePoints.size()));
        for (const QvFeaturePoint& point : m_featurePoints)
            point.Write(os, version);
        break;
    }
    case QvRefForm::New:
        WriteNewForm(os);
        break;
    case QvRefForm::None:
        break;
    }
}

void QvToothRef::WriteNewForm(std::ostream& os) const
{
    // The parts choose their layout from a version, so this constant must stay one that
    // ToothRefForm maps to the new form. Otherwise the count would be written with no points
    // behind it.
    constexpr int kNewVersion = 1043;
    m_facc.Write(os, kNewVersion);
    m_midCurve.Write(os, kNewVersion);
    qvio::WriteI32(os, static_cast<std::int32_t>(m_featurePoints.size()));
    for (const QvFeaturePoint& point : m_featurePoints)
        point.Write(os, kNewVersion);
}

bool QvToothRef::Read(std::istream& is, int version, QvModel* model)
{
    switch (ToothRefForm(version))
    {
    case QvRefForm::Old: return ReadOld(is, version, model);
    case QvRefForm::New: return ReadNew(is, version);
    case QvRefForm::None: break;
    }
    return false;
}

bool QvToothRef::ReadOld(std::istream& is, int version, QvModel* model)
{
    std::int32_t placeholder = 0;
    std::int32_t fdi = 0;
    std::int32_t state = 0;
    if (!qvio::ReadI32(is, placeholder) || !qvio::ReadI32(is, fdi) || !qvio::ReadI32(is, state))
        return false;
    // The placeholder id names nothing the reference uses; files hold 0 there.
    QvTooth* tooth = model ? model->FindTooth(fdi) : nullptr;

    // The working copies start from the present data because at state 4 nothing more is read, and
    // they are then put back as they were.
    QvFacc facc = m_facc;
    QvMidCurve midCurve = m_midCurve;
    std::vector<QvFeaturePoint> points = m_featurePoints;
    if (state != kStateNotMeasured)
    {
        // The old form has no vertex indices, so nothing can be checked against the tooth.
        (void)facc.Read(is, version, nullptr);
        (void)midCurve.Read(is, nullptr, version);
        std::int32_t count = 0;
        // The results of both curve reads are dropped, so the stream state is what reveals a
        // broken curve. The count is tested before the resize, so that a damaged one is not used
        // as a size.
        if (!is || !qvio::ReadI32(is, count) || !qvio::CountFits(is, count, 28))
            return false;
        points.resize(static_cast<std::size_t>(count));
        for (QvFeaturePoint& point : points)
        {
            if (!point.Read(is, nullptr, version))
                return false;
        }
        // Tested after the points, so the stream stands at the end of the record even when the
        // number names no tooth. A record at state 4 does not come through here and may lack a
        // tooth.
        if (!tooth)
            return false;
    }

    // The members change only from here on, when nothing can fail any more.
    m_facc = std::move(facc);
    m_midCurve = std::move(midCurve);
    m_featurePoints = std::move(points);
    if (tooth)
    {
        m_pTooth = tooth;
        // The tooth deletes the reference it held and keeps this one, so the caller must not
        // delete it afterwards. The test avoids handing over a reference the tooth already has.
        if (tooth->GetToothRef() != this)
            tooth->SetToothRef(this);
    }
    return true;
}

bool QvToothRef::ReadNew(std::istream& is, int version)
{
    // Vertex numbers in this form mean nothing without the mesh they index, so the check comes
    // before anything is taken from the stream.
    const QvMesh* mesh = ToothMesh();
    if (!mesh)
        return false;
    // An empty FACC or mid-curve list answers false but leaves the stream in step:
    // such a record is still read to its end.
    QvFacc facc = m_facc;
    (void)facc.Read(is, version, mesh);
    if (!is)
        return false;
    QvMidCurve midCurve = m_midCurve;
    (void)midCurve.Read(is, mesh, version);
    std::int32_t count = 0;
    // Each point takes 8 bytes, two int32 values, and the count is checked against that before it
    // sizes the vector.
    if (!is || !qvio::ReadI32(is, count) || !qvio::CountFits(is, count, 8))
        return false;
    // Fresh points suffice, since the new form fills the vertex, key and position of each.
    std::vector<QvFeaturePoint> points(static_cast<std::size_t>(count));
    for (QvFeaturePoint& point : points)
    {
        if (!point.Read(is, mesh, version))
            return false;
    }
    m_facc = std::move(facc);
    m_midCurve = std::move(midCurve);
    m_featurePoints = std::move(points);
    return true;
}

void QvToothRef::WriteFlagged(std::ostream& os) const
{
    const bool hasFacc = HasFacc();
    qvio::WriteI32(os, hasFacc ? 1 : 0);
    if (!hasFacc)
        return;
    // A FACC with two vertices but a mid curve of only two gives the flags 1 and 0, and the record
    // ends there.
    const bool rest = HasMidCurve() && HasAllFeaturePoints();
    qvio::WriteI32(os, rest ? 1 : 0);
    if (!rest)
        return;
    qvio::WriteI32(os, static_cast<std::int32_t>(m_featurePoints.size()));
    for (const QvFeaturePoint& point : m_featurePoints)
    {
        qvio::WriteI32(os, point.m_nVertex);
        qvio::WriteI32(os, point.m_nKey);
    }
}

bool QvToothRef::ReadFlagged(std::istream& is)
{
    std::int32_t hasFacc = 0;
    if (!qvio::ReadI32(is, hasFacc))
        return false;
    // With the flag at 0 the form is over and the reference stays as it is. Other values than 1
    // are taken the same way.
    return hasFacc != 1;
}

void QvToothRef::WriteRenumbered(std::ostream& os) const
{
    const std::int32_t state = m_pTooth ? m_pTooth->GetState() : kQvToothOrdinary;
    qvio::WriteI32(os, 0);
    qvio::WriteI32(os, m_pTooth ? m_pTooth->GetFdi() : 0);
    qvio::WriteI32(os, state);
    if (state == kStateNotMeasured)
        return;
    qvio::WriteI32(os, 0);
    WriteFlagged(os);
}

bool QvToothRef::ReadRenumbered(std::istream& is)
{
    std::int32_t placeholder = 0;
    std::int32_t fdi = 0;
    std::int32_t state = 0;
    if (!qvio::ReadI32(is, placeholder) || !qvio::ReadI32(is, fdi) || !qvio::ReadI32(is, state))
        return false;
    // The writer stops at this state as well, so there is no count to read.
    if (state == kStateNotMeasured)
        return true;
    std::int32_t count = 0;
    if (!qvio::ReadI32(is, count) || !qvio::CountFits(is, count, 8))
        return false;
    std::map<int, int> renumbering;
    for (std::int32_t k = 0; k < count; ++k)
    {
        std::int32_t from = 0;
        std::int32_t to = 0;
        if (!qvio::ReadI32(is, from) || !qvio::ReadI32(is, to))
            return false;
        // When an old number occurs twice, the later pair wins.
        renumbering[from] = to;
    }
    // Nothing has been renumbered yet, so a failure here or above leaves the reference unchanged.
    if (!ReadFlagged(is))
        return false;
    if (renumbering.empty())
        return true;
    m_facc.Remap(renumbering);
    m_midCurve.Remap(renumbering);
    for (QvFeaturePoint& point : m_featurePoints)
    {
        // Each point is looked up once, so pairs do not chain: with (3, 5) and (5, 7), vertex 3
        // becomes 5 and vertex 5 becomes 7. A vertex without a pair keeps its number.
        const auto it = renumbering.find(point.m_nVertex);
        if (it != renumbering.end())
            point.m_nVertex = it->second;
    }
    return true;
}

bool QvToothRef::Read(std::istream& /*is*/) { return false; }

void QvToothRef::Write(std::ostream& /*os*/) const {}

// ---------------------------------------------------------------- editing

void QvToothRef::Clear(int what)
{
    if (what == 0 || what == 1)
        m_facc = QvFacc();
    if (what == 0 || what == 2)
        m_midCurve = QvMidCurve();
    if (what == 0 || what == 3)
        m_featurePoints.clear();
}

void QvToothRef::AddFeaturePoint(const QvVertex& vertex)
{
    // The point starts with key 1 and the default position, until AssignFeatureKeys or a caller
    // sets the key. Neither range nor duplicates are checked.
    m_featurePoints.emplace_back(vertex.m_index);
}

void QvToothRef::RemoveFeaturePoint(const QvVertex& vertex)
{
    // Only the first match goes; a duplicate stays. The others keep their order, which matters
    // because AssignFeatureKeys takes points from the front of the list.
    const auto it = std::find_if(m_featurePoints.begin(), m_featurePoints.end(),
                                 [&](const QvFeaturePoint& p) { return p.m_nVertex == vertex.m_index; });
    if (it != m_featurePoints.end())
        m_featurePoints.erase(it);
}

void QvToothRef::ReplaceFeatureVertex(const QvVertex& oldVertex, const QvVertex& newVertex)
{
    const auto it = std::find_if(m_featurePoints.begin(), m_featurePoints.end(),
                                 [&](const QvFeaturePoint& p) { return p.m_nVertex == oldVertex.m_index; });
    if (it != m_featurePoints.end())
        it->m_nVertex = newVertex.m_index;
}

std::vector<int> QvToothRef::GetFeatureVertices() const
{
    std::vector<int> out;
    out.reserve(m_featurePoints.size());
    for (const QvFeaturePoint& point : m_featurePoints)
        out.push_back(point.m_nVertex);
    return out;
}

bool QvToothRef::HasAllFeaturePoints() const
{
    if (!m_pTooth)
        return false;
    // The count must match exactly: a molar with five points is not complete, although
    // AssignFeatureKeys would accept it and key the first four.
    return static_cast<int>(m_featurePoints.size()) == RequiredFeaturePoints(m_pTooth->GetToothKind());
}

bool QvToothRef::IsComplete() const
{
    return HasFacc() && m_midCurve.m_vertices.size() > 2 && HasAllFeaturePoints();
}

bool QvToothRef::IsOddQuadrant() const
{
    if (!m_pTooth)
        return false;
    // Deciduous numbers fold first, so 55 counts as quadrant 1 and 75 as quadrant 3.
    const int quadrant = FdiQuadrant(m_pTooth->GetFdi());
    return quadrant == 1 || quadrant == 3;
}

bool QvToothRef::GetCrownPlane(QvPlane& out) const
{
    if (m_facc.m_vertices.size() < 2 || m_midCurve.m_vertices.size() < 2)
        return false;
    const int a = m_facc.m_vertices[0];
    const int b = m_facc.m_vertices[1];
    const int c = m_midCurve.m_vertices[1];
    if (!IsToothVertex(a) || !IsToothVertex(b) || !IsToothVertex(c))
        return false;
    // The order of the three vertices depends on how the curves were marked, so callers that need
    // a certain side must turn the plane themselves, as AssignFeatureKeys does.
    out = QvPlane(GetVertex(a), GetVertex(b), GetVertex(c));
    return true;
}

void QvToothRef::OrientFacc()
{
    if (!m_facc.m_pCurve || m_facc.m_vertices.size() < 2)
        return;
    const int first = m_facc.m_vertices[0];
    const int second = m_facc.m_vertices[1];
    const int middle = m_midCurve.GetMiddleVertex();
    if (!IsToothVertex(first) || !IsToothVertex(second) || !IsToothVertex(middle))
        return;
    const QvPoint m = GetVertex(middle);
    // If the first vertex lies 6 from the middle and the second 2, the FACC is reversed; equal
    // distances leave it. The order matters to AssignFeatureKeys, which measures from the first
    // vertex, and to CollectTipVertices, which takes the second.
    if (GetVertex(first).Distance(m) > GetVertex(second).Distance(m))
        m_facc.Reverse();
}

bool QvToothRef::AssignFeatureKeys(const QvVector& direction)
{
    if (m_featurePoints.empty() || !m_pTooth)
        return false;
    const int kind = m_pTooth->GetToothKind();
    const int needed = RequiredFeaturePoints(kind);
    if (needed < 0 || static_cast<int>(m_featurePoints.size()) < needed)
        return false;
    // Only the first needed points are checked and keyed; surplus points keep their keys. All
    // tests come before the first setKey, so a failure leaves no half-keyed list.
    for (int k = 0; k < needed; ++k)
    {
        if (!IsToothVertex(m_featurePoints[static_cast<std::size_t>(k)].m_nVertex))
            return false;
    }
    QvPlane plane;
    // Success also guarantees that the FACC's first vertex exists, which the distances below rely
    // on.
    if (!GetCrownPlane(plane))
        return false;
    // Turns the normal to the side of direction, so that "higher" does not depend on the order of
    // the three plane vertices.
    if (plane.GetNormal().Dot(direction) < 0.0)
        plane.Reverse();

    const QvPoint r = GetVertex(m_facc.m_vertices[0]);
    auto distance = [&](int k) { return r.Distance(GetVertex(m_featurePoints[static_cast<std::size_t>(k)].m_nVertex)); };
    auto height = [&](int k) {
        return plane.Distance(GetVertex(m_featurePoints[static_cast<std::size_t>(k)].m_nVertex), true);
    };
    auto setKey = [&](int k, int key) { m_featurePoints[static_cast<std::size_t>(k)].m_nKey = key; };

    if (kind == 1)
    {
        setKey(0, 1);
    }
    else if (kind == 2 || kind == 3)
    {
        // At distances 3 and 5 the first point gets key 2 and the second key 1. On a tie the first
        // point gets key 1.
        const bool firstNearer = distance(1) > distance(0);
        setKey(0, firstNearer ? 2 : 1);
        setKey(1, firstNearer ? 1 : 2);
    }
    else
    {
        int order[4] = {0, 1, 2, 3};
        // Only molars get here, since other kinds were handled or refused above. Distances 4, 1,
        // 3, 2 give the order 1, 3, 2, 0: points 1 and 3 share keys 3 and 4, points 2 and 0 share
        // 5 and 6. The stable sort keeps list order between equal distances, so the keys are
        // repeatable.
        std::stable_sort(order, order + 4, [&](int a, int b) { return distance(a) < distance(b); });
        for (int pair = 0; pair < 2; ++pair)
        {
            const int near = order[2 * pair];
            const int far = order[2 * pair + 1];
            const int low = 3 + 2 * pair;
            // In the first pair, heights 0.5 for near and 0.9 for far give near key 4 and far key
            // 3. At equal heights the far point takes the lower key.
            const bool nearHigher = height(near) > height(far);
            setKey(near, nearHigher ? low : low + 1);
            setKey(far, nearHigher ? low + 1 : low);
        }
    }
    return true;
}

void QvToothRef::CollectTipVertices(std::vector<int>& out) const
{
    // Adds to out without emptying it, so one list can gather the tips of several teeth.
    if (m_facc.m_vertices.size() >= 2)
        out.push_back(m_facc.m_vertices[1]);
    if (!m_pTooth)
        return;
    const int kind = m_pTooth->GetToothKind();
    // Premolars also carry a point with key 1, so the kind has to be tested before the key is
    // looked up.
    if (kind != 1 && kind != 2)
        return;
    if (const QvFeaturePoint* tip = FindFeaturePoint(1))
        out.push_back(tip->m_nVertex);
}

void QvToothRef::Transform(const QvMatrix& matrix)
{
    // Mid-curve and feature vertices are found by number in the mesh and need no moving here; the
    // FACC also holds a fitted curve with coordinates of its own.
    m_facc.Transform(matrix);
}

bool QvToothRef::RefitFacc()
{
    if (m_facc.m_vertices.size() < 2)
        return false;
    const int a = m_facc.m_vertices[0];
    const int b = m_facc.m_vertices[1];
    if (!IsToothVertex(a) || !IsToothVertex(b))
        return false;

    QvPlane plane;
    // The old curve's middle keeps the new section in the same plane as before, so the plane must
    // be taken before the curve is deleted. Without a usable curve, the mid curve's second vertex
    // stands in.
    if (m_facc.m_pCurve && m_facc.m_pCurve->CanEvaluate())
        plane = QvPlane(GetVertex(a), GetVertex(b), m_facc.m_pCurve->Evaluate(0.5));
    else if (!GetCrownPlane(plane))
        return false;
    delete m_facc.m_pCurve;
    // Cleared at once, because the returns below may leave the FACC without a curve and the
    // pointer must not dangle.
    m_facc.m_pCurve = nullptr;

    const QvMesh& mesh = *m_pTooth;
    // A mesh without edges cannot be cut. The answer is still true and the curve null, so a caller
    // that needs the curve must test m_pCurve.
    if (mesh.m_edges.empty())
        return true;
    std::vector<QvPoint> arc;
    // On failure the two FACC vertices remain, but the former curve is already gone.
    if (!QvCollectSectionArc(mesh, plane, a, b, true, arc))
        return false;
    m_facc.m_pCurve = QvFitArcPoints(std::move(arc));
    return true;
}
