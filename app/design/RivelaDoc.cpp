// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RivelaDoc.h"

#include "app/design/PlanReadBack.h"
#include "app/platform/Dispatch.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/QvUtilityObj.h"
#include "core/base/QvObject.h"
#include "core/base/QvText.h"
#include "core/base/QvTypeCodes.h"
#include "core/collision/QvCollisionDetectMgr.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketSeriesMgr.h"
#include "core/design/QvDesignFileLinks.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvJaw.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/model/QvVirtualRootCommand.h"
#include "core/model/QvZipArchive.h"
#include "core/render/QvViewManager.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeAttachLinkImpl.h"
#include "core/scheme/QvSchemeFileLinkImpl.h"
#include "core/scheme/QvSchemeGums.h"
#include "core/scheme/QvSchemeLinks.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvSchemeTargetMgr.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// Loads a case document or a scheme file into a QvModel, makes it ready to show, and later exports
// it or takes it down. openDocument fills the process-wide template libraries, reads into a fresh
// model and, once the reader answers 0, runs Prepare. openNewSchemeWithPath adds schemes to a
// model that is already there, so it needs an earlier open. closeDocument ends the case's work,
// frees the model and gives back this document's share of the libraries. The two mutexes guard
// what documents share: the stage hook and the count of library users.
std::mutex g_hookMutex;
// Documents whose templates are in the process-wide libraries; the libraries are
// emptied when the last of them closes, so that a stale document going away never
// pulls the templates from under the open one.
std::mutex g_libraryMutex;
// Raised once per document in OpenAndPrepare and lowered in closeDocument. With two documents open
// it is 2: the first close leaves 1 and the templates stay, the second reaches 0 and empties them.
int g_libraryUsers = 0;
RivelaDoc::StageHook g_stageHook;

// The hook is copied under the lock and called after its release, so a hook may itself set another
// one without a deadlock. A std::bad_alloc it throws during an open ends as kRivelaDocOutOfMemory,
// like a real one.
void Stage(std::string_view name)
{
    RivelaDoc::StageHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_stageHook;
    }
    if (hook)
        hook(name);
}

// The readers reach scheme, attachment and bracket records through links the
// libraries install; a document may be the first thing of a process to read.
void EnsureCoreLinks()
{
    static std::once_flag once;
    // If an installer throws, call_once counts the run as not done and the next document tries
    // again. An attachment link that is already there is kept.
    std::call_once(once, [] {
        QvEnsureSchemeFileLink();
        QvEnsureDesignFileLink();
        QvEnsureBracketFileLink();
        if (QvGetSchemeAttachLink() == nullptr)
            QvInstallSchemeAttachLink();
    });
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Deletes the file read when the open ends, however it ends.
class RemoveOnExit {
public:
    // Holds a reference, so the string must outlive the guard, and the path it has at the end is
    // the one deleted; an empty one deletes nothing.
    explicit RemoveOnExit(std::string& path) : m_path(path) {}
    ~RemoveOnExit()
    {
        if (!m_path.empty())
            QFile::remove(QFile::decodeName(m_path.c_str()));
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::string& m_path;
};

// Tests one bit of the state word. The entity must not be null.
bool IsDeleted(const QvEntity* entity) { return (entity->m_state & kQvStateDeleted) != 0; }

} // namespace

RivelaDoc::RivelaDoc() { EnsureCoreLinks(); }

// Repeating the close is harmless here: after an explicit closeDocument there is no model and no
// library share left to give back.
RivelaDoc::~RivelaDoc() { closeDocument(); }

void RivelaDoc::SetStageHookForTests(StageHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_stageHook = std::move(hook);
}

// Adds one user that is never given back, so no closing document brings the count to 0 and the
// loaded templates last for the whole process. Repeated calls still count once.
void RivelaDoc::HoldLibrariesForTests()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(g_libraryMutex);
        ++g_libraryUsers;
    });
}

// The path ends in a slash, which OpenAndPrepare cuts off again. Null when there is no temp
// folder.
QString RivelaDoc::ExtractionFolder()
{
    const QString temp = QvUtilityObj::getTempFolder();
    if (temp.isNull())
        return {};
    return temp + QStringLiteral("/org.rivela.Rivela/");
}

void RivelaDoc::initModel()
{
    // The list holds bare pointers to schemes added to the old model's manager, so it is emptied
    // before that model is replaced.
    m_readSchemes.clear();
    m_model = std::make_unique<QvModel>();
}

// Deletes the file at path whatever the result, so pass only a file that may go. Any result but 0
// closes the document again: no half-read model remains and the library share is returned.
int RivelaDoc::openDocument(const QString& path, quint64 modelType)
{
    // OpenAndPrepare may redirect this string to an unpacked entry. The guard watches the separate
    // copy below, so the file handed in is still the one deleted.
    std::string readPath = LocalPath(path);
    // The file read goes however the open ends: an archive too, not only what it held.
    std::string downloaded = readPath;
    int result = 1;
    try {
        RemoveOnExit remove(downloaded);
        result = OpenAndPrepare(path, modelType, readPath);
    } catch (const std::bad_alloc&) {
        result = kRivelaDocOutOfMemory;
    } catch (const std::length_error&) {
        // Standard containers throw length_error when asked for more than they can ever hold, so
        // an impossible size is answered like exhausted memory.
        result = kRivelaDocOutOfMemory;
    }
    if (result != 0)
        closeDocument();
    return result;
}

// Templates are loaded before the read, since the records read may refer to them. A kind other
// than the two handled here leaves the result at 1, and Prepare is skipped.
int RivelaDoc::OpenAndPrepare(const QString& path, quint64 modelType, std::string& readPath)
{
    // The flag makes a document count once even if it opens again. The share is taken before
    // loading, so another document that closes meanwhile finds the count above 0 and leaves the
    // libraries alone.
    if (!m_holdsLibraries) {
        std::lock_guard lock(g_libraryMutex);
        ++g_libraryUsers;
        m_holdsLibraries = true;
    }
    readAttachments();
    readBKTByCode();
    initModel();
    QvReadWriteFile file(m_model.get(), 0);
    int result = 1;
    if (modelType == kRVModelStepAnimation) {
        Stage("read");
        result = file.ReadOS(readPath);
    } else if (modelType == kRVModelDigital) {
        // Unpacked into a private folder of this open's own, which goes with all it holds
        // (the entries and the folders they came in) once the model is read.
        const QString extraction = ExtractionFolder();
        // The slash is cut because QFileInfo gives an empty file name for a path that ends in one:
        // "/tmp/org.rivela.Rivela/" has to split into "/tmp" and "org.rivela.Rivela".
        const QFileInfo parent(extraction.isEmpty() ? QString() : extraction.chopped(1));
        const QString own = extraction.isEmpty() ? QString() : platform::PrivateFolder(parent.path(), parent.fileName());
        // Declared outside the block that unpacks because its destructor deletes the folder, and
        // ReadDM still has to read the entry in it.
        std::unique_ptr<QTemporaryDir> unpacked;
        if (!own.isEmpty())
            unpacked = std::make_unique<QTemporaryDir>(own + QStringLiteral("/open-XXXXXX"));
        if (unpacked && unpacked->isValid()) {
            // Only the first entry of the archive is read. If no folder could be made, or
            // unpacking fails or yields nothing, readPath still names the file handed in and
            // ReadDM tries that directly.
            QvZipArchive zip;
            std::vector<std::string> names;
            // The slash at the end matters: the entry's name is appended to this string as it is.
            const std::string target = LocalPath(unpacked->path() + u'/');
            if (zip.Unzip(LocalPath(path), target, &names) && !names.empty())
                readPath = target + names.front();
        }
        Stage("read");
        result = file.ReadDM(readPath);
    }
    if (result == 0)
        Prepare(modelType);
    return result;
}

// The order matters. Deleted teeth go before roots are grown, roots change the meshes the trees
// are built from, the gums need the scheme that switchScheme makes current, and initFactor
// measures the result.
void RivelaDoc::Prepare(quint64 modelType)
{
    m_model->SortTeeth();
    ClearDeletedMode();
    Stage("roots");
    createRoot();
    Stage("trees");
    initOBBTree();
    Stage("switch");
    switchScheme(kRivelaDocLastScheme);
    if (modelType == kRVModelStepAnimation)
        if (QvSchemeMgr* schemes = QvGetSchemeMgr(*m_model))
            for (QvScheme* scheme : schemes->GetSchemes()) {
                // Done for every scheme, not just the current one, because updateVirtualTeeth
                // later only lists these teeth in the model and asks for no visibility.
                const std::vector<QvToothBase*>& teeth = scheme->GetVirtualTeeth();
                for (auto it = teeth.rbegin(); it != teeth.rend(); ++it)
                    (*it)->SetVisible(true);
            }
    Stage("gums");
    initGumMgrWithScheme(nullptr, modelType);
    initFactor();
    for (QvEntity* jaw : m_model->m_jaws)
        jaw->SetVisible(false);
}

// Needs a model and answers 1 without one. Unlike openDocument, a failure leaves the document
// open, and the file read is not deleted.
int RivelaDoc::openNewSchemeWithPath(const QString& path)
{
    if (!m_model)
        return 1;
    // An upload's answer settling on the GUI thread would add to the list this read
    // replaces.
    EndCaseWork();
    QvSchemeMgr& schemes = QvEnsureSchemeMgr(*m_model);
    // Declared outside the try so that schemes still in it can be freed after an exception.
    std::vector<QvScheme*> read;
    int result = 1;
    try {
        Stage("scheme");
        // What an earlier reading added leaves whole: a bracket record adds every plan of
        // its file, and a second reading would otherwise list each of them twice.
        if (!m_readSchemes.empty()) {
            for (QvScheme* scheme : m_readSchemes)
                schemes.RemoveScheme(scheme);
            m_readSchemes.clear();
        } else if (schemes.GetSchemes().size() >= 2) {
            // On the first reading, a model with two or more schemes loses the one at position 1
            // of group 0; a model with a single scheme keeps it.
            schemes.RemoveSchemeAt(0, 1);
        }
        // Takes the patient record of the scheme file and is dropped with this block.
        QvPatientInfo scratch;
        QvReadWriteFile file(m_model.get(), 0);
        result = file.ReadRVS(LocalPath(path), read, &scratch);
        // Room for all of them is made now, so the push_back below cannot throw after the manager
        // has taken a scheme, which would leave it there unlisted.
        m_readSchemes.reserve(read.size());

        const int type = caseInfo ? caseInfo->schemeType.toInt() : 0;
        const QString name = caseInfo ? caseInfo->schemeName : QString();
        for (std::size_t i = 0; i < read.size(); ++i) {
            QvScheme* scheme = read[i];
            // From here the loop owns the scheme. The slot is emptied so that the clean-up at the
            // end does not delete it a second time; deleting null does nothing.
            read[i] = nullptr;
            // Type 6 keeps all the schemes of the file, other types only the first: of three read
            // with type 1, the second and third are freed.
            if (type != 6 && i != 0) {
                delete scheme;
                continue;
            }
            // Asked without making one: GetBracketList would create the list it looks for.
            if (i == 0 && !(type == 6 && scheme->m_pBracketList != nullptr))
                scheme->SetName(Gb18030FromUtf8(name.toStdString()));
            scheme->m_nSchemeType = type;
            scheme->SetModel(m_model.get());
            initSchemeTarget(scheme);
            // A null answer means the manager did not take the scheme, so it is still ours to
            // delete.
            if (schemes.AddScheme(0, scheme, false) == nullptr) {
                delete scheme;
                continue;
            }
            // Listed before its gums are built: if memory runs out there, the next reading still
            // finds this scheme and removes it.
            m_readSchemes.push_back(scheme);
            initGumMgrWithScheme(scheme, kRVModelSchemeBackEnd);
        }
    } catch (const std::bad_alloc&) {
        result = kRivelaDocOutOfMemory;
    } catch (const std::length_error&) {
        result = kRivelaDocOutOfMemory;
    }
    // Schemes not yet handed to the manager when memory ran out.
    for (QvScheme* scheme : read)
        delete scheme;
    // Runs after a failure too, because the scheme that was current may have been removed above.
    switchScheme(kRivelaDocLastScheme);
    return result;
}

// Reads into the model as it stands: nothing is cleared first and Prepare does not run.
int RivelaDoc::openDMFile(const QString& path)
{
    if (path.isEmpty() || !m_model)
        return 1;
    QvReadWriteFile file(m_model.get(), 0);
    return file.ReadDM(LocalPath(path));
}

bool RivelaDoc::exportDocument(const QString& path)
{
    if (path.isEmpty() || !m_model)
        return false;
    // The text after the last dot decides, in either case: "plan.v2.os" gives "OS". Any other
    // extension than the two below returns false with nothing written.
    const QString extension = QFileInfo(path).suffix().toUpper();
    QvReadWriteFile file(m_model.get(), 0);
    if (extension == QLatin1String("OS"))
        return file.WriteOS(LocalPath(path), QvFileVersionMgr::Instance().GetLatestVersion(kQvFileOS));
    if (extension == QLatin1String("RVS")) {
        QvScheme* scheme = currentScheme();
        return scheme != nullptr &&
               file.WriteRVSScheme(LocalPath(path), QvFileVersionMgr::Instance().GetLatestVersion(kQvFileRVS), scheme);
    }
    return false;
}

// Compares the file with the model and the current scheme as they are now, so call it before
// either changes. A suffix other than OS is taken for a plan file.
QString RivelaDoc::exportedFileFault(const QString& path)
{
    if (!m_model)
        return QStringLiteral("方案数据异常，未保存");
    if (QFileInfo(path).suffix().toUpper() == QLatin1String("OS"))
        return CaseDocumentReadBackFault(path, *m_model, PlanFileUse::Save);
    const QvScheme* scheme = currentScheme();
    return scheme ? PlanFileReadBackFault(path, *m_model, *scheme, PlanFileUse::Save)
                  : QStringLiteral("方案数据异常，未保存");
}

// Work is ended on the GUI thread, and a caller on another thread waits for it. With no work in
// flight there is no hop and no wait.
void RivelaDoc::EndCaseWork()
{
    if (!m_model || !platform::WorkInFlight::HasCaseWork(m_model.get()))
        return;
    QvModel* model = m_model.get();
    // Captures the bare model pointer, which holds because this method does not return, and so
    // m_model is not reset, before the work has ended.
    const auto end = [model] { platform::WorkInFlight::EndCase(model); };
    // Once the GUI thread's loop has ended nothing there reaches the model any more.
    if (platform::IsGuiThread() || !platform::SyncOnGui(end))
        end();
}

// May be called repeatedly. The model is freed before the libraries are emptied, so nothing of it
// is left when the templates go.
void RivelaDoc::closeDocument()
{
    if (m_model) {
        // The case's work in flight ends first, while what it put into the model is whole.
        EndCaseWork();
        // The tree cache is keyed by mesh address: a later mesh at the same address
        // must not find this model's tree.
        std::vector<QvMesh*> meshes;
        // Must gather the same meshes as initOBBTree, which adds the teeth and nothing else.
        for (QvEntity* tooth : m_model->m_teeth)
            meshes.push_back(static_cast<QvMesh*>(tooth));
        QvOBBTreeMgr::Instance()->RemoveMeshes(meshes);
        m_readSchemes.clear();
        m_model.reset();
    }
    // Held until the libraries are empty, so no other document can count itself in and start
    // loading between the test for 0 and the clearing.
    std::lock_guard lock(g_libraryMutex);
    if (m_holdsLibraries) {
        m_holdsLibraries = false;
        --g_libraryUsers;
    }
    if (g_libraryUsers == 0) {
        QvAttachGeoMgr::Clear(QvAttachGeoMgr::Instance());
        QvBracketSeriesMgr::Instance()->Clear();
        // Its unpacked copies are the case's too: nothing of it stays on disk.
        QvBracketSeriesMgr::Instance()->RemoveUnpacked();
    }
}

// Null without a model, a scheme manager or a current scheme, so callers have to test it.
QvScheme* RivelaDoc::currentScheme() const
{
    if (!m_model)
        return nullptr;
    QvSchemeMgr* schemes = QvGetSchemeMgr(*m_model);
    return schemes ? schemes->GetCurScheme() : nullptr;
}

// The index is a position within group 0. When no scheme is found there, the method returns early
// and the scheme current so far stays.
void RivelaDoc::switchScheme(int index)
{
    if (!m_model)
        return;
    QvSchemeMgr* schemes = QvGetSchemeMgr(*m_model);
    if (!schemes || schemes->GetSchemes().empty() || schemes->GetGroups().empty())
        return;
    const int inGroup = static_cast<int>(schemes->GetGroups().front().indices.size());
    // With three schemes in the group, kRivelaDocLastScheme becomes position 2.
    const int position = index == kRivelaDocLastScheme ? inGroup - 1 : index;
    if (schemes->GetScheme(0, position) == nullptr)
        return;
    schemes->SetCurScheme(0, position);
    QvScheme* current = schemes->GetCurScheme();
    if (!current)
        return;
    current->SetModel(m_model.get());
    for (QvEntity* entity : m_model->m_teeth) {
        auto* tooth = static_cast<QvToothBase*>(entity);
        // Each tooth is set one way or the other, so one that the previous scheme had extracted or
        // hidden shows again if this scheme has it.
        const bool gone = current->GetExtractedTeeth().count(tooth) || current->GetHiddenTeeth().count(tooth);
        tooth->SetVisible(!gone);
    }
    updateVirtualTeeth();
    QvCollisionDetectMgr& collisions = QvGetCollisionDetectMgr(*current);
    // Clearing comes before SetScheme, so it drops what an earlier turn of this scheme left and
    // nothing that SetScheme puts in.
    collisions.Clear();
    QvViewManager::Instance()->ResetDrawInfos();
    collisions.SetScheme(current);
}

void RivelaDoc::updateVirtualTeeth()
{
    if (!m_model)
        return;
    // A copy, because RemoveEntity changes the model's list during the walk. The teeth themselves
    // must survive the removal: the schemes still list them and may become current again.
    const std::vector<QvEntity*> listed = m_model->m_virtualTeeth;
    for (auto it = listed.rbegin(); it != listed.rend(); ++it)
        m_model->RemoveEntity((*it)->GetID(), false);
    if (QvScheme* current = currentScheme())
        for (QvToothBase* tooth : current->GetVirtualTeeth())
            m_model->AddEntity(tooth);
}

void RivelaDoc::initSchemeTarget(QvScheme* scheme)
{
    // The choice turns at three steps: a scheme with 2 steps gets target 3, one with 3 steps gets
    // target 4.
    if (scheme)
        (void)scheme->GetTargetMgr().ApplyTarget(scheme->GetStepCount() < 3 ? 3 : 4);
}

// A null scheme stands for the current one, and only then does modelType count: step 0 is included
// for every kind but the digital model. For a scheme passed in, step 0 is left out.
void RivelaDoc::initGumMgrWithScheme(QvScheme* scheme, quint64 modelType)
{
    if (!m_model)
        return;
    bool includeStep0 = false;
    if (!scheme) {
        scheme = currentScheme();
        includeStep0 = modelType != kRVModelDigital;
    }
    // A case scanned on one arch has the gums of the jaw it has.
    if (!scheme)
        return;
    (void)PrepareSchemeGums(*scheme, includeStep0);
}

// Runs before the trees are built, so none is cached under the address of a mesh that is about to
// be freed. What remains is shown, except the jaws.
void RivelaDoc::ClearDeletedMode()
{
    if (!m_model)
        return;
    QvModel& model = *m_model;
    for (std::vector<QvEntity*>* list : {&model.m_jaws, &model.m_toothLists, &model.m_gums, &model.m_teeth}) {
        // Removing a jaw takes its tooth lists and gums along: walk by index, re-checked.
        for (std::size_t i = list->size(); i-- > 0;) {
            // If removing entry 4 of 5 takes two others along, 2 remain: indices 3 and 2 are
            // skipped and the walk goes on at 1.
            if (i >= list->size())
                continue;
            QvEntity* entity = (*list)[i];
            if (IsDeleted(entity))
                model.RemoveEntity(entity->GetID(), true);
            else
                entity->SetVisible(list != &model.m_jaws);
        }
    }
}

// Teeth that already have root faces are left out, so a second run does not grow roots on them
// again.
void RivelaDoc::createRoot()
{
    if (!m_model)
        return;
    std::vector<QvToothBase*> crowns;
    for (QvEntity* entity : m_model->m_teeth) {
        auto* tooth = dynamic_cast<QvToothBase*>(entity);
        if (tooth && !IsDeleted(tooth) && !tooth->HasRootFaces())
            crowns.push_back(tooth);
    }
    QvGrowRingRoots(crowns, 2.0, 0.5);
}

void RivelaDoc::initOBBTree()
{
    if (!m_model)
        return;
    std::vector<QvMesh*> meshes;
    for (QvEntity* tooth : m_model->m_teeth)
        meshes.push_back(static_cast<QvMesh*>(tooth));
    QvOBBTreeMgr::Instance()->AddMeshes(meshes);
}

void RivelaDoc::initFactor()
{
    if (!m_model)
        return;
    std::vector<QvEntity*> entities;
    m_model->GetAllEntities(entities);
    QvBBox box;
    bool first = true;
    for (QvEntity* entity : entities) {
        if (!entity || !(entity->m_state & kQvStateShown) || IsDeleted(entity))
            continue;
        // Roots grown and gums built since the read changed the meshes.
        entity->UpdateBBox();
        // The first box is copied, not merged, so the values of a default box never enter the
        // result.
        if (first)
            box = entity->m_bbox;
        else
            box.Merge(entity->m_bbox);
        first = false;
    }
    const double diagonal = first ? 0.0 : box.GetDiagonal();
    // Written as a negated comparison so that a NaN diagonal also ends here; "diagonal < 1e-7"
    // would let it through.
    if (!(diagonal >= 1e-7)) {
        // Nothing to fit: no zoom factor is acceptable.
        minScalaFactor = std::numeric_limits<double>::infinity();
        maxScalaFactor = std::numeric_limits<double>::infinity();
        return;
    }
    // A diagonal of 60 gives x = 0.05, hence limits of 0.015 and 0.15. The upper limit is ten
    // times the lower, whatever the size.
    const double x = 3.0 / diagonal;
    minScalaFactor = 0.3 * x;
    maxScalaFactor = 3.0 * x;
}

void RivelaDoc::readAttachments()
{
    const QString folder = QvUtilityObj::getAttachmentPath();
    if (!folder.isNull())
        QvAttachGeoMgr::ReadFolder(QvAttachGeoMgr::Instance(), LocalPath(folder).c_str());
}

// Needs caseInfo set before the open. Without a code the earlier bracketCode and canModifyBracket
// stay, and a series that cannot be read does not stop the open.
void RivelaDoc::readBKTByCode()
{
    if (!caseInfo)
        return;
    bool canModify = false;
    const QString code = RVRequestManager::getBracketInfoWithCaseId(caseInfo->caseId, &canModify, openCancelled);
    if (code.isEmpty())
        return;
    bracketCode = code;
    canModifyBracket = canModify;
    QvBracketSeriesMgr* series = QvBracketSeriesMgr::Instance();
    // Both folders are set before ReadSeries, which works with them; the temp folder is left empty
    // when there is none.
    series->m_baseFolder = LocalPath(QvUtilityObj::getBKTPath());
    const QString temp = QvUtilityObj::getTempFolder();
    series->m_tempFolder = temp.isNull() ? std::string() : LocalPath(temp + u'/');
    (void)series->ReadSeries(code.toStdString());
}

bool RivelaDoc::canScaleModelWithFactor(double factor) const
{
    // Without this test an infinite factor would pass, since infinity <= infinity holds. Otherwise
    // both limits are included: with 0.015 and 0.15, a factor of 0.15 is accepted and 0.2 refused.
    if (std::isinf(minScalaFactor))
        return false;
    return minScalaFactor <= factor && factor <= maxScalaFactor;
}

// Goes by the case's descriptor, not by what was read; false without one.
bool RivelaDoc::isOS() const { return caseInfo && caseInfo->modelType == kRVModelStepAnimation; }

int RivelaDoc::totalTreatStep() const
{
    QvScheme* scheme = currentScheme();
    return scheme ? scheme->GetStepCount() : 0;
}
