// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvToothMotionFrame.h"

#include "core/model/QvToothBase.h"

QvFrame QvFrameOrWorldAxes(const QvFrame& frame)
{
    if (frame.IsValid())
        return frame;
    return QvFrame(frame.m_centre, QvVector(1.0, 0.0, 0.0), QvVector(0.0, 1.0, 0.0));
}

QvFrame QvToothMotionFrame(const QvToothBase& tooth)
{
    QvFrame frame = QvFrameOrWorldAxes(*tooth.GetFrame());
    // Only the axes come from the stored frame; its centre is overwritten in this copy and the
    // tooth keeps its own.
    frame.m_centre = tooth.GetCenter();
    return frame;
}
