// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvGapInfo.h"

#include "core/model/QvToothBase.h"

// Keeps the result of comparing two meshes as a plain record: a constructor fills it, and
// SetMatrices adds the placements afterwards. Both sides are stored as mesh pointers, and the
// tooth queries go through GetTooth, which casts back on each call. Copies duplicate the
// containers but point to the same meshes, faces and vertices.
QvGapInfo::QvGapInfo(QvToothBase* first, QvToothBase* second, int kind, const QvPoint& point, double distance)
    : m_pFirst(first), m_pSecond(second), m_dDistance(distance), m_point(point), m_nKind(kind)
{
}

// The kind is fixed here, not passed in.
QvGapInfo::QvGapInfo(QvMesh* first, QvMesh* second, const std::vector<QvGapSegment>& segments,
                     const std::vector<QvFace*>& firstFaces, const std::vector<QvFace*>& secondFaces, double distance,
                     const ContactMap& firstContacts, const ContactMap& secondContacts, const QvPoint& point)
    : m_pFirst(first), m_pSecond(second), m_dDistance(distance), m_point(point), m_nKind(kQvGapKindContact),
      m_firstFaces(firstFaces), m_secondFaces(secondFaces), m_firstContacts(firstContacts),
      m_secondContacts(secondContacts), m_segments(segments)
{
}

QvGapInfo::QvGapInfo(QvToothBase* first, QvToothBase* second)
    : m_pFirst(first), m_pSecond(second), m_dDistance(-1.0), m_nKind(kQvGapKindNone)
{
}

QvGapInfo::QvGapInfo(const QvGapInfo& other) = default;

// Lists the fields by hand while the copy constructor is defaulted, so a new field must be added
// here too.
QvGapInfo& QvGapInfo::operator=(const QvGapInfo& other)
{
    if (this != &other)
    {
        m_pFirst = other.m_pFirst;
        m_pSecond = other.m_pSecond;
        m_firstMatrix = other.m_firstMatrix;
        m_secondMatrix = other.m_secondMatrix;
        m_dDistance = other.m_dDistance;
        m_point = other.m_point;
        m_nKind = other.m_nKind;
        m_firstFaces = other.m_firstFaces;
        m_secondFaces = other.m_secondFaces;
        m_firstContacts = other.m_firstContacts;
        m_secondContacts = other.m_secondContacts;
        m_segments = other.m_segments;
    }
    return *this;
}

QvGapInfo::~QvGapInfo() = default;

void QvGapInfo::SetMatrices(const QvMatrix& first, const QvMatrix& second)
{
    m_firstMatrix = first;
    m_secondMatrix = second;
}

QvToothBase* QvGapInfo::GetTooth(int index) const
{
    // The cast gives null for a mesh that is no tooth.
    return dynamic_cast<QvToothBase*>(index == 0 ? m_pFirst : m_pSecond);
}

QvToothBase* QvGapInfo::GetOtherTooth(const QvToothBase* tooth) const
{
    // A tooth that belongs to neither side also gets the first one; HasTooth tells the cases
    // apart.
    return tooth == GetTooth(0) ? GetTooth(1) : GetTooth(0);
}

bool QvGapInfo::IsPair(const QvToothBase* a, const QvToothBase* b) const
{
    return a == GetTooth(0) && b == GetTooth(1);
}

bool QvGapInfo::HasTooth(const QvToothBase* tooth) const
{
    // A null argument matches a side that is no tooth.
    return tooth == GetTooth(0) || tooth == GetTooth(1);
}
