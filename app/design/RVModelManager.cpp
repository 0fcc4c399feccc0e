// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RVModelManager.h"

#include "app/design/RivelaDoc.h"
#include "app/platform/Dispatch.h"
#include "app/platform/FilePanels.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/QvUtilityObj.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <chrono>
#include <new>
#include <stdexcept>

RVModelManager& RVModelManager::shared()
{
    static RVModelManager manager;
    return manager;
}

RVModelManager::RVModelManager() : m_extItems{QStringLiteral("*.RVS"), QStringLiteral("*.OS")} {}

void RVModelManager::setDelegate(std::weak_ptr<RVModelManagerDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<RVModelManagerDelegate> RVModelManager::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

std::shared_ptr<RivelaDoc> RVModelManager::currentDocument() const
{
    std::lock_guard lock(m_mutex);
    return m_document;
}

namespace {

bool Gone(const RVCancelFlag& cancelled) { return cancelled && cancelled->load(); }

void RemoveDownload(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

template <typename Send>
void RVModelManager::Tell(Send send, const RVCancelFlag& cancelled)
{
    if (!delegate())
        return;
    // Once the application quits nobody is left to hear it. The window that asked goes
    // on the GUI thread: asked there, it has either gone or hears the whole message.
    (void)platform::SyncOnGui([&] {
        if (Gone(cancelled))
            return;
        if (const std::shared_ptr<RVModelManagerDelegate> receiver = delegate())
            send(*receiver);
    });
}

unsigned RVModelManager::transformResultTypeWithCType(int code)
{
    return code >= 0 && code <= 3 ? static_cast<unsigned>(code) : 1u;
}

QString RVModelManager::failureMessage(unsigned failure)
{
    switch (failure) {
    case 1:
        return QStringLiteral("文件打开失败");
    case 2:
        return QStringLiteral("不兼容的文件版本");
    case 3:
        return QStringLiteral("暂未支持的文件版本");
    case 4:
        return QStringLiteral("文件下载失败");
    case 5:
        return QStringLiteral("文件打开异常");
    default:
        return {};
    }
}

bool RVModelManager::shoudOpenNewDocumentWithOldInfo(const RVCaseInfo* oldInfo, const RVCaseInfo& newInfo)
{
    if (!oldInfo)
        return true;
    // A null URL never equals anything.
    const auto same = [](const QString& a, const QString& b) { return !a.isNull() && !b.isNull() && a == b; };
    if (RVIsSchemeKind(newInfo.modelType)) {
        if (oldInfo->modelType == kRVModelDigital)
            return true;
        if (same(oldInfo->dmURL, newInfo.dmURL))
            return !same(oldInfo->openURL, newInfo.openURL);
        return true;
    }
    if (newInfo.modelType == kRVModelStepAnimation)
        return true;
    return !same(oldInfo->openURL, newInfo.openURL);
}

QString RVModelManager::Download(const QString& url, const RVCancelFlag& cancelled)
{
    struct Wait {
        platform::Semaphore done;
        std::mutex mutex;
        QString path;
    };
    auto wait = std::make_shared<Wait>();
    RVRequestManager::downloadFileWithURL(url, [wait](const QString& path) {
        {
            std::lock_guard lock(wait->mutex);
            wait->path = path;
        }
        wait->done.Signal();
    }, cancelled);
    // The transfer gives up at its own time-out; a little more covers the hop back. An
    // answer that can no longer hop back (the application quits) ends the wait at once.
    const auto limit = std::chrono::milliseconds(RVTimeouts().transferMs.load() + 2000);
    if (!wait->done.WaitForGuiAnswer(limit))
        return {};
    std::lock_guard lock(wait->mutex);
    return wait->path;
}

unsigned RVModelManager::openDocumentWithFileURL(const QString& url, const std::shared_ptr<RVCaseInfo>& oldInfo,
                                                 const std::shared_ptr<RVCaseInfo>& newInfo,
                                                 const RVCancelFlag& cancelled)
{
    if (!newInfo)
        return 5;
    std::lock_guard open(m_openMutex);
    // Its window may have gone while an earlier open held the lock.
    if (Gone(cancelled))
        return 4;
    const quint64 kind = newInfo->modelType;
    const QString identifier = newInfo->identifier();
    Tell([&](RVModelManagerDelegate& d) { d.willDownloadFileByID(*this, identifier, kind); }, cancelled);

    QString modelUrl = url;
    quint64 readKind = kind;
    if (RVIsSchemeKind(kind)) {
        modelUrl = RVRequestManager::fetchDMURLWithCaseId(newInfo->caseId, cancelled);
        newInfo->dmURL = modelUrl;
        readKind = kRVModelDigital;
    } else if (kind == kRVModelDigital) {
        newInfo->dmURL = url;
    }

    // Reuse needs a document to reuse: after a failed open the same case is read again.
    const bool replace = shoudOpenNewDocumentWithOldInfo(oldInfo.get(), *newInfo) || !currentDocument();
    if (replace) {
        const QString path = Download(modelUrl, cancelled);
        // A downloaded file has served once this open is done with it, however it ended.
        const auto removeModel = qScopeGuard([&path] { RemoveDownload(path); });
        if (path.isEmpty()) {
            Tell([&](RVModelManagerDelegate& d) { d.OpenDocumentFailerByID(*this, QString(""), readKind, 4); },
                 cancelled);
            return 4;
        }
        const unsigned code = openDocumentByFilePath(path, QString(""), readKind, newInfo, cancelled);
        if (code != 0) {
            Tell([&](RVModelManagerDelegate& d) { d.OpenDocumentFailerByID(*this, QString(""), readKind, code); },
                 cancelled);
            return code;
        }
    } else if (const std::shared_ptr<RivelaDoc> kept = currentDocument()) {
        // Kept for the same files: the case is opened again, so its work in flight ends
        // as at a close, before anything is read into the model again; and the document
        // now stands for the descriptor that asked for it (the window names the case by
        // the document it shows). On the GUI thread, where both live.
        (void)platform::SyncOnGui([&] {
            if (Gone(cancelled))
                return;
            platform::WorkInFlight::EndCase(kept->getModel());
            kept->caseInfo = newInfo;
        });
    }
    // Also when the open document is kept, so that the window shows it again.
    Tell([](RVModelManagerDelegate& d) { d.reloadModelView(); }, cancelled);

    if (!RVIsSchemeKind(kind))
        return 0;
    const QString path = Download(url, cancelled);
    const auto removeScheme = qScopeGuard([&path] { RemoveDownload(path); });
    if (path.isEmpty()) {
        Tell([&](RVModelManagerDelegate& d) { d.OpenDocumentFailerByID(*this, QString(""), kind, 4); }, cancelled);
        return 4;
    }
    unsigned code = 0;
    try {
        code = openDocumentByFilePath(path, QString(""), kind, newInfo, cancelled);
    } catch (const std::bad_alloc&) {
        code = 5;
    } catch (const std::length_error&) {
        code = 5;
    }
    if (code != 0)
        Tell([&](RVModelManagerDelegate& d) { d.OpenDocumentFailerByID(*this, QString(""), kind, code); }, cancelled);
    Tell([](RVModelManagerDelegate& d) { d.reloadScheme(); }, cancelled);
    return Gone(cancelled) ? 4u : 0u;
}

unsigned RVModelManager::openDocumentByFilePath(const QString& path, const QString& id, quint64 modelType,
                                                const std::shared_ptr<RVCaseInfo>& caseInfo,
                                                const RVCancelFlag& cancelled)
{
    // Nothing more for a window that has gone, and the case open now is not its to close.
    if (Gone(cancelled))
        return 4;
    Tell([&](RVModelManagerDelegate& d) { d.willOpenDocumentByID(*this, id, modelType); }, cancelled);
    if (!RVIsSchemeKind(modelType)) {
        CloseDocument(cancelled);
        auto document = std::make_shared<RivelaDoc>();
        document->caseInfo = caseInfo;
        document->openCancelled = cancelled;
        const int code = document->openDocument(path, modelType);
        if (code == kRivelaDocOutOfMemory)
            return 5;
        if (code != 0)
            return transformResultTypeWithCType(code);
        // Refused, it goes with the last reference, here.
        if (!Install(document, cancelled))
            return 4;
    } else if (std::shared_ptr<RivelaDoc> document = currentDocument()) {
        const int code = ReadScheme(document, path);
        if (code == kRivelaDocOutOfMemory)
            return 5;
        if (code != 0)
            return transformResultTypeWithCType(code);
    }
    Tell([&](RVModelManagerDelegate& d) { d.openedDocumentByID(*this, id, modelType); }, cancelled);
    return 0;
}

bool RVModelManager::Install(const std::shared_ptr<RivelaDoc>& document, const RVCancelFlag& cancelled)
{
    const auto install = [&] {
        std::lock_guard lock(m_mutex);
        m_document = document;
    };
    if (!cancelled) {
        install();
        return true;
    }
    // The window goes on the GUI thread, its case closed there first: asked there, it has
    // either gone (nothing is installed) or the close to come takes the document. A
    // quitting application runs nothing more and installs nothing.
    bool installed = false;
    (void)platform::SyncOnGui([&] {
        if (Gone(cancelled))
            return;
        install();
        installed = true;
    });
    return installed;
}

int RVModelManager::ReadScheme(const std::shared_ptr<RivelaDoc>& document, const QString& path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_document != document)
            return 0; // closed in the meantime: nothing to read into
        m_schemeTarget = document;
    }
    // The case may be closed while the file is read: clear then leaves the model to this
    // reader, which destroys it once done (the window has let go of it before the close).
    const auto done = [&] {
        bool closed = false;
        {
            std::lock_guard lock(m_mutex);
            m_schemeTarget.reset();
            closed = m_document != document;
        }
        if (closed)
            document->clear();
    };
    int code = 1;
    try {
        code = document->openNewSchemeWithPath(path);
    } catch (...) {
        done();
        throw;
    }
    done();
    return code;
}

void RVModelManager::closeDocument() { CloseDocument({}); }

void RVModelManager::CloseDocument(const RVCancelFlag& cancelled)
{
    Tell([&](RVModelManagerDelegate& d) { d.willCloseDocumentByID(*this, QString("")); }, cancelled);
    clear();
    Tell([&](RVModelManagerDelegate& d) { d.closedDocumentByID(*this, QString("")); }, cancelled);
}

void RVModelManager::clear()
{
    std::shared_ptr<RivelaDoc> document;
    bool beingRead = false;
    {
        std::lock_guard lock(m_mutex);
        document.swap(m_document);
        beingRead = document && document == m_schemeTarget;
    }
    if (document && !beingRead)
        document->clear();
}

void RVModelManager::reloadModelView()
{
    Tell([](RVModelManagerDelegate& d) { d.reloadModelView(); });
}

void RVModelManager::watchThreeModel()
{
    Tell([](RVModelManagerDelegate& d) { d.watchThreeModel(); });
}

void RVModelManager::fileExtAction(int index)
{
    if (index < 0 || index >= m_extItems.size())
        return;
    m_allowedType = m_extItems.at(index);
    m_allowedType.remove(QStringLiteral("*."));
}

void RVModelManager::setupSavePanel() { fileExtAction(0); }

void RVModelManager::exportOS()
{
    const std::shared_ptr<RivelaDoc> document = currentDocument();
    if (!document)
        return;
    setupSavePanel();
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::Save;
    request.fileTypeLabel = QStringLiteral("保存类型：");
    request.filters = m_extItems;
    request.selectedFilter = request.filters.front();
    QString chosenFilter;
    const std::optional<QString> chosen = platform::RunSavePanel(nullptr, request, &chosenFilter);
    if (!chosen || chosen->isEmpty())
        return;
    // The type chosen in the panel decides what is written: a name ending otherwise
    // gets it added, as the panel allows no other type.
    fileExtAction(int(request.filters.indexOf(chosenFilter)));
    QString path = *chosen;
    if (QFileInfo(path).suffix().compare(m_allowedType, Qt::CaseInsensitive) != 0)
        path += u'.' + m_allowedType;
    // The doctor's own file where they chose it, written as their other saved files are,
    // and read back before it takes the place of what was there: a file the program
    // would not open again is neither kept nor reported saved.
    QString fault;
    const bool saved = platform::WriteUserFile(path, [&](const QString& staged) {
        if (!document->exportDocument(staged))
            return false;
        fault = document->exportedFileFault(staged);
        return fault.isEmpty();
    });
    QvUtilityObj::showAlertWithMessage(saved            ? QStringLiteral("保存成功！")
                                       : fault.isEmpty() ? QStringLiteral("保存失败！")
                                                         : fault);
}

int RVModelManager::totalTreatStep() const
{
    const std::shared_ptr<RivelaDoc> document = currentDocument();
    return document ? document->totalTreatStep() : 0;
}

void RVModelManager::ResetForTests()
{
    clear();
    setDelegate({});
    m_allowedType.clear();
}
