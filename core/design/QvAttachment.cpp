// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/design/QvAttachment.h"

#include <cmath>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>

#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachGeoCutInstruction.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/design/QvAttachGeoPressureZone.h"
#include "core/design/QvAttachGeoStdPower.h"
#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvStreamIO.h"
#include "core/model/QvToothBase.h"
#include "core/mesh/QvStoredPlacement.h"

namespace {

// Places a geometry on a tooth and keeps what that placement needs: the matrix, the step range,
// three parameters, the picked vertices and the Power offset and angle. The version number selects
// a record form, which decides how much of this is read and written. Geometries are looked up by
// name through the manager; owned kinds belong to the attachment and are deleted with it, while
// shared kinds are only pointed to. Code that replaces the geometry must therefore release the old
// one first.
constexpr int kFamily512 = 0x200;
constexpr int kFamily1024 = 0x400;
constexpr int kFamily8192 = 0x2000;

} // namespace

QvAttachment::QvAttachment() : m_matrix(QvIdentity4()) {}

// Takes the geometry over, so an owned kind must not be deleted or given to a second attachment by
// the caller. The kind selects the starting parameters; a Power shape supplies its own offset,
// while its angle starts at 0.
QvAttachment::QvAttachment(QvAttachGeo* geo) : QvAttachment()
{
    m_pGeo = geo;
    if (!geo)
        return;
    switch (geo->GetKindCode())
    {
    case kQvAttachKindPressureSpot:
        m_params[0] = m_params[1] = m_params[2] = 1.0;
        break;
    case kQvAttachKindPressureZone:
        m_params[0] = 1.8;
        m_params[1] = 0.2;
        m_params[2] = 0.25;
        break;
    case kQvAttachKindPower:
        if (const auto* power = dynamic_cast<const QvAttachGeoStdPower*>(geo))
            m_dPowerOffset = power->m_dOffsetValue;
        m_dPowerAngle = 0.0;
        break;
    default: break;
    }
}

QvAttachment::~QvAttachment() { ReleaseGeometry(); }

// Deletes owned kinds only, since a shared template is still in use by other attachments. Clearing
// the pointer makes a repeated call harmless.
void QvAttachment::ReleaseGeometry()
{
    if (m_pGeo && m_pGeo->IsOwnedByAttachment())
        delete m_pGeo;
    m_pGeo = nullptr;
}

QvTypeCode QvAttachment::GetType() const { return kQvTypeAttachment; }

bool QvAttachment::IsKindOf(QvTypeCode code) const
{
    return code == kQvTypeAttachment || code == kQvTypeObject || code == kQvTypeEntity;
}

// The families are tested from the lowest bit up and the first match decides. Thus 515 gives form
// 1 and 516 form 2, 1032 gives form 2 and 1033 form 3, 8199 gives form 3 and 8200 none. A number
// with none of the three bits, such as 16389, has no record form.
int QvAttachment::GetRecordForm(int version)
{
    if (version & kFamily512)
        return version <= 515 ? kQvAttachRecordForm1 : kQvAttachRecordForm2;
    if (version & kFamily1024)
    {
        if (version <= 1027)
            return kQvAttachRecordForm1;
        return version <= 1032 ? kQvAttachRecordForm2 : kQvAttachRecordForm3;
    }
    if (version & kFamily8192)
    {
        if (version <= 8193)
            return kQvAttachRecordForm2;
        return version <= 8199 ? kQvAttachRecordForm3 : kQvAttachRecordNone;
    }
    return kQvAttachRecordNone;
}

bool QvAttachment::Read(std::istream& is, int version, QvModel* /*model*/)
{
    const int form = GetRecordForm(version);
    if (form == kQvAttachRecordNone)
        return false;

    // The whole record goes into locals first, so a short or damaged one returns false with the
    // attachment unchanged.
    std::string name;
    QvMatrix placement(m_matrix);
    std::int32_t firstStep = 0;
    std::int32_t lastStep = 0;
    double params[3] = {0.0, 0.0, 0.0};
    if (!qvattach::ReadName(is, name) || !QvReadStoredPlacement(is, placement) || !qvio::ReadI32(is, firstStep) ||
        !qvio::ReadI32(is, lastStep) || !qvio::ReadF64(is, params[0]) || !qvio::ReadF64(is, params[1]) ||
        !qvio::ReadF64(is, params[2]))
        return false;

    std::vector<std::int32_t> vertices;
    if (form >= kQvAttachRecordForm2)
    {
        std::int32_t count = 0;
        // The count is checked against 4 bytes per index before resize, so a bad count cannot
        // cause a huge allocation.
        if (!qvio::ReadI32(is, count) || !qvio::CountFits(is, count, 4))
            return false;
        vertices.resize(static_cast<std::size_t>(count));
        for (std::int32_t& v : vertices)
            if (!qvio::ReadI32(is, v))
                return false;
    }
    // Forms 1 and 2 store neither value, so the attachment's present offset and angle carry over.
    double powerOffset = m_dPowerOffset;
    double powerAngle = m_dPowerAngle;
    if (form == kQvAttachRecordForm3 && (!qvio::ReadF64(is, powerOffset) || !qvio::ReadF64(is, powerAngle)))
        return false;

    // Nothing can fail the read any more. The old geometry must go before m_pGeo is overwritten,
    // or an owned one would leak.
    ReleaseGeometry();
    m_matrix = placement;
    m_nFirstStep = firstStep;
    m_nLastStep = lastStep;
    for (int i = 0; i < 3; ++i)
        m_params[i] = params[i];
    m_vertices = std::move(vertices);
    m_dPowerOffset = powerOffset;
    m_dPowerAngle = powerAngle;
    m_pGeo = QvAttachGeoMgr::FindByName(QvAttachGeoMgr::Instance(), name);
    // An unknown name is kept so that WriteRecord can write it back; the record still counts as
    // read.
    m_unresolvedName = m_pGeo ? std::string() : name;
    // Shared kinds build nothing; owned ones are built once, here. A failed build keeps
    // the template's mesh, which is what the attachment shows then.
    if (m_pGeo && form >= kQvAttachRecordForm2)
        (void)m_pGeo->BuildGeometry(m_pTooth, m_vertices, m_params);
    return true;
}

std::string QvAttachment::GetGeometryName() const { return m_pGeo ? m_pGeo->m_name : m_unresolvedName; }

// The order and the form tests must match Read, as the record carries no field marks or length of
// its own.
void QvAttachment::WriteRecord(std::ostream& os, int version) const
{
    const int form = GetRecordForm(version);
    if (form == kQvAttachRecordNone)
        return;
    qvattach::WriteName(os, GetGeometryName());
    m_matrix.Write(os);
    qvio::WriteI32(os, m_nFirstStep);
    qvio::WriteI32(os, m_nLastStep);
    for (double p : m_params)
        qvio::WriteF64(os, p);
    if (form >= kQvAttachRecordForm2)
    {
        qvio::WriteI32(os, static_cast<std::int32_t>(m_vertices.size()));
        for (std::int32_t v : m_vertices)
            qvio::WriteI32(os, v);
    }
    if (form == kQvAttachRecordForm3)
    {
        qvio::WriteF64(os, m_dPowerOffset);
        qvio::WriteF64(os, m_dPowerAngle);
    }
}

void QvAttachment::CopyFrom(const QvAttachment& other)
{
    // Copying onto itself would delete an owned geometry below and then read from it.
    if (&other == this)
        return;
    m_bbox = other.m_bbox;
    m_state = other.m_state;
    ReleaseGeometry();
    m_matrix = other.m_matrix;
    m_nFirstStep = other.m_nFirstStep;
    m_nLastStep = other.m_nLastStep;
    m_pTooth = other.m_pTooth;
    for (int i = 0; i < 3; ++i)
        m_params[i] = other.m_params[i];
    m_vertices = other.m_vertices;
    m_nReserved = other.m_nReserved;
    m_dPowerOffset = other.m_dPowerOffset;
    m_dPowerAngle = other.m_dPowerAngle;
    m_unresolvedName = other.m_unresolvedName;
    if (!other.m_pGeo)
        return;
    // The geometry is looked up again by name instead of copying the pointer, which would leave
    // two attachments deleting one owned geometry.
    m_pGeo = QvAttachGeoMgr::FindByName(QvAttachGeoMgr::Instance(), other.m_pGeo->m_name);
    if (!m_pGeo)
    {
        m_unresolvedName = other.m_pGeo->m_name;
        return;
    }
    // An owned geometry takes over the source's finished mesh, so no rebuild from the vertices is
    // needed. A shared one must not be written to here.
    if (m_pGeo->IsOwnedByAttachment())
    {
        m_pGeo->CopyMeshData(*other.m_pGeo);
        m_pGeo->m_bModified = true;
        m_pGeo->UpdateBBox();
    }
}

QvFrame QvAttachment::GetWorldFrame() const
{
    if (!m_pGeo)
        return QvFrame();
    QvFrame frame = m_pGeo->GetFrame();
    frame.Transform(m_matrix);
    return frame;
}

// Gives the extra move of a Power shape's second mesh, and the identity for other kinds or without
// a geometry. The second frame is first placed by m_matrix, so the result applies to coordinates
// that are already placed.
void QvAttachment::GetDrawMatrix(QvMatrix& out) const
{
    QvMatrix translation = QvIdentity4();
    QvMatrix rotation = QvIdentity4();
    const auto* power = dynamic_cast<const QvAttachGeoStdPower*>(m_pGeo);
    if (!power)
    {
        out = translation;
        return;
    }
    QvFrame frame = power->m_secondFrame;
    frame.Transform(m_matrix);

    // A geometry angle whose sine vanishes gives no move rather than an infinite one.
    const double sine = std::sin(power->m_dAngle * kQvPi / 180.0);
    // The offset is divided by the sine of the geometry's angle: an offset of 0.2 moves the part
    // 0.2 at 90 degrees and 0.4 at 30 degrees.
    const double t = IsZero(sine) ? 0.0 : m_dPowerOffset / sine;
    if (!IsZero(t))
    {
        QvVector y = frame.m_dirY;
        y.Normalize();
        for (int i = 0; i < 3; ++i)
            translation[i][3] = t * y[i];
    }

    const double angle = m_dPowerAngle * kQvPi / 180.0;
    if (!IsZero(angle))
    {
        const QvFrame world(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
        std::unique_ptr<QvMatrix> toWorld(frame.GetTransformTo(world));
        QvMatrix fromWorld(*toWorld);
        if (fromWorld.Invert())
        {
            const QvMatrix turn(QvVector(0.0, 0.0, 1.0), angle);
            QvMatrix turn4 = QvIdentity4();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    turn4[r][c] = turn[r][c];
            // Read from right to left: into the frame's axes, a turn about Z, and back. The part
            // thus turns about its own frame's Z axis through its centre. If the inversion fails,
            // the rotation stays the identity.
            rotation = fromWorld * turn4 * (*toWorld);
        }
    }
    // The rotation acts first and the translation second, so the move keeps its direction whatever
    // the turn.
    out = translation * rotation;
}

// The box is the geometry's own, without the placement matrix. With no geometry the previous box
// stays.
void QvAttachment::UpdateBBox()
{
    if (!m_pGeo)
        return;
    m_pGeo->UpdateBBox();
    m_bbox = m_pGeo->m_bbox;
}

void QvAttachment::SetGeometry(QvAttachGeo* geo)
{
    // Setting the same geometry again must do nothing, because the release below would delete an
    // owned one that is about to be used.
    if (geo == m_pGeo)
        return;
    ReleaseGeometry();
    m_pGeo = geo;
    m_unresolvedName.clear();
    UpdateBBox();
}

// The casts rely on the kind code matching the class. Comparing as signed 64-bit values makes a
// maximum of 0 or below refuse every vertex; an unsigned comparison would turn -1 into a huge
// limit.
bool QvAttachment::CanAddVertex() const
{
    if (!m_pGeo)
        return false;
    const std::size_t count = m_vertices.size();
    switch (m_pGeo->GetKindCode())
    {
    case kQvAttachKindPressureZone:
        return static_cast<std::int64_t>(count) <
               static_cast<const QvAttachGeoPressureZone*>(m_pGeo)->m_nMaxVertexCount;
    case kQvAttachKindCutInstruction:
        return static_cast<std::int64_t>(count) <
               static_cast<const QvAttachGeoCutInstruction*>(m_pGeo)->m_nMaxVertexCount;
    case kQvAttachKindPressureSpot: return count == 0;
    default: return false;
    }
}

// Refuses duplicates and full lists, but does not compare the index with the tooth's vertices and
// does not rebuild the mesh.
bool QvAttachment::AddVertex(int vertex)
{
    if (!CanAddVertex())
        return false;
    for (std::int32_t v : m_vertices)
        if (v == vertex)
            return false;
    m_vertices.push_back(vertex);
    return true;
}

double QvAttachment::GetParameter(int index) const
{
    return (index >= 0 && index < 3) ? m_params[index] : 0.0;
}

QvMatrix QvAttachment::GetScaleMatrix() const
{
    QvMatrix scale = QvIdentity4();
    if (m_matrix.Rows() < 3 || m_matrix.Cols() < 3)
        return scale;
    for (int c = 0; c < 3; ++c)
    {
        // The length of a column is the scale along that axis, whatever the rotation: (0, 2, 0)
        // gives 2. A mirrored axis also gives a positive value.
        const QvVector column(m_matrix[0][c], m_matrix[1][c], m_matrix[2][c]);
        scale[c][c] = column.Length();
    }
    return scale;
}

// Fills the array column by column, so the translation m_matrix[0][3] lands in out[12]. Cells
// outside a smaller matrix are taken from the identity.
void QvAttachment::GetPlacementColumns(double out[16]) const
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = (r < m_matrix.Rows() && c < m_matrix.Cols()) ? m_matrix[r][c] : (r == c ? 1.0 : 0.0);
}

std::vector<std::int32_t> QvAttachment::GetValueList() const
{
    return m_pGeo ? m_pGeo->m_values : std::vector<std::int32_t>();
}

std::int32_t QvAttachment::GetSecondValue() const { return m_pGeo ? m_pGeo->m_nValue2 : 0; }

void QvAttachment::AlignBottomToFrame() { ShiftAlongFrameZ(true); }

void QvAttachment::AlignTopToFrame() { ShiftAlongFrameZ(false); }

// Measures each vertex's height along the frame's unit Z axis from its centre. With heights from
// -1.5 to 2 the bottom case shifts by 1.5 and the top case by -2. The heights ignore m_matrix, so
// a second call adds the same shift again.
void QvAttachment::ShiftAlongFrameZ(bool bottom)
{
    if (!m_pGeo || m_pGeo->m_vertices.empty() || m_matrix.Rows() != 4 || m_matrix.Cols() != 4)
        return;
    const QvFrame frame = m_pGeo->GetFrame();
    if (frame.m_dirZ.IsZero())
        return;
    QvVector z = frame.m_dirZ;
    z.Normalize();
    double lo = std::numeric_limits<double>::max();
    double hi = -std::numeric_limits<double>::max();
    for (const QvVertex& v : m_pGeo->m_vertices)
    {
        const double h = (v.m_point - frame.m_centre).Dot(z);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    const double shift = bottom ? -lo : -hi;
    QvMatrix move = QvIdentity4();
    for (int i = 0; i < 3; ++i)
        move[i][3] = shift * z[i];
    // Multiplying on the right applies the shift before the placement, in the geometry's own
    // coordinates, where the heights were measured.
    m_matrix = m_matrix * move;
}
