// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvJaw.h"

#include <algorithm>

#include "core/geometry/QvStreamIO.h"
#include "core/model/QvModel.h"
#include "core/model/QvModelDetail.h"
#include "core/mesh/QvStoredPlacement.h"

// ---- Links --------------------------------------------------------------------------

void QvJawLink::Reset(QvJaw* jaw)
{
    // Also keeps a link from being entered twice in the same jaw's list.
    if (m_pJaw == jaw)
        return;
    if (m_pJaw)
    {
        // This lock ends with its block, before the new jaw's is taken. Two links moving between
        // the same jaws in opposite directions therefore cannot deadlock.
        const std::lock_guard<std::mutex> lock(m_pJaw->m_linksMutex);
        std::vector<QvJawLink*>& links = m_pJaw->m_links;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    m_pJaw = jaw;
    if (m_pJaw)
    {
        const std::lock_guard<std::mutex> lock(m_pJaw->m_linksMutex);
        m_pJaw->m_links.push_back(this);
    }
}

QvJaw* qvmodel::FindJawById(const QvModel* model, std::int32_t id)
{
    if (!model)
        return nullptr;
    QvEntity* entity = model->FindEntity(id);
    // An id that names another kind of entity binds nothing rather than a wrong type.
    return entity && entity->GetType() == kQvTypeJaw ? static_cast<QvJaw*>(entity) : nullptr;
}

// ---- Jaw ----------------------------------------------------------------------------

QvJaw::QvJaw() = default;

// Written out because a mutex cannot be copied; the new jaw starts with an empty link list.
QvJaw::QvJaw(const QvJaw& other)
    : QvMesh(other), m_bUpper(other.m_bUpper), m_frame(other.m_frame), m_labels(other.m_labels)
{
}

QvJaw& QvJaw::operator=(const QvJaw& other)
{
    // Links already bound to this jaw stay bound: m_links is deliberately absent from the
    // assignments.
    if (this != &other)
    {
        QvMesh::operator=(other);
        m_bUpper = other.m_bUpper;
        m_frame = other.m_frame;
        m_labels = other.m_labels;
    }
    return *this;
}

QvJaw::~QvJaw()
{
    // Each link drops itself from m_links only through Reset; clear them directly.
    const std::lock_guard<std::mutex> lock(m_linksMutex);
    // Reset here would lock the same mutex again and erase from the vector being walked. With null
    // set, a link that outlives the jaw no longer reaches into it.
    for (QvJawLink* link : m_links)
        link->m_pJaw = nullptr;
    m_links.clear();
}

QvTypeCode QvJaw::GetType() const { return kQvTypeJaw; }

bool QvJaw::IsKindOf(QvTypeCode code) const { return code == kQvTypeJaw || QvMesh::IsKindOf(code); }

bool QvJaw::Read(std::istream& is, int version, QvModel* model)
{
    qvmodel::Scratch<QvMesh> mesh;
    QvFrame frame;
    bool upper = true;
    if (!mesh->Read(is, version, model) || !QvReadStoredFrame(is, frame) || !qvmodel::ReadFlagByte(is, upper))
        return false;
    const std::size_t count = mesh->m_vertices.size();
    // The label count is not stored but follows from the mesh: 1000 vertices call for 4000 more
    // bytes, checked before the list is allocated.
    if (!qvio::CountFits(is, static_cast<std::int64_t>(count), 4))
    {
        // Leaves the stream failed, as a short read would, so its state agrees with the result.
        is.setstate(std::ios::failbit);
        return false;
    }
    std::vector<std::int32_t> labels(count, -1);
    for (std::int32_t& label : labels)
        if (!qvio::ReadI32(is, label))
            return false;

    // First change to the jaw; every read that can fail lies above.
    qvmodel::SwapMeshData(*this, *mesh, true);
    m_frame = frame;
    m_bUpper = upper;
    m_labels = std::move(labels);
    SetSelected(false);
    return true;
}

std::ostream& QvJaw::WriteFull(std::ostream& os, int version) const
{
    QvMesh::Write(os, version);
    m_frame.Write(os);
    qvio::WriteU8(os, m_bUpper ? 1 : 0);
    // Read expects one label per vertex, so the list must match the vertex count or whatever
    // follows in the stream is misread.
    for (const std::int32_t label : m_labels)
        qvio::WriteI32(os, label);
    return os;
}

std::ostream& QvJaw::WriteRecord(std::ostream& os, int) const
{
    qvio::WriteI32(os, m_id);
    // The side byte precedes the frame here, the reverse of WriteFull, so the two forms are not
    // interchangeable.
    qvio::WriteU8(os, m_bUpper ? 1 : 0);
    m_frame.Write(os);
    return os;
}

bool QvJaw::ReadRecord(std::istream& is)
{
    std::int32_t id = 0;
    bool upper = true;
    QvFrame frame;
    if (!qvio::ReadI32(is, id) || !qvmodel::ReadFlagByte(is, upper) || !QvReadStoredFrame(is, frame))
        return false;
    m_id = id;
    m_bUpper = upper;
    m_frame = frame;
    return true;
}

void QvJaw::Transform(const QvMatrix& matrix)
{
    QvMesh::Transform(matrix);
    // Moves the frame by the same matrix, which keeps its place relative to the mesh.
    m_frame.Transform(matrix);
}

void QvJaw::InitLabels()
{
    // Without vertices any earlier labels remain.
    if (!m_vertices.empty())
        m_labels.assign(m_vertices.size(), -1);
}
