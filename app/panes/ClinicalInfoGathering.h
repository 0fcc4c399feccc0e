// SPDX-License-Identifier: GPL-3.0-or-later
// What the clinical information sheet shows, read from a scheme into plain records:
// the attachments and the other ("free") attachments of each tooth, the teeth present,
// the interproximal reductions by step, and the remarks (over-correction, extraction,
// occlusal adjustments, elastic tractions, the free remark). No widget: the sheet's
// charts and table draw these records. GUI thread only (reads the scheme in place).
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QvAttachment;
class QvScheme;
class QvToothBase;

// One attachment of one tooth.
struct AttachInfo {
    std::int32_t firstStep = 0; // bonded before this step
    std::int32_t lastStep = 0;  // removed after this step
    std::int32_t kind = 0;      // the geometry's kind code
    std::int32_t flag = 0;      // 0 or 1; added to the kind to choose the picture
    bool operator==(const AttachInfo&) const = default;
};

// One reduction between two neighbouring teeth.
struct IPRInfo {
    std::int32_t fdi1 = 0;
    std::int32_t fdi2 = 0;
    std::int32_t step = 0;
    double amount = 0.0; // mm
    bool operator==(const IPRInfo&) const = default;
};

// FDI number as the tooth reports it (deciduous numbers kept) -> its attachments in
// the order of the tooth's list; a tooth without one has no key.
using AttachInfoMap = std::map<int, std::vector<AttachInfo>>;
// Step -> its reductions in the order met.
using IprInfoMap = std::map<int, std::vector<IPRInfo>>;

struct ClinicalReconcileContent {
    QString value; // "11-21(0.3),12-22(0.2)"
    QString time;  // always empty: the record holds no adjustment time
};

struct ClinicalTractionExplain {
    QString info; // the traction type's name
    QString fdi1; // "13", "16*" on the lingual side, empty without a tooth
    QString type1; // GetTractionAttachLabel
    QString fdi2;
    QString type2;
    QString startStep;
    QString endStep;
};

// The remarks table's record; its keys are named after the table's five sections.
struct ClinicalRemarks {
    static inline const QString kOvercorrectKey = QStringLiteral("ClinicalOvercorrectStepDataName");
    static inline const QString kExtractionKey = QStringLiteral("ClinicalExtractionToothDataName");
    static inline const QString kReconcileKey = QStringLiteral("ClinicalReconcileContentsDataName");
    static inline const QString kTractionKey = QStringLiteral("ClinicalTractionExplainDataName");
    static inline const QString kRemarkKey = QStringLiteral("ClinicalRemarkDataName");

    std::optional<QString> overcorrectSteps; // "27-29"; none without over-correction
    QString extractedTeeth;                  // "14,25,44"; "" when none
    std::vector<ClinicalReconcileContent> reconcile;
    std::vector<ClinicalTractionExplain> traction;
    QString remark;
};

// "无", "II类", ... for the traction types 0..7; "" for any other.
QString ClinicalTractionTypeName(int type);

// The FDI numbers of the scheme's present teeth (neither extracted nor hidden), in
// the scheme's order. Empty without a scheme.
std::vector<int> ClinicalValidFdi(const QvScheme* scheme);

// The attachments of the chart (display categories 0, 1, 2, 4, 8), flag 0; with free,
// the others (categories 3, 5, 6, 7) with their flag: a towing hook from the number at
// the fifth and sixth characters of its name (odd: 1; a shorter name or no number: 0),
// a cut instruction 1 when its mode value is 2. Empty without a scheme.
AttachInfoMap GatherClinicalAttachInfo(const QvScheme* scheme, bool free);

// The reductions of the scheme's clinical record by their entry's own step; the map's
// keys from the treatment-step count on are dropped. Empty without a record.
IprInfoMap GatherClinicalIprInfo(const QvScheme* scheme);

// None when the scheme is missing or has no clinical record (the table is hidden).
std::optional<ClinicalRemarks> GatherClinicalRemarks(QvScheme* scheme);

// The label of a traction's end: over the teeth of that FDI number, the first of their
// attachments on the given side (true: buccal) that decides: types 5, 6 "Q"; 3, 4, 7
// "B"; otherwise a cut instruction "C" with mode value 2, else "B". "" when none decides
// or fdi is 0.
QString GetTractionAttachLabel(const QvScheme* scheme, int type, int fdi, bool buccal);

// Whether the attachment sits on the buccal side of the tooth: for geometries laid on
// the surface (pressure zone, pressure spot, cut instruction) a strict majority of its
// picked tooth vertices (indices outside the mesh not counted), for the others its
// world-frame centre, on the buccal side of the plane through the tooth's centre.
bool IsAttachOnBuccalSide(const QvAttachment& attachment, const QvToothBase& tooth);

// The towing hook's flag from its name (see GatherClinicalAttachInfo).
int ClinicalTowingHookFlag(const std::string& name);
// The cut instruction's mode value (0 for any other geometry).
int ClinicalCutInstructionMode(const QvAttachment& attachment);
