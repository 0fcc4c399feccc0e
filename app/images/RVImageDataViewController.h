// SPDX-License-Identifier: GPL-3.0-or-later
// The image-data tab: the case's photos and radiographs as tiles in a list at the right,
// the chosen one in the image view at the left. A measurement handle, when a caller sets
// one, gets every downloaded picture and draws its measures over it.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/images/RVCaseImageListData.h"
#include "app/images/RVScreenageInfoView.h"
#include "app/service/RVFileModel.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "app/shell/window/ShellSubsystems.h"

class QScrollArea;
class RVCepCurveHandle;
class RVMInfoHandle;
class RVPictureLoader;


// One tile of the list: the thumbnail, centred, with a highlight border when chosen.
class RVImageInfoListItem : public QWidget {
    Q_OBJECT
public:
    explicit RVImageInfoListItem(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // Keeps the record and shows its slot's placeholder until the loader brings its
    // picture (the tab itself sets pictures by URL).
    void setModel(const RVFileModel& model, RVPictureLoader& loader);
    const RVFileModel& model() const { return m_model; }
    void showBoarder(bool show);
    bool hasBoarder() const { return m_border; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    RVFileModel m_model;
    bool m_border = false;
};

class RVImageDataViewController : public QObject, public RVScreenageDataViewController, public RVGraphicsDrawDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 160;
    static constexpr int kListWidth = 400;
    // The first row is chosen this long after a list arrives.
    static constexpr int kFirstSelectionMs = 500;

    RVImageDataViewController();
    ~RVImageDataViewController() override;

    QWidget* view() override;
    // The same case again changes nothing; another empties list, picture, overlay and choice
    // and asks for the new case's images.
    void setCaseInfo(std::shared_ptr<RVCaseInfo> caseInfo) override;
    void clear() override;
    // Shows the record's picture: the copy cached in memory at once (one only on disk
    // once decoded on a worker), then the download, under the busy cover only while there
    // is no copy to show (the cover of a row chosen before goes at once); the same picture again leaves the view as it is. A failed download
    // leaves no picture (the measures still held stay where they were drawn).
    void setImageInfo(const RVFileModel* record);
    // Chooses a row; a row past the list chooses row 0. The list is not scrolled.
    void clickAction(int row);
    // Handed on to the image view.
    void drawWithInfo(const QVariant& info) override;

    void setRvmInfoHandle(std::shared_ptr<RVMInfoHandle> handle) { m_rvmInfoHandle = std::move(handle); }
    RVMInfoHandle* rvmInfoHandle() const { return m_rvmInfoHandle.get(); }
    // Made on first request, in the complex pattern.
    RVCepCurveHandle& cepCurveHandle();
    // The measures of the handle's types, over the picture (three empty lists without one).
    void drawMeasureInfo();

    const QList<RVFileModel>& listData() const { return m_listData; }
    const RVFileModel* imageInfo() const { return m_hasImageInfo ? &m_imageInfo : nullptr; }
    int lastRow() const { return m_lastRow; }
    RVScreenageInfoView* contentView() const { return m_contentView; }
    RVImageInfoListItem* tileAt(int row) const;
    QWidget* listView() const { return m_list; }
    RVProgressIndicator* indicator() const { return m_indicator.data(); }
    // Downloads still running (tests).
    int picturesInFlight() const { return m_inFlight; }

signals:
    void listLoaded(int rows);
    void pictureShown(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildView();
    void ReloadTable();
    // Ends the list request and the downloads under way, and takes their indicator away.
    void EndCaseWork();
    // Forgets the chosen record, and the picture, measures and curves shown.
    void ForgetCase();
    // Takes away the busy cover the chosen row put up, if it is still up.
    void Uncover();

    QPointer<QWidget> m_view;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    RVScreenageInfoView* m_contentView = nullptr;
    QPointer<RVProgressIndicator> m_indicator;
    RVPictureLoader* m_loader = nullptr;
    QList<RVImageInfoListItem*> m_tiles;

    std::shared_ptr<RVCaseInfo> m_caseInfo;
    RVFileModel m_imageInfo;
    bool m_hasImageInfo = false;
    RVCaseImageListData m_imageListManager;
    QList<RVFileModel> m_listData;
    int m_lastRow = 0;
    // Bumped by every new case and every new row: a reply of an older one is dropped.
    quint64 m_caseGeneration = 0;
    quint64 m_rowGeneration = 0;
    int m_inFlight = 0;
    // The chosen row's picture is still on its way, under the busy cover.
    bool m_covered = false;

    std::shared_ptr<RVMInfoHandle> m_rvmInfoHandle;
    std::unique_ptr<RVCepCurveHandle> m_cepCurveHandle;
};

// Registers the tab with the shell.
void RegisterImageWithShell();
