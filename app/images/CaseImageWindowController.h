// SPDX-License-Identifier: GPL-3.0-or-later
// The case photo viewer: the photos of a case as a strip of thumbnails and the chosen
// one large, zoomed by the wheel. Built but not wired: nothing in the application opens
// it; a caller would create it, hand it the case's request parameters and show it. What
// it shows is CaseImageViewerModel; pictures come through the image tab's loader. GUI
// thread only.
#pragma once

#include "app/images/CaseImageViewerModel.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class QScrollArea;
class RVPictureLoader;

class QvImageView;

class QvImageViewDelegate {
public:
    virtual ~QvImageViewDelegate() = default;
    virtual void QvImageViewMouseDown(QvImageView* view) = 0;
    // False when the event ends there; true lets the view scroll as usual.
    virtual bool QvImageViewScrollWheel(QvImageView* view, double delta) = 0;
};

// A picture drawn proportionally scaled to fit the view (so enlarging the view
// enlarges the drawing), reporting clicks and wheel turns to its delegate.
class QvImageView : public QWidget {
    Q_OBJECT
public:
    explicit QvImageView(QWidget* parent = nullptr);

    QvImageViewDelegate* delegate = nullptr;
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    void setHighlight(const QColor& colour);
    const QColor& highlight() const { return m_highlight; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage m_image;
    QColor m_highlight = Qt::white;
};

class CaseImageWindowController : public QWidget, public QvImageViewDelegate {
    Q_OBJECT
public:
    CaseImageWindowController();

    // The request's parameters (the case service's keys); before windowDidLoad. A window
    // never given any asks without parameters.
    void SetParameter(const QJsonObject& parameters) { m_param = parameters; }
    // Builds the views and sends the one request.
    void windowDidLoad();

    const QList<QvCaseImage>& caseImages() const { return m_arrCaseImages; }
    const QList<QvImageView*>& thumbnailViews() const { return m_arrCaseImageView; }
    QvImageView* originImageView() const { return m_origin; }
    QScrollArea* thumbnailScrollView() const { return m_thumbnailScrollView; }
    QScrollArea* originImgScrollView() const { return m_originImgScrollView; }
    bool replied() const { return m_replied; }
    int picturesInFlight() const { return m_picturesInFlight; }

    void QvImageViewMouseDown(QvImageView* view) override;
    bool QvImageViewScrollWheel(QvImageView* view, double delta) override;
    void ScalingOriginImageView(double delta);
    // Highlights the thumbnail as the chosen one.
    void ThumbnailSelected(QvImageView* view);
    // The picture cache's reports: the loader fills the views itself.
    void taskComplete(const QString&) {}
    void taskFailed(const QString&) {}

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Escape closes the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void initData();
    void InitThumbnail();
    void Load(const QString& url, QvImageView* target);

    QList<QvCaseImage> m_arrCaseImages;
    std::optional<QJsonObject> m_param;
    QList<QvImageView*> m_arrCaseImageView;
    QScrollArea* m_thumbnailScrollView = nullptr;
    QScrollArea* m_originImgScrollView = nullptr;
    QWidget* m_strip = nullptr;
    QvImageView* m_origin = nullptr;
    RVPictureLoader* m_loader = nullptr;
    bool m_replied = false;
    int m_picturesInFlight = 0;
};
