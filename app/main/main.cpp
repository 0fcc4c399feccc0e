// SPDX-License-Identifier: GPL-3.0-or-later
// The rivela executable.
#include "app/main/AppStart.h"
#include "core/base/QvProcessHeap.h"

#include <QApplication>

// Starts the program in a fixed order: PrepareProcess must precede QApplication, whose constructor
// sets the locale that ConfigureApplication then corrects.
int main(int argc, char** argv)
{
    qvbase::ConfigureProcessHeap(argv);
    rivela::PrepareProcess();
    QApplication application(argc, argv);
    rivela::ConfigureApplication();
    rivela::RegisterSubsystems();
    return rivela::RunApplication();
}
