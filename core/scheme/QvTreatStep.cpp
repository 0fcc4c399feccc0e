// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvTreatStep.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvStreamIO.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvSchemeDetail.h"
#include "core/scheme/QvTreatStepList.h"

using qvscheme::StepForm;

namespace {

// Holds a record while it is being read. The step takes the values over only after the whole
// record has passed, so a failed read leaves it unchanged.
struct StepFields
{
    QvToothBase* tooth = nullptr;
    std::int32_t step = 0;
    std::int32_t type = 0;
    QvMatrix matrix;
};

QvToothBase* ResolveById(std::int32_t id, QvModel* model, const QvToothCandidates* candidates)
{
    // Candidates win over the model, as their ids may also belong to other entities there. Null
    // candidates are skipped.
    if (candidates)
        for (QvToothBase* tooth : *candidates)
            if (tooth && tooth->GetID() == id)
                return tooth;
    if (!model)
        return nullptr;
    // Only a tooth may be placed by a step, whatever else is registered under the id.
    return dynamic_cast<QvToothBase*>(model->FindEntity(id));
}

QvToothBase* ResolveByFdi(std::int32_t fdi, QvModel* model) { return model ? model->FindTooth(fdi) : nullptr; }

QvToothBase* ResolveByFdiState(std::int32_t fdi, std::int32_t state, QvModel* model)
{
    return model ? model->FindToothInState(fdi, state) : nullptr;
}

// The old numbering of version 513: its key steps came in two kinds.
std::int32_t TranslateOldType(std::int32_t type)
{
    // Old types 2 and 3 both become the key type 3, and 4, 5 and 6 each move to another number: 4
    // becomes 2 (moving), 5 becomes 4 (hold), 6 becomes 5 (final). Type 1 and unknown numbers pass
    // through.
    switch (type)
    {
    case 2:
    case 3:
        return 3;
    case 4:
        return 2;
    case 5:
        return 4;
    case 6:
        return 5;
    default:
        return type;
    }
}

// Reads the tag (tagged form only), step, type, tooth number, state where the form has one, then
// the matrix. WriteFields writes the same order, so the two must change together.
[[nodiscard]] bool ReadFields(std::istream& is, StepForm form, QvModel* model, const QvToothCandidates* candidates,
                              StepFields& out)
{
    std::int32_t kind = 0;
    if (form == StepForm::Tagged)
    {
        if (!qvio::ReadI32(is, kind))
            return false;
        if (kind != 0 && kind != 1)
        {
            // The bytes were read without error, so the stream is marked failed by hand; callers
            // that test only the stream then stop as well.
            is.setstate(std::ios::failbit);
            return false;
        }
    }
    if (!qvio::ReadI32(is, out.step) || !qvio::ReadI32(is, out.type))
        return false;
    std::int32_t fdiOrId = 0;
    std::int32_t state = 0;
    if (!qvio::ReadI32(is, fdiOrId))
        return false;
    // In the tagged form, kind 0 names a tooth by FDI number and state, while kind 1 gives an
    // entity id with no state after it. Reading a state there would swallow the start of the
    // matrix.
    const bool hasState = form == StepForm::FdiState || (form == StepForm::Tagged && kind == 0);
    if (hasState && !qvio::ReadI32(is, state))
        return false;
    if (!qvscheme::ReadPlacement(is, out.matrix))
        return false;
    if (form == StepForm::Fdi)
        out.tooth = ResolveByFdi(fdiOrId, model);
    else if (hasState)
        out.tooth = ResolveByFdiState(fdiOrId, state, model);
    else
        out.tooth = ResolveById(fdiOrId, model, candidates);
    // A tooth only turns and moves; a pontic's step also carries its scale.
    if (out.tooth && out.tooth->GetType() != kQvTypeVirtualTooth && !QvIsStoredMotion(out.matrix))
    {
        is.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

void WriteFields(std::ostream& os, StepForm form, const QvTreatStep& step)
{
    const QvToothBase* tooth = step.m_pTooth;
    // The cast is made only for a tooth of the scanned type. A null tooth and a virtual one both
    // leave scanned null.
    const auto* scanned = tooth && tooth->GetType() == kQvTypeTooth ? static_cast<const QvTooth*>(tooth) : nullptr;
    // Forms without ids cannot name a virtual tooth (their versions carry none): its
    // number 0 resolves to no tooth when read, rather than to the real tooth it
    // stands in for.
    const std::int32_t fdi = scanned ? scanned->GetFdi() : 0;
    const std::int32_t state = scanned ? scanned->GetState() : 0;
    // In the tagged form a step without a tooth is written as kind 1 with id 0.
    if (form == StepForm::Tagged)
        qvio::WriteI32(os, scanned ? 0 : 1);
    qvio::WriteI32(os, step.m_nStep);
    qvio::WriteI32(os, step.m_nType);
    if (form == StepForm::Tagged && !scanned)
        qvio::WriteI32(os, tooth ? tooth->GetID() : 0);
    else
    {
        qvio::WriteI32(os, fdi);
        if (form != StepForm::Fdi)
            qvio::WriteI32(os, state);
    }
    step.m_matrix.Write(os);
}

std::unique_ptr<QvMatrix> Placement(const QvFrame& frame)
{
    const QvFrame world(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
    // GetTransformTo hands back a matrix the caller must free, so it goes straight into a
    // unique_ptr.
    return std::unique_ptr<QvMatrix>(world.GetTransformTo(frame));
}

// R = inverse(T(A)) x T(B).
QvMatrix RelativeMotion(const QvFrame& a, const QvFrame& b)
{
    const QvFrame world(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
    // Asking for the transform from a back to the world gives inverse(T(A)) directly. A motion M
    // applied to both frames cancels out: inverse(M x A) x (M x B) equals inverse(A) x B.
    const std::unique_ptr<QvMatrix> inverseA(a.GetTransformTo(world));
    return *inverseA * *Placement(b);
}

} // namespace

QvTreatStep::QvTreatStep()
    : m_pTooth(nullptr), m_nStep(0), m_nType(0), m_matrix(QvIdentity4()), m_pStepList(nullptr)
{
}

QvTreatStep::QvTreatStep(QvToothBase* tooth, int step, int type, const QvMatrix& matrix)
    : m_pTooth(tooth), m_nStep(step), m_nType(type), m_matrix(matrix), m_pStepList(nullptr)
{
}

QvTreatStep::QvTreatStep(const QvTreatStep& other) = default;

QvTreatStep::~QvTreatStep() = default;

QvMatrix QvTreatStep::GetJawRelativeMatrix(const QvMatrix& placed) const
{
    if (!m_pTooth || m_pTooth->IsUpper() || !m_pStepList)
        return placed;
    QvMatrix inverse;
    // A jaw that cannot be inverted leaves the placement as it is. With an invertible one, a jaw
    // shift of 2 and a tooth placed at 5 give 3.
    if (!QvInvertJaw(m_pStepList->m_jawMatrix, inverse))
        return placed;
    return inverse * placed;
}

bool QvTreatStep::HasMatrix() const
{
    // Widened to 64 bits before multiplying, so that the product of the dimensions cannot overflow
    // a 32-bit integer.
    const std::int64_t count = static_cast<std::int64_t>(m_matrix.m_row) * m_matrix.m_col;
    for (std::int64_t i = 0; i < count; ++i)
        if (!IsZero(m_matrix.m_pData[i]))
            return true;
    return false;
}

void QvTreatStep::GetAxisScales(double& sx, double& sy, double& sz) const
{
    if (!m_pTooth)
    {
        sx = sy = sz = 1.0;
        return;
    }
    // The own matrix carries a virtual tooth's size, so it must be included; for other teeth it is
    // the identity. An axis of length 1 that comes out with length 1.2 gives a scale of 1.2.
    const QvMatrix m = m_matrix * QvOwnPlacement(m_pTooth);
    const QvFrame& frame = m_pTooth->m_frame;
    sx = (m * frame.m_dirX).Length();
    sy = (m * frame.m_dirY).Length();
    sz = (m * frame.m_dirZ).Length();
}

QvVector QvTreatStep::GetTranslationTo(const QvTreatStep& other) const
{
    QvFrame a, b;
    return PlacedFrames(other, a, b) ? GetFrameTranslation(a, b) : QvVector();
}

QvVector QvTreatStep::GetRotationTo(const QvTreatStep& other) const
{
    QvFrame a, b;
    return PlacedFrames(other, a, b) ? GetFrameRotation(a, b) : QvVector();
}

bool QvTreatStep::PlacedFrames(const QvTreatStep& other, QvFrame& here, QvFrame& there) const
{
    if (!m_pTooth)
        return false;
    here = m_pTooth->m_frame;
    here.Transform(GetJawRelativeMatrix());
    // Both ends start from the frame of this step's tooth; other adds only its jaw-relative
    // matrix. Taking the jaw off both sides keeps a lower-jaw movement between the steps out of
    // the tooth's own motion.
    there = m_pTooth->m_frame;
    there.Transform(other.GetJawRelativeMatrix());
    return true;
}

std::ostream& QvTreatStep::WriteDocument(std::ostream& os, int version) const
{
    WriteFields(os, qvscheme::DocumentStepForm(version), *this);
    return os;
}

bool QvTreatStep::ReadDocument(std::istream& is, int version, QvModel* model, const QvToothCandidates* candidates)
{
    StepFields f;
    if (!ReadFields(is, qvscheme::DocumentStepForm(version), model, candidates, f))
        return false;
    // m_pStepList is left alone: reading fills in the step but does not put it into a list.
    m_pTooth = f.tooth;
    m_nStep = f.step;
    m_nType = f.type;
    m_matrix = f.matrix;
    return true;
}

std::ostream& QvTreatStep::Write(std::ostream& os, int version) const
{
    const StepForm form = qvscheme::FileStepForm(version);
    if (form != StepForm::None)
        WriteFields(os, form, *this);
    return os;
}

bool QvTreatStep::Read(std::istream& is, int version, QvModel* model, const QvToothCandidates* candidates)
{
    const StepForm form = qvscheme::FileStepForm(version);
    // Checked before the stream is touched, so an unsupported version consumes no bytes.
    if (form == StepForm::None)
        return false;
    StepFields f;
    if (!ReadFields(is, form, model, candidates, f))
        return false;
    m_pTooth = f.tooth;
    m_nStep = f.step;
    // Only version 513 used the old numbers. Translating any other version would change valid
    // types, such as 4 (hold) into 2 (moving).
    m_nType = version == 513 ? TranslateOldType(f.type) : f.type;
    m_matrix = f.matrix;
    return true;
}

QvVector GetFrameTranslation(const QvFrame& a, const QvFrame& b)
{
    const QvMatrix r = RelativeMotion(a, b);
    // The last column of the 4 x 4 matrix is its translation, here in the local axes of a.
    return QvVector(r[0][3], r[1][3], r[2][3]);
}

QvVector GetFrameRotation(const QvFrame& a, const QvFrame& b)
{
    const QvMatrix r = RelativeMotion(a, b);
    const QvQuaternion q(r);
    QvVector axis(q.m_x, q.m_y, q.m_z);
    // The vector part of a unit quaternion has length sin(angle / 2). Rounding can push it just
    // above 1, where asin would return NaN, hence the cap.
    const double s = std::min(axis.Length(), 1.0);
    // With almost no vector part the axis has no usable direction and normalizing it would divide
    // by nearly zero, so the rotation counts as none.
    if (s < 1e-12)
        return QvVector(0.0, 0.0, 0.0);
    double angle = 2.0 * std::asin(s);
    // asin yields a half angle of at most 90 degrees, and a negative w means the true one is
    // larger. For a half angle of 120 degrees, s is 0.866 and asin gives 60, so 120 is corrected
    // to 240.
    if (q.m_w < 0.0)
        angle = kQvTwoPi - angle;
    axis.Normalize();
    if (angle > kQvPi)
    {
        // A turn beyond 180 degrees equals the shorter turn about the opposite axis: 240 about z
        // becomes 120 about -z. This keeps the result within 0 to 180.
        axis.Negate();
        angle = kQvTwoPi - angle;
    }
    // The factor converts radians to degrees, so the vector's length is the angle: a quarter turn
    // has length 90.
    return axis * (angle * 57.29577951307855);
}

QvMatrix QvOwnPlacement(const QvToothBase* tooth)
{
    if (tooth && tooth->GetType() == kQvTypeVirtualTooth)
    {
        const QvMatrix& own = static_cast<const QvVirtualTooth*>(tooth)->m_matrix;
        // A matrix of any other size falls through to the identity, so callers can always multiply
        // the result with a 4 x 4 step matrix.
        if (own.m_row == 4 && own.m_col == 4)
            return own;
    }
    return QvIdentity4();
}

bool QvInvertJaw(const QvMatrix& jaw, QvMatrix& inverse)
{
    if (jaw.m_row == 4 && jaw.m_col == 4)
    {
        // Invert works in place, so it runs on a copy. Inverse receives the result only on success
        // and the identity otherwise, which lets SetLowerJawTransform ignore the return value.
        QvMatrix m = jaw;
        if (m.Invert())
        {
            inverse = m;
            return true;
        }
    }
    inverse = QvIdentity4();
    return false;
}

bool QvIsExactIdentity(const QvMatrix& m)
{
    if (m.m_row != m.m_col)
        return false;
    // Compared without tolerance: an element off by the smallest rounding error makes the answer
    // false, and so does a matrix that is not square.
    for (int i = 0; i < m.m_row; ++i)
        for (int j = 0; j < m.m_col; ++j)
            if (m[i][j] != (i == j ? 1.0 : 0.0))
                return false;
    return true;
}
