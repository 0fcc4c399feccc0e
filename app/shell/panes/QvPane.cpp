// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/panes/QvPane.h"

#include "app/shell/widgets/XibManager.h"

#include <map>

namespace {

std::map<int, QvPane::Maker>& Makers()
{
    // Built on the first call, so makers can be registered even during the static initialisation
    // of other files.
    static std::map<int, QvPane::Maker> makers;
    return makers;
}

std::function<QWidget*()>& ViewProvider()
{
    static std::function<QWidget*()> provider;
    return provider;
}

struct IconRow {
    int id;
    const char* icon;
    const char* tooltip;
};

// Looked up by id when a pane is made; ids 3 and 4 have no row and get no icon from this table.
constexpr IconRow kIcons[] = {
    {6, "model_measure", "模型测量"},           {7, "clinical_info", "矫治说明"},
    {8, "right_bar_stepinfo", "分步信息"},      {9, "right_bar_target", "目标位模拟"},
    {10, "bracket", "托槽定位"},                {11, "right_bar_approvescheme", "审核分步"},
};

} // namespace

QvPane::QvPane(QWidget* parent) : QWidget(parent) {}

QvPane::~QvPane()
{
    clearUndoData();
}

std::vector<std::pair<int, IconItem>> QvPane::PaneIconItems()
{
    std::vector<std::pair<int, IconItem>> items;
    for (const IconRow& row : kIcons)
        items.emplace_back(row.id, IconItem::iconItemWithIconName(QString::fromUtf8(row.icon), QString::fromUtf8(row.tooltip)));
    return items;
}

void QvPane::RegisterPaneClass(int id, Maker maker)
{
    // Registering an id again replaces its earlier maker.
    Makers()[id] = std::move(maker);
}

void QvPane::UnregisterAllPaneClasses()
{
    Makers().clear();
}

QvPane* QvPane::CreatePaneWithID(int id)
{
    QvPane* pane = nullptr;
    // Id 4 comes from the loader and does not consult the makers, so one registered for it is not
    // used here.
    if (id == 4) {
        pane = XibManager::shared().objectFromClass<SectionPane>();
    } else if (id == 3 || (id >= 6 && id <= 11)) {
        const auto it = Makers().find(id);
        // An id without a maker, or with an empty one, leaves the pane null, just like an id
        // outside these ranges.
        if (it != Makers().end() && it->second)
            pane = it->second();
    }
    if (!pane)
        return nullptr;
    for (const auto& [rowId, icon] : PaneIconItems())
        if (rowId == id)
            pane->setIconItem(icon);
    // Icon and id are set first, so both are in place when Initialize runs.
    pane->m_id = id;
    pane->Initialize();
    return pane;
}

void QvPane::SetActiveViewProvider(std::function<QWidget*()> provider)
{
    ViewProvider() = std::move(provider);
}

void QvPane::InvalidateView()
{
    // Calling an empty std::function throws, so nothing is done until a provider has been set.
    if (!ViewProvider())
        return;
    if (QWidget* view = ViewProvider()())
        view->repaint();
}
