// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvPatientInfo.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <utility>
#include <vector>

#include "core/geometry/QvStreamIO.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvImage.h"

namespace {

// Stores and restores the texts, plan number, title and image names of a case in one of three
// binary layouts chosen by the version word. ReadForm and WriteForm choose separately: reading
// refuses a word it does not know, while writing falls back to the current layout. Read gathers
// the record in locals and changes members only after the last field has arrived. The image table
// owns its records, and streams carry their keys and names but not the images.
enum class Form
{
    None,
    OldFixed,
    Current,
    Image,
};

constexpr std::size_t kText1Width = 256;
constexpr std::size_t kText2Width = 8;
constexpr std::size_t kText3Width = 32;
constexpr std::size_t kTitleWidth = 32;
constexpr std::size_t kReservedBytes = 3 * 256;

// The families are tested in this order, so a word with several family bits takes
// the first that matches.
Form ReadForm(int version)
{
    if (version & kQvVersionOS)
    {
        // The family bit is part of the number compared, so the limits are whole version words,
        // not offsets within a family.
        if (version <= 1026)
            return Form::OldFixed;
        return version == 1027 ? Form::Image : Form::Current;
    }
    if (version & kQvVersionTSD)
        return version <= 260 ? Form::OldFixed : Form::Image;
    if (version & kQvVersionDM)
        return version <= 2049 ? Form::OldFixed : Form::Current;
    // A scheme word above 8199 falls through to None, which makes Read fail before it touches the
    // stream.
    if ((version & kQvVersionRVS) && version <= 8199)
        return Form::Current;
    return Form::None;
}

Form WriteForm(int version)
{
    if (version & kQvVersionOS)
        return Form::Current;
    // The 0x100 family writes what its reader reads, so that its files round-trip.
    if (version & kQvVersionTSD)
        return version <= 260 ? Form::OldFixed : Form::Image;
    return Form::Current;
}

void WriteField(std::ostream& os, const std::string& text, std::size_t width)
{
    // The buffer has the size of the widest field, so width must not exceed 256. Its zero fill
    // supplies the padding; a longer text is cut, so 10 bytes in an 8-byte field keep the first 8
    // and no terminator.
    char field[kText1Width] = {};
    std::memcpy(field, text.data(), std::min(text.size(), width));
    os.write(field, static_cast<std::streamsize>(width));
}

[[nodiscard]] bool ReadField(std::istream& is, std::string& text, std::size_t width)
{
    char field[kText1Width];
    if (!is.read(field, static_cast<std::streamsize>(width)))
        return false;
    // A field filled to its width has no zero byte, so the search for the end must stop at width.
    text.assign(field, strnlen(field, width));
    return true;
}

// The texts of one record, read before anything of the record changes.
struct Texts
{
    std::string text1;
    std::string text2;
    std::string text3;
    std::int32_t plan = 1;
    std::string title;
};

[[nodiscard]] bool ReadOldFixed(std::istream& is, Texts& t)
{
    if (!ReadField(is, t.text1, kText1Width) || !ReadField(is, t.text2, kText2Width) ||
        !ReadField(is, t.text3, kText3Width) || !qvio::ReadI32(is, t.plan) || !ReadField(is, t.title, kTitleWidth))
        return false;
    // The reserved bytes are read and dropped so that the stream stands after the record: 256 + 8
    // + 32 + 4 + 32 = 332 bytes of fields, plus 768, make 1,100. A stream that ends within them
    // fails the whole read.
    char reserved[kReservedBytes];
    return static_cast<bool>(is.read(reserved, kReservedBytes));
}

[[nodiscard]] bool ReadCurrent(std::istream& is, Texts& t)
{
    // The chain of && fixes the field order and stops at the first field that fails.
    return QvPatientInfo::ReadText(is, t.text1) && QvPatientInfo::ReadText(is, t.text2) &&
           QvPatientInfo::ReadText(is, t.text3) && qvio::ReadI32(is, t.plan) && QvPatientInfo::ReadText(is, t.title);
}

// int32 key, int32 length: the least an image record takes.
constexpr std::uint64_t kMinImageRecord = 8;

} // namespace

// Defined here because deleting the image needs the complete QvImage, which the header only
// declares.
QvPatientImage::~QvPatientImage() { delete m_pImage; }

QvPatientInfo::~QvPatientInfo() { ClearImages(); }

QvPatientInfo& QvPatientInfo::operator=(const QvPatientInfo& other)
{
    // Without this test, assigning a record to itself would delete its own images.
    if (this != &other)
    {
        m_text1 = other.m_text1;
        m_text2 = other.m_text2;
        m_text3 = other.m_text3;
        m_nPlan = other.m_nPlan;
        m_title = other.m_title;
        // The table holds owning raw pointers; copying them would make two records delete the same
        // images.
        ClearImages();
    }
    return *this;
}

bool QvPatientInfo::operator==(const QvPatientInfo& other) const { return m_title == other.m_title; }

void QvPatientInfo::Clear()
{
    m_text1.clear();
    m_text2.clear();
    m_text3.clear();
    m_title.clear();
    m_nPlan = 1;
    ClearImages();
}

void QvPatientInfo::ClearImages()
{
    // The member table is emptied before the first delete, so code run by a destructor cannot find
    // a deleted record in it.
    std::map<int, QvPatientImage*> doomed;
    doomed.swap(m_images);
    for (auto& entry : doomed)
        delete entry.second;
}

std::string QvPatientInfo::GetPlanName() const { return "P" + std::to_string(m_nPlan); }

QvPatientImage* QvPatientInfo::FindImage(int key) const
{
    // A null answer can also mean that the key holds a null record, since SetImage stores what it
    // is given.
    const auto it = m_images.find(key);
    return it == m_images.end() ? nullptr : it->second;
}

void QvPatientInfo::SetImage(int key, QvPatientImage* record)
{
    // A record replaced here is not deleted: whoever replaces it takes it back.
    m_images[key] = record;
}

void QvPatientInfo::WriteText(std::ostream& os, const std::string& text) { qvio::WriteString(os, text); }

bool QvPatientInfo::ReadText(std::istream& is, std::string& text) { return qvio::ReadString(is, text); }

void QvPatientInfo::WriteImageForm(std::ostream& os) const
{
    WriteText(os, m_text1);
    WriteText(os, m_text2);
    WriteText(os, m_text3);
    qvio::WriteI32(os, m_nPlan);
    WriteText(os, m_title);
    qvio::WriteI32(os, static_cast<std::int32_t>(m_images.size()));
    for (const auto& [key, record] : m_images)
    {
        qvio::WriteI32(os, key);
        // A null record still writes its key with an empty name, so the number of entries matches
        // the count written before them. The map puts them in ascending key order.
        WriteText(os, record ? record->m_name : std::string());
    }
}

void QvPatientInfo::Write(std::ostream& os, int version) const
{
    switch (WriteForm(version))
    {
    case Form::OldFixed:
    {
        WriteField(os, m_text1, kText1Width);
        WriteField(os, m_text2, kText2Width);
        WriteField(os, m_text3, kText3Width);
        qvio::WriteI32(os, m_nPlan);
        WriteField(os, m_title, kTitleWidth);
        const char reserved[kReservedBytes] = {};
        os.write(reserved, kReservedBytes);
        break;
    }
    case Form::Image:
        WriteImageForm(os);
        break;
    case Form::Current:
    // WriteForm does not return None; the label only completes the switch.
    case Form::None:
        WriteText(os, m_text1);
        WriteText(os, m_text2);
        WriteText(os, m_text3);
        qvio::WriteI32(os, m_nPlan);
        WriteText(os, m_title);
        break;
    }
}

bool QvPatientInfo::Read(std::istream& is, int version)
{
    const Form form = ReadForm(version);
    if (form == Form::None)
        return false;

    Texts texts;
    std::vector<std::pair<int, std::string>> images;
    if (form == Form::OldFixed)
    {
        if (!ReadOldFixed(is, texts))
            return false;
    }
    else
    {
        if (!ReadCurrent(is, texts))
            return false;
        if (form == Form::Image)
        {
            std::int32_t count = 0;
            // Checked before the resize, so a damaged count cannot demand a huge allocation. At 8
            // bytes or more per record, 100 images need at least 800 bytes.
            if (!qvio::ReadI32(is, count) || !qvio::CountFits(is, count, kMinImageRecord))
            {
                // The count itself may have been read without error, so the stream has to be
                // marked as failed by hand.
                is.setstate(std::ios::failbit);
                return false;
            }
            images.resize(static_cast<std::size_t>(count));
            for (auto& [key, name] : images)
            {
                std::int32_t k = 0;
                if (!qvio::ReadI32(is, k) || !ReadText(is, name))
                    return false;
                key = k;
            }
        }
    }

    m_text1 = std::move(texts.text1);
    m_text2 = std::move(texts.text2);
    m_text3 = std::move(texts.text3);
    m_nPlan = texts.plan;
    m_title = std::move(texts.title);
    // The table is not emptied first, so keys present before the call count as taken too: with 5
    // in the table and 5 and 7 in the stream, only 7 is added.
    for (auto& [key, name] : images)
    {
        // The first record of a key stays; a repeated key is dropped.
        if (m_images.count(key) != 0)
            continue;
        auto* record = new QvPatientImage();
        record->m_name = std::move(name);
        m_images.emplace(key, record);
    }
    return true;
}
