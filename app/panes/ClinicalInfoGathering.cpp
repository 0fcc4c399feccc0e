// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ClinicalInfoGathering.h"

#include "app/foundation/StringExtensions.h"
#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachGeoCutInstruction.h"
#include "core/design/QvAttachStepList.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"

#include <QStringList>

#include <algorithm>
#include <set>

namespace {

// Reads a scheme in place and copies what the clinical sheet shows into value records. The charts'
// functions walk Teeth(), while the reductions and remarks start from the scheme's clinical
// record; a null scheme yields an empty map or list, or no remarks. Charts key their records by
// the number FdiOf returns, with 0 standing for no tooth. For the remarks, a traction's end is
// labelled by going back over the teeth and testing on which side their attachments sit. Nothing
// is kept between calls.
int FdiOf(const QvToothBase* tooth) { return tooth ? tooth->GetPositionFdi() : 0; }

std::vector<QvToothBase*> Teeth(const QvScheme* scheme)
{
    std::vector<QvToothBase*> teeth;
    if (scheme)
        scheme->GetTeeth(teeth);
    return teeth;
}

// Both charts use this one test, once as it is and once negated, so an attachment with a geometry
// lands in exactly one of them.
bool KeptOnChart(int category) { return category < 3 || category == 4 || category == 8; }

} // namespace

QString ClinicalTractionTypeName(int type)
{
    // Indexed by the traction type, so the order is part of the data and the bound of 8 below has
    // to follow the table's length.
    static const char* const names[] = {"无", "II类", "III类", "颌内交互牵引", "颌间交互牵引", "颌内牵引", "斜形牵引", "垂直牵引"};
    return type >= 0 && type < 8 ? QString::fromUtf8(names[type]) : QString();
}

std::vector<int> ClinicalValidFdi(const QvScheme* scheme)
{
    std::vector<int> fdis;
    for (const QvToothBase* tooth : Teeth(scheme))
        fdis.push_back(FdiOf(tooth));
    return fdis;
}

int ClinicalTowingHookFlag(const std::string& name)
{
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    if (text.size() < 6)
        return 0;
    // The number's leading digits, as a string's integer value reads them.
    const QString pair = text.mid(4, 2).trimmed();
    // Reads an optional sign, then digits up to the first other character: "13" gives 13, "1x"
    // gives 1, "x3" gives 0.
    int value = 0, i = 0;
    bool negative = false;
    if (i < pair.size() && (pair[i] == u'-' || pair[i] == u'+'))
        negative = pair[i++] == u'-';
    // isDigit also accepts digits of other scripts; the limit of 128 keeps to ASCII, where
    // subtracting '0' gives the digit's value.
    while (i < pair.size() && pair[i].isDigit() && pair[i].unicode() < 128)
        value = value * 10 + (pair[i++].unicode() - '0');
    if (negative)
        value = -value;
    // The low bit is 1 for odd numbers, negative ones included: 13 and -3 give 1, 12 gives 0.
    return value & 1;
}

int ClinicalCutInstructionMode(const QvAttachment& attachment)
{
    // dynamic_cast turns a null geometry into null as well, so an attachment without one also
    // reports 0.
    const auto* cut = dynamic_cast<const QvAttachGeoCutInstruction*>(attachment.GetGeometry());
    return cut ? cut->m_nMaxVertexCount : 0;
}

AttachInfoMap GatherClinicalAttachInfo(const QvScheme* scheme, bool free)
{
    AttachInfoMap out;
    for (const QvToothBase* tooth : Teeth(scheme)) {
        // scheme needs no null check here: without one Teeth() is empty and the body does not run.
        const QvAttachStepList* list = scheme->GetAttachStepList(tooth);
        if (!list)
            continue;
        for (const QvAttachment* attachment : list->GetAttachments()) {
            const QvAttachGeo* geo = attachment ? attachment->GetGeometry() : nullptr;
            // With free false this skips the categories KeptOnChart rejects, with free true the
            // ones it accepts.
            if (!geo || KeptOnChart(geo->GetCategory()) == free)
                continue;
            AttachInfo info{attachment->m_nFirstStep, attachment->m_nLastStep, geo->GetKindCode(), 0};
            if (free && info.kind == kQvAttachKindTowingHook)
                info.flag = ClinicalTowingHookFlag(geo->m_name);
            else if (free && info.kind == kQvAttachKindCutInstruction)
                info.flag = ClinicalCutInstructionMode(*attachment) == 2 ? 1 : 0;
            // operator[] creates the key only once there is a record to store, which keeps teeth
            // with nothing to show out of the map.
            out[FdiOf(tooth)].push_back(info);
        }
    }
    return out;
}

IprInfoMap GatherClinicalIprInfo(const QvScheme* scheme)
{
    IprInfoMap out;
    const QvClinicalInfo* clinical = scheme ? scheme->m_pClinicalInfo : nullptr;
    if (!clinical)
        return out;
    const int treatSteps = scheme->GetTreatStepCount();
    for (const auto& [key, entries] : clinical->GetIprMap()) {
        // Leaving the loop instead of skipping the entry relies on the keys coming in ascending
        // order.
        if (key >= treatSteps)
            break;
        for (const QvIprEntry& entry : entries) {
            QvToothBase* t1 = nullptr;
            QvToothBase* t2 = nullptr;
            int value = 0;
            double amount = 0.0;
            entry.Get(t1, t2, value, amount);
            // Grouped by the entry's own step, not by the map key tested above: an entry with step
            // 5 under key 3 goes to out[5].
            out[value].push_back(IPRInfo{FdiOf(t1), FdiOf(t2), value, amount});
        }
    }
    return out;
}

bool IsAttachOnBuccalSide(const QvAttachment& attachment, const QvToothBase& tooth)
{
    const QvPoint centre = tooth.GetCenter();
    // The frame's y axis points lingually in quadrants 1 and 3, buccally in 2 and 4.
    const QvVector& axis = tooth.GetFrame()->m_dirY;
    const int quadrant = FdiQuadrant(tooth.GetPositionFdi());
    const double sign = quadrant == 1 || quadrant == 3 ? -1.0 : 1.0;
    // Positive means buccal in every quadrant. In quadrant 1 a point at -2 along the y axis gives
    // -1 * -2 = 2, so it is buccal; in quadrant 2 the same point gives -2.
    auto buccalDistance = [&](const QvPoint& p) { return sign * axis.Dot(p - centre); };
    const QvAttachGeo* geo = attachment.GetGeometry();
    const int kind = geo ? geo->GetKindCode() : kQvAttachKindNone;
    if (kind == kQvAttachKindPressureZone || kind == kQvAttachKindPressureSpot || kind == kQvAttachKindCutInstruction) {
        int buccal = 0, other = 0;
        for (std::int32_t index : attachment.m_vertices) {
            if (index < 0 || std::size_t(index) >= tooth.m_vertices.size())
                continue;
            (buccalDistance(tooth.m_vertices[std::size_t(index)].m_point) > 0.0 ? buccal : other) += 1;
        }
        // A tie counts as not buccal, and so does an attachment with no usable vertex (0 > 0).
        return buccal > other;
    }
    return buccalDistance(attachment.GetWorldFrame().m_centre) > 0.0;
}

QString GetTractionAttachLabel(const QvScheme* scheme, int type, int fdi, bool buccal)
{
    if (fdi == 0)
        return {};
    for (const QvToothBase* tooth : Teeth(scheme)) {
        if (FdiOf(tooth) != fdi)
            continue;
        const QvAttachStepList* list = scheme->GetAttachStepList(tooth);
        if (!list)
            continue;
        for (const QvAttachment* attachment : list->GetAttachments()) {
            if (!attachment || IsAttachOnBuccalSide(*attachment, *tooth) != buccal)
                continue;
            // These types decide by themselves: the attachment only has to exist on the asked
            // side, whatever its geometry.
            if (type == 5 || type == 6)
                return QStringLiteral("Q");
            if (type == 3 || type == 4 || type == 7)
                return QStringLiteral("B");
            // For the remaining types only a cut instruction decides; any other attachment lets
            // the search go on to the next one.
            const QvAttachGeo* geo = attachment->GetGeometry();
            if (geo && geo->GetKindCode() == kQvAttachKindCutInstruction)
                return ClinicalCutInstructionMode(*attachment) == 2 ? QStringLiteral("C") : QStringLiteral("B");
        }
    }
    return {};
}

std::optional<ClinicalRemarks> GatherClinicalRemarks(QvScheme* scheme)
{
    const QvClinicalInfo* clinical = scheme ? scheme->m_pClinicalInfo : nullptr;
    if (!clinical)
        return std::nullopt;
    ClinicalRemarks r;
    // The larger of the two counts sets the range. With 30 steps and counts of 3 and 2, over is 3
    // and the text is "27-29", since the last step is numbered one below the count.
    const int over = std::max(scheme->GetOverCorrectionStepCount(true), scheme->GetOverCorrectionStepCount(false));
    if (over > 0) {
        const int steps = scheme->GetStepCount();
        r.overcorrectSteps = QStringLiteral("%1-%2").arg(steps - over).arg(steps - 1);
    }

    // The set sorts the numbers and drops duplicates before they are joined.
    std::set<int> extracted;
    for (const QvToothBase* tooth : scheme->GetExtractedTeeth())
        if (tooth)
            extracted.insert(FdiOf(tooth));
    QStringList fdis;
    for (int fdi : extracted)
        fdis << QString::number(fdi);
    r.extractedTeeth = fdis.join(u',');

    const int treatSteps = scheme->GetTreatStepCount();
    for (const auto& [key, entries] : clinical->GetAdjustments()) {
        // Same cut-off as for the reductions, again resting on ascending keys.
        if (key >= treatSteps)
            break;
        if (entries.empty())
            continue;
        QStringList parts;
        for (const QvIprEntry& entry : entries)
            parts << QStringLiteral("%1(%2)").arg(QString::fromStdString(entry.GetKey()),
                                                 QString::fromStdString(entry.GetAmountText()));
        r.reconcile.push_back(ClinicalReconcileContent{parts.join(u','), QString()});
    }

    auto toothText = [](int fdi, bool buccal) {
        if (fdi == 0)
            return QString();
        return QString::number(fdi) + (buccal ? QString() : QStringLiteral("*"));
    };
    for (const QvTractionEntry& t : clinical->GetTractions()) {
        ClinicalTractionExplain row;
        row.info = ClinicalTractionTypeName(t.m_nKind);
        row.fdi1 = toothText(t.m_nFdi1, t.m_bFlag1);
        // The label is looked up with the same number and side flag as the text beside it, so the
        // two columns describe the same end.
        row.type1 = GetTractionAttachLabel(scheme, t.m_nKind, t.m_nFdi1, t.m_bFlag1);
        row.fdi2 = toothText(t.m_nFdi2, t.m_bFlag2);
        row.type2 = GetTractionAttachLabel(scheme, t.m_nKind, t.m_nFdi2, t.m_bFlag2);
        row.startStep = QString::number(t.m_nStartStep);
        row.endStep = QString::number(t.m_nEndStep);
        r.traction.push_back(row);
    }
    r.remark = foundation::StringFromCore(clinical->GetRemark(), foundation::CoreTextEncoding::Utf8);
    return r;
}
