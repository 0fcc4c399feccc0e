// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/QvObject.h"

#include "core/geometry/QvStreamIO.h"

// The root's record is the state word alone, passed through QvStateWord, so Write and Read ignore
// version and model; IsKindOf ends the chain of base-class tests here.
QvTypeCode QvObject::GetType() const { return kQvTypeObject; }

bool QvObject::IsKindOf(QvTypeCode code) const { return code == kQvTypeObject; }

std::ostream& QvStateWord::WriteState(std::ostream& os) const
{
    qvio::WriteU32(os, m_state);
    return os;
}

bool QvStateWord::ReadState(std::istream& is) { return qvio::ReadU32(is, m_state); }

std::ostream& QvObject::Write(std::ostream& os, int) const { return WriteState(os); }

bool QvObject::Read(std::istream& is, int, QvModel*) { return ReadState(is); }
