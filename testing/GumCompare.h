// SPDX-License-Identifier: GPL-3.0-or-later
// Two gums compared member for member, doubles bit for bit: the entity part, every
// element with its state word and links, colours, the mesh's flags and the gum's fields.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/model/QvGum.h"

namespace qvtest {

// Compares the bytes of n doubles, not their values: 0.0 and -0.0 differ, while a NaN matches a
// NaN of the same bits, which == would refuse.
inline bool SameBits(const double* a, const double* b, int n) { return std::memcmp(a, b, sizeof(double) * n) == 0; }

// withId false leaves the entity id out (a gum built elsewhere draws its own).
inline void ExpectIdenticalGums(const QvGum& a, const QvGum& b, const std::string& where, bool withId = true)
{
    // Adds the caller's label to every failure below, which would otherwise show the same source
    // lines whichever pair of gums was compared.
    SCOPED_TRACE(where);
    if (withId)
    {
        EXPECT_EQ(a.GetID(), b.GetID());
    }
    // The single fields use EXPECT, so one run reports each of them that differs.
    EXPECT_EQ(a.m_state, b.m_state);
    EXPECT_TRUE(SameBits(a.m_bbox.m_minPoint.m_coord, b.m_bbox.m_minPoint.m_coord, 3));
    EXPECT_TRUE(SameBits(a.m_bbox.m_maxPoint.m_coord, b.m_bbox.m_maxPoint.m_coord, 3));
    EXPECT_EQ(a.m_bFirstFlag, b.m_bFirstFlag);
    EXPECT_EQ(a.m_bModified, b.m_bModified);
    EXPECT_EQ(a.m_bThirdFlag, b.m_bThirdFlag);
    EXPECT_EQ(a.GetJaw(), b.GetJaw());
    EXPECT_EQ(a.m_bFlag, b.m_bFlag);
    EXPECT_EQ(a.m_vertexList, b.m_vertexList);
    EXPECT_TRUE(SameBits(&a.m_value, &b.m_value, 1));
    // Fatal, because the loop below indexes b by a's size. An ASSERT returns from this function
    // only; the caller runs on.
    ASSERT_EQ(a.m_colors.size(), b.m_colors.size());
    for (std::size_t i = 0; i < a.m_colors.size(); ++i)
        ASSERT_TRUE(a.m_colors[i].m_r == b.m_colors[i].m_r && a.m_colors[i].m_g == b.m_colors[i].m_g &&
                    a.m_colors[i].m_b == b.m_colors[i].m_b)
            << "colour " << i;
    // All three counts are settled before any element is read, so a missing face shows as a count
    // and not as a changed link in some vertex.
    ASSERT_EQ(a.m_vertices.size(), b.m_vertices.size());
    ASSERT_EQ(a.m_edges.size(), b.m_edges.size());
    ASSERT_EQ(a.m_faces.size(), b.m_faces.size());
    // The first differing element ends the comparison, so a shifted mesh gives one message instead
    // of thousands.
    for (std::size_t i = 0; i < a.m_vertices.size(); ++i)
    {
        const QvVertex& x = a.m_vertices[i];
        const QvVertex& y = b.m_vertices[i];
        ASSERT_TRUE(x.m_state == y.m_state && x.m_index == y.m_index &&
                    SameBits(x.m_point.m_coord, y.m_point.m_coord, 3) && x.m_edges == y.m_edges)
            << "vertex " << i;
    }
    for (std::size_t i = 0; i < a.m_edges.size(); ++i)
    {
        const QvEdge& x = a.m_edges[i];
        const QvEdge& y = b.m_edges[i];
        // Links are compared in stored order: an edge held as (3, 7) does not match (7, 3). The
        // sizeof covers the links only while the member is an in-place array.
        ASSERT_TRUE(x.m_state == y.m_state && x.m_index == y.m_index &&
                    std::memcmp(x.m_vertices, y.m_vertices, sizeof x.m_vertices) == 0 &&
                    std::memcmp(x.m_faces, y.m_faces, sizeof x.m_faces) == 0)
            << "edge " << i;
    }
    for (std::size_t i = 0; i < a.m_faces.size(); ++i)
    {
        const QvFace& x = a.m_faces[i];
        const QvFace& y = b.m_faces[i];
        // A face starting at another corner fails too, as does a normal off in its last bit.
        ASSERT_TRUE(x.m_state == y.m_state && x.m_index == y.m_index && x.m_tag == y.m_tag &&
                    std::memcmp(x.m_vertices, y.m_vertices, sizeof x.m_vertices) == 0 &&
                    std::memcmp(x.m_edges, y.m_edges, sizeof x.m_edges) == 0 &&
                    SameBits(x.m_normal.m_coord, y.m_normal.m_coord, 3))
            << "face " << i;
    }
}

} // namespace qvtest
