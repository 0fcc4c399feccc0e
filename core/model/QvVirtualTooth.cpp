// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvVirtualTooth.h"

#include <memory>

#include "core/geometry/QvStreamIO.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModelDetail.h"
#include "core/mesh/QvStoredPlacement.h"

namespace {

// Family bits in writing order, each with the first version that stores the FDI
// number and start step after the body.
struct Family
{
    int bit;
    int firstWithPosition;
};
// The thresholds are compared with the whole version number, not with the family bit alone. 0x413
// is 1043 and just reaches the last one, while 0x412 is 1042 and stores no position. 0x600 is
// 1536, which carries two bits and passes both 530 and 1043.
constexpr Family kFamilies[] = {{0x2000, 8199}, {0x200, 530}, {0x400, 1043}};
constexpr int kAnyFamily = 0x2000 | 0x200 | 0x400;

// One stored body, read completely before anything is committed.
struct Body
{
    qvmodel::Scratch<QvMesh> mesh;
    QvFrame frame;
    // -1 is what WriteBody stores for a tooth without a jaw.
    std::int32_t jawId = -1;
    std::vector<int> loop;
    bool hasLoop = false;
    std::int32_t kind = 0;
    bool reference = false;
    QvMatrix matrix;
    double factors[3] = {1.0, 1.0, 1.0};
};

[[nodiscard]] bool ReadBody(std::istream& is, int version, QvModel* model, Body& body)
{
    std::int32_t reference = 0;
    // The order of these reads is the stored format and has to match WriteBody field by field. The
    // chain stops at the first failure, with only body partly filled.
    if (!body.mesh->Read(is, version, model) || !QvReadStoredFrame(is, body.frame) || !qvio::ReadI32(is, body.jawId) ||
        !qvmodel::ReadIntList(is, body.loop, body.hasLoop) || !qvio::ReadI32(is, body.kind) ||
        !qvio::ReadI32(is, reference) || !QvReadStoredPlacement(is, body.matrix))
        return false;
    for (double& f : body.factors)
        if (!qvio::ReadF64(is, f))
            return false;
    body.reference = reference != 0;
    return true;
}

void WriteBody(const QvVirtualTooth& tooth, std::ostream& os, int version)
{
    // The qualified name bypasses virtual dispatch; a plain tooth.Write would come back through
    // QvVirtualTooth::Write and recurse without end.
    tooth.QvMesh::Write(os, version);
    tooth.m_frame.Write(os);
    qvio::WriteI32(os, tooth.GetJaw() ? tooth.GetJaw()->GetID() : -1);
    qvmodel::WriteIntList(os, tooth.m_boundaryLoop);
    qvio::WriteI32(os, tooth.m_nKind);
    qvio::WriteI32(os, tooth.m_bReference ? 1 : 0);
    tooth.m_matrix.Write(os);
    for (const double f : tooth.m_factors)
        qvio::WriteF64(os, f);
}

// Runs only after every read has succeeded, which is how a failed read leaves the tooth as it was.
// The body is used up: its mesh is swapped and its loop moved out.
void CommitBody(QvVirtualTooth& tooth, Body& body, QvModel* model, std::int32_t fdi, std::int32_t startStep)
{
    qvmodel::SwapMeshData(tooth, *body.mesh, true);
    tooth.m_frame = body.frame;
    tooth.SetJaw(qvmodel::FindJawById(model, body.jawId));
    // Without a stored list the tooth keeps its former loop. The range check below then tests that
    // loop against the new vertices, so the mesh swap has to come first.
    if (body.hasLoop)
        tooth.m_boundaryLoop = std::move(body.loop);
    // A loop that names vertices the mesh lacks is worthless to every reader of it.
    if (!qvmodel::IndicesInRange(tooth.m_boundaryLoop, tooth.m_vertices.size()))
        tooth.m_boundaryLoop.clear();
    tooth.m_nKind = body.kind;
    tooth.m_bReference = body.reference;
    tooth.m_matrix = body.matrix;
    for (int i = 0; i < 3; ++i)
        tooth.m_factors[i] = body.factors[i];
    tooth.m_nFdi = fdi;
    tooth.m_nStartStep = startStep;
}

} // namespace

QvVirtualTooth& QvVirtualTooth::operator=(const QvVirtualTooth& other)
{
    if (this == &other)
        return *this;
    // Saved before the base assignment, which may overwrite m_id; the last step needs the old
    // value.
    const std::int32_t ownId = m_id;
    QvToothBase::operator=(other);
    m_bReference = other.m_bReference;
    m_matrix = other.m_matrix;
    for (int i = 0; i < 3; ++i)
        m_factors[i] = other.m_factors[i];
    m_nKind = other.m_nKind;
    m_nFdi = other.m_nFdi;
    m_nStartStep = other.m_nStartStep;
    m_id = ownId == other.m_id ? QvEntity::NextId() : ownId;
    return *this;
}

QvTypeCode QvVirtualTooth::GetType() const { return kQvTypeVirtualTooth; }

bool QvVirtualTooth::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeVirtualTooth || QvToothBase::IsKindOf(code);
}

std::ostream& QvVirtualTooth::Write(std::ostream& os, int version) const
{
    for (const Family& family : kFamilies)
    {
        if ((version & family.bit) == 0)
            continue;
        WriteBody(*this, os, version);
        if (version >= family.firstWithPosition)
        {
            qvio::WriteI32(os, m_nFdi);
            qvio::WriteI32(os, m_nStartStep);
        }
    }
    return os;
}

bool QvVirtualTooth::Read(std::istream& is, int version, QvModel* model)
{
    // Also guarantees that body is set after the loop, since at least one family then matches.
    if ((version & kAnyFamily) == 0)
        return false;
    std::unique_ptr<Body> body;
    // Starting from the present values keeps them when the version is too old to store a position.
    std::int32_t fdi = m_nFdi;
    std::int32_t startStep = m_nStartStep;
    for (const Family& family : kFamilies)
    {
        if ((version & family.bit) == 0)
            continue;
        // A fresh body for each family keeps fields of an earlier one from leaking in. Earlier
        // bodies must still be read to advance the stream, but only the last one is committed.
        body = std::make_unique<Body>();
        if (!ReadBody(is, version, model, *body))
            return false;
        if (version >= family.firstWithPosition && (!qvio::ReadI32(is, fdi) || !qvio::ReadI32(is, startStep)))
            return false;
    }
    CommitBody(*this, *body, model, fdi, startStep);
    return true;
}

std::ostream& QvVirtualTooth::WriteWithPosition(std::ostream& os, int version) const
{
    WriteBody(*this, os, version);
    qvio::WriteI32(os, m_nFdi);
    qvio::WriteI32(os, m_nStartStep);
    return os;
}

// Reads exactly one body and, unlike Read, does not look at the family bits. The zeros below never
// reach the tooth, because both numbers must be read before the commit.
bool QvVirtualTooth::ReadWithPosition(std::istream& is, int version, QvModel* model)
{
    Body body;
    std::int32_t fdi = 0;
    std::int32_t startStep = 0;
    if (!ReadBody(is, version, model, body) || !qvio::ReadI32(is, fdi) || !qvio::ReadI32(is, startStep))
        return false;
    CommitBody(*this, body, model, fdi, startStep);
    return true;
}

QvMatrix QvVirtualTooth::GetPlacementTransform() const
{
    QvMatrix result(4, 4);
    result.SetIdentity();
    const int n = m_matrix.Rows();
    // A 4 x 3 matrix, for example, fails the second test and yields the identity.
    if ((n != 3 && n != 4) || m_matrix.Cols() != n)
        return result;
    QvFrame moved(m_frame);
    moved.Transform(m_matrix);
    // The returned pointer is owned here, and a null result falls back to the identity.
    std::unique_ptr<QvMatrix> motion(m_frame.GetTransformTo(moved));
    return motion ? *motion : result;
}
