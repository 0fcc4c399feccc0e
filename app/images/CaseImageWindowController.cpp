// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/CaseImageWindowController.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/images/RVPictureLoader.h"
#include "app/platform/WindowCentre.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVNetworkClient.h"

#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

// Shows case photos as a strip of thumbnails beside one large picture that the wheel zooms.
// windowDidLoad builds both scroll areas and sends the list request; its reply fills
// m_arrCaseImages and then adds one view per entry in the same order, so an index in one list
// finds its match in the other. The views report clicks and wheel turns through their delegate
// pointer, and a click sends the big picture through Load, from the cache or the loader. Callbacks
// hold QPointers, since the window or a view may be gone when they run.
QvImageView::QvImageView(QWidget* parent) : QWidget(parent) {}

void QvImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void QvImageView::setHighlight(const QColor& colour)
{
    m_highlight = colour;
    update();
}

void QvImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The highlight is the background, so it shows only where the picture leaves the view
    // uncovered, or over the whole view while there is no picture.
    p.fillRect(rect(), m_highlight);
    if (m_image.isNull())
        return;
    // Scaled while drawing: a zoomed view never holds an enlarged copy.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 400x300 picture in a 180x180 view is fitted to 180x135 and drawn 22 units down, (180 -
    // 135) / 2 in whole numbers.
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), m_image);
}

void QvImageView::mousePressEvent(QMouseEvent* event)
{
    if (delegate)
        delegate->QvImageViewMouseDown(this);
    QWidget::mousePressEvent(event);
}

void QvImageView::wheelEvent(QWheelEvent* event)
{
    // A standard wheel notch reports 120, so one notch gives a delta of 1.0 and finer devices give
    // fractions. Accepting the event keeps it from the enclosing scroll area, which would
    // otherwise scroll while the picture zooms.
    if (delegate && !delegate->QvImageViewScrollWheel(this, event->angleDelta().y() / 120.0)) {
        event->accept();
        return;
    }
    event->ignore(); // the scroll area scrolls
}

CaseImageWindowController::CaseImageWindowController() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("病例照片"));
    resize(1000, 700);
    // Shown by its caller: on a smaller screen the window shrinks and the strip scrolls.
    platform::KeepOnScreenWhenShown(this);
}

void CaseImageWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaseImageWindowController::windowDidLoad()
{
    // The loader is made first and doubles as the mark that the window is built: a second call
    // adds no views and sends no second request.
    if (m_loader)
        return;
    m_loader = new RVPictureLoader(this);
    m_thumbnailScrollView = new QScrollArea(this);
    // The strip and the large view set their own sizes; a resizable scroll area would stretch them
    // to its viewport and undo a zoom.
    m_thumbnailScrollView->setWidgetResizable(false);
    m_thumbnailScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip = new QWidget;
    m_strip->resize(caseimageviewer::StripSize(0).toSize());
    m_thumbnailScrollView->setWidget(m_strip);
    m_originImgScrollView = new QScrollArea(this);
    m_originImgScrollView->setWidgetResizable(false);
    m_origin = new QvImageView;
    m_origin->delegate = this;
    m_originImgScrollView->setWidget(m_origin);
    // Resize events before this point returned early for lack of views, so the layout is run by
    // hand; the event argument is not read, hence null will do.
    resizeEvent(nullptr);
    initData();
}

void CaseImageWindowController::resizeEvent(QResizeEvent*)
{
    if (!m_thumbnailScrollView)
        return;
    // One thumbnail column, a gap and the scroll bar: with a bar 16 wide the strip takes 204,
    // leaving 796 of a 1000 wide window to the large picture.
    const int stripWidth = 180 + 8 + m_thumbnailScrollView->verticalScrollBar()->sizeHint().width();
    m_thumbnailScrollView->setGeometry(0, 0, stripWidth, height());
    m_originImgScrollView->setGeometry(stripWidth, 0, width() - stripWidth, height());
    // Resizing the window therefore also drops the current zoom.
    m_origin->resize(m_originImgScrollView->viewport()->size());
}

void CaseImageWindowController::initData()
{
    QPointer<CaseImageWindowController> self(this);
    // The list is of use to this window only: it ends with the window and at sign-out.
    platform::WorkOwners owners;
    owners.qobjects = {this};
    owners.session = true;
    const QJsonObject parameters = caseimageviewer::RequestParameters(m_param);
    // The window's address is part of the key, so two windows asking with equal parameters do not
    // share one.
    const auto work = platform::WorkInFlight::Start(
        {QStringLiteral("CaseImages"), QString::number(quintptr(this)), QString::fromUtf8(QJsonDocument(parameters).toJson())},
        owners, platform::WorkBound::PerExchange(), platform::SecondStart::EndFirst);
    RVNetworkClient::shared().requestWithURL(
        work, QvUtilityObj::getURLWith(QStringLiteral("RivelaGetImagesUrl")), 1, parameters,
        [self, work](const QJsonValue& reply) {
            // Finished before the window is checked, so the work ends even when the window is
            // gone.
            work->finish();
            if (!self)
                return;
            self->m_replied = true;
            self->m_arrCaseImages = caseimageviewer::PhotosFromReply(reply);
            self->InitThumbnail();
        },
        [self, work](const QString&) {
            if (work)
                work->finish();
            if (!self)
                return;
            // Set on failure too: replied() tells that the request has ended, not that photos
            // came.
            self->m_replied = true;
            QvUtilityObj::showAlertWithMessage(QStringLiteral("获取病例照片失败"));
        },
        RVAddressFrom::Service);
}

void CaseImageWindowController::Load(const QString& url, QvImageView* target)
{
    // A cached picture is shown before Load returns and is never counted as in flight.
    if (const auto cached = RVPictureLoader::Cached(url)) {
        target->setImage(*cached);
        return;
    }
    // Counted before the load starts, so the count is right even if the callback should run at
    // once.
    ++m_picturesInFlight;
    QPointer<QvImageView> view(target);
    QPointer<CaseImageWindowController> self(this);
    m_loader->load(url, [self, view](const QImage& picture) {
        if (self)
            --self->m_picturesInFlight;
        // A null picture leaves the view as it was: after a failed load the large view still shows
        // the previous photo.
        if (view && !picture.isNull())
            view->setImage(picture);
    });
}

void CaseImageWindowController::InitThumbnail()
{
    const int n = int(m_arrCaseImages.size());
    for (int i = 0; i < n; ++i) {
        auto* view = new QvImageView(m_strip);
        view->setGeometry(caseimageviewer::ThumbnailFrame(i).toRect());
        view->delegate = this;
        // A child added to a parent already on screen stays hidden until it is shown explicitly.
        view->show();
        Load(m_arrCaseImages[i].thumbnailImageURL, view);
        m_arrCaseImageView.append(view);
    }
    // The scroll area takes its range from the strip's size, so the strip must grow to hold all n
    // thumbnails.
    m_strip->resize(caseimageviewer::StripSize(n).toSize());
}

void CaseImageWindowController::QvImageViewMouseDown(QvImageView* view)
{
    // The large view shares this delegate; without the return a click on it would count as index 0
    // and load the first photo.
    if (view == m_origin)
        return;
    for (QvImageView* thumbnail : m_arrCaseImageView)
        thumbnail->setHighlight(Qt::white);
    const qsizetype found = m_arrCaseImageView.indexOf(view);
    // A view outside the list falls back to index 0, and the size test below covers an empty list.
    const qsizetype index = found < 0 ? 0 : found;
    ThumbnailSelected(view);
    if (index < m_arrCaseImages.size())
        Load(m_arrCaseImages[index].bigImageURL, m_origin);
    // Choosing a photo ends any zoom: the view goes back to the viewport's size at its top left.
    m_origin->setGeometry(QRect(QPoint(0, 0), m_originImgScrollView->viewport()->size()));
}

void CaseImageWindowController::ThumbnailSelected(QvImageView* view)
{
    if (view)
        view->setHighlight(QColor(0, 0, 255));
}

bool CaseImageWindowController::QvImageViewScrollWheel(QvImageView* view, double delta)
{
    if (view != m_origin)
        return true;
    ScalingOriginImageView(delta);
    return false;
}

void CaseImageWindowController::ScalingOriginImageView(double delta)
{
    // The zoom starts from the view's present geometry, so successive turns multiply. Only the
    // size of the result is used; the position is left to the scroll area.
    const QRectF frame = caseimageviewer::ZoomedFrame(QRectF(m_origin->geometry()), caseimageviewer::ScaleFactor(delta),
                                                      QRectF(m_originImgScrollView->viewport()->rect()));
    m_origin->resize(frame.size().toSize());
}
