// SPDX-License-Identifier: GPL-3.0-or-later
// Open and save panels over QFileDialog; a test answers them through a responder.
// Call on the GUI thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace platform {

struct FilePanelRequest {
    enum class Kind { OpenFiles, OpenFolder, Save } kind = Kind::OpenFiles;
    QString title;
    QString message;      // a line shown above the files
    QString folder;       // where the panel starts
    QString proposedName; // save panels
    QStringList filters;  // "图片 (*.png *.jpg)"
    // The filter selected when the panel opens (the first when empty). A responder
    // answering a save panel sets it to the one the person chose.
    QString selectedFilter;
    // The label of the type row ("保存类型："), shown when given.
    QString fileTypeLabel;
    bool allowMultiple = false;
    bool allowFolders = false; // open-file panels: a folder may be chosen as well
};

// The chosen paths; none when the panel was cancelled.
std::optional<QStringList> RunOpenPanel(QWidget* parent, const FilePanelRequest& request);
// The chosen path; none when cancelled. chosenFilter, when given, receives the filter
// selected as the panel was confirmed. A name typed without a type gets the selected
// filter's, when that filter names exactly one ("Rivela (*.OS)").
std::optional<QString> RunSavePanel(QWidget* parent, const FilePanelRequest& request, QString* chosenFilter = nullptr);

// Makes a panel Qt's own (a desktop's panel speaks the desktop's language and shows none
// of a request's message, folders or label) with its files' dates and sizes in Qt's
// default locale, the interface's: Qt writes those two columns in the system's; a
// folder's type in the interface's language; and the panel kept on its screen each time
// it shows. Before the panel is shown; the panels above are made so.
void UseInterfaceLocale(QFileDialog& panel);

// Whether the file was chosen in an open or save panel during this run (the same
// path, cleaned). Any thread.
bool ChosenInPanel(const QString& path);

// Answers panels in place of a person (tests); an empty function restores the dialogs.
// It may change the request's selectedFilter, as a person picks a type.
using FilePanelResponder = std::function<std::optional<QStringList>(FilePanelRequest&)>;
void SetFilePanelResponder(FilePanelResponder responder);

} // namespace platform
