// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-demo-case/DemoImages.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "core/measure/QvCepMeasure.h"
#include "core/measure/QvFaceMeasures.h"
#include "core/measure/QvImageReference.h"
#include "core/measure/QvMeasureRegistry.h"
#include "core/measure/QvModelPointRecords.h"
#include "core/model/QvModel.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvToothBase.h"
#include "core/scheme/QvScheme.h"
#include "testing/DemoCase.h"

namespace {

// The demo tracing: landmark id and its place as fractions of a 2000 x 2400 radiograph, y up.
struct Landmark {
    int id;
    double x;
    double y;
};
// The ids have gaps (20, 21, 25 and 26 are not used), so an entry's index is not its id and
// lookups must compare ids. The array size has to follow the list: a larger size would add zeroed
// entries that pass for further landmarks with id 0.
const std::array<Landmark, 55> kTracing{{
    {0, 0.075, 0.875}, {1, 0.075, 0.8333333333333334}, {2, 0.75, 0.4791666666666667}, {3, 0.735, 0.4625},
    {4, 0.75, 0.4083333333333333}, {5, 0.3, 0.625}, {6, 0.6473911530744626, 0.6605452251598347},
    {7, 0.6464137706781999, 0.427213313373017}, {8, 0.6231065418376401, 0.2610574822861602},
    {9, 0.6975, 0.20833333333333334}, {10, 0.21, 0.5833333333333334}, {11, 0.58, 0.5791666666666667},
    {12, 0.686, 0.175}, {13, 0.665, 0.1625}, {14, 0.415, 0.25}, {15, 0.701, 0.38416666666666666},
    {16, 0.659, 0.485}, {17, 0.692, 0.3908333333333333}, {18, 0.646, 0.28583333333333333}, {19, 0.45, 0.475},
    {22, 0.78, 0.5125}, {23, 0.73, 0.21666666666666667}, {24, 0.74, 0.3625}, {27, 0.35, 0.5583333333333333},
    {28, 0.26, 0.4791666666666667}, {29, 0.27, 0.5458333333333333}, {30, 0.28, 0.5208333333333334},
    {31, 0.3, 0.3958333333333333}, {32, 0.71, 0.48333333333333334}, {33, 0.67, 0.7083333333333334},
    {34, 0.68, 0.6583333333333333}, {35, 0.675, 0.5833333333333334}, {36, 0.73, 0.44583333333333336},
    {37, 0.725, 0.4375}, {38, 0.72, 0.3333333333333333}, {39, 0.725, 0.31666666666666665},
    {40, 0.715, 0.18333333333333332}, {41, 0.675, 0.14166666666666666}, {42, 0.65, 0.15},
    {43, 0.37, 0.4375}, {44, 0.295, 0.44583333333333336}, {45, 0.345, 0.5208333333333334},
    {46, 0.33, 0.3333333333333333}, {47, 0.28, 0.5416666666666666}, {48, 0.578, 0.38},
    {49, 0.575, 0.37416666666666665}, {50, 0.526, 0.385}, {51, 0.52, 0.36833333333333335},
    {52, 0.65, 0.25833333333333336}, {53, 0.68, 0.375}, {54, 0.7, 0.4666666666666667},
    {55, 0.695, 0.4166666666666667}, {56, 0.6603032709188201, 0.23469540780974682},
    {57, 0.33226446960014605, 0.4271422920090074}, {58, 0.3178954802259887, 0.2839865819209039},
}};

// Scales the fractions to pixels and turns y over, because image rows count downwards. In a 2000 x
// 2400 picture id 1 at (0.075, 0.8333) lands on pixel (150, 400).
QPointF At(int id, QSize size)
{
    for (const Landmark& l : kTracing)
        if (l.id == id)
            return QPointF(l.x * size.width(), (1.0 - l.y) * size.height());
    // An id that is not in the table gives (0, 0), the top left corner, without any error; a
    // mistyped id shows up as a line running into that corner.
    return QPointF();
}

// Runs a Catmull-Rom spline through all the points, one cubic Bezier per pair. The tangent at a
// point is half the step between its two neighbours, and a third of that tangent places the
// control point, hence the division by 6. The list must not be empty, since the path starts at its
// front.
QPainterPath Smooth(const std::vector<QPointF>& points)
{
    QPainterPath path(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF p0 = points[i - 1], p1 = points[i];
        // At either end the missing neighbour is replaced by the end point itself, which halves
        // the tangent there instead of reading outside the list.
        const QPointF before = i >= 2 ? points[i - 2] : p0, after = i + 1 < points.size() ? points[i + 1] : p1;
        path.cubicTo(p0 + (p1 - before) / 6.0, p1 - (after - p0) / 6.0, p1);
    }
    return path;
}

// Keeps the order of the ids, which is the order in which Smooth joins the points.
std::vector<QPointF> Chain(std::initializer_list<int> ids, QSize size)
{
    std::vector<QPointF> out;
    for (const int id : ids)
        out.push_back(At(id, size));
    return out;
}

// Blur by scaling down and back up; then film grain.
QImage Radiograph(const QImage& sharp, std::mt19937& random, int grain)
{
    // The integer division drops the remainder, but the second scaling goes back to the exact
    // original size, so landmarks keep their pixel positions. Grayscale8 stores one byte per
    // pixel, which the loop below relies on when it indexes a row by x.
    QImage soft = sharp.scaled(sharp.width() / 3, sharp.height() / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_Grayscale8);
    // Both bounds are included, so a grain of 14 shifts a pixel by -14 to 14. The grain must not
    // be negative, or the bounds would be reversed.
    std::uniform_int_distribution<int> noise(-grain, grain);
    for (int y = 0; y < soft.height(); ++y) {
        uchar* row = soft.scanLine(y);
        // The sum is an int and is clamped before the cast; otherwise a grey of 10 with noise of
        // -14 would wrap round to 252 and leave white specks in the dark areas. One number is
        // drawn per pixel, row by row, so the generator ends up advanced by the picture's size.
        for (int x = 0; x < soft.width(); ++x)
            row[x] = static_cast<uchar>(std::clamp(row[x] + noise(random), 0, 255));
    }
    return soft;
}

// Places the anatomy through At, so the picture agrees with the landmarks that
// WriteDemoMeasurementFile stores as fractions. The generator is used only for the grain at the
// end; the drawing itself is the same for each seed.
QImage LateralCeph(std::mt19937& random)
{
    // Must stay equal to the image rectangle set in WriteDemoMeasurementFile.
    const QSize size(2000, 2400);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(18, 18, 18));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Soft tissue: the profile from the forehead down to the chin, closed behind the head.
    std::vector<QPointF> profile = Chain({40, 41, 42, 23, 39, 38, 24, 4, 37, 3, 22, 36, 35, 34, 33}, size);
    std::reverse(profile.begin(), profile.end());
    QPainterPath soft = Smooth(profile);
    // The face looks to the right, so the outline is closed along the left edge: across at the
    // height of id 40 (row 1960), up to the height of id 33 (row 700), and back to the start.
    soft.lineTo(QPointF(0, profile.back().y()));
    soft.lineTo(QPointF(0, profile.front().y()));
    soft.closeSubpath();
    p.fillPath(soft, QColor(62, 62, 62));
    // Bone: the skull's outline, the cranial base, the maxilla and the mandible.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 150, 150), 26, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The box hangs on ids 10, 6 and 5: x runs from 160 to about 1455 and y from 96 to 1116. The
    // last two arguments are width and height, not the opposite corner.
    p.drawEllipse(QRectF(At(10, size).x() - 260, 0.04 * size.height(), At(6, size).x() - At(10, size).x() + 420,
                         At(5, size).y() + 120));
    p.setPen(QPen(QColor(170, 170, 170), 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(Smooth(Chain({28, 5, 6}, size)));
    p.drawPath(Smooth(Chain({19, 32, 7, 16}, size)));
    p.drawPath(Smooth(Chain({29, 30, 57, 58, 14, 13, 12, 9, 8, 18}, size)));
    // Orbit and ear rod rings.
    p.setPen(QPen(QColor(185, 185, 185), 10));
    // The centre is moved up from id 11 so that the landmark sits near the ring's lower rim:
    // centre row 920 plus radius 110 reaches row 1030, and the landmark is on row 1010.
    p.drawEllipse(At(11, size) + QPointF(-40, -90), 120, 110);
    p.drawEllipse(At(10, size), 45, 45);
    // Teeth: incisors from tip to apex, first molars.
    p.setPen(QPen(QColor(225, 225, 225), 34, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(At(15, size), At(16, size));
    p.drawLine(At(17, size), At(18, size));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(215, 215, 215));
    // The upper crown reaches from 110 pixels above id 48 to 10 below it, and the lower one starts
    // at id 49. That gives rows 1378 to 1498 and 1502 to 1622, so the two nearly touch.
    p.drawRoundedRect(QRectF(At(48, size) - QPointF(55, 110), QSizeF(110, 120)), 20, 20);
    p.drawRoundedRect(QRectF(At(49, size) - QPointF(55, 0), QSizeF(110, 120)), 20, 20);
    // The ruler: a bright scale under the calibration landmarks, which stand 10 mm apart.
    const QPointF top = At(1, size), bottom = At(0, size);
    p.setPen(QPen(QColor(240, 240, 240), 6));
    p.drawLine(top + QPointF(0, -200), bottom + QPointF(0, 200));
    const double mm = (bottom.y() - top.y()) / 10.0;
    // The remainder is 0 for negative multiples of 5 as well, so the long ticks continue evenly on
    // both sides of step 0. Steps 0 and 10 fall on the two landmarks.
    for (int i = -20; i <= 30; ++i)
        p.drawLine(QPointF(top.x(), top.y() + i * mm), QPointF(top.x() + (i % 5 == 0 ? 40 : 20), top.y() + i * mm));
    p.end();
    return Radiograph(image, random, 14);
}

QImage Panoramic(std::mt19937& random)
{
    QImage image(2400, 1200, QImage::Format_RGB32);
    image.fill(QColor(25, 25, 25));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), 30));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. From
    // 200 over 140 degrees passes the bottom of the ellipse and gives the curve of the jaw.
    p.drawArc(QRectF(200, -500, 2000, 1600), 200 * 16, 140 * 16);
    for (int jaw = 0; jaw < 2; ++jaw)
        for (int i = 0; i < 16; ++i) {
            // Runs from -0.9375 to 0.9375, symmetric about the midline, so x goes from about 356
            // to 2044 in steps of 112.5 pixels. The widest teeth, 110 pixels, just fit beside each
            // other.
            const double u = (i - 7.5) / 8.0;
            const double x = 1200 + u * 900;
            // The square term bends both rows away from the bite: the gap between them is about
            // 120 pixels in the middle and 190 at the ends.
            const double y = 600 + (jaw ? 1 : -1) * (60 + 40 * u * u);
            // The limit of 0.6 picks the outer three teeth on each side (i up to 2 and from 13),
            // which become broad with short roots.
            const double w = std::abs(u) > 0.6 ? 110 : 70;
            const double root = std::abs(u) > 0.6 ? 150 : 230;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(220, 220, 220));
            p.drawRoundedRect(QRectF(x - w / 2, jaw ? y : y - 120, w, 120), 25, 25);
            p.setBrush(QColor(170, 170, 170));
            QPainterPath r;
            // The root starts 10 pixels inside the crown, which is 120 high, so that no gap shows
            // between them.
            const double base = jaw ? y + 110 : y - 110;
            const double tip = jaw ? base + root : base - root;
            r.moveTo(x - w / 2 + 8, base);
            r.lineTo(x, tip);
            r.lineTo(x + w / 2 - 8, base);
            p.drawPath(r);
        }
    p.end();
    return Radiograph(image, random, 10);
}

// A face painted from the tracing's soft tissue: in profile, or seen from the front.
QImage Face(bool profile, bool smile)
{
    QImage image(1200, 1600, QImage::Format_RGB32);
    image.fill(QColor(214, 226, 236));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor skin(226, 184, 160), hair(70, 50, 40);
    if (profile) {
        // This size only scales the tracing and is larger than the picture; the shift below then
        // moves the profile into the 1200 x 1600 frame.
        const QSize size(1600, 1900);
        std::vector<QPointF> line = Chain({33, 34, 35, 36, 22, 3, 37, 4, 24, 38, 39, 23, 42, 41, 40}, size);
        for (QPointF& q : line)
            q += QPointF(-250, -120);
        QPainterPath face = Smooth(line);
        face.lineTo(line.back() + QPointF(-420, 260));
        face.lineTo(QPointF(250, 1600));
        face.lineTo(QPointF(180, 180));
        face.closeSubpath();
        p.fillPath(face, skin);
        p.setBrush(hair);
        p.setPen(Qt::NoPen);
        p.drawChord(QRectF(120, 40, 900, 520), 0, 180 * 16);
        p.setBrush(QColor(60, 40, 40));
        // The eye and the mouth hang on positions in the id list above: line[3] is id 36 and
        // line[6] is id 37. Inserting or reordering ids there moves them.
        p.drawEllipse(line[3] + QPointF(-260, -230), 16, 10);
        p.setPen(QPen(QColor(170, 90, 90), smile ? 10 : 6));
        p.drawLine(line[6] + QPointF(-10, 10), line[6] + QPointF(-90, smile ? 0 : 12));
    } else {
        p.setBrush(hair);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(260, 120, 680, 720));
        p.setBrush(skin);
        p.drawEllipse(QRectF(300, 260, 600, 880));
        p.drawRect(QRectF(480, 1080, 240, 400));
        p.setBrush(QColor(60, 40, 40));
        p.drawEllipse(QPointF(480, 620), 30, 18);
        p.drawEllipse(QPointF(720, 620), 30, 18);
        p.setPen(QPen(QColor(190, 140, 120), 6));
        p.drawLine(QPointF(600, 640), QPointF(585, 800));
        p.setPen(QPen(QColor(170, 90, 90), 10, Qt::SolidLine, Qt::RoundCap));
        if (smile)
            p.drawArc(QRectF(510, 840, 180, 90), 200 * 16, 140 * 16);
        else
            p.drawLine(QPointF(530, 905), QPointF(670, 905));
    }
    p.end();
    return image;
}

// The dentition at step 0 drawn from a direction: faces projected orthographically, far
// ones first, each shaded by its normal. view maps model coordinates into (right, up, toward
// the viewer).
QImage Intraoral(const qvtest::DemoCase& demo, const QvMatrix& view, bool upper, bool lower)
{
    // A visible face ready to paint: corners in model units with y already turned downwards, depth
    // as the mean distance toward the viewer, shade between 0.35 and 1.
    struct Tri {
        std::array<QPointF, 3> corners;
        double depth;
        double shade;
    };
    std::vector<Tri> tris;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (QvEntity* entity : demo.model->m_teeth) {
        // Entries that are not teeth, and null ones, give a null pointer here and are skipped.
        auto* tooth = dynamic_cast<QvToothBase*>(entity);
        if (!tooth)
            continue;
        const int fdi = tooth->GetPositionFdi();
        if ((FdiIsUpper(fdi) && !upper) || (!FdiIsUpper(fdi) && !lower))
            continue;
        const QvMatrix place = qvtest::DemoStepMatrix(*demo.scheme, tooth, 0);
        std::vector<QvPoint> pts;
        pts.reserve(tooth->m_vertices.size());
        // Applies the step 0 placement first and the view second. The points keep the order of
        // m_vertices, so the vertex numbers of the faces index them directly.
        for (const auto& v : tooth->m_vertices)
            pts.push_back(view * (place * v.m_point));
        for (const auto& f : tooth->m_faces) {
            int a, b, c;
            f.GetVertices(a, b, c);
            const QvPoint& pa = pts[a];
            const QvPoint& pb = pts[b];
            const QvPoint& pc = pts[c];
            const double ux = pb[0] - pa[0], uy = pb[1] - pa[1], uz = pb[2] - pa[2];
            const double vx = pc[0] - pa[0], vy = pc[1] - pa[1], vz = pc[2] - pa[2];
            // The cross product of two edges. Its z is positive when the corners run
            // counter-clockwise for the viewer, so the test below depends on the winding of the
            // mesh and has to use the points before y is negated.
            const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // Also drops faces without area, whose zero length would otherwise be the divisor in
            // the next step.
            if (len <= 0.0 || nz <= 0.0)
                continue; // facing away
            // The light comes from slightly right and above the viewer. A face turned straight to
            // the viewer gets 0.87, hence a shade of about 0.92; faces turned away from the light
            // still keep 0.35.
            const double light = std::clamp((0.3 * nx + 0.4 * ny + 0.87 * nz) / len, 0.0, 1.0);
            Tri t{{QPointF(pa[0], -pa[1]), QPointF(pb[0], -pb[1]), QPointF(pc[0], -pc[1])},
                  (pa[2] + pb[2] + pc[2]) / 3.0, 0.35 + 0.65 * light};
            for (const QPointF& q : t.corners) {
                minX = std::min(minX, q.x());
                maxX = std::max(maxX, q.x());
                minY = std::min(minY, q.y());
                maxY = std::max(maxY, q.y());
            }
            tris.push_back(t);
        }
    }
    // Painting in rising depth lets nearer faces cover farther ones. There is no depth buffer, so
    // this order alone decides what hides what.
    std::sort(tris.begin(), tris.end(), [](const Tri& a, const Tri& b) { return a.depth < b.depth; });
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor(120, 40, 45)); // the mouth behind the teeth
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The smaller ratio keeps the proportions and leaves at least 100 pixels of margin on each
    // side: an extent of 60 x 40 gives min(23.3, 25) = 23.3. The lower limit of 1 avoids division
    // by zero, and with no faces at all only the background remains.
    const double scale = std::min(1400.0 / std::max(1.0, maxX - minX), 1000.0 / std::max(1.0, maxY - minY));
    const QPointF centre((minX + maxX) / 2, (minY + maxY) / 2);
    // Painter transforms act on the points in reverse order of the calls: the centre goes to the
    // origin, then comes the scaling, then the move to the middle of the picture.
    p.translate(800, 600);
    p.scale(scale, scale);
    p.translate(-centre);
    for (const Tri& t : tris) {
        const int g = static_cast<int>(235 * t.shade);
        const QColor c(g, static_cast<int>(g * 0.97), static_cast<int>(g * 0.9));
        p.setBrush(c);
        // Width 0 is a cosmetic pen, one pixel wide whatever the scale. In the face's own colour
        // it covers the fine seams that antialiasing leaves between neighbouring triangles.
        p.setPen(QPen(c, 0));
        p.drawPolygon(t.corners.data(), 3);
    }
    p.end();
    return image;
}

// Turn about z (around the arch), then about x (toward an occlusal view); radians.
QvMatrix Rotation(double ax, double az)
{
    // The right factor acts first, so the turn about z happens in model axes before the tilt about
    // x; swapping the factors would give other views.
    return QvMatrix(QvVector(1.0, 0.0, 0.0), ax) * QvMatrix(QvVector(0.0, 0.0, 1.0), az);
}

// Writes the picture and a thumbnail beside it: 1002-profile.jpg also gives
// 1002-profile-small.jpg. The format is passed separately and has to suit the extension in the
// name.
bool Save(const QImage& image, const QString& folder, const QString& name, const char* format, std::string* error)
{
    const QString path = folder + QLatin1Char('/') + name;
    const QString ext = name.section(QLatin1Char('.'), -1);
    const QString small = folder + QLatin1Char('/') + name.section(QLatin1Char('.'), 0, -2) + "-small." + ext;
    // Fits inside 240 x 150 with the proportions kept, so a 1600 x 1200 picture becomes 200 x 150.
    const QImage thumb = image.scaled(240, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // If only the thumbnail fails, the full picture stays on disk and the message still names the
    // full picture's path.
    if (!image.save(path, format, 90) || !thumb.save(small, format, 85)) {
        *error = "cannot write " + path.toStdString();
        return false;
    }
    return true;
}

} // namespace

bool WriteDemoMeasurementFile(const std::string& path, std::string* error)
{
    QvRegisterImageMeasures();
    QvModel model;
    QvInstallPointRecords(model);
    auto* tracing = new QvCepMeasure;
    // Same size as the picture from LateralCeph. The key points below stay fractions with y up,
    // without the flip that At makes.
    tracing->m_imageRect = QvGDIRect(0, 0, 2000, 2400);
    for (const Landmark& l : kTracing)
        tracing->m_keyPoints.emplace_back(QvPoint(l.x, l.y, 0.0), l.id);
    model.m_imageMeasures.push_back(tracing);
    auto* chin = new QvChinProminenceMeasure;
    chin->SetValue(2.5);
    chin->SetKeyPoints({QvKeyPoint(QvPoint(0.62, 0.2, 0), 71)});
    model.m_imageMeasures.push_back(chin);
    // The Frankfort line, porion to orbitale, levels the radiograph.
    QvImageReference frankfort;
    frankfort.m_nImageKind = 11;
    // The outer loop goes over the ids so that the line always runs from 10 to 11, whatever their
    // order in the table.
    for (const int id : {10, 11})
        for (const Landmark& l : kTracing)
            if (l.id == id)
                frankfort.m_keyPoints.emplace_back(QvPoint(l.x, l.y, 0.0), id);
    // This list lives outside the model, so it is filled before the write and reset straight after
    // it, ahead of the check of ok, so that a failed write does not leave the demo's line behind.
    GetImageReferences() = {frankfort};
    QvReadWriteFile writer(&model, 0);
    const bool ok = writer.WriteRVM(path, 0x8005);
    ResetImageReferences();
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

// Starts a fresh generator, so the grain differs from that of 1013-ceph.jpg even for the same
// seed: in WriteDemoImages the panoramic picture has already drawn its numbers. The anatomy is
// identical.
QImage DemoLateralCeph(unsigned seed)
{
    std::mt19937 random(seed);
    return LateralCeph(random);
}

bool WriteDemoImages(const std::string& dir, const qvtest::DemoCase& demo, unsigned seed, std::string* error)
{
    const QString folder = QString::fromStdString(dir) + "/images";
    // Creates missing parent folders too, and thus dir itself, where demo.RVM is written at the
    // end. A folder that already exists is no error.
    if (!QDir().mkpath(folder)) {
        *error = "cannot create " + folder.toStdString();
        return false;
    }
    std::mt19937 random(seed);
    const double pi = 3.14159265358979;
    // The demo's +y is anterior and +z superior: the front view looks along -y.
    const QvMatrix front = Rotation(-pi / 2, 0.0);
    // The chain stops at the first failure, which leaves its message in error and the earlier
    // files on disk. The panoramic and the ceph share one generator, so changing their order
    // changes the grain of both.
    return Save(Face(true, false), folder, "1002-profile.jpg", "JPEG", error) &&
           Save(Face(false, false), folder, "1004-frontal.jpg", "JPEG", error) &&
           Save(Face(false, true), folder, "1005-smile.jpg", "JPEG", error) &&
           Save(Intraoral(demo, Rotation(0.0, 0.0), true, false), folder, "1006-upper.jpg", "JPEG", error) &&
           Save(Intraoral(demo, Rotation(pi, 0.0), false, true), folder, "1007-lower.jpg", "JPEG", error) &&
           Save(Intraoral(demo, Rotation(-pi / 2, -pi / 2 + 0.5), true, true), folder, "1009-right.png", "PNG",
                error) &&
           Save(Intraoral(demo, front, true, true), folder, "1010-anterior.jpg", "JPEG", error) &&
           Save(Intraoral(demo, Rotation(-pi / 2, pi / 2 - 0.5), true, true), folder, "1011-left.bmp", "BMP",
                error) &&
           Save(Panoramic(random), folder, "1012-panoramic.png", "PNG", error) &&
           Save(LateralCeph(random), folder, "1013-ceph.jpg", "JPEG", error) &&
           WriteDemoMeasurementFile(dir + "/demo.RVM", error);
}
