// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/DemoCase.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale>
#include <map>
#include <sstream>

#include "core/design/QvAttachGeoMgr.h"
#include "core/design/QvAttachGeoStd.h"
#include "core/design/QvAttachment.h"
#include "core/design/QvBracketGeo.h"
#include "core/geometry/QvIdentity4.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvCompress.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvGum.h"
#include "core/model/QvJaw.h"
#include "core/model/QvJawRef.h"
#include "core/model/QvModel.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualTooth.h"
#include "core/scheme/QvArchForm.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvGumMgr.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeFileLinkImpl.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStepList.h"

namespace qvtest {

namespace {

namespace fs = std::filesystem;

QvTooth* ToothOf(const QvModel& model, int fdi) { return model.FindTooth(fdi); }

// Takes the middle of the mesh's own box and moves that point by m, rather than boxing the moved
// mesh. The box must be up to date, so UpdateBBox has to follow a change of vertices.
QvPoint Centre(const QvMesh& mesh, const QvMatrix& m)
{
    const QvPoint c((mesh.m_bbox.m_minPoint.m_coord[0] + mesh.m_bbox.m_maxPoint.m_coord[0]) * 0.5,
                    (mesh.m_bbox.m_minPoint.m_coord[1] + mesh.m_bbox.m_maxPoint.m_coord[1]) * 0.5,
                    (mesh.m_bbox.m_minPoint.m_coord[2] + mesh.m_bbox.m_maxPoint.m_coord[2]) * 0.5);
    QvPoint out;
    for (int i = 0; i < 3; ++i)
        out.m_coord[i] = m[i][0] * c.m_coord[0] + m[i][1] * c.m_coord[1] + m[i][2] * c.m_coord[2] + m[i][3];
    return out;
}

// Moves B at the step along the line between the crown centres until the clearance
// is the target; false when the target cannot be bracketed.
bool SetContact(QvScheme& scheme, QvTooth* a, QvTooth* b, int step, double target)
{
    QvTreatStep* stepB = scheme.GetTreatStep(step, b);
    if (!a || !b || !stepB)
        return false;
    // Tooth A stays where it is at this step; without an entry for the step, DemoStepMatrix gives
    // identity and A counts as unmoved.
    const QvMatrix ma = DemoStepMatrix(scheme, a, step);
    const QvMatrix mb = *stepB->GetMatrix();
    const QvPoint ca = Centre(*a, ma), cb = Centre(*b, mb);
    // The direction has no z part, so B slides level and keeps its height. Centres exactly above
    // each other leave no direction, hence the test of n below.
    double u[3] = {cb.m_coord[0] - ca.m_coord[0], cb.m_coord[1] - ca.m_coord[1], 0.0};
    const double n = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    if (n <= 0.0)
        return false;
    u[0] /= n;
    u[1] /= n;
    // The shift is multiplied on the left, so it acts after B's pose and s is a distance along the
    // case's axes, not along the tooth's own.
    auto shifted = [&](double s) { return Translation4(s * u[0], s * u[1], 0.0) * mb; };
    auto f = [&](double s) { return DemoClearance(*a, ma, *b, shifted(s)) - target; };
    // The search covers 2.5 to either side of B's present place. The clearance must be under the
    // target at one end and over it at the other; otherwise false is returned and the step is left
    // as it was.
    double lo = -2.5, hi = 2.5;
    if (!(f(lo) < 0.0 && f(hi) > 0.0))
        return false;
    // Each pass halves the interval, so 34 passes bring its width of 5 down to 5 / 2^34, about
    // 3e-10.
    for (int i = 0; i < 34; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (f(mid) < 0.0 ? lo : hi) = mid;
    }
    // The search moves hi only to places where f is not negative, so taking hi rather than lo ends
    // at the target or a hair above it, not below.
    stepB->SetMatrix(shifted(hi));
    return true;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path)
{
    std::ifstream is(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const std::string& data)
{
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    os.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing before the test flushes what is still buffered, so a write that fails only then, as
    // on a full disk, is reported too.
    os.close();
    return static_cast<bool>(os);
}

// Dates what is written while it lives; the previous setting comes back after.
class FixedDate
{
public:
    // QvSetFixedDate hands back the setting it replaces, which the destructor puts back. Objects
    // may be nested, as they end in reverse order; a copy would restore the date twice, so copying
    // is off.
    explicit FixedDate(const QvDate& date) : m_previous(QvSetFixedDate(date)) {}
    ~FixedDate() { QvSetFixedDate(m_previous); }
    FixedDate(const FixedDate&) = delete;
    FixedDate& operator=(const FixedDate&) = delete;

private:
    QvDate m_previous;
};

// A box of width x height on z = 0 narrowing to a top face at z = depth: the body of
// an attachment or of a bracket part, frame at the centre of its base.
void AddFrustum(QvMesh& mesh, double width, double height, double depth, double top, double z0 = 0.0)
{
    // Indices are counted from the vertices already present, so a second call adds another box to
    // the same mesh: its corners are then 8 to 15 instead of 0 to 7.
    const int base = static_cast<int>(mesh.m_vertices.size());
    for (int level = 0; level < 2; ++level)
    {
        const double s = level == 0 ? 1.0 : top;
        const double z = z0 + (level == 0 ? 0.0 : depth);
        // The four corners go round counterclockwise as seen from above, base first and top
        // second. The face table below relies on this order; changing it would turn faces inside
        // out.
        mesh.AddVertex(QvPoint(-0.5 * width * s, -0.5 * height * s, z));
        mesh.AddVertex(QvPoint(0.5 * width * s, -0.5 * height * s, z));
        mesh.AddVertex(QvPoint(0.5 * width * s, 0.5 * height * s, z));
        mesh.AddVertex(QvPoint(-0.5 * width * s, 0.5 * height * s, z));
    }
    // Outward windings: base seen from below, top from above, sides from outside.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& f : faces)
        (void)mesh.AddFace(base + f[0], base + f[1], base + f[2], 0);
}

template <typename T>
DemoTemplate Template(const std::string& name, double width, double height, double depth, int version)
{
    auto geo = std::make_unique<T>();
    // The top is 0.7 times the base in both directions: a 3.0 x 2.0 base narrows to 2.1 x 1.4.
    AddFrustum(*geo, width, height, depth, 0.7);
    geo->UpdateFaceNormals();
    geo->UpdateBBox();
    geo->m_name = name;
    geo->m_text = "demo";
    geo->m_frame = QvFrame(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
    geo->m_dSize = width;
    geo->m_label = name;
    // The version travels with the shape because WriteDemoFiles passes it to WriteTemplate, which
    // writes one file per template.
    return DemoTemplate{std::move(geo), version};
}

// Where an attachment sits on a tooth at its crowded pose: on the labial face at
// 45 % of the crown height, its base on the surface, its Z axis pointing labially.
QvMatrix LabialPlacement(const DentitionTooth& t, int facesPerTooth)
{
    // Builds the crown in its own axes and takes the largest y among the vertices near the middle
    // of the labial face. For a crown 8 wide and 10 high these are the ones with |x| < 1.2 and z
    // between 2.5 and 6.5.
    const QvMesh local = MakeToothMesh(t.fdi, facesPerTooth, false);
    double labial = 0.0;
    for (const QvVertex& v : local.m_vertices)
        if (std::abs(v.m_point.m_coord[0]) < 0.15 * t.width && v.m_point.m_coord[2] > 0.25 * t.height &&
            v.m_point.m_coord[2] < 0.65 * t.height)
            labial = std::max(labial, v.m_point.m_coord[1]);
    // X is reversed to keep the determinant at +1: exchanging Y and Z alone would be a mirror and
    // turn the attachment's faces inside out.
    QvMatrix turn = QvIdentity4();
    // Columns: attachment X along -X, Y along the crown's Z, Z along the labial Y (a rotation).
    turn[0][0] = -1.0;
    turn[1][1] = 0.0;
    turn[2][1] = 1.0;
    turn[1][2] = 1.0;
    turn[2][2] = 0.0;
    // Read from right to left: turn the attachment, move it to the surface at 45 % of the height,
    // then carry it along with the tooth's pose at progress 0.
    return ToothPose(t, 0.0) * Translation4(0.0, labial, 0.45 * t.height) * turn;
}

bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    // Once a call fails, ok stays false and the && skips all further zip calls for entries, but
    // the archive is still closed below. An empty list gives an archive without entries.
    bool ok = true;
    for (const auto& [name, data] : entries)
    {
        zip_fileinfo info{}; // zero time stamp: same bytes every run
        ok = ok && zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        // The length is passed as unsigned, so an entry has to stay below 4 GiB.
        ok = ok && zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
    }
    // zipClose stands first in the condition so that it runs, and frees the handle, even when an
    // entry has failed.
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

} // namespace

QvMatrix DemoStepMatrix(const QvScheme& scheme, const QvMesh* tooth, int step)
{
    // A null pointer, or a mesh that is not a tooth, fails this cast and ends as identity, the
    // same answer as for a tooth without an entry at the step. Callers cannot tell these cases
    // apart.
    const auto* base = dynamic_cast<const QvToothBase*>(tooth);
    const QvTreatStep* found = base ? scheme.FindStep(step, base) : nullptr;
    return found ? *found->GetMatrix() : QvIdentity4();
}

int DemoFacesPreset(const std::string& name)
{
    if (name == "5k")
        return 5000;
    if (name == "20k")
        return 20000;
    if (name == "50k")
        return 50000;
    // An unknown name gives 0, which is no usable face count; the caller has to check for it.
    return 0;
}

void SetDemoPlanesAndArchForms(QvModel& model, QvScheme* scheme)
{
    QvFrame midFrame;
    double midSize = 0.0;
    // The arch forms need the middle plane, the occlusal planes do not: without a jaw reference or
    // a middle plane, only the occlusal planes are set below.
    const bool haveMid = model.GetJawRef() && model.GetJawRef()->GetMiddlePlane(midFrame, midSize);
    for (const bool upper : {true, false})
    {
        const QvJaw* jaw = model.GetJaw(upper);
        if (!jaw)
            continue;
        QvOcclusalPlane plane;
        plane.m_frame = *jaw->GetFrame();
        // The arch form lies in the jaw's occlusal plane, taken through the centre of the jaw's
        // frame with its Z axis as normal. Create then cuts in the middle plane and may fail,
        // which leaves the arch form unset.
        QvArchForm form(upper, &model, QvPlane(plane.m_frame.m_centre, plane.m_frame.m_dirZ));
        if (haveMid && form.Create(QvPlane(midFrame.m_centre, midFrame.m_dirZ)))
            upper ? scheme->SetArchForm(&form) : scheme->SetArchForm2(&form);
        upper ? scheme->SetOcclusalPlane(&plane) : scheme->SetOcclusalPlane2(&plane);
    }
}

std::vector<DemoTemplate> MakeDemoTemplates()
{
    // BuildDemoCase finds these by name, so a name changed here must change in its list of
    // attachments too, or those attachments are silently left out.
    std::vector<DemoTemplate> out;
    // Both template-file forms: class name (16386) and kind code (16389).
    out.push_back(Template<QvAttachGeoStd>("A-Rect3x2", 3.0, 2.0, 1.0, kQvAttachGeoVersion5));
    out.push_back(Template<QvAttachGeoStdCZ>("B-Rect4x2V", 2.0, 4.0, 1.2, kQvAttachGeoVersion2));
    out.push_back(Template<QvAttachGeoStdSP>("C-Bevel3x2", 3.0, 2.0, 0.9, kQvAttachGeoVersion2));
    out.push_back(Template<QvAttachGeoLingualButton>("D-Button", 2.5, 2.5, 1.5, kQvAttachGeoVersion5));
    return out;
}

std::unique_ptr<QvBracketGeoSeries> MakeDemoBracketSeries(const DentitionOptions& options)
{
    auto series = std::make_unique<QvBracketGeoSeries>();
    series->m_name = "DEMO";
    series->m_nKey = 1;
    const char* attributes[8] = {"MBT", "0.022", "metal", "twin", "Rivela", "demo series", "", ""};
    for (int i = 0; i < 8; ++i)
        series->m_attributes[i] = attributes[i];
    // Works from the dentition's plan alone and needs no model. The tooth that BuildDemoCase
    // extracts gets a bracket as well.
    for (const DentitionTooth& t : PlanDentition(options))
    {
        auto* body = new QvBracketGeo();
        // A pad on the tooth and the twin wings over it.
        const double pad = std::min(3.4, 0.45 * t.width);
        AddFrustum(*body, pad, 3.0, 0.4, 0.95);
        // The wings start at z = 0.4, exactly where the pad ends, and reach 1.8. A change of the
        // pad's depth has to be made here too, or a gap or an overlap appears.
        AddFrustum(*body, 0.8 * pad, 2.2, 1.4, 0.9, 0.4);
        body->UpdateFaceNormals();
        body->UpdateBBox();
        body->m_name = "DEMO-" + std::to_string(t.fdi);
        body->m_secondText = "demo";
        body->m_nNumber = t.fdi;
        body->m_nFdi = t.fdi;
        body->m_frame = QvFrame(QvPoint(0.0, 0.0, 0.0), QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
        body->m_firstVector = QvVector(0.0, 0.0, 1.0);
        body->m_secondVector = QvVector(1.0, 0.0, 0.0);
        body->m_params[0] = 1.0;
        body->m_params[1] = 0.4;
        // The second mesh is the pad alone, with the same sizes as in the body but without the
        // wings.
        body->m_pSecondMesh = std::make_unique<QvMesh>();
        AddFrustum(*body->m_pSecondMesh, pad, 3.0, 0.4, 0.95);
        series->m_bodies.push_back(body);
    }
    return series;
}

void SetScannedGums(QvModel& model, QvScheme& scheme)
{
    // The scheme's gum store serves as a workshop here: gums are built in it for step 0, copied
    // into the model, and the store is emptied again.
    QvGumMgr& store = scheme.GetGumMgr();
    store.Clear();
    // Each jaw's frame has to be in the store before CreateGums runs, and Clear comes before both
    // so that no earlier gum is picked up below.
    for (const bool upper : {true, false})
        if (const QvJaw* jaw = model.GetJaw(upper))
            store.SetGumFrame(*jaw->GetFrame(), upper);
    (void)scheme.CreateGums(true, 0);
    for (const bool upper : {true, false})
    {
        QvJaw* jaw = model.GetJaw(upper);
        const QvGum* built = store.FindGum(0, upper);
        if (!jaw || !built)
            continue;
        // A gum the model already has is filled anew and keeps its identity; only a jaw without
        // one gets a new entity.
        QvGum* gum = model.GetGum(upper);
        if (!gum)
        {
            gum = new QvGum();
            gum->SetJaw(jaw);
            model.AddEntity(gum);
        }
        // built points into the store, so its mesh has to be copied before the store is cleared.
        gum->CopyMeshData(*built);
        gum->UpdateFaceNormals();
        gum->UpdateBBox();
    }
    store.Clear();
    model.UpdateBBox();
}

bool BuildDemoCase(DemoCase& demo, const DemoOptions& options)
{
    // At the minimum of 10 steps the marks are still apart: last 9, upper final 6 and key 3, lower
    // final 4 and key 2. Fewer steps would make the key and final steps crowd together.
    if (options.steps < 10)
        return false;
    QvEnsureSchemeFileLink();
    // Holds to the end of the function, on every way out, so all that is created below carries the
    // chosen date.
    const FixedDate dated(options.date);
    // Before the dentition resets the entity counter: whether the library still
    // lacked them must not shift the case's ids.
    QvAttachGeoMgr::Library& library = QvAttachGeoMgr::Instance();
    // A template is released to the library only when its name is missing there; otherwise the
    // unique_ptr frees it. Building a second case in the same process therefore adds no
    // duplicates.
    for (DemoTemplate& t : MakeDemoTemplates())
        if (!QvAttachGeoMgr::FindByName(library, t.geo->m_name))
        {
            t.geo->SetVisible(false);
            library.push_back(t.geo.release());
        }
    // The contacts and attachments further down are appended to the lists in demo, so it should
    // come in empty.
    demo.model = std::make_unique<QvModel>();
    QvModel& model = *demo.model;
    GenerateDentition(model, options.dentition);
    const std::vector<DentitionTooth> plan = PlanDentition(options.dentition);

    const int last = options.steps - 1;
    // Three steps are left after the upper final step, and the lower jaw ends two steps before the
    // upper. With 24 steps: last 23, F 20, K 10, FL 18, KL 9.
    const int F = options.steps - 4, K = F / 2, FL = F - 2, KL = FL / 2;
    demo.finalStep = F;
    demo.keyStep = K;
    demo.lowerFinalStep = FL;
    QvSchemeMgr& mgr = QvEnsureSchemeMgr(model);
    QvScheme* scheme = mgr.CreateScheme(0, "default", false, true);
    if (!scheme)
        return false;
    demo.scheme = scheme;
    scheme->m_strText1 = "generated plan";
    // 25 is extracted; a pontic with its crown stands in from step 1 on.
    demo.extractedFdi = 25;
    // When the dentition has no 25, no pontic is made, and demo.pontic being null makes the loop
    // over the plan skip that tooth.
    if (QvTooth* extracted = ToothOf(model, demo.extractedFdi))
    {
        (void)scheme->InsertTreatStep(extracted, 0, kQvStepInitial, QvIdentity4());
        scheme->SetExtracted(extracted, true);
        auto* pontic = new QvVirtualTooth();
        // The crown is copied before anything else because the normals, the box and the boundary
        // loop are all worked out from it.
        pontic->CopyMeshData(*extracted);
        pontic->UpdateFaceNormals();
        pontic->UpdateBBox();
        pontic->SetJaw(extracted->GetJaw());
        pontic->SetFrame(*extracted->GetFrame());
        pontic->UpdateBoundaryLoop();
        pontic->m_matrix = QvIdentity4();
        pontic->m_nFdi = demo.extractedFdi;
        pontic->m_nStartStep = 1;
        scheme->m_virtualTeeth.push_back(pontic);
        model.AddEntity(pontic);
        demo.pontic = pontic;
    }
    for (const DentitionTooth& t : plan)
    {
        // For the extracted number the pontic takes the tooth's place, so it gets the whole series
        // of steps while the extracted tooth keeps only its step 0.
        QvToothBase* tooth = ToothOf(model, t.fdi);
        if (t.fdi == demo.extractedFdi)
            tooth = demo.pontic;
        if (!tooth)
            continue;
        // FDI quadrants 1 and 2 are the upper permanent teeth, 5 and 6 the upper deciduous ones.
        const bool upper = t.fdi / 10 == 1 || t.fdi / 10 == 2 || t.fdi / 10 == 5 || t.fdi / 10 == 6;
        // A step's matrix moves the crown from where it stands at progress 0, so that pose is
        // undone first. At step 0 the product is the identity, apart from rounding.
        const QvMatrix back = RigidInverse(ToothPose(t, 0.0));
        const int fin = upper ? F : FL, key = upper ? K : KL;
        // Upper teeth run on to the last step, while lower teeth get no entries after their final
        // step.
        const int end = upper ? last : FL;
        for (int s = 0; s <= end; ++s)
        {
            int type = kQvStepMoving;
            // Progress grows evenly from 0 at step 0 to exactly 1 at the jaw's own final step;
            // with F = 20, step 5 is at 0.25.
            double progress = static_cast<double>(s) / fin;
            if (s == 0)
                type = kQvStepInitial;
            else if (s == key)
                type = kQvStepKey;
            else if (s == fin)
                type = kQvStepFinal;
            else if (s > fin)
            {
                // Past the final step each step overshoots by another 5 %: with F = 20, steps 21,
                // 22 and 23 are at 1.05, 1.10 and 1.15. Only upper teeth come here.
                progress = 1.0 + 0.05 * (s - fin);
                type = s == last ? kQvStepOverCorrectionEnd : kQvStepMoving;
            }
            (void)scheme->InsertTreatStep(tooth, s, type, ToothPose(t, progress) * back);
        }
    }
    // The lower jaw advances over two bite steps and stays there.
    for (int s = FL + 1; s <= last; ++s)
        if (QvTreatStepList* list = scheme->GetStepList(s))
        {
            // With FL = 18 the jaw is 0.5 forward at step 19 and 1.0 from step 20 on; steps 19 and
            // 20 are flagged as bite steps, later ones are not.
            list->m_jawMatrix = Translation4(0.0, s == FL + 1 ? 0.5 : 1.0, 0.0);
            list->m_bBite = s <= FL + 2;
        }
    scheme->AddBiteSteps();

    // Declared contacts: (step, A, B, overlap?, amount), B moved.
    const DemoContact wanted[] = {
        {std::max(1, K - 2), 11, 21, true, 0.15}, {K, 12, 13, false, 0.30}, {F, 22, 23, true, 0.25},
        {1, 14, 15, false, 0.20},                 {1, 31, 41, true, 0.10}, {FL, 33, 34, false, 0.45},
        {KL, 42, 43, true, 0.05},
    };
    // No tooth appears in two of the contacts, so moving one B cannot spoil a distance set before.
    // Keep it that way when adding a pair.
    for (const DemoContact& c : wanted)
    {
        QvTooth* a = ToothOf(model, c.fdiA);
        QvTooth* b = ToothOf(model, c.fdiB);
        // An overlap is a negative clearance: 0.15 becomes a target of -0.15. Only contacts that
        // were really reached are recorded, so the manifest does not promise the others.
        if (SetContact(*scheme, a, b, c.step, c.overlap ? -c.amount : c.amount))
            demo.contacts.push_back(c);
    }

    // Attachments: (tooth, template, first step, last step).
    const DemoAttachment placed[] = {
        {13, "B-Rect4x2V", 1, F},      {23, "B-Rect4x2V", 1, F},      {14, "C-Bevel3x2", 2, K + 1},
        {24, "C-Bevel3x2", 2, K + 1}, {36, "A-Rect3x2", 1, FL},       {46, "A-Rect3x2", 1, FL},
    };
    // Upper attachments end at F or just after the key step, lower ones at FL, since lower teeth
    // have no steps beyond it.
    for (const DemoAttachment& a : placed)
    {
        QvTooth* tooth = ToothOf(model, a.fdi);
        // The plan gives the crown's width and height, which the placement needs and the tooth
        // entity is not asked for.
        const auto t = std::find_if(plan.begin(), plan.end(), [&](const DentitionTooth& p) { return p.fdi == a.fdi; });
        QvAttachGeo* geo = QvAttachGeoMgr::FindByName(library, a.geometry);
        if (!tooth || t == plan.end() || !geo)
            continue;
        auto* attachment = new QvAttachment(geo);
        attachment->m_pTooth = tooth;
        // Uses the same face count as the dentition, so the surface point is found on a crown of
        // the same density.
        attachment->m_matrix = LabialPlacement(*t, options.dentition.facesPerTooth);
        attachment->m_nFirstStep = a.firstStep;
        attachment->m_nLastStep = a.lastStep;
        scheme->AddAttachment(tooth, attachment);
        // Recorded only once placed; an attachment whose tooth, plan entry or template is missing
        // stays out of the manifest.
        demo.attachments.push_back(a);
    }

    // Comes after GenerateDentition, as it reads the jaws' frames and the middle plane from the
    // model.
    SetDemoPlanesAndArchForms(model, scheme);

    // Clinical record: reductions between the upper centrals and at 12|13 before the
    // key step (each entry carries its step), an occlusal adjustment at the key step,
    // an elastic from 13 (buccal) to 16 (lingual) over the upper treatment, a remark.
    QvClinicalInfo clinical;
    QvTooth* t11 = ToothOf(model, 11);
    QvTooth* t21 = ToothOf(model, 21);
    QvTooth* t12 = ToothOf(model, 12);
    QvTooth* t13 = ToothOf(model, 13);
    QvTooth* t22 = ToothOf(model, 22);
    // Each entry needs both of its teeth, so a dentition without one of them just has fewer
    // reductions.
    if (t11 && t21)
        clinical.GetIprMap()[K].push_back(QvIprEntry(t11, t21, K, 0.3));
    if (t12 && t13)
        clinical.GetIprMap()[K].push_back(QvIprEntry(t12, t13, K, 0.2));
    if (t11 && t21 && t12 && t22)
        clinical.SetAdjustments({{K, {QvIprEntry(t11, t21, K, 0.1), QvIprEntry(t12, t22, K, 0.2)}}});
    QvTractionEntry traction;
    traction.m_nKind = 5;
    traction.m_nFdi1 = 13;
    traction.m_bFlag1 = true;
    traction.m_nFdi2 = 16;
    traction.m_bFlag2 = false;
    traction.m_nStartStep = 1;
    traction.m_nEndStep = F;
    clinical.SetTractions({traction});
    clinical.SetRemark("wear aligners 22 h a day; IPR before step " + std::to_string(K));
    scheme->SetClinicalInfo(&clinical);
    // Saved target: the positions at the last treatment step.
    scheme->GetTargetMgr().Capture(1);
    // Last, so that the ids of everything above stay as they were.
    SetScannedGums(model, *scheme);
    return true;
}

std::string DemoManifest(const DemoCase& demo, const DemoOptions& options)
{
    std::ostringstream os;
    // The classic locale keeps thousands separators out of the whole numbers, whatever the global
    // C++ locale is.
    os.imbue(std::locale::classic());
    os << "seed " << options.dentition.seed << "\n";
    os << "teeth " << (demo.model ? demo.model->m_teeth.size() : 0) << "\n";
    os << "faces_per_tooth " << options.dentition.facesPerTooth << "\n";
    os << "steps " << options.steps << "\n";
    os << "key_step " << demo.keyStep << "\n";
    os << "final_step " << demo.finalStep << "\n";
    os << "lower_final_step " << demo.lowerFinalStep << "\n";
    os << "extracted " << demo.extractedFdi << "\n";
    // The pontic has no number of its own in DemoCase; it stands in for the extracted tooth, so
    // that number is written.
    if (demo.pontic)
        os << "pontic " << demo.extractedFdi << "\n";
    for (const DemoAttachment& a : demo.attachments)
        os << "attachment " << a.fdi << ' ' << a.firstStep << ' ' << a.lastStep << ' ' << a.geometry << "\n";
    for (const DemoContact& c : demo.contacts)
    {
        char amount[32];
        std::snprintf(amount, sizeof amount, "%.3f", c.amount);
        os << "contact " << c.step << ' ' << c.fdiA << ' ' << c.fdiB << ' ' << (c.overlap ? "overlap" : "gap") << ' '
           << amount << "\n";
    }
    return os.str();
}

std::string DemoModelBytes(const QvModel& model)
{
    std::ostringstream dm;
    dm.imbue(std::locale::classic());
    // The version in the header line and the one given to WriteDM must agree, because a reader
    // learns from the header how to read the body. Change both together.
    dm << QvMakeHeader(kQvFileDM, 0x806) << '\n';
    model.WriteDM(dm, 0x806);
    return dm.str();
}

bool WriteDemoFiles(const std::string& folder, DemoCase& demo, const DemoOptions& options, std::string* error)
{
    // Returns false so that a failure can be stored and returned in one statement; error may be
    // null when the caller does not want the text.
    auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    if (!demo.model || !demo.scheme)
        return fail("no case built");
    std::error_code ec;
    // Making the subfolder makes the target folder as well. The error code form reports a failure
    // through ec instead of throwing.
    fs::create_directories(fs::path(folder) / "corrupt", ec);
    if (ec)
        return fail("cannot create " + folder);
    QvEnsureSchemeFileLink();
    // The date set while building has ended with BuildDemoCase, so it is set again for the
    // writers.
    const FixedDate dated(options.date);
    const fs::path dir(folder);
    QvModel& model = *demo.model;
    QvReadWriteFile file(&model, 0);

    const std::string os = (dir / "demo.OS").string();
    if (!file.WriteOS(os, 0x413))
        return fail("cannot write " + os);

    const std::string dm = DemoModelBytes(model);
    const std::string zip = (dir / "demo-model.zip").string();
    fs::remove(zip, ec);
    if (!WriteZip(zip, {{"DEMO-0001/demo.DM", dm}}))
        return fail("cannot write " + zip);

    const std::string rvs1 = (dir / "demo-1.RVS").string();
    if (!file.WriteRVS(rvs1, 0x2007, {demo.scheme}))
        return fail("cannot write " + rvs1);
    {
        // The copies live only in this block and are gone before the model is altered for the
        // damaged files. Each is tied to the model before the plan is copied into it, and gets a
        // name that tells the three plans apart.
        QvScheme copyA, copyB;
        copyA.SetModel(&model);
        copyB.SetModel(&model);
        copyA.CopyFrom(*demo.scheme, true);
        copyB.CopyFrom(*demo.scheme, true);
        copyA.SetName("variant A");
        copyB.SetName("variant B");
        const std::string rvs3 = (dir / "demo-3.RVS").string();
        if (!file.WriteRVS(rvs3, 0x2007, {demo.scheme, &copyA, &copyB}))
            return fail("cannot write " + rvs3);
    }
    // The resource libraries: attachment templates and the packed bracket series.
    fs::create_directories(dir / "Attachment", ec);
    fs::create_directories(dir / "BKT", ec);
    if (ec)
        return fail("cannot create the library folders in " + folder);
    // The templates are made afresh instead of being taken from the library, so the files do not
    // depend on what else the library holds.
    for (const DemoTemplate& t : MakeDemoTemplates())
    {
        const std::string path = (dir / "Attachment" / (t.geo->m_name + ".ATT")).string();
        if (!QvAttachGeoMgr::WriteTemplate(path, *t.geo, t.version))
            return fail("cannot write " + path);
    }
    {
        QvEnsureBracketFileLink();
        const std::unique_ptr<QvBracketGeoSeries> series = MakeDemoBracketSeries(options.dentition);
        const std::string unpacked = (dir / ".DEMO.bkt.unpacked").string();
        const std::string packed = (dir / "BKT" / (series->m_name + ".bkt")).string();
        QvReadWriteFile bracketFile(nullptr, 0);
        // The series is written plain first and then packed from that file; Compress answers 0 on
        // success and is not reached when the writing failed.
        const bool ok = bracketFile.WriteBKT(unpacked, kQvBracketVersion1, series.get()) &&
                        QvCompress::Compress(unpacked, packed) == 0;
        // The unpacked file goes away before ok is tested, so it does not stay behind after a
        // failure either.
        fs::remove(unpacked, ec);
        if (!ok)
            return fail("cannot write " + packed);
    }
    if (!WriteAll((dir / "manifest.txt").string(), DemoManifest(demo, options)))
        return fail("cannot write the manifest");

    // Damaged variants; README lists what each reader answers.
    const fs::path bad = dir / "corrupt";
    const std::string osBytes = ReadAll(os);
    const std::size_t eol = osBytes.find('\n');
    // The body starts at the newline itself, so a replaced header line can be put in front without
    // adding one.
    const std::string body = osBytes.substr(eol);
    const std::string version = QvFileVersionMgr::Instance().GetVersionText(kQvFileOS, 0x413);
    std::string newer = osBytes.substr(0, eol);
    if (const std::size_t at = newer.find("#V" + version); at != std::string::npos && !version.empty())
        newer[at + 2 + version.size() - 1] = static_cast<char>(version.back() == '9' ? 'Z' : version.back() + 1);
    struct Variant
    {
        const char* name;
        std::string data;
        const char* note;
    };
    // Each note goes to the README beside the file's name, so a change in a reader's answer has to
    // be followed here.
    const Variant variants[] = {
        {"truncated.OS", osBytes.substr(0, osBytes.size() / 2), "ReadOS 1"},
        {"header-only.OS", osBytes.substr(0, eol + 1), "ReadOS 1"},
        {"wrong-tag.OS", QvMakeHeader(kQvFileDM, 0x806) + body, "ReadOS 3"},
        {"newer.OS", newer + body, "ReadOS 3"},
        {"older.OS", QvMakeHeader(kQvFileOS, 0x401) + body, "ReadOS 2"},
        {"truncated.DM", dm.substr(0, dm.size() / 3), "ReadDM 1"},
        {"truncated.RVS", ReadAll(rvs1).substr(0, ReadAll(rvs1).size() / 2), "ReadRVS 1"},
    };
    std::string readme;
    for (const Variant& v : variants)
    {
        if (!WriteAll((bad / v.name).string(), v.data))
            return fail(std::string("cannot write ") + v.name);
        readme += std::string(v.name) + " " + v.note + "\n";
    }
    // The model with the x of one tooth's vertex not a number, as a damaged download has it.
    std::string nanModel;
    {
        // Alters the live model, so the first tooth needs at least one vertex. Only one coordinate
        // changes, and it is put back as soon as the bytes are taken.
        QvPoint& point = static_cast<QvTooth*>(model.m_teeth.front())->m_vertices.front().m_point;
        const QvPoint kept = point;
        point.m_coord[0] = std::numeric_limits<double>::quiet_NaN();
        nanModel = DemoModelBytes(model);
        point = kept;
    }
    // A plan moving tooth 11 ten metres at step 3, a tooth frame and an IPR amount that
    // are not numbers, as a damaged download has them.
    if (QvTreatStep* step = demo.scheme->FindStep(3, model.FindTooth(11)))
    {
        // A reference into the plan's own matrix: the value is put back before the result is
        // tested, so the early return on a failed write leaves the plan whole too.
        double& x = (*step->GetMatrix())[0][3];
        const double kept = x;
        x = 9999.0;
        const bool written = file.WriteOS((bad / "far-step.OS").string(), 0x413);
        x = kept;
        if (!written)
            return fail("cannot write corrupt/far-step.OS");
        readme += "far-step.OS ReadOS 1\n";
    }
    // Tooth 11's frame with an axis that is not a number.
    if (QvTooth* t11 = model.FindTooth(11))
    {
        // Done like the step above: one number of the live frame is replaced, written and put back
        // before the result is looked at.
        double& x = t11->m_frame.m_dirX.m_coord[0];
        const double kept = x;
        x = std::numeric_limits<double>::quiet_NaN();
        const bool written = file.WriteOS((bad / "nan-frame.OS").string(), 0x413);
        x = kept;
        if (!written)
            return fail("cannot write corrupt/nan-frame.OS");
        readme += "nan-frame.OS ReadOS 1\n";
    }
    // The pontic 900 mm from the teeth, in the case document and in a plan file.
    if (demo.pontic)
    {
        const auto move = [&](double by) {
            for (QvVertex& v : demo.pontic->m_vertices)
                v.m_point.m_coord[0] += by;
        };
        // Both files are written while the pontic is away, and it is moved back whether they
        // succeed or not. Only the vertices move; box and frame stay.
        move(900.0);
        const bool written = file.WriteOS((bad / "far-pontic.OS").string(), 0x413) &&
                             file.WriteRVS((bad / "far-pontic.RVS").string(), 0x2007, {demo.scheme});
        move(-900.0);
        if (!written)
            return fail("cannot write corrupt/far-pontic.OS and .RVS");
        readme += "far-pontic.OS ReadOS 1\nfar-pontic.RVS ReadRVS 1\n";
    }
    if (QvClinicalInfo* clinical = demo.scheme->m_pClinicalInfo; clinical && !clinical->GetIprMap().empty())
    {
        // Takes the first entry of the earliest step in the map, which relies on no step having an
        // empty list; BuildDemoCase adds a step only together with an entry.
        double& amount = clinical->GetIprMap().begin()->second.front().m_dAmount;
        const double kept = amount;
        amount = std::numeric_limits<double>::quiet_NaN();
        const bool written = file.WriteRVS((bad / "ipr-nan.RVS").string(), 0x2007, {demo.scheme});
        amount = kept;
        if (!written)
            return fail("cannot write corrupt/ipr-nan.RVS");
        readme += "ipr-nan.RVS ReadRVS 1\n";
    }
    const std::string empty = (bad / "empty.zip").string();
    const std::string slip = (bad / "zip-slip.zip").string();
    const std::string nanZip = (bad / "nan-vertex.zip").string();
    fs::remove(empty, ec);
    fs::remove(slip, ec);
    fs::remove(nanZip, ec);
    // The names in the second archive lead out of the target folder, one upwards and one by an
    // absolute path; they are only stored here, nothing is written there. The third has an
    // ordinary name, so it unpacks and its damage shows in ReadDM.
    if (!WriteZip(empty, {}) || !WriteZip(slip, {{"../escaped.DM", dm}, {"/absolute.DM", dm}}) ||
        !WriteZip(nanZip, {{"DEMO-0001/demo.DM", nanModel}}))
        return fail("cannot write the damaged archives");
    readme += "empty.zip Unzip false\nzip-slip.zip Unzip false\nnan-vertex.zip ReadDM 1\n";
    // Written last, so it lists only what was made: a case without tooth 11, a pontic or
    // reductions has fewer lines.
    if (!WriteAll((bad / "README.txt").string(), readme))
        return fail("cannot write corrupt/README.txt");
    return true;
}

} // namespace qvtest
