// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/model/QvInputBounds.h"
#include "core/model/QvZipArchive.h"
#include "core/model/tests/ScratchFolder.h"
#include "testing/ByteSweep.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ReadWholeFile;
using qvtest::ScratchFolder;
using qvtest::WriteWholeFile;
using Names = std::vector<std::string>;

// One archive entry as the writers below take it. Name and data go in as given, so a test can use
// names that no ordinary tool would produce; a name ending in a slash stands for a folder.
struct Entry
{
    std::string name;
    std::string data;
    // True keeps the data uncompressed (method 0), which lets a test find and alter its bytes
    // directly in the finished archive.
    bool stored = false;
    const char* password = nullptr;
};

// Writes the archive with minizip's own writer.
void MakeZip(const std::string& path, const std::vector<Entry>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    // ASSERT macros return from the enclosing function, so this helper has to be void. They end
    // only the helper: the calling test is marked failed but carries on.
    ASSERT_NE(zf, nullptr);
    for (const Entry& e : entries)
    {
        zip_fileinfo info{};
        // Minizip needs the CRC before it sees the data only when a password is given, because
        // part of it goes into the encryption header. For a plain entry it works the CRC out by
        // itself.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
        const int method = e.stored ? 0 : Z_DEFLATED;
        // Zip entries hold bare deflate data, hence the negative window bits, which leave out the
        // zlib header and trailer. The last 0 turns zip64 off for the entry.
        ASSERT_EQ(zipOpenNewFileInZip3_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                          e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, e.password, crc, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Runs Unzip with standard output captured.
bool Extract(QvZipArchive& zip, const std::string& archive, const std::string& folder, Names* names,
             std::string* out = nullptr)
{
    // Unzip reports progress and errors on standard output, and the tests check that text. Google
    // Test allows one capture at a time, so nothing may return between this line and
    // GetCapturedStdout.
    testing::internal::CaptureStdout();
    const bool ok = zip.Unzip(archive, folder, names);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out != nullptr)
        *out = printed;
    return ok;
}

// Uses a fresh QvZipArchive for each call, so no password or other state carries over from an
// earlier extraction. Tests that need a password call the overload above with their own object.
bool Extract(const std::string& archive, const std::string& folder, Names* names, std::string* out = nullptr)
{
    QvZipArchive zip;
    return Extract(zip, archive, folder, names, out);
}

// Every file below root, relative, except the archives themselves.
Names FilesBelow(const fs::path& root)
{
    // The iterator throws if root does not exist, so callers must pass a folder that is there. By
    // default it does not descend into folders that are symbolic links.
    Names files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() != ".zip")
            files.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order; sorting lets callers compare against a literal list.
    // The expected lists must therefore be in byte order, not archive order.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Zip, ExtractsEveryFileInArchiveOrder)
{
    ScratchFolder dir;
    const std::string big(100000, 'q');
    MakeZip(dir / "case.zip", {
                                  {"model/case.dm", "dental model"},
                                  {"readme.txt", "stored text", true},
                                  {"empty.bin", ""},
                                  {"__MACOSX/._case.dm", "resource fork"},
                                  {"a/__MACOSX", "kept"},
                                  {"odd/\\name.txt", "cleaned"},
                                  {"deep/er/big.bin", big},
                                  {"folder/", ""},
                              });
    // The list starts with an entry to show that Unzip appends to it and does not clear it first.
    Names names = {"kept from before"};
    std::string printed;
    ASSERT_TRUE(Extract(dir / "case.zip", dir / "out/", &names, &printed));
    // The printed count covers the whole archive, with the folder entry and the __MACOSX entry
    // included: 8 entries, of which 6 end up as files in the list.
    EXPECT_EQ(printed, "\n8 entries in the zip file\n");
    // Names are listed as written to disk, so "odd/\name.txt" appears as "odd/name.txt". Only a
    // leading __MACOSX folder is skipped; a file of that name further down, as in "a/__MACOSX", is
    // kept.
    EXPECT_EQ(names, (Names{"kept from before", "model/case.dm", "readme.txt", "empty.bin", "a/__MACOSX",
                            "odd/name.txt", "deep/er/big.bin"}));
    const std::string out = dir / "out";
    EXPECT_EQ(ReadWholeFile(out + "/model/case.dm"), "dental model");
    EXPECT_EQ(ReadWholeFile(out + "/readme.txt"), "stored text");
    EXPECT_EQ(ReadWholeFile(out + "/a/__MACOSX"), "kept");
    EXPECT_EQ(ReadWholeFile(out + "/odd/name.txt"), "cleaned");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 100000
    // characters.
    EXPECT_TRUE(ReadWholeFile(out + "/deep/er/big.bin") == big);
    EXPECT_TRUE(fs::is_directory(out + "/folder"));
    EXPECT_FALSE(fs::exists(out + "/__MACOSX"));
    EXPECT_EQ(FilesBelow(out),
              (Names{"a/__MACOSX", "deep/er/big.bin", "empty.bin", "model/case.dm", "odd/name.txt", "readme.txt"}));

    // Extracting again replaces the files; a null list is allowed.
    WriteWholeFile(out + "/readme.txt", "changed");
    ASSERT_TRUE(Extract(dir / "case.zip", dir / "out/", nullptr));
    EXPECT_EQ(ReadWholeFile(out + "/readme.txt"), "stored text");
}

// Success means that at least one file was extracted. An archive with no entries, with folders
// only or with nothing but skipped __MACOSX entries opens without trouble and still answers false.
TEST(Zip, ArchivesWithoutFilesFail)
{
    ScratchFolder dir;
    MakeZip(dir / "empty.zip", {});
    MakeZip(dir / "folders.zip", {{"a/", ""}, {"a/b/", ""}});
    MakeZip(dir / "mac.zip", {{"__MACOSX/._x", "fork"}});
    const std::string archives[] = {dir / "empty.zip", dir / "folders.zip", dir / "mac.zip"};
    for (const std::string& archive : archives)
    {
        SCOPED_TRACE(archive);
        Names names;
        EXPECT_FALSE(Extract(archive, dir / "out/", &names));
        EXPECT_TRUE(names.empty());
    }
    // The folder entries were carried out although the call answered false: failure here means "no
    // files", not "nothing touched".
    EXPECT_TRUE(fs::is_directory(dir / "out/a/b"));

    std::string printed;
    EXPECT_FALSE(Extract(dir / "missing.zip", dir / "out/", nullptr, &printed));
    // Two messages, one straight after the other with no newline between them; the text is
    // compared exactly.
    EXPECT_EQ(printed, "unzip failedunzip Error occurs");
    EXPECT_FALSE(Extract(dir / "out", dir / "out/", nullptr)); // a folder is no archive
    // FilesBelow leaves out .zip files, so the three archives in this folder do not count and the
    // list must be empty.
    EXPECT_TRUE(FilesBelow(dir.Path()).empty());
}

// Made by another writer (bsdtar, traditional encryption, password "open sesame", data
// descriptors): secret.dm deflated, plain.txt deflated.
const unsigned char kForeignDeflated[] = {
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x09, 0x00, 0x08, 0x00, 0xea, 0x03, 0x8b, 0x5d, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x09, 0x00, 0x20, 0x00, 0x73, 0x65,
    0x63, 0x72, 0x65, 0x74, 0x2e, 0x64, 0x6d, 0x55, 0x54, 0x0d, 0x00, 0x07, 0x59, 0x44, 0x1b, 0x6b,
    0x59, 0x44, 0x1b, 0x6b, 0x59, 0x44, 0x1b, 0x6b, 0x75, 0x78, 0x0b, 0x00, 0x01, 0x04, 0x00, 0x00,
    0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x6a, 0xa6, 0x39, 0x32, 0x29, 0x83, 0x87, 0xd3, 0xfe,
    0xcb, 0x28, 0x8a, 0x22, 0x0a, 0x75, 0x8a, 0x34, 0xa8, 0x1e, 0xb8, 0x8a, 0x33, 0x33, 0x89, 0xda,
    0xb4, 0x0f, 0xc1, 0x92, 0x3f, 0x89, 0xd5, 0xc2, 0x0d, 0xcc, 0xc0, 0x50, 0x4b, 0x07, 0x08, 0x1d,
    0x77, 0x02, 0x47, 0x24, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x50, 0x4b, 0x03, 0x04, 0x14,
    0x00, 0x09, 0x00, 0x08, 0x00, 0xea, 0x03, 0x8b, 0x5d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x20, 0x00, 0x70, 0x6c, 0x61, 0x69, 0x6e, 0x2e, 0x74,
    0x78, 0x74, 0x55, 0x54, 0x0d, 0x00, 0x07, 0x59, 0x44, 0x1b, 0x6b, 0x59, 0x44, 0x1b, 0x6b, 0x59,
    0x44, 0x1b, 0x6b, 0x75, 0x78, 0x0b, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
    0x00, 0x00, 0xa2, 0x7e, 0xeb, 0x2a, 0x25, 0xd0, 0x8b, 0xf1, 0x3e, 0x77, 0xa5, 0x87, 0x29, 0x6e,
    0x86, 0x2a, 0xfa, 0xa0, 0x57, 0x6b, 0x06, 0x50, 0x4b, 0x07, 0x08, 0x59, 0xe8, 0xb0, 0x7a, 0x15,
    0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x09,
    0x00, 0x08, 0x00, 0xea, 0x03, 0x8b, 0x5d, 0x1d, 0x77, 0x02, 0x47, 0x24, 0x00, 0x00, 0x00, 0x36,
    0x00, 0x00, 0x00, 0x09, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa4,
    0x81, 0x00, 0x00, 0x00, 0x00, 0x73, 0x65, 0x63, 0x72, 0x65, 0x74, 0x2e, 0x64, 0x6d, 0x55, 0x54,
    0x0d, 0x00, 0x07, 0x59, 0x44, 0x1b, 0x6b, 0x59, 0x44, 0x1b, 0x6b, 0x59, 0x44, 0x1b, 0x6b, 0x75,
    0x78, 0x0b, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x50, 0x4b,
    0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x09, 0x00, 0x08, 0x00, 0xea, 0x03, 0x8b, 0x5d, 0x59, 0xe8,
    0xb0, 0x7a, 0x15, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x20, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa4, 0x81, 0x7b, 0x00, 0x00, 0x00, 0x70, 0x6c, 0x61, 0x69,
    0x6e, 0x2e, 0x74, 0x78, 0x74, 0x55, 0x54, 0x0d, 0x00, 0x07, 0x59, 0x44, 0x1b, 0x6b, 0x59, 0x44,
    0x1b, 0x6b, 0x59, 0x44, 0x1b, 0x6b, 0x75, 0x78, 0x0b, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x00, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02,
    0x00, 0xae, 0x00, 0x00, 0x00, 0xe7, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// The same writer with stored data: plain.txt.
const unsigned char kForeignStored[] = {
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x09, 0x00, 0x00, 0x00, 0xea, 0x03, 0x8b, 0x5d, 0x00, 0x00,
    0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x20, 0x00, 0x70, 0x6c,
    0x61, 0x69, 0x6e, 0x2e, 0x74, 0x78, 0x74, 0x55, 0x54, 0x0d, 0x00, 0x07, 0x59, 0x44, 0x1b, 0x6b,
    0x59, 0x44, 0x1b, 0x6b, 0x59, 0x44, 0x1b, 0x6b, 0x75, 0x78, 0x0b, 0x00, 0x01, 0x04, 0x00, 0x00,
    0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x2f, 0x5a, 0xf5, 0x7d, 0xdf, 0x7f, 0x73, 0xc0, 0x8a,
    0xb0, 0xac, 0x53, 0xf2, 0x54, 0x04, 0x03, 0xde, 0xc0, 0x74, 0x50, 0x4b, 0x07, 0x08, 0x59, 0xe8,
    0xb0, 0x7a, 0x13, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03,
    0x14, 0x00, 0x09, 0x00, 0x00, 0x00, 0xea, 0x03, 0x8b, 0x5d, 0x59, 0xe8, 0xb0, 0x7a, 0x13, 0x00,
    0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xa4, 0x81, 0x00, 0x00, 0x00, 0x00, 0x70, 0x6c, 0x61, 0x69, 0x6e, 0x2e, 0x74, 0x78,
    0x74, 0x55, 0x54, 0x0d, 0x00, 0x07, 0x59, 0x44, 0x1b, 0x6b, 0x59, 0x44, 0x1b, 0x6b, 0x59, 0x44,
    0x1b, 0x6b, 0x75, 0x78, 0x0b, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x00, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x57, 0x00, 0x00,
    0x00, 0x6a, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Traditional encryption written here without data descriptors, so the header's check
// byte is the CRC's high byte (the other writer checks against the time).
class Encrypter
{
public:
    // Mixes the password into the keys byte by byte. The object then stands at the start of one
    // entry's key stream, so every entry needs a new one.
    explicit Encrypter(const std::string& password)
    {
        for (const char c : password)
            Update(static_cast<unsigned char>(c));
    }
    // Encrypts its own copy of the text and returns it. The keys keep their state between calls,
    // so two calls in a row give the same bytes as one call on the joined text, and the order of
    // calls matters.
    std::string operator()(std::string plain)
    {
        for (char& c : plain)
        {
            // Cut to 16 bits, so the product below cannot overflow: 65535 * 65534 is 4294770690,
            // just under 2^32.
            const std::uint32_t t = (m_keys[2] | 2) & 0xFFFF;
            // The plain byte is saved before c is overwritten, because the keys advance on plain
            // text. Feeding them the encrypted byte would put the reader's key stream out of step
            // from the next byte on.
            const unsigned char p = static_cast<unsigned char>(c);
            c = static_cast<char>(p ^ ((t * (t ^ 1)) >> 8));
            Update(p);
        }
        return plain;
    }

private:
    // The three steps depend on their order: the new first key feeds the second, and the top byte
    // of the new second key feeds the third.
    void Update(unsigned char p)
    {
        // The cipher uses the same CRC-32 table as zlib, so it is borrowed and not built here.
        const z_crc_t* table = get_crc_table();
        m_keys[0] = table[(m_keys[0] ^ p) & 0xFF] ^ (m_keys[0] >> 8);
        // Unsigned arithmetic wraps modulo 2^32, and the cipher relies on that.
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
        m_keys[2] = table[(m_keys[2] ^ (m_keys[1] >> 24)) & 0xFF] ^ (m_keys[2] >> 8);
    }
    // Starting values fixed by the traditional zip encryption. A reader begins from the same ones,
    // so they cannot be changed on this side alone.
    std::uint32_t m_keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Compresses in one call to the bare deflate form that zip entries hold. It returns a value, so it
// can use EXPECT but not ASSERT, and a failed step does not stop it.
std::string RawDeflate(const std::string& data)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for the settings just made, so it has to come after
    // deflateInit2. With that much room a single deflate call with Z_FINISH reaches the end of the
    // stream.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    // zlib declares its input pointer without const by default but does not write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Encrypts the entries itself and has minizip store the result raw. Minizip then neither
// compresses nor encrypts, so flags, sizes and CRC have to be supplied by hand.
void MakeEncryptedZip(const std::string& path, const std::string& password, const std::vector<Entry>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const Entry& e : entries)
    {
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
        // The encryption header is 12 bytes: 11 of filler and one check byte. For a CRC of
        // 0xAABBCCDD the check byte is 0xAA, which a reader compares after decrypting to reject
        // most wrong passwords early.
        std::string header(11, 'h');
        header += static_cast<char>(crc >> 24);
        Encrypter encrypt(password);
        std::string body = encrypt(header); // the key stream runs on: header first
        // Compression comes before encryption, since a reader decrypts first and inflates the
        // result.
        body += encrypt(e.stored ? e.data : RawDeflate(e.data));
        zip_fileinfo info{};
        // The 1 after the level asks for raw writing. The password is null because the body is
        // already encrypted, and the 1 before the final 0 sets the flag bit that tells readers the
        // entry is encrypted.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          e.stored ? 0 : Z_DEFLATED, 9, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, body.data(), static_cast<unsigned>(body.size())), ZIP_OK);
        // Raw closing takes the size and CRC of the original text, which minizip cannot know. It
        // counts the compressed size itself from the bytes written, the 12 header bytes among
        // them.
        ASSERT_EQ(zipCloseFileInZipRaw64(zf, e.data.size(), crc), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

TEST(Zip, PasswordProtectedEntries)
{
    ScratchFolder dir;
    // Has to equal the plain text inside the prebuilt archive too, as the extracted secret.dm of
    // both archives is compared with it.
    const std::string secret = "secret model data secret model data secret model data\n";
    WriteWholeFile(dir / "foreign.zip", std::string(std::begin(kForeignDeflated), std::end(kForeignDeflated)));
    WriteWholeFile(dir / "foreign_stored.zip", std::string(std::begin(kForeignStored), std::end(kForeignStored)));
    MakeEncryptedZip(dir / "local.zip", "open sesame",
                     {{"secret.dm", secret}, {"plain.txt", "visible", true}});
    // Plain entries beside encrypted ones are read as they are.
    MakeZip(dir / "mixed.zip", {{"open.txt", "no password needed"}});

    struct Case
    {
        std::string archive;
        Names names;
    } cases[] = {{"foreign.zip", {"secret.dm", "plain.txt"}},
                 {"foreign_stored.zip", {"plain.txt"}},
                 {"local.zip", {"secret.dm", "plain.txt"}},
                 {"mixed.zip", {"open.txt"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.archive);
        const bool encrypted = c.archive != "mixed.zip";
        // Each of the 4 archives is tried with 3 passwords. The encrypted ones must open with the
        // last password only; mixed.zip, whose entry is plain, must open with all three.
        for (const char* password : {"", "wrong", "open sesame"})
        {
            SCOPED_TRACE(password);
            // A new folder for each password, so files from an earlier round cannot pass for a
            // result of this one.
            ScratchFolder out;
            QvZipArchive zip;
            zip.SetPassword(password);
            Names names;
            const bool right = std::string(password) == "open sesame" || !encrypted;
            std::string printed;
            EXPECT_EQ(Extract(zip, dir / c.archive, out.Slash(), &names, &printed), right) << printed;
            if (!right)
            {
                EXPECT_TRUE(names.empty());
                // A wrong password must leave no file at all, neither garbage under the entry's
                // name nor a temporary one.
                EXPECT_TRUE(FilesBelow(out.Path()).empty());
                continue;
            }
            EXPECT_EQ(names, c.names);
            for (const std::string& name : names)
                EXPECT_EQ(ReadWholeFile(out / name), name == "secret.dm"   ? secret
                                                     : name == "plain.txt" ? "visible"
                                                                           : "no password needed");
        }
    }

    // A damaged encrypted entry fails like any other.
    std::string damaged(std::begin(kForeignStored), std::end(kForeignStored));
    // A local header has 30 fixed bytes, with the name length at 26 and the extra field length at
    // 28. Only the low byte of each is read, which is enough for lengths below 128.
    const std::size_t data = 30 + damaged[26] + damaged[28]; // after the local header, name and extra field
    // Skips the 12-byte encryption header and changes the third byte of data. The header stays
    // intact, so the password is still accepted and the damage has to be noticed from the content.
    damaged[data + 12 + 2] ^= 0x01; // past the encryption header
    WriteWholeFile(dir / "damaged.zip", damaged);
    QvZipArchive zip;
    zip.SetPassword("open sesame");
    EXPECT_FALSE(Extract(zip, dir / "damaged.zip", dir / "out/", nullptr));
    EXPECT_FALSE(fs::exists(dir / "out/plain.txt"));
}

TEST(Zip, RefusesNamesThatLeaveTheFolder)
{
    // The process number keeps test runs in parallel from seeing each other's file at this fixed
    // place outside the scratch folder.
    const std::string absolute = "/tmp/rivela_zip_slip_" + std::to_string(::getpid());
    // Covers climbing at once, an absolute path, climbing after going down, and the same with
    // backslashes. "a/b/../../../evil" goes two down and three up, so it ends one level above the
    // target although it starts inside.
    const std::string names[] = {"../evil", absolute, "a/../../evil", "..\\evil", "a/b/../../../evil", "..", "\\abs"};
    for (const std::string& unsafe : names)
    {
        SCOPED_TRACE(unsafe);
        ScratchFolder dir;
        // The harmless entries on both sides show where extraction stops: the first is written,
        // the last must not be.
        MakeZip(dir / "slip.zip", {{"first.txt", "fine"}, {unsafe, "payload"}, {"last.txt", "never reached"}});
        Names listed;
        EXPECT_FALSE(Extract(dir / "slip.zip", dir / "out/", &listed));
        // Files before the refused entry stay, as for any failed entry.
        EXPECT_EQ(listed, Names{"first.txt"});
        // Searches the whole scratch folder and not just "out", so a file that landed one level up
        // would show.
        EXPECT_EQ(FilesBelow(dir.Path()), Names{"out/first.txt"});
        EXPECT_FALSE(fs::exists(absolute));
    }
}

// Offset of the header with signature "PK" sig whose name, at nameAt, is name.
std::size_t FindHeader(const std::string& bytes, char sig1, char sig2, std::size_t nameAt, const std::string& name)
{
    // Callers pass 3 and 4 with the name at offset 30 for a local header, or 1 and 2 with the name
    // at 46 for a central directory header.
    const std::string signature = {'P', 'K', sig1, sig2};
    // Four signature bytes could also turn up inside entry data, so a match counts only if the
    // name follows at the right distance. The name is compared as a prefix: "a" would also match
    // "ab".
    for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4))
        if (bytes.compare(at + nameAt, name.size(), name) == 0)
            return at;
    ADD_FAILURE() << "no header for " << name;
    return 0;
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t v)
{
    // Copied bytewise because header fields need not be aligned. The value goes in host byte
    // order, which is the little-endian order of zip on little-endian machines.
    std::memcpy(bytes.data() + at, &v, 4);
}

TEST(Zip, DamagedEntriesFailAndLeaveNoFile)
{
    ScratchFolder dir;
    const std::string deflated(3000, 'd');
    MakeZip(dir / "good.zip", {{"ok.txt", "first entry"},
                               {"stored.bin", "stored payload bytes", true},
                               {"deflated.bin", deflated}});
    const std::string good = ReadWholeFile(dir / "good.zip");

    // A flipped data byte of a stored entry: only its CRC tells.
    std::string flipped = good;
    // The search text occurs in the data but not in the name "stored.bin", so this hits the
    // content: the "r" becomes "R" and the length stays the same.
    flipped[good.find("stored payload") + 3] ^= 0x20;
    // Sizes in both headers raised by one: the deflate stream ends early, so minizip never
    // compares the CRC; the byte count must tell.
    std::string longer = good;
    // 3001 in place of 3000. Both headers get the same value, so they still agree with each other
    // and only the data can give the lie away.
    const std::uint32_t raised = static_cast<std::uint32_t>(deflated.size() + 1);
    // The uncompressed size lies at offset 22 in a local header and at 24 in a central one.
    // Offsets found in good hold for longer, since it is a copy of equal length.
    PutU32(longer, FindHeader(good, 3, 4, 30, "deflated.bin") + 22, raised);
    PutU32(longer, FindHeader(good, 1, 2, 46, "deflated.bin") + 24, raised);

    struct Case
    {
        const char* what;
        // A reference, so the cases share the strings above, which must outlive the table.
        const std::string& bytes;
        Names listed;
        const char* failed;
    } cases[] = {{"bad CRC", flipped, {"ok.txt"}, "stored.bin"},
                 {"short data", longer, {"ok.txt", "stored.bin"}, "deflated.bin"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder out;
        ASSERT_TRUE(WriteWholeFile(out / "damaged.zip", c.bytes));
        // An older file already sits at the target of the damaged entry. It must survive, so new
        // content may take its place only after the entry has been checked in full.
        ASSERT_TRUE(WriteWholeFile(out / c.failed, "old"));
        Names listed;
        std::string printed;
        EXPECT_FALSE(Extract(out / "damaged.zip", out.Slash(), &listed, &printed));
        EXPECT_EQ(listed, c.listed);
        EXPECT_NE(printed.find("Failed to reading zip file"), std::string::npos);
        EXPECT_EQ(ReadWholeFile(out / c.failed), "old");
        // Listed files plus the old one: 1 + 1 for the bad CRC, 2 + 1 for the short data. The
        // archive is not counted, so one more means a leftover.
        EXPECT_EQ(FilesBelow(out.Path()).size(), c.listed.size() + 1) << "a temporary file was left";
    }
}

TEST(Zip, ReadOnlyTargetsAreNotReplaced)
{
    ScratchFolder dir;
    MakeZip(dir / "case.zip", {{"case.dm", "new"}});
    fs::create_directories(dir / "out");
    WriteWholeFile(dir / "out/case.dm", "old");
    // On POSIX systems, renaming a new file over this one needs write permission on the folder,
    // not on the file. The file's own read-only state therefore has to be respected deliberately.
    fs::permissions(dir / "out/case.dm", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Names names;
    EXPECT_FALSE(Extract(dir / "case.zip", dir / "out/", &names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ReadWholeFile(dir / "out/case.dm"), "old");

    // A file where a folder must go.
    WriteWholeFile(dir / "blocked", "a file");
    // The entry needs "blocked" as a folder while a file of that name exists; extraction must fail
    // and not remove the file to make room.
    MakeZip(dir / "nested.zip", {{"blocked/case.dm", "new"}});
    EXPECT_FALSE(Extract(dir / "nested.zip", dir.Slash(), &names));
    EXPECT_EQ(ReadWholeFile(dir / "blocked"), "a file");
}

// An entry written raw: the deflated bytes as given and the sizes as declared, true or not.
struct RawEntry
{
    std::string name;
    // Not owned. Many entries can point to one compressed block, as the bomb archive does, and the
    // block must live until the archive is written.
    const std::string* deflated;
    // The uncompressed size to put in the headers. Nothing checks it against the data, which is
    // how an entry can be made to lie.
    std::uint64_t declared;
    uLong crc;
};

void MakeRawZip(const std::string& path, const std::vector<RawEntry>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const RawEntry& e : entries)
    {
        zip_fileinfo info{};
        // The last argument turns on zip64 fields when the declared size does not fit the 32-bit
        // ones, where 0xFFFFFFFF itself is reserved as a marker.
        ASSERT_EQ(zipOpenNewFileInZip2_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                          1, e.declared >= 0xFFFFFFFFu),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, e.deflated->data(), static_cast<unsigned>(e.deflated->size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZipRaw64(zf, e.declared, e.crc), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Runs the CRC over one 1 MiB block again and again, 16 rounds for 16 MiB. The last round takes
// just what remains, and size 0 gives the CRC of empty data.
uLong CrcOfZeros(std::size_t size)
{
    const std::string chunk(1 << 20, '\0');
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t done = 0; done < size; done += chunk.size())
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()),
                    static_cast<uInt>(std::min(chunk.size(), size - done)));
    return crc;
}

TEST(Zip, ArchivesPastTheBoundsWriteNothing)
{
    ScratchFolder dir;
    // 16 MiB of zeros deflate to 16 KiB; enough of them pass the floor together.
    constexpr std::size_t kBomb = 16u << 20;
    const std::string bomb = RawDeflate(std::string(kBomb, '\0'));
    const uLong bombCrc = CrcOfZeros(kBomb);
    std::vector<RawEntry> bombs;
    // The "<=" adds one entry more than fits the floor, so the total passes it. With a floor of 64
    // MiB, for example, i runs from 0 to 4 and 5 entries declare 80 MiB.
    for (std::uint64_t i = 0; i <= kQvZipFloorBytes / kBomb; ++i)
        bombs.push_back({"part" + std::to_string(i) + ".dm", &bomb, kBomb, bombCrc});
    MakeRawZip(dir / "bomb.zip", bombs);
    // Checks the premise of the test: the limit also depends on the archive's own size, so a
    // change to the constants could otherwise make this archive acceptable unnoticed.
    ASSERT_GT(bombs.size() * kBomb,
              QvUnpackLimit(fs::file_size(dir / "bomb.zip"), kQvZipMaxRatio, kQvZipFloorBytes));

    // More entries than a model archive can have, each of them empty.
    std::vector<Entry> many;
    // Again one past the limit, kQvZipMaxEntries + 1 entries. They hold no data, so the count
    // alone must cause the refusal.
    for (std::uint64_t i = 0; i <= kQvZipMaxEntries; ++i)
        many.push_back({"e" + std::to_string(i), "", true});
    MakeZip(dir / "many.zip", many);

    for (const char* archive : {"bomb.zip", "many.zip"})
    {
        SCOPED_TRACE(archive);
        Names names;
        std::string printed;
        EXPECT_FALSE(Extract(dir / archive, dir / "out/", &names, &printed));
        EXPECT_NE(printed.find("unzip Error occurs"), std::string::npos);
        EXPECT_TRUE(names.empty());
        // Both bounds have to be checked from the archive's directory before the first folder or
        // file is made.
        EXPECT_FALSE(fs::exists(dir / "out")) << "the folder was made for nothing";
    }

    // One entry that says 1000 bytes and inflates to 16 MiB stops past its word.
    MakeRawZip(dir / "liar.zip", {{"first.dm", &bomb, 1000, bombCrc}});
    Names names;
    std::string printed;
    EXPECT_FALSE(Extract(dir / "liar.zip", dir / "out/", &names, &printed));
    EXPECT_NE(printed.find("Failed to reading zip file"), std::string::npos);
    EXPECT_TRUE(names.empty());
    // FilesBelow throws on a missing folder, so "out" must exist by now: this failure comes during
    // extraction, unlike the two above, and the partly written file has to be gone.
    EXPECT_TRUE(FilesBelow(dir / "out").empty());
}

TEST(Zip, ExtractionFolderIsPrivateAndLinksInsideAreNotFollowed)
{
    ScratchFolder dir;
    MakeZip(dir / "case.zip", {{"model/case.dm", "dental model"}, {"case.dm", "top"}});
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    WriteWholeFile(outside + "/case.dm", "not ours to replace");

    // Made by the extraction: ours, closed to others.
    Names names;
    ASSERT_TRUE(Extract(dir / "case.zip", dir / "fresh/", &names));
    // The mask drops the set-id and sticky bits, leaving the plain read, write and execute bits to
    // compare with owner-only access.
    EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir / "fresh/model").permissions() & fs::perms::all, fs::perms::owner_all)
        << "an entry's folder too";
    // Found open to others: closed.
    fs::create_directories(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    ASSERT_TRUE(Extract(dir / "case.zip", dir / "open/", nullptr));
    EXPECT_EQ(fs::status(dir / "open").permissions() & fs::perms::all, fs::perms::owner_all);

    // A folder that is a link, a link in place of an entry's folder, a link in place of
    // the file: nothing reaches the other side.
    fs::create_directory_symlink(outside, dir / "linked");
    fs::create_directories(dir / "planted");
    fs::create_directory_symlink(outside, dir / "planted/model");
    fs::create_directories(dir / "planted_file");
    fs::create_symlink(outside + "/case.dm", dir / "planted_file/case.dm");
    struct Case
    {
        const char* folder;
        Names listed;
    } cases[] = {{"linked/", {}}, {"planted/", {}}, {"planted_file/", {"model/case.dm"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        Names listed;
        std::string printed;
        EXPECT_FALSE(Extract(dir / "case.zip", dir / c.folder, &listed, &printed));
        EXPECT_NE(printed.find("unzip Error occurs"), std::string::npos);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(FilesBelow(outside), Names{"case.dm"});
        EXPECT_EQ(ReadWholeFile(outside + "/case.dm"), "not ours to replace");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "linked"));
    // Restricting the extraction folder must not act through the link on its target. The scratch
    // folder serves as the reference for the permissions "outside" should still have.
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::status(dir.Path()).permissions() & fs::perms::all);
}

// Damaged archives may be refused or accepted, as some changes do not matter, but reading them
// must end in an orderly way. The second case covers the decrypting path with the right password.
TEST(Zip, SurvivesTruncationAndByteFlips)
{
    ScratchFolder dir;
    MakeZip(dir / "small.zip", {{"a.txt", "alpha beta gamma alpha beta gamma"}, {"b/c.bin", "stored", true}});
    struct Case
    {
        std::string bytes;
        const char* password;
    } cases[] = {{ReadWholeFile(dir / "small.zip"), ""},
                 {std::string(std::begin(kForeignDeflated), std::end(kForeignDeflated)), "open sesame"}};
    const std::string damaged = dir / "damaged.zip";
    const std::string out = dir / "out";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.password);
        qvtest::ExpectReaderSurvivesDamage(c.bytes, [&](std::istream& is) {
            // Each damaged variant starts without the folder, since files or folders left by the
            // previous one could change the outcome.
            fs::remove_all(out);
            // Unzip takes a path and not a stream, so each variant is first written to disk, over
            // the one before it.
            if (!WriteWholeFile(damaged, qvtest::AllOf(is)))
                return false;
            QvZipArchive zip;
            zip.SetPassword(c.password);
            Names names;
            return Extract(zip, damaged, out + "/", &names);
        });
    }
}

} // namespace
