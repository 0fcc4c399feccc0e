// SPDX-License-Identifier: GPL-3.0-or-later
// The design view the step panes' GL tests draw the open case in.
#pragma once

#include "app/design/RivelaView.h"
#include "testing/QtWait.h"

#include <QWindow>

#include <memory>

namespace steptest {

// A design view of 1000 x 700, shown and exposed (its GL context made); null when the
// window system never exposed it.
[[nodiscard]] inline std::unique_ptr<RivelaView> ShownDesignView()
{
    auto view = std::make_unique<RivelaView>();
    view->resize(1000, 700);
    view->show();
    if (!qtwait::WaitFor([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }))
        return nullptr;
    return view;
}

} // namespace steptest
