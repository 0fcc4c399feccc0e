// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FilePanels.h"
#include "app/platform/PlainText.h"
#include "app/platform/WindowCentre.h"
#include "app/platform/Unattended.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTreeView>

#include <algorithm>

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

// Files only: a folder chosen in an open panel vouches for nothing inside it.
void Remember(const QStringList& paths)
{
    std::lock_guard lock(g_chosenMutex);
    for (const QString& path : paths)
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            g_chosen.insert(Cleaned(path));
}

// The file model's size and date columns as Qt writes them, in the default locale
// instead of the system's, and a folder's type in the interface's language; everything
// else as the model has it.
class InterfaceLocaleColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (files && role == Qt::DisplayRole && index.isValid()) {
            const QModelIndex source = mapToSource(index);
            if (index.column() == 1 && !files->isDir(source))
                return QLocale().formattedDataSize(files->size(source));
            // Qt 6 asks for a folder's type under a context its catalogues do not carry:
            // they file the word under the panel's, as Qt 5 asked for it.
            if (index.column() == 2 && files->isDir(source))
                return files->fileInfo(source).isRoot() ? QCoreApplication::translate("QFileDialog", "Drive")
                                                        : QCoreApplication::translate("QFileDialog", "Folder");
            if (index.column() == 3) {
                const QDateTime modified = files->lastModified(source);
                if (modified.isValid())
                    return QLocale().toString(modified, QLocale::ShortFormat);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Qt sizes the detail view's size, type and date columns for English samples ("128.88
// GB", "mp3Folder", "10/29/81 02:02PM"): a Chinese type or a four-digit year is cut. Each
// folder listed widens them to what they show, and the panel to hold them all.
class ColumnFitter final : public QObject {
public:
    ColumnFitter(QFileDialog& panel, QTreeView& tree) : QObject(&panel), m_panel(panel), m_tree(tree)
    {
        setObjectName(QStringLiteral("panelColumnFitter"));
        tree.installEventFilter(this);
        if (auto* files = panel.findChild<QFileSystemModel*>())
            connect(files, &QFileSystemModel::directoryLoaded, this, &ColumnFitter::Fit, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            QMetaObject::invokeMethod(this, &ColumnFitter::Fit, Qt::QueuedConnection);
        return false;
    }

private:
    void Fit()
    {
        if (!m_tree.isVisible())
            return;
        QHeaderView* header = m_tree.header();
        const int last = header->logicalIndex(header->count() - 1);
        int needed = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            int size = header->sectionSize(c);
            if (c > 0) {
                const int width = std::max({header->sectionSizeHint(c),
                                            static_cast<const QAbstractItemView&>(m_tree).sizeHintForColumn(c),
                                            m_fitted.value(c)});
                m_fitted[c] = width;
                if (size < width)
                    header->resizeSection(c, width);
                // A stretched last column fills what is left: it needs only its contents.
                size = c == last && header->stretchLastSection() ? width : std::max(size, width);
            }
            needed += size;
        }
        const int missing = needed - m_tree.viewport()->width();
        if (missing <= 0)
            return;
        int wide = m_panel.width() + missing;
        if (const QRect room = RoomOnScreen(&m_panel); !room.isEmpty())
            wide = std::min(wide, room.width());
        const int grown = std::max(0, wide - m_panel.width());
        if (grown > 0) {
            m_panel.resize(wide, m_panel.height());
            KeepOnScreen(&m_panel);
        }
        // Where the screen ends first, the names give way: they are elided, the rest is not.
        if (const int left = missing - grown; left > 0 && !header->isSectionHidden(0))
            header->resizeSection(0, std::max(header->sectionSizeHint(0), header->sectionSize(0) - left));
    }

    QFileDialog& m_panel;
    QTreeView& m_tree;
    QHash<int, int> m_fitted; // never narrower than once fitted
};

// Qt's own panel opens a folder on OK in its file modes; this one takes it as the choice
// when folders may be chosen.
class PanelDialog final : public QFileDialog {
public:
    PanelDialog(QWidget* parent, const FilePanelRequest& request)
        : QFileDialog(parent, request.title, request.folder),
          m_allowFolders(request.allowFolders && request.kind == FilePanelRequest::Kind::OpenFiles)
    {
        UseInterfaceLocale(*this);
    }
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        const bool folder = std::any_of(chosen.begin(), chosen.end(), [](const QString& p) { return QFileInfo(p).isDir(); });
        const bool allExist = std::all_of(chosen.begin(), chosen.end(), [](const QString& p) { return QFileInfo::exists(p); });
        if (m_allowFolders && folder && allExist) {
            QDialog::accept();
            return;
        }
        // A save panel of one type writes a name of another ending with the type added;
        // the panel names that file, so its question about replacing one is about it.
        const QString type = defaultSuffix();
        if (acceptMode() == AcceptSave && !type.isEmpty() && chosen.size() == 1 && !QFileInfo(chosen.front()).isDir() &&
            QFileInfo(chosen.front()).suffix().compare(type, Qt::CaseInsensitive) != 0)
        {
            const QString name = chosen.front() + u'.' + type; // the folder typed with it too
            // The name row keeps what was typed while it has the focus: it is set itself.
            if (auto* row = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                row->setText(name);
            else
                selectFile(name);
        }
        QFileDialog::accept();
    }

private:
    bool m_allowFolders = false;
};

// The message goes in a row of its own above everything the panel holds.
void ShowMessage(QFileDialog& dialog, const QString& message)
{
    QLabel* label = PlainLabel(message, &dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) {
        if (dialog.layout())
            dialog.layout()->addWidget(label);
        return;
    }
    struct Placed {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    QList<Placed> placed;
    const int columns = grid->columnCount();
    while (grid->count() > 0) {
        Placed p{};
        grid->getItemPosition(0, &p.row, &p.column, &p.rows, &p.columns);
        p.item = grid->takeAt(0);
        placed.append(p);
    }
    grid->addWidget(label, 0, 0, 1, columns);
    for (const Placed& p : placed)
        grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
}

// The one type a filter names ("OS" of "*.OS" or "Rivela (*.OS)"); empty for none or several.
QString SingleType(const QString& filter)
{
    static const QRegularExpression one(QStringLiteral("^(?:[^(]*\\()?\\*\\.([A-Za-z0-9]+)\\)?\\s*$"));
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
    // With nobody at the screen the panel would wait for ever: cancelled, as closing it is.
    if (NobodyAnswers(Waiting::FilePanel, request.title))
        return std::nullopt;
    PanelDialog dialog(parent, request);
    if (!request.fileTypeLabel.isEmpty())
        dialog.setLabelText(QFileDialog::FileType, request.fileTypeLabel);
    if (!request.message.isEmpty())
        ShowMessage(dialog, request.message);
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

void UseInterfaceLocale(QFileDialog& panel)
{
    panel.setOption(QFileDialog::DontUseNativeDialog);
    if (!dynamic_cast<InterfaceLocaleColumns*>(panel.proxyModel()))
        panel.setProxyModel(new InterfaceLocaleColumns(&panel));
    if (auto* tree = panel.findChild<QTreeView*>(QStringLiteral("treeView")); tree && !panel.findChild<QObject*>(QStringLiteral("panelColumnFitter")))
        new ColumnFitter(panel, *tree);
    KeepOnScreenWhenShown(&panel);
}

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
