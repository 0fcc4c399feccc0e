// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvSchemeFile.h"

#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <utility>

#include "core/base/QvText.h"
#include "core/design/QvAttachStepList.h"
#include "core/design/QvBracketList.h"
#include "core/geometry/QvIdentity4.h"
#include "core/geometry/QvStreamIO.h"
#include "core/model/QvInputBounds.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeDetail.h"

namespace {

// Reads and writes the stored body of a scheme, in a scheme file or in a section of a case
// document. A version number is first turned into a QvSchemeLayout, and that table alone decides
// which items SchemeReader takes and WriteItems puts out. The items carry no tags, so reader and
// writer must keep the same order and change together. After the items come the saved targets.
// ReadScheme then sets the model, drops empty lists at the end and lets FixOldInitialSteps bring
// steps from older versions into the present form.
constexpr int kFamilyScheme = 0x2000;
constexpr int kFamilyOlder = 0x200;
constexpr int kFamilyDocument = 0x400;

// 0x2000 is 8192, so 8193 is the first number with that bit and a low part of 1. Version 8192
// itself has the family bit but no layout.
constexpr int kBodyFirst = 8193;
constexpr int kBodyLast = 8199;
constexpr int kOlderFirst = 513;
constexpr int kOlderLast = 519;
// Holds no body, only the saved targets.
constexpr int kOlderStoreOnly = 520;
constexpr int kSectionFirst = 1025;

// The oldest body read its first text into a buffer of 200 bytes.
constexpr int kOldestTextLimit = 199;

// Smallest records, for the count checks before anything is made.
constexpr std::uint64_t kMinStepListBytes = 4;
constexpr std::uint64_t kMinAttachListBytes = 8;
constexpr std::uint64_t kMinVirtualToothBytes = 4;

// ---- Primitive items ----------------------------------------------------------------

// The stored text ends at its first zero byte, as the readers terminate it.
[[nodiscard]] bool ReadText(std::istream& is, std::string& out)
{
    // Read into a local, so out keeps its old value when the read fails.
    std::string text;
    if (!qvio::ReadString(is, text))
        return false;
    // This can only shorten: five bytes "ab", zero, "cd" become "ab".
    text.resize(std::strlen(text.c_str()));
    out = std::move(text);
    return true;
}

// Rebuilding the string from c_str() cuts it at its first zero byte, so the stored length covers
// just the part ReadText would keep.
void WriteText(std::ostream& os, const std::string& text) { qvio::WriteString(os, std::string(text.c_str())); }

// The scanned teeth of a set, the only ones a reference by number can name.
std::vector<const QvTooth*> ScannedTeeth(const std::set<QvToothBase*>& teeth)
{
    // The order is that of the set, which sorts by pointer, so the same teeth may be stored in
    // another order in another run.
    std::vector<const QvTooth*> out;
    for (const QvToothBase* tooth : teeth)
        if (tooth && tooth->GetType() == kQvTypeTooth)
            out.push_back(static_cast<const QvTooth*>(tooth));
    return out;
}

void WriteToothSet(std::ostream& os, QvToothRefForm form, const std::set<QvToothBase*>& teeth)
{
    const std::vector<const QvTooth*> scanned = ScannedTeeth(teeth);
    // The count is that of the filtered list. The size of the whole set would also count null and
    // virtual teeth, and the reader would then take following items for references.
    qvio::WriteI32(os, static_cast<std::int32_t>(scanned.size()));
    for (const QvTooth* tooth : scanned)
    {
        qvio::WriteI32(os, tooth->GetFdi());
        if (form == QvToothRefForm::Pairs)
            qvio::WriteI32(os, tooth->GetState());
    }
}

// References the model cannot resolve are dropped: a set never holds a null tooth.
[[nodiscard]] bool ReadToothSet(std::istream& is, QvToothRefForm form, QvModel* model, std::set<QvToothBase*>& out)
{
    // A pair is two int32 values, a plain number one. The size lets the count be checked against
    // the stream before the loop starts.
    const std::uint64_t recordBytes = form == QvToothRefForm::Pairs ? 8 : 4;
    std::int32_t count = 0;
    if (!qvio::ReadI32(is, count) || !qvio::CountFits(is, count, recordBytes))
    {
        is.setstate(std::ios::failbit);
        return false;
    }
    // A long set names the same few teeth again and again: each reference is looked up once.
    std::map<std::pair<std::int32_t, std::int32_t>, QvTooth*> resolved;
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::int32_t fdi = 0;
        std::int32_t state = 0;
        if (!qvio::ReadI32(is, fdi) || (form == QvToothRefForm::Pairs && !qvio::ReadI32(is, state)))
            return false;
        // Without a model nothing can be resolved, but the records are still read so that the
        // stream stands at the next item.
        if (!model)
            continue;
        // In the Numbers form state stays 0, so the number alone makes the key. A reference that
        // was not found stays in the map as null and is not looked up again either.
        const auto [at, fresh] = resolved.try_emplace({fdi, state}, nullptr);
        if (fresh)
            at->second =
                form == QvToothRefForm::Pairs ? model->FindToothInState(fdi, state) : model->FindTooth(fdi);
        if (at->second)
            out.insert(at->second);
    }
    return true;
}

// int32 flag, then the record when present.
template <typename Record>
void WriteFlagged(std::ostream& os, int version, const Record* record)
{
    qvio::WriteI32(os, record ? 1 : 0);
    if (record)
        record->Write(os, version);
}

// A flag of 1 makes the record, stored in slot before it is read; its failure fails
// the body (the record stays stored and goes with the scheme).
template <typename Record>
[[nodiscard]] bool ReadFlagged(std::istream& is, int version, Record*& slot)
{
    std::int32_t flag = 0;
    if (!qvio::ReadI32(is, flag))
        return false;
    // Any value other than 1 means no record follows, and slot is left as it was.
    if (flag != 1)
        return true;
    delete slot;
    slot = new Record();
    return slot->Read(is, version);
}

// The first text of the oldest body: a decimal length in text form after optional
// white space, one separator character, then that many bytes when above 0.
[[nodiscard]] bool ReadOldestText(std::istream& is, std::string& out)
{
    // Characters are peeked before they are taken, so each loop stops in front of the first one it
    // does not want. For " 5", a line break and "hello", the blank is skipped, 5 is the length,
    // the line break is the separator and five bytes follow.
    int c = is.peek();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
    {
        is.get();
        c = is.peek();
    }
    bool negative = false;
    if (c == '-' || c == '+')
    {
        negative = c == '-';
        is.get();
        c = is.peek();
    }
    // More digits than any length this record can have are not read on.
    std::int64_t length = 0;
    int digits = 0;
    while (c >= '0' && c <= '9')
    {
        // Leading zeros count as digits too. With ten digits at most, length stays below
        // 10,000,000,000 and cannot overflow its 64 bits.
        if (++digits > 10)
        {
            is.setstate(std::ios::failbit);
            return false;
        }
        length = length * 10 + (c - '0');
        is.get();
        c = is.peek();
    }
    // A negative length passes the limit check below and reads no bytes: "-5" and a separator give
    // an empty text.
    if (negative)
        length = -length;
    // A sign or white space without a digit fails here, as does a length of 200 or more.
    if (digits == 0 || length > kOldestTextLimit)
    {
        is.setstate(std::ios::failbit);
        return false;
    }
    // The separator may be any character, but it has to be there, even after a length of 0. At the
    // end of the stream get() sets the fail bit itself.
    if (is.get() == std::char_traits<char>::eof())
        return false;
    std::string text;
    if (length > 0)
    {
        text.resize(static_cast<std::size_t>(length));
        if (!is.read(text.data(), length))
            return false;
        text.resize(std::strlen(text.c_str()));
    }
    out = std::move(text);
    return true;
}

// ---- Reading --------------------------------------------------------------------------

class SchemeReader
{
public:
    SchemeReader(QvScheme& scheme, std::istream& is, int version, QvModel* model, const QvSchemeLayout& layout)
        : m_scheme(scheme), m_is(is), m_version(version), m_pModel(model), m_layout(layout)
    {
    }

    // Items up to the saved targets, then the targets whatever the items gave: the
    // store's reader bounds what it takes, and a scheme whose items failed is thrown
    // away by its caller. A store that fails fails the read too.
    [[nodiscard]] bool Run()
    {
        // Both results are stored before they are combined. Joining the calls directly with &&
        // would skip the targets whenever the items fail, which for the layout without a body is
        // always.
        const bool itemsRead = ReadItems();
        const bool targetsRead = ReadTargets();
        // Needed when ReadItems stopped between filing the virtual teeth and its own call, for
        // instance in a damaged step list. After a complete read the list is already empty and
        // this does nothing.
        UnregisterVirtualTeeth();
        return itemsRead && targetsRead;
    }

private:
    [[nodiscard]] bool ReadItems()
    {
        if (m_layout.bodyless)
            return false;
        if (m_layout.oldest)
            return ReadOldest();
        // The || chain reads strictly from left to right and stops at the first failure, so the
        // order of the conditions is the stored order.
        if (!ReadText(m_is, m_scheme.m_strName) || !ReadText(m_is, m_scheme.m_strText1) ||
            !ReadText(m_is, m_scheme.m_strText2) || !qvio::ReadI32(m_is, m_scheme.m_nValue))
            return false;
        if (!ReadToothSet(m_is, m_layout.toothRefs, m_pModel, m_scheme.m_extractedTeeth) ||
            !ReadToothSet(m_is, m_layout.toothRefs, m_pModel, m_scheme.m_hiddenTeeth))
            return false;
        // Must come before the step lists, whose steps may refer to these teeth.
        if (m_layout.virtualTeeth && !ReadVirtualTeeth())
            return false;
        if (!ReadStepLists())
            return false;
        // From here on the virtual teeth are no longer filed in the model; the scheme still holds
        // them, and ReadTargets passes them on as candidates.
        UnregisterVirtualTeeth();
        if (m_layout.attachLists && !ReadAttachLists())
            return false;
        // The pair comes before the shapes in the stream but is needed only by the clinical record
        // after them, so it is kept here. Version 514 stores it without using it: it must still be
        // read past, and is then set to 0.
        std::int32_t kinds[2] = {0, 0};
        if (m_layout.legacyKinds && (!qvio::ReadI32(m_is, kinds[0]) || !qvio::ReadI32(m_is, kinds[1])))
            return false;
        if (!m_layout.legacyKindsUsed)
            kinds[0] = kinds[1] = 0;
        if (m_layout.shapes && !ReadShapes())
            return false;
        if (m_layout.clinical && !ReadClinical(kinds[0], kinds[1]))
            return false;
        if (m_layout.brackets && !ReadBrackets())
            return false;
        return true;
    }

    // 513: no stored name; the step-list count comes before the tooth sets, and a
    // count of 0 ends the body.
    [[nodiscard]] bool ReadOldest()
    {
        static const std::string untitled = Gb18030FromUtf8("未命名");
        m_scheme.m_strName = untitled;
        std::int32_t lists = 0;
        if (!ReadOldestText(m_is, m_scheme.m_strText1) || !qvio::ReadI32(m_is, m_scheme.m_nValue) ||
            !qvio::ReadI32(m_is, lists))
            return false;
        if (!ReadToothSet(m_is, QvToothRefForm::Numbers, m_pModel, m_scheme.m_extractedTeeth) ||
            !ReadToothSet(m_is, QvToothRefForm::Numbers, m_pModel, m_scheme.m_hiddenTeeth))
            return false;
        // The count was stored before the tooth sets but is judged only now. A negative one is an
        // error, while 0 is a valid end with no shape flags after it.
        if (lists < 0)
        {
            m_is.setstate(std::ios::failbit);
            return false;
        }
        if (lists == 0)
            return true;
        // The count is already known, so the bodies are read directly. Attachment lists, clinical
        // record and brackets do not exist in this layout.
        return ReadStepListBodies(lists) && ReadShapes();
    }

    // Each is filed in the model while the steps are read, as other readers expect;
    // the steps themselves look in the scheme's own virtual teeth first.
    [[nodiscard]] bool ReadVirtualTeeth()
    {
        std::int32_t count = 0;
        // Two bounds apply: a fixed maximum, and what the stream can still hold at the smallest
        // record size.
        if (!qvio::ReadI32(m_is, count) || count > kQvMaxVirtualTeeth ||
            !qvio::CountFits(m_is, count, kMinVirtualToothBytes))
        {
            m_is.setstate(std::ios::failbit);
            return false;
        }
        for (std::int32_t i = 0; i < count; ++i)
        {
            auto tooth = std::make_unique<QvVirtualTooth>();
            // A record that fails leaves the stream at no meaningful place.
            if (!tooth->Read(m_is, m_version, m_pModel))
                return false;
            // Ownership passes to the scheme here. Until then the unique_ptr frees a tooth whose
            // record fails, while teeth added earlier stay with the scheme.
            QvVirtualTooth* added = tooth.release();
            m_scheme.m_virtualTeeth.push_back(added);
            if (m_pModel)
            {
                m_pModel->AddEntity(added);
                m_registered.push_back(added);
            }
        }
        return true;
    }

    // Only the very objects filed: another entity may hold an equal id.
    void UnregisterVirtualTeeth()
    {
        if (!m_pModel)
            return;
        for (QvVirtualTooth* tooth : m_registered)
        {
            if (m_pModel->FindEntity(tooth->GetID()) == tooth)
                m_pModel->RemoveEntity(tooth->GetID(), false);
            // Done even when the lookup by id gave another entity, so that the model's own list
            // keeps no pointer to a tooth that belongs to the scheme.
            std::erase(m_pModel->m_virtualTeeth, static_cast<QvEntity*>(tooth));
        }
        // Clearing makes a second call harmless, and Run relies on that.
        m_registered.clear();
    }

    // Here the count stands directly before the lists. The 513 body stores it earlier, which is
    // why the lists themselves are read by a separate method.
    [[nodiscard]] bool ReadStepLists()
    {
        std::int32_t count = 0;
        if (!qvio::ReadI32(m_is, count))
            return false;
        return ReadStepListBodies(count);
    }

    // Reads count lists and appends each one that succeeds. When one fails, its unique_ptr frees
    // it and those already appended stay in the scheme. The layout chooses between the two stored
    // forms of a list.
    [[nodiscard]] bool ReadStepListBodies(std::int32_t count)
    {
        if (count > kQvMaxSchemeSteps || !qvio::CountFits(m_is, count, kMinStepListBytes))
        {
            m_is.setstate(std::ios::failbit);
            return false;
        }
        // Points at the scheme's own vector, which has to be filled before the first step is read.
        const QvToothCandidates* candidates = &m_scheme.m_virtualTeeth;
        for (std::int32_t i = 0; i < count; ++i)
        {
            auto list = std::make_unique<QvTreatStepList>();
            const bool ok = m_layout.document ? list->ReadDocument(m_is, m_version, m_pModel, candidates)
                                              : list->Read(m_is, m_version, m_pModel, candidates);
            if (!ok)
                return false;
            // A list holds the steps of its own number, whatever a damaged record says.
            for (QvTreatStep* step : list->m_steps)
                step->m_nStep = static_cast<std::int32_t>(m_scheme.m_stepLists.size());
            // Appended only after numbering, because the size before the push is the index of this
            // list: the first list gives its steps 0, the second 1.
            m_scheme.m_stepLists.push_back(list.release());
        }
        return true;
    }

    // A list that fails is freed by its unique_ptr; the ones before it belong to the scheme
    // already. A count of 0 succeeds even without the attachment link.
    [[nodiscard]] bool ReadAttachLists()
    {
        std::int32_t count = 0;
        if (!qvio::ReadI32(m_is, count) || !qvio::CountFits(m_is, count, kMinAttachListBytes))
        {
            m_is.setstate(std::ios::failbit);
            return false;
        }
        // The scheme disposes of its attachments through the attachment link.
        if (count > 0 && !QvGetSchemeAttachLink())
            return false;
        for (std::int32_t i = 0; i < count; ++i)
        {
            auto list = std::make_unique<QvAttachStepList>();
            if (!list->Read(m_is, m_version, m_pModel))
                return false;
            m_scheme.m_attachLists.push_back(list.release());
        }
        return true;
    }

    // Each record has its own flag. The first failure ends the chain and leaves the later slots
    // untouched.
    [[nodiscard]] bool ReadShapes()
    {
        return ReadFlagged(m_is, m_version, m_scheme.m_pOcclusalPlane1) &&
               ReadFlagged(m_is, m_version, m_scheme.m_pOcclusalPlane2) &&
               ReadFlagged(m_is, m_version, m_scheme.m_pArchForm1) &&
               ReadFlagged(m_is, m_version, m_scheme.m_pArchForm2);
    }

    // Does the work of ReadFlagged by hand, because the record must be given the legacy kinds
    // before it reads and its Read also takes the model.
    [[nodiscard]] bool ReadClinical(int kind1, int kind2)
    {
        std::int32_t flag = 0;
        if (!qvio::ReadI32(m_is, flag))
            return false;
        if (flag != 1)
            return true;
        auto info = std::make_unique<QvClinicalInfo>();
        info->SetLegacyKinds(kind1, kind2);
        if (!info->Read(m_is, m_version, m_pModel))
            return false;
        // The old record goes only once the new one has been read, so a failure leaves the
        // scheme's pointer unchanged.
        delete m_scheme.m_pClinicalInfo;
        m_scheme.m_pClinicalInfo = info.release();
        return true;
    }

    // Any flag other than 0 means a bracket list follows, unlike the other flags, where only 1
    // does. A null list from the scheme fails the read, since the stored body could not be taken.
    [[nodiscard]] bool ReadBrackets()
    {
        std::int32_t flag = 0;
        if (!qvio::ReadI32(m_is, flag))
            return false;
        if (flag == 0)
            return true;
        QvBracketList* list = m_scheme.GetBracketList();
        return list && list->Read(m_is, m_version, m_pModel);
    }

    [[nodiscard]] bool ReadTargets()
    {
        const QvToothCandidates* candidates = &m_scheme.m_virtualTeeth;
        QvSchemeTargetMgr& targets = m_scheme.m_targetMgr;
        switch (m_layout.targets)
        {
        // A layout without targets counts as success, so for 8193 and 8194 the result of Run is
        // that of the items.
        case QvTargetForm::None:
            return true;
        case QvTargetForm::Scheme:
            return targets.Read(m_is, m_version, m_pModel, candidates);
        case QvTargetForm::Document:
            return targets.ReadDocument(m_is, m_version, m_pModel, candidates);
        case QvTargetForm::Legacy:
            return targets.ReadLegacy(m_is, m_version, m_pModel);
        }
        // Reached only with a value outside the enumeration, as each named form returns above.
        return false;
    }

    QvScheme& m_scheme;
    std::istream& m_is;
    int m_version;
    QvModel* m_pModel;
    // Refers to a temporary made in QvScheme::Read or ReadDocument. It lives until ReadScheme
    // returns, so a reader must not be kept longer than that.
    const QvSchemeLayout& m_layout;
    // Teeth filed in the model and still to be taken out again; they are owned by the scheme.
    std::vector<QvVirtualTooth*> m_registered;
};

// From the last list down, empty lists go; the first list holding a step stops it.
void DeleteTrailingEmptyLists(std::vector<QvTreatStepList*>& lists)
{
    // With 2, 0, 1, 0 and 0 steps, the last two lists go and three remain. The empty list in the
    // middle must stay, because the index of a list is its step number.
    while (!lists.empty() && lists.back()->m_steps.empty())
    {
        delete lists.back();
        lists.pop_back();
    }
}

// ---- Writing --------------------------------------------------------------------------

void WriteItems(const QvScheme& scheme, std::ostream& os, int version, const QvSchemeLayout& layout)
{
    WriteText(os, scheme.m_strName);
    WriteText(os, scheme.m_strText1);
    WriteText(os, scheme.m_strText2);
    qvio::WriteI32(os, scheme.m_nValue);
    WriteToothSet(os, layout.toothRefs, scheme.m_extractedTeeth);
    WriteToothSet(os, layout.toothRefs, scheme.m_hiddenTeeth);
    if (layout.virtualTeeth)
    {
        qvio::WriteI32(os, static_cast<std::int32_t>(scheme.m_virtualTeeth.size()));
        for (const QvToothBase* tooth : scheme.m_virtualTeeth)
            tooth->Write(os, version);
    }
    // An empty list is written as well, since leaving it out would shift the numbers of all lists
    // after it.
    qvio::WriteI32(os, static_cast<std::int32_t>(scheme.m_stepLists.size()));
    for (const QvTreatStepList* list : scheme.m_stepLists)
    {
        if (layout.document)
            list->WriteDocument(os, version);
        else
            list->Write(os, version);
    }
    // Attachment lists, shapes and clinical record are written without asking the layout. Only
    // layouts of the 0x200 family lack any of them, and neither caller writes that family.
    qvio::WriteI32(os, static_cast<std::int32_t>(scheme.m_attachLists.size()));
    for (const QvAttachStepList* list : scheme.m_attachLists)
        list->Write(os, version);
    if (layout.legacyKinds)
    {
        // Without a clinical record the pair is stored as 0 and 0, because a reader of these
        // versions expects both integers.
        int kind1 = 0;
        int kind2 = 0;
        if (scheme.m_pClinicalInfo)
            scheme.m_pClinicalInfo->GetLegacyKinds(kind1, kind2);
        qvio::WriteI32(os, kind1);
        qvio::WriteI32(os, kind2);
    }
    WriteFlagged(os, version, scheme.m_pOcclusalPlane1);
    WriteFlagged(os, version, scheme.m_pOcclusalPlane2);
    WriteFlagged(os, version, scheme.m_pArchForm1);
    WriteFlagged(os, version, scheme.m_pArchForm2);
    WriteFlagged(os, version, scheme.m_pClinicalInfo);
    if (layout.brackets)
        WriteFlagged(os, version, scheme.m_pBracketList);
}

} // namespace

// ---- Layouts ----------------------------------------------------------------------------

QvSchemeLayout QvSchemeBodyLayout(int version)
{
    QvSchemeLayout layout;
    // The families are tested in this order, so a number with several bits belongs to the first
    // that matches. 8705 has both 0x2000 and 0x200, is judged as a scheme file and is out of
    // range.
    if (version & kFamilyScheme)
    {
        if (version < kBodyFirst || version > kBodyLast)
            return layout;
        layout.known = true;
        // The items overlap only in part: 8197 still has the kind pair and already has brackets,
        // while 8198 drops the pair and adds virtual teeth.
        layout.virtualTeeth = version >= 8198;
        layout.legacyKinds = layout.legacyKindsUsed = version <= 8197;
        layout.brackets = version >= 8197;
        layout.targets = version >= 8195 ? QvTargetForm::Scheme : QvTargetForm::None;
        return layout;
    }
    if (version & kFamilyOlder)
    {
        // Tested before the range check, which ends at 519 and would refuse 520.
        if (version == kOlderStoreOnly)
        {
            layout.known = layout.bodyless = true;
            layout.targets = QvTargetForm::Legacy;
            return layout;
        }
        if (version < kOlderFirst || version > kOlderLast)
            return layout;
        layout.known = true;
        if (version == kOlderFirst)
        {
            layout.oldest = true;
            layout.toothRefs = QvToothRefForm::Numbers;
            layout.attachLists = false;
            layout.clinical = false;
            return layout;
        }
        if (version <= 515)
        {
            layout.toothRefs = QvToothRefForm::Numbers;
            layout.legacyKinds = true;
            // 514 stores the pair but no clinical record to take it.
            layout.legacyKindsUsed = layout.clinical = version == 515;
            return layout;
        }
        // Versions 516 to 519: references as pairs, the kinds handed on, and targets in the legacy
        // form.
        layout.legacyKinds = layout.legacyKindsUsed = true;
        layout.targets = QvTargetForm::Legacy;
    }
    return layout;
}

QvSchemeLayout QvSchemeSectionLayout(int version)
{
    QvSchemeLayout layout;
    // There is a lower limit only. Every later number gets the layout that the comparisons below
    // give it.
    if (version < kSectionFirst)
        return layout;
    layout.known = true;
    layout.document = true;
    layout.toothRefs = version <= 1026 ? QvToothRefForm::Numbers : QvToothRefForm::Pairs;
    layout.virtualTeeth = version >= 1042;
    // Ends exactly where virtual teeth begin, so a section holds either the kind pair or virtual
    // teeth, never both.
    layout.legacyKinds = layout.legacyKindsUsed = version <= 1041;
    layout.targets = version >= 1027 ? QvTargetForm::Document : QvTargetForm::None;
    return layout;
}

// ---- QvScheme ---------------------------------------------------------------------------

void QvScheme::Write(std::ostream& os, int version) const
{
    // The older family is only read.
    const QvSchemeLayout layout = QvSchemeBodyLayout(version);
    // A version such as 516 has a known layout but is refused here. The fail bit is the only sign
    // to the caller, as nothing is returned.
    if (!layout.known || !(version & kFamilyScheme))
    {
        os.setstate(std::ios::failbit);
        return;
    }
    WriteItems(*this, os, version, layout);
    m_targetMgr.Write(os, version);
}

void QvScheme::WriteDocument(std::ostream& os, int version) const
{
    const QvSchemeLayout layout = QvSchemeSectionLayout(version);
    if (!layout.known)
    {
        os.setstate(std::ios::failbit);
        return;
    }
    WriteItems(*this, os, version, layout);
    if (layout.targets == QvTargetForm::Document)
        m_targetMgr.WriteDocument(os, version);
}

namespace {

[[nodiscard]] bool ReadScheme(QvScheme& scheme, std::istream& is, int version, QvModel* model,
                              const QvSchemeLayout& layout)
{
    bool ok = false;
    if (layout.known)
    {
        // The reader appends to the scheme's lists and inserts into its sets, so it has to start
        // from a cleared scheme. For an unknown version the old content is not cleared.
        scheme.Clear(true);
        ok = SchemeReader(scheme, is, version, model, layout).Run();
    }
    // These steps run after a failed read too. The model has to be set before the fix, which
    // returns at once without one, and the trimming comes first because the fix takes the number
    // of lists as its limit.
    scheme.SetModel(model);
    DeleteTrailingEmptyLists(scheme.m_stepLists);
    scheme.FixOldInitialSteps(version);
    return ok;
}

} // namespace

// A false result does not mean an unchanged scheme: it may hold the items read before the failure.
bool QvScheme::Read(std::istream& is, int version, QvModel* model)
{
    return ReadScheme(*this, is, version, model, QvSchemeBodyLayout(version));
}

bool QvScheme::ReadDocument(std::istream& is, int version, QvModel* model)
{
    return ReadScheme(*this, is, version, model, QvSchemeSectionLayout(version));
}

// Moves an initial step found in a later list to list 0. Suppose a tooth has its initial step in
// list 3. It is removed there and a new one with the identity goes into list 0. If list 4 also has
// a step for the tooth, hold steps fill lists 1 to 3, so that its steps run on without a gap;
// otherwise the one in list 0 is all that is added.
void QvScheme::FixOldInitialSteps(int version)
{
    bool old = false;
    if (version & kFamilyScheme)
        old = version < 8196;
    else if (version & kFamilyDocument)
        old = version < 1034;
    else if (version & kFamilyOlder)
        old = version < 520;
    if (!old || !m_pModel)
        return;

    const QvMatrix identity = QvIdentity4();
    // Taken before any change: a tooth's own fix never makes another tooth's initial step.
    std::unordered_map<const QvToothBase*, QvTreatStep*> initialSteps = InitialSteps();
    for (QvEntity* entity : m_pModel->m_teeth)
    {
        auto* tooth = static_cast<QvToothBase*>(entity);
        const auto found = initialSteps.find(tooth);
        if (found == initialSteps.end())
            continue;
        QvTreatStep* initial = found->second;
        // Fixed once, even for a tooth listed twice.
        initialSteps.erase(found);
        // Copied because the step is not to be used after RemoveStep. After a read this number is
        // the index of the step's list; 0 means it is already in place.
        const int s = initial->m_nStep;
        if (s <= 0 || s >= static_cast<int>(m_stepLists.size()))
            continue;
        const std::size_t next = static_cast<std::size_t>(s) + 1;
        const bool movesOn = next < m_stepLists.size() && m_stepLists[next]->FindStep(tooth) != nullptr;
        if (!m_stepLists[static_cast<std::size_t>(s)]->RemoveStep(initial))
            continue;
        InsertTreatStep(tooth, 0, kQvStepInitial, identity);
        if (movesOn)
            for (int k = 1; k <= s; ++k)
                InsertTreatStep(tooth, k, kQvStepHold, identity);
    }
}

// Gives null for a number outside the lists, negative ones included. The list remains the
// scheme's.
QvTreatStepList* QvScheme::GetStepList(int step) const
{
    if (step < 0 || step >= static_cast<int>(m_stepLists.size()))
        return nullptr;
    return m_stepLists[static_cast<std::size_t>(step)];
}
