// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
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

// The one type a filter names ("OS" of "Rivela (*.OS)"); empty for none or several.
QString SingleType(const QString& filter)
{
    static const QRegularExpression one(QStringLiteral("\\(\\*\\.([A-Za-z0-9]+)\\)\\s*$"));
    const QRegularExpressionMatch match = one.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// On return the request's selectedFilter is the one selected at the end.
std::optional<QStringList> Run(QWidget* parent, FilePanelRequest& request)
{
    if (request.selectedFilter.isEmpty() && !request.filters.isEmpty())
        request.selectedFilter = request.filters.front();
    if (g_responder)
        return g_responder(request);
    QFileDialog dialog(parent, request.title, request.folder);
    if (!request.fileTypeLabel.isEmpty()) {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setLabelText(QFileDialog::FileType, request.fileTypeLabel);
    }
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(request.filters);
        dialog.selectNameFilter(request.selectedFilter);
    }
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
        // So that the question about replacing a file asks about the one written.
        dialog.setDefaultSuffix(SingleType(request.selectedFilter));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& filter) { dialog.setDefaultSuffix(SingleType(filter)); });
        break;
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    request.selectedFilter = dialog.selectedNameFilter();
    if (!accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace

std::optional<QStringList> RunOpenPanel(QWidget* parent, const FilePanelRequest& request)
{
    FilePanelRequest open = request;
    auto answer = Run(parent, open);
    if (answer && answer->isEmpty())
        return std::nullopt;
    if (answer && !request.allowMultiple && answer->size() > 1)
        answer->erase(answer->begin() + 1, answer->end());
    if (answer && request.kind == FilePanelRequest::Kind::OpenFiles)
        Remember(*answer);
    return answer;
}

std::optional<QString> RunSavePanel(QWidget* parent, const FilePanelRequest& request, QString* chosenFilter)
{
    FilePanelRequest save = request;
    save.kind = FilePanelRequest::Kind::Save;
    const auto answer = Run(parent, save);
    if (!answer || answer->isEmpty())
        return std::nullopt;
    QString path = answer->front();
    const QString type = SingleType(save.selectedFilter);
    if (!type.isEmpty() && !path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += u'.' + type;
    if (chosenFilter)
        *chosenFilter = save.selectedFilter;
    Remember({path});
    return path;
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
