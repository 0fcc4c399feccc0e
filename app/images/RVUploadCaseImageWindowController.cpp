// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVUploadCaseImageWindowController.h"
#include "app/images/CaseImageSlots.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/images/RVPictureLoader.h"
#include "app/images/RVUploadCaseImageHandle.h"
#include "app/platform/Alerts.h"
#include "app/platform/FilePanels.h"
#include "app/platform/OutsideToolTips.h"
#include "app/platform/PlainText.h"
#include "app/platform/WindowCentre.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVJsonValues.h"
#include "app/service/RVNetworkClient.h"
#include "app/shell/widgets/RVProgressIndicator.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace {

constexpr int kInsetTop = 10;
constexpr int kInsetLeft = 10;
constexpr int kInsetBottom = 20;
constexpr int kInteritem = 15;
constexpr int kLineSpacing = 10;

QWidget* MakeHeader(int section, QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, QColor(221, 221, 221));
    header->setPalette(palette);
    auto* stack = new QWidget(header);
    stack->setGeometry(15, 0, 300, 40);
    // The title is centred in the stack; the star stands 3 below the title's top, not
    // centred with it.
    QLabel* title = platform::PlainLabel(caseimageslots::SectionTitle(section), stack);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    const int titleTop = (40 - 20) / 2;
    QLabel* star = platform::PlainLabel(QStringLiteral("*"), stack);
    star->setObjectName(QStringLiteral("star"));
    QFont starFont = star->font();
    starFont.setPixelSize(15);
    star->setFont(starFont);
    star->setStyleSheet(QStringLiteral("color: red;"));
    const bool starred = caseimageslots::SectionStarred(section);
    star->setGeometry(0, titleTop + 3, 8, 15);
    star->setVisible(starred);
    // A hidden star leaves no room in the stack.
    const int titleLeft = starred ? 8 : 0;
    title->setGeometry(titleLeft, titleTop, std::min(title->sizeHint().width(), 300 - titleLeft), 20);
    return header;
}

} // namespace

RVUploadCaseImageItem::RVUploadCaseImageItem(QWidget* parent) : QWidget(parent), m_titleLabel(platform::PlainLabel({}, this))
{
    resize(100, 100);
    QFont font = m_titleLabel->font();
    font.setPixelSize(15);
    m_titleLabel->setFont(font);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    updateFrame();
}

void RVUploadCaseImageItem::setModel(const RVUploadCaseImageItemModel& model, const QImage& picture, bool loading,
                                     bool tooLarge)
{
    m_model = model;
    m_picture = picture;
    m_loading = loading;
    m_tooLarge = tooLarge;
    m_titleLabel->setText(model.title);
    update();
}

QString RVUploadCaseImageItem::message() const
{
    // A slot holding a photo still on its way, or one that cannot be shown, says so: it
    // is not left blank or taken for an empty slot.
    if (!m_picture.isNull() || m_model.fileUrl.isEmpty())
        return {};
    return m_loading    ? QStringLiteral("图片加载中…")
           : m_tooLarge ? platform::PictureTooLargeText()
                        : QStringLiteral("图片无法显示");
}

void RVUploadCaseImageItem::updateFrame()
{
    const int w = width();
    const int h = height();
    m_titleLabel->setGeometry(15, 0, std::max(0, w - 30), std::max(0, h - w));
    m_square = QRect(0, h - w, w, w);
    if (w >= 30)
        m_imageFrame = QRect(15, 15, w - 30, w - 30).translated(m_square.topLeft());
    update();
}

void RVUploadCaseImageItem::resizeEvent(QResizeEvent*)
{
    updateFrame();
}

void RVUploadCaseImageItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void RVUploadCaseImageItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(m_square).adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    p.fillPath(square, Qt::white);
    p.setPen(QPen(QColor(160, 160, 160), 0.5));
    p.drawPath(square);
    if (m_imageFrame.isEmpty())
        return;
    if (m_picture.isNull()) {
        if (const QString said = message(); !said.isEmpty()) {
            p.setPen(QColor(120, 120, 120));
            p.drawText(m_imageFrame, Qt::AlignCenter | Qt::TextWordWrap, said);
        }
        return;
    }
    // Aspect kept, centred in the image frame, clipped to the square.
    p.setClipPath(square);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = m_picture.size().scaled(m_imageFrame.size(), Qt::KeepAspectRatio);
    const QRect target(m_imageFrame.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
    p.drawImage(target, m_picture);
}

RVUploadCaseImageViewController::RVUploadCaseImageViewController(QWidget* parent)
    : QWidget(parent), m_scrollView(new QScrollArea(this)), m_collectionView(new QWidget),
      m_loader(new RVPictureLoader(this))
{
    resize(700, 600);
    m_scrollView->setWidgetResizable(false);
    // Legacy scrollers: both always in sight.
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    QPalette palette = m_scrollView->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.96, 0.96, 0.96));
    m_scrollView->setPalette(palette);
    m_scrollView->viewport()->setPalette(palette);
    m_scrollView->viewport()->setAutoFillBackground(true);
    m_collectionView->setPalette(palette);
    m_collectionView->setAutoFillBackground(true);
    m_scrollView->setWidget(m_collectionView);
    m_indicator = new RVProgressIndicator;
    m_indicator->setContentView(this);
    // The grid follows the visible width, which settles only once the window is laid out.
    m_scrollView->viewport()->installEventFilter(this);
}

bool RVUploadCaseImageViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

RVUploadCaseImageViewController::~RVUploadCaseImageViewController()
{
    // Its list is of use to this window only; its uploads are the case's and go on.
    platform::WorkInFlight::EndOwner(this);
    // The page goes before its profile.
    delete m_webView;
    delete m_webProfile;
    if (m_indicator && !m_indicator->parent())
        delete m_indicator;
}

QWebEngineView* RVUploadCaseImageViewController::webView()
{
    if (m_webView)
        return m_webView;
    m_webView = new QWebEngineView(this);
    m_webProfile = new QWebEngineProfile(this); // off the record, with scripts of its own
    auto* page = new QWebEnginePage(m_webProfile, m_webView);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    m_webView->setPage(page);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    platform::ShowToolTipsAsPlainText(*m_webView); // the page's titles
    m_webView->setGeometry(0, 0, 0, 0);
    m_webView->hide();
    return m_webView;
}

void RVUploadCaseImageViewController::viewDidLoad()
{
    m_listData = caseimageslots::LoadTemplate();
    for (int s = 0; s < m_listData.size(); ++s) {
        m_headers.append(MakeHeader(s, m_collectionView));
        QList<RVUploadCaseImageItem*> row;
        for (int i = 0; i < m_listData[s].size(); ++i) {
            auto* item = new RVUploadCaseImageItem(m_collectionView);
            connect(item, &RVUploadCaseImageItem::clicked, this, [this, s, i] { didSelectItem(s, i); });
            row.append(item);
        }
        m_items.append(row);
    }
    relayout();
    loadData();
}

void RVUploadCaseImageViewController::loadData()
{
    m_uploadHandle = new RVUploadCaseImageHandle(this);
    m_uploadHandle->uploadUrl = caseimageslots::UploadAddress(urlServerHost);
    m_uploadHandle->bizId = bizId;
    QPointer<RVUploadCaseImageViewController> self(this);
    // The list is of use to this window only: it ends with the window, at sign-out, and
    // when the list is asked for again.
    platform::WorkOwners owners;
    owners.objects = {this};
    owners.session = true;
    const auto work = platform::WorkInFlight::Start({QStringLiteral("PhotoList"), bizId, loadDataUrl}, owners,
                                                    platform::WorkBound::PerExchange(),
                                                    platform::SecondStart::EndFirst);
    const auto applied = [self, work] {
        if (work)
            work->finish();
        if (!self)
            return false;
        self->m_fileListApplied = true;
        return true;
    };
    RVNetworkClient::shared().requestWithURL(
        work, loadDataUrl, 1, QJsonObject{{"medicalCaseId", bizId}},
        [self, applied](const QJsonValue& reply) {
            if (!applied())
                return;
            caseimageslots::ApplyFileList(self->m_listData, reply.toObject().value("data"));
            self->reloadData();
        },
        [self, applied](const QString& error) {
            qWarning("%s", qPrintable(error));
            if (applied())
                self->reloadData();
        },
        // The list's address comes from the page: the service's hosts only, else an empty list.
        RVAddressFrom::Named);
    reloadData();
}

QImage RVUploadCaseImageViewController::PictureFor(const RVUploadCaseImageItemModel& model, int section, int position,
                                                   bool* loading, bool* tooLarge)
{
    *loading = false;
    *tooLarge = false;
    const QImage placeholder(caseimageslots::PlaceholderPath(model.placeholderImageName));
    if (model.fileUrl.isEmpty())
        return placeholder;
    // Only the doctor's own upload is shown from the disk: as it was decoded to be sent,
    // turned as its thumbnail was.
    if (model.fileUrl.isLocalFile()) {
        if (!model.uploadedHere)
            return placeholder;
        const SentPicture sent = m_uploadedPictures.value({section, position});
        *tooLarge = sent.tooLarge;
        return sent.picture;
    }
    const QString url = model.fileUrl.toString();
    QPointer<RVUploadCaseImageViewController> self(this);
    const auto shown = [self, section, position, url](const QImage& picture, bool tooLarge) {
        if (!self)
            return;
        --self->m_picturesInFlight;
        RVUploadCaseImageItem* item = self->item(section, position);
        // Only while the slot still shows that address; a photo that cannot be shown says so.
        if (item && self->m_listData[section][position].fileUrl.toString() == url)
            item->setModel(self->m_listData[section][position], picture, false, tooLarge);
    };
    // A copy only on disk is decoded on a worker, the window answering meanwhile; without
    // one the photo is downloaded.
    const auto cached = m_loader->cachedCopy(url, [self, url, shown](const QImage& copy) {
        if (!copy.isNull())
            shown(copy, false);
        else if (self)
            self->m_loader->load(url, RVPictureLoader::Told(shown));
    });
    if (cached)
        return *cached;
    ++m_picturesInFlight;
    // The slot holds a photo still on its way: it says so, not the empty slot's "+".
    *loading = true;
    return {};
}

void RVUploadCaseImageViewController::reloadData()
{
    for (int s = 0; s < m_items.size(); ++s)
        for (int i = 0; i < m_items[s].size(); ++i)
            reloadItem(s, i);
}

void RVUploadCaseImageViewController::reloadItem(int section, int position)
{
    if (RVUploadCaseImageItem* slot = item(section, position)) {
        bool loading = false;
        bool tooLarge = false;
        const QImage picture = PictureFor(m_listData[section][position], section, position, &loading, &tooLarge);
        slot->setModel(m_listData[section][position], picture, loading, tooLarge);
    }
}

RVUploadCaseImageItem* RVUploadCaseImageViewController::item(int section, int position) const
{
    if (section < 0 || section >= m_items.size() || position < 0 || position >= m_items[section].size())
        return nullptr;
    return m_items[section][position];
}

QWidget* RVUploadCaseImageViewController::header(int section) const
{
    return section >= 0 && section < m_headers.size() ? m_headers[section] : nullptr;
}

void RVUploadCaseImageViewController::resizeEvent(QResizeEvent*)
{
    qInfo("frame = (%d, %d, %d, %d)", x(), y(), width(), height());
    m_scrollView->setGeometry(0, 0, width(), height());
    relayout();
}

void RVUploadCaseImageViewController::relayout()
{
    const int width = m_scrollView->viewport()->width();
    const QSizeF itemSize = caseimageslots::ItemSize(width);
    const int w = int(itemSize.width());
    const int h = int(itemSize.height());
    int y = 0;
    for (int s = 0; s < m_items.size(); ++s) {
        m_headers[s]->setGeometry(0, y, width, int(caseimageslots::kHeaderHeight));
        y += int(caseimageslots::kHeaderHeight) + kInsetTop;
        const int count = int(m_items[s].size());
        for (int i = 0; i < count; ++i) {
            const int row = i / 4;
            const int column = i % 4;
            m_items[s][i]->setGeometry(kInsetLeft + column * (w + kInteritem), y + row * (h + kLineSpacing), w, h);
        }
        const int rows = (count + 3) / 4;
        y += rows * h + std::max(0, rows - 1) * kLineSpacing + kInsetBottom;
    }
    m_collectionView->resize(width, std::max(y, 1));
}

platform::WorkKey RVUploadCaseImageViewController::UploadKey(int section, int position) const
{
    // The slot is one file of the case at the service: two uploads into it would race
    // for it, whichever window started them.
    const RVUploadCaseImageItemModel& slot = m_listData[section][position];
    return {QStringLiteral("PhotoUpload"), m_uploadHandle ? m_uploadHandle->bizId : bizId,
            QStringLiteral("%1/%2/%3").arg(slot.fileType).arg(caseimageslots::SortNum(slot, position)).arg(slot.fileName)};
}

void RVUploadCaseImageViewController::didSelectItem(int section, int position)
{
    if (!item(section, position) || !m_uploadHandle)
        return;
    // The slot's upload still runs (a window closed meanwhile may have started it): the
    // click waits for it.
    if (platform::WorkInFlight::Running(UploadKey(section, position))) {
        qInfo("that slot's picture is being uploaded: the click is ignored");
        return;
    }
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::OpenFiles;
    request.filters = QStringList{QStringLiteral("图片 (*.jpg *.bmp *.png *.jpeg)")};
    const auto chosen = platform::RunOpenPanel(window(), request);
    if (!chosen || chosen->isEmpty()) {
        reloadItem(section, position);
        return;
    }
    const QString file = chosen->first();
    const RVUploadCaseImageItemModel slot = m_listData[section][position];
    // The upload is the case's, not the window's: closing the window leaves it to settle
    // and to tell the doctor of a failure; signing out and quitting end it, unheard.
    QPointer<RVUploadCaseImageViewController> self(this);
    QPointer<RVProgressIndicator> busy = m_indicator;
    auto shown = std::make_shared<bool>(true);
    const auto hide = [busy, shown] {
        if (busy && std::exchange(*shown, false))
            busy->hide();
    };
    platform::WorkOwners owners;
    owners.session = true;
    const auto work = platform::WorkInFlight::Start(UploadKey(section, position), owners,
                                                    platform::WorkBound::PerExchange(), platform::SecondStart::Refuse,
                                                    [hide](platform::WorkEnd) { hide(); });
    if (!work)
        return;
    m_indicator->show();
    // The photo as decoded for its upload: the slot shows it once sent, not read again.
    auto shownPicture = std::make_shared<SentPicture>();
    m_uploadHandle->uploadItem(
        work, file, slot.fileName, slot.smallFileName, slot.fileType, caseimageslots::SortNum(slot, position),
        [self, section, position, file, work, hide, shownPicture](qint64 businessId, const QString& resourceFileId,
                                                                  bool ok) {
            if (work->ended())
                return;
            work->finish();
            hide();
            // The doctor hears of a failure also when the window has closed meanwhile.
            if (!ok) {
                QvUtilityObj::showAlertWithMessage(QStringLiteral("上传失败"));
                return;
            }
            // A window closed meanwhile has no slot left to show it, nor an id to hand back.
            if (!self)
                return;
            if (businessId != 0)
                self->bizId = QString::number(businessId);
            RVUploadCaseImageItemModel& model = self->m_listData[section][position];
            model.fileUrl = QUrl::fromLocalFile(file);
            model.uploadedHere = true;
            model.resourceFileId = resourceFileId;
            self->m_uploadedPictures[{section, position}] = std::exchange(*shownPicture, SentPicture());
            self->reloadItem(section, position);
        },
        [shownPicture](const QImage& shown, bool tooLarge) { *shownPicture = {shown, tooLarge}; });
}

RVUploadCaseImageWindowController::RVUploadCaseImageWindowController() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("病例照片"));
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void RVUploadCaseImageWindowController::setContentViewController(RVUploadCaseImageViewController* controller)
{
    m_controller = controller;
    controller->setParent(this);
    controller->move(0, 0);
    resize(controller->size());
    controller->show();
}

int RVUploadCaseImageWindowController::runModal()
{
    platform::CentreOnScreen(this);
    m_inModal = true;
    const int code = platform::RunModal(this);
    m_inModal = false;
    return code;
}

void RVUploadCaseImageWindowController::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The stop goes out after the close, and only while this window's run lasts.
    if (m_inModal)
        QTimer::singleShot(0, this, [this] {
            if (m_inModal)
                platform::StopModal(this, 1);
        });
}

void RVUploadCaseImageWindowController::resizeEvent(QResizeEvent*)
{
    if (m_controller)
        m_controller->resize(size());
}

void RVUploadCaseImageWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString RunUploadCaseImageWindow(const QJsonObject& values)
{
    RVUploadCaseImageWindowController window;
    auto* view = new RVUploadCaseImageViewController;
    view->bizId = rvjson::Text(values.value("emrId")).value_or(QString());
    view->urlServerHost = rvjson::Text(values.value("urlServerHost")).value_or(QString());
    view->loadDataUrl = rvjson::Text(values.value("loadDataUrl")).value_or(QString());
    view->sourceId = rvjson::Text(values.value("sourceId")).value_or(QString());
    view->taskId = rvjson::Text(values.value("taskId")).value_or(QString());
    window.setContentViewController(view);
    view->viewDidLoad();
    window.runModal();
    window.close();
    return view->bizId;
}
