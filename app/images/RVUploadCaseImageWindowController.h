// SPDX-License-Identifier: GPL-3.0-or-later
// The case-photo upload window: the case's photo slots in three sections, each showing
// the picture the service holds or a placeholder; a click on a slot asks for one
// picture and uploads it at once through RVUploadCaseImageHandle. The slots and their
// filling are CaseImageSlots; these widgets draw them and forward clicks. The script
// bridge sets the view's properties, runs the window modally and reads bizId back.
// GUI thread only.
#pragma once

#include "app/images/CaseImageSlots.h"
#include "app/platform/WorkInFlight.h"

#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QScrollArea;
class QWebEngineProfile;
class QWebEngineView;
class RVPictureLoader;
class RVProgressIndicator;
class RVUploadCaseImageHandle;

// One slot: its title above a rounded square with the picture inside.
class RVUploadCaseImageItem : public QWidget {
    Q_OBJECT
public:
    explicit RVUploadCaseImageItem(QWidget* parent = nullptr);

    // Shows the record: the title, and the picture (the placeholder for an empty slot;
    // none for a record that names a file still loading, which the slot says, or one that
    // cannot be shown, which the slot says too, or that it is too large).
    void setModel(const RVUploadCaseImageItemModel& model, const QImage& picture, bool loading = false,
                  bool tooLarge = false);
    const RVUploadCaseImageItemModel& model() const { return m_model; }
    const QImage& picture() const { return m_picture; }
    bool loading() const { return m_loading; }
    // What the slot says in place of its picture; empty while it shows one, and for an
    // empty slot, which shows its placeholder.
    QString message() const;
    // Lays the title, the square and the picture out for the item's size.
    void updateFrame();

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RVUploadCaseImageItemModel m_model;
    QImage m_picture;
    bool m_loading = false;
    bool m_tooLarge = false;
    QLabel* m_titleLabel;
    QRect m_square;
    QRect m_imageFrame;
};

class RVUploadCaseImageViewController : public QWidget {
    Q_OBJECT
public:
    explicit RVUploadCaseImageViewController(QWidget* parent = nullptr);
    ~RVUploadCaseImageViewController() override;

    // Set by the creator before viewDidLoad.
    QString bizId; // handed back: replaced by the id of a successful upload
    QString urlServerHost;
    QString loadDataUrl;
    QString sourceId;
    QString taskId;
    QString uploadUrl; // not used: uploads go to urlServerHost's address

    // Reads the template, builds the slots and asks for the case's file list.
    void viewDidLoad();
    void loadData();
    // The doctor's click on the slot: panel, overlay, upload.
    void didSelectItem(int section, int position);

    const RVCaseImageSections& listData() const { return m_listData; }
    RVUploadCaseImageItem* item(int section, int position) const;
    QWidget* header(int section) const;
    QWidget* collectionView() const { return m_collectionView; }
    QScrollArea* scrollView() const { return m_scrollView; }
    RVProgressIndicator* indicator() const { return m_indicator; }
    RVUploadCaseImageHandle* uploadHandle() const { return m_uploadHandle; }
    // A web view of its own, made on first use and never placed on screen: a zero frame,
    // a profile of its own (its own scripts), JavaScript on and allowed to open windows,
    // file URLs allowed to reach other file URLs.
    QWebEngineView* webView();
    // True once the file list's reply (or its failure) has been applied.
    bool fileListApplied() const { return m_fileListApplied; }
    // Slot pictures still on their way (a copy from the disk, a download).
    int picturesInFlight() const { return m_picturesInFlight; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadData();
    void reloadItem(int section, int position);
    void relayout();
    // What makes two uploads the same: the case and the slot.
    platform::WorkKey UploadKey(int section, int position) const;
    // The slot's picture now; *loading when it is still on its way, *tooLarge when it is
    // null for its size alone.
    QImage PictureFor(const RVUploadCaseImageItemModel& model, int section, int position, bool* loading,
                      bool* tooLarge);

    RVCaseImageSections m_listData;
    QList<QList<RVUploadCaseImageItem*>> m_items;
    QList<QWidget*> m_headers;
    QScrollArea* m_scrollView;
    QWidget* m_collectionView;
    QPointer<RVProgressIndicator> m_indicator;
    RVUploadCaseImageHandle* m_uploadHandle = nullptr;
    QWebEngineProfile* m_webProfile = nullptr;
    QWebEngineView* m_webView = nullptr;
    RVPictureLoader* m_loader;
    // A photo as it was decoded to be sent.
    struct SentPicture {
        QImage picture;
        bool tooLarge = false; // null for its size alone
    };
    // The pictures uploaded from the slots here.
    QMap<QPair<int, int>, SentPicture> m_uploadedPictures;
    bool m_fileListApplied = false;
    int m_picturesInFlight = 0;
};

class RVUploadCaseImageWindowController : public QWidget {
    Q_OBJECT
public:
    RVUploadCaseImageWindowController();

    // Takes the view (and owns it).
    void setContentViewController(RVUploadCaseImageViewController* controller);
    RVUploadCaseImageViewController* contentViewController() const { return m_controller; }
    // Shows the window application-modal, centred on its screen and no larger than its
    // available area (the slots scroll), until it is closed or Escape is pressed; answers
    // the code (1).
    int runModal();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    RVUploadCaseImageViewController* m_controller = nullptr;
    bool m_inModal = false;
};

// What the bridge does for "RvmPicturesShow": the window with the page's values
// ("emrId", "urlServerHost", "loadDataUrl", "sourceId", "taskId"), run modally;
// answers the view's bizId once it is closed.
QString RunUploadCaseImageWindow(const QJsonObject& values);
