// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the login window's button picture into a folder (resources/ in the repository
// holds its output):
//   login_btn_sle          the sign-in button's face: a blue pill, 200 x 40 at twice
//                          the size; the button draws its title over it
//   login_btn_sle_disable  the same face, paler, while the button waits for input
// Usage: rivela-login-art FOLDER   (runs on the offscreen platform)
#include "tools/ArtTool.h"

#include <QImage>
#include <QPainter>

namespace {

QImage Pill(const QColor& colour)
{
    // Twice the button's 200 x 40, so that it stays sharp on a doubled screen.
    QImage image(400, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0, 0, 400, 80), 40, 40);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    return arttool::Run(argc, argv, "rivela-login-art", [](const arttool::Save& save) {
        save(Pill(QColor(0x18, 0x90, 0xFF)), QStringLiteral("login_btn_sle"));
        save(Pill(QColor(0x8C, 0xC8, 0xFF)), QStringLiteral("login_btn_sle_disable"));
    });
}
