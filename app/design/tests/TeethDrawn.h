// SPDX-License-Identifier: GPL-3.0-or-later
// Where a 3-D view draws a scheme's teeth, for the GL tests that check what lies over them.
#pragma once

#include "core/model/QvToothBase.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/scheme/QvScheme.h"

#include <QPointF>
#include <QRect>

#include <vector>

namespace designtest {

// As the view last drew them: each shown tooth's box at its drawn placement, projected;
// in the logical pixels, y down, of a widget that high at that pixel ratio.
inline QRect TeethDrawn(const QvView& view, QvScheme& scheme, int height, double ratio)
{
    std::vector<QvToothBase*> teeth;
    scheme.GetTeeth(teeth);
    const QvOpenGLRender* render = QvRenderStatus::Instance()->GetRender();
    const QvViewDrawInfo& info = *view.GetDrawInfo();
    QRect drawn;
    for (const QvToothBase* tooth : teeth) {
        if (info.IsEntityHidden(tooth))
            continue;
        QvMatrix placed(4, 4);
        placed.SetIdentity();
        if (const QvViewDrawInfo::MatrixMap* all = info.FindEntityMatrices(tooth))
            if (const auto it = all->find(false); it != all->end())
                placed = it->second;
        QvPoint corners[8];
        tooth->m_bbox.GetCorners(corners);
        for (const QvPoint& corner : corners) {
            const QvPoint w = render->ProjectToWindow(&view, placed * corner);
            drawn |= QRect(QPointF(w[0] / ratio, height - w[1] / ratio).toPoint(), QSize(1, 1));
        }
    }
    return drawn;
}

} // namespace designtest
