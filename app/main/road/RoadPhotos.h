// SPDX-License-Identifier: GPL-3.0-or-later
// The case photos on the doctor's road: the page's "RvmPicturesShow" with a photo
// uploaded into the 1004 slot, then the page's "EditPic" on a case picture turned,
// cropped and saved.
#pragma once

#include "app/main/road/RoadStages.h"

namespace road {

// The upload window showing the service's pictures, a photo chosen for the 1004 slot
// and uploaded.
Stage PhotoUpload(RoadContext& context);
// The upload window closed (the page's callback gets the id), the editor opened on a
// case picture, turned right and a crop rectangle dragged and cropped.
Stage PictureEdited(RoadContext& context);
// OK in the editor: the page's "EditPicCallBack" carries the turned picture.
Stage PictureSaved(RoadContext& context);

} // namespace road
