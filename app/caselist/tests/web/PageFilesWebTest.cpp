// SPDX-License-Identifier: GPL-3.0-or-later
// The files written for the page go with the case list that showed it.
#include "WebFixtures.h"

#include "app/caselist/PageText.h"
#include "app/caselist/PictureReplies.h"
#include "app/caselist/RVCaseListWebController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

using namespace caselisttest;

namespace {

// The first argument of each call of the page function, in order.
QList<QJsonObject> Calls(QWebEnginePage* page, const char* name)
{
    const auto text = RunScript(page, QStringLiteral("JSON.stringify(window.rivelaCalls.filter(function(c){return "
                                                     "c.name===%1;}).map(function(c){return c.args[0];}))")
                                          .arg(pagetext::ScriptLiteral(QString::fromLatin1(name))));
    QList<QJsonObject> calls;
    if (text)
        for (const QJsonValue& call : QJsonDocument::fromJson(text->toString().toUtf8()).array())
            calls << call.toObject();
    return calls;
}

} // namespace

// The page picks a photo of the doctor's ("SelectPic": a copy in the cache folder under
// the photo's whole path, and its thumbnail), asks for the copy made small ("GetSmallPic")
// and edits a picture of the service's ("EditPic": the edited picture and its thumbnail).
// Once the list goes (signing out drops it; quitting drops the window that holds it) none
// of the files the page was given is left, nor the folders made for the copy, which name
// where the doctor keeps the patient's photos; the doctor's photo stays.
TEST(PageFilesWeb, WhatThePageWasGivenGoesWithItsList)
{
    EditorCloser editors;
    World world;
    ASSERT_TRUE(QDir().mkpath(world.caseDir + "/images"));
    ASSERT_TRUE(TestPicture(40, 30).save(world.caseDir + "/images/edit.png"));
    const QString photo = world.root.filePath(QStringLiteral("患者/张三/正面.png"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(photo).absolutePath()));
    ASSERT_TRUE(TestPicture(64, 48).save(photo));
    CaseList list;
    Open(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    QWebEnginePage* page = list.controller->page();

    QStringList given;
    world.panelAnswers << QStringList{photo};
    page->runJavaScript(QStringLiteral("mainCommand('/rivela/SelectPic', {multiFile: 'N', tag: 'pick'})"));
    ASSERT_TRUE(qtwait::WaitFor([&] { return Calls(page, "LoadPicture").size() == 1; })) << "waiting for the pick";
    const QJsonObject picked = Calls(page, "LoadPicture").front();
    const QString copy = picked.value("FilePath").toString();
    ASSERT_TRUE(copy.endsWith(photo)) << copy.toStdString();
    given << copy << picked.value("Thumbnail").toObject().value("picPath").toString();

    const auto small = RunScript(
        page, QStringLiteral("prompt(JSON.stringify({path: '/rivela/GetSmallPic', value: {picPath: %1, isCompress: 'Y'}}), '')")
                  .arg(pagetext::ScriptLiteral(copy)));
    ASSERT_TRUE(small);
    const QJsonObject data = QJsonDocument::fromJson(small->toString().toUtf8()).object().value("data").toObject();
    given << data.value("compress").toObject().value("picPath").toString()
          << pictures::PageFilePath(u"GetSmallPic", copy, QStringLiteral("-small"), QStringLiteral("jpg"));

    page->runJavaScript(QStringLiteral("mainCommand('/rivela/EditPic', {picPath: domain + '/images/edit.png', tag: 'edit'})"));
    ASSERT_TRUE(qtwait::WaitFor([&] { return Calls(page, "EditPicCallBack").size() == 1; })) << "waiting for the edit";
    const QJsonObject edited = Calls(page, "EditPicCallBack").front();
    ASSERT_EQ(edited.value("status").toString(), "200");
    given << edited.value("filePath").toString() << edited.value("Thumbnail").toObject().value("picPath").toString();

    for (const QString& file : given)
        ASSERT_TRUE(QFileInfo(file).isFile()) << "given to the page: " << file.toStdString();
    ASSERT_TRUE(platform::WaitForGlobal(std::chrono::minutes(2))) << "waiting for the commands' workers";

    list.controller->view()->setParent(nullptr);
    list.controller.reset();
    list.window.reset();
    for (const QString& file : given)
        EXPECT_FALSE(QFileInfo::exists(file)) << "left after the list went: " << file.toStdString();
    const QString cache = QvUtilityObj::getAppCacheFolder();
    EXPECT_FALSE(QFileInfo::exists(cache + world.root.path())) << "the folders made for the copy";
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_TRUE(QFileInfo(photo).isFile()) << "the doctor's photo";
}
