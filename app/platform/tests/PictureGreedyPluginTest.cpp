// SPDX-License-Identifier: GPL-3.0-or-later
// A picture is read by Qt as the format its content names, never by another reader on
// the machine that claims it (an SVG or a camera's raw plugin takes what it is handed):
// a plugin of this test's own, which claims every picture while the test lets it, is
// never asked.
#define QT_STATICPLUGIN
#include "app/platform/PictureBytes.h"
#include "testing/QtPictures.h"

#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QtPlugin>

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic_bool g_greedy{false};

// Gives a picture of its own, 7 x 7 magenta, for whatever it is handed.
class GreedyHandler final : public QImageIOHandler {
public:
    bool canRead() const override { return true; }
    bool read(QImage* image) override
    {
        device()->readAll();
        *image = QImage(7, 7, QImage::Format_RGB32);
        image->fill(Qt::magenta);
        return true;
    }
};

} // namespace

class GreedyImagePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "greedy-image-plugin.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
    {
        return g_greedy && (format.isEmpty() || format == "rivelagreedy") && device != nullptr ? CanRead
                                                                                              : Capabilities();
    }
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
    {
        auto* handler = new GreedyHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

Q_IMPORT_PLUGIN(GreedyImagePlugin)

namespace {

TEST(PictureFormats, NoOtherReaderOnTheMachineTakesAPicture)
{
    using qtpictures::Encoded;
    using qtpictures::Noise;
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"JPEG", Encoded(Noise(40, 30), "JPEG")},
        {"PNG", Encoded(Noise(40, 30), "PNG")},
        {"BMP", Encoded(Noise(40, 30), "BMP")},
        {"GIF", qtpictures::SparseGif(40, 30)},
    };
    int claimed = 0; // pictures Qt's own reading by content gave the plugin
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage own = platform::WholePicture(row.bytes);
        ASSERT_EQ(own.size(), QSize(40, 30));
        g_greedy = true;
        claimed += QImage::fromData(row.bytes).size() == QSize(7, 7) ? 1 : 0;
        const QImage shown = platform::WholePicture(row.bytes), full = platform::FullPicture(row.bytes);
        g_greedy = false;
        EXPECT_TRUE(shown == own) << "shown " << shown.width() << " x " << shown.height();
        EXPECT_TRUE(full == own) << "at its own size " << full.width() << " x " << full.height();
    }
    EXPECT_GT(claimed, 0) << "the plugin is on the road Qt reads pictures by";
}

} // namespace

#include "PictureGreedyPluginTest.moc"
