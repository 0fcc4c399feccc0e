// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/QvScheme.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "core/geometry/QvIdentity4.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvSchemeDetail.h"
#include "core/scheme/QvSessionExtractions.h"

namespace {

// A null step answers false, so the key searches can hand over the result of FindStep without
// testing it first.
bool IsAnyOf(const QvTreatStep* step, std::initializer_list<int> types)
{
    return step && std::find(types.begin(), types.end(), step->m_nType) != types.end();
}

// A step without a tooth belongs to neither jaw and answers false for both values of upper. The
// step itself must not be null.
bool InJaw(const QvTreatStep* step, bool upper) { return step->m_pTooth && step->m_pTooth->IsUpper() == upper; }

} // namespace

// The extraction keeper has to exist from construction on: Clear and GetExtractions dereference it
// without a check.
QvScheme::QvScheme() : m_targetMgr(this), m_pExtractions(std::make_unique<QvSessionExtractions>()) {}

// With a model bound, the virtual teeth are unregistered through it, so the model must still be
// alive here or have been unbound before.
QvScheme::~QvScheme() { Clear(true); }

void QvScheme::DeleteStepLists()
{
    for (QvTreatStepList* list : m_stepLists)
        delete list;
    m_stepLists.clear();
}

void QvScheme::Clear(bool deleteVirtualTeeth)
{
    // Steps point at teeth, so the lists go before the virtual teeth are deleted.
    DeleteStepLists();
    // Without the flag the virtual teeth stay in m_virtualTeeth and remain this scheme's to
    // delete, although the model is unbound below.
    if (deleteVirtualTeeth)
    {
        for (QvToothBase* tooth : m_virtualTeeth)
        {
            // Only this very tooth is unregistered: another entity may hold an equal id.
            if (m_pModel)
            {
                if (m_pModel->FindEntity(tooth->GetID()) == tooth)
                    m_pModel->RemoveEntity(tooth->GetID(), false);
                // Done outside the id test, so the tooth leaves the model's list of virtual teeth
                // even when its id finds another entity. Otherwise the list would keep a pointer
                // to the tooth deleted next.
                std::erase(m_pModel->m_virtualTeeth, static_cast<QvEntity*>(tooth));
            }
            delete tooth;
        }
        m_virtualTeeth.clear();
    }
    m_hiddenTeeth.clear();
    m_extractedTeeth.clear();
    // What they kept is the plan's as it was: no restore of the plan that follows takes it.
    m_pExtractions->Drop();
    m_targetMgr.Clear();
    // The store object stays and is just emptied. CopyFrom goes on using it when other has no
    // store or the clone comes back null.
    if (m_pCollisionStore)
        m_pCollisionStore->Clear();
    ClearAttachments();
    DeleteBracketList();
    DeleteRecords();
    // Unbound last, because removing the virtual teeth and the attachments above still works
    // through the model.
    m_pModel = nullptr;
}

void QvScheme::CopyFrom(const QvScheme& other, bool copyVirtualTeeth)
{
    // Clearing first would empty other too.
    if (&other == this)
        return;
    // With the flag off this scheme keeps its own virtual teeth, while copied steps on virtual
    // teeth still name those of other, which must then outlive their use here.
    Clear(copyVirtualTeeth);

    // Maps each virtual tooth of other to its clone. The steps, the saved targets and the
    // collision store are all redirected through it, so it has to be filled before any of them is
    // copied.
    QvToothCloneMap clones;
    if (copyVirtualTeeth)
    {
        for (QvToothBase* source : other.m_virtualTeeth)
        {
            // An entry that is not a QvVirtualTooth gets no clone, and steps naming it keep their
            // pointer.
            const auto* virtualSource = dynamic_cast<const QvVirtualTooth*>(source);
            if (!virtualSource)
                continue;
            auto* clone = new QvVirtualTooth();
            *clone = *virtualSource;
            m_virtualTeeth.push_back(clone);
            clones[source] = clone;
        }
    }

    m_stepLists.reserve(other.m_stepLists.size());
    for (const QvTreatStepList* source : other.m_stepLists)
    {
        auto* list = new QvTreatStepList();
        list->CopyFrom(*source);
        // The copied steps still name other's teeth at this point. Those found in the map are
        // switched to the clones; the rest belong to the model both schemes share.
        if (copyVirtualTeeth)
            for (QvTreatStep* step : list->m_steps)
                if (step->m_pTooth && step->m_pTooth->IsKindOf(kQvTypeVirtualTooth))
                    if (const auto it = clones.find(step->m_pTooth); it != clones.end())
                        step->m_pTooth = it->second;
        m_stepLists.push_back(list);
    }

    m_nValue = other.m_nValue;
    m_hiddenTeeth = other.m_hiddenTeeth;
    m_extractedTeeth = other.m_extractedTeeth;
    m_strText1 = other.m_strText1;
    m_strName = other.m_strName;
    m_pModel = other.m_pModel;
    m_targetMgr = other.m_targetMgr;
    // A saved target read from a file may name a virtual tooth: it follows the clones
    // as the steps do, or it would keep naming other's tooth, which other deletes.
    if (copyVirtualTeeth)
        for (QvTreatStepList* snapshot : m_targetMgr.GetSnapshots())
            for (QvTreatStep* step : snapshot->m_steps)
                if (const auto it = clones.find(step->m_pTooth); it != clones.end())
                    step->m_pTooth = it->second;

    // Without an installed attachment library there is no link, and the copy ends up with neither
    // attachments nor brackets.
    if (const QvSchemeAttachLink* link = QvGetSchemeAttachLink())
    {
        // Null lists are left out, so positions in m_attachLists can differ from those in other.
        for (const QvAttachStepList* list : other.m_attachLists)
            if (list)
                m_attachLists.push_back(link->CopyList(*list));
        // GetBracketList makes a fresh empty list to copy into, since Clear has deleted the old
        // one.
        if (other.m_pBracketList)
            if (QvBracketList* brackets = GetBracketList())
                link->CopyBracketList(*brackets, *other.m_pBracketList);
    }

    // These record pointers are overwritten without a delete, which relies on Clear having
    // disposed of the old records.
    if (other.m_pOcclusalPlane1)
        m_pOcclusalPlane1 = new QvOcclusalPlane(*other.m_pOcclusalPlane1);
    if (other.m_pOcclusalPlane2)
        m_pOcclusalPlane2 = new QvOcclusalPlane(*other.m_pOcclusalPlane2);
    if (other.m_pArchForm1)
        m_pArchForm1 = new QvArchForm(*other.m_pArchForm1);
    if (other.m_pArchForm2)
        m_pArchForm2 = new QvArchForm(*other.m_pArchForm2);

    m_gumMgr = other.m_gumMgr;

    if (other.m_pClinicalInfo)
        m_pClinicalInfo = new QvClinicalInfo(*other.m_pClinicalInfo);

    // The store gets the tooth map to redirect its own references, or null when the virtual teeth
    // were not cloned. A null result leaves the present, emptied store in place.
    if (other.m_pCollisionStore)
        if (std::unique_ptr<QvSchemeStore> copy =
                other.m_pCollisionStore->CloneFor(*this, copyVirtualTeeth ? &clones : nullptr))
            m_pCollisionStore = std::move(copy);
}

// Collects the teeth that have an initial step in whichever list, then walks the model's teeth and
// adds a step for those left over. Without a model it still makes sure list 0 exists and empties
// the hidden set.
void QvScheme::CreateInitialSteps()
{
    if (m_stepLists.empty())
        m_stepLists.push_back(new QvTreatStepList());
    if (m_pModel)
    {
        // One pass over the steps instead of a search per tooth.
        std::unordered_set<const QvToothBase*> placed;
        for (const auto& [tooth, step] : InitialSteps())
            placed.insert(tooth);
        QvTreatStepList* first = m_stepLists.front();
        // Teeth with a step of whatever type in list 0. A tooth with, say, a key step at 0 but no
        // initial step is found here and gets no second step; for the others AddNewStep can skip
        // the duplicate search.
        std::unordered_set<const QvToothBase*> inFirst;
        for (const QvTreatStep* step : first->m_steps)
            inFirst.insert(step->m_pTooth);
        const QvMatrix identity = QvIdentity4();
        for (QvEntity* entity : m_pModel->m_teeth)
        {
            auto* tooth = static_cast<QvToothBase*>(entity);
            // The insert stands last so that it runs just for present teeth. It also records the
            // tooth, so one listed twice in the model gets a single step.
            if (IsExtracted(tooth) || IsHidden(tooth) || !placed.insert(tooth).second)
                continue;
            // A tooth with another step at 0 is refused there, with the message.
            if (inFirst.count(tooth) != 0)
                InsertTreatStep(tooth, 0, kQvStepInitial, identity);
            else
                first->AddNewStep(tooth, 0, kQvStepInitial, identity);
        }
    }
    // Emptied after the loop, which still passes over hidden teeth: they count as present from now
    // on but got no initial step in this call.
    m_hiddenTeeth.clear();
}

// emplace keeps the entry already there, so with initial steps in lists 0 and 4 the one in list 0
// wins, as in GetInitialStep.
std::unordered_map<const QvToothBase*, QvTreatStep*> QvScheme::InitialSteps() const
{
    std::unordered_map<const QvToothBase*, QvTreatStep*> initial;
    for (const QvTreatStepList* list : m_stepLists)
        for (QvTreatStep* step : list->m_steps)
            if (step->m_nType == kQvStepInitial)
                initial.emplace(step->m_pTooth, step);
    return initial;
}

bool QvScheme::IsExtracted(const QvToothBase* tooth) const
{
    // The set is keyed by non-const pointers, so the cast is needed for the lookup; the tooth is
    // not changed.
    return m_extractedTeeth.count(const_cast<QvToothBase*>(tooth)) != 0;
}

bool QvScheme::IsHidden(const QvToothBase* tooth) const
{
    return m_hiddenTeeth.count(const_cast<QvToothBase*>(tooth)) != 0;
}

// ---- Storage -------------------------------------------------------------------

void QvScheme::AppendListsUpTo(int step)
{
    // With 2 lists and step 4, lists 2, 3 and 4 are appended. Each copies the one before it, so
    // the jaw matrix of list 1 reaches all three. Nothing happens when the list exists already.
    while (static_cast<int>(m_stepLists.size()) <= step)
    {
        auto* list = new QvTreatStepList();
        if (!m_stepLists.empty())
            list->m_jawMatrix = m_stepLists.back()->m_jawMatrix;
        m_stepLists.push_back(list);
    }
}

QvTreatStep* QvScheme::InsertTreatStep(QvToothBase* tooth, int step, int type, const QvMatrix& matrix)
{
    if (!tooth || step < 0)
        return nullptr;
    // Keeps the rule of one step per tooth and list. It runs before lists are appended, so a
    // refused call leaves the storage as it was.
    if (GetTreatStep(step, tooth))
    {
        std::puts("add treatstep failed, find same step for same tooth! memory maybe leak!!!");
        return nullptr;
    }
    AppendListsUpTo(step);
    return m_stepLists[static_cast<std::size_t>(step)]->AddNewStep(tooth, step, type, matrix);
}

QvTreatStep* QvScheme::InsertTreatStep(QvToothBase* tooth, int step, int type)
{
    return InsertTreatStep(tooth, step, type, QvIdentity4());
}

// On success the list holds the step and deletes it with its others; on null the caller still owns
// it.
QvTreatStep* QvScheme::InsertStep(QvTreatStep* step)
{
    if (!step || step->m_nStep < 0)
        return nullptr;
    const int s = step->m_nStep;
    // A step without a tooth skips the duplicate test, so several of them can share a list.
    if (step->m_pTooth && GetTreatStep(s, step->m_pTooth))
        return nullptr;
    AppendListsUpTo(s);
    return m_stepLists[static_cast<std::size_t>(s)]->AddStep(step);
}

// ---- Queries ---------------------------------------------------------------------

QvTreatStep* QvScheme::GetTreatStep(int step, const QvToothBase* tooth) const
{
    if (step < 0 || step >= static_cast<int>(m_stepLists.size()) || !tooth)
        return nullptr;
    return m_stepLists[static_cast<std::size_t>(step)]->FindStep(tooth);
}

QvTreatStep* QvScheme::GetInitialStep(const QvToothBase* tooth) const
{
    if (!tooth)
        return nullptr;
    // Each list is asked for one step of the tooth and that step's type is then tested. This finds
    // every initial step just because a list holds at most one step per tooth.
    for (const QvTreatStepList* list : m_stepLists)
        if (QvTreatStep* step = list->FindStep(tooth); step && step->m_nType == kQvStepInitial)
            return step;
    return nullptr;
}

QvTreatStep* QvScheme::FindFinalStep(const QvToothBase* tooth) const
{
    if (!tooth)
        return nullptr;
    // The index is unsigned, so it is tested before it is lowered: 3 lists are visited as 2, 1, 0,
    // and with no lists the body is not entered.
    for (std::size_t i = m_stepLists.size(); i-- > 0;)
        if (QvTreatStep* step = m_stepLists[i]->FindStep(tooth); step && step->m_nType == kQvStepFinal)
            return step;
    return nullptr;
}

QvTreatStep* QvScheme::FindPrevKeyStep(int step, const QvToothBase* tooth) const
{
    if (step <= 0 || !tooth)
        return nullptr;
    const int last = static_cast<int>(m_stepLists.size()) - 1;
    // A step beyond the lists starts at the last one: with 5 lists and step 9 the search begins at
    // min(8, 4) = 4.
    for (int i = std::min(step - 1, last); i >= 0; --i)
        if (QvTreatStep* found = m_stepLists[static_cast<std::size_t>(i)]->FindStep(tooth);
            IsAnyOf(found, {kQvStepKey, kQvStepInitial, kQvStepFinal}))
            return found;
    return nullptr;
}

QvTreatStep* QvScheme::FindNextKeyStep(int step, const QvToothBase* tooth) const
{
    if (!tooth)
        return nullptr;
    // A negative step starts at list 0. Unlike the backward search, this one passes over initial
    // steps and stops at an over-correction end.
    for (std::size_t i = static_cast<std::size_t>(std::max(step + 1, 0)); i < m_stepLists.size(); ++i)
        if (QvTreatStep* found = m_stepLists[i]->FindStep(tooth);
            IsAnyOf(found, {kQvStepKey, kQvStepFinal, kQvStepOverCorrectionEnd}))
            return found;
    return nullptr;
}

void QvScheme::GetToothSteps(const QvToothBase* tooth, std::vector<QvTreatStep*>& out) const
{
    if (!tooth)
        return;
    for (const QvTreatStepList* list : m_stepLists)
        if (QvTreatStep* step = list->FindStep(tooth))
            out.push_back(step);
}

void QvScheme::GetTeeth(std::vector<QvToothBase*>& out) const
{
    if (!m_pModel)
        return;
    for (QvEntity* entity : m_pModel->m_teeth)
    {
        // The cast is unchecked, so m_teeth of the model must hold nothing but teeth.
        auto* tooth = static_cast<QvToothBase*>(entity);
        if (!IsExtracted(tooth) && !IsHidden(tooth))
            out.push_back(tooth);
    }
}

// Empty lists at the end are not counted, those in between are: 6 lists with steps in 0 and 3 give
// 4.
int QvScheme::GetStepCount() const
{
    for (std::size_t i = m_stepLists.size(); i-- > 0;)
        if (!m_stepLists[i]->m_steps.empty())
            return static_cast<int>(i) + 1;
    return 0;
}

// With final steps at 8 and 10 and over-correction up to 13, lists 13 to 11 hold neither type and
// list 10 gives 11. A plan with nothing but initial steps at 0 gives 1. Using the step's own
// number relies on it matching the list index.
int QvScheme::GetTreatStepCount() const
{
    for (std::size_t i = m_stepLists.size(); i-- > 0;)
        for (const QvTreatStep* step : m_stepLists[i]->m_steps)
            if (step->m_nType == kQvStepFinal || step->m_nType == kQvStepInitial)
                return step->m_nStep + 1;
    return 0;
}

// Counts steps of every type, over-correction included, whereas GetJawLastStep starts at the last
// treatment step.
int QvScheme::GetJawStepCount(bool upper) const
{
    for (std::size_t i = m_stepLists.size(); i-- > 0;)
        for (const QvTreatStep* step : m_stepLists[i]->m_steps)
            if (InJaw(step, upper))
                return step->m_nStep + 1;
    return 1;
}

int QvScheme::GetOverCorrectionStepCount(bool upper) const
{
    const int treatCount = GetTreatStepCount();
    for (int k = GetStepCount() - 1; k >= 0; --k)
        for (const QvTreatStep* step : m_stepLists[static_cast<std::size_t>(k)]->m_steps)
            if (step->m_nType == kQvStepOverCorrectionEnd && InJaw(step, upper))
                return treatCount > 0 ? k - (treatCount - 1) : k + 1;
    return 0;
}

int QvScheme::GetJawLastStep(bool upper) const
{
    // Without treatment steps this is -1, the loop is not entered and the answer is 0, which a
    // caller cannot tell from a jaw whose last step is 0.
    const int last = GetTreatStepCount() - 1;
    for (int k = std::min(last, static_cast<int>(m_stepLists.size()) - 1); k >= 0; --k)
        for (const QvTreatStep* step : m_stepLists[static_cast<std::size_t>(k)]->m_steps)
            if (InJaw(step, upper))
                return k;
    return 0;
}

// An upper final step is passed over, but an initial step of either jaw ends the search. Upper
// final at 10 and lower final at 7 give 7; without a lower final step the scan falls back to the
// highest list with an initial step.
int QvScheme::GetLowerJawFinalStep() const
{
    const int last = GetTreatStepCount() - 1;
    for (int k = std::min(last, static_cast<int>(m_stepLists.size()) - 1); k >= 0; --k)
        for (const QvTreatStep* step : m_stepLists[static_cast<std::size_t>(k)]->m_steps)
            if ((step->m_nType == kQvStepFinal && InJaw(step, false)) || step->m_nType == kQvStepInitial)
                return k;
    return 0;
}

int QvScheme::GetMaxListSize() const
{
    std::size_t most = 0;
    for (const QvTreatStepList* list : m_stepLists)
        most = std::max(most, list->m_steps.size());
    return static_cast<int>(most);
}

QvTreatStep* QvScheme::FindOverCorrectionEnd(const QvToothBase* tooth) const
{
    if (!tooth)
        return nullptr;
    for (std::size_t i = m_stepLists.size(); i-- > 0;)
        if (QvTreatStep* step = m_stepLists[i]->FindStep(tooth); step && step->m_nType == kQvStepOverCorrectionEnd)
            return step;
    return nullptr;
}

// Counts the lists after the last treatment step whatever their jaw or step type: 14 steps with a
// treatment count of 11 give 14 - 10 - 1 = 3.
int QvScheme::GetOverCorrectionCount() const
{
    const int treatCount = GetTreatStepCount();
    const int count = GetStepCount();
    return treatCount > 0 ? count - (treatCount - 1) - 1 : count;
}
