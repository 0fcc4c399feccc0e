// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay cache's reference geometry, screen texts and arch widths on the demo
// case, the pipe line's tube and buffers, and the point marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/measure/QvDentalMeasure.h"
#include "core/model/QvImage.h"
#include "core/model/QvJawRef.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/render/QvVBOHandle.h"
#include "core/render/aux/QvAuxLine.h"
#include "core/render/aux/QvAuxMarker.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxPipeLine.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/render/aux/tests/AuxFixture.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvScheme.h"
#include "testing/CommaLocale.h"

using namespace aux_test;

namespace
{

// The tests switch overlays on and off through the shared cache instance, then read the result
// back from the cache's own pointers and from the lists of objects and textures registered in aux.
// Set-up lends the cache the demo's model and font path, and tear-down takes them back, because
// the instance is shared between tests. Overlays taken from the scheme also need m_pScheme, which
// a test sets before its Show calls. The last two tests leave the cache aside and work on a pipe
// line and a marker of their own.
class RefOverlayTest : public AuxFixture
{
protected:
    void SetUp() override
    {
        AuxFixture::SetUp();
        // A fatal failure inside a helper only leaves the helper. The wrapper stops set-up here
        // too, so the lines below don't use a half-built demo.
        ASSERT_NO_FATAL_FAILURE(BuildSmallDemo(demo));
        StartAux(200, 200);
        cache = &QvCacheStuff::Instance();
        // The cache gets a plain pointer while the demo keeps the model, so TearDown has to null
        // it before the demo goes away with the fixture.
        cache->m_pModel = demo.model.get();
        cache->m_fontPath = RIVELA_FONT_PATH;
    }
    void TearDown() override
    {
        // Clear takes the overlays out of the aux lists, so it runs before the base tear-down. It
        // leaves the model and the font path as they are, which is why both are reset by hand.
        cache->Clear();
        cache->m_pModel = nullptr;
        cache->m_fontPath.clear();
        AuxFixture::TearDown();
    }

    // Looks in both lists, as textures are kept apart from the other objects. Only addresses are
    // compared and obj is not read through, so null simply gives false.
    bool Registered(const QvAuxObject* obj) const
    {
        const auto& set = aux->GetObjects();
        const auto& tex = aux->GetTextures();
        return std::any_of(set.begin(), set.end(), [&](const QvAuxObject* o) { return o == obj; }) ||
               std::find(tex.begin(), tex.end(), obj) != tex.end();
    }
    // Counts objects whose dynamic type is T or derived from it. Textures are in the other list
    // and are not counted.
    template <typename T> int CountRegistered() const
    {
        int n = 0;
        for (const QvAuxObject* obj : aux->GetObjects())
            n += dynamic_cast<const T*>(obj) != nullptr;
        return n;
    }

    // Destroyed with the fixture, after TearDown, so the pointers lent to the cache stay valid
    // until they are taken back.
    qvtest::DemoCase demo;
    QvCacheStuff* cache = nullptr;
};

TEST_F(RefOverlayTest, PlanesAndArchFormsOfTheCaseAndItsScheme)
{
    QvJawRef* ref = demo.model->GetJawRef();
    ASSERT_NE(ref, nullptr);
    // The demo has a mid-sagittal plane only.
    cache->ShowBackPlane(true);
    EXPECT_EQ(cache->m_pBackPlane, nullptr);
    cache->ShowMidPlane(true);
    ASSERT_NE(cache->m_pMidPlane, nullptr);
    EXPECT_TRUE(Registered(cache->m_pMidPlane));
    EXPECT_EQ(Rgb(cache->m_pMidPlane->m_clr), Rgb(QvColor(100, 200, 100)));
    QvFrame mid;
    double size = 0.0;
    ASSERT_TRUE(ref->GetMiddlePlane(mid, size));
    // Corner 2 is reached from the centre by going size along both dirX and dirY, so size is half
    // an edge, not a whole one.
    EXPECT_LT(cache->m_pMidPlane->m_corners[2].Distance(mid.m_centre + (mid.m_dirX + mid.m_dirY) * size), 1e-9);

    const QvFrame beauty(QvPoint(0, 20, 10), QvVector(1, 0, 0), QvVector(0, 0, 1));
    ref->SetBeautyPlane(beauty, {QvPoint(0, 20, 0), QvPoint(5, 20, 0), QvPoint(-5, 20, 0)}, {}, 30.0);
    cache->ShowBeautyPlane(true);
    // The repeated call must not add a second set: three points are expected below, not six.
    cache->ShowBeautyPlane(true);
    EXPECT_EQ(cache->m_beautyPoints.size(), 3u);
    EXPECT_EQ(CountRegistered<QvAuxPoint>(), 3);
    // The mid plane and the beauty plane. The back plane asked for earlier added nothing.
    EXPECT_EQ(CountRegistered<QvAuxPlane>(), 2);
    cache->ShowBeautyPlane(false);
    EXPECT_EQ(CountRegistered<QvAuxPoint>(), 0);
    EXPECT_TRUE(cache->m_beautyPoints.empty());

    // The occlusal planes and arch forms come from the scheme, so it is set before the four calls
    // below.
    cache->m_pScheme = demo.scheme;
    cache->ShowUpperOcclusalPlane(true);
    cache->ShowLowerOcclusalPlane(true);
    cache->ShowUpperArchForm(true);
    cache->ShowLowerArchForm(true);
    ASSERT_NE(cache->m_pUpperOcclusalPlane, nullptr);
    ASSERT_NE(cache->m_pLowerArchForm, nullptr);
    EXPECT_EQ(Rgb(cache->m_pUpperOcclusalPlane->m_clr), Rgb(QvColor(0, 255, 0)));
    EXPECT_EQ(Rgb(cache->m_pLowerOcclusalPlane->m_clr), Rgb(QvColor(0, 0, 255)));
    EXPECT_EQ(Rgb(cache->m_pUpperArchForm->m_clr), Rgb(QvColor(0, 255, 0)));
    EXPECT_NE(cache->m_pUpperArchForm->m_pMesh, nullptr);
    EXPECT_EQ(cache->m_pUpperArchForm->m_tubeStyle, 1);
    EXPECT_TRUE(cache->m_pLowerArchForm->m_bDrawHidden);
    Frame();

    // A show without a scheme plane adds nothing; Clear takes everything, twice.
    QvScheme empty;
    // The upper plane of demo.scheme is still up at this point. The null expected below shows that
    // a Show call drops the old object even when it has nothing to put in its place.
    cache->m_pScheme = &empty;
    cache->ShowUpperOcclusalPlane(true);
    EXPECT_EQ(cache->m_pUpperOcclusalPlane, nullptr);
    // Clear also nulls m_pScheme, so the cache does not go on pointing at the local scheme once
    // the test ends. The second call has to cope with pointers that are already null.
    cache->Clear();
    cache->Clear();
    EXPECT_EQ(cache->m_pMidPlane, nullptr);
    EXPECT_EQ(cache->m_pLowerArchForm, nullptr);
    EXPECT_EQ(cache->m_pScheme, nullptr);
    EXPECT_EQ(cache->m_pModel, demo.model.get());
    EXPECT_EQ(cache->m_fontPath, RIVELA_FONT_PATH);
    EXPECT_TRUE(aux->GetObjects().empty());
}

TEST_F(RefOverlayTest, CaseImagesAreKeptWhileHiddenAndDeletedByClear)
{
    auto* record = new QvPatientImage;
    record->m_pImage = new QvImage(8, 4, 32);
    demo.model->GetPatientInfo()->SetImage(3, record);
    // Only image 3 was set, so asking for image 2 creates no texture.
    cache->ShowCaseImage2(true);
    EXPECT_EQ(cache->m_pImageTexture2, nullptr);
    cache->ShowCaseImage3(true);
    QvAuxTexture* texture = cache->m_pImageTexture3;
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(Registered(texture));
    // Being registered and being shown are separate: the texture is in the aux list while IsShown
    // is still false.
    EXPECT_FALSE(texture->IsShown());
    EXPECT_EQ(texture->m_mode, 2);
    cache->ShowCaseImage3(false);
    EXPECT_FALSE(Registered(texture));
    // Hiding only takes the texture out of the list. The cache keeps the object, and the next show
    // registers the same one again instead of building another.
    EXPECT_EQ(cache->m_pImageTexture3, texture);
    cache->ShowCaseImage3(true);
    EXPECT_EQ(cache->m_pImageTexture3, texture);
    EXPECT_TRUE(Registered(texture));
    // Hidden first on purpose: the texture is no longer in the aux list, so Clear has to find it
    // through m_pImageTexture3.
    cache->ShowCaseImage3(false);
    // Hidden now: Clear still deletes it (the leak check would report it otherwise).
    cache->Clear();
    EXPECT_EQ(cache->m_pImageTexture3, nullptr);
}

TEST_F(RefOverlayTest, FaccCurvesFollowTheToothAndMarksSkipStateFour)
{
    QvTooth* skipped = demo.model->FindTooth(11);
    ASSERT_NE(skipped, nullptr);
    ASSERT_NE(skipped->GetToothRef(), nullptr);
    const int state = skipped->GetState();
    skipped->SetState(kQvToothNotMeasured);

    cache->ShowFaccCurves(true);
    std::size_t withCurve = 0;
    for (QvEntity* e : demo.model->m_teeth)
        if (auto* t = dynamic_cast<QvTooth*>(e))
            withCurve += t->GetToothRef() != nullptr && t->GetToothRef()->GetFacc().m_pCurve != nullptr;
    // Without at least one curve the size comparison below would pass on two zeros.
    ASSERT_GT(withCurve, 0u);
    EXPECT_EQ(cache->m_faccCurves.size(), withCurve);
    // The curves are not registered in aux. They are kept per tooth and handed out by
    // CollectToothLabels.
    EXPECT_TRUE(aux->GetObjects().empty());
    std::vector<QvAuxObject*> drawn;
    // The not-measured state does not hold back the curve: this tooth still yields its own. The
    // state matters for the marks further down.
    cache->CollectToothLabels(skipped, drawn);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], cache->m_faccCurves.at(skipped));
    EXPECT_FALSE(drawn[0]->m_bHitable);

    cache->ShowToothRefMarks(true);
    // An empty map would let the loop below pass without checking anything.
    ASSERT_FALSE(cache->m_toothRefMarks.empty());
    for (const auto& [obj, ref] : cache->m_toothRefMarks)
    {
        EXPECT_NE(ref->GetTooth(), skipped);
        EXPECT_TRUE(Registered(obj));
        EXPECT_FALSE(obj->m_bHitable);
    }
    cache->ShowToothRefMarks(true);
    // Equal sizes show two things: the second call left no doubles, and the curves are still
    // outside the aux list.
    EXPECT_EQ(aux->GetObjects().size(), cache->m_toothRefMarks.size());
    cache->Clear();
    EXPECT_TRUE(cache->m_faccCurves.empty());
    EXPECT_TRUE(aux->GetObjects().empty());
    skipped->SetState(state);
}

TEST_F(RefOverlayTest, ScreenTextsHideInTheirViewsAndLeaveNoHiddenOwnerBehind)
{
    views->ToTwoCompView();
    cache->ShowCompareTexts();
    cache->ShowCompareTexts();
    ASSERT_EQ(cache->m_screenTexts.size(), 2u);
    cache->ShowTestText(true);
    cache->ShowTitle("Plan A", true, false);
    cache->ShowWatermark(true);
    cache->ShowCaption("Step 3");
    ASSERT_NE(cache->m_pTitleText2, nullptr);
    EXPECT_GT(cache->m_pTitleText2->m_textImageWidth, 0);
    // Two compare texts, one test text, two title texts from the single ShowTitle call, the
    // watermark and the caption: 2 + 1 + 2 + 1 + 1 = 7.
    EXPECT_EQ(aux->GetTextures().size(), 7u);

    // A view hides a text when all of the text's related entities are in that view's hidden set.
    // Each text below is hidden in exactly one of the two views.
    struct Case
    {
        QvAuxObject* text;
        bool hidden0, hidden1;
    };
    const Case cases[] = {
        {cache->m_screenTexts[0], false, true}, {cache->m_screenTexts[1], true, false},
        {cache->m_pTestText, false, true},      {cache->m_pTitleText1, true, false},
        {cache->m_pTitleText2, true, false},    {cache->m_pWatermark, false, true},
        {cache->m_pCaption, true, false},
    };
    // Copied before Clear, because the texts that hold these sets are gone afterwards. An address
    // left in a hidden set could hide a later entity that happens to be allocated at the same
    // place.
    std::vector<std::set<QvEntity*>> owners;
    for (const Case& c : cases)
    {
        owners.push_back(c.text->m_pRelEntites);
        EXPECT_EQ(views->GetView(0)->GetDrawInfo()->IsAllHidden(c.text->m_pRelEntites), c.hidden0);
        EXPECT_EQ(views->GetView(1)->GetDrawInfo()->IsAllHidden(c.text->m_pRelEntites), c.hidden1);
    }
    cache->ShowScreenRect(true);
    ASSERT_NE(cache->m_pScreenRect, nullptr);
    EXPECT_EQ(cache->m_pScreenRect->m_alpha, 130);
    Frame();
    cache->Clear();
    EXPECT_TRUE(aux->GetTextures().empty());
    EXPECT_EQ(cache->m_pScreenRect, nullptr);
    // Deleted owners leave no view's hidden set (only their addresses are compared).
    for (const auto& set : owners)
        for (QvView* view : views->GetViews())
            EXPECT_FALSE(view->GetDrawInfo()->IsAllHidden(set));
}

TEST_F(RefOverlayTest, ArchWidthsOfStepZeroFromTheMeasureStore)
{
    // Under a user's decimal comma the labels keep their point.
    const qvtest::CommaLocale comma;
    cache->m_pScheme = demo.scheme;
    cache->ShowArchWidths(true);
    // The scheme is set but has no measure for step 0 yet, so there is nothing to label.
    EXPECT_TRUE(cache->m_distanceLabels.empty());

    auto* measure = new QvDentalMeasure(demo.model.get(), 0);
    // Each width equals the distance between its end points: 2 x 21.679 = 43.358 here and 2 x
    // 26.002 = 52.004 below.
    measure->SetArchWidth(0, QvArchWidth{43.358, QvPoint(-21.679, 5, 0), QvPoint(21.679, 5, 0)});
    measure->SetArchWidth(3, QvArchWidth{52.004, QvPoint(-26.002, -20, -4), QvPoint(26.002, -20, -4)});
    QvGetDentalMeasureMgr(*demo.scheme).SetMeasure(0, measure);
    cache->ShowArchWidths(true);
    cache->ShowArchWidths(true);
    // Four objects for each of the two widths, not doubled by the second call. The upper group
    // starts at index 0 and the lower one at index 4.
    ASSERT_EQ(cache->m_distanceLabels.size(), 8u);
    std::vector<std::string> texts;
    for (QvAuxObject* obj : cache->m_distanceLabels)
    {
        EXPECT_TRUE(Registered(obj));
        if (auto* line = dynamic_cast<QvAuxLine*>(obj))
        {
            EXPECT_EQ(Rgb(line->m_clr), Rgb(QvColor(44, 143, 211)));
        }
        if (auto* label = dynamic_cast<QvAuxNotation*>(obj))
            texts.push_back(label->mtexts[0]);
    }
    // Two decimals, rounded: 43.358 gives 43.36 and 52.004 gives 52.00. Formatting that followed
    // the locale would give 43,36mm.
    EXPECT_EQ(texts, (std::vector<std::string>{"43.36mm", "52.00mm"}));
    // The upper width goes with the upper teeth, the lower one with the lower teeth.
    const QvAuxObject* upper = cache->m_distanceLabels[0];
    const QvAuxObject* lower = cache->m_distanceLabels[4];
    for (QvEntity* e : demo.model->m_teeth)
    {
        const int fdi = static_cast<QvTooth*>(e)->GetFdi();
        // The tens digit of the tooth number is its quadrant: 11 and 25 give 1 and 2, which are
        // upper, while 36 gives 3, which is lower.
        const bool isUpper = fdi / 10 == 1 || fdi / 10 == 2;
        EXPECT_EQ(upper->m_pRelEntites.count(e), isUpper ? 1u : 0u) << fdi;
        EXPECT_EQ(lower->m_pRelEntites.count(e), isUpper ? 0u : 1u) << fdi;
    }
    cache->ShowArchWidths(false);
    EXPECT_TRUE(cache->m_distanceLabels.empty());
    EXPECT_TRUE(aux->GetObjects().empty());
}

TEST_F(RefOverlayTest, PipeLineRebuildsItsTubeAndDropsTheOldBuffersFirst)
{
    ASSERT_NE(demo.scheme->m_pArchForm1, nullptr);
    QvBSplineCurve* curve = &demo.scheme->m_pArchForm1->GetCurve();
    auto* pipe = new QvAuxPipeLine;
    // Style and colour are set before the curve, because the mesh is already there when SetCurve
    // returns.
    pipe->m_tubeStyle = 1;
    pipe->m_clr = QvColor(0, 255, 0);
    pipe->SetCurve(curve);
    ASSERT_NE(pipe->m_pMesh, nullptr);
    // The first ring lies 0.15 around the curve's start.
    const QvPoint start = curve->Evaluate(curve->m_knots[0]);
    // Counts vertices whose distance from the start is the tube radius of 0.15, within 1e-6.
    int ring = 0;
    for (const QvVertex& v : pipe->m_pMesh->m_vertices)
        ring += std::fabs(v.m_point.Distance(start) - 0.15) < 1e-6;
    EXPECT_GE(ring, 8);

    aux->AddObject(pipe);
    QvVBOHandleMgr* mgr = QvVBOHandleMgr::Instance();
    Frame();
    // The buffers are made by the first draw and looked up by the mesh's address. A handle that
    // outlived its mesh could be taken for that of a new mesh at the same address.
    ASSERT_NE(mgr->Find(pipe->m_pMesh), nullptr);
    const std::size_t handles = mgr->GetHandleCount();
    pipe->SetCurve(curve); // under ASan a stale handle of the old mesh would be read at the next draw
    // The old handle goes during SetCurve, not at the next draw. The count drops by one here and
    // is back after the following frame.
    EXPECT_EQ(mgr->GetHandleCount(), handles - 1);
    Frame();
    EXPECT_EQ(mgr->GetHandleCount(), handles);
    EXPECT_FALSE(pipe->HitTest(100, 100));
    // A null curve removes the mesh and its handle at once, with no frame needed.
    pipe->SetCurve(nullptr);
    EXPECT_EQ(pipe->m_pMesh, nullptr);
    EXPECT_EQ(mgr->GetHandleCount(), handles - 1);
}

TEST_F(RefOverlayTest, MarkerRectanglesAndColours)
{
    QvAuxMarker marker;
    // The point is the centre, so the rectangle spans x from 40 to 60 and y from 55 to 65. (59,
    // 64) is just inside and (61, 60) just outside.
    marker.SetWindowRect(QvPoint(50, 60, 0), 20, 10);
    EXPECT_TRUE(marker.HitTest(59, 64));
    EXPECT_FALSE(marker.HitTest(61, 60));
    EXPECT_EQ(marker.m_screenRect.m_topLeft.x, 40);
    EXPECT_EQ(marker.m_screenRect.m_bottomRight.y, 65);
    // The point passed is the centre already moved, 50 + 10 = 60, along with the shift itself. The
    // right edge was at 60, so a hit at x = 69 proves that the rectangle moved.
    marker.MoveBy(QvPoint(60, 60, 0), 10, 0);
    EXPECT_TRUE(marker.HitTest(69, 60));
    marker.SetShape(QvAuxMarker::kNone);
    EXPECT_FALSE(marker.HitTest(0, 0));
    // This point lay inside the rectangle before, so it is the shape setting that turns the hit
    // off.
    EXPECT_FALSE(marker.HitTest(60, 60));

    marker.SetWindowCircle(QvPoint(100, 100, 0), 6);
    marker.SetSelected(true);
    EXPECT_EQ(Rgb(marker.FigureColor(true)), Rgb(QvColor(0, 0, 255)));
    marker.SetSelected(false);
    EXPECT_EQ(Rgb(marker.FigureColor(false)), Rgb(QvColor(255, 0, 0)));
    marker.m_caption = "?";
    marker.SetCaptionBitmap(8, 8, 8, 8, {0xFF});
    // One byte is passed for an 8 x 8 bitmap, yet 64 entries are stored: the size follows the
    // dimensions, not the data given.
    EXPECT_EQ(marker.m_bitmap.size(), 64u);
    // The marker lives on the stack and goes straight to the draw call without being added to aux.
    aux->DrawObjectInActiveView(&marker);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
