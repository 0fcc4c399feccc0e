// SPDX-License-Identifier: GPL-3.0-or-later
// Side pane 7, the clinical information sheet ("矫治说明"): a scrolled column of titled
// blocks (attachments with their legend, free attachments with the legend picture,
// reductions with their legend, remarks) over the current scheme, gathered once when
// the pane is made. The records come from ClinicalInfoGathering; the charts and the
// table compute their own geometry; this pane stacks them. GUI thread only.
#pragma once

#include "app/shell/panes/QvPane.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <vector>

class ClinicalInfoFDIView;
class ClinicalOtherInfoView;
class QScrollArea;
class QvScheme;
class RVLabel;

// A view that shows a picture stretched over itself (a block title or the legend picture).
class ClinicalImageView : public QWidget {
    Q_OBJECT
public:
    ClinicalImageView(const QString& name, QWidget* parent);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// Where the blocks go in a content view of a width: each block's rectangle in order
// (title, legend, chart, title, chart, white strip, legend picture, title, legend, chart,
// title, table) and the content height, at least the visible height.
struct ClinicalSheetBlocks {
    std::vector<QRect> rects;
    int contentHeight = 0;
};
// heights: the heights of the blocks that follow their content, in order: attachment
// legend, attachment chart, free chart, IPR legend, IPR chart, table.
ClinicalSheetBlocks LayoutClinicalSheet(int width, const std::array<int, 6>& heights, int visibleHeight);

class ClinicalInfoPane : public QvPane {
    Q_OBJECT
public:
    static inline const QColor kBackground{248, 248, 248};
    static const QString kAttachLegend;
    static const QString kIprLegend;

    explicit ClinicalInfoPane(QWidget* parent = nullptr);

    int GetID() const override { return 7; }
    bool IsDummy() const override { return false; }
    bool Initialize() override;
    void OnSizeCallback(const QRect& rect) override { setGeometry(rect); }

    // Gathers the current scheme into the charts and the table (Initialize does it once).
    void InitData();

    QScrollArea* scrollView() const { return m_scrollView; }
    QWidget* conView() const { return m_conView; }
    ClinicalInfoFDIView* attachInfoView() const { return m_attachInfoView; }
    ClinicalInfoFDIView* freeAttachInfoView() const { return m_freeAttachInfoView; }
    ClinicalInfoFDIView* iprInfoView() const { return m_iprInfoView; }
    ClinicalOtherInfoView* otherInfoView() const { return m_otherInfoView; }
    RVLabel* attachInfoTextView() const { return m_attachInfoTextView; }
    RVLabel* iprInfoTextView() const { return m_iprInfoTextView; }
    ClinicalImageView* otherInfoImageView() const { return m_otherInfoImageView; }
    // Lays the blocks out again for the pane's width: the content as wide as the scroll
    // view shows, within its vertical scroll bar.
    void layoutBlocks();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void InitScrollView();
    void InitConView();
    void addConView();
    void InitAttachInfo(QvScheme* scheme);
    void InitFreeAttachInfo(QvScheme* scheme);
    void initIPRInfo(QvScheme* scheme);
    void initOtherInfo(QvScheme* scheme);

    QScrollArea* m_scrollView = nullptr;
    QWidget* m_conView = nullptr;
    ClinicalImageView* m_attachInfoImageView = nullptr;
    RVLabel* m_attachInfoTextView = nullptr;
    ClinicalInfoFDIView* m_attachInfoView = nullptr;
    ClinicalImageView* m_freeAttachInfoImageView = nullptr;
    ClinicalInfoFDIView* m_freeAttachInfoView = nullptr;
    QWidget* m_legendStrip = nullptr;
    ClinicalImageView* m_legendImageView = nullptr;
    ClinicalImageView* m_iprInfoImageView = nullptr;
    RVLabel* m_iprInfoTextView = nullptr;
    ClinicalInfoFDIView* m_iprInfoView = nullptr;
    ClinicalImageView* m_otherInfoImageView = nullptr;
    ClinicalOtherInfoView* m_otherInfoView = nullptr;
    bool m_laying = false;
};
