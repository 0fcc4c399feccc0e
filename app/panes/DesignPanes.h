// SPDX-License-Identifier: GPL-3.0-or-later
// Registers every design pane and handle with the pane factory. GUI thread, once at start.
#pragma once

void RegisterDesignPanes();
