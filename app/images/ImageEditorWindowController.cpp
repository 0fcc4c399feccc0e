// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/ImageEditorWindowController.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/foundation/StringExtensions.h"
#include "app/images/ImageEditorGeometry.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/FilePanels.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/Folders.h"
#include "app/platform/WindowCentre.h"
#include "app/shell/widgets/QvToolbarView.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace {

// Edits one picture on a canvas and writes the result back over its file. runModal fits the
// window, builds it through windowDidLoad and waits for a code. Tool bar clicks pass through
// toolbarAction to the canvas, where each edit replaces contentImage and recomputes m_imageRect,
// which the next crop relies on. OK, Cancel, Escape and closing during a run meet in
// stopActionWith, which saves for code 0 and ends the run only while m_inModal is set.
constexpr QSize kContentSize(800, 700);

// A picture that is not whole is none: editing and saving it would keep its grey gap.
// It is edited at its own size, however large, since it is saved back over itself.
QImage Picture(const QString& path)
{
    return platform::ReadFullPicture(path, true);
}

void Black(QWidget* widget)
{
    // A plain child widget does not paint its palette's Window colour unless auto fill is on.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
}

} // namespace

ImageEditorContentView::ImageEditorContentView(QWidget* parent) : QWidget(parent)
{
    Black(this);
}

void ImageEditorContentView::setImage(const QImage& image)
{
    contentImage = image;
    // The rectangle must follow each new picture: painting uses it, and cropping scales by it, so
    // an old one would cut the wrong pixels.
    calculateImageDrawRect();
    update();
}

void ImageEditorContentView::calculateImageDrawRect()
{
    // Without a picture the rectangle is empty, and the crop then finds nothing to cut.
    m_imageRect = contentImage.isNull() ? QRectF()
                                        : editorgeometry::ImageDrawRect(QSizeF(contentImage.size()), QSizeF(size()));
}

void ImageEditorContentView::flipImageVertically()
{
    if (!contentImage.isNull())
        setImage(editorgeometry::Mirror(contentImage, true));
}

void ImageEditorContentView::flipImageHorizontally()
{
    if (!contentImage.isNull())
        setImage(editorgeometry::Mirror(contentImage, false));
}

void ImageEditorContentView::rotateImageWithDegrees(double degrees)
{
    if (!contentImage.isNull())
        setImage(editorgeometry::Rotate(contentImage, degrees));
}

bool ImageEditorContentView::cropImage()
{
    const auto cropped = editorgeometry::Crop(contentImage, m_cropRect, m_imageRect);
    if (!cropped)
        return false;
    // The rectangle belonged to the old picture; left in place it would be drawn over the new one
    // and could crop it again. Clearing the mouse state also ends a drag still under way, so later
    // moves are ignored until the next press.
    m_isMouseDown = false;
    m_cropRect = QRectF();
    m_ptMouseDown = QPointF();
    setImage(*cropped);
    return true;
}

void ImageEditorContentView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!contentImage.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Only the drawing is scaled; contentImage keeps its full resolution, and that is what
        // gets saved.
        p.drawImage(m_imageRect, contentImage);
    }
    // A click without a drag leaves an empty rectangle, and no frame is drawn for it.
    if (m_cropRect.width() > 0 && m_cropRect.height() > 0) {
        p.setPen(QPen(QColor(0, 255, 0), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_cropRect);
    }
}

void ImageEditorContentView::resizeEvent(QResizeEvent*)
{
    calculateImageDrawRect();
}

void ImageEditorContentView::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // DraggedRect clamps the moving point but not the press, so a press at a negative position
    // must not start a drag.
    if (at.x() < 0 || at.y() < 0)
        return;
    m_isMouseDown = true;
    m_ptMouseDown = at;
    // A new press drops the previous rectangle, so a plain click clears the selection.
    m_cropRect = QRectF();
    repaint();
}

void ImageEditorContentView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_isMouseDown)
        return;
    m_cropRect = editorgeometry::DraggedRect(m_ptMouseDown, event->position(), QSizeF(size()));
    repaint();
}

void ImageEditorContentView::mouseReleaseEvent(QMouseEvent*)
{
    // Only the drag ends here; the rectangle stays for the crop button to use.
    m_isMouseDown = false;
    repaint();
}

ImageEditorWindowController::ImageEditorWindowController() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("图片编辑"));
    resize(kContentSize);
}

void ImageEditorWindowController::windowDidLoad()
{
    // The canvas marks the window as built, so a repeated call neither doubles the controls nor
    // replaces an edited picture.
    if (m_canvas)
        return;
    m_canvas = new ImageEditorContentView(this);
    m_strip = new QWidget(this);
    Black(m_strip);
    m_toolbar = new QvToolbarView(this);
    Black(m_toolbar);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    connect(m_ok, &QPushButton::clicked, this, [this] { btnOkClicked(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { btnCancelClicked(); });
    initCtrlsPos();
    // The bar centres its buttons in the width it has when they are made.
    QList<QImage> images;
    for (const QString& name : toolImageNames())
        images.append(QImage(platform::PathForResource(name, QStringLiteral("png"))));
    m_toolbar->configureImages(images);
    m_toolbar->setBlock([this](qsizetype index) { toolbarAction(index); });
    // A given picture wins even when null, and the file is then not read. The exchange empties
    // m_picture, so the controller does not keep the original pixels alive after the canvas has
    // moved on to an edited picture.
    m_canvas->setImage(m_pictureGiven ? std::exchange(m_picture, QImage()) : Picture(saveFilename));
}

QStringList ImageEditorWindowController::toolImageNames()
{
    return {QStringLiteral("RightRotate"), QStringLiteral("LeftRotate"), QStringLiteral("HorizonReversal"),
            QStringLiteral("VerticalReversal"), QStringLiteral("Clip")};
}

void ImageEditorWindowController::initCtrlsPos()
{
    // Resize events can arrive before windowDidLoad has made the controls.
    if (!m_canvas)
        return;
    const auto layout = editorgeometry::WindowLayout(size(), width());
    m_strip->setGeometry(layout.strip);
    m_canvas->setGeometry(layout.canvas);
    m_toolbar->setGeometry(layout.toolbar);
    m_ok->setGeometry(layout.ok);
    m_cancel->setGeometry(layout.cancel);
}

void ImageEditorWindowController::resizeEvent(QResizeEvent*)
{
    initCtrlsPos();
}

void ImageEditorWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancelClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

int ImageEditorWindowController::runModal()
{
    // Fitted first: the tool bar centres its buttons in the width it is made with, and the
    // picture area takes what the screen leaves below the bar and the buttons.
    platform::CentreOnScreen(this);
    windowDidLoad();
    // Set only around the run: stopActionWith and closeEvent read it to know whether there is a
    // run to end.
    m_inModal = true;
    const int code = platform::RunModal(this);
    m_inModal = false;
    return code;
}

void ImageEditorWindowController::toolbarAction(qsizetype index)
{
    // The cases follow the order of toolImageNames, so a change to one needs the same change in
    // the other.
    switch (index) {
    case 0:
        m_canvas->rotateImageWithDegrees(90);
        break;
    case 1:
        m_canvas->rotateImageWithDegrees(-90);
        break;
    case 2:
        m_canvas->flipImageHorizontally();
        break;
    case 3:
        m_canvas->flipImageVertically();
        break;
    case 4:
        if (!m_canvas->cropImage())
            QvUtilityObj::showAlertWithMessage(QStringLiteral("请选择正确的裁剪区域"));
        break;
    default:
        break;
    }
}

void ImageEditorWindowController::btnOkClicked()
{
    stopActionWith(0);
}

void ImageEditorWindowController::btnCancelClicked()
{
    stopActionWith(1);
}

void ImageEditorWindowController::stopActionWith(int code)
{
    // The save comes last in the condition, so it runs only for OK with a picture. When it fails
    // the run goes on and the edits stay on the canvas, so the user can try again or cancel.
    if (code == 0 && m_canvas && !m_canvas->getContentImage().isNull() && !saveToJpeg()) {
        QvUtilityObj::showAlertWithMessage(QStringLiteral("保存失败"));
        return;
    }
    // Outside a modal run OK still saves, but no run is ended and the window stays open.
    if (m_inModal)
        platform::StopModal(this, code);
}

const char* ImageEditorWindowController::imageFileTypeWithURL(const QString& path)
{
    return foundation::ImageFileType(path);
}

bool ImageEditorWindowController::saveToJpeg()
{
    if (!m_canvas || m_canvas->getContentImage().isNull() || saveFilename.isEmpty())
        return false;
    const char* type = imageFileTypeWithURL(saveFilename);
    QImage image = m_canvas->getContentImage();
    // PNG keeps its alpha channel; for other types a picture with alpha is first drawn onto an
    // opaque one.
    if (qstrcmp(type, "PNG") != 0 && image.hasAlphaChannel()) {
        // Turned corners are transparent; formats without alpha get them black, as the canvas shows them.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::black);
        // The painter is a temporary and ends with this statement, so painting is finished before
        // flat is handed on.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    // Encoded into memory first, so a failed encoding returns before the file is touched. The 90
    // passed to save is the quality on Qt's scale of 0 to 100.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, type, 90))
        return false;
    return platform::WritePrivateFile(saveFilename, bytes);
}

void ImageEditorWindowController::btnOpenFileClicked()
{
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::OpenFiles;
    request.filters = QStringList{QStringLiteral("图片 (*.jpg *.bmp *.png)")};
    const auto chosen = platform::RunOpenPanel(this, request);
    // Closing goes through closeEvent, so during a modal run a cancelled panel ends it with code
    // 1.
    if (!chosen || chosen->isEmpty()) {
        close();
        return;
    }
    // Decoded on a worker: the decode waits while other decodes hold the budget, and the
    // window keeps its picture and answers meanwhile. Only the last file chosen is shown,
    // and only in the window still open.
    const quint64 round = ++m_openRound;
    // Each choice takes a new round number: if the file of round 1 finishes decoding after round 2
    // has begun, 1 no longer matches m_openRound and its picture is dropped.
    QPointer<ImageEditorWindowController> self(this);
    platform::AsyncGlobal([self, round, path = chosen->first()] {
        const QImage picture = Picture(path);
        // The window pointer and the round are checked back on the GUI thread, where the window is
        // changed and destroyed; the worker only carries them along.
        platform::AsyncOnGui([self, round, picture] {
            if (self && round == self->m_openRound)
                self->m_canvas->setImage(picture);
        });
    });
}

void ImageEditorWindowController::closeEvent(QCloseEvent* event)
{
    // Closing is never refused, and code 1 skips the save, so unsaved edits are dropped.
    event->accept();
    ++m_openRound; // a picture still on its way from the open button is not shown
    // After the run has ended (the caller closing the window) there is nothing to stop.
    if (m_inModal)
        stopActionWith(1);
}
