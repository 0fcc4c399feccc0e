// SPDX-License-Identifier: GPL-3.0-or-later
// Re-stepping the pontics when a revision ends: which pontics are re-stepped, the new
// run of steps, the steps after the final one left in place, and the placement between
// the neighbours.
//
// An upper arch of boxes along x: 13 and 23 outside, 12 and 22 beside the pontic 11 at
// the origin, with gaps of 0.3. Real teeth move over steps 0 to 3 (final at 3) with
// over-correction steps at 4 and 5; the pontic has its own run with a final step at 2
// and an over-correction step at 5.
#include <gtest/gtest.h>

#include <memory>

#include "SchemeFixtures.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/scheme/QvRestepVirtualTeeth.h"

namespace {

using namespace qvschemetest;

// A closed box of 12 triangles, each side split in two, wound outwards.
void FillBox(QvMesh& mesh, const QvPoint& lo, const QvPoint& hi)
{
    std::vector<QvPoint> soup;
    for (int a = 0; a < 3; ++a)
    {
        const int b = (a + 1) % 3;
        const int c = (a + 2) % 3;
        for (const bool top : {false, true})
        {
            QvPoint p[2][2];
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                {
                    p[i][j][a] = top ? hi[a] : lo[a];
                    p[i][j][b] = i ? hi[b] : lo[b];
                    p[i][j][c] = j ? hi[c] : lo[c];
                }
            if (top)
                soup.insert(soup.end(), {p[0][0], p[1][0], p[1][1], p[0][0], p[1][1], p[0][1]});
            else
                soup.insert(soup.end(), {p[0][0], p[1][1], p[1][0], p[0][0], p[0][1], p[1][1]});
        }
    }
    ASSERT_TRUE(mesh.BuildFromTriangleSoup(soup));
    mesh.UpdateBBox();
}

class RestepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QvOBBTreeMgr::Instance()->Clear();
        c = std::make_unique<SchemeCase>(std::vector<int>{});
        for (const auto& [fdi, x0, x1] : {std::tuple{13, -19.7, -12.3}, std::tuple{12, -11.7, -4.3},
                                          std::tuple{22, 4.3, 11.7}, std::tuple{23, 12.3, 19.7}})
        {
            QvTooth* tooth = c->AddTooth(fdi, 0);
            FillBox(*tooth, QvPoint(x0, -5, -5), QvPoint(x1, 5, 5));
            tooth->SetFrame(QvFrame(QvPoint((x0 + x1) / 2, 0, 0), QvVector(1, 0, 0), QvVector(0, 1, 0)));
            c->scheme->InsertTreatStep(tooth, 0, kQvStepInitial, Identity());
            for (int s = 1; s < 3; ++s)
                c->scheme->InsertTreatStep(tooth, s, kQvStepMoving, Identity());
            c->scheme->InsertTreatStep(tooth, 3, kQvStepFinal, Identity());
            c->scheme->InsertTreatStep(tooth, 4, kQvStepMoving, Identity());
            c->scheme->InsertTreatStep(tooth, 5, kQvStepOverCorrectionEnd, Identity());
        }
        pontic = c->AddVirtualTooth(11, Identity());
        FillBox(*pontic, QvPoint(-4, -3, -3), QvPoint(4, 3, 3));
        pontic->SetFrame(QvFrame(QvPoint(0, 0, 0), QvVector(1, 0, 0), QvVector(0, 1, 0)));
        c->scheme->InsertTreatStep(pontic, 0, kQvStepInitial, Identity());
        c->scheme->InsertTreatStep(pontic, 1, kQvStepMoving, Translation(0, 0, 0.1));
        c->scheme->InsertTreatStep(pontic, 2, kQvStepFinal, Translation(0, 0, 0.2));
        c->scheme->InsertTreatStep(pontic, 5, kQvStepOverCorrectionEnd, Translation(0, 0, 0.3));
        before = StepsOf(*c->scheme, pontic);
    }
    void TearDown() override
    {
        c.reset();
        QvOBBTreeMgr::Instance()->Clear();
    }

    // The tooth's placement now, as the revision backs it up when the tooth is chosen.
    QvMatrix Backup(int fdi, int step) const
    {
        return c->scheme->FindStep(step, c->Tooth(fdi))->GetJawRelativeMatrix();
    }
    void Move(int fdi, int step, const QvMatrix& m) { c->scheme->GetTreatStep(step, c->Tooth(fdi))->SetMatrix(m); }

    std::unique_ptr<SchemeCase> c;
    QvVirtualTooth* pontic = nullptr;
    std::vector<std::pair<int, int>> before;
};

TEST_F(RestepTest, AMovedChainNeighbourGivesThePonticAFreshRunAndKeepsItsLaterSteps)
{
    ASSERT_EQ(c->scheme->GetJawLastStep(true), 3);
    QvPlacementBackups backups{{c->Tooth(22), Backup(22, 3)}};
    Move(22, 3, Translation(0.5, 0, 0)); // the gap on that side closes to -0.2
    ASSERT_TRUE(QvVirtualToothNeighbourMoved(*c->scheme, pontic, 3, backups));

    QvRestepVirtualTeeth(*c->scheme, backups);

    EXPECT_TRUE(Consistent(*c->scheme));
    const std::vector<std::pair<int, int>> expected{{0, kQvStepInitial},
                                                    {1, kQvStepMoving},
                                                    {2, kQvStepMoving},
                                                    {3, kQvStepFinal},
                                                    {5, kQvStepOverCorrectionEnd}};
    EXPECT_EQ(StepsOf(*c->scheme, pontic), expected);
    // The over-correction step is the old one, untouched.
    EXPECT_TRUE(Near(c->scheme->GetTreatStep(5, pontic)->m_matrix, Translation(0, 0, 0.3), 0.0));
    // Where the neighbours stand as at the start the new steps stay unmoved; at the
    // final step the pontic follows the moved neighbour.
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE(Near(c->scheme->GetTreatStep(s, pontic)->m_matrix, Identity(), 0.0)) << s;
    const QvMatrix& moved = c->scheme->GetTreatStep(3, pontic)->m_matrix;
    EXPECT_TRUE(IsFinite(moved));
    EXPECT_GT(MaxDifference(moved, Identity()), 1e-3);
    // The real teeth keep their steps.
    EXPECT_EQ(StepsOf(*c->scheme, c->Tooth(12)).size(), 6u);
}

TEST_F(RestepTest, NothingChangesWithoutAChosenAndMovedChainNeighbour)
{
    struct Case
    {
        const char* name;
        int chosen;   // 0: none
        bool moved;
    };
    const Case cases[] = {
        {"no tooth chosen, a neighbour moved", 0, true},
        {"a neighbour chosen, not moved", 12, false},
        {"a tooth off the pontic's chain place chosen and moved", 13, true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        const int fdi = k.chosen ? k.chosen : 12;
        QvPlacementBackups backups;
        if (k.chosen)
            backups[c->Tooth(fdi)] = Backup(fdi, 3);
        if (k.moved)
            Move(fdi, 3, Translation(0.5, 0, 0));
        EXPECT_FALSE(QvVirtualToothNeighbourMoved(*c->scheme, pontic, 3, backups));
        QvRestepVirtualTeeth(*c->scheme, backups);
        EXPECT_EQ(StepsOf(*c->scheme, pontic), before);
        EXPECT_TRUE(Near(c->scheme->GetTreatStep(2, pontic)->m_matrix, Translation(0, 0, 0.2), 0.0));
    }
}

TEST_F(RestepTest, AnExtractedNeighbourLeavesTheChainSoTheNextToothJudges)
{
    // 12 extracted: the pontic's neighbour on that side is 13.
    c->Tooth(12)->SetState(kQvToothExtracted);
    QvPlacementBackups backups{{c->Tooth(13), Backup(13, 3)}};
    Move(13, 3, Translation(0.5, 0, 0));
    EXPECT_TRUE(QvVirtualToothNeighbourMoved(*c->scheme, pontic, 3, backups));
    EXPECT_FALSE(QvVirtualToothNeighbourMoved(*c->scheme, nullptr, 3, backups));
}

// A pontic standing 1 mm above its neighbours' midpoint: the target design keeps that
// millimetre when a neighbour moves, a revision centres the pontic between them again.
TEST_F(RestepTest, TheTargetDesignKeepsThePonticsHeightAndARevisionCentresIt)
{
    struct Case
    {
        const char* name;
        QvRestepOptions options;
        double height;
    };
    const Case cases[] = {
        {"target design", {.keepKindOne = true, .keepOffsets = true}, 1.0},
        {"revision", {}, 0.0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        pontic->m_matrix = Translation(0, 0, 1);
        std::vector<QvToothBase*> triple(3, nullptr);
        double measured[2] = {0.0, 0.0};
        c->scheme->FindVirtualToothNeighbours(pontic, triple, measured);
        ASSERT_EQ(triple[1], pontic);
        ASSERT_NEAR(measured[0], 1.0, 1e-9);
        ASSERT_NEAR(measured[1], 0.0, 1e-9);

        QvPlacementBackups backups{{c->Tooth(22), Backup(22, 3)}};
        Move(22, 3, Translation(0.5, 0, 0));
        QvRestepVirtualTeeth(*c->scheme, backups, k.options);

        const QvTreatStep* moved = c->scheme->GetTreatStep(3, pontic);
        ASSERT_NE(moved, nullptr);
        ASSERT_GT(MaxDifference(moved->m_matrix, Identity()), 1e-3) << "the pontic followed its neighbour";
        const QvPoint centre = moved->m_matrix * (pontic->m_matrix * pontic->GetFrame()->m_centre);
        EXPECT_NEAR(centre[2], k.height, 1e-9);
        EXPECT_NEAR(centre[1], 0.0, 1e-9);
        // Midway between 12 and the moved 22 along the arch.
        EXPECT_NEAR(centre[0], 0.25, 1e-6);
    }
}

TEST(RestepLowerTest, ALowerPonticEndsAtTheLowerFinalStepWithABiteStepAtTheLast)
{
    QvOBBTreeMgr::Instance()->Clear();
    SchemeCase c(std::vector<int>{});
    QvScheme& scheme = *c.scheme;
    // The upper jaw runs to 3; the lower one ends at 2 and bites at 3.
    QvTooth* upper = c.AddTooth(11, 0);
    FillBox(*upper, QvPoint(-4, -5, 20), QvPoint(4, 5, 30));
    for (int s = 0; s <= 3; ++s)
        scheme.InsertTreatStep(upper, s, s == 0 ? kQvStepInitial : s == 3 ? kQvStepFinal : kQvStepMoving, Identity());
    for (const auto& [fdi, x0, x1] : {std::tuple{42, -11.7, -4.3}, std::tuple{32, 4.3, 11.7}})
    {
        QvTooth* tooth = c.AddTooth(fdi, 0);
        FillBox(*tooth, QvPoint(x0, -5, -5), QvPoint(x1, 5, 5));
        tooth->SetFrame(QvFrame(QvPoint((x0 + x1) / 2, 0, 0), QvVector(1, 0, 0), QvVector(0, -1, 0)));
        scheme.InsertTreatStep(tooth, 0, kQvStepInitial, Identity());
        scheme.InsertTreatStep(tooth, 1, kQvStepMoving, Identity());
        scheme.InsertTreatStep(tooth, 2, kQvStepFinal, Identity());
    }
    QvVirtualTooth* pontic = c.AddVirtualTooth(41, Identity());
    FillBox(*pontic, QvPoint(-4, -3, -3), QvPoint(4, 3, 3));
    pontic->SetFrame(QvFrame(QvPoint(0, 0, 0), QvVector(1, 0, 0), QvVector(0, -1, 0)));
    scheme.InsertTreatStep(pontic, 0, kQvStepInitial, Identity());
    scheme.InsertTreatStep(pontic, 2, kQvStepFinal, Identity());
    scheme.GetStepList(3)->m_bBite = true;
    scheme.AddBiteSteps();
    ASSERT_EQ(scheme.GetJawLastStep(false), 3);
    ASSERT_EQ(scheme.GetLowerJawFinalStep(), 2);
    ASSERT_NE(scheme.GetTreatStep(3, pontic), nullptr);

    QvToothBase* neighbour = c.Tooth(42);
    const QvPlacementBackups backups{{neighbour, scheme.FindStep(3, neighbour)->GetJawRelativeMatrix()}};
    scheme.GetTreatStep(3, neighbour)->SetMatrix(Translation(0.5, 0, 0));
    QvRestepVirtualTeeth(scheme, backups);

    EXPECT_TRUE(Consistent(scheme));
    const std::vector<std::pair<int, int>> expected{
        {0, kQvStepInitial}, {1, kQvStepMoving}, {2, kQvStepFinal}, {3, kQvStepBite}};
    EXPECT_EQ(StepsOf(scheme, pontic), expected);
    QvOBBTreeMgr::Instance()->Clear();
}

} // namespace
