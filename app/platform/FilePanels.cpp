// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace platform {
namespace {

FilePanelResponder g_responder;
std::mutex g_chosenMutex;
QSet<QString> g_chosen;

QString Cleaned(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void Remember(const QStringList& paths)
{
    std::lock_guard lock(g_chosenMutex);
    for (const QString& path : paths)
        if (!path.isEmpty())
            g_chosen.insert(Cleaned(path));
}

std::optional<QStringList> Run(QWidget* parent, const FilePanelRequest& request)
{
    if (g_responder)
        return g_responder(request);
    QFileDialog dialog(parent, request.title, request.folder);
    if (!request.filters.isEmpty())
        dialog.setNameFilters(request.filters);
    switch (request.kind) {
    case FilePanelRequest::Kind::OpenFiles:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        break;
    case FilePanelRequest::Kind::OpenFolder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    case FilePanelRequest::Kind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.proposedName.isEmpty())
            dialog.selectFile(request.proposedName);
        break;
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace

std::optional<QStringList> RunOpenPanel(QWidget* parent, const FilePanelRequest& request)
{
    auto answer = Run(parent, request);
    if (answer && answer->isEmpty())
        return std::nullopt;
    if (answer && !request.allowMultiple && answer->size() > 1)
        answer->erase(answer->begin() + 1, answer->end());
    if (answer && request.kind == FilePanelRequest::Kind::OpenFiles)
        Remember(*answer);
    return answer;
}

std::optional<QString> RunSavePanel(QWidget* parent, const FilePanelRequest& request)
{
    FilePanelRequest save = request;
    save.kind = FilePanelRequest::Kind::Save;
    const auto answer = Run(parent, save);
    if (!answer || answer->isEmpty())
        return std::nullopt;
    Remember({answer->front()});
    return answer->front();
}

bool ChosenInPanel(const QString& path)
{
    if (path.isEmpty())
        return false;
    std::lock_guard lock(g_chosenMutex);
    return g_chosen.contains(Cleaned(path));
}

void SetFilePanelResponder(FilePanelResponder responder)
{
    g_responder = std::move(responder);
}

} // namespace platform
