// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/design/QvAttachGeoMgr.h"
#include "core/design/QvAttachment.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketSeriesMgr.h"
#include "core/geometry/QvIdentity4.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvAirway.h"
#include "core/model/QvCaseBounds.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvJawBone.h"
#include "core/model/QvGum.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/model/QvVirtualTooth.h"
#include "core/model/QvZipArchive.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeGums.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeReadBack.h"
#include "core/scheme/QvSchemeTargetMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "core/scheme/QvTreatStepList.h"
#include "testing/DemoCase.h"

namespace {

namespace fs = std::filesystem;
using namespace qvtest;

// Returns the whole file as raw bytes. Binary mode matters because the callers compare contents
// byte for byte, and text mode could translate line ends on some platforms. A file that cannot be
// opened reads as an empty string, with no error raised.
std::string ReadAll(const fs::path& path)
{
    std::ifstream is(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

// Drops the first line but keeps its newline: "ab\ncd" gives "\ncd". With no newline, find returns
// npos, the minimum picks the size, and the result is empty instead of substr throwing. Callers
// use it to compare file bodies while leaving the header line out.
std::string AfterHeader(const std::string& data) { return data.substr(std::min(data.size(), data.find('\n'))); }

// A scratch directory that lives as long as the object. The process id in the name keeps test
// processes running at the same time apart. Keep it as a plain local and do not copy it, because
// the destructor of each copy removes the same directory.
class Folder
{
public:
    explicit Folder(const std::string& name)
        : m_path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        // Process ids are reused, so a directory left by a run that ended early may still be
        // there. It is removed first, otherwise its stale files would be counted in the directory
        // walks.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~Folder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// The options most tests here share. The contact oracle tests each vertex against each face, so
// its cost grows with the product of the two counts, and a low face count keeps it affordable. Ten
// steps also fix the numbers the record checks derive: F = 10 - 4 = 6 and K = 6 / 2 = 3.
DemoOptions SmallOptions()
{
    DemoOptions options;
    options.dentition.facesPerTooth = 300;
    options.steps = 10;
    return options;
}

// ---- An oracle of our own for the declared contacts: every vertex against every
// triangle, nearest point by projection onto the plane or else onto the edges.
struct V3
{
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Projects p onto the line through a and b and clamps the parameter to the segment. For p =
// (3,1,0), a = (0,0,0), b = (2,0,0), t is 6 / 4 = 1.5, clamped to 1, so the answer is b. The end
// points must differ, since the division is by the squared length.
V3 NearestOnSegment(V3 p, V3 a, V3 b)
{
    const V3 ab = b - a;
    const double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
    return a + t * ab;
}

// The nearest point is the projection onto the plane when that falls within the triangle, and
// otherwise the best of the three edge results. For a = (0,0,0), b = (1,0,0), c = (0,1,0) and p =
// (0.25,0.25,2), n is (0,0,1) and the projection (0.25,0.25,0) is inside.
V3 NearestOnTriangle(V3 p, V3 a, V3 b, V3 c)
{
    const V3 n = Cross(b - a, c - a);
    // Dividing by Dot(n, n) makes up for n not being of unit length, so no square root is needed.
    const V3 q = p - (Dot(p - a, n) / Dot(n, n)) * n;
    // The projection is inside when it lies on the inner side of all three edges, and a point
    // exactly on an edge counts as inside. If n is exactly zero the quotient above is not a
    // number, these comparisons are false, and the edges decide.
    const bool inside = Dot(Cross(b - a, q - a), n) >= 0 && Dot(Cross(c - b, q - b), n) >= 0 &&
                        Dot(Cross(a - c, q - c), n) >= 0;
    if (inside)
        return q;
    V3 best = NearestOnSegment(p, a, b);
    for (const V3 x : {NearestOnSegment(p, b, c), NearestOnSegment(p, c, a)})
        if (Dot(p - x, p - x) < Dot(p - best, p - best))
            best = x;
    return best;
}

// Applies the upper three rows of the matrix to each vertex, with the translation in column 3; the
// last row is not read. The output keeps the order of m_vertices, so the face indices of the mesh
// still address the placed points.
std::vector<V3> Placed(const QvMesh& mesh, const QvMatrix& m)
{
    std::vector<V3> out;
    for (const QvVertex& v : mesh.m_vertices)
    {
        const double* p = v.m_point.m_coord;
        out.push_back({m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2] + m[0][3],
                       m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2] + m[1][3],
                       m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2] + m[2][3]});
    }
    return out;
}

// Signed clearance between two placed meshes: the smallest vertex-to-surface distance when they
// are apart, or minus the greatest depth when a vertex of one lies inside the other. With vertices
// 0.4 and 0.1 outside and one 0.2 inside, the result is -0.2, because one penetration outweighs
// every gap.
double BruteClearance(const QvMesh& a, const QvMatrix& ma, const QvMesh& b, const QvMatrix& mb)
{
    const std::vector<V3> pa = Placed(a, ma), pb = Placed(b, mb);
    double gap = 1e300, depth = 0.0;
    // Measures the vertices of one mesh against the faces of the other and accumulates into gap
    // and depth. It has to run in both directions, because a corner of one mesh can reach into the
    // middle of a large face of the other without any vertex going the opposite way.
    auto run = [&](const std::vector<V3>& from, const std::vector<V3>& to, const QvMesh& toMesh) {
        for (const V3 p : from)
        {
            // Distances stay squared through the face loop, and the root is taken once for the
            // winner.
            double best = 1e300, side = 0.0;
            for (const QvFace& f : toMesh.m_faces)
            {
                const V3 x = to[static_cast<std::size_t>(f.m_vertices[0])];
                const V3 y = to[static_cast<std::size_t>(f.m_vertices[1])];
                const V3 z = to[static_cast<std::size_t>(f.m_vertices[2])];
                const V3 q = NearestOnTriangle(p, x, y, z);
                const double d = Dot(p - q, p - q);
                // Strictly less, so on a tie, as at an edge shared by two faces, the first face in
                // m_faces decides the sign.
                if (d < best)
                {
                    best = d;
                    // Positive on the side the face's normal points to and negative behind it.
                    // This relies on faces being wound so that their normals point outward. Only
                    // the sign is used, so the normal is not scaled to unit length.
                    side = Dot(p - q, Cross(y - x, z - x));
                }
            }
            const double d = std::sqrt(best);
            // A vertex behind its nearest face counts as penetration only while it is less than 2
            // away. Farther behind, it is treated as outside and goes into the gap instead, so a
            // distant vertex that merely faces the back of a surface does not report a huge depth.
            if (side < 0 && d < 2.0)
                depth = std::max(depth, d);
            else
                gap = std::min(gap, d);
        }
    };
    run(pa, pb, b);
    run(pb, pa, a);
    return depth > 0 ? -depth : gap;
}

// Generates the dentition alone, without a scheme, once with 28 teeth and once with 32, and checks
// the entity counts, each tooth's width against ToothWidth, and the reference data each tooth must
// carry.
TEST(DemoDentition, TeethShapesAndReferenceData)
{
    for (const bool thirtyTwo : {false, true})
    {
        DentitionOptions options;
        options.thirtyTwo = thirtyTwo;
        options.facesPerTooth = 400;
        QvModel model;
        GenerateDentition(model, options);
        ASSERT_EQ(model.m_teeth.size(), thirtyTwo ? 32u : 28u);
        ASSERT_EQ(model.m_jaws.size(), 2u);
        ASSERT_EQ(model.m_gums.size(), 2u);
        ASSERT_EQ(model.m_jawBones.size(), 2u);
        ASSERT_NE(model.GetHingeAxis(), nullptr);
        int rooted = 0;
        // The list holds QvEntity pointers and the cast below is unchecked, so this loop depends
        // on m_teeth containing nothing but QvTooth objects.
        for (QvEntity* entity : model.m_teeth)
        {
            const auto* tooth = static_cast<const QvTooth*>(entity);
            SCOPED_TRACE(tooth->GetFdi());
            // The tooth frame's X runs mesio-distally (mesial, whichever the quadrant):
            // the crown's extent along it is the tooth's width.
            const QvFrame& frame = *tooth->GetFrame();
            // The extents start inverted so that the first vertex sets both. A tooth without
            // vertices would leave them that way and fail the width check.
            double lo = 1e300, hi = -1e300;
            // One face with tag 4 is enough for the tooth to count as rooted; the bool is then
            // added to the counter as 0 or 1.
            bool root = false;
            for (const QvFace& f : tooth->m_faces)
                root = root || f.m_tag == 4;
            rooted += root;
            for (const QvVertex& v : tooth->m_vertices)
            {
                // Distance of the vertex from the frame centre, measured along the frame's X axis.
                // The centre cancels out in hi - lo, but the axis must be of unit length for the
                // difference to be a width in model units.
                const double s = (v.m_point.m_coord[0] - frame.m_centre.m_coord[0]) * frame.m_dirX.m_coord[0] +
                                 (v.m_point.m_coord[1] - frame.m_centre.m_coord[1]) * frame.m_dirX.m_coord[1] +
                                 (v.m_point.m_coord[2] - frame.m_centre.m_coord[2]) * frame.m_dirX.m_coord[2];
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
            // The tolerance is five percent either way: a nominal width of 8 accepts 7.6 to 8.4.
            EXPECT_NEAR(hi - lo, ToothWidth(tooth->GetFdi()), 0.05 * ToothWidth(tooth->GetFdi()));
            const QvToothRef* ref = tooth->GetToothRef();
            ASSERT_NE(ref, nullptr);
            EXPECT_TRUE(ref->HasFacc());
            EXPECT_TRUE(ref->HasMidCurve());
            EXPECT_TRUE(ref->HasAllFeaturePoints());
        }
        // Some teeth must have roots and some must not, so that both kinds occur in the generated
        // model. Either all or none would fail one of these two checks.
        EXPECT_GT(rooted, 0);
        EXPECT_LT(rooted, static_cast<int>(model.m_teeth.size()));
    }
}

// Checks where the kinds of step fall in the plan, then measures each declared contact with
// BruteClearance, which shares no code with the generator's own placement of the teeth.
TEST(DemoCase, StepLayoutAndDeclaredContacts)
{
    const DemoOptions options = SmallOptions();
    DemoCase demo;
    ASSERT_TRUE(BuildDemoCase(demo, options));
    QvScheme& scheme = *demo.scheme;
    EXPECT_EQ(scheme.GetStepCount(), options.steps);
    const QvTooth* t11 = demo.model->FindTooth(11);
    const QvTooth* t31 = demo.model->FindTooth(31);
    ASSERT_TRUE(t11 && t31);
    EXPECT_EQ(scheme.GetInitialStep(t11)->GetType(), kQvStepInitial);
    EXPECT_EQ(scheme.FindFinalStep(t11)->GetStep(), demo.finalStep);
    EXPECT_EQ(scheme.GetTreatStep(demo.keyStep, t11)->GetType(), kQvStepKey);
    // Steps are numbered from 0, so with ten steps the over-correction ends at step 9.
    EXPECT_EQ(scheme.FindOverCorrectionEnd(t11)->GetStep(), options.steps - 1);
    EXPECT_TRUE(scheme.HasBite(demo.lowerFinalStep + 1));
    // The upper and lower teeth finish at different points of the plan. Once the lower final step
    // is passed the bite steps follow, so the step of tooth 31 two places on has the bite type.
    ASSERT_NE(scheme.GetTreatStep(demo.lowerFinalStep + 2, t31), nullptr);
    EXPECT_EQ(scheme.GetTreatStep(demo.lowerFinalStep + 2, t31)->GetType(), kQvStepBite);

    ASSERT_EQ(demo.contacts.size(), 7u);
    for (const DemoContact& c : demo.contacts)
    {
        SCOPED_TRACE(std::to_string(c.fdiA) + "-" + std::to_string(c.fdiB) + " at " + std::to_string(c.step));
        // The amount is a magnitude in both cases. An overlap must lie between 0.05 and 0.3 and a
        // gap between 0.1 and 0.5, so no contact is declared so close to zero that its sign would
        // be in doubt.
        EXPECT_TRUE(c.overlap ? c.amount >= 0.05 && c.amount <= 0.3 : c.amount >= 0.1 && c.amount <= 0.5);
        const QvTooth* a = demo.model->FindTooth(c.fdiA);
        const QvTooth* b = demo.model->FindTooth(c.fdiB);
        // Both teeth are placed by their matrices at the contact's own step, since the same pair
        // can be apart at one step and overlapping at another.
        const double measured = BruteClearance(*a, DemoStepMatrix(scheme, a, c.step), *b, DemoStepMatrix(scheme, b, c.step));
        // The oracle reports overlap as negative, so the declared amount is negated to match: an
        // overlap of 0.2 expects -0.2 and a gap of 0.2 expects +0.2, each to within 1e-4.
        EXPECT_NEAR(measured, c.overlap ? -c.amount : c.amount, 1e-4);
    }
}

// Serialises an object in memory, so two of them can be compared through their own Write method
// without listing fields. Callers first copy over the id and state, which differ between a loaded
// and a freshly made object.
template <typename T>
std::string Bytes(const T& object, int version)
{
    std::ostringstream os;
    object.Write(os, version);
    return os.str();
}

// The scheme's records that the round trip must keep: the pontic in place of the
// extracted tooth, the attachments by tooth, template and steps, the saved target's date.
void ExpectDemoRecords(QvScheme& scheme, const std::vector<DemoAttachment>& attachments, std::size_t ponticVertices)
{
    // A failed ASSERT in this helper leaves only the helper; the calling test carries on with its
    // next statement. Within the helper, each one guards the dereferences and indexing that follow
    // it.
    ASSERT_EQ(scheme.GetVirtualTeeth().size(), 1u);
    const auto* pontic = dynamic_cast<const QvVirtualTooth*>(scheme.GetVirtualTeeth()[0]);
    ASSERT_NE(pontic, nullptr);
    EXPECT_EQ(pontic->m_nFdi, 25);
    EXPECT_EQ(pontic->m_vertices.size(), ponticVertices);
    // The pontic must take part in the plan as a tooth does, so it needs a final step and not just
    // a mesh.
    ASSERT_NE(scheme.FindFinalStep(pontic), nullptr);
    ASSERT_EQ(scheme.GetExtractedTeeth().size(), 1u);
    const auto* extracted = dynamic_cast<const QvTooth*>(*scheme.GetExtractedTeeth().begin());
    ASSERT_NE(extracted, nullptr);
    EXPECT_EQ(extracted->GetFdi(), 25);

    std::vector<QvAttachment*> read;
    scheme.GetAllAttachments(read);
    ASSERT_EQ(read.size(), attachments.size());
    // The two lists are paired by index, so this also requires that reading keeps the attachments
    // in the order in which the demo recorded them.
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        const auto* tooth = dynamic_cast<const QvTooth*>(read[i]->m_pTooth);
        ASSERT_NE(tooth, nullptr);
        EXPECT_EQ(tooth->GetFdi(), attachments[i].fdi);
        // Resolved against the library read from the Attachment folder.
        ASSERT_NE(read[i]->GetGeometry(), nullptr) << attachments[i].geometry;
        EXPECT_EQ(read[i]->GetGeometry()->m_name, attachments[i].geometry);
        EXPECT_EQ(read[i]->m_nFirstStep, attachments[i].firstStep);
        EXPECT_EQ(read[i]->m_nLastStep, attachments[i].lastStep);
    }
    ASSERT_EQ(scheme.GetTargetMgr().GetEntries().size(), 1u);
    EXPECT_EQ(scheme.GetTargetMgr().GetEntries()[0].m_strName, "2024/3/7");

    // The clinical record: reductions and the adjustment at K carrying K, one traction.
    const int F = scheme.GetStepCount() - 4, K = F / 2;
    ASSERT_NE(scheme.m_pClinicalInfo, nullptr);
    const QvClinicalInfo& clinical = *scheme.m_pClinicalInfo;
    // With the ten steps used here F is 6 and K is 3, so the map must hold exactly one key, 3. The
    // count is asserted first because at(K) throws on a missing key.
    ASSERT_EQ(clinical.GetIprMap().size(), 1u);
    ASSERT_EQ(clinical.GetIprMap().count(K), 1u);
    // Each entry becomes one string of key and amount text, so a single comparison covers the
    // number of entries, their order, the tooth pairs and how the amounts are shown.
    std::vector<std::string> keys;
    for (const QvIprEntry& e : clinical.GetIprMap().at(K)) {
        keys.push_back(e.GetKey() + " " + e.GetAmountText());
        EXPECT_EQ(e.m_nValue, K);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"11-21 0.3", "12-13 0.2"}));
    ASSERT_EQ(clinical.GetAdjustments().count(K), 1u);
    keys.clear();
    for (const QvIprEntry& e : clinical.GetAdjustments().at(K))
        keys.push_back(e.GetKey() + " " + e.GetAmountText());
    EXPECT_EQ(keys, (std::vector<std::string>{"11-21 0.1", "12-22 0.2"}));
    ASSERT_EQ(clinical.GetTractions().size(), 1u);
    const QvTractionEntry& t = clinical.GetTractions()[0];
    EXPECT_EQ(t.m_nKind, 5);
    EXPECT_EQ(t.m_nFdi1, 13);
    EXPECT_TRUE(t.m_bFlag1);
    EXPECT_EQ(t.m_nFdi2, 16);
    EXPECT_FALSE(t.m_bFlag2);
    EXPECT_EQ(t.m_nStartStep, 1);
    // The traction runs from step 1 to F, which is step 6 of the ten, and so stops before the
    // steps after the final one.
    EXPECT_EQ(t.m_nEndStep, F);
}

// Writes the demo twice under different dates, compares the two folders, then reads each kind of
// file back. The stages depend on their order: both demos must be destroyed before the attachment
// library is reset, and the library must be loaded from the folder before the case document and
// plan files are read, because their attachments are resolved against it.
TEST(DemoCase, FilesReadBackAndRepeat)
{
    const DemoOptions options = SmallOptions();
    Folder first("rivela-demo-a"), second("rivela-demo-b");
    std::vector<DemoAttachment> attachments;
    std::size_t ponticVertices = 0, airwayVertices = 0;
    // The clock stands on two different days; the files must not notice.
    const QvDate before = QvSetFixedDate(QvDate{2023, 1, 2});
    {
        // The demo lives only in this block. What the later checks need is copied out before it
        // goes: the attachment list and the vertex counts of the pontic and the airway.
        DemoCase demo;
        ASSERT_TRUE(BuildDemoCase(demo, options));
        std::string error;
        ASSERT_TRUE(WriteDemoFiles(first.Path().string(), demo, options, &error)) << error;
        attachments = demo.attachments;
        ASSERT_NE(demo.pontic, nullptr);
        ponticVertices = demo.pontic->m_vertices.size();
        ASSERT_NE(demo.model->GetAirway(), nullptr);
        airwayVertices = demo.model->GetAirway()->m_vertices.size();
    }
    (void)QvSetFixedDate(QvDate{2025, 11, 30});
    {
        DemoCase demo;
        ASSERT_TRUE(BuildDemoCase(demo, options));
        std::string error;
        ASSERT_TRUE(WriteDemoFiles(second.Path().string(), demo, options, &error)) << error;
    }
    (void)QvSetFixedDate(before);
    EXPECT_EQ(attachments.size(), 6u);
    // One seed, the same bytes.
    std::size_t files = 0;
    // Each file of the first folder is compared with the file at the same relative path in the
    // second. A file missing there reads as empty and so differs from one with contents.
    for (const auto& entry : fs::recursive_directory_iterator(first.Path()))
        if (entry.is_regular_file())
        {
            const fs::path rel = fs::relative(entry.path(), first.Path());
            // The comparison is wrapped in EXPECT_TRUE so that a failure prints the file's name.
            // EXPECT_EQ would print both binary contents.
            EXPECT_TRUE(ReadAll(entry.path()) == ReadAll(second.Path() / rel)) << rel;
            ++files;
        }
    // The walk above cannot see a file that exists only in the second folder, and comparing the
    // counts closes that gap.
    std::size_t secondFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(second.Path()))
        secondFiles += entry.is_regular_file();
    EXPECT_EQ(files, secondFiles);
    for (const char* name : {"demo.OS", "demo-1.RVS", "BKT/DEMO.bkt"})
        EXPECT_TRUE(fs::exists(first.Path() / name)) << name;
    // The date in the header is neither of the two the clock was set to, which shows that it comes
    // from the demo and not from the current day. The first 64 bytes are enough to hold it and
    // keep a failure message short.
    const std::string osHeader = ReadAll(first.Path() / "demo.OS").substr(0, 64);
    EXPECT_NE(osHeader.find("@2024/3/7\n"), std::string::npos) << osHeader;

    // The attachment library read back from the generated folder. The demo cases built
    // above are gone, so nothing refers to the templates being replaced.
    QvAttachGeoMgr::Reset();
    // Fills the shared library from disk. From here on, attachments read from the files find their
    // geometry by way of these templates, which ExpectDemoRecords checks.
    QvAttachGeoMgr::ReadFolder(QvAttachGeoMgr::Instance(), (first.Path() / "Attachment").c_str());
    {
        std::vector<DemoTemplate> templates = MakeDemoTemplates();
        ASSERT_EQ(QvAttachGeoMgr::Instance().size(), templates.size());
        for (DemoTemplate& t : templates)
        {
            SCOPED_TRACE(t.geo->m_name);
            // Matched by name, so the order in which the folder's files were loaded does not
            // matter.
            const auto found = std::find_if(QvAttachGeoMgr::Instance().begin(), QvAttachGeoMgr::Instance().end(),
                                            [&](const QvAttachGeo* g) { return g->m_name == t.geo->m_name; });
            ASSERT_NE(found, QvAttachGeoMgr::Instance().end());
            EXPECT_EQ((*found)->GetClassName(), t.geo->GetClassName());
            EXPECT_EQ((*found)->GetKindCode(), t.geo->GetKindCode());
            // The id and state belong to the loaded object. Taking them over into the expected
            // template leaves the byte comparison to judge the remaining data.
            t.geo->SetID((*found)->GetID());
            t.geo->m_state = (*found)->m_state;
            EXPECT_TRUE(Bytes(**found, t.version) == Bytes(*t.geo, t.version));
        }
    }
    // The bracket series unpacked and read by the series library.
    {
        QvBracketSeriesMgr* mgr = QvBracketSeriesMgr::Instance();
        // The manager is a single shared object, so this block resets it before use and again at
        // the end, and clears both folder settings, to leave nothing behind for other tests in the
        // process.
        mgr->ResetForTests();
        fs::create_directories(first.Path() / "tmp");
        mgr->m_baseFolder = (first.Path() / "BKT").string();
        mgr->m_tempFolder = (first.Path() / "tmp").string() + "/";
        testing::internal::CaptureStdout(); // the library reports the folder it makes
        const QvBracketGeoSeries* series = mgr->ReadSeries("DEMO");
        testing::internal::GetCapturedStdout();
        ASSERT_NE(series, nullptr);
        // A second series made straight from the generator with the same dentition options, as the
        // reference for what was unpacked and read.
        const std::unique_ptr<QvBracketGeoSeries> expected = MakeDemoBracketSeries(options.dentition);
        EXPECT_EQ(series->m_nKey, expected->m_nKey);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(series->m_attributes[i], expected->m_attributes[i]);
        ASSERT_EQ(series->m_bodies.size(), expected->m_bodies.size());
        EXPECT_EQ(series->m_bodies.size(), 28u);
        for (std::size_t i = 0; i < series->m_bodies.size(); ++i)
        {
            // Ids and the shown bit belong to this process (loaded bodies start hidden).
            QvBracketGeo& want = *expected->m_bodies[i];
            const QvBracketGeo& got = *series->m_bodies[i];
            // The expected body takes the loaded body's id and state before the bytes are
            // compared. The second mesh has an id and state of its own and needs the same
            // treatment, so its pointer is asserted in between.
            want.SetID(got.GetID());
            want.m_state = got.m_state;
            ASSERT_TRUE(want.m_pSecondMesh && got.m_pSecondMesh);
            want.m_pSecondMesh->SetID(got.m_pSecondMesh->GetID());
            want.m_pSecondMesh->m_state = got.m_pSecondMesh->m_state;
            EXPECT_TRUE(Bytes(got, kQvBracketVersion1) == Bytes(want, kQvBracketVersion1)) << want.m_name;
        }
        EXPECT_NE(mgr->FindGeo("DEMO-36"), nullptr);
        mgr->ResetForTests();
        mgr->m_baseFolder.clear();
        mgr->m_tempFolder.clear();
    }

    // Case document: read, write again, same body.
    const fs::path dir = first.Path();
    {
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        // The readers return 0 for success and a non-zero code for a refusal.
        ASSERT_EQ(reader.ReadOS((dir / "demo.OS").string()), 0);
        EXPECT_EQ(model.m_teeth.size(), 28u);
        ASSERT_NE(QvGetSchemeMgr(model), nullptr);
        ASSERT_NE(QvGetSchemeMgr(model)->GetCurScheme(), nullptr);
        EXPECT_EQ(QvGetSchemeMgr(model)->GetCurScheme()->GetStepCount(), options.steps);
        ExpectDemoRecords(*QvGetSchemeMgr(model)->GetCurScheme(), attachments, ponticVertices);
        ASSERT_NE(model.GetAirway(), nullptr);
        EXPECT_EQ(model.GetAirway()->m_vertices.size(), airwayVertices);
        QvReadWriteFile writer(&model, 0);
        // The rewritten document goes to a new name, because demo.OS is still needed unchanged for
        // the comparison below and for later blocks.
        ASSERT_TRUE(writer.WriteOS((dir / "again.OS").string(), 0x413));
        // Only the stored next entity id (one int32) may differ: the reader sets the
        // counter from it and then creates entities of its own.
        const std::string again = AfterHeader(ReadAll(dir / "again.OS"));
        const std::string original = AfterHeader(ReadAll(dir / "demo.OS"));
        // Equal sizes are asserted before the loop because it indexes both strings with one
        // counter.
        ASSERT_EQ(again.size(), original.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < again.size(); ++i)
            differing += again[i] != original[i];
        EXPECT_LE(differing, 4u);
    }
    // Dental model from the zip: same meshes as the case document's.
    {
        QvZipArchive zip;
        std::vector<std::string> names;
        // Output printed while unzipping is kept out of the test log. The capture is ended before
        // the result is asserted, since a return in between would leave it open and the next
        // CaptureStdout would fail.
        testing::internal::CaptureStdout();
        const bool unzipped = zip.Unzip((dir / "demo-model.zip").string(), (dir / "unzipped").string() + "/", &names);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(unzipped);
        ASSERT_EQ(names, std::vector<std::string>{"DEMO-0001/demo.DM"});
        QvModel fromDM, fromOS;
        QvReadWriteFile dmReader(&fromDM, 0), osReader(&fromOS, 0);
        ASSERT_EQ(dmReader.ReadDM((dir / "unzipped" / names[0]).string()), 0);
        ASSERT_EQ(osReader.ReadOS((dir / "demo.OS").string()), 0);
        ASSERT_EQ(fromDM.m_teeth.size(), fromOS.m_teeth.size());
        // Teeth are paired by position, so both documents must store them in the same order; the
        // number check inside the loop confirms it for each pair.
        for (std::size_t i = 0; i < fromDM.m_teeth.size(); ++i)
        {
            const auto* x = static_cast<const QvTooth*>(fromDM.m_teeth[i]);
            const auto* y = static_cast<const QvTooth*>(fromOS.m_teeth[i]);
            EXPECT_EQ(x->GetFdi(), y->GetFdi());
            ASSERT_EQ(x->m_vertices.size(), y->m_vertices.size());
            // ASSERT stops at the first point that differs, where EXPECT could report thousands.
            for (std::size_t k = 0; k < x->m_vertices.size(); ++k)
                ASSERT_EQ(x->m_vertices[k].m_point, y->m_vertices[k].m_point);
        }
    }
    // Scheme files: one and three schemes, written again unchanged.
    for (const auto& [name, count] : std::map<std::string, std::size_t>{{"demo-1.RVS", 1}, {"demo-3.RVS", 3}})
    {
        SCOPED_TRACE(name);
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        // A plan file is read into an open case, so each round first opens the case document in a
        // new model.
        ASSERT_EQ(reader.ReadOS((dir / "demo.OS").string()), 0);
        std::vector<QvScheme*> schemes;
        QvPatientInfo info;
        const int code = reader.ReadRVS((dir / name).string(), schemes, &info);
        // ReadRVS hands back plain pointers that the caller must delete. Taking them into unique
        // pointers before the first assert frees them on a failing path too. Being declared after
        // the model, they are also destroyed before it.
        std::vector<std::unique_ptr<QvScheme>> owned(schemes.begin(), schemes.end());
        ASSERT_EQ(code, 0);
        ASSERT_EQ(schemes.size(), count);
        EXPECT_EQ(info.m_title, "DEMO-0001");
        for (QvScheme* scheme : schemes)
            ExpectDemoRecords(*scheme, attachments, ponticVertices);
        // The loaded schemes are written out again and the bodies must be identical, for one
        // scheme as for three. The output file is overwritten in the second round.
        ASSERT_TRUE(reader.WriteRVS((dir / "again.RVS").string(), 0x2007, schemes));
        EXPECT_EQ(AfterHeader(ReadAll(dir / "again.RVS")), AfterHeader(ReadAll(dir / name)));
    }
}

// The digital model carries the gum a scan of its teeth brings. Opened, a dental model
// shows its own gum at step 0 and built gums from step 1 on: its gum is the one the gum
// builder makes around its crowns at step 0, the case document's step 0 before roots are
// grown, not a band beside them.
TEST(DemoCase, DigitalModelGumIsTheBuildersStepZeroGum)
{
    const DemoOptions options = SmallOptions();
    Folder folder("rivela-demo-gum");
    {
        // The demo is needed only to produce the files; both models below come purely from disk.
        DemoCase demo;
        ASSERT_TRUE(BuildDemoCase(demo, options));
        std::string error;
        ASSERT_TRUE(WriteDemoFiles(folder.Path().string(), demo, options, &error)) << error;
    }
    QvZipArchive zip;
    std::vector<std::string> names;
    testing::internal::CaptureStdout();
    const bool unzipped = zip.Unzip((folder.Path() / "demo-model.zip").string(), (folder.Path() / "dm").string() + "/", &names);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(unzipped);
    ASSERT_EQ(names.size(), 1u);
    // The same case by two routes: digital comes from the dental model in the zip, document from
    // the case file with its scheme.
    QvModel digital, document;
    QvReadWriteFile dmReader(&digital, 0), osReader(&document, 0);
    ASSERT_EQ(dmReader.ReadDM((folder.Path() / "dm" / names[0]).string()), 0);
    ASSERT_EQ(osReader.ReadOS((folder.Path() / "demo.OS").string()), 0);
    ASSERT_NE(QvGetSchemeMgr(document), nullptr);
    QvScheme* scheme = QvGetSchemeMgr(document)->GetCurScheme();
    ASSERT_NE(scheme, nullptr);
    // Builds the gums in the document's model. It must run before GetGum is called on that model
    // below, otherwise the gum read from the file would be compared instead of the built one.
    ASSERT_TRUE(PrepareSchemeGums(*scheme, true));
    for (const bool upper : {true, false})
    {
        SCOPED_TRACE(upper ? "upper" : "lower");
        const QvGum* scanned = digital.GetGum(upper);
        const QvGum* built = document.GetGum(upper);
        ASSERT_TRUE(scanned && built);
        // Vertices and faces are compared by index, so the counts must agree first.
        ASSERT_EQ(scanned->m_vertices.size(), built->m_vertices.size());
        ASSERT_EQ(scanned->m_faces.size(), built->m_faces.size());
        double worst = 0.0;
        // Keeps the largest distance between corresponding vertices, so one bad vertex cannot be
        // hidden by an average and the loop yields a single message.
        for (std::size_t i = 0; i < built->m_vertices.size(); ++i)
            worst = std::max(worst, scanned->m_vertices[i].m_point.Distance(built->m_vertices[i].m_point));
        EXPECT_LT(worst, 1e-6);
        // Positions may differ by a rounding, but the connectivity must be identical, down to the
        // order of the corners in each face.
        for (std::size_t i = 0; i < built->m_faces.size(); ++i)
            ASSERT_TRUE(std::equal(std::begin(scanned->m_faces[i].m_vertices), std::end(scanned->m_faces[i].m_vertices),
                                   std::begin(built->m_faces[i].m_vertices)))
                << "face " << i;
    }
}

// A model whose coordinates are not numbers, or lie far past any jaw, or a mesh longer
// than any head or far from the others, is damaged: the reader the case's open uses
// refuses it, whichever of its meshes carries them.
TEST(DemoCase, ModelsWithCoordinatesThatAreNotNumbersAreRefused)
{
    DemoCase demo;
    ASSERT_TRUE(BuildDemoCase(demo, SmallOptions()));
    QvModel& model = *demo.model;
    auto* tooth = static_cast<QvTooth*>(model.m_teeth[3]);
    // The demo's roots grow when a case opens; here one tooth carries a stored root.
    auto* root = new QvRoot(tooth);
    // The root starts as a copy of the crown's mesh, so it lies where the tooth lies and is
    // acceptable until its own row in the table damages it.
    root->CopyMeshData(*tooth);
    tooth->SetRoot(root);
    ASSERT_FALSE(model.m_jawBones.empty());
    ASSERT_TRUE(model.GetGum(true) && model.GetAirway());

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Each row names one mesh, one change to its x coordinates and the code ReadDM must return: 1
    // for a refusal and 0 for acceptance. The row moved by 40 mm is there to show that the bounds
    // do not turn away a displacement they should allow.
    const struct
    {
        const char* name;
        QvMesh* mesh;
        double value;
        bool moveWhole; // every vertex moved by value along x; else one vertex's x set to it
        int code;
    } rows[] = {
        {"tooth x NaN", tooth, kNaN, false, 1},
        {"tooth x +inf", tooth, kInf, false, 1},
        {"tooth x -inf", tooth, -kInf, false, 1},
        {"tooth moved to 1e300", tooth, 1e300, true, 1},
        {"tooth moved 20 m", tooth, 2.0e4, true, 1},
        {"tooth moved 2 m", tooth, 2.0e3, true, 1},
        {"tooth moved 450 mm, away from the others", tooth, 450.0, true, 1},
        {"tooth moved 40 mm, inside the bounds", tooth, 40.0, true, 0},
        {"tooth x 450 mm, a crown half a metre long", tooth, 450.0, false, 1},
        {"airway x 999 mm", model.GetAirway(), 999.0, false, 1},
        {"gum x NaN", model.GetGum(true), kNaN, false, 1},
        {"root x NaN", root, kNaN, false, 1},
        {"jaw bone x NaN", static_cast<QvJawBone*>(model.m_jawBones.front()), kNaN, false, 1},
        {"airway x NaN", model.GetAirway(), kNaN, false, 1},
    };
    Folder folder("rivela-demo-nan");
    const fs::path path = folder.Path() / "model.DM";
    // Writes the bytes to a file and returns the code from reading them into a new model, so
    // nothing from one row reaches the next.
    const auto readDM = [&](const std::string& bytes) {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before it is read.
        std::ofstream(path, std::ios::binary) << bytes;
        QvModel read;
        return QvReadWriteFile(&read, 0).ReadDM(path.string());
    };
    for (const auto& row : rows)
    {
        // The vertices are saved whole and put back by assignment, because subtracting would not
        // undo every row: 5 + 1e300 is 1e300 in a double, and taking 1e300 away again leaves 0,
        // not 5.
        const std::vector<QvVertex> kept = row.mesh->m_vertices;
        if (row.moveWhole)
            for (QvVertex& v : row.mesh->m_vertices)
                v.m_point.m_coord[0] += row.value;
        else
            row.mesh->m_vertices[row.mesh->m_vertices.size() / 2].m_point.m_coord[0] = row.value;
        // EXPECT, not ASSERT, so a failing row still has its mesh restored and the remaining rows
        // still run.
        EXPECT_EQ(readDM(DemoModelBytes(model)), row.code) << row.name;
        row.mesh->m_vertices = kept;
    }
    // Run last, this shows that the model is acceptable by itself and that each row was undone.
    // Without it the refusals above could come from leftover damage.
    EXPECT_EQ(readDM(DemoModelBytes(model)), 0) << "the untouched model";

    // The case document carries the teeth in the same form.
    const fs::path document = folder.Path() / "case.OS";
    // A reference into the tooth's vertex, so setting it changes what WriteOS stores. It is put
    // back as soon as the file is written.
    QvPoint& point = tooth->m_vertices.front().m_point;
    const QvPoint kept = point;
    point.m_coord[0] = kNaN;
    ASSERT_TRUE(QvReadWriteFile(&model, 0).WriteOS(document.string(), 0x413));
    point = kept;
    QvModel read;
    EXPECT_EQ(QvReadWriteFile(&read, 0).ReadOS(document.string()), 1) << "case document, tooth x NaN";
}

// Every number of a case or a plan that places something, and every IPR amount, is
// checked as the coordinates are: one number changed in the demo's own files (written
// by the project's writers) makes the file damaged, in the case document and the plan
// file alike; the pontic's and the attachment templates' bodies (the text form) too.
// A case is checked as it is placed: each step's teeth and pontic, and the lower jaw in
// each bite, stay near the case's own meshes (half a micrometre past the bound is a
// rounding the reader takes, two are not); a tooth's step and a bite only turn and
// move; a tooth and a pontic are of a tooth's size, a pontic as each step places it too;
// the pontics of a plan file are held to the open case's span as the case's own are; a
// saved target places its teeth as applying it would, held as a step is; a pontic stored
// far off widens nothing the other teeth are held to.
TEST(DemoCase, PlacementsAndAmountsNoJawHasAreRefused)
{
    // The test keeps one demo alive and takes references and pointers to single numbers in it.
    // Each table row changes the demo in place, writes it, undoes the change and reads the file.
    // None of the containers behind those references may be rebuilt while the table is in use.
    DemoCase demo;
    ASSERT_TRUE(BuildDemoCase(demo, SmallOptions()));
    QvModel& model = *demo.model;
    QvScheme& scheme = *demo.scheme;
    QvTooth* t11 = model.FindTooth(11);
    ASSERT_TRUE(t11 && demo.pontic && model.GetAirway() && !model.m_jaws.empty() && !model.m_jawBones.empty());
    // Step 3 stands for the placements in the table, once for tooth 11 and once for the pontic.
    // The assert below also checks that the step found for the pontic really belongs to it.
    QvTreatStep* step = scheme.FindStep(3, t11);
    QvTreatStep* ponticStep = scheme.FindStep(3, demo.pontic);
    ASSERT_TRUE(step && ponticStep && ponticStep->m_pTooth == demo.pontic);
    QvMatrix& place = *step->GetMatrix();
    // Takes the first step list marked as a bite; its jaw matrix is what the bite rows change.
    QvTreatStepList* bite = nullptr;
    for (QvTreatStepList* list : scheme.m_stepLists)
        if (list->m_bBite && !bite)
            bite = list;
    ASSERT_NE(bite, nullptr);
    QvMatrix& jaw3 = bite->m_jawMatrix;
    std::vector<QvAttachment*> attachments;
    scheme.GetAllAttachments(attachments);
    ASSERT_FALSE(attachments.empty());
    ASSERT_NE(scheme.m_pClinicalInfo, nullptr);
    ASSERT_FALSE(scheme.m_pClinicalInfo->GetIprMap().empty());
    // A reference to the first reduction in the map, so the IPR rows change the very number the
    // writers store.
    double& amount = scheme.m_pClinicalInfo->GetIprMap().begin()->second.front().m_dAmount;
    auto* jaw = static_cast<QvJaw*>(model.m_jaws.front());
    auto* bone = static_cast<QvJawBone*>(model.m_jawBones.front());
    double& ponticX = demo.pontic->m_vertices.front().m_point.m_coord[0];

    // Changes of more than one number, each undone by its second call.
    const auto moveAll = [](QvMesh& mesh, int axis, double by) {
        // The second call subtracts what the first added. That suits shifts of up to some hundreds
        // of millimetres, but not values like 1e300, which would swallow the coordinate.
        return [&mesh, axis, by](bool on) {
            for (QvVertex& v : mesh.m_vertices)
                v.m_point.m_coord[axis] += on ? by : -by;
        };
    };
    const auto scaleTurn = [](QvMatrix& m, double sx, double sy, double sz) {
        // Element by element: the rows hold pointers into the matrix's numbers.
        return [&m, kept = m, sx, sy, sz](bool on) {
            // Each column is multiplied by its own factor, so the scaling acts along the object's
            // own axes before the turn, and the translation stays as it was. Factors of 5, 5, 5
            // enlarge the object, while a single -1 mirrors it. The original matrix is copied when
            // the change is created, so that must happen while it is still undamaged.
            const double s[3] = {sx, sy, sz};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    m[r][c] = on ? kept[r][c] * s[c] : kept[r][c];
        };
    };
    // A tooth's placement scaled about the tooth's frame centre, which stays where it was.
    const auto scaleInPlace = [&](QvMatrix& m, double k) {
        // For the centre c to stay in place, k·R·c + t' must equal R·c + t, which gives t' = t -
        // (k - 1)·R·c. With no turn, k = 1.5 and c at x = 10, the translation changes by -5, and
        // 1.5 · 10 - 5 is 10 again.
        return [&m, kept = m, k, c = t11->m_frame.m_centre](bool on) {
            for (int r = 0; r < 3; ++r)
            {
                double turned = 0.0;
                for (int j = 0; j < 3; ++j)
                {
                    m[r][j] = on ? kept[r][j] * k : kept[r][j];
                    // Sums up row r of R·c from the kept matrix, not from the elements just
                    // overwritten.
                    turned += kept[r][j] * c.m_coord[j];
                }
                m[r][3] = on ? kept[r][3] - (k - 1.0) * turned : kept[r][3];
            }
        };
    };
    // Tooth 11's crown scaled about its centre to `length` mm along its longest axis.
    std::vector<QvVertex> crown = t11->m_vertices;
    const auto scaleCrown = [&](double length) {
        return [&, length](bool on) {
            // Undoing assigns the saved crown, which is exact, where dividing by k again would
            // leave roundings.
            if (!on)
            {
                t11->m_vertices = crown;
                return;
            }
            // One pass over the saved crown gives the bounding box along the model's axes and the
            // mean of the vertices. The mean is the fixed point of the scaling, so the crown
            // changes in size without leaving its place and only the size check is put to the
            // test.
            double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9}, c[3] = {0, 0, 0}, longest = 0.0;
            for (const QvVertex& v : crown)
                for (int a = 0; a < 3; ++a)
                {
                    lo[a] = std::min(lo[a], v.m_point.m_coord[a]), hi[a] = std::max(hi[a], v.m_point.m_coord[a]);
                    c[a] += v.m_point.m_coord[a] / static_cast<double>(crown.size());
                }
            for (int a = 0; a < 3; ++a)
                longest = std::max(longest, hi[a] - lo[a]);
            // If the longest side is 10 mm, a length of 30 gives k = 3 and a length of 390 gives k
            // = 39.
            const double k = length / longest;
            for (QvVertex& v : t11->m_vertices)
                for (int a = 0; a < 3; ++a)
                    v.m_point.m_coord[a] = c[a] + (v.m_point.m_coord[a] - c[a]) * k;
        };
    };
    // Element by element, as above: the rows hold pointers into the matrices' numbers.
    const auto assign = [](QvMatrix& to, const QvMatrix& from) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                to[r][c] = from[r][c];
    };
    // The pontic scaled by k at each of its steps, about its crown's centre as it stands.
    std::vector<std::pair<QvMatrix*, QvMatrix>> ponticSteps;
    // Collects every step that places the pontic, as a pointer to its live matrix and a copy of
    // the original, so one change can cover all of them and be undone exactly.
    for (QvTreatStepList* list : scheme.m_stepLists)
        if (QvTreatStep* s = list->FindStep(demo.pontic))
            ponticSteps.emplace_back(s->GetMatrix(), *s->GetMatrix());
    const auto scalePontic = [&](double k) {
        return [&, k](bool on) {
            const QvCaseBox box = QvMeshBox(*demo.pontic);
            // A scaling by k about the centre of the box: the diagonal holds k and the translation
            // is (1 - k) times the centre. For k = 1.08 and a box from 10 to 20, the centre 15
            // goes to 1.08 · 15 - 0.08 · 15 = 15.
            QvMatrix about = QvIdentity4();
            for (int a = 0; a < 3; ++a)
            {
                about[a][a] = k;
                about[a][3] = (1.0 - k) * 0.5 * (box.lo[a] + box.hi[a]);
            }
            // The scaling stands on the right of the product, so it acts on the stored mesh first
            // and the step's own placement follows.
            for (auto& [m, kept] : ponticSteps)
                assign(*m, on ? kept * about : kept);
        };
    };
    // A decoy: the pontic stored 330 mm along X, its own placement taking it back into
    // the arch, so it is drawn where it was.
    const QvMatrix ponticOwn = demo.pontic->m_matrix;
    const auto decoy = [&, move = moveAll(*demo.pontic, 0, 330.0)](bool on) {
        // Vertices and frame centre move together, so the frame still fits the mesh. The matrix is
        // reset to the saved one on both calls, and only the first then takes off the 330.
        move(on);
        demo.pontic->m_frame.m_centre.m_coord[0] += on ? 330.0 : -330.0;
        assign(demo.pontic->m_matrix, ponticOwn);
        if (on)
            demo.pontic->m_matrix[0][3] -= 330.0;
    };
    // Saved targets 3 and 4, captured from the plan, with the tooth placed `by` mm
    // farther along the axis in both.
    QvSchemeTargetMgr targets(&scheme);
    // A copy of the plan's targets as they were, assigned back to undo a row. It removes the
    // captured snapshots and their changes in one go.
    targets = scheme.GetTargetMgr();
    const auto savedTargets = [&](QvToothBase* tooth, int axis, double by) {
        return [&, tooth, axis, by](bool on) {
            if (!on)
            {
                scheme.GetTargetMgr() = targets;
                return;
            }
            for (const int id : {3, 4})
            {
                // Capture takes the plan as it stands at this moment, and the new snapshot is then
                // the last in the list. Only the snapshot's step is shifted; the plan's own steps
                // keep their places.
                scheme.GetTargetMgr().Capture(id);
                QvTreatStep* saved = scheme.GetTargetMgr().GetSnapshots().back()->FindStep(tooth);
                // This assert leaves only the lambda; the row's file is still written afterwards.
                ASSERT_NE(saved, nullptr);
                saved->m_matrix[axis][3] += by;
            }
        };
    };
    QvTooth* t41 = model.FindTooth(41);
    ASSERT_TRUE(t41 && scheme.FindFinalStep(t41) && scheme.FindFinalStep(t41)->m_pStepList);
    // The bite of the list that holds 41's final step: applying a saved target places a
    // lower tooth under it.
    double& finalBiteY = scheme.FindFinalStep(t41)->m_pStepList->m_jawMatrix[1][3];
    QvFrame frame = t11->m_frame, ponticFrame = demo.pontic->m_frame;
    // Both calls start from the kept frame, and the first then replaces the three axes. The
    // frame's centre is not changed, so a refusal can only come from the axes.
    const auto setFrame = [](QvFrame& f, QvFrame kept, QvVector x, QvVector y, QvVector z) {
        return [&f, kept, x, y, z](bool on) {
            f = kept;
            if (on)
                f.m_dirX = x, f.m_dirY = y, f.m_dirZ = z;
        };
    };
    const QvVector zero(0.0, 0.0, 0.0);
    // Tooth 11's step moved along X to reach `past` mm beyond the placement bound: far out
    // the reach grows one for one with the move.
    const auto pastBound = [&](double past) {
        // Measures the reach with the tooth 100 mm farther along X and takes the excess over the
        // bound back off. If the reach there were 130 and the bound 80, the excess would be 50, so
        // the result would be the original x + 100 - 50, plus past. It reads the demo, so it has
        // to be evaluated while the placement is undamaged.
        QvSchemeReach reach(scheme, model);
        QvMatrix far = place;
        far[0][3] += 100.0;
        return far[0][3] - (reach.Tooth(*t11, far) - kQvMaxPlacedReach) + past;
    };

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // A row works in one of two ways: it sets number to value, or, with number null, it calls
    // change with true and later with false. The table is built while the demo is untouched, so
    // expressions such as place[0][3] + 40.0 and the copies held by the changes are based on the
    // original numbers. Many rows come in pairs, one refused and one accepted, to hold a limit
    // from both sides.
    const struct
    {
        const char* name;
        double* number;
        double value;
        // Each letter is one write and one read, so "OR" runs the row twice. Rows marked "O" alone
        // are checked only in the case document.
        const char* files; // O the case document, R the plan file
        int code;
        std::function<void(bool)> change = nullptr; // instead of number and value
    } rows[] = {
        {"step translation 1e300", &place[0][3], 1e300, "OR", 1},
        {"step translation 9,999 mm", &place[0][3], 9999.0, "OR", 1},
        {"step translation 2,999 mm", &place[0][3], 2999.0, "OR", 1},
        {"tooth moved 300 mm at a step", &place[0][3], place[0][3] + 300.0, "OR", 1},
        {"tooth moved 200 mm down at a step", &place[2][3], place[2][3] - 200.0, "OR", 1},
        {"pontic moved 300 mm at a step", &(*ponticStep->GetMatrix())[1][3], (*ponticStep->GetMatrix())[1][3] + 300.0,
         "OR", 1},
        {"bite moved the lower jaw 300 mm", &jaw3[1][3], jaw3[1][3] + 300.0, "OR", 1},
        {"step m00 1e300", &place[0][0], 1e300, "OR", 1},
        {"step m00 20, no turn", &place[0][0], 20.0, "O", 1},
        {"step m00 4.99", &place[0][0], 4.99, "OR", 1},
        {"step sheared", &place[0][1], place[0][1] + 0.1, "OR", 1},
        {"tooth scaled 5 at a step", nullptr, 0, "OR", 1, scaleTurn(place, 5, 5, 5)},
        {"tooth scaled 1.5 about its centre at a step", nullptr, 0, "OR", 1, scaleInPlace(place, 1.5)},
        {"tooth mirrored at a step", nullptr, 0, "OR", 1, scaleTurn(place, -1, 1, 1)},
        {"bite m00 1.01", &jaw3[0][0], jaw3[0][0] * 1.01, "OR", 1},
        {"bite mirrored", nullptr, 0, "OR", 1, scaleTurn(jaw3, 1, 1, -1)},
        {"step last row 0.5", &place[3][0], 0.5, "O", 1},
        {"step moved 40 mm", &place[0][3], place[0][3] + 40.0, "OR", 0},
        // What the program composes at the bound (a bite entry rebuilt from a tooth held
        // there) lands a rounding past it; a damaged file lies farther.
        {"tooth half a micrometre past the bound", &place[0][3], pastBound(0.5e-3), "OR", 0},
        {"tooth two micrometres past the bound", &place[0][3], pastBound(2e-3), "OR", 1},
        {"bite moved the lower jaw 20 mm", &jaw3[1][3], jaw3[1][3] + 20.0, "OR", 0},
        {"step turn 1e-7 off", &place[0][0], place[0][0] + 1e-7, "OR", 0},
        {"pontic scaled 1.2 at a step", nullptr, 0, "OR", 0, scaleTurn(*ponticStep->GetMatrix(), 1.2, 1.2, 1.2)},
        {"pontic scaled 7.9 about its centre at every step", nullptr, 0, "OR", 1, scalePontic(7.9)},
        {"pontic scaled 1.08 about its centre at every step", nullptr, 0, "OR", 0, scalePontic(1.08)},
        {"pontic stored 330 mm off, its own placement taking it back", nullptr, 0, "OR", 0, decoy},
        {"the same decoy pontic, tooth moved 330 mm at a step", nullptr, 0, "OR", 1,
         [&, kept = place[0][3]](bool on) {
             // Combines two changes: the pontic is the decoy, which must be accepted by itself,
             // and the tooth is what the reader must refuse. The tooth's original x was captured
             // when the row was built.
             decoy(on);
             place[0][3] = on ? kept + 330.0 : kept;
         }},
        {"saved targets 3 and 4 with the tooth 100 mm away", nullptr, 0, "OR", 1, savedTargets(t11, 0, 100.0)},
        {"saved targets 3 and 4 with the tooth 300 mm away", nullptr, 0, "OR", 1, savedTargets(t11, 0, 300.0)},
        {"saved targets 3 and 4 with the tooth 2,999 mm away", nullptr, 0, "OR", 1, savedTargets(t11, 0, 2999.0)},
        {"saved targets 3 and 4 with the tooth 40 mm away", nullptr, 0, "OR", 0, savedTargets(t11, 0, 40.0)},
        {"saved targets 3 and 4 with a lower tooth 45 mm forward", nullptr, 0, "OR", 0, savedTargets(t41, 1, 45.0)},
        {"the bite of the lower final step moved 45 mm forward", &finalBiteY, finalBiteY + 45.0, "OR", 0},
        {"both: the saved lower tooth 90 mm forward once applied", nullptr, 0, "OR", 1,
         [&, targets41 = savedTargets(t41, 1, 45.0), kept = finalBiteY](bool on) {
             // Each of the two 45 mm shifts is accepted alone in the rows above. Together they put
             // the saved tooth 45 + 45 = 90 mm forward once the bite is applied, which shows that
             // the check combines the two placements.
             targets41(on);
             finalBiteY = on ? kept + 45.0 : kept;
         }},
        {"tooth frame axis NaN", &t11->m_frame.m_dirX.m_coord[0], kNaN, "O", 1},
        {"tooth frame axis 1e300", &t11->m_frame.m_dirY.m_coord[1], 1e300, "O", 1},
        {"tooth frame origin 1e300", &t11->m_frame.m_centre.m_coord[2], 1e300, "O", 1},
        {"tooth frame X equal to Z", nullptr, 0, "O", 1,
         setFrame(t11->m_frame, frame, frame.m_dirZ, frame.m_dirY, frame.m_dirZ)},
        {"tooth frame Y zero, X and Z set", nullptr, 0, "O", 1,
         setFrame(t11->m_frame, frame, frame.m_dirX, zero, frame.m_dirZ)},
        {"tooth frame never set (all axes zero)", nullptr, 0, "O", 0,
         setFrame(t11->m_frame, frame, zero, zero, zero)},
        {"pontic frame X equal to Z", nullptr, 0, "OR", 1,
         setFrame(demo.pontic->m_frame, ponticFrame, ponticFrame.m_dirZ, ponticFrame.m_dirY, ponticFrame.m_dirZ)},
        {"jaw frame axis NaN", &jaw->m_frame.m_dirZ.m_coord[2], kNaN, "O", 1},
        {"jaw bone matrix 1e300", &(bone->m_matrix[1][3]), 1e300, "O", 1},
        {"airway frame axis 3", &model.GetAirway()->m_frame.m_dirX.m_coord[0], 3.0, "O", 1},
        {"attachment placement NaN", &attachments.front()->m_matrix[1][3], kNaN, "OR", 1},
        {"attachment placement 1e300", &attachments.front()->m_matrix[0][0], 1e300, "OR", 1},
        {"pontic frame axis NaN", &demo.pontic->m_frame.m_dirX.m_coord[1], kNaN, "OR", 1},
        {"pontic matrix NaN", &demo.pontic->m_matrix[0][3], kNaN, "OR", 1},
        {"pontic x NaN", &ponticX, kNaN, "OR", 1},
        {"pontic x 450 mm", &ponticX, 450.0, "OR", 1},
        {"pontic 900 mm from the teeth", nullptr, 0, "OR", 1, moveAll(*demo.pontic, 0, 900.0)},
        {"pontic 60 mm long", &ponticX, ponticX + 60.0, "OR", 1},
        {"crown 60 mm long", &t11->m_vertices.front().m_point.m_coord[0],
         t11->m_vertices.front().m_point.m_coord[0] + 60.0, "O", 1},
        {"crown scaled to 390 mm", nullptr, 0, "O", 1, scaleCrown(390.0)},
        {"crown scaled to 30 mm", nullptr, 0, "O", 0, scaleCrown(30.0)},
        {"IPR NaN", &amount, kNaN, "OR", 1},
        {"IPR inf", &amount, kInf, "OR", 1},
        {"IPR 1e300", &amount, 1e300, "OR", 1},
        {"IPR -5", &amount, -5.0, "OR", 1},
        {"IPR 0.5", &amount, 0.5, "OR", 0},
    };
    Folder folder("rivela-demo-placements");
    const fs::path document = folder.Path() / "case.OS";
    const fs::path plan = folder.Path() / "plan.RVS";
    // Written before any row runs. The case opened from it stays undamaged and serves as the
    // context for all the plan files, while the same path is then reused for the damaged
    // documents.
    ASSERT_TRUE(QvReadWriteFile(&model, 0).WriteOS(document.string(), 0x413));
    QvModel opened; // the case a plan file is read into
    ASSERT_EQ(QvReadWriteFile(&opened, 0).ReadOS(document.string()), 0) << "the untouched case";
    for (const auto& row : rows)
        for (const char file : std::string(row.files))
        {
            SCOPED_TRACE(std::string(row.name) + (file == 'O' ? ", case document" : ", plan file"));
            // The old value is read before the change; for rows with a null number it is a
            // placeholder and is not used.
            const double kept = row.number ? *row.number : 0.0;
            if (row.number)
                *row.number = row.value;
            else
                row.change(true);
            QvReadWriteFile writer(&model, 0);
            const bool written = file == 'O' ? writer.WriteOS(document.string(), 0x413)
                                             : writer.WriteRVS(plan.string(), 0x2007, {&scheme});
            // The demo is put back as soon as the file is on disk, before anything is asserted or
            // read, so the damage exists only in the file.
            if (row.number)
                *row.number = kept;
            else
                row.change(false);
            ASSERT_TRUE(written);
            if (file == 'O')
            {
                // A case document gets a new model each time, while plan files are all read into
                // the one opened above.
                QvModel read;
                EXPECT_EQ(QvReadWriteFile(&read, 0).ReadOS(document.string()), row.code);
                continue;
            }
            std::vector<QvScheme*> schemes;
            EXPECT_EQ(QvReadWriteFile(&opened, 0).ReadRVS(plan.string(), schemes, nullptr), row.code);
            // The caller owns whatever the reader handed back, in accepted rows as in refused
            // ones; after a refusal the list may simply be empty.
            for (QvScheme* s : schemes)
                delete s;
        }

    // An amount of -0 is 0, and shows so.
    {
        // The comparison -0.0 == 0.0 is true, so an ordinary equality check would miss a kept
        // sign. That is why signbit and the shown text are tested instead.
        const double kept = amount;
        amount = -0.0;
        ASSERT_TRUE(QvReadWriteFile(&model, 0).WriteRVS(plan.string(), 0x2007, {&scheme}));
        amount = kept;
        std::vector<QvScheme*> schemes;
        ASSERT_EQ(QvReadWriteFile(&opened, 0).ReadRVS(plan.string(), schemes, nullptr), 0);
        ASSERT_EQ(schemes.size(), 1u);
        ASSERT_NE(schemes[0]->m_pClinicalInfo, nullptr);
        const QvIprEntry& read = schemes[0]->m_pClinicalInfo->GetIprMap().begin()->second.front();
        EXPECT_FALSE(std::signbit(read.m_dAmount)) << "every view shows the amount read";
        EXPECT_EQ(read.GetAmountText(), "0.0");
        // The same rule for an entry built directly, with no file in between.
        EXPECT_EQ(QvIprEntry(nullptr, nullptr, 0, -0.0).GetAmountText(), "0.0");
        for (QvScheme* s : schemes)
            delete s;
    }

    // The attachment templates' bodies: a vertex not a number, or one that makes the body
    // longer than any head or any attachment.
    for (const double value : {kNaN, 450.0, 25.0, 1.0})
    {
        SCOPED_TRACE(value);
        // The template is moved out of the temporary list into a local, so it stays valid after
        // the list is gone, and each value starts from a fresh one.
        DemoTemplate t = std::move(MakeDemoTemplates().front());
        t.geo->m_vertices.front().m_point.m_coord[0] = value;
        const fs::path path = folder.Path() / "template.ATT";
        ASSERT_TRUE(QvAttachGeoMgr::WriteTemplate(path.string(), *t.geo, t.version));
        const std::unique_ptr<QvAttachGeo> read(QvAttachGeoMgr::ReadTemplate(path.string()));
        // ReadTemplate returns null for a refused body, and only the value 1.0 leaves one that is
        // accepted.
        EXPECT_EQ(read != nullptr, value == 1.0);
    }
}

// A plan file's plans are held to the case with the case's boxes taken once for the
// file: the demo's plan and 300 empty plans read into the demo walk the case's vertices
// once and the pontic's once, where a check of the whole case per plan walks them 301
// times.
TEST(DemoCase, APlanFileOfManyPlansTakesTheCasesBoxesOnce)
{
    DemoCase demo;
    ASSERT_TRUE(BuildDemoCase(demo, SmallOptions()));
    ASSERT_NE(demo.pontic, nullptr);
    Folder folder("rivela-demo-many-plans");
    const fs::path document = folder.Path() / "case.OS";
    const fs::path plan = folder.Path() / "plans.RVS";
    ASSERT_TRUE(QvReadWriteFile(demo.model.get(), 0).WriteOS(document.string(), 0x413));
    QvScheme empty;
    empty.SetModel(demo.model.get());
    // Starts as 301 pointers to the same empty plan, then the first is replaced by the demo's,
    // giving one full plan and 300 empty ones. The one empty object is simply written 300 times.
    std::vector<QvScheme*> written(301, &empty);
    written.front() = demo.scheme;
    ASSERT_TRUE(QvReadWriteFile(demo.model.get(), 0).WriteRVS(plan.string(), 0x2007, written));

    QvModel opened;
    ASSERT_EQ(QvReadWriteFile(&opened, 0).ReadOS(document.string()), 0);
    std::vector<QvEntity*> meshes;
    // Adds up the vertices of all the case's meshes as the file restored them, which is the cost
    // of walking the case once.
    opened.GetAllMeshes(meshes);
    std::uint64_t caseVertices = 0;
    for (const QvEntity* mesh : meshes)
        caseVertices += static_cast<const QvMesh*>(mesh)->m_vertices.size();
    ASSERT_GT(caseVertices, 0u);

    std::vector<QvScheme*> schemes;
    // The counter keeps running, so it is read just before and just after ReadRVS. The difference
    // leaves out whatever opening the case added.
    const std::uint64_t before = QvMeshBoxVerticesWalked();
    ASSERT_EQ(QvReadWriteFile(&opened, 0).ReadRVS(plan.string(), schemes, nullptr), 0);
    const std::uint64_t walked = QvMeshBoxVerticesWalked() - before;
    EXPECT_EQ(schemes.size(), written.size());
    // An upper limit, not an exact count: with V vertices in the case and P in the pontic, at most
    // V + P may be walked, however many plans the file holds.
    EXPECT_LE(walked, caseVertices + demo.pontic->m_vertices.size());
    for (QvScheme* s : schemes)
        delete s;
}

// WriteDemoFiles also leaves damaged files in a subfolder named corrupt. Each must be refused with
// its expected code, and nothing may be unpacked outside the folder it was meant for.
TEST(DemoCase, DamagedVariantsAreRefused)
{
    const DemoOptions options = SmallOptions();
    Folder folder("rivela-demo-bad");
    DemoCase demo;
    ASSERT_TRUE(BuildDemoCase(demo, options));
    std::string error;
    ASSERT_TRUE(WriteDemoFiles(folder.Path().string(), demo, options, &error)) << error;
    const fs::path bad = folder.Path() / "corrupt";
    // The codes tell the kinds of refusal apart: 1 for damaged content, 2 for a file that is too
    // old and 3 for one that is too new. With -1 the test accepts any non-zero code.
    const struct
    {
        const char* name;
        int code; // -1: any failure
    } rows[] = {{"truncated.OS", 1}, {"header-only.OS", 1}, {"wrong-tag.OS", -1}, {"newer.OS", 3}, {"older.OS", 2}};
    for (const auto& row : rows)
    {
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        const int code = reader.ReadOS((bad / row.name).string());
        if (row.code < 0)
            EXPECT_NE(code, 0) << row.name;
        else
            EXPECT_EQ(code, row.code) << row.name;
    }
    {
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        EXPECT_EQ(reader.ReadDM((bad / "truncated.DM").string()), 1);
        EXPECT_EQ(reader.ReadOS((bad / "far-step.OS").string()), 1);
        EXPECT_EQ(reader.ReadOS((bad / "nan-frame.OS").string()), 1);
        EXPECT_EQ(reader.ReadOS((bad / "far-pontic.OS").string()), 1);
    }
    {
        QvModel model;
        QvReadWriteFile reader(&model, 0);
        // Plan files are read into an open case, so the sound document is opened first. It must
        // succeed, or the refusals below would say nothing about the plans.
        ASSERT_EQ(reader.ReadOS((folder.Path() / "demo.OS").string()), 0);
        for (const char* name : {"truncated.RVS", "ipr-nan.RVS", "far-pontic.RVS"})
        {
            std::vector<QvScheme*> schemes;
            EXPECT_EQ(reader.ReadRVS((bad / name).string(), schemes, nullptr), 1) << name;
            for (QvScheme* s : schemes)
                delete s;
        }
    }
    for (const char* name : {"empty.zip", "zip-slip.zip"})
    {
        QvZipArchive zip;
        testing::internal::CaptureStdout();
        // The destination is a subfolder of the scratch folder, so an entry that climbs one level
        // up would land beside it, still inside the scratch folder, where the check at the end can
        // find it.
        const bool unzipped = zip.Unzip((bad / name).string(), (folder.Path() / "out").string() + "/", nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(unzipped) << name;
    }
    {
        // The zip is sound; the model in it is damaged.
        QvZipArchive zip;
        std::vector<std::string> names;
        testing::internal::CaptureStdout();
        const bool unzipped =
            zip.Unzip((bad / "nan-vertex.zip").string(), (folder.Path() / "nan").string() + "/", &names);
        testing::internal::GetCapturedStdout();
        // Unpacking must succeed here, which shows that the refusal below comes from the model
        // reader and not from the archive.
        ASSERT_TRUE(unzipped);
        ASSERT_EQ(names.size(), 1u);
        QvModel model;
        EXPECT_EQ(QvReadWriteFile(&model, 0).ReadDM((folder.Path() / "nan" / names[0]).string()), 1);
    }
    // Checked after all the archives have been handled. A refusal alone would not show that
    // nothing was written outside the destination before the archive was turned down.
    EXPECT_FALSE(fs::exists(folder.Path() / "escaped.DM"));
}

} // namespace
