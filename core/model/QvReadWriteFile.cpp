// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/QvReadWriteFile.h"

#include <cstring>
#include <fstream>
#include <locale>
#include <memory>
#include <ostream>
#include <streambuf>

#include "core/geometry/QvStreamIO.h"
#include "core/model/QvFileBodyLinks.h"
#include "core/model/QvFileVersion.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReplaceFile.h"
#include "core/model/QvToothBase.h"

namespace {

// Reads and writes case data files, which start with a header line for type and version, followed
// by a body. Writers pass a body callback to WriteDataFile, which sends header and body through a
// buffer into a replacing file and commits at the end. Readers take the version from the header
// through InputFile, then hand the open stream to the model or to a link. Those links serve
// schemes, measures and design objects; they are fetched anew in each call and may be null.
// Depending on the file type, the outcome is a code below, a bool or a new object.
constexpr int kCodeRead = 0;
// Also the answer for a file that cannot be opened, not just for a body that fails.
constexpr int kCodeBad = 1;
// The form is recognised but not read: version 0x401, or the old binary form with its older kind
// byte.
constexpr int kCodeOlder = 2;
constexpr int kCodeUnknown = 3;

constexpr int kOSOldest = 0x401;
constexpr int kOSFirstBody = 0x402;
constexpr int kOSLast = 0x413;
constexpr int kRVSLastSingle = 0x2004;
constexpr int kATTNamed = 0x4002;
constexpr int kATTKindFirst = 0x4003;
constexpr int kATTKindLast = 0x4005;

// The old binary case form starts with these bytes and a kind byte.
constexpr char kOldFormMagic[3] = {'O', 'D', 'S'};
constexpr int kOldFormOlderKind = 6;

constexpr std::size_t kStreamBufferBytes = 1 << 16;

// The bytes of an output stream, handed to a replacing file in large pieces. A
// failed write makes the stream bad, which the writer sees after flushing.
class ReplaceFileBuf : public std::streambuf
{
public:
    explicit ReplaceFileBuf(QvReplaceFile& file) : m_file(file), m_buffer(kStreamBufferBytes)
    {
        // The put area spans the whole buffer, so overflow is reached when no byte is free.
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

protected:
    int_type overflow(int_type ch) override
    {
        if (!Drain())
            return traits_type::eof();
        // The waiting bytes are already out, so ch becomes the first byte of the emptied buffer.
        // An eof argument asks for the drain alone, and not_eof turns it into a value that does
        // not signal failure.
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
        {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (n <= epptr() - pptr())
        {
            std::memcpy(pptr(), s, static_cast<std::size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        // A piece that does not fit goes straight to the file, but the waiting bytes must go first
        // to keep the order. With 65,000 of 65,536 bytes used, 536 are free, so a piece of 1,000
        // takes this way.
        if (!Drain() || !m_file.Write(s, static_cast<std::size_t>(n)))
            return 0;
        return n;
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain()
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        // Resetting the pointers loses the fill level, so size is taken before. The bytes stay in
        // m_buffer for the write; if that fails they are dropped, not tried again.
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return size == 0 || m_file.Write(m_buffer.data(), size);
    }

    QvReplaceFile& m_file;
    std::vector<char> m_buffer;
};

// Header line, then the body; the file replaces path only when everything was
// written and the body writer did not refuse.
template <typename Body>
[[nodiscard]] bool WriteDataFile(const std::string& path, int fileType, int version, Body body)
{
    QvReplaceFile file;
    if (!file.Open(path))
        return false;
    ReplaceFileBuf buffer(file);
    std::ostream os(&buffer);
    // Numbers written as text must not pick up the decimal comma or digit grouping of the user's
    // locale.
    os.imbue(std::locale::classic());
    os.precision(8);
    os << QvMakeHeader(fileType, version) << '\n';
    os.flush();
    const bool accepted = body(os);
    // The last partly filled buffer leaves here. A failed drain makes sync return -1, which sets
    // badbit, so the stream must be tested after this flush and not before.
    os.flush();
    if (!accepted || !os)
    {
        file.Discard();
        return false;
    }
    return file.Commit();
}

// A file opened for reading through a large buffer: the bodies read field by field.
class InputFile
{
public:
    explicit InputFile(const std::string& path) : m_buffer(kStreamBufferBytes)
    {
        // The buffer is set before the file is opened, because a standard library may ignore one
        // set later.
        m_stream.rdbuf()->pubsetbuf(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_stream.open(path, std::ios::in | std::ios::binary);
        m_stream.imbue(std::locale::classic());
    }
    bool IsOpen() const { return m_stream.is_open(); }
    std::istream& Stream() { return m_stream; }
    // The version of the header line for the type; 0 when there is none.
    int ReadHeader(int fileType)
    {
        std::string line;
        if (!QvReadHeaderLine(m_stream, line))
            return 0;
        return QvParseHeader(line, fileType);
    }

private:
    std::vector<char> m_buffer; // outlives the stream that uses it
    std::ifstream m_stream;
};

void WritePatientInfo(const QvModel* model, std::ostream& os, int version)
{
    // The scheme reader expects a patient record ahead of the schemes, so a default one is written
    // when the model has none.
    if (model && model->GetPatientInfo())
        model->GetPatientInfo()->Write(os, version);
    else
        QvPatientInfo().Write(os, version);
}

} // namespace

QvReadWriteFile::QvReadWriteFile(QvModel* model, int option) : m_pModel(model), m_nOption(option) {}

void QvReadWriteFile::SetTransform(const QvTransform& transform)
{
    m_transform.m_rotation = transform.m_rotation;
    m_transform.m_translation = transform.m_translation;
    m_transform.m_scale = transform.m_scale;
}

// ---- Helpers -----------------------------------------------------------------------------

unsigned QvReadWriteFile::MakeToothCode(const QvToothBase* tooth)
{
    // Zero stands for no tooth. It cannot clash with a real code, which has bit 0x10000000 set.
    if (!tooth)
        return 0;
    const int fdi = tooth->GetPositionFdi();
    unsigned code = 0x10000000u;
    if (tooth->IsUpper())
        code |= 0x20u;
    // Bit 0x10 is left out for 20 to 39 and set for the rest. Upper 11 becomes 0x10000000 + 0x20 +
    // 0x10 + 1 = 0x10000031; lower 36 becomes 0x10000006.
    if (fdi < 20 || fdi > 39)
        code |= 0x10u;
    code |= static_cast<unsigned>(fdi % 10) & 0xFu;
    return code;
}

int QvReadWriteFile::ToothCodeToFdi(unsigned code)
{
    const bool upper = (code & 0x20u) != 0;
    const bool outer = (code & 0x10u) != 0;
    // Reverses MakeToothCode for quadrants 1 to 4, ignoring the high bits: 0x10000031 has both
    // flags and gives 10 + 1 = 11, while 0x10000006 has neither and gives 30 + 6 = 36.
    const int quadrant = upper ? (outer ? 10 : 20) : (outer ? 40 : 30);
    return quadrant + static_cast<int>(code & 0xFu);
}

int QvReadWriteFile::LowerToothCodeToFdi(unsigned code)
{
    // Here the jaw flag is 0x40 and means lower, where ToothCodeToFdi tests 0x20 for upper; the
    // two kinds of code must not be mixed. 0x56 gives 40 + 6 = 46, and 0x12 gives 10 + 2 = 12.
    const bool lower = (code & 0x40u) != 0;
    const bool outer = (code & 0x10u) != 0;
    const int quadrant = lower ? (outer ? 40 : 30) : (outer ? 10 : 20);
    return quadrant + static_cast<int>(code & 0xFu);
}

std::string QvReadWriteFile::MakeHeader(int fileType, int version) { return QvMakeHeader(fileType, version); }

int QvReadWriteFile::ParseHeader(const std::string& line, int fileType) { return QvParseHeader(line, fileType); }

// ---- Writers -------------------------------------------------------------------------------

bool QvReadWriteFile::WriteOS(const std::string& path, int version)
{
    // Without a model there is no body to write for the versions that have one.
    if (!m_pModel && version >= kOSFirstBody)
        return false;
    return WriteDataFile(path, kQvFileOS, version, [&](std::ostream& os) {
        // Versions before 0x402 have no body, so the header line is the whole file.
        if (version < kOSFirstBody)
            return true;
        // Refusing from within the body makes WriteDataFile discard the new file instead of
        // committing it.
        if (version > kOSLast)
            return false;
        m_pModel->WriteOS(os, version);
        return true;
    });
}

bool QvReadWriteFile::WriteRVS(const std::string& path, int version, const std::vector<QvScheme*>& schemes)
{
    QvSchemeFileLink* link = QvGetSchemeFileLink();
    // Tested before a file is opened. An empty list passes even without a link, and the file then
    // holds the patient record and a count of 0.
    for (const QvScheme* scheme : schemes)
        if (!scheme || !link)
            return false;
    return WriteDataFile(path, kQvFileRVS, version, [&](std::ostream& os) {
        WritePatientInfo(m_pModel, os, version);
        qvio::WriteI32(os, static_cast<std::int32_t>(schemes.size()));
        for (const QvScheme* scheme : schemes)
            link->WriteScheme(*scheme, os, version);
        return true;
    });
}

bool QvReadWriteFile::WriteRVSScheme(const std::string& path, int version, QvScheme* scheme)
{
    // Up to 0x2004 a file holds one scheme with no count before it. Later versions use the list
    // form with a count of 1, and a null scheme is refused there.
    if (version > kRVSLastSingle)
        return WriteRVS(path, version, std::vector<QvScheme*>{scheme});
    QvSchemeFileLink* link = QvGetSchemeFileLink();
    if (!scheme || !link)
        return false;
    return WriteDataFile(path, kQvFileRVS, version, [&](std::ostream& os) {
        WritePatientInfo(m_pModel, os, version);
        link->WriteScheme(*scheme, os, version);
        return true;
    });
}

bool QvReadWriteFile::WriteRVM(const std::string& path, int version)
{
    QvMeasureFileLink* link = QvGetMeasureFileLink();
    // Both are dereferenced in the body callback, so they are tested before the file is begun.
    if (!link || !m_pModel)
        return false;
    return WriteDataFile(path, kQvFileRVM, version, [&](std::ostream& os) {
        link->WriteBody(os, version, *m_pModel);
        return true;
    });
}

bool QvReadWriteFile::WriteBKT(const std::string& path, int version, QvBracketGeoSeries* series)
{
    QvDesignFileLink* link = QvGetDesignFileLink();
    if (!link || !series)
        return false;
    return WriteDataFile(path, kQvFileBKT, version, [&](std::ostream& os) {
        link->WriteBracketSeries(*series, os, version);
        return true;
    });
}

// ---- Readers -------------------------------------------------------------------------------

int QvReadWriteFile::ReadOS(const std::string& path)
{
    InputFile file(path);
    if (!file.IsOpen())
        return kCodeBad;
    std::istream& is = file.Stream();

    char magic[sizeof(kOldFormMagic)];
    // After the magic the next byte decides: 6 gives kCodeOlder; another value, or the end of the
    // file, gives kCodeUnknown.
    if (is.read(magic, sizeof(magic)) && std::memcmp(magic, kOldFormMagic, sizeof(magic)) == 0)
        return is.get() == kOldFormOlderKind ? kCodeOlder : kCodeUnknown;
    // A file shorter than the magic leaves failbit set, and seekg would then fail, so the state is
    // cleared first.
    is.clear();
    is.seekg(0);

    const int code = file.ReadHeader(kQvFileOS);
    if (code == 0)
        return kCodeUnknown;
    if (code == kOSOldest)
        return kCodeOlder;
    int result = kCodeBad;
    // A version outside 0x402 to 0x413, or a missing model, leaves kCodeBad without reading the
    // body.
    if (code >= kOSFirstBody && code <= kOSLast && m_pModel)
        result = m_pModel->ReadOS(is, code, nullptr) ? kCodeRead : kCodeBad;
    // The version is recorded and the option reset even when the body failed; the returns above do
    // neither.
    QvFileVersionMgr::Instance().SetReadVersion(kQvFileOS, code);
    m_nOption = 0;
    return result;
}

int QvReadWriteFile::ReadDM(const std::string& path)
{
    InputFile file(path);
    if (!file.IsOpen())
        return kCodeBad;
    const int code = file.ReadHeader(kQvFileDM);
    if (code == 0)
        return kCodeUnknown;
    // No version range is tested here; the model's ReadDM gets whatever version the header gave.
    const bool read = m_pModel && m_pModel->ReadDM(file.Stream(), code);
    QvFileVersionMgr::Instance().SetReadVersion(kQvFileDM, code);
    m_nOption = 0;
    return read ? kCodeRead : kCodeBad;
}

int QvReadWriteFile::ReadRVS(const std::string& path, std::vector<QvScheme*>& out, QvPatientInfo* info)
{
    // The patient record must be read even when the caller does not want it, because the schemes
    // come after it in the stream.
    QvPatientInfo scratch;
    QvPatientInfo& target = info ? *info : scratch;
    QvSchemeFileLink* link = QvGetSchemeFileLink();
    // A new scheme reads itself; one that fails is deleted.
    const auto readScheme = [&](std::istream& is, int code) -> QvScheme* {
        if (!link || !m_pModel)
            return nullptr;
        QvScheme* scheme = link->NewScheme(*m_pModel);
        if (scheme && !link->ReadScheme(*scheme, is, code, *m_pModel))
        {
            link->DeleteScheme(scheme);
            return nullptr;
        }
        return scheme;
    };

    InputFile file(path);
    if (!file.IsOpen())
        return kCodeBad;
    int code = file.ReadHeader(kQvFileRVS);
    if (code == 0)
        return kCodeUnknown;
    if (code > kRVSLastSingle)
    {
        std::istream& is = file.Stream();
        // From here on the caller's info holds the file's patient record, even if the schemes
        // after it fail.
        if (!target.Read(is, code))
            return kCodeBad;
        std::int32_t count = 0;
        if (!qvio::ReadI32(is, count) || count < 0)
            return kCodeBad;
        // Without a link or a model no scheme can be made, but an empty list still counts as read.
        // This matches WriteRVS, which can write one without a link.
        if (!link || !m_pModel)
            return count == 0 ? kCodeRead : kCodeBad;
        return link->ReadSchemes(is, code, *m_pModel, count, out) ? kCodeRead : kCodeBad;
    }

    // One scheme without a count: the file is read again from its start.
    InputFile again(path);
    if (!again.IsOpen())
        return kCodeBad;
    // The second stream starts at the first byte, so its header line has to be consumed before the
    // patient record.
    code = again.ReadHeader(kQvFileRVS);
    if (code == 0)
        return kCodeUnknown;
    if (!target.Read(again.Stream(), code))
        return kCodeBad;
    QvScheme* scheme = readScheme(again.Stream(), code);
    if (!scheme)
        return kCodeBad;
    // Reached only after a complete read, so a failed file adds nothing to out.
    out.push_back(scheme);
    return kCodeRead;
}

bool QvReadWriteFile::ReadRVM(const std::string& path)
{
    InputFile file(path);
    if (!file.IsOpen())
        return false;
    const int code = file.ReadHeader(kQvFileRVM);
    if (code == 0)
        return false;
    if (!m_pModel)
        return false;
    QvMeasureFileLink* link = QvGetMeasureFileLink();
    const bool read = link && link->ReadBody(file.Stream(), code, *m_pModel);
    // The version is noted in the model even when the body failed or there was no link to read it.
    m_pModel->SetFileVersion(kQvFileRVM, code);
    return read;
}

QvAttachGeo* QvReadWriteFile::ReadATT(const std::string& path)
{
    InputFile file(path);
    if (!file.IsOpen())
        return nullptr;
    const int code = file.ReadHeader(kQvFileATT);
    QvDesignFileLink* link = QvGetDesignFileLink();
    if (code == 0 || !link)
        return nullptr;
    std::istream& is = file.Stream();

    QvAttachGeo* geo = nullptr;
    // Version 0x4002 names the geometry by a class name, 0x4003 to 0x4005 by an int32 kind code.
    // Another version leaves geo null, and the call answers null.
    if (code == kATTNamed)
    {
        std::string name;
        if (!qvio::ReadString(is, name))
            return nullptr;
        // Cuts the name at its first zero byte, as std::string would otherwise count the zeros:
        // the five bytes "abc", 0, 0 become "abc".
        name.resize(std::strlen(name.c_str()));
        geo = link->CreateAttachGeoByClassName(name);
    }
    else if (code >= kATTKindFirst && code <= kATTKindLast)
    {
        std::int32_t kind = 0;
        if (!qvio::ReadI32(is, kind))
            return nullptr;
        geo = link->CreateAttachGeoByKindCode(kind);
    }
    if (!geo)
        return nullptr;
    if (!link->ReadAttachGeo(*geo, is, code, m_pModel))
    {
        // An object made through the link is also deleted through it when its read fails.
        link->DeleteAttachGeo(geo);
        return nullptr;
    }
    return geo;
}

QvBracketGeoSeries* QvReadWriteFile::ReadBKT(const std::string& path)
{
    InputFile file(path);
    if (!file.IsOpen())
        return nullptr;
    const int code = file.ReadHeader(kQvFileBKT);
    QvDesignFileLink* link = QvGetDesignFileLink();
    if (code == 0 || !link)
        return nullptr;
    QvBracketGeoSeries* series = link->NewBracketSeries();
    // A null from NewBracketSeries skips the read and is returned as it is.
    if (series && !link->ReadBracketSeries(*series, file.Stream(), code, m_pModel))
    {
        link->DeleteBracketSeries(series);
        return nullptr;
    }
    return series;
}

// ---- Bodies on an open stream --------------------------------------------------------------

void QvReadWriteFile::WriteRVMBody(std::ostream& os, int version)
{
    // Without a link or a model nothing is written, and the caller gets no sign of it.
    if (QvMeasureFileLink* link = QvGetMeasureFileLink(); link && m_pModel)
        link->WriteBody(os, version, *m_pModel);
}

bool QvReadWriteFile::ReadRVMBody(std::istream& is, int version)
{
    QvMeasureFileLink* link = QvGetMeasureFileLink();
    return link && m_pModel && link->ReadBody(is, version, *m_pModel);
}

bool QvReadWriteFile::WriteOSBody(std::ostream& os, int version)
{
    // Without a model the stream stays untouched and the answer is still true, whereas WriteOS
    // refuses that case for versions with a body.
    if (m_pModel)
        m_pModel->WriteOS(os, version);
    return true;
}

bool QvReadWriteFile::ReadOSBody(std::istream& is, int version)
{
    // Unlike ReadOS, this neither checks the version range nor records the version nor resets the
    // option; the caller supplies a version it has already determined.
    return m_pModel && m_pModel->ReadOS(is, version, nullptr);
}

bool QvReadWriteFile::ReadDMBody(std::istream& is, int version) { return m_pModel && m_pModel->ReadDM(is, version); }
