// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/FileTransferManager.h"

#include "app/caselist/PageText.h"
#include "app/platform/FilePanels.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/QvUtilityObj.h"

#include <QDir>

// Checks a page-given address, asks the user for a folder, and hands the download to the shared
// network client. The object is created empty and then told to start; the outcome is read from two
// flags, where finished without succeeded means refused, failed or ended early. The callbacks hold
// a shared pointer to the object, so it outlives a caller that drops its own while the transfer
// runs.
std::shared_ptr<FileTransferManager> FileTransferManager::initWithFileUrl(const QString& fileUrl,
                                                                          const QString& fileName)
{
    std::shared_ptr<FileTransferManager> manager(new FileTransferManager);
    manager->m_fileUrl = fileUrl;
    manager->m_fileName = fileName;
    return manager;
}

void FileTransferManager::start(const platform::WorkOwners& owners)
{
    // The address comes from the page: the service's hosts only, refused before the
    // doctor is asked for a folder (its redirects are held to the same rule).
    if (!platform::AllowNamedAddress(QUrl::fromEncoded(RVRequestManager::EscapeForQuery(m_fileUrl)))) {
        m_finished = true;
        QvUtilityObj::showAlertWithError(QStringLiteral("下载失败"));
        return;
    }
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::OpenFolder;
    const auto chosen = platform::RunOpenPanel(nullptr, request);
    // Cancelling is no failure: no alert, and finished stays false.
    if (!chosen || chosen->isEmpty())
        return;
    // The name comes back unchanged or empty, so nothing the page sends is joined to the chosen
    // folder unless it passes as one path component.
    const QString name = pagetext::SafePathComponent(m_fileName);
    if (name.isEmpty()) {
        m_finished = true;
        QvUtilityObj::showAlertWithError(QStringLiteral("下载失败"));
        return;
    }
    m_path = QDir(chosen->first()).filePath(name);
    auto self = shared_from_this();
    // Ended, it is over: the old file stays and nobody is told.
    const auto work = platform::WorkInFlight::Start({QStringLiteral("Download"), {}, QDir::cleanPath(m_path)}, owners,
                                                    platform::WorkBound::PerExchange(),
                                                    platform::SecondStart::EndFirst,
                                                    [self](platform::WorkEnd) { self->m_finished = true; });
    // Without a work item no transfer is started; the object is finished, with no alert.
    if (!work) {
        m_finished = true;
        return;
    }
    qInfo("开始下载文件:\n%s\n", qPrintable(name));
    const QString target = m_path;
    // The address is encoded exactly as it was for the host check above, so what was checked is
    // what is requested.
    RVNetworkClient::shared().downloadWithURL(
        work, QString::fromUtf8(RVRequestManager::EscapeForQuery(m_fileUrl)),
        [target](const QString&, const QString&) { return target; },
        [self, work](const QString&) {
            work->finish();
            qInfo("文件下载完成\n");
            self->m_finished = true;
            self->m_succeeded = true;
        },
        [self, work](const QString& error) {
            work->finish();
            qWarning("download failed: %s", qPrintable(error));
            self->m_finished = true;
            QvUtilityObj::showAlertWithError(QStringLiteral("下载失败"));
        },
        RVAddressFrom::Named, RVNetworkClient::Keeper::Doctor);
}
