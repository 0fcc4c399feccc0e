// SPDX-License-Identifier: GPL-3.0-or-later
// What the meshes of one case can be, each by its kind and all of them together, and
// how far a plan may carry them (QvStoredCoordinate.h bounds every single coordinate).
// A tooth (crown or root; an unerupted tooth; a pontic, which stands in for one) spans
// under 30 mm along any axis, the longest canine with its root included; a jaw, a gum,
// a jaw bone and an airway keep the case's 400 mm. A plan moves a tooth a few
// millimetres (an extraction space closed is under 10) and a bite the lower jaw a few
// centimetres (an opened mouth is under 60 mm at the incisors): nothing it places lies
// farther than 60 mm outside the box of the case's own meshes. An attachment or a
// bracket spans a few millimetres.
#pragma once

#include <cstdint>
#include <vector>

class QvEntity;
class QvMatrix;

// Along each axis, for one mesh of the tooth kinds.
inline constexpr double kQvMaxToothExtent = 50.0;
// Along each axis, for an attachment's or a bracket's body before it is placed: an
// attachment spans a few millimetres of a crown's face, a bracket with its hook under 10.
inline constexpr double kQvMaxAppliedExtent = 20.0;
// How far past the box of the case's meshes a placed tooth, pontic or lower jaw may reach.
inline constexpr double kQvMaxPlacedReach = 60.0;
// How far past kQvMaxPlacedReach the reader still takes a placement: far above the
// rounding of what the program composes at the bound (a few 1e-14 mm: a bite entry
// rebuilt from a held tooth, a move along the bound) and far below anything a doctor
// moves. The editors still stop a tooth at the bound itself.
inline constexpr double kQvPlacedReachTolerance = 1e-3;
// Whether a placement reaching `reach` past the box of the case's meshes is one the reader
// takes (false for NaN).
constexpr bool QvReachFits(double reach) { return reach <= kQvMaxPlacedReach + kQvPlacedReachTolerance; }

// An axis-aligned box of points; empty until a point is added.
struct QvCaseBox
{
    double lo[3] = {1.0, 1.0, 1.0};
    double hi[3] = {-1.0, -1.0, -1.0};

    bool Empty() const { return hi[0] < lo[0]; }
    void Add(const double p[3]);
    void Add(const QvCaseBox& other);
    // True for an empty box as well.
    bool SpansAtMost(double extent) const;
    // The same of the box as a 4 x 4 placement carries it, measured along the box's own
    // edges as placed (each edge times its column's length): a turn leaves the answer as
    // it was, a scale counts. True for a matrix that is not 4 x 4, which places nothing
    // (as Placed answers an empty box).
    bool SpansAtMostPlaced(double extent, const QvMatrix& m) const;
    // The box of its eight corners under a 4 x 4 placement (empty stays empty).
    QvCaseBox Placed(const QvMatrix& m) const;
    // How far this box reaches past other along the axes (0 when inside it; an empty box
    // reaches nowhere, and past an empty box a box reaches 0 as well).
    double ReachPast(const QvCaseBox& other) const;
};

// The box of a mesh entity's vertices (a tooth's crown alone).
QvCaseBox QvMeshBox(const QvEntity& mesh);
// How many vertices QvMeshBox has walked in this process: the work the case checks do,
// which tests bound by counting it.
std::uint64_t QvMeshBoxVerticesWalked();

// The largest extent a mesh of this entity's kind may have along an axis.
double QvMaxExtentOfKind(const QvEntity& mesh);

// Adds the meshes to out; false when one of them is past the extent of its kind, or
// all of out past the case's 400 mm.
// Each mesh's own box is appended to boxes when given.
[[nodiscard]] bool QvCaseMeshesFit(const std::vector<QvEntity*>& meshes, QvCaseBox& out,
                                   std::vector<QvCaseBox>* boxes = nullptr);
