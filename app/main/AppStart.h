// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up of the rivela executable in three steps, shared with the road driver
// so that both run exactly the same sequence: the process (resources, configuration),
// the application object's look, and the subsystems registered with the shell. Both
// set up the heap first of all (qvbase::ConfigureProcessHeap). Then main() runs the
// application delegate (RunApplication); the road driver runs it around its road.
#pragma once

#include <QLocale>
#include <QString>

namespace rivela {

// Before the application object exists: the resource folder
// (empty: "resources" beside the executable) and the configuration file read from it.
void PrepareProcess(const QString& resourceFolder = {});

// The configuration's choice of the login service's environment: "Login" "APIType"
// (1 production when missing), then the discovery addresses of section "Login".
void ApplyLoginConfiguration();

// Right after the application object is made: numbers in the C library back to the
// "C" locale (the object took the environment's), then its names, style and palette,
// Qt's default locale the interface's (InterfaceLocale) and Qt's own texts in the
// interface's language (InstallQtTranslations). QLocale::system() stays the user's.
void ConfigureApplication();

// The interface's language and notation: Chinese (China), whatever the user's locale.
QLocale InterfaceLocale();

// Qt's own texts (file panels, standard buttons, the web view's menu) in Chinese, the
// interface's language, from the catalogues in the folder (Qt's translations folder at
// start, filled by Debian's qt6-translations-l10n); Qt's English where they are missing.
// Replaces what an earlier call installed. The catalogues installed.
int InstallQtTranslations(const QString& folder);

// Every subsystem the shell calls (the login; the case list, design window and
// image view register here as they are built).
void RegisterSubsystems();

// The application delegate's run: the start-up sequence, the event loop, and what is
// done at termination, which a login abandoned at start-up reaches too (its terminate
// request ends the loop as soon as it starts). The event loop's exit code.
int RunApplication();

} // namespace rivela
