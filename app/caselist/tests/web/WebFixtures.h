// SPDX-License-Identifier: GPL-3.0-or-later
// The web tests' own case lists and page scripts. A test that stops early leaves
// nothing connected to its locals: answers land in state their callbacks own, and
// connections end with a context object on the waiting function's stack.
#pragma once

#include "../CaseListFixtures.h"

#include "app/caselist/RVCaseListWebController.h"
#include "app/images/ImageEditorWindowController.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>
#include <optional>

namespace caselisttest {

// The script's result; none when the page did not answer in time.
inline std::optional<QVariant> RunScript(QWebEnginePage* page, const QString& script,
                                         int milliseconds = qtwait::kHangMs)
{
    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    if (!qtwait::WaitFor([&] { return answer->done; }, milliseconds))
        return std::nullopt;
    return answer->value;
}

// Every picture editor that opens is closed with its OK, as the doctor would, and counted.
class EditorCloser {
public:
    EditorCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* editor = qobject_cast<ImageEditorWindowController*>(w); editor && editor->isVisible()) {
                    ++opened;
                    editor->okButton()->click();
                }
        });
        m_timer.start(100);
    }
    int opened = 0;

private:
    QTimer m_timer;
};

// A case list of its own in a window on screen.
struct CaseList {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<RVCaseListWebController> controller;
};

inline void Show(CaseList& list)
{
    list.window = std::make_unique<QWidget>();
    list.window->resize(900, 600);
    list.controller = std::make_unique<RVCaseListWebController>();
    auto* layout = new QVBoxLayout(list.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list.controller->view());
    list.window->show();
}

// Shows the list and loads the world's portal into it.
inline void Open(CaseList& list, const World& world)
{
    Show(list);
    bool loaded = false;
    QObject waiting; // the connection ends with this function
    QObject::connect(list.controller->page(), &QWebEnginePage::loadFinished, &waiting, [&](bool) { loaded = true; });
    list.controller->setWebUrl(QUrl(world.Domain()));
    ASSERT_TRUE(qtwait::WaitFor([&] { return loaded; }));
}

} // namespace caselisttest
