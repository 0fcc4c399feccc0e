// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/QvExporter.h"

#include "app/foundation/GifAnimation.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/platform/FilePanels.h"
#include "app/platform/PrivateFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QImageWriter>
#include <QPointer>
#include <QFile>
#include <QScreen>
#include <QWidget>

// The export folder is named by the date alone, so all exporters of one day share it. Creating a
// second one while another is still collecting frames would delete those frames; keep one at a
// time.
QvExporter::QvExporter()
{
    removeImages();
}

QString QvExporter::exportFolder()
{
    const QString caches = QvUtilityObj::getAppCacheFolder();
    if (caches.isNull())
        return {};
    return caches + QStringLiteral("/rivela_export_") + QvUtilityObj::getCurrentDate();
}

bool QvExporter::isExistCacheDir()
{
    m_imagePath = exportFolder();
    // The empty check must come first: QDir takes an empty path as the working directory, which
    // exists, and removeImages would then delete that directory with its contents.
    return !m_imagePath.isEmpty() && QDir(m_imagePath).exists();
}

bool QvExporter::removeImages()
{
    if (!isExistCacheDir())
        return true;
    return QDir(m_imagePath).removeRecursively();
}

// Cuts the near edges first, then the far ones, on the already shifted values. On a screen 1920
// wide, x = -20 and w = 500 give w = 480 and x = 1. With x = 1500 and w = 500 the end, 2000,
// passes the edge, so w becomes 1920 - 1500 - 1 = 419 and the rectangle ends at 1919.
QRectF QvExporter::clipWindowRect(const QRectF& rect, const QSizeF& screen)
{
    double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (x < 0) {
        w = x + w;
        x = 1;
    }
    if (y < 0) {
        h = y + h;
        y = 1;
    }
    if (x + w >= screen.width())
        w = screen.width() - x - 1;
    if (y + h >= screen.height())
        h = screen.height() - y - 1;
    return {x, y, w, h};
}

QRectF QvExporter::clipWindowRect(const QRectF& rect)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return clipWindowRect(rect, screen ? QSizeF(screen->geometry().size()) : QSizeF());
}

// Prefers the active window. When that is missing, or is a popup, tool window or other special
// type, the last visible, unminimized window or dialog in Qt's list of top-level widgets is taken
// instead.
QWidget* QvExporter::frontmostWindow()
{
    const auto normal = [](const QWidget* w) {
        return w && w->isVisible() && !w->isMinimized() &&
               (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
    };
    if (QWidget* active = QApplication::activeWindow(); normal(active))
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (normal(*it))
            return *it;
    return nullptr;
}

void QvExporter::startExport()
{
    if (QWidget* window = frontmostWindow())
        captureWindow(window);
}

bool QvExporter::captureWindow(QWidget* window)
{
    if (!window)
        return false;
    QList<QPointer<QWidget>> leftOut;
    // Only visible children are hidden and noted, so one that was already hidden is not shown
    // afterwards. The QPointers become null if a child is destroyed during the grab. Showing them
    // again comes before the first early return, so a failed grab does not leave them hidden.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->isVisible() && child->property(kLeftOut).toBool()) {
            child->hide();
            leftOut.append(child);
        }
    m_originImage = window->grab().toImage();
    for (const QPointer<QWidget>& child : std::as_const(leftOut))
        if (child)
            child->show();
    if (m_originImage.isNull())
        return false;
    // The window's place on the screen, kept inside it, then back in the window's
    // own pixels for the cut.
    const QRectF onScreen(window->mapToGlobal(QPoint(0, 0)), QSizeF(window->size()));
    m_captureWindowRect = clipWindowRect(onScreen);
    const double ratio = m_originImage.devicePixelRatio();
    // For a window at x = -20, 500 wide, with a pixel ratio of 2, the clipped rectangle is x = 1,
    // w = 480. In the window's own coordinates it starts at 21, so the pixel region runs from 42
    // to 1002, and drawImage trims it to the image's 1000 pixels.
    const QRectF local = m_captureWindowRect.translated(-onScreen.topLeft());
    const QRectF pixels(local.x() * ratio, local.y() * ratio, local.width() * ratio, local.height() * ratio);
    const QByteArray png = drawImage(m_originImage, pixels);
    m_originImage = QImage(); // one capture in memory at a time
    return !png.isEmpty() && saveImage(png);
}

QByteArray QvExporter::drawImage(const QImage& image, const QRectF& region)
{
    // Fractional edges are rounded outwards, which can reach past the image. The intersection
    // matters because QImage::copy fills any area outside the image instead of leaving it out.
    const QRect cut = region.toAlignedRect().intersected(image.rect());
    if (cut.isEmpty())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Fast deflate: a tick must stay well inside the half-second step.
    writer.setCompression(1);
    if (!writer.write(image.copy(cut)))
        return {};
    return data;
}

bool QvExporter::saveImage(const QByteArray& png)
{
    const QString folder = exportFolder();
    // mkdir creates one level only; the caches folder above it has already been obtained by
    // exportFolder.
    if (folder.isEmpty() || (!QDir(folder).exists() && !QDir().mkdir(folder))) {
        qWarning() << " SAVE IMAGE ERROR ! ";
        return false;
    }
    m_imagePath = folder;
    // The running index keeps names apart when two frames fall within the same second. The order
    // of the animation comes from m_arrImages, not from sorting these names.
    const QString path = folder + QLatin1Char('/') + QvUtilityObj::getCurrentTimes() + QStringLiteral("_%1.png").arg(m_imageIndex);
    // Written whole under a temporary name, then renamed: a frame file is complete or
    // absent. Not synced to disk: the frames live only until the GIF is written.
    const QString temporary = path + QStringLiteral(".part");
    QFile file(temporary);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.flush();
    file.close();
    // The error is read after close(), so a failure while closing also rejects the frame. Only a
    // renamed file enters m_arrImages, and a failed one does not use up an index.
    if (!written || file.error() != QFileDevice::NoError || !QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        qWarning() << " SAVE IMAGE ERROR ! ";
        return false;
    }
    m_arrImages.append(path);
    ++m_imageIndex;
    if (!m_foldersUsed.contains(folder))
        m_foldersUsed.append(folder);
    return true;
}

// The frames are read while the GIF is being written, so the folders may go only afterwards, and
// they go even when writing failed. With no frames, WriteUserFile is not called at all.
// m_arrImages keeps the paths of the deleted files, so use a new exporter for the next export.
bool QvExporter::stopExportAtPath(const QString& path)
{
    // The doctor's own file where they chose it, written as their other saved files are.
    const bool written = !m_arrImages.isEmpty() && platform::WriteUserFile(path, [&](const QString& staged) {
        return gif::WriteAnimatedGif(staged, m_arrImages, gif::kExportDelayCs);
    });
    removeImages();
    for (const QString& folder : std::as_const(m_foldersUsed))
        QDir(folder).removeRecursively();
    return written;
}

NSSavePanelEx::NSSavePanelEx(QWidget* parent) : m_pSavePanel(new QFileDialog(parent))
{
    // GetPath reads the result and the selected file after the dialog has closed, so closing must
    // not destroy it.
    m_pSavePanel->setAttribute(Qt::WA_DeleteOnClose, false);
    platform::UseInterfaceLocale(*m_pSavePanel);
    m_pSavePanel->setAcceptMode(QFileDialog::AcceptSave);
    m_pSavePanel->setFileMode(QFileDialog::AnyFile);
    m_pSavePanel->setLabelText(QFileDialog::FileType, QStringLiteral("保存类型："));
    m_pSavePanel->setNameFilters(m_arrFileExt);
    m_pSavePanel->selectNameFilter(m_arrFileExt.first());
    // Called directly because the signal is connected only below; the default suffix is thus set
    // before the first choice.
    onClickFileExt(m_arrFileExt.first());
    QObject::connect(m_pSavePanel, &QFileDialog::filterSelected, m_pSavePanel,
                     [this](const QString& title) { onClickFileExt(title); });
    // The handler is looked up when the dialog is accepted, so it can be set after construction.
    // It runs inside the dialog's signal and must not delete this object there, as that would
    // destroy both the dialog and the running handler.
    QObject::connect(m_pSavePanel, &QFileDialog::accepted, m_pSavePanel, [this] {
        if (m_panelCompletionHandler)
            m_panelCompletionHandler();
    });
    m_pSavePanel->open(); // no modal loop: the completion answers
}

NSSavePanelEx::~NSSavePanelEx()
{
    // If the parent has already deleted the dialog, the QPointer is null and this does nothing.
    delete m_pSavePanel.data();
}

QString NSSavePanelEx::FileTypeOfTitle(const QString& title)
{
    // For a title with several patterns the last one counts: "Images(*.png *.jpg)" gives "jpg". A
    // title without a "." comes back whole, less any ")".
    return title.section(QLatin1Char('.'), -1).remove(QLatin1Char(')'));
}

void NSSavePanelEx::onClickFileExt(const QString& title)
{
    m_allowedFileType = FileTypeOfTitle(title);
    if (m_pSavePanel)
        m_pSavePanel->setDefaultSuffix(m_allowedFileType);
}

void NSSavePanelEx::SetNameField(const QString& name)
{
    if (m_pSavePanel)
        m_pSavePanel->selectFile(name);
}

QString NSSavePanelEx::GetPath()
{
    // The path is kept in m_strPath, so once read it stays available even if the parent later
    // destroys the dialog.
    if (m_pSavePanel && m_pSavePanel->result() == QDialog::Accepted && !m_pSavePanel->selectedFiles().isEmpty())
        m_strPath = m_pSavePanel->selectedFiles().first();
    return m_strPath;
}
