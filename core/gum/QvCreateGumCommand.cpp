// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/gum/QvCreateGumCommand.h"

#include "core/gum/QvGumRingOps.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvToothBase.h"

// Turns the teeth of one jaw into a gum mesh by running a fixed chain of stages. The constructors
// keep the non-null teeth with their optional matrices, then derive the arch order and, from that,
// the mean edge length. Execute checks the input, fits the base plane, builds one set of records
// and hands edge lists from strips to wall to base. Stages share state through the members, and
// mesh vertices are passed on as indices into m_pGumMesh. Records and mesh belong to the command
// and go with it.
QvCreateGumCommand::QvCreateGumCommand(void* context, const QvFrame& jawFrame, const std::vector<QvToothBase*>& teeth)
    : m_pContext(context), m_up(jawFrame.m_dirZ)
{
    for (QvToothBase* tooth : teeth)
        if (tooth)
            m_teeth.emplace(tooth, nullptr);
    if (!teeth.empty() && teeth.front())
        m_bUpper = teeth.front()->IsUpper();
    GumArchOrder(m_teeth, jawFrame, m_archOrder);
    m_dMeanEdgeLength = GumMeanEdgeLength(std::vector<QvMesh*>(m_archOrder.begin(), m_archOrder.end()));
}

QvCreateGumCommand::QvCreateGumCommand(void* context, const QvFrame& jawFrame,
                                       const std::map<QvToothBase*, QvMatrix*>& teeth)
    : m_pContext(context), m_up(jawFrame.m_dirZ)
{
    // A null matrix is kept as it is; Placement then returns null and the tooth is used at its
    // model position.
    for (const auto& [tooth, matrix] : teeth)
        if (tooth)
            m_teeth.emplace(tooth, matrix);
    if (!m_teeth.empty())
        m_bUpper = m_teeth.begin()->first->IsUpper();
    GumArchOrder(m_teeth, jawFrame, m_archOrder);
    m_dMeanEdgeLength = GumMeanEdgeLength(std::vector<QvMesh*>(m_archOrder.begin(), m_archOrder.end()));
}

QvCreateGumCommand::~QvCreateGumCommand()
{
    // A run that fails midway leaves its records and partial mesh in place, so this is where they
    // are freed. Teeth and matrices are not owned.
    for (QvGumToothRecord*& record : m_records)
    {
        delete record;
        record = nullptr;
    }
    delete m_pGumMesh;
}

void AppendSideVertex(QvGumToothRecord::QvGumToothSide& side, int vertex) { side.m_vertices.push_back(vertex); }

const QvPoint& QvCreateGumCommand::Pos(int vertex) const
{
    return m_pGumMesh->m_vertices[static_cast<std::size_t>(vertex)].m_point;
}

const QvMatrix* QvCreateGumCommand::Placement(const QvToothBase* tooth) const
{
    // The cast only matches the map's key type; the tooth is not changed. Null comes back both for
    // an unlisted tooth and for one without a matrix.
    const auto it = m_teeth.find(const_cast<QvToothBase*>(tooth));
    return it != m_teeth.end() ? it->second : nullptr;
}

bool QvCreateGumCommand::Execute()
{
    // Built for one run: a second one would have to drop the records and result it reads.
    if (m_bExecuted)
        return false;
    // Set before the checks, so a run that fails them is spent too.
    m_bExecuted = true;
    if (m_teeth.size() < 2)
        return false;
    for (QvToothBase* tooth : m_archOrder)
    {
        GumEnsureCrownLoop(tooth);
        if (tooth->GetBoundaryLoop()->size() < 3)
            return false;
    }
    // Written as a negation so that NaN is rejected along with zero and negative lengths.
    if (!(m_dMeanEdgeLength > 0.0))
        return false;
    if (!GumTeethWithinReach(m_teeth, m_dMeanEdgeLength))
        return false;
    // Both fits also replace m_up with the plane's normal, so later stages no longer see the jaw
    // frame's direction.
    if (m_bToothFrameBase)
        FitBasePlaneByToothFrames();
    else
        FitBasePlane();
    if (!BuildToothRecords())
        return false;
    m_pGumMesh = new QvMesh();
    m_pGumMesh->Reserve(15000, 30000, 45000);
    std::vector<std::vector<int>> face0Edges, face1Edges;
    std::vector<int> baseLoop;
    // The short-circuit order matters: the wall reads the edges the strips filled, and the base
    // closes the loop the wall returned.
    if (!BuildInterdentalStrips(face0Edges, face1Edges) || !BuildGumWall(face0Edges, face1Edges, baseLoop) ||
        !CloseGumBase(baseLoop))
        return false;
    if (m_bCapToothRings)
        for (QvGumToothRecord* record : m_records)
            CapToothRing(*record);
    if (m_bStitchBorder)
    {
        // Taken after the lids, so only stitched faces are oriented below. With 30000 faces here
        // and 30120 afterwards, added holds 30000 to 30119.
        const int f0 = static_cast<int>(m_pGumMesh->m_faces.size());
        std::vector<std::vector<int>> loops;
        // Collected once, before stitching: each record is matched against the border as it was,
        // not as its predecessors changed it.
        m_pGumMesh->GetBoundaryLoops(loops);
        for (QvGumToothRecord* record : m_records)
        {
            std::vector<std::vector<int>> gumRuns, ringRuns;
            const bool touching = PrepareBorderPieces(*record, loops, gumRuns, ringRuns);
            // Entry k of both lists describes the same piece; ring runs hold indices into m_ring,
            // which become points here.
            for (std::size_t k = 0; k < gumRuns.size(); ++k)
            {
                std::vector<QvPoint> points;
                for (const int i : ringRuns[k])
                    points.push_back(record->m_ring[static_cast<std::size_t>(i)]);
                StitchBorderPiece(gumRuns[k], points, touching);
            }
        }
        std::vector<int> added;
        for (int f = f0; f < static_cast<int>(m_pGumMesh->m_faces.size()); ++f)
            added.push_back(f);
        m_pGumMesh->OrientFaces(added);
    }
    m_pGumMesh->UpdateFaceNormals();
    m_pGumMesh->UpdateBBox();
    return true;
}
