// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/render/QvViewOrient.h"

#include "core/geometry/QvLine.h"
#include "core/geometry/QvPlane.h"
#include "core/model/QvJaw.h"
#include "core/model/QvJawRef.h"
#include "core/model/QvModel.h"

// Works out the frame for looking at the model from one of its standard sides. It first settles an
// up and an anterior direction, from the jaw asked for, the reference's view plane or the upper
// jaw's frame, bringing anterior into the middle plane where the two planes meet. It then fixes
// their signs, derives the sideways direction and picks two of the three as the frame's axes. When
// it returns false, out is untouched.
bool QvGetViewFrame(const QvModel* model, int orientation, bool horizontal, QvFrame& out)
{
    if (model == nullptr || orientation < 0 || orientation > 7)
        return false;
    // A case scanned on the lower arch alone faces the way its upper jaw would: the
    // lower jaw's frame with its Z (towards the jaw's base) reversed.
    QvFrame upperFrame;
    if (const QvJaw* upper = model->GetJaw(true))
        upperFrame = *upper->GetFrame();
    else if (const QvJaw* lower = model->GetJaw(false))
    {
        upperFrame = *lower->GetFrame();
        // Changes the local copy; the jaw's own frame stays as it is.
        upperFrame.m_dirZ = -upperFrame.m_dirZ;
    }
    else
        return false;
    QvJawRef* ref = model->GetJawRef();
    QvPlane middle;
    bool haveMiddle = false;
    {
        QvFrame frame;
        double size = 0.0;
        if (ref != nullptr && ref->GetMiddlePlane(frame, size))
        {
            // The frame's Z is the normal of the middle plane.
            middle = QvPlane(frame.m_centre, frame.m_dirZ);
            haveMiddle = true;
        }
    }
    QvVector up = upperFrame.m_dirZ;
    QvVector anterior = upperFrame.m_dirX;
    // The anterior direction lies in the mid-sagittal plane wherever it can.
    auto alongMiddle = [&](const QvPlane& plane) {
        QvLine line;
        // Without a middle plane or a line of intersection, anterior keeps the jaw's X.
        if (haveMiddle && plane.IntersectPlane(middle, line))
            anterior = line.m_direction;
    };
    if (orientation == kQvOrientUpperOcclusal || orientation == kQvOrientLowerOcclusal)
    {
        // If that jaw is absent, the directions taken from upperFrame stand.
        if (const QvJaw* jaw = model->GetJaw(orientation == kQvOrientUpperOcclusal))
        {
            up = jaw->GetFrame()->m_dirZ;
            anterior = jaw->GetFrame()->m_dirX;
            alongMiddle(QvPlane(jaw->GetFrame()->m_centre, up));
        }
    }
    else if (QvPlane view; horizontal && ref != nullptr && haveMiddle && ref->GetViewFrame(model, view))
    {
        up = view.GetNormal();
        alongMiddle(view);
    }
    else
    {
        alongMiddle(QvPlane(upperFrame.m_centre, up));
    }
    // Signs follow the upper jaw, whichever jaw or plane gave the directions.
    if (up.Dot(upperFrame.m_dirZ) < 0.0)
        up = -up;
    // A line of intersection may run either way. With the jaw's X at (1, 0, 0), a line along (-1,
    // 0, 0) gives -1 and is reversed.
    if (anterior.Dot(upperFrame.m_dirX) < 0.0)
        anterior = -anterior;
    // Comes after the sign checks, since reversing either factor reverses the product. Up (0, 0,
    // 1) and anterior (1, 0, 0) give (0, 1, 0).
    const QvVector across = up.Cross(anterior);
    const QvPoint origin = model->m_bbox.GetCentre();
    switch (orientation)
    {
    case kQvOrientRightSide:
        out = QvFrame(origin, anterior, up);
        break;
    case kQvOrientLeftSide:
        out = QvFrame(origin, -anterior, up);
        break;
    case kQvOrientBack:
        // Both axes lie opposite or equal to the default's, which is the same view turned half
        // round about up.
        out = QvFrame(origin, -across, up);
        break;
    case kQvOrientUpperOcclusal:
        out = QvFrame(origin, across, anterior);
        break;
    case kQvOrientLowerOcclusal:
        out = QvFrame(origin, across, -anterior);
        break;
    // Takes the remaining orientations that passed the range check.
    default:
        out = QvFrame(origin, across, up);
        break;
    }
    return true;
}
