// SPDX-License-Identifier: GPL-3.0-or-later
// A case built from a folder of segmented whole teeth ("tooth_N.stl", N the Universal
// number 1-32) and an optional axes file ("*axes*.json": per Universal number as text,
// points "c", "x", "y", "z", the axes' ends drawn from c; z root to crown, x distal).
//
// The world frame is found from the meshes, not from the file's axes: the crown
// direction (each tooth's long axis, signed by its wide end) and the arch direction (how
// the crowns move as the tooth number goes back from the midline) roughly, then, as a
// case is planned, the occlusal plane fitted to the crowns' tips made level and the arch
// squared on its mirror pairs (a tooth and the same place on the other side), with the
// midline between the two sides' teeth nearest to it. The case's world has +x at the
// patient's right, +y anterior, +z superior; z = 0 on the upper occlusal plane.
//
// Each tooth is cut into a scan-like crown: a plane across its long axis at the neck,
// the cut left open (roots are grown and gums built when the case is opened). Its frame
// comes from the axes file, or from the mesh (long axis, arch tangent): Z crown to
// root, X mesial, Y = Z x X, origin mid-crown.
//
// The scheme levels and aligns the teeth towards the arch form fitted to them and closes
// the widest small space, staged at most 0.25 mm a tooth a step, with attachments on the
// canines and second premolars and an IPR between the central incisors.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/geometry/QvFrame.h"
#include "core/geometry/QvMatrix.h"
#include "core/model/QvFileVersion.h"
#include "testing/DemoCase.h"

class QvModel;
class QvScheme;

namespace qvtest {

struct RealToothRecord
{
    int universal = 0;
    int fdi = 0;
    std::string path;
    int importedFaces = 0;   // faces of the whole tooth as imported
    QvFrame frame;           // case world, as set on the tooth
    double crownWidth = 0.0; // imported crown vertices along the frame's X
    bool fromAxesFile = false;
    QvMatrix target;         // world movement at the final step
};

struct RealCase
{
    std::unique_ptr<QvModel> model;
    QvScheme* scheme = nullptr;
    QvMatrix toCase;         // source frame -> case world (rigid)
    std::vector<RealToothRecord> teeth; // by Universal number
    int finalStep = 0;       // last step; steps 0 .. finalStep
    int keyStep = 0;
    std::vector<DemoAttachment> attachments;
    std::vector<DemoContact> contacts; // neighbours' step-0 clearances
    int iprStep = 0;
    int closedGapA = 0, closedGapB = 0; // FDI of the space closed, 0 when none
    QvDate date{2024, 3, 7};
};

// The FDI number of a Universal one (1-32); 0 outside.
int UniversalToFdi(int universal);

// Builds the case from the folder. False with a message naming the file at fault: not
// an STL file, no triangles, a mesh that is not a 2-manifold, a number outside 1-32,
// two files for one tooth, an axes file that does not parse or names a missing tooth.
// Nothing is written.
[[nodiscard]] bool BuildRealCase(const std::string& folder, RealCase& out, std::string* error);

// real.OS (case document 0x413 with its scheme), real-model.zip (one entry
// "REAL-0001/real.DM", dental model 0x806), the attachment templates it uses
// (Attachment/) and real-manifest.txt into folder, created when missing.
[[nodiscard]] bool WriteRealCaseFiles(const std::string& folder, RealCase& real, std::string* error);

} // namespace qvtest
