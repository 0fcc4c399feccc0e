// SPDX-License-Identifier: GPL-3.0-or-later
// Where a 3-D view draws a scheme's teeth, for the GL tests that check what lies over them.
#pragma once

#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothBase.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/scheme/QvScheme.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace designtest {

// As the view last drew them: every vertex of each shown tooth's mesh (and of its root
// where it is shown) at each of its drawn placements, projected through the matrices and
// the viewport of the view's last draw, as the renderer does; in the logical pixels, y
// down, of a widget that high at that pixel ratio. Never the framing's own estimate.
inline QRect TeethDrawn(const QvView& view, QvScheme& scheme, int height, double ratio)
{
    std::vector<QvToothBase*> teeth;
    scheme.GetTeeth(teeth);
    const QvViewDrawInfo& info = *view.GetDrawInfo();
    const double* modelView = view.GetModelViewMatrix();
    const double* projection = view.GetProjectionMatrix();
    std::int32_t vp[4];
    view.GetViewport(vp);
    // a x b, column-major.
    const auto Compose = [](const double* a, const double* b, double* out) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                out[4 * c + r] = 0;
                for (int k = 0; k < 4; ++k)
                    out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
            }
    };
    double toClip[16];
    Compose(projection, modelView, toClip);
    double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (QvToothBase* tooth : teeth) {
        if (info.IsEntityHidden(tooth))
            continue;
        const QvMesh* meshes[2] = {tooth, nullptr};
        if (const auto* real = dynamic_cast<const QvTooth*>(tooth); real && real->IsRootShown())
            meshes[1] = real->GetRoot();
        std::vector<std::vector<double>> placements;
        if (const QvViewDrawInfo::MatrixMap* all = info.FindEntityMatrices(tooth))
            for (const auto& [ghost, matrix] : *all) {
                double placed[16];
                matrix.ToGLMatrix(placed);
                Compose(toClip, placed, placements.emplace_back(16).data());
            }
        if (placements.empty())
            placements.emplace_back(toClip, toClip + 16);
        for (const std::vector<double>& m : placements)
            for (const QvMesh* mesh : meshes) {
                if (!mesh)
                    continue;
                for (const QvVertex& vertex : mesh->m_vertices) {
                    const QvPoint& p = vertex.m_point;
                    const double w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
                    if (std::abs(w) < 1e-12)
                        continue;
                    const double x = (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]) / w;
                    const double y = (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]) / w;
                    const double wx = vp[0] + (x + 1) / 2 * vp[2], wy = vp[1] + (y + 1) / 2 * vp[3];
                    left = std::min(left, wx);
                    right = std::max(right, wx);
                    bottom = std::min(bottom, wy);
                    top = std::max(top, wy);
                }
            }
    }
    if (!(left <= right && bottom <= top))
        return {};
    return QRectF(QPointF(left / ratio, height - top / ratio), QPointF(right / ratio, height - bottom / ratio))
        .toAlignedRect();
}

} // namespace designtest
