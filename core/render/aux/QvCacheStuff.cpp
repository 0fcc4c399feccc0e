// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/aux/QvCacheStuff.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "core/base/QvLog.h"
#include "core/base/QvTypeCodes.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvCircle.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvLine.h"
#include "core/geometry/QvTextUtil.h"
#include "core/model/QvImage.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/aux/QvAuxFace.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxPipeLine.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvGapInfo.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"

namespace
{

// Builds, replaces and removes the overlays drawn over the dental model: tooth numbers, contact
// colours, gap and IPR figures, the grid and screen texts. The show calls here first drop their
// previous set, then create new aux objects, and for all but the tooth numbers they both record
// the pointer in a member and register it with the aux render. Two places therefore hold the same
// pointer, and removal has to clear both. Figures for gaps and IPR are made in two passes: records
// are gathered under one key tooth per pair, then a layout step turns the whole set into label
// positions. Clear has to run before the render deletes its own registered objects.
QvAuxRender* Aux() { return QvRenderStatus::Instance()->GetAuxRender(); }

// Frees an overlay whichever side holds it. Null is accepted, so the hide functions can pass an
// empty member without testing it. The pointer is dead afterwards, and the caller must drop its
// own copy.
void RemoveAndDelete(QvAuxObject* obj)
{
    if (obj == nullptr)
        return;
    // An object that was never registered (or already taken out) is still ours.
    const auto& set = Aux()->GetObjects();
    // The render keeps textures in a collection of their own, so a search of the object set alone
    // would take a registered texture for an unregistered one and delete it while the render still
    // pointed at it.
    const auto& textures = Aux()->GetTextures();
    const bool registered =
        set.count(obj) != 0 || std::find(textures.begin(), textures.end(), obj) != textures.end();
    if (registered)
        Aux()->RemoveObject(obj, true);
    else
        delete obj;
}

// A missing tooth counts as 0, which is below every FDI number. AdjacentKey then picks the tooth
// that is present, while OcclusionKey gives 0.
int ToothFdi(const QvToothBase* tooth) { return tooth == nullptr ? 0 : tooth->GetPositionFdi(); }

} // namespace

void QvCacheStuff::Discard(QvAuxObject* obj) { RemoveAndDelete(obj); }

// ---- Instance and clearing ---------------------------------------------------------------------------

QvCacheStuff& QvCacheStuff::Instance()
{
    static QvCacheStuff instance;
    return instance;
}

void QvCacheStuff::RemoveAll(std::vector<QvAuxObject*>& objs)
{
    // The list is emptied before the first deletion, so nothing that looks at the member meanwhile
    // can meet a pointer already freed.
    std::vector<QvAuxObject*> taken;
    taken.swap(objs);
    for (QvAuxObject* obj : taken)
        RemoveAndDelete(obj);
}

// The labels are deleted directly because BuildFDILabels keeps them in the map and never registers
// them with the render. Pointers handed out earlier by CollectToothLabels are dangling after this.
void QvCacheStuff::DeleteLabels()
{
    for (auto& [tooth, label] : m_fdiLabels)
        delete label;
    m_fdiLabels.clear();
}

void QvCacheStuff::Clear()
{
    HideToothRefMarks();
    DeleteLabels();
    HideFaccCurves();
    HideMidPlane();
    HideBackPlane();
    HideBeautyPlane();
    // Kept by their hides for the next show: out of the render now, deleted below.
    for (QvAuxObject* kept : std::initializer_list<QvAuxObject*>{m_pImageTexture3, m_pImageTexture2, m_pCephPoint})
        if (kept != nullptr)
            Aux()->RemoveObject(kept, false);
    HideUpperOcclusalPlane();
    HideUpperArchForm();
    HideLowerOcclusalPlane();
    HideLowerArchForm();
    ShowGrid(false);
    HideOcclusion();
    HideIPR();
    // The loop further up has already taken these three out of the render, so a plain delete
    // leaves no registered pointer behind.
    delete m_pImageTexture3;
    delete m_pImageTexture2;
    delete m_pCephPoint;
    // Null pointers make a second Clear harmless for these members: the loop skips them and delete
    // ignores them.
    m_pImageTexture3 = nullptr;
    m_pImageTexture2 = nullptr;
    m_pCephPoint = nullptr;
    HideAdjacent();
    m_anchorGrids.clear();
    ClearScreenTexts();
    RemoveScreenText(m_pTestText);
    HideTitle();
    ShowWatermark(false);
    HideCaption();
    // The render's Clear deletes every registered object right after this one: leaving
    // these in place would leave the next show deleting them twice.
    ShowScreenRect(false);
    HideArchWidths();
    // CurrentScheme looks the scheme up again only when this is null, so the next use after a
    // Clear takes the scheme that is current then.
    m_pScheme = nullptr;
}

void QvCacheStuff::ClearScreenTexts()
{
    // RemoveScreenText is called below for entries of this list, so the member is emptied first
    // and the loop walks a private copy that no removal can disturb.
    std::vector<QvAuxObject*> taken;
    taken.swap(m_screenTexts);
    for (QvAuxObject* obj : taken)
    {
        // Texts, including derived kinds, leave through RemoveScreenText, as m_pTestText does in
        // Clear. Everything else, null entries included, goes to RemoveAndDelete.
        if (obj != nullptr && obj->IsKindOf(kQvTypeAuxText))
        {
            auto* text = static_cast<QvAuxText*>(obj);
            RemoveScreenText(text);
        }
        else
        {
            RemoveAndDelete(obj);
        }
    }
}
void QvCacheStuff::HideOcclusion() { RemoveAll(m_occlusionObjs); }
void QvCacheStuff::HideAdjacent() { RemoveAll(m_adjacentObjs); }

void QvCacheStuff::HideIPR()
{
    std::vector<QvIprMark> taken;
    taken.swap(m_iprMarks);
    for (QvIprMark& mark : taken)
        RemoveAndDelete(reinterpret_cast<QvAuxObject*>(mark.m_pLabel));
}

// ---- Grid and anchors -------------------------------------------------------------------------------

void QvCacheStuff::ShowGrid(bool show)
{
    if (show)
    {
        CreateGrid();
        return;
    }
    if (m_pGrid != nullptr)
    {
        RemoveAndDelete(m_pGrid);
        m_pGrid = nullptr;
    }
}

void QvCacheStuff::CreateGrid()
{
    // Removes the grid of an earlier call, so repeated shows never leave two. There is no endless
    // recursion, since ShowGrid calls back here only when given true.
    ShowGrid(false);
    m_pGrid = new QvAuxGrid();
    Aux()->AddObject(m_pGrid);
}

void QvCacheStuff::AddAnchorGrid(const QvTooth* tooth, const QvAttachAnchorGrid& grid)
{
    m_anchorGrids.emplace(tooth, grid);
}

// A default point is returned both for a tooth without a grid and for an index outside the grid's
// points, so the caller cannot tell the two cases apart. The negative test must come first,
// because the cast to size_t would turn -1 into a huge number.
QvPoint QvCacheStuff::GetAnchorPoint(const QvTooth* tooth, bool second) const
{
    const auto it = m_anchorGrids.find(tooth);
    if (it == m_anchorGrids.end())
        return QvPoint();
    const int index = second ? it->second.m_second : it->second.m_first;
    if (index < 0 || static_cast<std::size_t>(index) >= it->second.m_points.size())
        return QvPoint();
    return it->second.m_points[static_cast<std::size_t>(index)];
}

// ---- Text ------------------------------------------------------------------------------------------------

QvImage* QvCacheStuff::RenderText(const std::string& text, const QvColor& clr) const
{
    // Without a font path there is no image, and BuildFDILabels then leaves the tooth unlabelled.
    // The caller owns a returned image and has to delete it.
    if (m_fontPath.empty())
        return nullptr;
    return QvGlyphRaster::Instance().RenderText(m_fontPath, text, clr);
}

// ---- Tooth labels -----------------------------------------------------------------------------------

void QvCacheStuff::ShowFDI(bool show)
{
    if (show)
        BuildFDILabels();
    else
        DeleteLabels();
}

void QvCacheStuff::BuildFDILabels()
{
    DeleteLabels();
    if (m_pModel == nullptr)
        return;
    for (QvEntity* entity : m_pModel->m_teeth)
    {
        // The list holds general entities, so those that are not a QvTooth are passed over.
        const auto* tooth = dynamic_cast<const QvTooth*>(entity);
        if (tooth == nullptr)
            continue;
        const std::string text = LabelText(tooth->GetFdi(), tooth->GetState());
        // Tells the placement whether the text is the bare number or carries a state suffix, which
        // makes it wider: "16" is plain, "16(P)" is not.
        const bool plain = text.find('(') == std::string::npos;
        std::unique_ptr<QvImage> image(RenderText(text, QvColor(0, 0, 255)));
        if (!image)
            continue;
        QvPoint corners[4];
        // A tooth with a FACC on its reference is labelled along that curve. One without a
        // reference or without the curve falls back to the crown.
        const QvToothRef* ref = tooth->GetToothRef();
        if (ref != nullptr && ref->HasFacc())
            PlaceLabelOnFacc(tooth, corners, plain);
        else
            PlaceLabelOnCrown(tooth, corners, plain);
        auto* label = new QvAuxTexture(false);
        label->SetMode(0);
        label->SetImage(image.get());
        label->SetCorners(corners);
        m_fdiLabels[tooth] = label;
    }
}

std::string QvCacheStuff::LabelText(int fdi, int state)
{
    std::string text = std::to_string(fdi);
    switch (state)
    {
    case 5: return text + "(E)";
    case 3: return text + "(P)";
    case 2: return text + "(I)";
    default: return text;
    }
}

namespace
{
// Brings primary teeth onto the permanent numbers of the same place so that both can be compared
// along the arch: 55 becomes 15 and 85 becomes 45, while 16 stays 16.
int Folded(int n) { return n >= 50 ? n - 40 : n; }
} // namespace

// Picks the tooth of a pair that stands for their contact: the one with the larger folded number,
// returned unfolded. 15 with 16 gives 16, 16 with 17 gives 17 and 11 with 21 gives 21, so the
// contacts along a row of neighbours get different keys. For 54 and 16 the folded values are 14
// and 16, so the key is 16. When both fold alike, as 55 and 15 do, the larger raw number, 55,
// wins. The order of the arguments does not matter.
int QvCacheStuff::AdjacentKey(int h, int m)
{
    const int hf = Folded(h);
    const int mf = Folded(m);
    return hf < mf ? m : (hf > mf ? h : std::max(h, m));
}

// The mirror of AdjacentKey: the smaller folded number wins, and a tie goes to the smaller raw
// one. 16 with 46 gives 16, 55 with 14 gives 14, and 55 with 15 gives 15.
int QvCacheStuff::OcclusionKey(int a, int b)
{
    const int af = Folded(a);
    const int bf = Folded(b);
    return af < bf ? a : (bf < af ? b : std::min(a, b));
}

int QvCacheStuff::IprKey(int a, int b) { return AdjacentKey(a, b); }

// Appends to the list without clearing it, and adds nothing for a tooth that has neither label nor
// curve. The cache keeps ownership of what it hands out.
void QvCacheStuff::CollectToothLabels(const QvTooth* tooth, std::vector<QvAuxObject*>& out) const
{
    const auto it = m_fdiLabels.find(tooth);
    if (it != m_fdiLabels.end())
        out.push_back(it->second);
    const auto curve = m_faccCurves.find(tooth);
    if (curve != m_faccCurves.end())
        out.push_back(curve->second);
}

// ---- Label places (QvLabelLayout) ---------------------------------------------------------------

void QvCacheStuff::PlaceLabelOnFacc(const QvTooth* tooth, QvPoint corners[4], bool plain) const
{
    QvPlaceLabelOnFacc(tooth, corners, plain);
}

void QvCacheStuff::PlaceLabelOnCrown(const QvTooth* tooth, QvPoint corners[4], bool plain) const
{
    QvPlaceLabelOnCrown(tooth, corners, plain);
}

void QvCacheStuff::LayoutArchLabels(const std::vector<QvArchLabel>& labels, std::vector<QvPoint>& out) const
{
    QvLayoutArchLabels(m_pModel, labels, out);
}

void QvCacheStuff::LayoutBothArches(const std::map<int, QvArchLabel, QvFdiArchOrder>& byKey,
                                    std::vector<QvArchLabel>& all, std::vector<QvPoint>& positions) const
{
    QvLayoutBothArches(m_pModel, byKey, all, positions);
}

// ---- Contact maps -------------------------------------------------------------------------------------

namespace
{
// Truncates rather than rounds, so 0.5 gives 127, and clamps so that a fraction slightly outside
// 0..1 still yields a valid channel.
int Channel(double v) { return std::clamp(static_cast<int>(v * 255.0), 0, 255); }
} // namespace

// Runs from blue at 0 through green at 0.5 to red at 1 and above. 0.25 gives (0, 127, 127) and
// 0.75 gives (127, 127, 0). The zero test comes before the sign test, so a tiny negative value
// within its tolerance is blue, while a clearly negative one is green.
QvColor QvCacheStuff::AdjacentColor(double f)
{
    if (IsZero(f))
        return QvColor(0, 0, 255);
    if (f < 0.0)
        return QvColor(0, 255, 0);
    if (f <= 0.5)
        return QvColor(0, Channel(2.0 * f), Channel(1.0 - 2.0 * f));
    if (f < 1.0)
        return QvColor(Channel(2.0 * f - 1.0), Channel(2.0 - 2.0 * f), 0);
    return QvColor(255, 0, 0);
}

// Runs from green at 0 through blue at 0.5 to red at 1, a different order from AdjacentColor. For
// 0.25 the blend is half way: green is 255 - 127 = 128 and blue is 127, giving (0, 128, 127).
QvColor QvCacheStuff::OcclusionColor(double d)
{
    static const QvColor green(0, 255, 0);
    static const QvColor blue(0, 0, 255);
    static const QvColor red(255, 0, 0);
    auto blend = [](const QvColor& a, const QvColor& b, double t) {
        auto ch = [t](int x, int y) { return x + static_cast<int>(static_cast<double>(y - x) * t); };
        return QvColor(ch(a.m_r, b.m_r), ch(a.m_g, b.m_g), ch(a.m_b, b.m_b));
    };
    // Below zero (interpenetration) stays green rather than leaving 0..255.
    if (d <= 0.0)
        return green;
    if (d <= 0.5)
        return blend(green, blue, 2.0 * d);
    if (d < 1.0)
        return blend(blue, red, 2.0 * (d - 0.5));
    return red;
}

void QvCacheStuff::ShowAdjacent(const std::vector<QvGapInfo*>& gaps)
{
    HideAdjacent();
    for (const QvGapInfo* gap : gaps)
    {
        if (gap == nullptr || gap->GetTooth(0) == nullptr || gap->GetTooth(1) == nullptr)
            continue;
        if (gap->GetTooth(0)->IsUpper() != gap->GetTooth(1)->IsUpper())
        {
            BuildContactFaces(gap, 0);
            BuildContactFaces(gap, 1);
        }
    }
    BuildContactLabels(gaps);
}

void QvCacheStuff::BuildContactFaces(const QvGapInfo* gap, int side)
{
    QvToothBase* tooth = gap->GetTooth(side);
    // A tooth whose lowest state bit is clear gets no coloured face. Its gap can still get a
    // label, as BuildContactLabels does not look at that bit.
    if (tooth == nullptr || (tooth->m_state & 1U) == 0)
        return;
    auto* face = new QvAuxFace(tooth);
    for (const QvFace* f : gap->GetContactFaces(side))
        face->m_faces.push_back(f->m_index);
    for (const auto& [vertex, value] : gap->GetContactMap(side))
    {
        face->m_pAssView = m_pView;
        face->SetVertexColor(vertex->m_index, AdjacentColor(value));
    }
    m_adjacentObjs.push_back(face);
    Aux()->AddObject(face);
}

void QvCacheStuff::BuildContactLabels(const std::vector<QvGapInfo*>& gaps)
{
    if (gaps.empty())
        return;
    std::map<int, QvArchLabel, QvFdiArchOrder> labels;
    std::map<int, QvToothBase*> teeth;
    for (const QvGapInfo* gap : gaps)
    {
        if (gap == nullptr)
            continue;
        const int h = ToothFdi(gap->GetTooth(0));
        const int m = ToothFdi(gap->GetTooth(1));
        const int key = AdjacentKey(h, m);
        // One record is kept per key, so a later gap with the same key overwrites an earlier one.
        QvArchLabel& l = labels[key];
        l.m_point = gap->m_point;
        l.m_value = gap->m_dDistance;
        l.m_fdi = key;
        l.m_kind = gap->m_nKind == 1 ? 1 : 0;
        // Filed under each tooth's own number, not the pair's key. As the key is one of the two
        // numbers, the lookup further down finds the tooth the label belongs to.
        teeth[h] = gap->GetTooth(0);
        teeth[m] = gap->GetTooth(1);
    }
    std::vector<QvArchLabel> all;
    std::vector<QvPoint> positions;
    LayoutBothArches(labels, all, positions);
    // Records and positions match by index, and the loop stops at the shorter list, so a record
    // without a position gets no label.
    for (std::size_t i = 0; i < all.size() && i < positions.size(); ++i)
    {
        const QvArchLabel& l = all[i];
        auto* label = new QvAuxNotation();
        label->m_style = 3;
        label->m_clr = l.m_kind == 1 ? QvColor(255, 255, 0) : QvColor(0, 255, 0);
        label->m_bFrontMost = true;
        label->SetText(FormatOneDecimal(l.m_value));
        const int q = FdiQuadrant(l.m_fdi);
        label->m_bFlipHorizontal = (q == 1 || q == 4);
        label->m_originPt = positions[i];
        label->m_arrPt = l.m_point;
        label->m_pAssView = m_pView;
        const auto it = teeth.find(l.m_fdi);
        // The key is 0 when both teeth of a gap are missing. The map then holds a null pointer
        // under 0, which must not become a related entity.
        if (it != teeth.end() && it->second != nullptr)
            label->m_pRelEntites.insert(it->second);
        m_adjacentObjs.push_back(label);
        Aux()->AddObject(label);
    }
}

void QvCacheStuff::ShowOcclusion(const std::vector<QvGapInfo*>& gaps)
{
    HideOcclusion();
    for (const QvGapInfo* gap : gaps)
    {
        if (gap == nullptr || gap->GetTooth(0) == nullptr || gap->GetTooth(1) == nullptr)
            continue;
        // Only pairs from opposite jaws get coloured faces. The label pass below takes every gap
        // that is not null.
        if (gap->GetTooth(0)->IsUpper() != gap->GetTooth(1)->IsUpper())
        {
            BuildContactFace(gap, 0);
            BuildContactFace(gap, 1);
        }
    }
    BuildOcclusionLabels(gaps);
    // BuildOcclusionLabels leaves the view unset, so labels and faces alike get it here, once the
    // list is complete. Faces are also tied to their mesh as a related entity.
    for (QvAuxObject* obj : m_occlusionObjs)
    {
        obj->m_pAssView = m_pView;
        auto* face = dynamic_cast<QvAuxFace*>(obj);
        if (face != nullptr && face->m_pMesh != nullptr)
            face->m_pRelEntites.insert(face->m_pMesh);
    }
}

void QvCacheStuff::BuildContactFace(const QvGapInfo* gap, int side)
{
    auto* face = new QvAuxFace(gap->GetTooth(side));
    for (const QvFace* f : gap->GetContactFaces(side))
        face->m_faces.push_back(f->m_index);
    face->m_pAssView = m_pView;
    for (const auto& [vertex, d] : gap->GetContactMap(side))
        face->SetVertexColor(vertex->m_index, OcclusionColor(d));
    m_occlusionObjs.push_back(face);
    Aux()->AddObject(face);
}

// The gap must not be null, which the caller checks. Its teeth may be, and then count as 0.
void QvCacheStuff::GetOcclusionAnchor(const QvGapInfo* gap, QvPoint& contact, int& key)
{
    contact = gap->m_point;
    key = OcclusionKey(ToothFdi(gap->GetTooth(0)), ToothFdi(gap->GetTooth(1)));
}

void QvCacheStuff::BuildOcclusionLabels(const std::vector<QvGapInfo*>& gaps)
{
    if (gaps.empty())
        return;
    // Per key tooth its records by distance, largest first, one per distance.
    struct Larger
    {
        bool operator()(double a, double b) const { return a > b; }
    };
    std::map<int, std::map<double, QvArchLabel, Larger>, QvFdiArchOrder> groups;
    for (const QvGapInfo* gap : gaps)
    {
        if (gap == nullptr)
            continue;
        QvArchLabel l;
        GetOcclusionAnchor(gap, l.m_point, l.m_fdi);
        l.m_value = gap->m_dDistance;
        // Among gaps with the same key and exactly the same distance the first one stays, since
        // emplace does not replace an entry.
        groups[l.m_fdi].emplace(l.m_value, l);
    }
    std::vector<QvArchLabel> list;
    // The first record of a group has the largest distance, so each key tooth shows one figure:
    // with gaps of 0.2 and 0.7 under the same key, the label reads the 0.7 one and points at its
    // contact.
    for (const auto& [key, group] : groups)
        list.push_back(group.begin()->second);
    std::vector<QvPoint> positions;
    LayoutArchLabels(list, positions);
    for (std::size_t i = 0; i < list.size() && i < positions.size(); ++i)
    {
        auto* label = new QvAuxNotation();
        label->m_style = 3;
        label->m_clr = QvColor(255, 0, 255);
        label->m_bFrontMost = true;
        label->SetText(FormatOneDecimal(list[i].m_value));
        label->m_originPt = positions[i];
        label->m_arrPt = list[i].m_point;
        const int q = FdiQuadrant(list[i].m_fdi);
        label->m_bFlipHorizontal = (q == 1 || q == 4);
        m_occlusionObjs.push_back(label);
        Aux()->AddObject(label);
    }
}

// ---- IPR marks -----------------------------------------------------------------------------------------

QvScheme* QvCacheStuff::CurrentScheme()
{
    // The scheme is looked up once and then kept. The result is null without a model, a manager or
    // a current scheme, so callers have to test it.
    if (m_pScheme == nullptr && m_pModel != nullptr)
    {
        if (const QvSchemeMgr* mgr = QvGetSchemeMgr(*m_pModel))
            m_pScheme = mgr->GetCurScheme();
    }
    return m_pScheme;
}

void QvCacheStuff::ShowIPR(const std::map<std::int32_t, std::vector<QvIprEntry>>& iprs, int step, const QvColor& clr)
{
    HideIPR();
    // The per-step lists are joined in rising step order. CalIPRLocation lets a later entry
    // overwrite an earlier one with the same key, so of two entries for one pair the one from the
    // higher step is shown.
    std::vector<QvIprEntry> all;
    for (const auto& [s, entries] : iprs)
        all.insert(all.end(), entries.begin(), entries.end());
    CalIPRLocation(all, step, clr);
    for (QvIprMark& mark : m_iprMarks)
    {
        std::string text = FormatOneDecimal(mark.m_amount);
        // For step 5, a mark of step 5 gets a star and prefix type 0, one of step 3 a star and
        // type 1, and one of step 8 stays bare with -1.
        int prefix = -1;
        if (mark.m_step == step)
            text = "*" + text, prefix = 0;
        else if (mark.m_step < step)
            text = "*" + text, prefix = 1;
        // The prefix colour is taken when the text is built.
        mark.m_pLabel->m_preFixesType = prefix;
        mark.m_pLabel->SetText(text);
        mark.m_pLabel->m_pAssView = m_pView;
    }
}

// Appends to m_iprMarks without clearing it, so ShowIPR calls HideIPR first. The labels are
// registered here without text or view, both of which ShowIPR fills in afterwards.
void QvCacheStuff::CalIPRLocation(const std::vector<QvIprEntry>& entries, int step, const QvColor& clr)
{
    QvScheme* scheme = CurrentScheme();
    std::map<int, QvArchLabel, QvFdiArchOrder> byKey;
    for (const QvIprEntry& entry : entries)
    {
        QvToothBase* t1 = nullptr;
        QvToothBase* t2 = nullptr;
        int value = 0;
        double amount = 0.0;
        entry.Get(t1, t2, value, amount);
        if (t1 == nullptr || t2 == nullptr)
            continue;
        // Without a scheme nothing is known about extractions, and the entry is kept.
        if (scheme != nullptr && (scheme->GetExtractedTeeth().count(t1) != 0 || scheme->GetExtractedTeeth().count(t2) != 0))
        {
            // The line the log has always given this warning, not this file's.
            QvLog::Instance().Write(QvLog::WARN, "Invalid tooth, maybe extracted!", "CalIPRLocation", 3264);
            continue;
        }
        // The tooth's centre as it stands at the given step. Without a scheme, or without a record
        // for this tooth at that step, the untransformed centre is used.
        auto placed = [&](QvToothBase* t) {
            QvPoint c = t->GetCenterExcludingRoot();
            if (scheme != nullptr)
                if (const QvTreatStep* s = scheme->FindStep(step, t))
                    c = *s->GetMatrix() * c;
            return c;
        };
        const QvPoint c1 = placed(t1);
        const QvPoint c2 = placed(t2);
        // The mark points half way between the two centres: x values of 10 and 16 give 13.
        const QvPoint position = c1 + (c2 - c1) * 0.5;
        const int key = IprKey(ToothFdi(t1), ToothFdi(t2));
        // The integer from the entry travels in the record's kind field through the layout and is
        // handed to the mark at the end.
        byKey[key] = QvArchLabel{position, amount, key, value};
    }
    std::vector<QvArchLabel> all;
    std::vector<QvPoint> positions;
    LayoutBothArches(byKey, all, positions);
    for (std::size_t i = 0; i < all.size() && i < positions.size(); ++i)
    {
        const QvArchLabel& l = all[i];
        auto* label = new QvAuxNotation();
        label->m_style = 3;
        label->m_clr = clr;
        label->m_arrPt = l.m_point;
        label->m_originPt = positions[i];
        const int q = FdiQuadrant(l.m_fdi);
        // The side is given here by an index, 1 for quadrants 1 and 4 and 3 for the others, where
        // the contact labels use the flip flag.
        label->m_index = (q == 1 || q == 4) ? 1 : 3;
        label->m_bFrontMost = true;
        // The label is tied only to the key tooth, not to both teeth of the pair. Without a model
        // or a matching tooth it is still shown, with no related entity.
        if (m_pModel != nullptr)
            if (QvTooth* t = m_pModel->FindTooth(l.m_fdi))
                label->m_pRelEntites.insert(t);
        m_iprMarks.push_back(QvIprMark{label, l.m_point, l.m_value, l.m_fdi, l.m_kind});
        Aux()->AddObject(label);
    }
}
