// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/measure/RVMInfoHandle.h"

#include <cmath>
#include <functional>
#include <iostream>

#include "core/measure/QvCepDetail.h"
#include "core/model/QvImage.h"
#include "core/model/QvModel.h"
#include "core/model/QvReadWriteFile.h"

namespace {

using LinePairs = std::vector<std::pair<MEASURE_POINT, MEASURE_POINT>>;

// Uses only the first two coordinates. The relative point (0.25, 0.5) on an 800 by 600 image
// becomes (200, 300).
RVPointF Scaled(const QvPoint& p, double w, double h) { return RVPointF{p[0] * w, p[1] * h}; }

// Texts carry their own opacity; lines and points are opaque.
double AlphaOf(const MeasureText& text) { return text.m_nAlpha / 300.0; }
double AlphaOf(const MeasureLine&) { return 1.0; }
double AlphaOf(const MeasurePoint&) { return 1.0; }

} // namespace

RVMInfoHandle::RVMInfoHandle() = default;
// Defined here rather than in the header because the header only forward-declares QvModel, and the
// unique_ptr needs the complete type to delete it.
RVMInfoHandle::~RVMInfoHandle() = default;

bool RVMInfoHandle::openRVM(const std::string& path)
{
    if (path.empty())
        return false;
    // A model already held is kept, so pointers collected from it are not cut off by a second
    // read. Measures that read brings in show up only after the next loadData.
    if (!m_pModel)
        m_pModel = std::make_unique<QvModel>();
    QvReadWriteFile reader(m_pModel.get(), 0);
    const bool read = reader.ReadRVM(path);
    if (read)
        std::cout << "读取RVM文件成功" << std::endl;
    // Runs after a failed read as well; only the empty path returns early and leaves the pattern
    // alone.
    m_bComplexPattern = false;
    return read;
}

// The two values take effect at different times: the item builders scale by the new size at once,
// while the collected measures still belong to the old kind until loadData runs again.
void RVMInfoHandle::setImageType(unsigned imageKind, const RVImageInfo& image)
{
    m_nImageType = imageKind;
    m_image = image;
}

void RVMInfoHandle::loadData()
{
    // Emptied before the model check, so without a model both lists end up empty instead of
    // keeping the previous result.
    imageMeassures.clear();
    m_measureTypes.clear();
    if (!m_pModel)
        return;
    m_pModel->GetImageMeasures(static_cast<int>(m_nImageType), imageMeassures, false);
    for (QvImageMeasure* measure : imageMeassures)
    {
        const QvImage blank(m_image.pixelWidth, m_image.pixelHeight, m_image.bitsPerPixel);
        measure->SetImage(&blank);
        // One entry per measure, in step with imageMeassures; a code shared by two measures is
        // listed twice.
        m_measureTypes.push_back(static_cast<unsigned>(measure->m_nType));
    }
}

QvImageMeasure* RVMInfoHandle::imageMeasureByType(int type) const
{
    for (QvImageMeasure* measure : imageMeassures)
        if (measure->m_nType == type)
            return measure;
    return nullptr;
}

void RVMInfoHandle::ImageScale(double& w, double& h) const
{
    w = std::trunc(m_image.width);
    h = std::trunc(m_image.height);
}

template <typename Item, typename Record, typename Read, typename Fill>
std::vector<Item> RVMInfoHandle::itemsWithType(int type, Read read, Fill fill) const
{
    double w = 0.0;
    double h = 0.0;
    ImageScale(w, h);
    const auto scaled = [w, h](const QvPoint& p) { return Scaled(p, w, h); };
    std::vector<Item> out;
    for (const QvImageMeasure* measure : imageMeassures)
    {
        if (measure->m_nType != type)
            continue;
        std::vector<Record> records;
        read(*measure, records);
        for (const Record& record : records)
        {
            Item item;
            // The record's type picks the AlphaOf overload at compile time. The colour is set
            // before fill runs, so fill needs to add only position and type-specific values.
            item.color = colorByTcColor(record.m_color, AlphaOf(record));
            fill(item, *measure, record, scaled);
            out.push_back(item);
        }
    }
    return out;
}

std::vector<RVImageMeasureLine> RVMInfoHandle::lineWithType(int type) const
{
    const auto read = [&](const QvImageMeasure& measure, std::vector<MeasureLine>& lines) {
        // The tracing's lines come from the landmark pairs. Should the cast fail,
        // lineWithCepMeasure receives null and returns no lines.
        if (type == kQvMeasureCep)
            lines = lineWithCepMeasure(dynamic_cast<const QvCepMeasure*>(&measure));
        else
            measure.GetLines(lines);
    };
    return itemsWithType<RVImageMeasureLine, MeasureLine>(
        type, read, [](RVImageMeasureLine& item, const QvImageMeasure& measure, const MeasureLine& line, auto scaled) {
            item.start = scaled(line.m_start);
            item.end = scaled(line.m_end);
            item.dash = line.m_bDash;
            // The angle belongs to the measure, so all lines of one measure carry the same value.
            item.angle = measure.GetReferenceAngle();
        });
}

std::vector<RVImageMeasurePoint> RVMInfoHandle::pointWithType(int type) const
{
    return itemsWithType<RVImageMeasurePoint, MeasurePoint>(
        type, std::mem_fn(&QvImageMeasure::GetPoints),
        [](RVImageMeasurePoint& item, const QvImageMeasure&, const MeasurePoint& p, auto scaled) {
            item.point = scaled(p.m_point);
        });
}

std::vector<RVImageMeasureText> RVMInfoHandle::textWithType(int type) const
{
    return itemsWithType<RVImageMeasureText, MeasureText>(
        type, std::mem_fn(&QvImageMeasure::GetTexts),
        [](RVImageMeasureText& item, const QvImageMeasure&, const MeasureText& t, auto scaled) {
            item.origin = scaled(t.m_origin);
            item.text = t.m_text;
        });
}

// Walks the pairs of the current pattern in table order and looks up both landmarks. A pair with a
// missing landmark is left out without stopping the rest, so a partly placed tracing still gives
// lines.
std::vector<MeasureLine> RVMInfoHandle::lineWithCepMeasure(const QvCepMeasure* measure) const
{
    std::vector<MeasureLine> out;
    if (!measure)
        return out;
    for (const auto& [first, second] : getBasicLinePairWithIsComplexPattern(m_bComplexPattern))
    {
        QvKeyPoint a;
        QvKeyPoint b;
        if (!measure->FindKeyPoint(first, a) || !measure->FindKeyPoint(second, b))
            continue;
        MeasureLine line;
        // The pattern test matters because the normal table also has a pair starting at POINT_UI,
        // which runs straight to POINT_UIA. In the complex table the pair is UI and L6, so the
        // line goes from the middle of UI and LI to the middle of L6 and U6, and needs all four
        // landmarks.
        if (m_bComplexPattern && first == POINT_UI)
        {
            // The incisor-molar line: from the incisors' midpoint to the molars'.
            QvKeyPoint li;
            QvKeyPoint u6;
            if (!measure->FindKeyPoint(POINT_LI, li) || !measure->FindKeyPoint(POINT_U6, u6))
                continue;
            line.m_start = qvcep::Mid(a.m_point, li.m_point);
            line.m_end = qvcep::Mid(b.m_point, u6.m_point);
        }
        else
        {
            line.m_start = a.m_point;
            line.m_end = b.m_point;
        }
        out.push_back(line);
    }
    return out;
}

std::vector<std::pair<MEASURE_POINT, MEASURE_POINT>> RVMInfoHandle::getBasicLinePairWithIsComplexPattern(bool complex)
{
    if (complex)
        return LinePairs{{POINT_S, POINT_N},   {POINT_P, POINT_O},   {POINT_Ba, POINT_N}, {POINT_ANS, POINT_PNS},
                         {POINT_Go, POINT_Me}, {POINT_S, POINT_Gn},  {POINT_Prn, POINT_Pos}, {POINT_N, POINT_Po},
                         {POINT_UI, POINT_L6}, {POINT_Pt, POINT_Gn}, {POINT_N, POINT_A}};
    return LinePairs{{POINT_CM, POINT_SN}, {POINT_SN, POINT_UL}, {POINT_S, POINT_N},    {POINT_N, POINT_A},
                     {POINT_N, POINT_B},   {POINT_N, POINT_Po},  {POINT_P, POINT_O},    {POINT_S, POINT_Gn},
                     {POINT_Me, POINT_T2}, {POINT_A, POINT_Po},  {POINT_UI, POINT_UIA}, {POINT_LI, POINT_LIA},
                     {POINT_Prn, POINT_Pos}};
}

// Brings 0 to 255 channels to the 0 to 1 range: (255, 51, 0) becomes (1.0, 0.2, 0.0). Alpha is
// passed through unscaled, so callers give it as a fraction.
RVColor RVMInfoHandle::colorByTcColor(const QvColor& color, double alpha)
{
    return RVColor{color.m_r / 255.0, color.m_g / 255.0, color.m_b / 255.0, alpha};
}

void RVMInfoHandle::close()
{
    // The list holds plain pointers into the model, so it is emptied before the model goes. Image
    // kind, image size and pattern stay as set, and a later openRVM starts with a new model.
    imageMeassures.clear();
    m_measureTypes.clear();
    m_pModel.reset();
}
