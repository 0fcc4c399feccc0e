// SPDX-License-Identifier: GPL-3.0-or-later
// The view bridge and the navigation of the views on the demo case, opened through
// the document manager and drawn headless (OSMesa), with pictures of the two-view
// compare and the bracket layout for people to look at.
#include "app/design/tests/DesignTestSupport.h"
#include "app/design/tests/FakeBars.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "core/base/QvObject.h"
#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvGum.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvVBOHandle.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"
#include "testing/OffscreenGL.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace designtest;

namespace {

// Odd sizes put the trackball's centre on a pixel.
constexpr int kWidth = 481;
// With these sizes the integer halves used as the drag centre are 481 / 2 = 240 and 361 / 2 = 180,
// so 240 columns lie on either side of it and 180 rows above and below.
constexpr int kHeight = 361;

// Plays the 3D window for the code under test. Tests write `step` to choose the step that calls
// without a step argument work with. The aux renderer comes from the shared render status, so
// overlays written through this delegate land in the same caches that the tests read back.
struct Window3D : RVDMDrawDelegate {
    int currentStep() override { return step; }
    void displayModel() override { ++draws; }
    QvAuxRender* auxRender() override { return QvRenderStatus::Instance()->GetAuxRender(); }
    int step = 0;
    int draws = 0;
};

// Tool bar state as plain flags. `overlays` answers for collision, gap and IPR together, so one
// assignment switches the three. `setCompareChecked` stores its value, which lets a test see that
// entering the two-view compare unchecks the box.
struct Bar : RVDMToolBarState {
    bool isAttachmentChecked() const override { return attachments; }
    bool isCompareChecked() const override { return compare; }
    bool isCollisionChecked() const override { return overlays; }
    bool isGapChecked() const override { return overlays; }
    bool isIPRChecked() const override { return overlays; }
    void setCompareChecked(bool on) override { compare = on; }
    void uncheckCollisionAndGap() override {}
    bool attachments = true, compare = false, overlays = false;
};

// The gum button can be set from both sides, while the two-view compare reports itself enabled
// whatever is written to it.
struct SubBar : RVDMSubToolBarState {
    bool gumState() const override { return gum; }
    void setGumState(bool on) override { gum = on; }
    bool enableTwoCompView() const override { return true; }
    void setEnableTwoCompView(bool) override {}
    bool gum = true;
};

// Sizes are compared first because the loop indexes `b` with the bounds of `a`. The tolerance is
// absolute and applies to single elements, not to the sum of the differences.
bool SameMatrix(const QvMatrix& a, const QvMatrix& b, double tolerance = 1e-9)
{
    if (a.Rows() != b.Rows() || a.Cols() != b.Cols())
        return false;
    for (int i = 0; i < a.Rows(); ++i)
        for (int j = 0; j < a.Cols(); ++j)
            if (std::fabs(a[i][j] - b[i][j]) > tolerance)
                return false;
    return true;
}

// The comparison is exact, since a zero placement is expected to be written as zeros and not
// computed. A matrix without rows gives false, so an empty matrix does not pass for a zero one.
bool IsZero(const QvMatrix& m)
{
    for (int i = 0; i < m.Rows(); ++i)
        for (int j = 0; j < m.Cols(); ++j)
            if (m[i][j] != 0.0)
                return false;
    return m.Rows() > 0;
}

// Opens the demo case, builds a headless renderer with one view around it and wires the fake
// window and bars into the shared managers. Those managers are process-wide singletons, so they
// are reset both before and after a test; otherwise schemes, layouts or button states would leak
// into the next one.
class ViewHandleTest : public ::testing::Test {
protected:
    // The order matters: the document supplies the model, the GL context has to exist before the
    // renderer is initialised, and the schemes and bars have to be in place before the first view
    // update. A failed ASSERT leaves this method at once; gtest then skips the test body but still
    // runs TearDown.
    void SetUp() override
    {
        RVModelManager::shared().ResetForTests();
        ResetStandin();
        const auto info = Case(kRVModelStepAnimation, 7004, "demo.OS");
        ASSERT_EQ(OpenOnWorker(info->openURL, nullptr, info), 0u);
        model = RVDMViewHandle::getModel();
        ASSERT_NE(model, nullptr);
        scheme = RVDMViewHandle::currentDocument()->currentScheme();
        ASSERT_NE(scheme, nullptr);

        gl = std::make_unique<rivela::testing::OffscreenGL>(kWidth, kHeight);
        ASSERT_TRUE(gl->IsValid());
        QvRenderStatus* status = QvRenderStatus::Instance();
        status->ResetForTests();
        status->m_bSmoothNormals = true;
        render = status->GetRender();
        // The model is handed over before `InitRender`, and the views are set up only once the
        // renderer has come up.
        render->SetModel(model);
        ASSERT_TRUE(render->InitRender());
        QvViewManager* views = QvViewManager::Instance();
        views->ResetForTests();
        views->SetSize(kWidth, kHeight);
        views->InitActiveView();
        render->UpdateViewport(kWidth, kHeight);

        RVDMDrawStatus::shared().ResetForTests();
        RVDMOprationManager::shared().ResetForTests();
        window = std::make_shared<Window3D>();
        RVDMDrawStatus::shared().delegate = window;
        // Ids 0 to 3 cover the largest layout used here, the bracket layout with its four views,
        // so views created later already find a scheme.
        for (int id = 0; id < 4; ++id)
            RVDMDrawStatus::shared().setScheme(scheme, id);
        bar = std::make_shared<Bar>();
        sub = std::make_shared<SubBar>();
        RVDMOprationManager::shared().setToolBar(bar);
        RVDMOprationManager::shared().setSubToolBar(sub);
        RVDMViewHandle::setViewRotateType(0);
        RVDMViewHandle::setViewOrient(4);
        // Tests start from step 0, seen from the front and drawn once.
        RVDMViewHandle::updateView(nullptr, nullptr, 0);
        RVDMViewHandle::viewShowOrient(nullptr, 4);
        Draw();
    }
    void TearDown() override
    {
        // SetUp may have stopped before the context was made, hence both checks. The buffers are
        // released here because `gl` is a member and is destroyed only after TearDown, so the
        // context still exists at this point.
        if (gl && gl->IsValid()) {
            RVDMViewHandle::clearAllAttachment();
            QvVBOHandleMgr::Instance()->Clear();
            QvViewManager::Instance()->ResetForTests();
            QvRenderStatus::Instance()->ResetForTests();
        }
        // These resets stay outside the GL check so that they also run after a SetUp that failed
        // early.
        RVDMDrawStatus::shared().ResetForTests();
        RVDMOprationManager::shared().ResetForTests();
        RVModelManager::shared().ResetForTests();
    }

    // The viewport is set again before each draw, because tests change the number of views in
    // between. Callers that only need the frame rendered drop the returned pixels.
    rivela::testing::RgbaImage Draw()
    {
        render->UpdateViewport(kWidth, kHeight);
        render->DrawScene();
        return gl->ReadColor();
    }
    QvView* View(int id) const { return QvViewManager::Instance()->GetView(id); }
    QvTooth* Tooth(int fdi) const { return model->FindTooth(fdi); }
    // Returns a copy, so an expected value does not change with later updates. The scheme must
    // have an entry for this tooth at `step`, because both pointers are dereferenced unchecked;
    // clamp the step first.
    static QvMatrix StepMatrix(QvScheme& s, int step, const QvToothBase* tooth)
    {
        return *s.FindStep(step, tooth)->GetMatrix();
    }
    // Looks up where a view draws an entity; `ghost` selects the compare overlay's entry instead
    // of the normal one. Null means that the view has no such entry. The pointer leads into the
    // view's own draw info, so fetch it again after an update instead of keeping it.
    const QvMatrix* Placement(QvView* view, QvEntity* entity, bool ghost = false) const
    {
        const QvViewDrawInfo::Entry* entry = view->GetDrawInfo()->FindEntityMatrix(entity, ghost);
        return entry ? &entry->second : nullptr;
    }
    // Searches the model's current list, which a step update refills, so null means that the tooth
    // has no attachment at the step shown. The first match is returned.
    QvAttachment* AttachmentOn(int fdi) const
    {
        for (QvEntity* e : model->m_attachments)
            if (auto* a = dynamic_cast<QvAttachment*>(e); a && a->m_pTooth == Tooth(fdi))
                return a;
        return nullptr;
    }

    // Model and scheme are borrowed from the open document; the fixture does not delete them.
    QvModel* model = nullptr;
    QvScheme* scheme = nullptr;
    std::unique_ptr<rivela::testing::OffscreenGL> gl;
    QvOpenGLRender* render = nullptr;
    std::shared_ptr<Window3D> window;
    std::shared_ptr<Bar> bar;
    std::shared_ptr<SubBar> sub;
};

// Pixels that differ clearly from the corner: something was drawn.
int Ink(const rivela::testing::RgbaImage& image, int x0, int x1)
{
    // The background is sampled inside the counted range, so each half of a split picture is
    // measured against its own corner. `x1` is exclusive.
    const std::uint8_t* corner = image.At(x0 + 1, 1);
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = image.At(x, y);
            // The three channel differences are added up: 20 in each channel gives 60 and does not
            // count, 21 in each gives 63 and does.
            if (std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) > 60)
                ++count;
        }
    return count;
}

TEST_F(ViewHandleTest, StepsAreClampedAndPlaceTeethGumsAndAttachments)
{
    const int last = scheme->GetStepCount() - 1;
    // The last two values lie past the end. If `last` were 20, steps 25 and 1000 would both have
    // to show step 20.
    for (const int step : {0, 3, last, last + 5, 1000}) {
        SCOPED_TRACE(step);
        RVDMViewHandle::updateView(nullptr, nullptr, step);
        const int shown = std::min(step, last);
        const QvMatrix* placed = Placement(View(0), Tooth(11));
        ASSERT_NE(placed, nullptr);
        EXPECT_TRUE(SameMatrix(*placed, StepMatrix(*scheme, shown, Tooth(11))));
        EXPECT_EQ(View(0)->GetDrawInfo()->GetGum(true), scheme->GetGumMgr().GetPlayedGum(shown, true));
        // The attachment on 13 lives from step 1 to the upper final step.
        QvAttachment* on13 = AttachmentOn(13);
        // Both ends are inclusive. If the upper jaw's last step were 20, the attachment would be
        // there from step 1 to 17 and missing at 0 and from 18 on.
        EXPECT_EQ(on13 != nullptr, shown >= 1 && shown <= scheme->GetJawLastStep(true) - 3) << shown;
        if (on13) {
            // The attachment's own matrix is applied first and the tooth's step matrix second, so
            // the attachment rides along with its tooth.
            const QvMatrix expected = StepMatrix(*scheme, shown, Tooth(13)) * on13->m_matrix;
            EXPECT_TRUE(SameMatrix(*Placement(View(0), on13), expected));
        }
    }
}

// Whoever shows a step, in one view or in all, moves a shown step-movement table to
// it (the step as shown, clamped); a hidden table is left alone.
TEST_F(ViewHandleTest, TheStepMovementTableFollowsTheStepShown)
{
    const auto table = std::make_shared<RecordingStepMoveTable>();
    RegisterStepMoveData(table);
    const int last = scheme->GetStepCount() - 1;
    // Drops whatever was logged earlier, so that the final comparison sees only the calls below.
    BarLog().clear();
    RVDMViewHandle::updateView(nullptr, nullptr, 3);
    EXPECT_TRUE(BarLog().isEmpty());
    table->showing = true;
    RVDMViewHandle::updateView(nullptr, nullptr, 3);
    RVDMViewHandle::updateView(View(0), scheme, last + 4);
    // No view to show it in: nothing is shown, the table stays.
    QvViewManager::Instance()->ResetForTests();
    RVDMViewHandle::updateView(nullptr, nullptr, 2);
    // The exact list proves three things: the hidden table got no entry, the single-view call
    // reported `last` and not `last + 4`, and the call without views added nothing.
    EXPECT_EQ(BarLog(), QStringList({"table switchStep 3", QStringLiteral("table switchStep %1").arg(last)}));
    // TearDown has no call that takes the table back, so the test unregisters it itself.
    RegisterStepMoveData({});
}

TEST_F(ViewHandleTest, AttachmentsFollowTheToolBarHiddenTeethAndNeverLowerDevices)
{
    // A lower-deviation device on 36 for every step: never shown by a step update.
    QvAttachGeo* device = QvAttachGeoMgr::CreateByKindCode(kQvAttachKindLowerDev);
    ASSERT_NE(device, nullptr);
    QvAttachGeoMgr::Instance().push_back(device);
    auto* attachment = new QvAttachment(device);
    attachment->m_pTooth = Tooth(36);
    attachment->m_nFirstStep = 0;
    // The range runs one past the last step index, so a wrong step cannot be the reason why the
    // device is missing below.
    attachment->m_nLastStep = scheme->GetStepCount();
    scheme->AddAttachment(Tooth(36), attachment);

    RVDMViewHandle::updateView(View(0), nullptr, 2);
    // Looks for this very pointer and not for any attachment on 36, because the demo case can show
    // another one on that tooth, as the two-view test does at step 4.
    EXPECT_EQ(std::count(model->m_attachments.begin(), model->m_attachments.end(), attachment), 0);
    // The control: the list was filled, so the device was left out of it and not merely absent
    // from an empty list.
    EXPECT_NE(AttachmentOn(14), nullptr);

    // A tooth hidden in the view keeps its attachment hidden there, in the view alone:
    // the attachment itself stays shown for whatever shows the tooth again.
    View(0)->GetDrawInfo()->HideEntity(Tooth(14));
    RVDMViewHandle::updateView(View(0), nullptr, 3);
    ASSERT_NE(AttachmentOn(14), nullptr);
    EXPECT_TRUE(View(0)->GetDrawInfo()->IsEntityHidden(AttachmentOn(14)));
    EXPECT_TRUE(AttachmentOn(14)->m_state & kQvStateShown);
    // Tooth 13 was not hidden, so its attachment must stay visible in both senses: its own state
    // flag and the view's hidden set.
    EXPECT_TRUE(AttachmentOn(13)->m_state & kQvStateShown);
    EXPECT_FALSE(View(0)->GetDrawInfo()->IsEntityHidden(AttachmentOn(13)));

    bar->attachments = false;
    RVDMViewHandle::updateView(View(0), nullptr, 3);
    // Switching the button off empties the model's list at the next update; it does not just hide
    // the entries.
    EXPECT_TRUE(model->m_attachments.empty());
}

TEST_F(ViewHandleTest, JawButtonsAndGums)
{
    QvView* view = View(0);
    QvViewDrawInfo* info = view->GetDrawInfo();
    // The flag is not used: the upper jaw shows and the lower one hides either way.
    RVDMViewHandle::viewShowUpperJaw(nullptr, false);
    EXPECT_FALSE(info->IsEntityHidden(Tooth(11)));
    EXPECT_TRUE(info->IsEntityHidden(Tooth(31)));
    EXPECT_FALSE(info->IsEntityHidden(model->GetGum(true)));
    EXPECT_TRUE(info->IsEntityHidden(model->GetGum(false)));
    sub->gum = false;
    RVDMViewHandle::viewShowLowerJaw(nullptr, true);
    EXPECT_TRUE(info->IsEntityHidden(Tooth(11)));
    EXPECT_FALSE(info->IsEntityHidden(Tooth(31)));
    EXPECT_TRUE(info->IsEntityHidden(model->GetGum(false))) << "the gum button is off";

    // A jaw whose teeth are all hidden keeps its gum hidden.
    RVDMViewHandle::viewShowJaw(view, false, true, false);
    RVDMViewHandle::viewShowGum(view, true, true);
    EXPECT_TRUE(info->IsEntityHidden(model->GetGum(true)));
    // The same gum call now succeeds because the upper teeth are back, so call `viewShowJaw`
    // before `viewShowGum`. The gum button is still off here, which shows that `viewShowGum` goes
    // by its arguments and not by the button.
    RVDMViewHandle::viewShowJaw(view, true, true, false);
    RVDMViewHandle::viewShowGum(view, true, true);
    EXPECT_FALSE(info->IsEntityHidden(model->GetGum(true)));

    RVDMViewHandle::showJawBone(false);
    for (QvEntity* bone : model->m_jawBones)
        EXPECT_FALSE(bone->m_state & kQvStateShown);
    // Takes no view: it clears the shown flag on the tooth itself, unlike the jaw buttons above,
    // which work through the view's hidden set.
    RVDMViewHandle::hideExtractedTeeth();
    EXPECT_FALSE(Tooth(25)->m_state & kQvStateShown) << "25 is extracted in the scheme";
    EXPECT_TRUE(Tooth(24)->m_state & kQvStateShown);
}

TEST_F(ViewHandleTest, OrientationsExchangeTheSidesAndFitTheModel)
{
    QvView* view = View(0);
    // Returns the rotation by value, so the four frames below stay distinct although the same view
    // is turned each time.
    const auto rotationFor = [&](int orientation) {
        RVDMViewHandle::viewShowOrient(view, orientation);
        return view->GetTransform().m_rotation;
    };
    const QvMatrix frame2 = rotationFor(2), frame3 = rotationFor(3), frame4 = rotationFor(4), frame5 = rotationFor(5);
    const struct {
        int asked;
        const QvMatrix* expected;
        int stored;
    } rows[] = {{2, &frame3, 3}, {3, &frame2, 2}, {4, &frame4, 4}, {5, &frame5, 5}};
    for (const auto& row : rows) {
        // Unlike `viewShowOrient`, this call swaps 2 and 3: asking for 2 gives the rotation of 3
        // and stores 3. Orientations 4 and 5 pass through unchanged.
        RVDMViewHandle::viewShowModelOrient(view, row.asked);
        EXPECT_TRUE(SameMatrix(view->GetTransform().m_rotation, *row.expected)) << row.asked;
        EXPECT_EQ(RVDMViewHandle::viewOrient(), row.stored);
    }
    // 0 and 1 are the front; 8 is no orientation and changes nothing.
    for (const int o : {0, 1}) {
        const std::unique_ptr<QvFrame> frame = RVDMViewHandle::getViewFrame(o, false);
        const std::unique_ptr<QvFrame> front = RVDMViewHandle::getViewFrame(4, false);
        ASSERT_TRUE(frame && front);
        EXPECT_TRUE(*frame == *front);
    }
    EXPECT_EQ(RVDMViewHandle::getViewFrame(8, false), nullptr);
    const QvMatrix before = view->GetTransform().m_rotation;
    RVDMViewHandle::viewShowOrient(view, 8);
    EXPECT_TRUE(SameMatrix(view->GetTransform().m_rotation, before));
    // 5 is what the last row of the table stored, so the rejected orientation left both the
    // rotation and the remembered value alone.
    EXPECT_EQ(RVDMViewHandle::viewOrient(), 5);
}

TEST_F(ViewHandleTest, CompareGhostsAndTheStepsVirtualTeeth)
{
    window->step = 1000; // beyond the treatment: the bite of the last treatment step
    RVDMViewHandle::showCompareShow(true, View(0), nullptr);
    const int treat = scheme->GetTreatStepCount();
    QvMatrix jaw(4, 4);
    jaw.SetIdentity();
    // Step lists count from 0, so the last of, say, 12 treatment steps is list 11. Without a list
    // the identity stays and the next assertion stops the test.
    if (const QvTreatStepList* list = scheme->GetStepList(treat - 1))
        jaw = list->m_jawMatrix;
    // With an identity jaw matrix the check of the lower ghost could not tell whether the bite was
    // applied at all.
    ASSERT_FALSE(jaw.IsIdentity()) << "the demo's lower jaw advances at its bite steps";
    const QvMatrix* upper = Placement(View(0), Tooth(11), true);
    const QvMatrix* lower = Placement(View(0), Tooth(31), true);
    ASSERT_TRUE(upper && lower);
    EXPECT_TRUE(SameMatrix(*upper, StepMatrix(*scheme, 0, Tooth(11))));
    // Ghosts show the teeth as at step 0. The lower ones are moved by the current bite on top of
    // that, so they line up with the lower jaw as it stands now; the upper ones are not.
    EXPECT_TRUE(SameMatrix(*lower, jaw * StepMatrix(*scheme, 0, Tooth(31))));
    RVDMViewHandle::showCompareShow(false, View(0), nullptr);
    // Switching the compare off removes the ghost entries altogether.
    EXPECT_EQ(Placement(View(0), Tooth(31), true), nullptr);

    // A tooth that appears during treatment: nothing before its start step.
    auto* pontic = dynamic_cast<QvVirtualTooth*>(scheme->GetVirtualTeeth().front());
    ASSERT_NE(pontic, nullptr);
    pontic->m_nKind = 1;
    pontic->m_nStartStep = 2;
    RVDMViewHandle::updateVirtualTeeth(View(0), nullptr, 1);
    // Before its start step the tooth keeps an entry, but with a zero matrix that collapses it to
    // a point. From step 2 on it gets its step matrix times its own matrix.
    EXPECT_TRUE(IsZero(*Placement(View(0), pontic)));
    RVDMViewHandle::updateVirtualTeeth(View(0), nullptr, 2);
    EXPECT_TRUE(SameMatrix(*Placement(View(0), pontic), StepMatrix(*scheme, 2, pontic) * pontic->m_matrix));
}

TEST_F(ViewHandleTest, OverlaysGoToTheViewsCache)
{
    bar->overlays = true;
    const int last = scheme->GetStepCount() - 1;
    const int treat = scheme->GetTreatStepCount() - 1;
    // There must be steps after the treatment, or the comparison below would set a step against
    // itself.
    ASSERT_LT(treat, last);
    QvCacheStuff* cache = QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(0);
    RVDMViewHandle::showAdjacent(true, View(0), nullptr, treat);
    const std::size_t atTreat = cache->m_adjacentObjs.size();
    RVDMViewHandle::showAdjacent(true, View(0), nullptr, last);
    EXPECT_EQ(cache->m_adjacentObjs.size(), atTreat) << "over-correction shows the last treatment step";
    EXPECT_EQ(cache->m_pScheme, scheme);
    EXPECT_EQ(cache->m_pView, View(0));
    // The declared overlap of 11 and 21 shows at its step.
    RVDMViewHandle::updateView(View(0), nullptr, 1);
    // Fails only if both lists are empty, so the overlap may be reported as either kind.
    EXPECT_FALSE(cache->m_occlusionObjs.empty() && cache->m_adjacentObjs.empty());
    bar->overlays = false;
    // With the buttons off, the update has to empty the lists filled before, not just skip filling
    // them.
    RVDMViewHandle::updateAuxLine(View(0), nullptr, 1);
    EXPECT_TRUE(cache->m_adjacentObjs.empty());
    EXPECT_TRUE(cache->m_occlusionObjs.empty());
    EXPECT_TRUE(cache->m_iprMarks.empty());
}

TEST_F(ViewHandleTest, TwoViewCompareSplitsTheJaws)
{
    bar->overlays = true;
    bar->compare = true;
    window->step = 4;
    RVDMViewHandle::toTwoCompView();
    ASSERT_EQ(QvViewManager::Instance()->GetViewCount(), 2u);
    EXPECT_FALSE(bar->compare) << "the compare box is unchecked";
    // Equality, not a bit test: scale is the only thing the two views share, so each can be turned
    // on its own.
    EXPECT_EQ(QvViewManager::Instance()->m_linkFlags, kQvLinkScale);
    QvViewDrawInfo* left = View(0)->GetDrawInfo();
    QvViewDrawInfo* right = View(1)->GetDrawInfo();
    EXPECT_TRUE(left->IsEntityHidden(Tooth(11)) && !left->IsEntityHidden(Tooth(31)));
    EXPECT_TRUE(right->IsEntityHidden(Tooth(31)) && !right->IsEntityHidden(Tooth(11)));
    // One scheme in both views: upper attachments only on the right, lower only on the left.
    RVDMViewHandle::updateView(nullptr, nullptr, 4);
    ASSERT_TRUE(AttachmentOn(13) && AttachmentOn(36));
    EXPECT_TRUE(left->IsEntityHidden(AttachmentOn(13)) && !right->IsEntityHidden(AttachmentOn(13)));
    EXPECT_TRUE(right->IsEntityHidden(AttachmentOn(36)) && !left->IsEntityHidden(AttachmentOn(36)));
    // Both fitted with 1.75.
    RVDMViewHandle::viewZoomFit();
    EXPECT_DOUBLE_EQ(View(0)->GetTransform().m_scale, View(1)->GetTransform().m_scale);

    const rivela::testing::RgbaImage image = Draw();
    QDir().mkpath(RIVELA_SCREENS_DIR);
    EXPECT_TRUE(rivela::testing::WritePng(std::string(RIVELA_SCREENS_DIR) + "/design-two-view-compare.png", image));
    // 481 / 2 = 240, so the left half is columns 0 to 239 and the right half 240 to 480.
    EXPECT_GT(Ink(image, 0, kWidth / 2), 2000) << "the lower jaw on the left";
    EXPECT_GT(Ink(image, kWidth / 2, kWidth), 2000) << "the upper jaw on the right";

    RVDMViewHandle::toOneCompView();
    EXPECT_EQ(QvViewManager::Instance()->GetViewCount(), 1u);
    EXPECT_EQ(QvViewManager::Instance()->m_linkFlags, 0u);
    EXPECT_FALSE(View(0)->GetDrawInfo()->IsEntityHidden(Tooth(11)));
}

TEST_F(ViewHandleTest, BracketLayoutFitsTheSmallViewsToTheSelectedTooth)
{
    bar->overlays = true;
    RVDMViewHandle::toBracketView();
    ASSERT_EQ(QvViewManager::Instance()->GetViewCount(), 4u);
    for (int id = 1; id <= 3; ++id) {
        EXPECT_TRUE(View(id)->GetDrawInfo()->IsEntityHidden(Tooth(11))) << id;
        EXPECT_TRUE(View(id)->GetDrawInfo()->IsEntityHidden(model->GetGum(true))) << id;
    }
    // The fit follows the selection, so the tooth is selected just for the fit and released before
    // the picture is drawn.
    Tooth(21)->SetSelected(true);
    RVDMViewHandle::viewZoomFit();
    Tooth(21)->SetSelected(false);
    const QvBBox& box = Tooth(21)->m_bbox;
    for (int id = 1; id <= 3; ++id)
        EXPECT_DOUBLE_EQ(View(id)->GetTransform().m_scale, 2.0 / box.GetDiagonal()) << id;
    // The main view must not take the tooth's scale.
    EXPECT_NE(View(0)->GetTransform().m_scale, View(1)->GetTransform().m_scale);

    RVDMViewHandle::updateView(nullptr, nullptr, 3);
    const rivela::testing::RgbaImage image = Draw();
    QDir().mkpath(RIVELA_SCREENS_DIR);
    EXPECT_TRUE(rivela::testing::WritePng(std::string(RIVELA_SCREENS_DIR) + "/design-bracket-layout.png", image));
    // 481 * 3 / 4 - 2 is 358, so columns 0 to 357 are counted and the strip on the right is left
    // out.
    EXPECT_GT(Ink(image, 0, kWidth * 3 / 4 - 2), 4000);
}

TEST_F(ViewHandleTest, RotationModesMovesAndZoom)
{
    QvView* view = View(0);
    QvRenderStatus* status = QvRenderStatus::Instance();
    const QvGDIPoint centre(kWidth / 2, kHeight / 2);
    // The explicit copy is needed: a reference would follow the view, and the before and after
    // comparisons would compare the matrix with itself.
    const auto rotation = [&] { return QvMatrix(view->GetTransform().m_rotation); };

    // An unknown rotate type leaves drags inert.
    RVDMViewHandle::setViewRotateType(3);
    // A drag is measured from the last mouse point, so it is set before each one.
    status->m_lastMousePoint = centre;
    QvMatrix before = rotation();
    RVDMViewHandle::viewRotate(nullptr, QvGDIPoint(centre.x + 60, centre.y + 30));
    EXPECT_TRUE(SameMatrix(rotation(), before));

    // A drag without movement turns nothing and leaves the view where it is.
    RVDMViewHandle::setViewRotateType(0);
    const QvVector shift = view->GetTransform().m_translation;
    RVDMViewHandle::viewRotate(nullptr, centre);
    EXPECT_TRUE(SameMatrix(rotation(), before));
    EXPECT_NEAR((view->GetTransform().m_translation - shift).Length(), 0.0, 1e-6);

    const struct {
        int type;
        QvGDIPoint to;
        bool turns;
    } rows[] = {
        {2, {centre.x + 80, centre.y}, false}, // vertical mode, horizontal movement
        {1, {centre.x, centre.y + 80}, false}, // horizontal mode, vertical movement
        {2, {centre.x, centre.y + 80}, true},
        {1, {centre.x + 80, centre.y}, true},
        {0, {centre.x + 40, centre.y + 40}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        RVDMViewHandle::setViewRotateType(row.type);
        Draw();
        status->m_lastMousePoint = centre;
        before = rotation();
        RVDMViewHandle::viewRotate(nullptr, row.to);
        // The tighter tolerance makes even a tiny rotation count as a turn. Rotations add up from
        // row to row, which is why `before` is taken again in each.
        EXPECT_EQ(!SameMatrix(rotation(), before, 1e-12), row.turns);
    }

    // Moves follow the mouse.
    Draw();
    status->m_lastMousePoint = centre;
    const QvVector start = view->GetTransform().m_translation;
    RVDMViewHandle::viewTranslate(nullptr, QvGDIPoint(centre.x + 50, centre.y));
    EXPECT_GT((view->GetTransform().m_translation - start).Length(), 1e-6);

    // Zoom stops at the document's limit and comes back.
    const std::shared_ptr<RivelaDoc> doc = RVDMViewHandle::currentDocument();
    // At about 5 percent a step, 200 steps would multiply the scale some 17000 times, so the limit
    // is reached from any ordinary starting scale.
    for (int i = 0; i < 200; ++i)
        RVDMViewHandle::scaleView(nullptr, 1.0);
    const double top = view->GetTransform().m_scale;
    EXPECT_LE(top, doc->maxScalaFactor);
    // The scale must end within one step of the limit: with a limit of 10, anything above about
    // 9.52 up to 10 passes.
    EXPECT_GT(top * 1.05, doc->maxScalaFactor);
    RVDMViewHandle::scaleView(nullptr, 1.0);
    // Exact equality: a zoom at the limit must leave the scale untouched.
    EXPECT_EQ(view->GetTransform().m_scale, top);
    RVDMViewHandle::scaleView(nullptr, -1.0);
    // Zooming out multiplies by 0.95 and does not divide by 1.05, so one step in and one step out
    // do not cancel: 1.05 * 0.95 = 0.9975.
    EXPECT_NEAR(view->GetTransform().m_scale, top * 0.95, 1e-12);
}

} // namespace
