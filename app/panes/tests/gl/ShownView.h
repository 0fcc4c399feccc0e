// SPDX-License-Identifier: GPL-3.0-or-later
// The design view the step panes' GL tests draw the open case in.
#pragma once

#include "app/design/RivelaView.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"
#include "testing/QtWait.h"

#include <QWindow>

#include <memory>
#include <string>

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

// A view's IPR amounts as it shows them: per amount its FDI key, its text, its star's
// colour (-1 none) and " blank" where its texture was not made (a name of 0 is a blank quad).
[[nodiscard]] inline std::string ShownIprAmounts(const QvCacheStuff& cache)
{
    std::string out;
    for (const QvIprMark& mark : cache.m_iprMarks) {
        const QvAuxNotation& label = *mark.m_pLabel;
        const QvAuxText3D* amount = label.mTexture1 ? label.mTexture1 : label.mTexture0;
        std::string text;
        for (int i = 0; i < label.mQvAuxTextureCount; ++i)
            text += label.mtexts[i];
        out += std::to_string(mark.m_fdi) + " " + text + " " + std::to_string(label.m_preFixesType) +
               (amount && amount->m_textureId > 0 ? "" : " blank") + "; ";
    }
    return out;
}

} // namespace steptest
