// SPDX-License-Identifier: GPL-3.0-or-later
// Which end of a run cuts the part out: decided by what went to the connection (the
// body's gate), never by a progress report that comes after the bytes have gone.
#include "app/service/upload/RVUploadOSSFileHandle.h"

#include <gtest/gtest.h>

namespace {

TEST(UploadRun, APartIsCutByWhatOfItsBodyWentNotByWhatWasReported)
{
    using EndBy = RVUploadRun::EndBy;
    constexpr qint64 size = 1000;
    struct Row {
        const char* name;
        EndBy by;
        qint64 handed; // bytes of the body handed to the connection before the end
        bool cut;      // the part is cut: its gate shut, no byte more goes
    };
    const Row rows[] = {
        {"cancel, the body whole", EndBy::Cancel, size, false},
        {"page gone, the body whole", EndBy::Owner, size, false},
        {"sign-out, the body whole", EndBy::DoctorLeaves, size, true},
        {"cancel, a byte short", EndBy::Cancel, size - 1, true},
        {"page gone, a byte short", EndBy::Owner, size - 1, true},
        {"page gone, nothing handed", EndBy::Owner, 0, true},
        {"sign-out, a byte short", EndBy::DoctorLeaves, size - 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RVUploadRun run;
        const auto part = run.BeginPart();
        // As the transfer reads the body: in pieces, and no progress said anything yet.
        for (qint64 at = 0; at < row.handed;)
            at += part->gate->Hand(at, std::min<qint64>(300, row.handed - at), size);
        const bool over = run.End(row.by);
        EXPECT_TRUE(run.isEnded());
        EXPECT_EQ(part->cut->load(), row.cut) << "the part's own flag";
        EXPECT_EQ(over, row.cut) << "what End says goes on";
        if (row.cut && row.handed < size) {
            EXPECT_EQ(part->gate->Hand(row.handed, size - row.handed, size), -1) << "a byte of a cut body went after the end";
        }
        run.EndPart();
    }
}

} // namespace
