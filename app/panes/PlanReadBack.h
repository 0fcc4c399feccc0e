// SPDX-License-Identifier: GPL-3.0-or-later
// A plan file about to be sent, read back first with the program's own plan reader:
// a plan the reader refuses would come back from the service as a damaged one, and a
// case document carrying it would no longer open.
#pragma once

#include <QString>

class QvModel;
class QvScheme;

// Reads the plan file at path into model, the case it was written from, and keeps
// nothing of it. Empty when it reads back and scheme, the plan written, keeps within
// what the editors hold a move to (QvFindUnreadablePart: also the case reopened from
// its document takes it); otherwise what the doctor is told: the tooth (its FDI
// number) or the lower jaw placed where the reader refuses it.
QString PlanFileReadBackFault(const QString& path, QvModel& model, const QvScheme& scheme);
