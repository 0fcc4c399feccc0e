// SPDX-License-Identifier: GPL-3.0-or-later
// Windows on a small screen (the program's small-screen runs): each is made no larger
// than the screen leaves it and stands inside the screen, however it is opened, and the
// button in its far corner answers a click there.
#include "app/platform/Alerts.h"
#include "app/platform/WindowCentre.h"
#include "testing/QtSmallScreen.h"
#include "testing/QtWait.h"

#include <QGridLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

TEST(WindowsSmallScreen, EveryWindowFitsTheScreenItOpensOn)
{
    RIVELA_SMALL_SCREEN_OR_SKIP(screen);
    const QRect area = screen->availableGeometry();
    enum class Way { Centred, Kept, Modal };
    const struct Row {
        const char* name;
        QSize size;
        QPoint at;
        Way way;
    } rows[] = {
        {"small-centred", {300, 200}, {}, Way::Centred},
        {"editor-sized-centred", {800, 700}, {}, Way::Centred},
        {"wide-centred", {2000, 300}, {}, Way::Centred},
        {"tall-run-as-it-stands", {600, 900}, {40, 30}, Way::Modal},
        {"shown-off-the-top-left", {500, 300}, {-400, -300}, Way::Kept},
        {"shown-off-the-bottom-right", {1100, 300}, {5000, 5000}, Way::Kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window(nullptr, Qt::Window);
        window.setWindowTitle(QString::fromLatin1(row.name));
        auto* grid = new QGridLayout(&window);
        grid->setRowStretch(0, 1);
        grid->setColumnStretch(0, 1);
        auto* ok = new QPushButton(QStringLiteral("确定"), &window);
        grid->addWidget(ok, 1, 1); // the far corner
        window.resize(row.size);
        window.move(row.at);
        int clicks = 0;
        QObject::connect(ok, &QPushButton::clicked, &window, [&] {
            ++clicks;
            if (row.way == Way::Kept)
                window.hide();
            else
                platform::StopModal(&window, 7);
        });
        bool checked = false;
        const auto check = [&] {
            ASSERT_TRUE(smallscreen::Shown(window));
            EXPECT_TRUE(smallscreen::FrameInside(window, *screen));
            if (row.way == Way::Centred) {
                // Centred before the show, by a frame not yet known: off by half of it at most.
                const QRect frame = window.frameGeometry();
                const int slack = 1 + std::max(window.geometry().left() - frame.left(), window.geometry().top() - frame.top());
                EXPECT_LE(std::abs(frame.center().x() - area.center().x()), slack);
                EXPECT_LE(std::abs(frame.center().y() - area.center().y()), slack);
            }
            EXPECT_TRUE(smallscreen::WholeOnScreen(*ok, *screen));
            smallscreen::Shot(*screen, QStringLiteral("window-") + QString::fromLatin1(row.name));
            checked = true;
            smallscreen::ClickAt(*ok);
        };
        if (row.way == Way::Kept) {
            platform::KeepOnScreenWhenShown(&window);
            window.show();
            check();
            EXPECT_FALSE(window.isVisible());
        } else {
            if (row.way == Way::Centred)
                platform::CentreOnScreen(&window);
            QTimer::singleShot(0, &window, [&] {
                check();
                if (clicks == 0) // the run ends however the checks went
                    platform::StopModal(&window, -1);
            });
            EXPECT_EQ(platform::RunModal(&window), 7);
        }
        EXPECT_TRUE(checked);
        EXPECT_EQ(clicks, 1);
    }
}

} // namespace
