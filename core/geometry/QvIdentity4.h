// SPDX-License-Identifier: GPL-3.0-or-later
// The 4 x 4 identity: the placement that leaves every point where it is, which a step,
// an attachment or a view starts from before anything moves it. Apart from QvMatrix.h,
// which nearly every file includes.
#pragma once

#include "core/geometry/QvMatrix.h"

inline QvMatrix QvIdentity4()
{
    QvMatrix m(4, 4);
    m.SetIdentity();
    return m;
}
