// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVImageDataViewController.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "app/images/CaseImageSlots.h"
#include "app/images/RVPictureLoader.h"
#include "app/images/RVScreenageInfoView.h"
#include "app/platform/Dispatch.h"
#include "app/platform/PictureBytes.h"
#include "app/service/RVCaseInfo.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "core/measure/RVCepCurveHandle.h"
#include "core/measure/RVMInfoHandle.h"

namespace {
const QColor kListBackground(245, 245, 245); // white 0.96
const QColor kBorder(0, 122, 255);           // the system blue

// The tile's picture: the cached copy, then the download, each while still holds. A
// disk copy decoded after the download came is not shown over it.
void LoadTile(RVImageInfoListItem* tile, RVPictureLoader& loader, const QString& url,
              std::function<bool(const RVImageInfoListItem&)> still)
{
    QPointer<RVImageInfoListItem> guard(tile);
    const auto current = [guard, still = std::move(still)] { return guard && still(*guard); };
    auto downloaded = std::make_shared<bool>(false);
    const auto copy = loader.cachedCopy(url, [guard, current, downloaded](const QImage& picture) {
        if (current() && !*downloaded && !picture.isNull())
            guard->setPicture(picture);
    });
    if (copy)
        tile->setPicture(*copy);
    loader.load(url, [guard, current, downloaded](const QImage& picture) {
        if (current() && !picture.isNull()) {
            *downloaded = true;
            guard->setPicture(picture);
        }
    });
}
} // namespace

RVImageInfoListItem::RVImageInfoListItem(QWidget* parent) : QWidget(parent)
{
    // The list takes the clicks, so that a click below the last tile is seen too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RVImageInfoListItem::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void RVImageInfoListItem::setModel(const RVFileModel& model, RVPictureLoader& loader)
{
    m_model = model;
    const QString placeholder = caseimageslots::PlaceholderPath(model.placeholderImageName);
    setPicture(placeholder.isEmpty() ? QImage() : QImage(placeholder));
    LoadTile(this, loader, model.fileUrl,
             [url = model.fileUrl](const RVImageInfoListItem& tile) { return tile.model().fileUrl == url; });
}

void RVImageInfoListItem::showBoarder(bool show)
{
    m_border = show;
    update();
}

void RVImageInfoListItem::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Centred at its own size; a thumbnail larger than the tile is scaled down to fit.
    QSize size = m_picture.size();
    if (size.width() > width() || size.height() > height())
        size.scale(this->size() - QSize(4, 4), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, m_picture);
    if (m_border) {
        painter.setPen(QPen(kBorder, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(target).adjusted(1.0, 1.0, -1.0, -1.0));
    }
}

RVImageDataViewController::RVImageDataViewController() : m_loader(new RVPictureLoader(this)) {}

RVImageDataViewController::~RVImageDataViewController()
{
    qDebug("RVScreenageDataViewController");
    // The list and its viewport report to this controller until they are gone.
    if (m_scroll)
        m_scroll->viewport()->removeEventFilter(this);
    if (m_list)
        m_list->removeEventFilter(this);
    delete m_view.data();
}

QWidget* RVImageDataViewController::view()
{
    if (!m_view)
        BuildView();
    return m_view;
}

void RVImageDataViewController::BuildView()
{
    m_view = new QWidget;
    auto* layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_contentView = new RVScreenageInfoView(m_view);
    layout->addWidget(m_contentView, 1);
    m_scroll = new QScrollArea(m_view);
    m_scroll->setFixedWidth(kListWidth);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Legacy scrollers: both always in sight, as on a desktop without overlay scrollers.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = m_scroll->palette();
    palette.setColor(QPalette::Window, kListBackground);
    m_scroll->setPalette(palette);
    m_scroll->setAutoFillBackground(true);
    m_list = new QWidget;
    m_list->setAutoFillBackground(true);
    m_list->setPalette(palette);
    m_list->installEventFilter(this);
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll);
    ReloadTable();
}

void RVImageDataViewController::ReloadTable()
{
    if (!m_list)
        return;
    qDeleteAll(m_tiles);
    m_tiles.clear();
    const int width = m_scroll->viewport()->width();
    m_list->resize(width, std::max<int>(m_scroll->viewport()->height(), kRowHeight * int(m_listData.size())));
    for (int row = 0; row < m_listData.size(); ++row) {
        auto* tile = new RVImageInfoListItem(m_list);
        tile->setGeometry(0, row * kRowHeight, width, kRowHeight);
        tile->show();
        m_tiles.append(tile);
        LoadTile(tile, *m_loader, m_listData[row].smallFileUrl, [](const RVImageInfoListItem&) { return true; });
    }
}

bool RVImageDataViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int row = static_cast<int>(mouse->position().y()) / kRowHeight;
        clickAction(row < m_listData.size() ? row : 0);
        return true;
    }
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        const int width = m_scroll->viewport()->width();
        m_list->resize(width, std::max<int>(m_scroll->viewport()->height(), kRowHeight * int(m_listData.size())));
        for (int row = 0; row < m_tiles.size(); ++row)
            m_tiles[row]->setGeometry(0, row * kRowHeight, width, kRowHeight);
    }
    return QObject::eventFilter(watched, event);
}

RVImageInfoListItem* RVImageDataViewController::tileAt(int row) const
{
    return row >= 0 && row < m_tiles.size() ? m_tiles[row] : nullptr;
}

void RVImageDataViewController::setCaseInfo(std::shared_ptr<RVCaseInfo> caseInfo)
{
    if (caseInfo == m_caseInfo)
        return;
    view();
    ++m_caseGeneration;
    ++m_rowGeneration;
    m_listData.clear();
    m_caseInfo = std::move(caseInfo);
    EndCaseWork();
    ForgetCase();
    ReloadTable();
    if (!m_caseInfo)
        return;
    m_imageListManager.params = RVCaseImageListData::ParametersFor(m_caseInfo->caseId, RVCaseInfo::imageFileTypes());
    QPointer<RVImageDataViewController> self(this);
    const quint64 generation = m_caseGeneration;
    m_imageListManager.loadDataWithCompletion([self, generation](const QList<RVFileModel>& records) {
        if (!self || generation != self->m_caseGeneration)
            return; // a reply for a case no longer shown
        self->m_imageListManager.imageInfos = records;
        self->m_listData = records;
        self->ReloadTable();
        emit self->listLoaded(int(records.size()));
        if (records.isEmpty())
            return;
        platform::CallLater(self, std::chrono::milliseconds(kFirstSelectionMs), [self, generation] {
            if (self && generation == self->m_caseGeneration)
                self->clickAction(0);
        });
    });
}

void RVImageDataViewController::EndCaseWork()
{
    // What the last case asked for ends with it: its list, its downloads, and the busy
    // indicator they showed, which a stalled picture would otherwise keep over the next
    // case's until it timed out.
    m_imageListManager.cancel();
    m_loader->cancelAll();
    m_inFlight = 0;
    m_covered = false;
    delete m_indicator.data();
}

void RVImageDataViewController::Uncover()
{
    if (std::exchange(m_covered, false) && m_indicator)
        m_indicator->hide();
}

void RVImageDataViewController::ForgetCase()
{
    m_hasImageInfo = false;
    m_imageInfo = RVFileModel();
    if (!m_contentView)
        return;
    // The picture goes but its frame stays, and so would measures held over it: a case's
    // picture and measures must not stand beside another case's list, or none.
    m_contentView->setImage(QImage());
    m_contentView->drawMeasureInfoWithLines({}, {}, {});
    m_contentView->drawMeasureInfoWithCurvePoints({});
    m_contentView->drawMeasureInfoWithCurveCtrlPoints({});
}

void RVImageDataViewController::clear()
{
    ++m_caseGeneration;
    ++m_rowGeneration;
    m_listData.clear();
    // Taken off the picture and gone with the downloads: the tab is closing.
    EndCaseWork();
    ForgetCase();
    ReloadTable();
}

void RVImageDataViewController::drawWithInfo(const QVariant& info)
{
    if (m_contentView)
        m_contentView->drawWithInfo(info);
}

void RVImageDataViewController::clickAction(int row)
{
    if (row < 0 || row >= m_listData.size())
        row = 0;
    if (RVImageInfoListItem* last = tileAt(m_lastRow))
        last->showBoarder(false);
    // The list stays where the user scrolled it, also when the chosen tile lies outside.
    if (RVImageInfoListItem* tile = tileAt(row))
        tile->showBoarder(true);
    m_lastRow = row;
    if (row < m_listData.size())
        setImageInfo(&m_listData[row]);
}

void RVImageDataViewController::setImageInfo(const RVFileModel* record)
{
    view();
    ++m_rowGeneration;
    // The cover is the shown row's: the row chosen before may still be loading under it.
    Uncover();
    if (!record) {
        m_hasImageInfo = false;
        return;
    }
    m_imageInfo = *record;
    m_hasImageInfo = true;
    // The overlay belongs to the picture it was drawn on.
    m_contentView->drawMeasureInfoWithLines({}, {}, {});
    const QString key = record->fileUrl;
    QPointer<RVImageDataViewController> self(this);
    const quint64 generation = m_rowGeneration;
    // A copy only on disk is decoded on a worker, the tab answering meanwhile, and shown
    // while its row is still the chosen one and nothing else shows for it yet (the
    // download has not come).
    const std::optional<QImage> cached = m_loader->cachedCopy(key, [self, generation](const QImage& copy) {
        if (self && generation == self->m_rowGeneration && self->m_covered && !copy.isNull()) {
            self->Uncover();
            self->m_contentView->setImage(copy);
        }
    });
    if (cached)
        m_contentView->setImage(*cached);
    if (!m_indicator) {
        m_indicator = new RVProgressIndicator;
        m_indicator->setContentView(m_contentView);
    }
    // The busy cover stands over the view only while it has nothing to show: a picture
    // shown from the cache stays clear, to be looked at, while it is fetched again.
    if (!cached) {
        m_indicator->show();
        m_covered = true;
    }
    ++m_inFlight;
    const quint64 fileType = record->fileType;
    m_loader->load(key, RVPictureLoader::Told([self, generation, fileType](const QImage& picture, bool tooLarge) {
        if (!self)
            return;
        --self->m_inFlight;
        // Another row or case was chosen meanwhile: it took this row's cover away, and
        // its own cover, if any, stays until its own picture comes.
        if (generation != self->m_rowGeneration)
            return;
        // Still covered: no copy from the cache was shown.
        const bool covered = self->m_covered;
        self->Uncover();
        // The same picture as the cache's leaves the view as the doctor has it meanwhile
        // (zoomed, moved, turned). A failed download takes the picture away, a copy shown
        // from the cache included; the doctor is told there is a picture that cannot be
        // shown, not left with a blank.
        const QImage& showing = self->m_contentView->image();
        const bool same = !covered && !picture.isNull() && picture.size() == showing.size() &&
                          picture.format() == showing.format() && picture == showing;
        if (!same)
            self->m_contentView->setImage(picture);
        if (picture.isNull())
            self->m_contentView->setMessage(tooLarge ? platform::PictureTooLargeText() : QStringLiteral("图片无法显示"));
        if (!picture.isNull() && self->m_rvmInfoHandle) {
            const RVImageInfo info{double(picture.width()), double(picture.height()), picture.width(),
                                   picture.height(), picture.depth()};
            self->m_rvmInfoHandle->setImageType(static_cast<unsigned>(fileType), info);
        }
        emit self->pictureShown(!picture.isNull());
    }));
}

RVCepCurveHandle& RVImageDataViewController::cepCurveHandle()
{
    if (!m_cepCurveHandle) {
        m_cepCurveHandle = std::make_unique<RVCepCurveHandle>();
        m_cepCurveHandle->setComplexPattern(true);
    }
    return *m_cepCurveHandle;
}

void RVImageDataViewController::drawMeasureInfo()
{
    std::vector<RVImageMeasureLine> lines;
    std::vector<RVImageMeasurePoint> points;
    std::vector<RVImageMeasureText> texts;
    if (m_rvmInfoHandle) {
        for (const unsigned type : m_rvmInfoHandle->measureTypes()) {
            for (RVImageMeasureLine& l : m_rvmInfoHandle->lineWithType(int(type)))
                lines.push_back(std::move(l));
            for (RVImageMeasurePoint& p : m_rvmInfoHandle->pointWithType(int(type)))
                points.push_back(std::move(p));
            for (RVImageMeasureText& t : m_rvmInfoHandle->textWithType(int(type)))
                texts.push_back(std::move(t));
        }
    }
    view();
    m_contentView->drawMeasureInfoWithLines(std::move(lines), std::move(points), std::move(texts));
}

void RegisterImageWithShell()
{
    ShellSubsystems::RegisterImage({[] { return std::make_unique<RVImageDataViewController>(); }});
}
