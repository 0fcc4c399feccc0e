// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/gum/QvCreateGumCommandOld.h"
#include "core/gum/QvGumRingOps.h"

#include <algorithm>
#include <limits>

#include "core/base/QvTypeCodes.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvPolyline.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothBase.h"

// Builds a jaw's gum in one pass and lets builds that share teeth reuse one edge length. The cache
// maps an ordered tooth list to its length, so the same teeth in another order form another entry.
// The constructors filter and order the teeth before measuring them. Execute then completes the
// crown rims, places the base plane, fills the tooth records, builds the surface and applies the
// optional finishing steps, each relying on members set by the one before.
double QvGumEdgeLengthCache::Get(const std::vector<QvToothBase*>& ordered)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_lengths.find(ordered);
        if (found != m_lengths.end())
            return found->second;
    }
    // Measured without the lock so that other threads are not held up. Two threads may both
    // compute a missing list; emplace keeps the first entry.
    const double length = QvCreateGumCommandOld::MeanEdgeLength(ordered);
    std::lock_guard lock(m_mutex);
    m_lengths.emplace(ordered, length);
    return length;
}

QvCreateGumCommandOld::QvCreateGumCommandOld(const QvFrame& jawFrame, const std::map<QvToothBase*, QvMatrix*>& teeth,
                                             QvGumEdgeLengthCache* lengths)
    : m_up(jawFrame.m_dirZ)
{
    if (!teeth.empty())
    {
        m_bUpper = teeth.begin()->first && teeth.begin()->first->IsUpper();
        for (const auto& [tooth, matrix] : teeth)
            if (tooth)
                m_teeth.emplace(tooth, matrix);
    }
    OrderTeeth(jawFrame);
    // Has to follow OrderTeeth, since the ordered list is both the input of the measurement and
    // the cache key.
    m_dMeanEdgeLength = lengths ? lengths->Get(m_orderedTeeth) : MeanEdgeLength(m_orderedTeeth);
}

QvCreateGumCommandOld::QvCreateGumCommandOld(const QvFrame& jawFrame, const std::vector<QvToothBase*>& teeth)
    : m_up(jawFrame.m_dirZ)
{
    for (QvToothBase* tooth : teeth)
        if (tooth)
            m_teeth.emplace(tooth, nullptr);
    if (!m_teeth.empty())
        m_bUpper = m_teeth.begin()->first->IsUpper();
    OrderTeeth(jawFrame);
    m_dMeanEdgeLength = MeanEdgeLength(m_orderedTeeth);
}

QvCreateGumCommandOld::~QvCreateGumCommandOld()
{
    for (QvGumToothInfo* info : m_toothInfos)
        delete info;
    delete m_pGumMesh;
}

// Call before Execute, which reads the offset for the base plane. Offsets under 3 act as 3 there.
void QvCreateGumCommandOld::SetBaseParameters(double baseOffset, double outlineScale)
{
    m_dBaseOffset = baseOffset;
    m_dOutlineScale = outlineScale;
}

double QvCreateGumCommandOld::MeanEdgeLength(const std::vector<QvToothBase*>& teeth)
{
    // Copies the pointers because a vector of teeth does not convert to a vector of meshes.
    return GumMeanEdgeLength(std::vector<QvMesh*>(teeth.begin(), teeth.end()));
}

const QvPoint& QvCreateGumCommandOld::Pos(int vertex) const
{
    return m_pGumMesh->m_vertices[static_cast<std::size_t>(vertex)].m_point;
}

void QvCreateGumCommandOld::OrderTeeth(const QvFrame& jawFrame)
{
    GumArchOrder(m_teeth, jawFrame, m_orderedTeeth);
}

void QvCreateGumCommandOld::BuildBasePlane()
{
    QvVector dir = m_up;
    dir.Normalize();
    // Starts at the lowest double, not zero, because a jaw may lie wholly on the negative side of
    // the origin along dir.
    double top = std::numeric_limits<double>::lowest();
    const QvPoint origin(0.0, 0.0, 0.0);
    for (const QvToothBase* tooth : m_orderedTeeth)
    {
        const auto it = m_teeth.find(const_cast<QvToothBase*>(tooth));
        const QvMatrix* matrix = it != m_teeth.end() ? it->second : nullptr;
        for (const QvVertex& v : tooth->m_vertices)
        {
            // Vertices refused here do not push the plane outwards.
            if (!GumJoinsVertex(v))
                continue;
            const QvPoint p = matrix ? *matrix * v.m_point : v.m_point;
            top = std::max(top, (p - origin).Dot(dir));
        }
    }
    // With top at 12.5, an offset of 2 or 3 gives 15.5 and an offset of 5 gives 17.5. The unit
    // length of dir makes d a true distance.
    const double d = top + std::max(3.0, m_dBaseOffset);
    m_basePlane = QvPlane(origin + dir * d, dir);
}

bool QvCreateGumCommandOld::EnsureCrownLoops()
{
    if (m_teeth.size() < 2)
        return false;
    for (QvToothBase* tooth : m_orderedTeeth)
    {
        GumEnsureCrownLoop(tooth);
        if (tooth->GetBoundaryLoop()->size() < 3)
            return false;
    }
    return true;
}

bool QvCreateGumCommandOld::Execute()
{
    // An existing mesh or record blocks another run, so results are never built on top of old
    // ones. A run stopped by the checks just below leaves neither and may be repeated.
    if (m_teeth.size() < 2 || m_pGumMesh || !m_toothInfos.empty())
        return false;
    if (!EnsureCrownLoops())
        return false;
    // The negated test also turns away NaN.
    if (!(m_dMeanEdgeLength > 0.0))
        return false;
    if (!GumTeethWithinReach(m_teeth, m_dMeanEdgeLength))
        return false;
    BuildBasePlane();
    if (!BuildToothInfos())
        return false;
    m_pGumMesh = new QvMesh();
    m_pGumMesh->Reserve(15000, 30000, 45000);
    // On failure the mesh stays allocated until destruction, so a non-null m_pGumMesh is no sign
    // of success.
    if (!BuildGumSurface())
        return false;
    if (m_bCapToothRings)
        for (QvGumToothInfo* info : m_toothInfos)
            CapToothRing(info);
    if (m_bStitchBorder)
        StitchBorder();
    // Comes last because lids and stitching may still add to the mesh.
    m_pGumMesh->UpdateFaceNormals();
    m_pGumMesh->UpdateBBox();
    return true;
}
