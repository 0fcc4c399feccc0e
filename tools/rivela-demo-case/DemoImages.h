// SPDX-License-Identifier: GPL-3.0-or-later
// The demo case's pictures for the image tab, all made here and seeded: intraoral photos
// drawn from the demo dentition, face photos and a lateral radiograph painted from the
// tracing's landmarks, a panoramic of tooth shapes, each with a "-small" thumbnail, and
// demo.RVM, the measurement file of the tracing.
#pragma once

#include <QImage>

#include <string>

namespace qvtest {
struct DemoCase;
}

// Writes DIR/images/KIND-NAME.EXT (KIND the case-image code 1002 to 1016) and DIR/demo.RVM.
// False with the reason when a file could not be written.
bool WriteDemoImages(const std::string& dir, const qvtest::DemoCase& demo, unsigned seed, std::string* error);

// The lateral radiograph alone (2000 x 2400, grey) and the measurement file alone.
QImage DemoLateralCeph(unsigned seed);
bool WriteDemoMeasurementFile(const std::string& path, std::string* error);
