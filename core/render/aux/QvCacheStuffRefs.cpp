// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay cache's reference geometry, screen texts and arch widths: built but not
// wired, offered for the panes and called by none of them today.
#include <set>
#include <memory>

#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvTextUtil.h"
#include "core/measure/QvDentalMeasure.h"
#include "core/model/QvImage.h"
#include "core/model/QvJawRef.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxLine.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxPipeLine.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvScheme.h"

namespace
{
// Builds the case model's reference overlays, screen texts and arch-width marks, and takes them
// away again. A Show method typically discards its former object first, then looks up its source
// in the model or the current scheme, builds an aux object and registers it with the aux render,
// so a missing source leaves nothing on screen. Two paths differ: case images stay allocated while
// hidden, and FACC curves are never registered, so they are deleted directly. The member fields
// hold the pointers between calls and are emptied whenever their object is deleted. Screen texts
// also touch the views, because a text is kept out of a view through that view's hidden set.
QvAuxRender* Aux() { return QvRenderStatus::Instance()->GetAuxRender(); }

const QvColor kRefPlaneColour(100, 200, 100);
const QvColor kGreen(0, 255, 0);
const QvColor kBlue(0, 0, 255);
const QvColor kTubeGrey(64, 64, 64);
const QvColor kPointGrey(64, 64, 64);
const QvColor kArchWidthColour(44, 143, 211);

// Removes and deletes the object of a field and empties the field.
template <typename T> void Drop(T*& field)
{
    QvCacheStuff::Discard(field);
    // Without this reset the next Show or Hide would discard the same, already deleted object
    // again.
    field = nullptr;
}

// Returns an unregistered tube that the caller must store. ShowArchForm and ShowToothRefMarks
// register theirs, while ShowFaccCurves keeps its tubes out of the render.
QvAuxPipeLine* NewTube(const QvBSplineCurve* curve, const QvColor& clr)
{
    auto* tube = new QvAuxPipeLine;
    tube->m_tubeStyle = 1;
    tube->m_clr = clr;
    // SetCurve takes a non-const pointer, so the const of the source curve has to be cast away
    // here.
    tube->SetCurve(const_cast<QvBSplineCurve*>(curve));
    return tube;
}

// The mark comes back unregistered and cannot be hit; the caller stores it and adds it to the
// render.
QvAuxPoint* NewMark(const QvPoint& at, std::int32_t style, const QvColor& clr)
{
    auto* point = new QvAuxPoint;
    point->m_pos = at;
    point->m_style = style;
    point->m_bHitable = false;
    point->m_clr = clr;
    return point;
}

bool IsUpperFdi(int fdi)
{
    // The tens digit of an FDI number is the quadrant: 1 and 2 are the upper permanent teeth, 5
    // and 6 the upper deciduous ones. So 16 gives 1 and 55 gives 5, both upper, while 36 gives 3
    // and counts as lower, as does any number outside these four quadrants.
    const int q = fdi / 10;
    return q == 1 || q == 2 || q == 5 || q == 6;
}
} // namespace

// ---- Planes and arch forms ------------------------------------------------------------------------------

void QvCacheStuff::ShowPlane(QvAuxPlane*& field, bool show, const QvFrame* frame, double size, const QvColor& clr)
{
    // Dropping comes before the test, so hiding and a missing frame both remove the former plane.
    Drop(field);
    if (!show || frame == nullptr)
        return;
    field = new QvAuxPlane;
    field->m_clr = clr;
    // The frame's two directions are scaled by size, so with size 30 the plane gets 30 times
    // m_dirX and 30 times m_dirY as its spanning vectors.
    field->SetPlane(frame->m_centre, frame->m_dirX * size, frame->m_dirY * size);
    Aux()->AddObject(field);
}

void QvCacheStuff::ShowMidPlane(bool show)
{
    QvFrame frame;
    double size = 0.0;
    const QvJawRef* ref = m_pModel != nullptr ? m_pModel->GetJawRef() : nullptr;
    const bool found = ref != nullptr && ref->GetMiddlePlane(frame, size);
    // When no plane is found, a null frame goes down and ShowPlane only removes the old one; the
    // default frame and size are then never used. The frame is a local, which is enough because
    // ShowPlane reads it only during the call.
    ShowPlane(m_pMidPlane, show, found ? &frame : nullptr, size, kRefPlaneColour);
}

// Works as ShowMidPlane does, with the jaw reference's back boundary plane as the source.
void QvCacheStuff::ShowBackPlane(bool show)
{
    QvFrame frame;
    double size = 0.0;
    const QvJawRef* ref = m_pModel != nullptr ? m_pModel->GetJawRef() : nullptr;
    const bool found = ref != nullptr && ref->GetBackBoundaryPlane(frame, size);
    ShowPlane(m_pBackPlane, show, found ? &frame : nullptr, size, kRefPlaneColour);
}

void QvCacheStuff::ShowBeautyPlane(bool show)
{
    // The whole group is hidden here, since the Drop inside ShowPlane would remove the plane but
    // leave its points behind.
    HideBeautyPlane();
    const QvJawRef* ref = m_pModel != nullptr ? m_pModel->GetJawRef() : nullptr;
    if (!show || ref == nullptr || ref->m_pBeautyPlane == nullptr)
        return;
    const QvRefPlane& plane = *ref->m_pBeautyPlane;
    // With true and a non-null frame ShowPlane is certain to set m_pBeautyPlane. The points are
    // added only after that, so points never exist without a plane, which HideBeautyPlane relies
    // on.
    ShowPlane(m_pBeautyPlane, true, &plane.m_frame, plane.m_dSize, kRefPlaneColour);
    for (const QvPoint& p : plane.m_points)
    {
        QvAuxPoint* mark = NewMark(p, 2, kGreen);
        m_beautyPoints.push_back(mark);
        Aux()->AddObject(mark);
    }
}

void QvCacheStuff::HideMidPlane() { Drop(m_pMidPlane); }
void QvCacheStuff::HideBackPlane() { Drop(m_pBackPlane); }

void QvCacheStuff::HideBeautyPlane()
{
    // A null plane means there are no points either, so nothing is left to remove.
    if (m_pBeautyPlane == nullptr)
        return;
    Drop(m_pBeautyPlane);
    RemoveAll(m_beautyPoints);
}

void QvCacheStuff::ShowUpperOcclusalPlane(bool show)
{
    const QvScheme* scheme = CurrentScheme();
    // The first occlusal plane of the scheme is the upper one, the second the lower one. A missing
    // scheme or plane becomes a null frame, which removes the overlay.
    const QvOcclusalPlane* plane = scheme != nullptr ? scheme->m_pOcclusalPlane1 : nullptr;
    ShowPlane(m_pUpperOcclusalPlane, show, plane != nullptr ? &plane->m_frame : nullptr,
              plane != nullptr ? plane->m_dValue : 0.0, kGreen);
}

void QvCacheStuff::ShowLowerOcclusalPlane(bool show)
{
    const QvScheme* scheme = CurrentScheme();
    const QvOcclusalPlane* plane = scheme != nullptr ? scheme->m_pOcclusalPlane2 : nullptr;
    ShowPlane(m_pLowerOcclusalPlane, show, plane != nullptr ? &plane->m_frame : nullptr,
              plane != nullptr ? plane->m_dValue : 0.0, kBlue);
}

void QvCacheStuff::HideUpperOcclusalPlane() { Drop(m_pUpperOcclusalPlane); }
void QvCacheStuff::HideLowerOcclusalPlane() { Drop(m_pLowerOcclusalPlane); }

void QvCacheStuff::ShowArchForm(QvAuxPipeLine*& field, bool show, const QvBSplineCurve* curve, const QvColor& clr)
{
    // As in ShowPlane, the old tube goes first, so a scheme without this arch form leaves none on
    // screen.
    Drop(field);
    if (!show || curve == nullptr)
        return;
    field = NewTube(curve, clr);
    field->m_bDrawHidden = true;
    Aux()->AddObject(field);
}

void QvCacheStuff::ShowUpperArchForm(bool show)
{
    const QvScheme* scheme = CurrentScheme();
    const QvArchForm* form = scheme != nullptr ? scheme->m_pArchForm1 : nullptr;
    ShowArchForm(m_pUpperArchForm, show, form != nullptr ? &form->GetCurve() : nullptr, kGreen);
}

void QvCacheStuff::ShowLowerArchForm(bool show)
{
    const QvScheme* scheme = CurrentScheme();
    const QvArchForm* form = scheme != nullptr ? scheme->m_pArchForm2 : nullptr;
    ShowArchForm(m_pLowerArchForm, show, form != nullptr ? &form->GetCurve() : nullptr, kBlue);
}

void QvCacheStuff::HideUpperArchForm() { Drop(m_pUpperArchForm); }
void QvCacheStuff::HideLowerArchForm() { Drop(m_pLowerArchForm); }

// ---- Case images ----------------------------------------------------------------------------------------

void QvCacheStuff::ShowCaseImage(QvAuxTexture*& field, bool show, int key)
{
    if (!show)
    {
        // The false argument goes with keeping the object: the field still points to it, and the
        // next show adds the same texture again.
        if (field != nullptr)
            Aux()->RemoveObject(field, false);
        return;
    }
    // The patient image is looked up only while the field is null. Later shows reuse the texture,
    // so a changed patient image is not picked up until the field has been emptied. If the record
    // or its image is missing, the field stays null and the next show looks again.
    if (field == nullptr)
    {
        const QvPatientInfo* info = m_pModel != nullptr ? m_pModel->GetPatientInfo() : nullptr;
        const QvPatientImage* record = info != nullptr ? info->FindImage(key) : nullptr;
        if (record == nullptr || record->m_pImage == nullptr)
            return;
        field = new QvAuxTexture(true);
        field->SetMode(2);
        field->SetImage(record->m_pImage);
        field->SetVisible(false);
    }
    Aux()->AddObject(field);
}

void QvCacheStuff::ShowCaseImage3(bool show) { ShowCaseImage(m_pImageTexture3, show, 3); }
void QvCacheStuff::ShowCaseImage2(bool show) { ShowCaseImage(m_pImageTexture2, show, 2); }

// ---- Per-tooth curves and marks -------------------------------------------------------------------------

void QvCacheStuff::HideFaccCurves()
{
    // These tubes were never added to the aux render, so a plain delete is enough and Discard is
    // not needed.
    for (auto& [tooth, curve] : m_faccCurves)
        delete curve;
    m_faccCurves.clear();
}

void QvCacheStuff::ShowFaccCurves(bool show)
{
    HideFaccCurves();
    if (!show || m_pModel == nullptr)
        return;
    for (QvEntity* entity : m_pModel->m_teeth)
    {
        // The model's list holds general entities; the cast yields null for one that is not a
        // tooth, and the loop then skips it.
        const auto* tooth = dynamic_cast<const QvTooth*>(entity);
        const QvToothRef* ref = tooth != nullptr ? tooth->GetToothRef() : nullptr;
        if (ref == nullptr || ref->GetFacc().m_pCurve == nullptr)
            continue;
        QvAuxPipeLine* tube = NewTube(ref->GetFacc().m_pCurve, QvColor(255, 0, 0));
        tube->m_bHitable = false;
        m_faccCurves[tooth] = tube;
    }
}

void QvCacheStuff::HideToothRefMarks()
{
    std::map<QvAuxObject*, const QvToothRef*> taken;
    // The member map is emptied before the first object is discarded, so it never holds a pointer
    // to a deleted mark while the loop runs.
    taken.swap(m_toothRefMarks);
    for (auto& [obj, ref] : taken)
        Discard(obj);
}

// Collects the marks of every eligible tooth in one map, keyed by object with the tooth's
// reference as value, and registers them at the end. The colours tell the sources apart: grey for
// the FACC curve and its vertices, green for the mid curve's vertices, blue for feature points. A
// tooth with a FACC curve of two vertices, three mid curve vertices and one feature point adds 1 +
// 2 + 3 + 1 = 7 objects.
void QvCacheStuff::ShowToothRefMarks(bool show)
{
    HideToothRefMarks();
    if (!show || m_pModel == nullptr)
        return;
    for (QvEntity* entity : m_pModel->m_teeth)
    {
        const auto* tooth = dynamic_cast<const QvTooth*>(entity);
        const QvToothRef* ref = tooth != nullptr ? tooth->GetToothRef() : nullptr;
        // Teeth in state 4 get no marks here, although ShowFaccCurves does not look at the state.
        if (ref == nullptr || tooth->GetState() == 4)
            continue;
        if (ref->GetFacc().m_pCurve != nullptr)
        {
            QvAuxPipeLine* tube = NewTube(ref->GetFacc().m_pCurve, kTubeGrey);
            tube->m_bHitable = false;
            m_toothRefMarks[tube] = ref;
        }
        for (int v : ref->GetFacc().m_vertices)
            m_toothRefMarks[NewMark(ref->GetVertex(v), 5, kPointGrey)] = ref;
        for (int v : ref->GetMidCurve().m_vertices)
            m_toothRefMarks[NewMark(ref->GetVertex(v), 5, kGreen)] = ref;
        for (const QvFeaturePoint& f : ref->m_featurePoints)
            m_toothRefMarks[NewMark(ref->GetVertex(f.m_nVertex), 5, kBlue)] = ref;
    }
    // The map is ordered by object address, so the marks are registered in no particular tooth
    // order.
    for (auto& [obj, ref] : m_toothRefMarks)
        Aux()->AddObject(obj);
}

// The source must hold 4 * width * height bytes. Sizes of zero or less, or a null source, give an
// empty vector.
std::vector<unsigned char> QvCacheStuff::MakeBlueAlphaImage(int width, int height, const unsigned char* rgba)
{
    if (width <= 0 || height <= 0 || rgba == nullptr)
        return {};
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The vector starts zeroed, so red and green need no writing below.
    std::vector<unsigned char> out(4 * n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const unsigned char* s = rgba + 4 * i;
        out[4 * i + 2] = 255;
        // The sum is computed as int and is at most 765, so the quotient fits a byte. A source
        // pixel (30, 60, 90) gives 180 / 3 = 60, hence (0, 0, 255, 60); the source's own alpha is
        // ignored.
        out[4 * i + 3] = static_cast<unsigned char>((s[0] + s[1] + s[2]) / 3);
    }
    return out;
}

// ---- Screen texts ---------------------------------------------------------------------------------------

QvAuxText* QvCacheStuff::NewScreenText(const std::string& text, const QvColor& clr, const QvGDIPoint& at)
{
    auto* label = new QvAuxText(true);
    label->m_clr = clr;
    label->SetText(text);
    label->SetPosition(at);
    Aux()->AddObject(label);
    return label;
}

void QvCacheStuff::HideTextInViews(QvAuxText* text, std::initializer_list<int> viewIds)
{
    // A null text is allowed: ShowTitle passes its second line even when none was built.
    if (text == nullptr || text->GetOwner() == nullptr)
        return;
    for (int id : viewIds)
        if (QvView* view = QvViewManager::Instance()->GetView(id))
            view->GetDrawInfo()->HideEntities({text->GetOwner()});
}

void QvCacheStuff::RemoveScreenText(QvAuxText*& text)
{
    if (text == nullptr)
        return;
    // The owner dies with the text: no view may keep it in its hidden set, where a later
    // entity at the same address would be hidden by mistake.
    if (QvEntity* owner = text->GetOwner())
        for (QvView* view : QvViewManager::Instance()->GetViews())
            view->GetDrawInfo()->ShowEntities({owner});
    Drop(text);
}

void QvCacheStuff::ShowScreenRect(bool show)
{
    Drop(m_pScreenRect);
    if (!show)
        return;
    std::int32_t width = 0, height = 0;
    // The size is read once, so the rectangle follows a resized window only when shown again. A
    // window of 1000 x 800 gives corners (10, 10) and (990, 790).
    QvViewManager::Instance()->GetSize(width, height);
    m_pScreenRect = new QvAuxPlane2D;
    m_pScreenRect->m_clr = QvColor(255, 255, 255);
    m_pScreenRect->m_alpha = 130;
    m_pScreenRect->SetRect(QvGDIPoint(10, 10), QvGDIPoint(width - 10, height - 10));
    Aux()->AddObject(m_pScreenRect);
}

void QvCacheStuff::ShowCompareTexts()
{
    // The list is overwritten at the end, so the earlier texts have to go first or their pointers
    // would be lost.
    ClearScreenTexts();
    QvAuxText* after = NewScreenText("矫治后", QvColor(0, 0, 0), QvGDIPoint(20, 20));
    // Both texts sit at (20, 20); hiding one in view 1 and the other in view 0 keeps them from
    // overlapping in those two views.
    HideTextInViews(after, {1});
    QvAuxText* before = NewScreenText("矫治前", QvColor(0, 0, 0), QvGDIPoint(20, 20));
    HideTextInViews(before, {0});
    m_screenTexts = {after, before};
}

void QvCacheStuff::ShowTestText(bool show)
{
    RemoveScreenText(m_pTestText);
    if (!show)
        return;
    m_pTestText = NewScreenText("123456", QvColor(255, 255, 255), QvGDIPoint(200, 200));
    if (QvViewManager::Instance()->GetViewCount() >= 2)
        HideTextInViews(m_pTestText, {1});
}

void QvCacheStuff::ShowTitle(const std::string& text, bool secondLine, bool partner)
{
    HideTitle();
    const QvColor grey(155, 155, 155);
    m_pTitleText1 = NewScreenText(text, grey, QvGDIPoint(20, 20));
    // The second line starts 4 pixels below the first one's image: with an image 30 high it is
    // placed at y = 24 + 30 = 54, while the first ends at 50. The first label must therefore exist
    // before this line.
    if (secondLine)
        m_pTitleText2 = NewScreenText(partner ? "Belvista" : "Rivela", grey,
                                      QvGDIPoint(20, 24 + m_pTitleText1->m_textImageHeight));
    // A single view keeps the title; with two or more it is hidden in view 0.
    if (QvViewManager::Instance()->GetViewCount() >= 2)
    {
        HideTextInViews(m_pTitleText1, {0});
        HideTextInViews(m_pTitleText2, {0});
    }
}

void QvCacheStuff::HideTitle()
{
    RemoveScreenText(m_pTitleText1);
    RemoveScreenText(m_pTitleText2);
}

void QvCacheStuff::ShowWatermark(bool show)
{
    RemoveScreenText(m_pWatermark);
    if (!show)
        return;
    std::int32_t width = 0, height = 0;
    QvViewManager::Instance()->GetSize(width, height);
    m_pWatermark = NewScreenText("Rivela", QvColor(255, 255, 255), QvGDIPoint(20, height - 120));
    // With two views the watermark stays in view 0 only, with four in view 3 only; any other count
    // hides it nowhere. The count is taken now, so a changed layout needs another call.
    const std::size_t views = QvViewManager::Instance()->GetViewCount();
    if (views == 2)
        HideTextInViews(m_pWatermark, {1});
    else if (views == 4)
        HideTextInViews(m_pWatermark, {0, 1, 2});
}

void QvCacheStuff::ShowCaption(const std::string& text)
{
    HideCaption();
    m_pCaption = NewScreenText(text, QvColor(255, 255, 255), QvGDIPoint(20, 120));
    // Chooses other views than the watermark does: view 1 of two, view 2 of four.
    const std::size_t views = QvViewManager::Instance()->GetViewCount();
    if (views == 2)
        HideTextInViews(m_pCaption, {0});
    else if (views == 4)
        HideTextInViews(m_pCaption, {0, 1, 3});
}

void QvCacheStuff::HideCaption() { RemoveScreenText(m_pCaption); }

// ---- Arch widths ----------------------------------------------------------------------------------------

void QvCacheStuff::HideArchWidths() { RemoveAll(m_distanceLabels); }

void QvCacheStuff::ShowArchWidths(bool show)
{
    // Old parts go before any test, so a missing scheme, model or measure also clears the display.
    HideArchWidths();
    QvScheme* scheme = CurrentScheme();
    if (!show || scheme == nullptr || m_pModel == nullptr)
        return;
    const QvDentalMeasure* measure = QvGetDentalMeasureMgr(*scheme).GetMeasure(0);
    if (measure == nullptr)
        return;
    std::set<QvEntity*> upper, lower;
    // Sorts the teeth by jaw once, so that every width below can be bound to a whole jaw; entities
    // that are not teeth enter neither set.
    for (QvEntity* entity : m_pModel->m_teeth)
        if (const auto* tooth = dynamic_cast<const QvTooth*>(entity))
            (IsUpperFdi(tooth->GetFdi()) ? upper : lower).insert(entity);
    for (const auto& [key, width] : measure->GetArchWidths())
    {
        // Keys 0 and 1 are widths of the upper arch, higher keys belong to the lower one.
        const std::set<QvEntity*>& teeth = key < 2 ? upper : lower;
        auto* line = new QvAuxLine;
        line->SetPoints(width.m_first, width.m_second);
        line->m_clr = kArchWidthColour;
        std::vector<QvAuxObject*> parts{line, NewMark(width.m_first, 0, kArchWidthColour),
                                        NewMark(width.m_second, 0, kArchWidthColour)};
        const std::string text = FormatFixed(width.m_dWidth, 2) + "mm";
        auto* label = new QvAuxNotation;
        label->m_clr = QvColor(0, 0, 0);
        label->m_style = 2;
        // The label sits halfway along the line: end points (0, 0, 0) and (40, 0, 0) put it at
        // (20, 0, 0). Its second point is set to the same place.
        label->m_originPt = width.m_first + (width.m_second - width.m_first) * 0.5;
        label->m_arrPt = label->m_originPt;
        label->SetText(text);
        parts.push_back(label);
        for (QvAuxObject* obj : parts)
        {
            // Each width yields four objects, a line, two end marks and a label, and all carry the
            // same teeth. All four go into m_distanceLabels too, which is what HideArchWidths
            // empties.
            obj->m_pRelEntites.insert(teeth.begin(), teeth.end());
            m_distanceLabels.push_back(obj);
            Aux()->AddObject(obj);
        }
    }
}
