// SPDX-License-Identifier: GPL-3.0-or-later
// The plain parts of the photo windows: slot filling, sort numbers and the grid, the
// editor's geometry and picture edits, the viewer's list and zoom.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

#include "app/images/CaseImageSlots.h"
#include "app/images/CaseImageViewerModel.h"
#include "app/images/ImageEditorGeometry.h"
#include "app/platform/UrlPolicy.h"

namespace {

// Builds a small template whose positions the slot tests rely on: [0][0] is kind 1002, [0][1] is
// 1004, [1][0] is 1012, and section 2 repeats kind 1016 three times. Reordering entries here
// shifts the slots those tests check.
RVCaseImageSections Sections()
{
    return caseimageslots::ReadTemplate(R"([
      [{"title": "侧面像", "fileName": "profile", "smallFileName": "profile-s", "fileType": 1002},
       {"title": "正面像", "fileName": "frontal", "smallFileName": "frontal-s", "fileType": 1004, "other": 5}],
      [{"title": "全景片", "fileName": "total", "smallFileName": "total-s", "fileType": 1012}],
      [{"fileType": 1016, "fileName": "o1"}, {"fileType": 1016, "fileName": "o2"}, {"fileType": 1016, "fileName": "o3"}]
    ])");
}

} // namespace

TEST(PhotoSlots, TheApplicationTemplateHasThreeSectionsOfKnownKinds)
{
    // The resource folder of a built tree is set by the test's environment; read the source's.
    QFile file(QStringLiteral(RIVELA_RESOURCES_DIR "/RVCaseImageListTemplate.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const RVCaseImageSections sections = caseimageslots::ReadTemplate(file.readAll());
    // Stops the test here on a wrong count, because the code below indexes sections 0 to 2.
    ASSERT_EQ(sections.size(), 3);
    QList<qint64> kinds;
    for (int i = 0; i < 2; ++i)
        for (const auto& slot : sections[i]) {
            // Kinds from sections 0 and 1 go into one list in template order, so the comparison
            // below checks order across both sections but not where one ends and the other begins.
            kinds.append(slot.fileType);
            EXPECT_FALSE(slot.fileName.isEmpty());
            EXPECT_FALSE(slot.title.isEmpty());
            EXPECT_TRUE(QFile::exists(QStringLiteral(RIVELA_RESOURCES_DIR "/RvmImageUpload/img/") +
                                      slot.placeholderImageName))
                << slot.placeholderImageName.toStdString();
        }
    // The fourteen kinds must run from 1002 to 1015 without a gap, a repeat or a swap. Kind 1016
    // is left to the third section, where all six slots share it.
    EXPECT_EQ(kinds, (QList<qint64>{1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015}));
    ASSERT_EQ(sections[2].size(), 6);
    for (const auto& slot : sections[2])
        EXPECT_EQ(slot.fileType, 1016);
    // Valid JSON with an object at the top and text that is no JSON end the same way, in an empty
    // list, so callers must check for that before indexing.
    EXPECT_TRUE(caseimageslots::ReadTemplate("{\"a\": 1}").isEmpty());
    EXPECT_TRUE(caseimageslots::ReadTemplate("not json").isEmpty());
}

// The list's addresses name pictures on the service: "h" here.
class PhotoSlotsFromTheService : public ::testing::Test {
protected:
    void SetUp() override { platform::SetServiceHosts(QStringLiteral("test"), {QStringLiteral("http://h")}); }
    void TearDown() override { platform::SetServiceHosts(QStringLiteral("test"), {}); }
};

TEST_F(PhotoSlotsFromTheService, FileListFillsSlotsAndSkipsWhatIsMisshapen)
{
    RVCaseImageSections sections = Sections();
    ASSERT_EQ(sections.size(), 3);
    // The copy has to be taken before the calls below, since ApplyFileList changes the sections it
    // is given.
    const RVCaseImageSections untouched = sections;
    // No data, or an empty object: every slot as the template made it.
    caseimageslots::ApplyFileList(sections, QJsonValue());
    caseimageslots::ApplyFileList(sections, QJsonObject());
    EXPECT_EQ(sections[0][0].fileUrl, untouched[0][0].fileUrl);
    EXPECT_EQ(sections[0][1].fileType, 1004);

    // A slot's id sits under its address key plus "Id". The others are paired by position instead:
    // entry n of picOthers goes with entry n of picOthersSortNums. The mix of numbers, text and
    // null shows which forms are accepted.
    const QJsonObject data = QJsonDocument::fromJson(R"({
        "picProfile": "http://h/p.jpg", "picProfileId": 41,
        "picFrontalRepose": 17, "picFrontalReposeId": 9,
        "picXrayTotal": "http://h/x.png", "picXrayTotalId": "52",
        "picOthers": ["http://h/o-a.jpg", "http://h/o-b.jpg", "http://h/o-c.jpg", "http://h/o-d.jpg"],
        "picOthersSortNums": [2, null, 7, "3"]})").object();
    caseimageslots::ApplyFileList(sections, data);
    EXPECT_EQ(sections[0][0].fileUrl, QUrl("http://h/p.jpg"));
    EXPECT_EQ(sections[0][0].bizId, 41);
    // A number where a URL belongs is ignored.
    EXPECT_TRUE(sections[0][1].fileUrl.isEmpty());
    // The list does carry an id of 9 for this slot, but an id is taken together with its address,
    // and that address was refused.
    EXPECT_EQ(sections[0][1].bizId, 0);
    EXPECT_EQ(sections[1][0].fileUrl, QUrl("http://h/x.png"));
    // The id arrived as the text "52" and is read as a number.
    EXPECT_EQ(sections[1][0].bizId, 52);
    // Sort number 2 fills the second slot; null and 7 (no such slot) are skipped.
    EXPECT_TRUE(sections[2][0].fileUrl.isEmpty());
    EXPECT_EQ(sections[2][1].fileUrl, QUrl("http://h/o-a.jpg"));
    // The text "3" counts as sort number 3, so index 2. The address is the fourth, from the same
    // position as its sort number; skipped entries do not shift the pairing.
    EXPECT_EQ(sections[2][2].fileUrl, QUrl("http://h/o-d.jpg"));

    // "picOthers" without sort numbers leaves section 2 alone.
    RVCaseImageSections other = Sections();
    caseimageslots::ApplyFileList(other, QJsonObject{{"picOthers", QJsonArray{"http://h/z.jpg"}}});
    for (const auto& slot : other[2])
        EXPECT_TRUE(slot.fileUrl.isEmpty());
}

// The list names pictures on the service, nothing else: an address anywhere else, the
// doctor's own disk above all, leaves the slot as the template made it, in both kinds
// of section, and the slot's id with it.
TEST_F(PhotoSlotsFromTheService, FileListAddressesOffTheServiceAreRefused)
{
    for (const char* address : {"file:///etc/passwd", "file:///dev/zero", "/home/doctor/face.jpg", "images/p.jpg",
                                "http://elsewhere/p.jpg", "http://h:8080/p.jpg", "ftp://h/p.jpg", "data:image/png,x"}) {
        // Adds the address to any failure message, since all cases share the same assertion lines.
        SCOPED_TRACE(address);
        RVCaseImageSections sections = Sections();
        // The id 41 and the sort number 1 are both usable, so an empty slot and a zero id below
        // can come only from refusing the address.
        caseimageslots::ApplyFileList(sections, QJsonObject{{"picProfile", address},
                                                            {"picProfileId", 41},
                                                            {"picOthers", QJsonArray{address}},
                                                            {"picOthersSortNums", QJsonArray{1}}});
        EXPECT_TRUE(sections[0][0].fileUrl.isEmpty());
        EXPECT_EQ(sections[0][0].bizId, 0);
        EXPECT_TRUE(sections[2][0].fileUrl.isEmpty());
    }
}

// A slot that shows the doctor's upload keeps it when a list asked for earlier arrives;
// the other slots take the list.
TEST_F(PhotoSlotsFromTheService, FileListLeavesASlotUploadedHere)
{
    RVCaseImageSections sections = Sections();
    const QUrl upload = QUrl::fromLocalFile(QStringLiteral("/home/doctor/face.jpg"));
    // Takes one slot filled by its own key and one filled by sort number, because the list reaches
    // them in different ways. Pointers are used so that the loop changes the slots inside sections
    // and not copies.
    for (auto* slot : {&sections[0][0], &sections[2][1]}) {
        slot->fileUrl = upload;
        slot->uploadedHere = true;
        // Differs from the 41 in the list, so an overwritten id would show even if the address
        // were kept.
        slot->bizId = 3;
    }
    // Sort numbers 1 and 2 aim at indexes 0 and 1 of section 2. Index 0 takes its address while
    // index 1, marked as uploaded, does not, so one kept slot must not stop the rest of the list.
    caseimageslots::ApplyFileList(sections, QJsonObject{{"picProfile", "http://h/old.jpg"},
                                                        {"picProfileId", 41},
                                                        {"picFrontalRepose", "http://h/f.jpg"},
                                                        {"picOthers", QJsonArray{"http://h/o1.jpg", "http://h/o2.jpg"}},
                                                        {"picOthersSortNums", QJsonArray{1, 2}}});
    EXPECT_EQ(sections[0][0].fileUrl, upload);
    EXPECT_EQ(sections[0][0].bizId, 3);
    EXPECT_EQ(sections[0][1].fileUrl, QUrl("http://h/f.jpg"));
    EXPECT_EQ(sections[2][0].fileUrl, QUrl("http://h/o1.jpg"));
    EXPECT_EQ(sections[2][1].fileUrl, upload);
    // The template cannot claim a local picture as the doctor's.
    EXPECT_FALSE(caseimageslots::ReadTemplate(R"([[{"fileType": 1002, "uploadedHere": true}]])")[0][0].uploadedHere);
}

TEST(PhotoSlots, SortNumbersAddressesAndSizes)
{
    const RVCaseImageSections sections = Sections();
    // A slot of the repeated kind 1016 is numbered by its index plus one, here 2 + 1 = 3. Slots of
    // the single kinds give 1 whatever their index: the next line passes index 1 and still expects
    // 1, not 2.
    EXPECT_EQ(caseimageslots::SortNum(sections[2][2], 2), 3);
    EXPECT_EQ(caseimageslots::SortNum(sections[0][1], 1), 1);
    EXPECT_EQ(caseimageslots::SortNum(sections[1][0], 0), 1);
    // With no slash, one or two at the end of the host, the result has a single slash before the
    // path.
    for (const QString host : {"http://s", "http://s/", "http://s//"})
        EXPECT_EQ(caseimageslots::UploadAddress(host), "http://s/resourceFile/uploadFile.htm");
    EXPECT_EQ(caseimageslots::ItemSize(465), QSizeF(100, 130));
    EXPECT_EQ(caseimageslots::SectionTitle(1), "X光片");
    EXPECT_TRUE(caseimageslots::SectionStarred(0));
    EXPECT_TRUE(caseimageslots::SectionStarred(1));
    EXPECT_FALSE(caseimageslots::SectionStarred(2));
    // The map leads from a slot's kind to its key in the file list. Its size equals the number of
    // distinct kinds in the application's template: fourteen single ones and 1016.
    EXPECT_EQ(caseimageslots::MapList().size(), 15);
    EXPECT_EQ(caseimageslots::MapList().value(1016), "picOthers");
}

TEST(EditorGeometry, DrawRectangleFitsWithoutEnlarging)
{
    const QSizeF canvas(800, 595);
    struct Case {
        QSizeF picture;
        QRectF expected;
    };
    // The smaller of the two side ratios sets the scale, capped at 1, and the expected rectangles
    // leave equal whole margins on opposite sides. For 2000 x 1000 the scale is 800 / 2000 = 0.4,
    // giving 800 x 400. The 195 left over is odd, so the height becomes 401 and the margins 97
    // each. Likewise 4000 x 3000 comes to about 793 wide and is given 794, with 3 on either side.
    for (const Case& c : {Case{{2000, 1000}, {0, 97, 800, 401}}, Case{{300, 200}, {250, 197, 300, 201}},
                          Case{{1000, 3000}, {301, 0, 198, 595}}, Case{{800, 595}, {0, 0, 800, 595}},
                          Case{{4000, 3000}, {3, 0, 794, 595}}})
        EXPECT_EQ(editorgeometry::ImageDrawRect(c.picture, canvas), c.expected)
            << c.picture.width() << "x" << c.picture.height();
}

TEST(EditorGeometry, DragGivesTheRectangleClampedToTheCanvas)
{
    const QSizeF frame(800, 595);
    // A drag to the left or upwards still gives a positive size: x runs from 50 to 100 and y from
    // 100 to 300.
    EXPECT_EQ(editorgeometry::DraggedRect({100, 100}, {50, 300}, frame), QRectF(50, 100, 50, 200));
    // The end point (900, -20) is first brought to (800, 0), which leaves 700 x 100 measured from
    // the start point.
    EXPECT_EQ(editorgeometry::DraggedRect({100, 100}, {900, -20}, frame), QRectF(100, 0, 700, 100));
    EXPECT_EQ(editorgeometry::DraggedRect({10, 10}, {10, 10}, frame), QRectF(10, 10, 0, 0));
}

TEST(EditorGeometry, TurnsMirrorsAndCrops)
{
    QImage picture(300, 200, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    // Two differently coloured corners are needed to tell a turn from a mirror image; one marked
    // pixel could land in the same place under both.
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(299, 0, Qt::blue);

    const QImage right = editorgeometry::Rotate(picture, 90);
    ASSERT_EQ(right.size(), QSize(200, 300));
    // Clockwise as displayed: the top-left pixel goes to the top right.
    EXPECT_EQ(right.pixelColor(199, 0), QColor(Qt::red));
    EXPECT_EQ(right.pixelColor(199, 299), QColor(Qt::blue));
    const QImage left = editorgeometry::Rotate(picture, -90);
    ASSERT_EQ(left.size(), QSize(200, 300));
    EXPECT_EQ(left.pixelColor(0, 299), QColor(Qt::red));
    // Each side of the turned bounding box is (300 + 200) x 0.7071 = 353.55, which becomes 354.
    EXPECT_EQ(editorgeometry::RotatedSize({300, 200}, 45), QSize(354, 354));
    // A half turn must give back the exact size; a tiny floating-point remainder from the sine of
    // 180 degrees must not add a pixel.
    EXPECT_EQ(editorgeometry::RotatedSize({300, 200}, 180), QSize(300, 200));
    EXPECT_TRUE(editorgeometry::Rotate(QImage(), 90).isNull());

    // False swaps left and right, taking the red corner from (0, 0) to (299, 0); true swaps top
    // and bottom, taking it to (0, 199).
    EXPECT_EQ(editorgeometry::Mirror(picture, false).pixelColor(299, 0), QColor(Qt::red));
    EXPECT_EQ(editorgeometry::Mirror(picture, true).pixelColor(0, 199), QColor(Qt::red));

    // A 2000 x 1000 picture in (0, 97, 800, 401): scale 2.5, counted from the top left.
    QImage big(2000, 1000, QImage::Format_RGB32);
    big.fill(Qt::white);
    // The painter is a temporary, so it is destroyed at the end of this statement and painting has
    // finished before Crop reads the picture.
    QPainter(&big).fillRect(QRect(0, 0, 250, 250), Qt::red);
    // This is the rectangle ImageDrawRect gives for a 2000 x 1000 picture on the 800 x 595 canvas.
    // Crop needs the picture's drawn rectangle to turn canvas coordinates into pixels.
    const QRectF imageRect(0, 97, 800, 401);
    const auto crop = editorgeometry::Crop(big, QRectF(0, 97, 100, 100), imageRect);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->size(), QSize(250, 250));
    EXPECT_EQ(crop->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(crop->pixelColor(249, 249), QColor(Qt::red));
    // Reaching past the picture: only the overlap.
    const auto edge = editorgeometry::Crop(big, QRectF(700, 0, 200, 200), imageRect);
    ASSERT_TRUE(edge);
    // The overlap runs from 700 to 800 across and from 97 to 200 down, so 100 x 103 on the canvas.
    // Times 2.5 that is 250 x 257.5, and the height is rounded to 258.
    EXPECT_EQ(edge->size(), QSize(250, 258));
    // In the black margin, or a click without a drag: refused.
    EXPECT_FALSE(editorgeometry::Crop(big, QRectF(10, 10, 50, 50), imageRect));
    // This point lies inside the drawn picture, so it is the zero size that gets it refused.
    // DraggedRect returns such a rectangle when the mouse has not moved.
    EXPECT_FALSE(editorgeometry::Crop(big, QRectF(100, 100, 0, 0), imageRect));
}

TEST(EditorGeometry, WindowLayout)
{
    const auto layout = editorgeometry::WindowLayout({800, 700}, 800);
    EXPECT_EQ(layout.ok, QRect(304, 653, 96, 32));
    EXPECT_EQ(layout.cancel, QRect(432, 653, 96, 32));
    EXPECT_EQ(layout.toolbar.y(), 600);
    // The canvas ends at 5 + 595 = 600, exactly where the toolbar starts, so the two neither
    // overlap nor leave a gap.
    EXPECT_EQ(layout.canvas, QRect(0, 5, 800, 595));
}

TEST(PhotoViewerModel, PhotosSortedByCodeAndLaidOutInAStrip)
{
    // The entries are out of order, one code is text and one entry is no object, so sorting has to
    // compare codes as numbers and the stray entry has to be dropped. The 257 is 256 + 1, which
    // has its lowest byte set to 1.
    const QJsonValue reply = QJsonDocument::fromJson(R"({"status": 200, "data": [
        {"itemCode": 5, "itemValue": "b5", "itemValueAbbr": "t5", "isDefault": 257},
        {"itemCode": "1", "itemValue": "b1", "itemName": "一", "matchId": 3, "planId": 4},
        "junk",
        {"itemCode": 3, "itemValue": "b3"}]})").object();
    const QList<QvCaseImage> photos = caseimageviewer::PhotosFromReply(reply);
    ASSERT_EQ(photos.size(), 3);
    EXPECT_EQ(photos[0].itemCode, 1);
    EXPECT_EQ(photos[1].itemCode, 3);
    EXPECT_EQ(photos[2].itemCode, 5);
    EXPECT_EQ(photos[0].itemName, "一");
    EXPECT_EQ(photos[0].matchID, 3);
    EXPECT_EQ(photos[0].planID, 4);
    // Only the lowest byte is the flag.
    EXPECT_TRUE(photos[2].isDefault);
    EXPECT_EQ(photos[2].thumbnailImageURL, "t5");
    // Without itemValueAbbr the thumbnail address stays empty; the full picture's address is not
    // put in its place.
    EXPECT_TRUE(photos[1].thumbnailImageURL.isEmpty());
    EXPECT_TRUE(caseimageviewer::PhotosFromReply(QJsonObject{{"data", "x"}}).isEmpty());
    // Read as the service's records are: a number out of range, or text that is no number,
    // gives 0; a fraction where text belongs keeps its digits.
    const QList<QvCaseImage> odd = caseimageviewer::PhotosFromReply(
        QJsonDocument::fromJson(R"({"data": [{"itemCode": 1e300, "itemName": 2.5, "planId": "12x",
                                              "matchId": " 7 ", "isDefault": "1"}]})")
            .object());
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd[0].itemCode, 0);
    EXPECT_EQ(odd[0].itemName, "2.5");
    // The leading 12 of "12x" is not kept: text counts as a number only as a whole, though spaces
    // around it, as in " 7 ", are allowed.
    EXPECT_EQ(odd[0].planID, 0);
    EXPECT_EQ(odd[0].matchID, 7);
    EXPECT_TRUE(odd[0].isDefault);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(caseimageviewer::ThumbnailFrame(i), QRectF(4, 190.0 * i, 180, 180));
    // Frames are 190 apart, 180 for the picture and 10 for the gap. The height of 3 x 190 = 570
    // therefore includes the gap after the last frame, which itself ends at 560.
    EXPECT_EQ(caseimageviewer::StripSize(3), QSizeF(180, 570));

    // The caller's own entries are kept, but the fixed ones win: the sizeType of 9 passed in comes
    // out as 3.
    const QJsonObject parameters = caseimageviewer::RequestParameters(QJsonObject{{"caseId", 7004}, {"sizeType", 9}});
    EXPECT_EQ(parameters.value("sizeType").toInt(), 3);
    EXPECT_EQ(parameters.value("isDynamic").toInt(), 0);
    EXPECT_EQ(parameters.value("itemCode").toInt(), 0);
    EXPECT_EQ(parameters.value("caseId").toInt(), 7004);
    // A missing key also reads as 0 through toInt, so this count is what shows that the fixed
    // entries are really added. No parameters at all is a separate case from an empty object and
    // adds nothing.
    EXPECT_EQ(caseimageviewer::RequestParameters(QJsonObject()).size(), 3);
    EXPECT_TRUE(caseimageviewer::RequestParameters(std::nullopt).isEmpty());
}

TEST(PhotoViewerModel, WheelZoomNeverBelowTheVisibleArea)
{
    const QRectF visible(0, 0, 600, 400);
    EXPECT_DOUBLE_EQ(caseimageviewer::ScaleFactor(1), 1.1);
    EXPECT_DOUBLE_EQ(caseimageviewer::ScaleFactor(-1), 0.9);
    // Zero movement counts as zooming out, since just a positive value enlarges.
    EXPECT_DOUBLE_EQ(caseimageviewer::ScaleFactor(0), 0.9);
    const QRectF bigger = caseimageviewer::ZoomedFrame(visible, 1.1, visible);
    // Compared with a tolerance because 1.1 has no exact binary form.
    EXPECT_NEAR(bigger.width(), 660, 1e-9);
    EXPECT_NEAR(bigger.height(), 440, 1e-9);
    EXPECT_EQ(caseimageviewer::ZoomedFrame(visible, 0.9, visible), visible);
    // Width and height are held to the visible area separately. 1000 x 0.9 = 900 stands, while 420
    // x 0.9 = 378 is raised to 400, so the frame's proportions can change. Its origin stays at (5,
    // 6).
    EXPECT_EQ(caseimageviewer::ZoomedFrame(QRectF(5, 6, 1000, 420), 0.9, visible), QRectF(5, 6, 900, 400));
}
