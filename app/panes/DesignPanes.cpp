// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/DesignPanes.h"

void RegisterDesignPanes()
{
}
