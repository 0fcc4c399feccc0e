// SPDX-License-Identifier: GPL-3.0-or-later
// Open and save panels over QFileDialog; a test answers them through a responder.
// Call on the GUI thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace platform {

struct FilePanelRequest {
    enum class Kind { OpenFiles, OpenFolder, Save } kind = Kind::OpenFiles;
    QString title;
    QString message;      // a line shown above the files
    QString folder;       // where the panel starts
    QString proposedName; // save panels
    QStringList filters;  // "Images (*.png *.jpg)"
    bool allowMultiple = false;
    bool allowFolders = false; // open-file panels: a folder may be chosen as well
};

// The chosen paths; none when the panel was cancelled.
std::optional<QStringList> RunOpenPanel(QWidget* parent, const FilePanelRequest& request);
// The chosen path; none when cancelled.
std::optional<QString> RunSavePanel(QWidget* parent, const FilePanelRequest& request);

// Whether the file was chosen in an open or save panel during this run (the same
// path, cleaned). Any thread.
bool ChosenInPanel(const QString& path);

// Answers panels in place of a person (tests); an empty function restores the dialogs.
using FilePanelResponder = std::function<std::optional<QStringList>(const FilePanelRequest&)>;
void SetFilePanelResponder(FilePanelResponder responder);

} // namespace platform
