// SPDX-License-Identifier: GPL-3.0-or-later
// A plan file or a case document the program wrote for the doctor, read back with the
// program's own readers before it is sent or kept: a plan the reader refuses would come
// back from the service as a damaged one, a saved file would no longer open, and a case
// document carrying such a plan would not open either. The submissions, 保存方案 and the
// bracket commit all check with these.
#pragma once

#include <QString>

#include <vector>

class QvModel;
class QvScheme;

// What the doctor was about to do with the file: it ends what they are told.
enum class PlanFileUse { Submit, Save };

// Reads the plan file at path into model, the case it was written from, and keeps
// nothing of it. Empty when it reads back and each scheme written keeps within what the
// editors hold a move to (QvFindUnreadablePart: also the case reopened from its
// document takes it); otherwise what the doctor is told: the tooth (its FDI number) or
// the lower jaw placed where the reader refuses it ("牙位11移动超出范围，方案未提交",
// "…，方案未保存" for a save).
QString PlanFileReadBackFault(const QString& path, QvModel& model, const std::vector<const QvScheme*>& written,
                              PlanFileUse use = PlanFileUse::Submit);
QString PlanFileReadBackFault(const QString& path, QvModel& model, const QvScheme& scheme,
                              PlanFileUse use = PlanFileUse::Submit);

// The same of the case document at path written from model: read into a model of its
// own, every plan of model looked at for the tooth to name.
QString CaseDocumentReadBackFault(const QString& path, const QvModel& model, PlanFileUse use);
