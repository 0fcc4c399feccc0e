// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/design/QvAttachGeoStd.h"
#include "core/design/QvAttachment.h"
#include "core/design/QvOBBTree.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/collision/QvCollisionDetectMgr.h"
#include "core/collision/tests/ContactFixtures.h"
#include "core/design/tests/CollisionFixtures.h"
#include "core/scheme/QvSchemeFileLinkImpl.h"
#include "core/scheme/tests/SchemeFixtures.h"
#include "testing/CaseFixtures.h"

// ---- Allocation failure injection -----------------------------------------------------
// Replaces the global allocator for this test program: when armed with n, the allocation
// after n more succeed fails once with std::bad_alloc.

namespace {
// -1 means disarmed, and zero or more is the number of allocations still to succeed. Allocate
// reads and writes it in two separate steps, so the countdown is exact only while a single thread
// allocates.
std::atomic<long long> g_allocationsBeforeFailure{-1};
// Counts each call of Allocate, the failing one included. A test takes the difference around an
// operation to learn how many places there are in which it can be made to fail.
std::atomic<long long> g_allocations{0};
} // namespace

namespace {
// The plain, array and nothrow forms of operator new below all end here, so one countdown covers
// them. Nothing in it may use new, as that would call it again.
void* Allocate(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const long long left = g_allocationsBeforeFailure.load(std::memory_order_relaxed);
    if (left == 0)
    {
        // Disarmed before the throw, so that allocations made while the exception is handled
        // succeed. Armed with 2, two calls succeed and take the value to 1 and then 0, and the
        // third call lands here.
        g_allocationsBeforeFailure.store(-1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (left > 0)
        g_allocationsBeforeFailure.store(left - 1, std::memory_order_relaxed);
    // malloc may return null for a size of zero, which would look like exhausted memory, while
    // operator new must return a real pointer even then. One byte is requested instead.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Every plain form, so that each allocation is freed by its own kind of release.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// An injected failure reaches a caller of this form as null, not as an exception, and it uses up
// the countdown all the same.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// All the releases go to free because all the allocations come from malloc. A null pointer needs
// no check, as free ignores it, and the sized forms have no use for the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using qvcontacttest::FillBox;
using qvcontacttest::Positions;
using qvcontacttest::SamePositions;
using qvschemetest::Identity;
using qvschemetest::SchemeCase;
using qvschemetest::Translation;
using CandidateList = QvCollisionDetectMgr::CandidateList;

// The trees are cached by mesh address across tests: every test starts and ends empty.
class CollisionMgr : public ::testing::Test
{
protected:
    // A test's teeth are gone once its body ends, and a later tooth may be allocated at the same
    // address. Without the clearing it could be handed the tree of a mesh that no longer exists.
    void SetUp() override { QvOBBTreeMgr::Instance()->Clear(); }
    void TearDown() override { QvOBBTreeMgr::Instance()->Clear(); }
};

// Every present tooth gets an identity initial step at 0 and, for count > 1, an
// identity final step at count - 1.
void GiveSteps(QvScheme& scheme, int count)
{
    std::vector<QvToothBase*> teeth;
    scheme.GetTeeth(teeth);
    for (QvToothBase* t : teeth)
    {
        (void)scheme.InsertTreatStep(t, 0, kQvStepInitial, Identity());
        // With count 1 the step at 0 is already the last one. Otherwise a single step at count - 1
        // is enough, since the scheme's length follows the highest step: count 3 inserts steps 0
        // and 2 and gives three candidate lists.
        if (count > 1)
            (void)scheme.InsertTreatStep(t, count - 1, kQvStepFinal, Identity());
    }
}

// The tooth comes from the fixture and its mesh is then filled with the box from lo to hi. With
// identity steps the distances between such teeth can be read straight off the corner coordinates.
QvTooth* BoxTooth(SchemeCase& c, int fdi, const QvPoint& lo, const QvPoint& hi)
{
    QvTooth* tooth = c.AddTooth(fdi, 0.0);
    FillBox(*tooth, lo, hi);
    return tooth;
}

// The same with every side a grid, for pairs that bite into each other.
QvTooth* GridTooth(SchemeCase& c, int fdi, const QvPoint& lo, const QvPoint& hi)
{
    QvTooth* tooth = c.AddTooth(fdi, 0.0);
    qvcontacttest::FillGridBox(*tooth, lo, hi, 6);
    return tooth;
}

// A missing tooth becomes -1, so a candidate with a null side shows up as a wrong number in a
// comparison and does not crash the test.
int Number(const QvToothBase* t) { return t ? t->GetPositionFdi() : -1; }

// Keeps both the order and any duplicates of the list. A virtual tooth and the scanned tooth it
// replaces have the same number here, so tests that must tell them apart compare pointers as well.
std::vector<std::pair<int, int>> Numbers(const CandidateList& list)
{
    std::vector<std::pair<int, int>> out;
    for (const Candidate& c : list)
        out.emplace_back(Number(c.m_pFirst), Number(c.m_pSecond));
    return out;
}

using PairSet = std::set<std::pair<const QvToothBase*, const QvToothBase*>>;
// Ignores the order of the pairs and of the two teeth in a pair, by putting the lower address
// first. Being a set it also hides duplicates, so compare the list sizes too where these matter.
PairSet Unordered(const CandidateList& list)
{
    PairSet out;
    // minmax returns a pair of references, possibly to converted temporaries. The insertion copies
    // the pointers within the same expression, so the result must not be kept in an auto variable
    // first.
    for (const Candidate& c : list)
        out.insert(std::minmax<const QvToothBase*>(c.m_pFirst, c.m_pSecond));
    return out;
}

// Clears the flags without evaluating anything, so the candidates get no results from it. Whatever
// is dirty afterwards was marked by the operation under test.
void MarkClean(QvCollisionDetectMgr& mgr)
{
    for (CandidateList& list : mgr.GetCandidates())
        for (Candidate& c : list)
            c.m_bDirty = false;
}

// Finds the pair whichever of its teeth is named first and returns null if the list has none. The
// pointer leads into the list, so it must not be kept across a call that changes the pairs.
const Candidate* FindPair(const CandidateList& list, const QvToothBase* a, const QvToothBase* b)
{
    for (const Candidate& c : list)
        if (c.IsPair(a, b))
            return &c;
    return nullptr;
}

// Two upper and two lower box teeth: the upper pair 0.3 apart, the lower pair 0.9
// apart, each upper tooth biting 0.2 deep into the lower tooth beneath it.
struct BiteCase
{
    BiteCase() : c(std::vector<int>{})
    {
        // The numbers of the case: 11 ends at x = 0 and 21 starts at 0.3, 41 ends at -0.2 and 31
        // starts at 0.7. The upper teeth reach down to z = -0.5 and the lower ones up to -0.3,
        // which gives the bite of 0.2.
        t11 = GridTooth(c, 11, QvPoint(-3.0, -1.0, -0.5), QvPoint(0.0, 1.0, 0.5));
        t21 = GridTooth(c, 21, QvPoint(0.3, -1.0, -0.5), QvPoint(3.3, 1.0, 0.5));
        // In x and y each lower box lies wholly within the upper box above it, so 41 can meet only
        // 11, and 31 only 21.
        t41 = GridTooth(c, 41, QvPoint(-2.8, -0.8, -1.3), QvPoint(-0.2, 0.8, -0.3));
        t31 = GridTooth(c, 31, QvPoint(0.7, -0.8, -1.3), QvPoint(3.1, 0.8, -0.3));
        GiveSteps(*c.scheme, 1);
    }
    SchemeCase c;
    QvTooth *t11, *t21, *t41, *t31;
};

// ---- Pair lists -------------------------------------------------------------------------

TEST_F(CollisionMgr, FullJawsGiveNeighboursThenCrossPairsInArchOrder)
{
    SchemeCase c(qvtest::CaseFdis());
    GiveSteps(*c.scheme, 3);
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    ASSERT_EQ(mgr.GetCandidates().size(), 3u);

    // Arch order runs from the last tooth of one side through the midline to the last tooth of the
    // other, so 11 and 21 are neighbours just as 12 and 11 are.
    const std::vector<int> upper = {17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27};
    const std::vector<int> lower = {47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37};
    std::vector<std::pair<int, int>> expected;
    for (std::size_t i = 0; i + 1 < upper.size(); ++i)
        expected.emplace_back(upper[i], upper[i + 1]);
    for (std::size_t i = 0; i + 1 < lower.size(); ++i)
        expected.emplace_back(lower[i], lower[i + 1]);
    for (const int u : upper)
        for (const int l : lower)
            expected.emplace_back(u, l);
    // Fourteen teeth in a jaw make 13 neighbour pairs, and each upper tooth against each lower one
    // makes 14 x 14 = 196. The check guards the list built by hand above.
    ASSERT_EQ(expected.size(), 13u + 13u + 196u);

    for (int s = 0; s < 3; ++s)
    {
        const CandidateList& list = mgr.GetCandidates()[static_cast<std::size_t>(s)];
        EXPECT_EQ(Numbers(list), expected);
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ(list[i].m_nStep, s);
            EXPECT_TRUE(list[i].m_bDirty);
            // The same-jaw pairs come first, 13 upper and 13 lower, so the first opposing pair
            // stands at index 26.
            EXPECT_EQ(list[i].m_bSameJaw, i < 26);
            EXPECT_EQ(list[i].GetResult(), nullptr);
        }
    }

    // Binding again keeps the lists; an empty jaw gives no pairs at all.
    mgr.GetCandidates()[0][0].m_bDirty = false;
    // The flag cleared just before serves as a marker: lists derived anew would come back with it
    // set.
    mgr.SetScheme(c.scheme.get());
    EXPECT_FALSE(mgr.GetCandidates()[0][0].m_bDirty);
    for (QvTooth* t : c.teeth)
        if (!t->IsUpper())
            c.scheme->SetExtracted(t, true);
    mgr.BuildCandidates();
    // With the lower teeth extracted, the 13 upper neighbour pairs are all that is left of the
    // 222.
    EXPECT_EQ(mgr.GetCandidates()[1].size(), 13u);
}

TEST_F(CollisionMgr, ArchOrderAndDeciduousPredecessors)
{
    // The order of quadrants 1, 2, 4, 3; deciduous teeth by their position digit, after
    // the permanent tooth in quadrants 1 and 4 and before it in quadrants 2 and 3.
    const std::vector<int> expected = {18, 15, 55, 11, 51, 61, 21, 65, 25, 28,
                                       48, 45, 85, 41, 71, 31, 75, 35, 38};
    std::vector<std::unique_ptr<QvTooth>> owned;
    std::vector<QvToothBase*> teeth;
    for (const int fdi : expected)
    {
        owned.push_back(std::make_unique<QvTooth>());
        owned.back()->SetFdi(fdi);
        teeth.push_back(owned.back().get());
    }
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round)
    {
        std::shuffle(teeth.begin(), teeth.end(), shuffle);
        // The expected numbers leave no ties, so whatever order the shuffle gives, one result is
        // right. Each round shuffles what the round before has sorted.
        std::stable_sort(teeth.begin(), teeth.end(), ArchOrderLess);
        std::vector<int> order;
        for (const QvToothBase* t : teeth)
            order.push_back(Number(t));
        EXPECT_EQ(order, expected);
    }
    // Irreflexive, and a deciduous tooth never equals its successor.
    EXPECT_FALSE(ArchOrderLess(teeth[0], teeth[0]));

    // 16, 15, 55, 14 present: 15 gives way to its predecessor and takes part in no pair.
    SchemeCase c({16, 15, 14, 46});
    QvTooth* t55 = c.AddTooth(55, 5.0);
    GiveSteps(*c.scheme, 1);
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    std::vector<QvToothBase*> jaw;
    c.scheme->GetTeeth(jaw);
    // GetTeeth also returns the lower 46, while the list compared with GetJawTeeth below must hold
    // a single jaw.
    std::erase_if(jaw, [](const QvToothBase* t) { return !t->IsUpper(); });
    std::stable_sort(jaw.begin(), jaw.end(), ArchOrderLess);
    std::vector<int> sorted;
    for (const QvToothBase* t : jaw)
        sorted.push_back(Number(t));
    EXPECT_EQ(sorted, (std::vector<int>{16, 15, 55, 14}));
    // 55 and 15 share the position digit, so the permanent 15 is taken out while 55 is present.
    // Sorting and then removing by hand must give exactly what GetJawTeeth derives by itself.
    QvCollisionDetectMgr::RemovePermanentSuccessors(jaw);
    std::vector<QvToothBase*> upper;
    mgr.GetJawTeeth(0, true, upper);
    EXPECT_EQ(upper, jaw);
    EXPECT_EQ(upper, (std::vector<QvToothBase*>{c.Tooth(16), t55, c.Tooth(14)}));
    for (const Candidate& cand : mgr.GetCandidates()[0])
        EXPECT_FALSE(cand.HasTooth(c.Tooth(15)));
}

TEST_F(CollisionMgr, VirtualToothOfMode1StandsInFromItsFirstStep)
{
    SchemeCase c({17, 16, 15, 47});
    GiveSteps(*c.scheme, 8);
    QvVirtualTooth* v = c.AddVirtualTooth(16, Identity());
    // Mode 1 keeps the scanned 16 out at all eight steps, also before the virtual tooth appears.
    // In steps 0 to 4 there is thus no 16 at all, and 17 and 15 count as neighbours.
    v->m_nKind = 1;
    v->m_nStartStep = 5;
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    ASSERT_EQ(mgr.GetCandidates().size(), 8u);
    for (int s = 0; s < 8; ++s)
    {
        SCOPED_TRACE(s);
        const CandidateList& list = mgr.GetCandidates()[static_cast<std::size_t>(s)];
        for (const Candidate& cand : list)
            EXPECT_FALSE(cand.HasTooth(c.Tooth(16)));
        if (s < 5)
            EXPECT_EQ(Numbers(list), (std::vector<std::pair<int, int>>{{17, 15}, {17, 47}, {15, 47}}));
        else
        {
            EXPECT_EQ(Numbers(list),
                      (std::vector<std::pair<int, int>>{{17, 16}, {16, 15}, {17, 47}, {16, 47}, {15, 47}}));
            // Both teeth carry the number 16, so only the pointer shows that the virtual one is
            // meant.
            EXPECT_EQ(list[0].m_pSecond, v);
        }
    }
    // Mode 0 takes no part: the scanned 16 stands again.
    v->m_nKind = 0;
    std::vector<QvToothBase*> upper;
    // GetJawTeeth works from the scheme as it is now, so the changed mode counts at once, although
    // the candidate lists were derived under the old one.
    mgr.GetJawTeeth(6, true, upper);
    EXPECT_EQ(upper, (std::vector<QvToothBase*>{c.Tooth(17), c.Tooth(16), c.Tooth(15)}));
}

TEST_F(CollisionMgr, StepCountFollowsTheScheme)
{
    SchemeCase c;
    GiveSteps(*c.scheme, 3);
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    ASSERT_EQ(mgr.GetCandidates().size(), 3u);
    // Clean lists to start from, so that the appended ones can be told by their dirty flags.
    MarkClean(mgr);
    const auto first = Numbers(mgr.GetCandidates()[0]);

    // Two more steps: copies of list 0, renumbered and dirty; the old lists untouched.
    QvTreatStep* late = c.scheme->InsertTreatStep(c.Tooth(11), 4, kQvStepMoving, Identity());
    ASSERT_NE(late, nullptr);
    // The step inserted at 4 stretches the scheme from three steps to five, although nothing was
    // inserted at 3. Lists 3 and 4 are appended together.
    mgr.SyncStepCount();
    ASSERT_EQ(mgr.GetCandidates().size(), 5u);
    for (int s = 0; s < 5; ++s)
        for (const Candidate& cand : mgr.GetCandidates()[static_cast<std::size_t>(s)])
        {
            EXPECT_EQ(cand.m_nStep, s);
            EXPECT_EQ(cand.m_bDirty, s >= 3);
        }
    EXPECT_EQ(Numbers(mgr.GetCandidates()[4]), first);

    // Fewer steps: lists dropped from the end.
    std::vector<QvTreatStep*> doomed = {late};
    // The final steps at 2 must go along with the late one at 4, since the last step of any tooth
    // decides the length. Only the initial steps at 0 remain, which makes one step.
    for (QvTooth* t : c.teeth)
        doomed.push_back(c.scheme->GetTreatStep(2, t));
    c.scheme->RemoveTreatSteps(doomed);
    ASSERT_EQ(c.scheme->GetStepCount(), 1);
    mgr.SyncStepCount();
    EXPECT_EQ(mgr.GetCandidates().size(), 1u);

    // No list at all: the lists appended are empty until the pairs are derived.
    SchemeCase bare;
    QvCollisionDetectMgr fresh;
    fresh.SetScheme(bare.scheme.get());
    EXPECT_TRUE(fresh.GetCandidates().empty());
    GiveSteps(*bare.scheme, 2);
    fresh.SyncStepCount();
    ASSERT_EQ(fresh.GetCandidates().size(), 2u);
    EXPECT_TRUE(fresh.GetCandidates()[1].empty());
    // SyncStepCount adjusts the number of lists and has no list 0 to copy from here, so deriving
    // the pairs is left to this call.
    fresh.UpdateCandidates();
    EXPECT_EQ(fresh.GetCandidates()[1].size(), 6u);
}

// ---- Dirty marking ------------------------------------------------------------------------

TEST_F(CollisionMgr, DirtyMarkingCoversTheStepsAroundTheMove)
{
    // 11: initial 0, moving to 9, key 10, moving to 19, key 20, moving to 24.
    SchemeCase c({11, 21, 41});
    QvTooth* t = c.Tooth(11);
    for (int s = 0; s < 25; ++s)
    {
        // The initial step at 0 acts as a key step too. For this tooth the range borders are
        // therefore 0, 10 and 20, and the last list is 24.
        const int type = s == 0 ? kQvStepInitial : (s == 10 || s == 20 ? kQvStepKey : kQvStepMoving);
        (void)c.scheme->InsertTreatStep(t, s, type, Identity());
    }
    for (QvTooth* other : {c.Tooth(21), c.Tooth(41)})
    {
        (void)c.scheme->InsertTreatStep(other, 0, kQvStepInitial, Identity());
        (void)c.scheme->InsertTreatStep(other, 24, kQvStepFinal, Identity());
    }
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    ASSERT_EQ(mgr.GetCandidates().size(), 25u);

    // Which lists hold dirty candidates of 11 after the marking; none of the others'.
    auto dirtySteps = [&]() {
        std::vector<int> steps;
        for (const CandidateList& list : mgr.GetCandidates())
            for (const Candidate& cand : list)
            {
                if (cand.m_bDirty && !cand.HasTooth(t))
                    ADD_FAILURE() << "a candidate without the tooth marked at " << cand.m_nStep;
                // The lists are visited in step order, so comparing with the last entry is enough
                // to name each step once.
                if (cand.m_bDirty && (steps.empty() || steps.back() != cand.m_nStep))
                    steps.push_back(cand.m_nStep);
            }
        return steps;
    };
    // Both ends belong to the range, so range(1, 19) stops just short of the key step at 20.
    auto range = [](int from, int to) {
        std::vector<int> out;
        for (int s = from; s <= to; ++s)
            out.push_back(s);
        return out;
    };
    struct Case
    {
        const char* what;
        int step;
        std::vector<int> expected;
    };
    // The key step itself is never marked, only what follows it. At step 10, "from key" accepts
    // the key at 10 and starts at 11, while "between keys" and "after key" look strictly earlier,
    // find 0 and start at 1. "Between keys" also stops before the next key, at 19. "After key" at
    // 0 has no earlier key and marks nothing.
    const Case cases[] = {
        {"between keys", 10, range(1, 19)},  {"from key", 10, range(11, 24)}, {"from key", 5, range(1, 24)},
        {"after key", 10, range(1, 24)},     {"after key", 15, range(11, 24)}, {"after key", 0, {}},
        {"to end", 0, range(1, 24)},         {"to end", 15, range(11, 24)},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::string(k.what) + " " + std::to_string(k.step));
        MarkClean(mgr);
        const std::string what = k.what;
        if (what == "between keys")
            mgr.SetToothDirty(k.step, t);
        else if (what == "from key")
            EXPECT_TRUE(mgr.SetToothDirtyFromKey(k.step, t));
        else if (what == "after key")
            mgr.SetToothDirtyAfterKey(k.step, t);
        else
            mgr.SetToothDirtyToEnd(k.step, t);
        EXPECT_EQ(dirtySteps(), k.expected);
    }

    // Without a key step after 10 the range runs to the last list.
    ASSERT_TRUE(c.scheme->SetStepType(20, t, kQvStepMoving));
    MarkClean(mgr);
    mgr.SetToothDirty(10, t);
    // Step 20 is now an ordinary moving step, so no key bounds the range above. It still starts
    // after the earlier key at 0.
    EXPECT_EQ(dirtySteps(), range(1, 24));

    // A tooth without an earlier key step marks nothing.
    QvTooth* loose = c.AddTooth(22, 3.0);
    (void)c.scheme->InsertTreatStep(loose, 3, kQvStepMoving, Identity());
    // Brings the new tooth into the lists first. Without candidates of its own, the check that
    // nothing was marked would prove nothing.
    mgr.UpdateCandidates();
    MarkClean(mgr);
    mgr.SetToothDirty(10, loose);
    EXPECT_FALSE(mgr.SetToothDirtyFromKey(10, loose));
    for (const CandidateList& list : mgr.GetCandidates())
        for (const Candidate& cand : list)
            EXPECT_FALSE(cand.m_bDirty);

    mgr.SetAllDirty();
    for (const CandidateList& list : mgr.GetCandidates())
        for (const Candidate& cand : list)
            EXPECT_TRUE(cand.m_bDirty);
}

// ---- Evaluation ---------------------------------------------------------------------------

TEST_F(CollisionMgr, RecordsBelowTheThresholdAreDropped)
{
    // Upper neighbours 0.04 apart, lower neighbours 0.05 apart (both exact in binary
    // section arithmetic: the facing faces stand at x = 0 and x = gap).
    SchemeCase c(std::vector<int>{});
    // The upper pair stands just below the threshold and the lower pair exactly on it: a distance
    // of 0.05 is still reported, 0.04 is not.
    BoxTooth(c, 13, QvPoint(-3.0, -1.0, -0.5), QvPoint(0.0, 1.0, 0.5));
    BoxTooth(c, 12, QvPoint(0.04, -1.0, -0.5), QvPoint(3.04, 1.0, 0.5));
    QvTooth* t43 = BoxTooth(c, 43, QvPoint(-3.0, -1.0, -3.5), QvPoint(0.0, 1.0, -2.5));
    QvTooth* t42 = BoxTooth(c, 42, QvPoint(0.05, -1.0, -3.5), QvPoint(3.05, 1.0, -2.5));
    GiveSteps(*c.scheme, 1);
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());

    std::vector<QvGapInfo*> first;
    // The first flag asks for neighbours in the same jaw, the second for opposing pairs.
    mgr.GetStepContacts(0, true, false, first);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->m_nKind, kQvGapKindGap);
    EXPECT_EQ(first[0]->m_dDistance, 0.05);
    EXPECT_TRUE(first[0]->IsPair(t43, t42));
    const CandidateList& list = mgr.GetCandidates()[0];
    // Clean and without a result means evaluated with nothing to report. The upper pair is
    // therefore not measured again at each query.
    EXPECT_FALSE(list[0].m_bDirty);
    EXPECT_EQ(list[0].GetResult(), nullptr);
    // The opposing pairs were not asked for.
    for (std::size_t i = 2; i < list.size(); ++i)
        EXPECT_TRUE(list[i].m_bDirty);

    // Asked again without changes: the same records, nothing evaluated (a tree placed
    // elsewhere meanwhile stays there).
    // The cache started empty: the scanned teeth's trees were built on the spot.
    QvOBBTree* tree = QvOBBTreeMgr::Instance()->FindTree(t42);
    ASSERT_NE(tree, nullptr);
    // The odd placement is a probe: an evaluation would set the tree to the tooth's placement at
    // the step and bring the x shift back from 50 to 0.
    tree->SetPlacement(Translation(50.0, 0.0, 0.0));
    std::vector<QvGapInfo*> second;
    mgr.GetStepContacts(0, true, false, second);
    // Compares the pointers, so records with equal values that were made anew would fail here.
    EXPECT_EQ(second, first);
    EXPECT_EQ(tree->GetPlacement()[0][3], 50.0);

    // Dirty again: evaluated again, at the step's placement.
    mgr.SetAllDirty();
    std::vector<QvGapInfo*> third;
    mgr.GetStepContacts(0, true, false, third);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0]->m_dDistance, 0.05);
    EXPECT_EQ(tree->GetPlacement()[0][3], 0.0);
}

TEST_F(CollisionMgr, EachQueryEvaluatesAndReportsOnlyItsKind)
{
    BiteCase b;
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(b.c.scheme.get());
    ASSERT_EQ(mgr.GetCandidates().size(), 1u);

    std::vector<QvGapInfo*> none;
    // With one list only step 0 exists. Steps on either side of it, and a query for neither kind,
    // add nothing.
    mgr.GetStepContacts(-1, true, true, none);
    mgr.GetStepContacts(1, true, true, none);
    mgr.GetStepContacts(0, false, false, none);
    EXPECT_TRUE(none.empty());

    std::vector<QvGapInfo*> occlusal;
    mgr.GetStepContacts(0, false, true, occlusal);
    // Four opposing pairs are evaluated, but 11 with 31 and 21 with 41 stand apart in x. Opposing
    // pairs that do not touch leave no record, not even a gap.
    ASSERT_EQ(occlusal.size(), 2u);
    EXPECT_TRUE(occlusal[0]->IsPair(b.t11, b.t41));
    EXPECT_TRUE(occlusal[1]->IsPair(b.t21, b.t31));
    for (const QvGapInfo* r : occlusal)
    {
        EXPECT_EQ(r->m_nKind, kQvGapKindContact);
        EXPECT_GE(r->m_dDistance, kQvContactMinDistance);
        EXPECT_LE(r->m_dDistance, 0.3);
    }
    // The neighbour pairs were left alone.
    EXPECT_TRUE(mgr.GetCandidates()[0][0].m_bDirty);
    EXPECT_TRUE(mgr.GetCandidates()[0][1].m_bDirty);

    std::vector<QvGapInfo*> adjacent;
    mgr.GetStepContacts(0, true, false, adjacent);
    ASSERT_EQ(adjacent.size(), 2u);
    EXPECT_TRUE(adjacent[0]->IsPair(b.t11, b.t21));
    EXPECT_NEAR(adjacent[0]->m_dDistance, 0.3, 1e-9);
    EXPECT_TRUE(adjacent[1]->IsPair(b.t41, b.t31));
    EXPECT_NEAR(adjacent[1]->m_dDistance, 0.9, 1e-9);
    for (const QvGapInfo* r : adjacent)
        EXPECT_EQ(r->m_nKind, kQvGapKindGap);

    std::vector<QvGapInfo*> all;
    mgr.GetStepContacts(0, true, true, all);
    // The full query follows the candidate list, same-jaw pairs first, whatever the order of the
    // earlier queries. The pointers are the same because nothing was dirty any more.
    EXPECT_EQ(all, (std::vector<QvGapInfo*>{adjacent[0], adjacent[1], occlusal[0], occlusal[1]}));

    std::vector<QvGapInfo*> of21;
    mgr.GetToothContacts(0, b.t21, of21);
    EXPECT_EQ(of21, (std::vector<QvGapInfo*>{adjacent[0], occlusal[1]}));
    std::vector<QvGapInfo*> outside;
    mgr.GetToothContacts(3, b.t21, outside);
    EXPECT_TRUE(outside.empty());
}

TEST_F(CollisionMgr, ExtractionPairsTheFormerNeighboursAndKeepsOtherResults)
{
    SchemeCase c(std::vector<int>{});
    // The gaps along x: 13 to 12 is 0.3, 12 to 11 is 0.3, and 42 to 41 is 0.5. The jaws stand 1.5
    // apart in z, so three records are expected and no contact.
    QvTooth* t13 = BoxTooth(c, 13, QvPoint(-6.6, -1.0, -0.5), QvPoint(-3.6, 1.0, 0.5));
    QvTooth* t12 = BoxTooth(c, 12, QvPoint(-3.3, -1.0, -0.5), QvPoint(-0.3, 1.0, 0.5));
    QvTooth* t11 = BoxTooth(c, 11, QvPoint(0.0, -1.0, -0.5), QvPoint(3.0, 1.0, 0.5));
    QvTooth* t42 = BoxTooth(c, 42, QvPoint(-3.0, -1.0, -3.0), QvPoint(0.0, 1.0, -2.0));
    QvTooth* t41 = BoxTooth(c, 41, QvPoint(0.5, -1.0, -3.0), QvPoint(3.5, 1.0, -2.0));
    GiveSteps(*c.scheme, 1);
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    std::vector<QvGapInfo*> before;
    mgr.GetStepContacts(0, true, true, before);
    ASSERT_EQ(before.size(), 3u);
    // A reference, so it shows what each later call does to the list of step 0.
    const CandidateList& list = mgr.GetCandidates()[0];
    const QvGapInfo* lowerGap = FindPair(list, t42, t41)->GetResult();
    ASSERT_NE(lowerGap, nullptr);
    EXPECT_NEAR(lowerGap->m_dDistance, 0.5, 1e-12);

    c.scheme->SetExtracted(t12, true);
    mgr.OnToothExtracted();
    // Left are 13 and 11 above and 42 and 41 below: one neighbour pair in each jaw and four
    // opposing pairs.
    EXPECT_EQ(list.size(), 1u + 1u + 2u * 2u);
    for (const Candidate& cand : list)
    {
        EXPECT_FALSE(cand.HasTooth(t12));
        // Only the new pair waits for evaluation; the rest keep what they had.
        EXPECT_EQ(cand.m_bDirty, cand.IsPair(t13, t11));
    }
    // New pairs go to the end and not to their place in arch order, which is why the lower gap is
    // reported before the new upper one below.
    EXPECT_EQ(list.back().m_pFirst, t13);
    EXPECT_EQ(list.back().m_pSecond, t11);
    EXPECT_EQ(FindPair(list, t42, t41)->GetResult(), lowerGap);

    std::vector<QvGapInfo*> after;
    mgr.GetStepContacts(0, true, false, after);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], lowerGap);
    EXPECT_TRUE(after[1]->IsPair(t13, t11));
    // 13 ends at x = -3.6 and 11 starts at 0, with the place of 12 empty in between.
    EXPECT_NEAR(after[1]->m_dDistance, 3.6, 1e-12);

    // Restored: the pairs of 12 come back dirty, the rest stay.
    c.scheme->SetExtracted(t12, false);
    mgr.OnToothRecovered();
    EXPECT_EQ(list.size(), 2u + 1u + 3u * 2u);
    // With 12 standing between them again, 13 and 11 are no longer neighbours, and their pair goes
    // together with its result.
    EXPECT_EQ(FindPair(list, t13, t11), nullptr);
    EXPECT_TRUE(FindPair(list, t12, t11)->m_bDirty);
    EXPECT_EQ(FindPair(list, t42, t41)->GetResult(), lowerGap);
}

// A virtual tooth at 22 whose own placement stretches it along x by 1.2 and moves it to
// x = 5; at step 0 it stands 0.2 from 21, at step 1 it bites 0.6 into it.
struct VirtualCase
{
    explicit VirtualCase(int grid = 6) : c(std::vector<int>{})
    {
        t21 = c.AddTooth(21, 0.0);
        qvcontacttest::FillGridBox(*t21, QvPoint(0.3, -1.0, -0.5), QvPoint(3.3, 1.0, 0.5), grid);
        QvMatrix own = Translation(5.0, 0.0, 0.0);
        // Scales x before the shift: local -1.5 goes to -1.8 and then to 3.2. The step moves it on
        // to 3.5 at step 0 and to 2.7 at step 1, against the end of 21 at 3.3, hence 0.2 apart and
        // 0.6 deep.
        own[0][0] = 1.2;
        v = c.AddVirtualTooth(22, own);
        qvcontacttest::FillGridBox(*v, QvPoint(-1.5, -0.9, -0.4), QvPoint(1.5, 0.9, 0.4), grid);
        v->m_nKind = 2;
        (void)c.scheme->InsertTreatStep(t21, 0, kQvStepInitial, Identity());
        (void)c.scheme->InsertTreatStep(t21, 1, kQvStepFinal, Identity());
        (void)c.scheme->InsertTreatStep(v, 0, kQvStepInitial, Translation(0.3, 0.0, 0.0));
        (void)c.scheme->InsertTreatStep(v, 1, kQvStepFinal, Translation(-0.5, 0.0, 0.0));
        // Bound last, once the teeth and both steps are in place, as the lists are derived from
        // the scheme at this point.
        mgr.SetScheme(c.scheme.get());
    }
    SchemeCase c;
    QvTooth* t21;
    QvVirtualTooth* v;
    // Declared after the case, so it is destroyed before the scheme it is bound to.
    QvCollisionDetectMgr mgr;
};

// Holds copies of what placing a mesh alters: the vertex positions, the face normals and the
// bounding box. A test takes one beforehand and compares the mesh with it afterwards.
struct MeshState
{
    explicit MeshState(const QvMesh& mesh)
        : points(Positions(mesh)), lo(mesh.m_bbox.m_minPoint), hi(mesh.m_bbox.m_maxPoint)
    {
        for (const QvFace& f : mesh.m_faces)
            normals.push_back(f.m_normal);
    }
    bool Same(const QvMesh& mesh) const
    {
        const MeshState now(mesh);
        bool same = SamePositions(points, now.points) && normals.size() == now.normals.size();
        // The loop condition includes the flag, so with different numbers of normals it does not
        // run and no index goes past the shorter list. Values are compared exactly, so rounding
        // left by moving a mesh there and back would show.
        for (std::size_t i = 0; same && i < normals.size(); ++i)
            for (int k = 0; k < 3; ++k)
                same = same && normals[i][k] == now.normals[i][k];
        for (int k = 0; k < 3; ++k)
            same = same && lo[k] == now.lo[k] && hi[k] == now.hi[k];
        return same;
    }
    std::vector<QvPoint> points;
    std::vector<QvVector> normals;
    QvPoint lo, hi;
};

TEST_F(CollisionMgr, VirtualToothIsPlacedForTheTestAndPutBackExactly)
{
    VirtualCase k;
    const MeshState before(*k.v);

    // No tree of the virtual tooth in the cache: none is left there afterwards.
    std::vector<QvGapInfo*> gap;
    k.mgr.GetStepContacts(0, true, false, gap);
    ASSERT_EQ(gap.size(), 1u);
    EXPECT_EQ(gap[0]->m_nKind, kQvGapKindGap);
    EXPECT_TRUE(gap[0]->IsPair(k.t21, k.v));
    EXPECT_NEAR(gap[0]->m_dDistance, 0.2, 1e-9);
    // The midpoint between the end of 21 at 3.3 and the placed virtual tooth at 3.5.
    EXPECT_NEAR(gap[0]->m_point[0], 3.4, 1e-9);
    EXPECT_TRUE(before.Same(*k.v));
    EXPECT_EQ(QvOBBTreeMgr::Instance()->FindTree(k.v), nullptr);

    // A tree the case built for it stays, and still fits the mesh it was built on.
    QvOBBTreeMgr::Instance()->AddMesh(k.v);
    QvOBBTree* cached = QvOBBTreeMgr::Instance()->FindTree(k.v);
    // Taken by value before the evaluation, so later changes to the tree cannot reach it.
    const QvOBB box = cached->GetPlacedBox(cached->GetRoot());
    std::vector<QvGapInfo*> bite;
    k.mgr.GetStepContacts(1, true, false, bite);
    ASSERT_EQ(bite.size(), 1u);
    EXPECT_EQ(bite[0]->m_nKind, kQvGapKindContact);
    EXPECT_TRUE(bite[0]->IsPair(k.t21, k.v));
    EXPECT_GE(bite[0]->m_dDistance, 0.3);
    EXPECT_LE(bite[0]->m_dDistance, 0.7);
    // Contact points are where the teeth stood for the test.
    EXPECT_GE(bite[0]->m_point[0], 2.6);
    // The teeth overlap from x = 2.7 to 3.3, and the bounds allow 0.1 on either side. In the
    // virtual tooth's own coordinates the point would lie far from here.
    EXPECT_LE(bite[0]->m_point[0], 3.4);
    EXPECT_TRUE(before.Same(*k.v));
    ASSERT_EQ(QvOBBTreeMgr::Instance()->FindTree(k.v), cached);
    const QvOBB after = cached->GetPlacedBox(cached->GetRoot());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(after.m_frame.m_centre[i], box.m_frame.m_centre[i]);
        EXPECT_EQ(after.m_halfSize[i], box.m_halfSize[i]);
    }
    // Built from the mesh as it stands now. Equal half sizes show that the kept tree and the mesh
    // still belong together.
    const QvOBBTree fresh(k.v);
    const QvOBB rebuilt = fresh.GetPlacedBox(fresh.GetRoot());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rebuilt.m_halfSize[i], box.m_halfSize[i]);

    // Evaluated over and over, the mesh does not drift.
    for (int round = 0; round < 6; ++round)
    {
        // Without this the pair would be evaluated once for each step and then answered from its
        // result, and the mesh would not be moved again.
        k.mgr.SetAllDirty();
        std::vector<QvGapInfo*> out;
        k.mgr.GetStepContacts(round % 2, true, false, out);
    }
    EXPECT_TRUE(before.Same(*k.v));
}

TEST_F(CollisionMgr, FailedAllocationLeavesNoMeshMovedAndTheCandidateDirty)
{
    // A coarser grid than the default 6, since the whole evaluation is repeated once for each
    // failure tried.
    VirtualCase k(3);
    const MeshState before(*k.v);
    for (int step = 0; step < 2; ++step)
    {
        SCOPED_TRACE(step);
        // Full evaluations, the second to count the allocations once the cache holds
        // the scanned tooth's tree, and to have an old result.
        std::vector<QvGapInfo*> out;
        k.mgr.SetAllDirty();
        k.mgr.GetToothContacts(step, k.v, out);
        k.mgr.SetAllDirty();
        out.clear();
        // Counted on the second evaluation only, because the first also builds and caches the tree
        // of 21 and would give too high a number.
        const long long start = g_allocations.load();
        k.mgr.GetToothContacts(step, k.v, out);
        const long long count = g_allocations.load() - start;
        ASSERT_EQ(out.size(), 1u);
        const Candidate& cand = k.mgr.GetCandidates()[static_cast<std::size_t>(step)][0];
        const QvGapInfo* old = cand.GetResult();

        // Fail each allocation in turn (every one while there are few).
        const long long stride = std::max<long long>(1, count / 150);
        int failures = 0;
        // Has no end condition of its own. It ends with the first n that lets the whole evaluation
        // through, because then nothing is thrown.
        for (long long n = 0;; n += stride)
        {
            k.mgr.SetAllDirty();
            out.clear();
            bool thrown = false;
            g_allocationsBeforeFailure.store(n);
            try
            {
                k.mgr.GetToothContacts(step, k.v, out);
            }
            catch (const std::bad_alloc&)
            {
                thrown = true;
            }
            // A run that got through leaves the countdown armed, and the checks that follow may
            // allocate themselves. It has to be disarmed before they run.
            g_allocationsBeforeFailure.store(-1);
            ASSERT_TRUE(before.Same(*k.v)) << "failing allocation " << n;
            ASSERT_EQ(QvOBBTreeMgr::Instance()->FindTree(k.v), nullptr);
            // The mesh and the cache are checked after the successful run too. The dirty flag and
            // the old result below are expected only after a failure.
            if (!thrown)
                break;
            ++failures;
            EXPECT_TRUE(cand.m_bDirty);
            // The old record must stay in place until a new one is complete. This also keeps the
            // pointer valid for all the failing runs.
            EXPECT_EQ(cand.GetResult(), old);
        }
        // Had no allocation failed, the loop would have ended at once without testing anything.
        EXPECT_GT(failures, 0);
    }
}

TEST_F(CollisionMgr, SchemeCopiesCarryTheirOwnListsAndResults)
{
    BiteCase b;
    QvVirtualTooth* v = b.c.AddVirtualTooth(22, Identity());
    FillBox(*v, QvPoint(10.0, -1.0, -0.5), QvPoint(13.0, 1.0, 0.5));
    v->m_nKind = 2;
    (void)b.c.scheme->InsertTreatStep(v, 0, kQvStepInitial, Identity());

    QvCollisionDetectMgr& mgr = QvGetCollisionDetectMgr(*b.c.scheme);
    EXPECT_EQ(&QvGetCollisionDetectMgr(*b.c.scheme), &mgr);
    // Asking for the manager creates it within the scheme but does not bind it, so SetScheme is
    // still needed before any query.
    EXPECT_EQ(mgr.GetScheme(), nullptr);
    mgr.SetScheme(b.c.scheme.get());
    std::vector<QvGapInfo*> out;
    mgr.GetStepContacts(0, true, true, out);
    // Three neighbour gaps, 11 to 21, 21 to 22 and 41 to 31, and the two bites of the base case.
    ASSERT_EQ(out.size(), 5u);

    // Copying a candidate copies its result.
    const Candidate& source = mgr.GetCandidates()[0][0];
    ASSERT_NE(source.GetResult(), nullptr);
    Candidate copied(source);
    EXPECT_NE(copied.GetResult(), source.GetResult());
    EXPECT_EQ(copied.GetResult()->m_dDistance, source.GetResult()->m_dDistance);
    // Starts with another step and no teeth, so that the checks below can only pass if the
    // assignment replaced everything.
    Candidate assigned(5, nullptr, nullptr);
    assigned = copied;
    EXPECT_EQ(assigned.m_nStep, 0);
    EXPECT_NE(assigned.GetResult(), copied.GetResult());
    // Named in the reverse of arch order on purpose, as a pair matches either way round.
    EXPECT_TRUE(assigned.IsPair(b.t21, b.t11));

    QvScheme copy;
    copy.CopyFrom(*b.c.scheme, true);
    auto* cloned = dynamic_cast<QvCollisionDetectMgr*>(copy.GetCollisionStore());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(&QvGetCollisionDetectMgr(copy), cloned);
    EXPECT_EQ(cloned->GetScheme(), &copy);
    ASSERT_EQ(copy.GetVirtualTeeth().size(), 1u);
    QvToothBase* clone = copy.GetVirtualTeeth()[0];
    ASSERT_NE(clone, v);

    const CandidateList& from = mgr.GetCandidates()[0];
    const CandidateList& to = cloned->GetCandidates()[0];
    ASSERT_EQ(from.size(), to.size());
    for (std::size_t i = 0; i < from.size(); ++i)
    {
        // Scanned teeth are shared between the scheme and its copy, while virtual teeth are
        // cloned. Candidates with the virtual tooth must therefore point to the clone. They are
        // marked dirty but keep a copy of the old result until they are evaluated again.
        const bool moved = from[i].HasTooth(v);
        EXPECT_EQ(to[i].HasTooth(clone), moved);
        EXPECT_FALSE(to[i].HasTooth(v));
        EXPECT_EQ(to[i].m_bDirty, moved || from[i].m_bDirty);
        if (!moved)
        {
            EXPECT_TRUE(to[i].IsPair(from[i].m_pFirst, from[i].m_pSecond));
        }
        ASSERT_EQ(to[i].GetResult() != nullptr, from[i].GetResult() != nullptr);
        if (from[i].GetResult())
        {
            EXPECT_NE(to[i].GetResult(), from[i].GetResult());
            EXPECT_EQ(to[i].GetResult()->m_dDistance, from[i].GetResult()->m_dDistance);
        }
    }

    // The scheme's own clearing empties its lists.
    b.c.scheme->Clear(false);
    // The manager itself outlives the clearing, so the reference taken above can still be used.
    EXPECT_TRUE(mgr.GetCandidates().empty());
}

// ---- Operations only editors of tooth sets call ---------------------------------------------

TEST_F(CollisionMgr, ToothChangesRederiveThePairsWhenTheyMatter)
{
    SchemeCase c({17, 16, 15, 14, 46});
    GiveSteps(*c.scheme, 2);
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    MarkClean(mgr);

    // A deciduous tooth arrives over its successor 15.
    QvTooth* t55 = c.AddTooth(55, 6.0);
    (void)c.scheme->InsertTreatStep(t55, 0, kQvStepInitial, Identity());
    // 55 takes the place of 15, so 16-15, 15-14 and 15-46 go and 16-55, 55-14 and 55-46 come.
    // Pairs without 15 stay as they are, with their clean flags.
    mgr.OnToothChanged(t55, false);
    for (const CandidateList& list : mgr.GetCandidates())
    {
        // The survivors in their order, then the new pairs.
        EXPECT_EQ(Numbers(list), (std::vector<std::pair<int, int>>{{17, 16}, {17, 46}, {16, 46}, {14, 46},
                                                                   {16, 55}, {55, 14}, {55, 46}}));
        EXPECT_FALSE(FindPair(list, c.Tooth(17), c.Tooth(16))->m_bDirty);
        EXPECT_TRUE(FindPair(list, c.Tooth(16), t55)->m_bDirty);
    }

    // A virtual tooth over no present tooth of its numbers changes nothing.
    QvVirtualTooth* far = c.AddVirtualTooth(18, Identity());
    far->m_nKind = 2;
    const auto unchanged = Numbers(mgr.GetCandidates()[0]);
    mgr.OnToothChanged(far, false);
    EXPECT_EQ(Numbers(mgr.GetCandidates()[0]), unchanged);

    // One of mode 1 over the present 16 replaces it.
    QvVirtualTooth* v = c.AddVirtualTooth(16, Identity());
    v->m_nKind = 1;
    mgr.OnToothChanged(v, false);
    // A second manager bound now derives its lists from scratch and serves as the reference. The
    // comparison ignores order, because the updated lists carry their new pairs at the end.
    QvCollisionDetectMgr fresh;
    fresh.SetScheme(c.scheme.get());
    for (std::size_t s = 0; s < 2; ++s)
        EXPECT_EQ(Unordered(mgr.GetCandidates()[s]), Unordered(fresh.GetCandidates()[s]));
}

TEST_F(CollisionMgr, AddingAVirtualToothSplicesItIntoEveryList)
{
    SchemeCase c({17, 16, 15, 46, 47});
    c.scheme->SetExtracted(c.Tooth(16), true);
    GiveSteps(*c.scheme, 5);
    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    MarkClean(mgr);

    QvVirtualTooth* v = c.AddVirtualTooth(16, Identity());
    v->m_nKind = 2;
    // Lists 0 to 2 keep 17-15 as neighbours. From list 3 on that pair gives way to 17-16 and
    // 16-15, and 16 meets both lower teeth.
    v->m_nStartStep = 3;
    mgr.AddVirtualTooth(c.Tooth(17)); // not a virtual tooth: nothing
    mgr.AddVirtualTooth(v);
    QvCollisionDetectMgr fresh;
    fresh.SetScheme(c.scheme.get());
    for (std::size_t s = 0; s < 5; ++s)
    {
        SCOPED_TRACE(s);
        const CandidateList& list = mgr.GetCandidates()[s];
        EXPECT_EQ(Unordered(list), Unordered(fresh.GetCandidates()[s]));
        // The sets compared above would hide a pair entered twice, but the sizes show it.
        EXPECT_EQ(list.size(), fresh.GetCandidates()[s].size());
        EXPECT_EQ(FindPair(list, c.Tooth(17), c.Tooth(15)) != nullptr, s < 3);
        for (const Candidate& cand : list)
            EXPECT_EQ(cand.m_bDirty, cand.HasTooth(v));
    }
}

TEST_F(CollisionMgr, AttachmentsMeetTheTeethOfTheOtherJaw)
{
    QvEnsureSchemeFileLink();
    // A standard attachment on 11 reaching 0.2 into 41; a lingual button that would
    // reach as deep, but is not of the standard kinds. Turned a little, so that no grid
    // line of one lies on a grid line of the other (the inside test casts along them).
    QvAttachGeoStd standard;
    qvcontacttest::FillGridBox(standard, QvPoint(-0.5, -0.5, -1.3), QvPoint(0.5, 0.5, 0.0), 4);
    QvAttachGeoLingualButton button;
    FillBox(button, QvPoint(-0.5, -0.5, -1.3), QvPoint(0.5, 0.5, 0.0));
    SchemeCase c(std::vector<int>{});
    QvTooth* t11 = BoxTooth(c, 11, QvPoint(-3.0, -1.0, -0.5), QvPoint(0.0, 1.0, 0.5));
    QvTooth* t41 = GridTooth(c, 41, QvPoint(-3.0, -1.0, -2.5), QvPoint(0.0, 1.0, -1.5));
    BoxTooth(c, 21, QvPoint(0.5, -1.0, -0.5), QvPoint(3.5, 1.0, 0.5));
    GiveSteps(*c.scheme, 2);
    auto* attachment = new QvAttachment(&standard);
    attachment->m_pTooth = t11;
    // The shape reaches from z = -1.3 to 0 and is set 0.4 lower, so its tip stands at -1.7, 0.2
    // below the top of 41 at -1.5.
    attachment->m_matrix = qvtest::Rigid(QvVector(0.0, 0.0, 1.0), 0.2, QvVector(-1.4, 0.05, -0.4));
    attachment->m_nFirstStep = 0;
    attachment->m_nLastStep = 0;
    c.scheme->AddAttachment(t11, attachment);
    auto* other = new QvAttachment(&button);
    other->m_pTooth = t11;
    other->m_matrix = Translation(-1.5, 0.0, -0.4);
    other->m_nFirstStep = 0;
    other->m_nLastStep = 1;
    c.scheme->AddAttachment(t11, other);

    QvCollisionDetectMgr mgr;
    mgr.SetScheme(c.scheme.get());
    mgr.BuildAttCandidates();
    ASSERT_EQ(mgr.GetAttCandidates().size(), 2u);
    // One standard attachment at step 0 and one opposing tooth make one candidate. The button is
    // placed at both steps and still adds none, so list 1 is empty.
    ASSERT_EQ(mgr.GetAttCandidates()[0].size(), 1u);
    EXPECT_TRUE(mgr.GetAttCandidates()[1].empty());
    const AttCandidate& cand = mgr.GetAttCandidates()[0][0];
    EXPECT_EQ(cand.m_pTooth, t41);
    EXPECT_EQ(cand.m_pAttachment, attachment);

    std::vector<QvGapInfo*> out;
    mgr.GetStepAttContacts(2, out);
    EXPECT_TRUE(out.empty());
    mgr.GetStepAttContacts(0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->m_nKind, kQvGapKindContact);
    EXPECT_NEAR(out[0]->m_dDistance, 0.2, 0.1);
    // The record names the attachment's shape and the tooth it met; only the tooth is one.
    EXPECT_EQ(out[0]->GetMesh(0), &standard);
    EXPECT_EQ(out[0]->GetMesh(1), t41);
    EXPECT_EQ(out[0]->GetTooth(0), nullptr);
    EXPECT_EQ(out[0]->GetTooth(1), t41);
    // The other side of the record is an attachment shape, so there is no second tooth to return.
    EXPECT_EQ(out[0]->GetOtherTooth(t41), nullptr);
    EXPECT_TRUE(out[0]->HasTooth(t41));
    EXPECT_FALSE(cand.m_bDirty);
    std::vector<QvGapInfo*> again;
    mgr.GetStepAttContacts(0, again);
    EXPECT_EQ(again, out);

    // Copies carry their own result; rebuilding starts over.
    AttCandidate copied(cand);
    ASSERT_NE(copied.GetResult(), nullptr);
    EXPECT_NE(copied.GetResult(), cand.GetResult());
    mgr.BuildAttCandidates();
    // Fetched from the manager again, because the earlier reference led into the list that has
    // just been rebuilt.
    EXPECT_TRUE(mgr.GetAttCandidates()[0][0].m_bDirty);
    // Lets go of the scheme while the manager and the copied candidate still exist, so their
    // destructors run after it.
    c.scheme.reset();
}

} // namespace
