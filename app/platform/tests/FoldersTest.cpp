// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Alerts.h"
#include "app/platform/FilePanels.h"
#include "app/platform/Folders.h"
#include "testing/QtScreens.h"
#include "testing/QtSmallScreen.h"
#include "testing/QtUnattended.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QGridLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// On success EnsureFolder answers with the path it was given, whether it made the folder or found
// it there; on failure it answers with a null string. The nested path shows that missing parents
// are made too: neither `a` nor `a/b` exists before the first call.
TEST(Folders, EnsureFolderCreatesOnceAndRefusesAFileInTheWay)
{
    QTemporaryDir dir;
    const QString nested = dir.filePath("a/b/Rivela");
    EXPECT_EQ(platform::EnsureFolder(nested), nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(platform::EnsureFolder(nested), nested);

    // A path can't become a folder where a plain file has its name, nor below such a file, since a
    // file can't be a parent. The empty path is refused in the same way, with a null string.
    const QString file = dir.filePath("plain");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(platform::EnsureFolder(file).isNull());
    EXPECT_TRUE(platform::EnsureFolder(file + "/below").isNull());
    EXPECT_TRUE(platform::EnsureFolder({}).isNull());
}

TEST(Folders, SystemFoldersFollowTheEnvironment)
{
    QTemporaryDir dir;
    // The environment belongs to the whole process, so the old values are kept and put back at the
    // end for the tests that run after this one.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
    // canonicalPath() is empty for a folder that doesn't exist, so without this folder the
    // comparison below could hold between two empty strings. Canonical paths are compared because
    // the temporary folder may itself be reached through a symbolic link.
    QDir().mkpath(dir.filePath("tmp"));
    EXPECT_EQ(QDir(platform::TemporaryFolder()).canonicalPath(), QDir(dir.filePath("tmp")).canonicalPath());
    EXPECT_EQ(platform::CachesFolder(), dir.filePath("cache"));
    EXPECT_FALSE(platform::DownloadsFolder().isEmpty());
    EXPECT_FALSE(platform::DocumentsFolder().isEmpty());
    // qgetenv gives a null array for a variable that was not set and an empty one for a variable
    // set to nothing, so isNull() decides between removing the variable and restoring its value.
    oldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTmp);
    oldCache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", oldCache);
}

TEST(Folders, ResourcesAreFoundByNameAndType)
{
    QTemporaryDir dir;
    // A resource may be a folder as well as a file: the lookup joins name and type with a dot, so
    // "Attachment" and "bundle" find this directory just as "Rivela" and "ini" find the file.
    QDir(dir.path()).mkpath("Attachment.bundle");
    QFile ini(dir.filePath("Rivela.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    platform::SetResourceFolder(dir.path());
    EXPECT_EQ(platform::PathForResource("Rivela", "ini"), dir.filePath("Rivela.ini"));
    EXPECT_EQ(platform::PathForResource("Attachment", "bundle"), dir.filePath("Attachment.bundle"));
    EXPECT_TRUE(platform::PathForResource("BKT", "bundle").isNull());
    EXPECT_TRUE(platform::PathForResource("", "ini").isNull());
    // The resource folder outlasts the test, while the temporary one is deleted with `dir`. An
    // empty path brings back the default, whose path ends in "/resources".
    platform::SetResourceFolder({});
    EXPECT_TRUE(platform::ResourceFolder().endsWith("/resources"));
}

TEST(FilePanels, AScriptedResponderAnswersOpenAndSave)
{
    std::vector<platform::FilePanelRequest> seen;
    // The responder stands in for the person at the panel: a list is the files chosen, nullopt is
    // a cancel. Each request is copied into `seen`, so the test can look at what the panel
    // functions passed on.
    platform::SetFilePanelResponder([&](const platform::FilePanelRequest& request) -> std::optional<QStringList> {
        seen.push_back(request);
        if (request.title == "cancel")
            return std::nullopt;
        return QStringList{"/data/a.png", "/data/b.png"};
    });
    platform::FilePanelRequest open;
    open.title = "选择图片";
    open.allowMultiple = true;
    EXPECT_EQ(platform::RunOpenPanel(nullptr, open), (QStringList{"/data/a.png", "/data/b.png"}));
    // The responder still gives two files; with a single choice allowed, the list is cut to its
    // first entry, /data/a.png. The save panel below takes the first entry of the same answer.
    open.allowMultiple = false;
    EXPECT_EQ(platform::RunOpenPanel(nullptr, open), QStringList{"/data/a.png"});
    platform::FilePanelRequest save;
    save.proposedName = "C001_20241230.gif";
    EXPECT_EQ(platform::RunSavePanel(nullptr, save), QString("/data/a.png"));
    // The test set no kind on `save`, yet the responder must see Save, by which it can tell the
    // two sorts of request apart.
    EXPECT_EQ(seen.back().kind, platform::FilePanelRequest::Kind::Save);
    EXPECT_EQ(seen.back().proposedName, "C001_20241230.gif");
    save.title = "cancel";
    EXPECT_FALSE(platform::RunSavePanel(nullptr, save));
    // The responder holds a reference to `seen`, so it has to be taken out before this frame ends.
    platform::SetFilePanelResponder({});
}

// A person at the real panel: once it is on the screen, active and listing its folder,
// `act` runs on it, once. It waits on the panel's own events and its model's signals:
// how soon a panel is activated or its folder read differs from run to run (an alert
// shown before makes activation come sooner), and a choice made before that is not a
// person's.
class PanelPerson final : public QObject {
public:
    // The panel is created inside the call that runs it, so a test has no pointer to it
    // beforehand. The filter on the application object sees the events of every widget in the GUI
    // thread; the person must therefore exist before the panel is run.
    PanelPerson(QString name, std::function<void(QFileDialog&, const QModelIndex&)> act)
        : m_name(std::move(name)), m_act(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    ~PanelPerson() override { qApp->removeEventFilter(this); }
    // Tests must check this after the panel returns: most of their expectations stand inside
    // `act`, and would be passed over in silence if it had not run.
    bool acted() const { return m_acted; }

protected:
    // Binds to the first file dialog that shows or is activated, starts the guard and listens to
    // its model, then queues a Check for each such event of that dialog. It returns false on every
    // path, so the events still reach their receivers.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::WindowActivate)
            return false;
        auto* panel = qobject_cast<QFileDialog*>(watched);
        if (!panel || (m_panel && panel != m_panel))
            return false;
        if (!m_panel) {
            m_panel = panel;
            // A guard against a hang, not a pace: a panel never ready fails the test.
            QTimer::singleShot(qtwait::kHangMs, panel, [panel] {
                ADD_FAILURE() << "the panel was never active with its folder listed";
                panel->reject();
            });
            if (auto* model = panel->findChild<QFileSystemModel*>()) {
                // Queued, so Check runs from the event loop after the model has finished its
                // signal. `act` clicks and may close the panel, which must not happen in the
                // middle of a row insertion.
                connect(model, &QFileSystemModel::directoryLoaded, this, &PanelPerson::Check, Qt::QueuedConnection);
                connect(model, &QAbstractItemModel::rowsInserted, this, &PanelPerson::Check, Qt::QueuedConnection);
            }
        }
        // An event filter runs before the receiver handles the event, so looking at the panel now
        // would be too early; the queued call looks once the event has been delivered.
        QMetaObject::invokeMethod(this, &PanelPerson::Check, Qt::QueuedConnection);
        return false;
    }

private:
    // The row of the named file in the files the panel shows; invalid while not listed.
    QModelIndex Listed() const
    {
        // "listView" is the object name Qt gives this view in its own file dialog, as are
        // "treeView", "fileNameEdit" and "buttonBox" in the tests below. Renamed or absent
        // children would leave the person waiting until the guard fires.
        auto* view = m_panel->findChild<QListView*>(QStringLiteral("listView"));
        if (!view || !view->model())
            return {};
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            // The index belongs to the view's model, which need not be the file system model
            // itself, so callers may use it with the panel's views. Rows are counted under the
            // root index, the folder on show.
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            if (index.data(QFileSystemModel::FileNameRole).toString() == m_name)
                return index;
        }
        return {};
    }
    // Called any number of times, in whatever order the show, the activation and the listing come.
    // Until all conditions hold it just returns, and the next event or model signal tries again.
    void Check()
    {
        if (m_acted || !m_panel || !m_panel->isVisible() || !m_panel->isActiveWindow())
            return;
        const QModelIndex row = Listed();
        if (!row.isValid())
            return;
        // Set before the call, not after: `act` may run events while it clicks or waits, and
        // another queued Check could then arrive and start it a second time.
        m_acted = true;
        m_act(*m_panel, row);
    }

    QString m_name;
    std::function<void(QFileDialog&, const QModelIndex&)> m_act;
    // The panel is destroyed before the person is, as the call that runs it returns first.
    // QPointer turns null then, so a late Check finds no panel instead of a dangling pointer.
    QPointer<QFileDialog> m_panel;
    bool m_acted = false;
    const qtunattended::PanelsOnScreen m_onScreen;
};

// The real panel: its message is shown above the files, and OK on a folder chooses it
// only where folders may be chosen; elsewhere it opens the folder and the panel stays.
// The folder is clicked or its name typed, as a person does, with or without an alert
// just before (in the application alerts come before panels).
TEST(FilePanels, TheMessageShowsAndAFolderIsChosenOnlyWhereAllowed)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("scans");
    ASSERT_TRUE(QDir().mkpath(folder));
    using Kind = platform::FilePanelRequest::Kind;
    enum class Way { Click, Type };
    // `chosen` is the expected result of pressing OK, and it decides two checks: whether an answer
    // comes back, and whether the panel closed. In the fourth row folders are not allowed, so OK
    // on "scans" enters it, the panel is still visible, `stayed` becomes true, and the reject
    // leaves no answer.
    const struct Row {
        Kind kind;
        bool allowFolders;
        Way way;
        bool alertBefore;
        bool chosen;
    } rows[] = {
        {Kind::OpenFiles, true, Way::Click, false, true},
        {Kind::OpenFiles, true, Way::Click, true, true},
        {Kind::OpenFiles, true, Way::Type, true, true},
        {Kind::OpenFiles, false, Way::Click, true, false},
        {Kind::OpenFiles, false, Way::Type, false, false},
        {Kind::Save, true, Way::Click, false, false}, // folders are for open panels
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.kind) << " allowFolders " << row.allowFolders << " typed "
                                        << (row.way == Way::Type) << " after an alert " << row.alertBefore);
        if (row.alertBefore) {
            // The responder answers the message at once, so no box waits for a click. It is taken
            // out again straight after, leaving only the effect of an alert having come first.
            platform::SetAlertResponder([](QMessageBox&) { return 0; });
            platform::ShowMessage(QStringLiteral("上传成功"));
            platform::SetAlertResponder({});
        }
        platform::FilePanelRequest request;
        request.kind = row.kind;
        request.title = "保存文件";
        request.message = "选择文件保存地址";
        request.folder = dir.path();
        request.allowMultiple = true;
        request.allowFolders = row.allowFolders;
        QString message;
        bool stayed = false;
        PanelPerson person("scans", [&](QFileDialog& panel, const QModelIndex& listed) {
            auto* label = panel.findChild<QLabel*>("panelMessage");
            auto* grid = qobject_cast<QGridLayout*>(panel.layout());
            // `top` stays -1 if the label or the grid is missing; `message` then stays empty and
            // the comparison after the run fails. Grid row 0 is what puts the message above the
            // files.
            int top = -1, column, rows, columns;
            if (label && grid)
                grid->getItemPosition(grid->indexOf(label), &top, &column, &rows, &columns);
            if (top == 0)
                message = label->text();
            // True for the first row of the table alone, so one picture is taken for the whole
            // loop.
            if (row.allowFolders && row.kind == Kind::OpenFiles && !row.alertBefore) {
                EXPECT_GT(screens::InkPixels(screens::Save(panel, "file-panel-message")), 500);
            }
            if (row.way == Way::Click) {
                // The view on the screen (details or list) shares the list's selection.
                QAbstractItemView* view = panel.findChild<QTreeView*>("treeView");
                if (!view || !view->isVisible())
                    view = panel.findChild<QListView*>("listView");
                // visualRect() is in viewport coordinates and may lie outside the visible part, so
                // the row is scrolled into view first and the click goes to the viewport, not to
                // the view.
                view->scrollTo(listed);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(listed).center());
            } else {
                auto* name = panel.findChild<QLineEdit*>("fileNameEdit");
                EXPECT_TRUE(name && name->hasFocus()); // the row a person types into
                if (name)
                    name->setText("scans");
            }
            auto* buttons = panel.findChild<QDialogButtonBox*>("buttonBox");
            QPushButton* ok = buttons ? buttons->button(row.kind == Kind::Save ? QDialogButtonBox::Save : QDialogButtonBox::Open)
                                      : nullptr;
            if (!ok || !ok->isEnabled()) {
                ADD_FAILURE() << "no OK to press";
                panel.reject();
                return;
            }
            QTest::mouseClick(ok, Qt::LeftButton);
            // The click is handled before mouseClick returns, so a panel still visible here did
            // not accept. It must be rejected, or the call that runs it would wait on until the
            // guard.
            if (panel.isVisible()) {
                stayed = true;
                panel.reject();
            }
        });
        std::optional<QStringList> answer;
        // A save gives one path and an open gives a list; wrapping the path in a list lets the
        // checks below serve both.
        if (row.kind == Kind::Save) {
            if (const auto path = platform::RunSavePanel(nullptr, request))
                answer = QStringList{*path};
        } else {
            answer = platform::RunOpenPanel(nullptr, request);
        }
        EXPECT_TRUE(person.acted());
        EXPECT_EQ(message, "选择文件保存地址");
        EXPECT_EQ(answer.has_value(), row.chosen);
        EXPECT_EQ(stayed, !row.chosen);
        if (answer) {
            EXPECT_EQ(answer->value(0), folder);
            EXPECT_FALSE(platform::ChosenInPanel(folder)); // a folder vouches for no file in it
        }
    }
}

// In the Chinese interface the real panel's detail view shows a file's size, type and
// date whole ("2026/12/16 05:59", "329 KiB", "纯文本文档"), every column within the panel.
TEST(FilePanels, TheDetailViewShowsItsColumnsWhole)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("说明.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(329 * 1024, 'a')), 329 * 1024);
    file.close();
    // A default-constructed QLocale is a copy of the current default, kept here so that it can be
    // restored after the panel has closed.
    const QLocale interface;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    platform::FilePanelRequest request;
    request.title = QStringLiteral("打开");
    request.folder = dir.path();
    // Starts as a non-empty text, so the final comparison with "" fails unless the person really
    // measured the columns.
    std::string cut = "never looked at";
    PanelPerson person(QStringLiteral("说明.txt"), [&](QFileDialog& panel, const QModelIndex&) {
        panel.setViewMode(QFileDialog::Detail);
        auto* tree = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
        // QTreeView makes sizeHintForColumn protected, while its base class has it public, hence
        // the reference to the base.
        const QAbstractItemView& shown = *tree; // what its columns show needs
        // Describes each fault it finds, so an empty string means that all is shown whole. A
        // column 80 pixels wide whose contents need 95 adds "column 2 80 wide for 95; ". Column 0,
        // the file name, is not measured; a scroll range above zero means the columns together are
        // wider than the view.
        const auto Cut = [&] {
            std::string out;
            for (int c = 1; c < tree->header()->count(); ++c)
                if (tree->header()->sectionSize(c) < shown.sizeHintForColumn(c))
                    out += "column " + std::to_string(c) + " " + std::to_string(tree->header()->sectionSize(c)) +
                           " wide for " + std::to_string(shown.sizeHintForColumn(c)) + "; ";
            if (tree->horizontalScrollBar()->maximum() > 0)
                out += "the columns scroll sideways in " + std::to_string(tree->viewport()->width());
            return out;
        };
        // The layout may settle only after some events, so the wait ends as soon as nothing is
        // cut. Its result is not needed: Cut runs once more, and after a time-out its text tells
        // which column was too narrow.
        qtwait::WaitFor([&] { return Cut().empty(); });
        cut = Cut();
        screens::Save(panel, QStringLiteral("file-panel-columns"));
        panel.reject();
    });
    EXPECT_FALSE(platform::RunOpenPanel(nullptr, request));
    QLocale::setDefault(interface);
    EXPECT_TRUE(person.acted());
    EXPECT_EQ(cut, "");
}

// A save panel reports the type picked in it, and a name typed without a type gets the
// picked filter's when that filter names one.
TEST(FilePanels, ASavePanelReportsThePickedTypeAndEndsABareName)
{
    const QStringList filters{"Rivela (*.RVS)", "Rivela (*.OS)"};
    QString answer, pick;
    QString opened; // the filter selected as the panel opened
    // Takes the request by non-const reference: writing selectedFilter is how the responder
    // reports a type picked in the panel. `answer` and `pick` are captured by reference, so each
    // row changes them without installing a new responder.
    platform::SetFilePanelResponder([&](platform::FilePanelRequest& request) -> std::optional<QStringList> {
        opened = request.selectedFilter;
        if (!pick.isEmpty())
            request.selectedFilter = pick;
        return QStringList{answer};
    });
    // In the second row "/d/case" is typed and "Rivela (*.OS)" picked; the filter names one type,
    // so the path becomes "/d/case.OS". The image filter names two, which leaves "/d/photo"
    // without an ending, and with no filters at all the reported type is empty.
    const struct {
        QStringList filters;
        QString selected, typed, pick, path, chosen;
    } rows[] = {
        {filters, {}, "/d/case", {}, "/d/case.RVS", "Rivela (*.RVS)"},
        {filters, {}, "/d/case", "Rivela (*.OS)", "/d/case.OS", "Rivela (*.OS)"},
        {filters, "Rivela (*.OS)", "/d/case", {}, "/d/case.OS", "Rivela (*.OS)"},
        {filters, {}, "/d/case.bak", "Rivela (*.OS)", "/d/case.bak", "Rivela (*.OS)"}, // a type of its own stays
        {{"*.RVS", "*.OS"}, {}, "/d/case", "*.OS", "/d/case.OS", "*.OS"}, // a bare pattern names its type too
        {{"Images (*.png *.jpg)"}, {}, "/d/photo", {}, "/d/photo", "Images (*.png *.jpg)"},
        {{}, {}, "/d/plain", {}, "/d/plain", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE((r.typed + " " + r.pick).toStdString());
        platform::FilePanelRequest save;
        save.filters = r.filters;
        save.selectedFilter = r.selected;
        answer = r.typed;
        pick = r.pick;
        // A value that no row expects shows that RunSavePanel writes the type even when it is
        // empty, as in the last row.
        QString chosen = "unset";
        EXPECT_EQ(platform::RunSavePanel(nullptr, save, &chosen), r.path);
        EXPECT_EQ(chosen, r.chosen);
        // With no filter asked for, the first of the list must already be selected when the
        // responder is called; value(0) gives an empty string when the list is empty.
        EXPECT_EQ(opened, r.selected.isEmpty() ? r.filters.value(0) : r.selected);
    }
    platform::SetFilePanelResponder({});
}

// The real panel of one type: a name typed with another ending is written with the type
// added, and the panel's question about replacing a file names that file.
TEST(FilePanels, ASavePanelOfOneTypeAsksAboutTheFileItWrites)
{
    QTemporaryDir dir;
    const QString written = dir.filePath("x.RVS.OS");
    // Both passes share one folder, and the file made for the second stays there, so the pass with
    // nothing there has to come first.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "x.RVS.OS exists" : "nothing there");
        if (exists) {
            QFile file(written);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        platform::FilePanelRequest request;
        request.folder = dir.path();
        request.filters = {"*.RVS", "*.OS"};
        request.selectedFilter = "*.OS";
        request.fileTypeLabel = "保存类型：";
        QString question;
        bool typed = false;
        const qtunattended::PanelsOnScreen onScreen;
        QTimer watch; // ends with the test, whatever happens
        // Each tick looks at the topmost modal window: first the panel, then the question the
        // panel puts over itself. `typed` keeps later ticks from typing and accepting again while
        // the panel is still on top.
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                question = box->text();
                // Any message box has to be answered, or the panel would wait behind it; one
                // without a Yes button is accepted instead. The text is read before the box
                // closes.
                box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
            } else if (auto* panel = qobject_cast<QFileDialog*>(modal); panel && !typed) {
                typed = true;
                auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                name->setText("x.RVS");
                // Queued, so this handler returns before accept() opens the question in an event
                // loop of its own; the timer can then tick again and answer it. The call goes by
                // name because accept() is protected in QFileDialog.
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
            }
        });
        watch.start(20);
        QString chosen;
        const auto path = platform::RunSavePanel(nullptr, request, &chosen);
        watch.stop();
        EXPECT_EQ(path.value_or(QString()), written);
        EXPECT_EQ(chosen, "*.OS");
        if (exists) {
            EXPECT_TRUE(question.contains("x.RVS.OS")) << question.toStdString();
        } else {
            EXPECT_TRUE(question.isEmpty()) << question.toStdString();
        }
    }
}

// In the Chinese interface Qt's own panels call a folder a folder in Chinese, as the
// interface's Qt catalogue has it: the open and the save panel made here, and a panel of
// the toolkit's made Qt's own, as the exports make theirs.
TEST(FilePanels, AFolderIsCalledAFolderInTheInterfaceLanguage)
{
    QTranslator catalogue;
    // Looks for qtbase_zh_CN in the folder of Qt's translations. The locale is named outright, so
    // the test does not depend on the language of the machine.
    ASSERT_TRUE(catalogue.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&catalogue);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("扫描")));
    // Open and Save go through the platform's functions; Bare is a QFileDialog made in the test
    // and handed to UseInterfaceLocale. The same person serves all three, as it finds the panel by
    // its events.
    enum class Panel { Open, Save, Bare };
    for (const Panel kind : {Panel::Open, Panel::Save, Panel::Bare}) {
        SCOPED_TRACE(int(kind));
        QString type = QStringLiteral("never looked at");
        PanelPerson person(QStringLiteral("扫描"), [&](QFileDialog& panel, const QModelIndex& listed) {
            panel.setViewMode(QFileDialog::Detail);
            auto* tree = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
            // What the detail view shows in the row's type column.
            type = tree->model()->index(listed.row(), 2, listed.parent()).data().toString();
            screens::Save(panel, QStringLiteral("file-panel-folder-type-%1").arg(int(kind)));
            panel.reject();
        });
        platform::FilePanelRequest request;
        request.folder = dir.path();
        if (kind == Panel::Open) {
            EXPECT_FALSE(platform::RunOpenPanel(nullptr, request));
        } else if (kind == Panel::Save) {
            EXPECT_FALSE(platform::RunSavePanel(nullptr, request));
        } else {
            QFileDialog panel(nullptr, QString(), dir.path());
            platform::UseInterfaceLocale(panel);
            panel.setAcceptMode(QFileDialog::AcceptSave);
            panel.exec();
        }
        EXPECT_TRUE(person.acted());
        EXPECT_EQ(type.toStdString(), "文件夹");
    }
    QCoreApplication::removeTranslator(&catalogue);
}

// On a small screen the real panels stand inside it, every control of theirs whole on it
// and answering a click there: a file chosen by a click and Open, a name typed and Save.
TEST(FilePanelsSmallScreen, EveryControlOfAPanelIsOnTheScreen)
{
    RIVELA_SMALL_SCREEN_OR_SKIP(screen);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        PanelPerson person(QStringLiteral("a.txt"), [&](QFileDialog& panel, const QModelIndex& listed) {
            EXPECT_TRUE(smallscreen::Shown(panel));
            EXPECT_TRUE(smallscreen::FrameInside(panel, *screen));
            // Filled in by the call below. The lower bound of 8 keeps that check from passing on a
            // panel in which hardly any controls were found.
            int controls = 0;
            EXPECT_TRUE(smallscreen::EveryControlOnScreen(panel, *screen, &controls));
            EXPECT_GE(controls, 8);
            smallscreen::Shot(*screen, save ? QStringLiteral("file-panel-save") : QStringLiteral("file-panel-open"));
            auto* buttons = panel.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* ok = buttons ? buttons->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Open) : nullptr;
            if (!ok) {
                ADD_FAILURE() << "no OK";
                panel.reject();
                return;
            }
            if (save) {
                auto* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                smallscreen::ClickAt(*name);
                // Selecting everything first makes the typed name replace whatever the field
                // holds. "b.txt" does not exist in the folder, so no question about replacing a
                // file comes between Save and the answer.
                name->selectAll();
                QTest::keyClicks(name, QStringLiteral("b.txt"));
            } else {
                QAbstractItemView* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
                if (!view || !view->isVisible())
                    view = panel.findChild<QListView*>(QStringLiteral("listView"));
                view->scrollTo(listed);
                smallscreen::ClickAt(*view->viewport(), view->visualRect(listed).center());
            }
            smallscreen::ClickAt(*ok);
            if (panel.isVisible()) {
                ADD_FAILURE() << "OK did not answer";
                panel.reject();
            }
        });
        platform::FilePanelRequest request;
        request.folder = dir.path();
        request.title = save ? QStringLiteral("保存") : QStringLiteral("打开");
        request.message = QStringLiteral("选择文件保存地址");
        // A cancelled panel becomes an empty string in either case, so it fails the comparison
        // below instead of reading an empty optional or list.
        const auto chosen = save ? platform::RunSavePanel(nullptr, request).value_or(QString())
                                 : platform::RunOpenPanel(nullptr, request).value_or(QStringList()).value(0);
        EXPECT_TRUE(person.acted());
        EXPECT_EQ(chosen, dir.filePath(save ? QStringLiteral("b.txt") : QStringLiteral("a.txt")));
    }
}

} // namespace
