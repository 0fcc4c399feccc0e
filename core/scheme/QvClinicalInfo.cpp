// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvClinicalInfo.h"

#include <charconv>
#include <climits>
#include <istream>
#include <ostream>

#include "core/geometry/QvStreamIO.h"
#include "core/model/QvInputBounds.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"

namespace {

// Chooses what follows the two step maps, whose layout both forms share: Old goes on with thirteen
// texts, New with a counted list of tractions and the remark. For None, Write emits nothing and
// Read returns false before touching the stream.
enum class Form
{
    None,
    Old,
    New
};

// The family bit first, then the code within the family.
Form FormOf(int version)
{
    // The order of the tests matters when several family bits are set: 0x2000 wins over 0x400, and
    // 0x400 over 0x200. 8197 is 0x2000 + 5, so code 5 is still Old and code 6 is New.
    if (version & 0x2000)
        return version <= 8197 ? Form::Old : Form::New;
    if (version & 0x400)
        return version <= 1041 ? Form::Old : Form::New;
    // This family has no new form: 515 is 0x200 + 3, and from code 4 on the word yields None.
    if (version & 0x200)
        return version <= 515 ? Form::Old : Form::None;
    return Form::None;
}

// Three int32 and a double, 4 + 4 + 4 + 8. This has to stay in step with QvIprEntry::Write,
// because ReadEntryMap checks the stored count against the bytes left with it; a larger value
// would refuse valid records at the end of a stream.
constexpr std::uint64_t kEntryBytes = 20;
constexpr std::uint64_t kTractionBytes = 22;

// Texts end at their first zero byte, on both sides, as the stored form has no room
// for one inside a text.
std::string UpToZero(const std::string& s) { return s.substr(0, s.find('\0')); }

void WriteText(std::ostream& os, const std::string& s) { qvio::WriteString(os, UpToZero(s)); }

// Leaves out as it was when the read fails.
[[nodiscard]] bool ReadText(std::istream& is, std::string& out)
{
    std::string s;
    if (!qvio::ReadString(is, s))
        return false;
    out = UpToZero(s);
    return true;
}

int FdiOf(const QvToothBase* tooth) { return tooth ? tooth->GetPositionFdi() : 0; }

// The map iterates in ascending step order, so equal content gives equal bytes. A step without
// entries is still written, with a count of 0.
void WriteEntryMap(std::ostream& os, int version, const QvIprMap& map)
{
    qvio::WriteI32(os, static_cast<std::int32_t>(map.size()));
    for (const auto& [step, entries] : map)
    {
        qvio::WriteI32(os, step);
        qvio::WriteI32(os, static_cast<std::int32_t>(entries.size()));
        for (const QvIprEntry& entry : entries)
            entry.Write(os, version);
    }
}

[[nodiscard]] bool ReadEntryMap(std::istream& is, int version, QvModel* model, QvIprMap& out)
{
    std::int32_t steps = 0;
    // 8 is the least a step can take: its number and an entry count of 0, four bytes each.
    if (!qvio::ReadI32(is, steps) || !qvio::CountFits(is, steps, 8))
        return false;
    // Filled apart from out, which therefore keeps its content on any failure below.
    QvIprMap map;
    for (std::int32_t i = 0; i < steps; ++i)
    {
        std::int32_t step = 0;
        std::int32_t count = 0;
        if (!qvio::ReadI32(is, step) || !qvio::ReadI32(is, count) || !qvio::CountFits(is, count, kEntryBytes))
            return false;
        std::vector<QvIprEntry> entries;
        for (std::int32_t k = 0; k < count; ++k)
        {
            QvIprEntry entry;
            // A failed entry rejects the whole map, whereas an entry whose teeth are not found is
            // only left out and reading goes on behind it.
            if (!entry.Read(is, version, model))
                return false;
            // The panes name an entry by both teeth: one without them cannot be shown.
            if (entry.m_pTooth1 && entry.m_pTooth2)
                entries.push_back(entry);
        }
        // The step stays even when all its entries were dropped, so the number of steps survives
        // reading without a model. If a step number occurs twice, the later list replaces the
        // earlier one.
        map[step] = std::move(entries);
    }
    out = std::move(map);
    return true;
}

// Decimal integer as the old texts hold it: leading blanks, a sign, digits; no digits
// give 0 and values beyond int32 saturate.
int ParseLegacyInt(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Held one above INT_MAX, at 2147483648, so that the negative limit is reachable and the next
    // multiplication by ten cannot overflow. "-2147483649" is capped to 2147483648 and negated to
    // INT_MIN; without the minus sign the last check brings it down to INT_MAX. Parsing stops at
    // the first other character: " 12a" gives 12.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

} // namespace

// ---- QvIprEntry ----------------------------------------------------------------------

QvIprEntry::QvIprEntry(QvToothBase* tooth1, QvToothBase* tooth2, int value, double amount)
    : m_pTooth1(tooth1), m_pTooth2(tooth2), m_nValue(value), m_dAmount(amount)
{
}

void QvIprEntry::Get(QvToothBase*& tooth1, QvToothBase*& tooth2, int& value, double& amount) const
{
    tooth1 = m_pTooth1;
    tooth2 = m_pTooth2;
    value = m_nValue;
    amount = m_dAmount;
}

// Built from the teeth's FDI numbers at the time of the call, and dependent on their order:
// "11-21" does not match "21-11".
std::string QvIprEntry::GetKey() const
{
    return std::to_string(FdiOf(m_pTooth1)) + "-" + std::to_string(FdiOf(m_pTooth2));
}

std::string QvIprEntry::GetAmountText() const
{
    // to_chars rounds as "%.1lf" does in the "C" locale, with no locale involved.
    // No amount shows a sign: -0 is 0.
    char buffer[400];
    const double amount = m_dAmount == 0.0 ? 0.0 : m_dAmount;
    // The largest double needs 309 digits before the point, so with sign, point and one decimal it
    // takes 312 characters and fits the buffer. to_chars writes no terminating zero, hence the
    // string is built from the returned end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), amount, std::chars_format::fixed, 1);
    if (result.ec != std::errc())
        return std::string();
    return std::string(buffer, result.ptr);
}

bool QvIprEntry::MatchesKey(const std::string& key) const { return GetKey() == key; }

// Stores FDI numbers in place of the pointers, which mean nothing outside this process; Read looks
// the teeth up again. The layout is the same for every version.
void QvIprEntry::Write(std::ostream& os, int /*version*/) const
{
    qvio::WriteI32(os, FdiOf(m_pTooth1));
    qvio::WriteI32(os, FdiOf(m_pTooth2));
    qvio::WriteI32(os, m_nValue);
    qvio::WriteF64(os, m_dAmount);
}

bool QvIprEntry::Read(std::istream& is, int /*version*/, QvModel* model)
{
    std::int32_t fdi1 = 0;
    std::int32_t fdi2 = 0;
    std::int32_t value = 0;
    double amount = 0.0;
    if (!qvio::ReadI32(is, fdi1) || !qvio::ReadI32(is, fdi2) || !qvio::ReadI32(is, value) ||
        !qvio::ReadF64(is, amount))
        return false;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. -0 passes here and is normalised below.
    if (!(amount >= 0.0 && amount <= kQvMaxIprAmount))
    {
        // Makes the stream itself show the failure, although all the bytes were there.
        is.setstate(std::ios::failbit);
        return false;
    }
    // Without a model both teeth become null, and ReadEntryMap then drops the entry.
    m_pTooth1 = model ? model->FindTooth(fdi1) : nullptr;
    m_pTooth2 = model ? model->FindTooth(fdi2) : nullptr;
    m_nValue = value;
    // A stored -0 is the amount 0 and shows as such.
    m_dAmount = amount == 0.0 ? 0.0 : amount;
    return true;
}

// ---- QvTractionEntry -----------------------------------------------------------------

void QvTractionEntry::Write(std::ostream& os) const
{
    qvio::WriteI32(os, m_nKind);
    qvio::WriteI32(os, m_nFdi1);
    qvio::WriteI32(os, m_nFdi2);
    qvio::WriteU8(os, m_bFlag1 ? 1 : 0);
    qvio::WriteU8(os, m_bFlag2 ? 1 : 0);
    qvio::WriteI32(os, m_nStartStep);
    qvio::WriteI32(os, m_nEndStep);
}

bool QvTractionEntry::Read(std::istream& is)
{
    QvTractionEntry entry;
    std::uint8_t flag1 = 0;
    std::uint8_t flag2 = 0;
    if (!qvio::ReadI32(is, entry.m_nKind) || !qvio::ReadI32(is, entry.m_nFdi1) || !qvio::ReadI32(is, entry.m_nFdi2) ||
        !qvio::ReadU8(is, flag1) || !qvio::ReadU8(is, flag2) || !qvio::ReadI32(is, entry.m_nStartStep) ||
        !qvio::ReadI32(is, entry.m_nEndStep))
        return false;
    // Any non-zero byte counts as set, while Write emits only 0 or 1.
    entry.m_bFlag1 = flag1 != 0;
    entry.m_bFlag2 = flag2 != 0;
    *this = entry;
    return true;
}

// ---- QvClinicalInfo ------------------------------------------------------------------

QvClinicalInfo::QvClinicalInfo(const QvClinicalInfo& other) { *this = other; }

// Names the copied members one by one, and the copy constructor relies on it, so a new member
// reaches copies only when it is added here.
QvClinicalInfo& QvClinicalInfo::operator=(const QvClinicalInfo& other)
{
    if (&other == this)
        return *this;
    m_iprMap = other.m_iprMap;
    m_adjustments = other.m_adjustments;
    m_tractions = other.m_tractions;
    m_strRemark = other.m_strRemark;
    return *this;
}

void QvClinicalInfo::SetIprMap(const QvIprMap& map)
{
    if (&map != &m_iprMap)
        m_iprMap = map;
}

void QvClinicalInfo::SetAdjustments(const QvIprMap& map)
{
    if (&map != &m_adjustments)
        m_adjustments = map;
}

void QvClinicalInfo::SetTractions(const std::vector<QvTractionEntry>& tractions)
{
    if (&tractions != &m_tractions)
        m_tractions = tractions;
}

void QvClinicalInfo::SetLegacyKinds(int first, int second)
{
    m_nLegacyKind1 = first;
    m_nLegacyKind2 = second;
}

void QvClinicalInfo::GetLegacyKinds(int& first, int& second) const
{
    first = m_nLegacyKind1;
    second = m_nLegacyKind2;
}

bool QvClinicalInfo::HasContent() const
{
    // Counts steps, not entries: two steps with empty lists are enough, a single full step is not.
    // Tractions play no part.
    return m_iprMap.size() > 1 || m_adjustments.size() > 1 || !m_strRemark.empty();
}

int QvClinicalInfo::KindFromLegacyCode(int code)
{
    // Indexed by code - 1: code 4 gives 3 and code 5 gives 5, so 4 never results. Code 3 gives 0,
    // the same as an unknown code, so the mapping cannot be reversed.
    static constexpr int kKinds[7] = {1, 2, 0, 3, 5, 6, 7};
    return code >= 1 && code <= 7 ? kKinds[code - 1] : 0;
}

QvClinicalInfo::LegacyTexts QvClinicalInfo::ToLegacyTexts() const
{
    LegacyTexts texts;
    // Text 0 then stays empty, which FromLegacyTexts takes as the sign that there are no
    // tractions.
    if (m_tractions.size() < 2)
        return texts;
    const QvTractionEntry& first = m_tractions[0];
    const QvTractionEntry& second = m_tractions[1];
    // Slots 0, 4 and 5 belong to the first traction, 1, 6 and 7 to the second. Slots 2, 3 and 9 to
    // 12 stay empty; kinds, second teeth and flags have no slot.
    texts[0] = std::to_string(first.m_nFdi1);
    texts[4] = std::to_string(first.m_nStartStep);
    texts[5] = std::to_string(first.m_nEndStep);
    texts[1] = std::to_string(second.m_nFdi1);
    texts[6] = std::to_string(second.m_nStartStep);
    texts[7] = std::to_string(second.m_nEndStep);
    texts[8] = m_strRemark;
    return texts;
}

void QvClinicalInfo::FromLegacyTexts(const LegacyTexts& texts)
{
    // The remark is replaced while the tractions further down are appended. Texts "a", "", "b" in
    // slots 8 to 10 become "a;b".
    m_strRemark = texts[8];
    for (int i = 9; i <= 12; ++i)
        if (!texts[static_cast<std::size_t>(i)].empty())
            m_strRemark += ";" + texts[static_cast<std::size_t>(i)];
    // Comes after the remark, which is taken even when no tractions follow.
    if (texts[0].empty())
        return;
    QvTractionEntry first;
    // The texts carry no kind, so SetLegacyKinds must have run before. With the pair 4 and 1 the
    // two tractions get the kinds 3 and 1.
    first.m_nKind = KindFromLegacyCode(m_nLegacyKind1);
    first.m_nFdi1 = ParseLegacyInt(texts[0]);
    first.m_nStartStep = ParseLegacyInt(texts[4]);
    first.m_nEndStep = ParseLegacyInt(texts[5]);
    QvTractionEntry second;
    second.m_nKind = KindFromLegacyCode(m_nLegacyKind2);
    second.m_nFdi1 = ParseLegacyInt(texts[1]);
    second.m_nStartStep = ParseLegacyInt(texts[6]);
    second.m_nEndStep = ParseLegacyInt(texts[7]);
    m_tractions.push_back(first);
    m_tractions.push_back(second);
}

void QvClinicalInfo::Write(std::ostream& os, int version) const
{
    const Form form = FormOf(version);
    if (form == Form::None)
        return;
    WriteEntryMap(os, version, m_iprMap);
    WriteEntryMap(os, version, m_adjustments);
    if (form == Form::New)
    {
        qvio::WriteI32(os, static_cast<std::int32_t>(m_tractions.size()));
        for (const QvTractionEntry& traction : m_tractions)
            traction.Write(os);
        WriteText(os, m_strRemark);
        return;
    }
    for (const std::string& text : ToLegacyTexts())
        WriteText(os, text);
}

bool QvClinicalInfo::Read(std::istream& is, int version, QvModel* model)
{
    const Form form = FormOf(version);
    if (form == Form::None)
        return false;
    // Read into a scratch record carrying the legacy pair, committed only when whole.
    QvClinicalInfo read;
    // Needed before the texts are parsed, since FromLegacyTexts takes the kinds from the scratch
    // record it runs on.
    read.SetLegacyKinds(m_nLegacyKind1, m_nLegacyKind2);
    if (!ReadEntryMap(is, version, model, read.m_iprMap) || !ReadEntryMap(is, version, model, read.m_adjustments))
        return false;
    if (form == Form::New)
    {
        std::int32_t count = 0;
        if (!qvio::ReadI32(is, count) || !qvio::CountFits(is, count, kTractionBytes))
            return false;
        for (std::int32_t i = 0; i < count; ++i)
        {
            QvTractionEntry traction;
            if (!traction.Read(is))
                return false;
            read.m_tractions.push_back(traction);
        }
        if (!ReadText(is, read.m_strRemark))
            return false;
    }
    else
    {
        LegacyTexts texts;
        // The old form stores no count: exactly thirteen texts are read, in the order Write emits
        // them.
        for (std::string& text : texts)
            if (!ReadText(is, text))
                return false;
        read.FromLegacyTexts(texts);
    }
    // Nothing can fail from here on. An earlier return leaves this record as it was, but the
    // stream is not rewound.
    m_iprMap = std::move(read.m_iprMap);
    m_adjustments = std::move(read.m_adjustments);
    m_tractions = std::move(read.m_tractions);
    m_strRemark = std::move(read.m_strRemark);
    return true;
}
