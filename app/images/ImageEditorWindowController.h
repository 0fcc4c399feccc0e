// SPDX-License-Identifier: GPL-3.0-or-later
// The picture editor: a modal window in which the doctor turns, mirrors and crops one
// picture file and saves it back over the same file with OK. The geometry is
// ImageEditorGeometry; the canvas draws and takes the crop drag, the controller lays
// the window out, loads and saves. GUI thread only.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPushButton;
class QvToolbarView;

// The canvas: the picture fitted in, and the crop rectangle in green.
class ImageEditorContentView : public QWidget {
    Q_OBJECT
public:
    explicit ImageEditorContentView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& getContentImage() const { return contentImage; }

    // Each replaces the picture and redraws; nothing happens without a picture. The
    // crop rectangle stays.
    void flipImageVertically();
    void flipImageHorizontally();
    void rotateImageWithDegrees(double degrees);
    // False (picture and rectangle unchanged) when the crop rectangle is empty or
    // misses the picture; otherwise the picture becomes the part under it.
    [[nodiscard]] bool cropImage();

    const QRectF& imageRect() const { return m_imageRect; }
    const QRectF& cropRect() const { return m_cropRect; }
    bool isMouseDown() const { return m_isMouseDown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void calculateImageDrawRect();

    QImage contentImage;
    bool m_isMouseDown = false;
    QPointF m_ptMouseDown;
    QRectF m_imageRect;
    QRectF m_cropRect;
};

class ImageEditorWindowController : public QWidget {
    Q_OBJECT
public:
    ImageEditorWindowController();

    void SetSaveFileName(const QString& path) { saveFilename = path; }
    const QString& GetSaveFilename() const { return saveFilename; }
    // The picture of saveFilename, decoded already (off the GUI thread: a large photo
    // takes seconds): the window then reads no file. A null picture gives the empty canvas.
    void SetPicture(const QImage& picture)
    {
        m_picture = picture;
        m_pictureGiven = true;
    }

    // Builds the window and loads the picture of saveFilename (an empty canvas when it
    // cannot be read), or shows the one given.
    void windowDidLoad();
    // Shows the window application-modal, centred on its screen and no larger than its
    // available area (the picture area gives way); 0 after a saved OK (or OK without a
    // picture), 1 after Cancel, Escape or closing.
    int runModal();

    void btnOkClicked();
    void btnCancelClicked();
    // Tool-bar index 0..4: right, left, mirror left to right, top to bottom, crop.
    void toolbarAction(qsizetype index);
    // The tool bar's pictures, in that order.
    static QStringList toolImageNames();
    // OK saves first: a failed save shows "保存失败" and keeps the window (and the old
    // file); otherwise the modal run ends with the code.
    void stopActionWith(int code);
    // Writes the picture over the file (through a temporary file); false without a
    // picture or when the encoding or the write failed, the old file then untouched.
    [[nodiscard]] bool saveToJpeg();
    static const char* imageFileTypeWithURL(const QString& path); // foundation::ImageFileType
    // Another picture from a file panel, shown once decoded on a worker; cancelling the
    // panel closes the editor.
    void btnOpenFileClicked();

    ImageEditorContentView* contentView() const { return m_canvas; }
    QvToolbarView* toolbarView() const { return m_toolbar; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Escape is Cancel.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void initCtrlsPos();

    QString saveFilename;
    QImage m_picture;
    bool m_pictureGiven = false;
    QWidget* m_strip = nullptr;
    ImageEditorContentView* m_canvas = nullptr;
    QvToolbarView* m_toolbar = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_inModal = false;
    quint64 m_openRound = 0; // the open button's last file; raised by a close too
};
