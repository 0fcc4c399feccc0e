// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the IPR amounts a 3-D view shows can be read in a picture of its window: each
// amount's figures differ from what lies around them, where a texture made with no GL
// context current is a blank quad of one colour. For the road's screenshots and the
// design window's tests; the caller measures the ink, as its pictures are judged.
#pragma once

#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"

#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

namespace rivela::testing {

// Where the 3-D view lies in the picture of its window.
struct ViewInPicture {
    QPointF origin;    // the view's top-left corner in the window (logical pixels)
    double height = 0; // the view's height (logical pixels)
    double ratio = 1;  // the view's device pixels per logical pixel
    double scale = 1;  // the picture's pixels per logical pixel of the window
};

// Empty when every amount the view shows reads (a share of at least minInk of its
// rectangle inked), else what is missing or blank. inkFraction measures a rectangle of
// the picture.
inline QString IprAmountsUnread(const QvView& view, const ViewInPicture& at,
                                const std::function<double(const QRect&)>& inkFraction, double minInk = 0.1)
{
    QvRenderStatus* status = QvRenderStatus::Instance();
    QvAuxRender* aux = status->GetAuxRender();
    QvOpenGLRender* render = status->GetRender();
    if (!aux || !render)
        return QStringLiteral("no renderer");
    const QvCacheStuff* cache = aux->GetViewCache(view.GetID());
    if (cache->m_iprMarks.empty())
        return QStringLiteral("no IPR amount shown");
    QStringList unread;
    for (const QvIprMark& mark : cache->m_iprMarks) {
        const QvAuxNotation& label = *mark.m_pLabel;
        const QvAuxText3D* amount = label.mTexture1 ? label.mTexture1 : label.mTexture0;
        if (!amount) {
            unread << QStringLiteral("%1 has no text").arg(mark.m_fdi);
            continue;
        }
        QRect rect;
        for (const QvPoint& corner : amount->m_corners) {
            const QvPoint w = render->ProjectToWindow(&view, corner);
            const QPointF p = (at.origin + QPointF(w[0] / at.ratio, at.height - w[1] / at.ratio)) * at.scale;
            rect |= QRect(p.toPoint(), QSize(1, 1));
        }
        rect.adjust(1, 1, -1, -1);
        const double ink = rect.width() < 4 || rect.height() < 4 ? 0.0 : inkFraction(rect);
        if (ink < minInk)
            unread << QStringLiteral("the amount at %1 is blank (%2 of %3x%4 at %5,%6 inked)")
                          .arg(mark.m_fdi)
                          .arg(ink, 0, 'f', 2)
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(rect.x())
                          .arg(rect.y());
    }
    return unread.join(QStringLiteral("; "));
}

} // namespace rivela::testing
