// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QvJsonDocument.h"
#include "testing/ByteSweep.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

using namespace std::string_view_literals;

namespace {

struct Case {
    const char* text;
    bool valid;
    const char* written; // nullptr: not checked
};

TEST(QvJsonDocument, ValidityAndRewriting)
{
    const Case cases[] = {
        {R"({"b":1,"a":[true,null,-2.5e3]})", true, R"({"a":[true,null,-2.5e3],"b":1})"},
        {" {\n\t\"a\" : { } }\r\n", true, R"({"a":{}})"},
        {"[]", true, "[]"},
        {"{}", true, "{}"},
        {"{} trailing text", false, "{}"},
        {"[1,]", false, nullptr},
        {R"({"a":1,})", false, nullptr},
        {"42", false, "42"},
        {R"("just text")", false, R"("just text")"},
        {R"({"a":1,"a":2})", true, R"({"a":2})"},
        {R"({"a":1,"b":)", false, R"({"a":1,"b":{}})"},
        {"[1,\v2]", false, nullptr},
        {"[1,\f2]", false, nullptr},
        {"[tru", false, nullptr},
        {"tru", false, nullptr},
        {"[nul]", false, nullptr},
        {"[\"unterminated", false, nullptr},
        {"[\"ends in backslash\\", false, nullptr},
        {"{\"a\" 1}", false, nullptr},
        {"{1:2}", false, nullptr},
        {"[1 2]", false, nullptr},
        {"[", false, nullptr},
        {"]", false, nullptr},
        {"[1-2e+.3]", false, "[1]"},
    };
    for (const Case& c : cases) {
        QvJsonDocument document(c.text);
        EXPECT_EQ(document.IsValid(), c.valid) << c.text;
        if (c.written) {
            EXPECT_EQ(document.ToString(), c.written) << c.text;
        }
    }
}

// Documents RFC 8259 refuses, each with the byte offset where the fault is.
TEST(QvJsonDocument, StrictReadingRefusesWithThePositionOfTheFault)
{
    const struct {
        std::string_view text;
        int32_t position;
    } refused[] = {
        // content after the root value
        {"[1]]"sv, 3}, {R"({"a":1}})"sv, 7}, {"[1] x"sv, 4}, {"[][]"sv, 2}, {"[] // note"sv, 3},
        {"{}/**/"sv, 2}, {"{}\0"sv, 2},
        // number grammar
        {"[-01]"sv, 3}, {"[012]"sv, 2}, {"[2.]"sv, 3}, {"[.e1]"sv, 1}, {"[1eE2]"sv, 3}, {"[0e]"sv, 3},
        {"[1.0e+]"sv, 6}, {"[-]"sv, 2}, {"[-a]"sv, 2}, {"[+1]"sv, 1}, {"[1.e3]"sv, 3}, {"[0x10]"sv, 2},
        {"[NaN]"sv, 1}, {"[1"sv, 2}, {"[1e5"sv, 4},
        // string escapes and control characters
        {R"(["\x"])"sv, 2}, {R"(["\u12"])"sv, 2}, {R"(["\uqqqq"])"sv, 2}, {"[\"a\tb\"]"sv, 3},
        {"[\"a\nb\"]"sv, 3}, {"[\"\\\0\"]"sv, 2}, {"[\"\0\"]"sv, 2}, {R"(["ab\'"])"sv, 4},
        {R"({"\x":1})"sv, 2}, {"[\"open"sv, 6},
        // lone surrogates
        {R"(["\ud800"])"sv, 2}, {R"(["\udc00\ud800"])"sv, 2}, {R"(["a\ud800\u0041"])"sv, 3},
        {R"(["\ud800\"])"sv, 2},
        // bytes that are not UTF-8
        {"[\"\xff\"]"sv, 2}, {"[\"\xc0\xaf\"]"sv, 2}, {"[\"\xed\xa0\x80\"]"sv, 2}, {"[\"\xe6\x97\"]"sv, 2},
        {"[\"\xf4\x90\x80\x80\"]"sv, 2}, {"[\"\x80\"]"sv, 2}, {"\xef\xbb\xbf[]"sv, 0}, {"[\xc3\xa9]"sv, 1},
        // the choices kept where the RFC leaves room: the root's kind, the depth limit
        {"42"sv, 0}, {R"("text")"sv, 0}, {"null"sv, 0},
    };
    for (const auto& c : refused) {
        const std::string text(c.text);
        QvJsonDocument document(text);
        EXPECT_FALSE(document.IsValid()) << text;
        EXPECT_EQ(document.GetErrorPosition(), c.position) << text << ": " << document.GetError();
        EXPECT_NE(document.GetError().find("at byte " + std::to_string(c.position)), std::string::npos)
            << document.GetError();
    }
    const std::string deep = std::string(QvJsonDocument::kMaxDepth + 1, '[');
    EXPECT_EQ(QvJsonDocument(deep).GetErrorPosition(), QvJsonDocument::kMaxDepth);
}

// Valid documents at the edges of the grammar read and write back byte for byte.
TEST(QvJsonDocument, StrictReadingAcceptsTheWholeGrammar)
{
    const std::string_view accepted[] = {
        R"(["\u0000"])"sv, R"(["\ud83d\ude00"])"sv, R"(["\uD83D\uDE00\u00e9"])"sv, "[\"\xc3\xa9\xe4\xb8\xad\"]"sv,
        "[\"\xf4\x8f\xbf\xbf\"]"sv, "[\"\x7f\"]"sv, R"(["\/\b\f\n\r\t\"\\"])"sv, R"({"":0})"sv,
        "[-0,0,0.5e-3,1E+2,-1.25e10,1e-0,123456789012345678901234567890]"sv, "[true,false,null]"sv,
        R"({"a\u0000b":[{}]})"sv,
    };
    for (const std::string_view text : accepted) {
        QvJsonDocument document{std::string(text)};
        EXPECT_TRUE(document.IsValid()) << text << ": " << document.GetError();
        EXPECT_EQ(document.GetError(), "");
        EXPECT_EQ(document.GetErrorPosition(), -1);
        EXPECT_EQ(document.ToString(), text);
    }
    // Whitespace of all four kinds around every token.
    QvJsonDocument spaced(" \t\r\n[ 1 ,\t{ \"a\" : [ ] } ]\r\n ");
    EXPECT_TRUE(spaced.IsValid()) << spaced.GetError();
    EXPECT_EQ(spaced.ToString(), R"([1,{"a":[]}])");
}

// Whatever text the setters put into the tree, the writer's output is JSON that this
// reader and Qt's both accept.
TEST(QvJsonDocument, WriterNeverEmitsInvalidJson)
{
    QvJsonDocument document(R"({"n":1,"r":2.5,"t":true,"z":null,"s":"x","l":[]})");
    ASSERT_TRUE(document.IsValid());
    QvJsonNode* root = document.GetRoot();
    const struct {
        const char* key;
        std::string set;
        const char* written;
    } cases[] = {
        {"n", "-01", R"("-01")"}, // not a number: kept as a string
        {"r", "1.5e3", "1.5e3"},  // a number stays bare
        {"t", "yes", R"("yes")"},
        {"z", "nil", R"("nil")"},
        {"s", "a\"b\nc\x01", R"("a\"b\nc\u0001")"}, // raw quote and control characters escaped
        {"u", "\\x \\u12 \\", R"("\\x \\u12 \\")"}, // backslashes that start no escape
        {"v", "\\ud800 \\udc00", R"("\ufffd \ufffd")"},
        {"w", "ok\xff\xc3", R"("ok\ufffd\ufffd")"},
        {"y", "\\n\\u00e9\\ud83d\\ude00", R"("\n\u00e9\ud83d\ude00")"}, // valid escapes kept
    };
    for (const auto& c : cases)
        root->SetMember(c.key, c.set);
    root->SetMember("k\"\x02", "1");
    root->GetMember("l")->SetChild(0, "[1]");
    const std::string written = document.ToString();
    for (const auto& c : cases)
        EXPECT_NE(written.find(std::string("\"") + c.key + "\":" + c.written), std::string::npos)
            << c.key << " in " << written;
    EXPECT_NE(written.find(R"("k\"\u0002":"1")"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("l":["[1]"])"), std::string::npos) << written;

    QvJsonDocument reread(written);
    EXPECT_TRUE(reread.IsValid()) << written << ": " << reread.GetError();
    EXPECT_EQ(reread.ToString(), written);
    QJsonParseError error{};
    QJsonDocument::fromJson(QByteArray::fromStdString(written), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << written;
}

TEST(QvJsonDocument, EmptyTextHasNoRoot)
{
    QvJsonDocument document("");
    EXPECT_EQ(document.GetRoot(), nullptr);
    EXPECT_FALSE(document.IsValid());
    EXPECT_EQ(document.ToString(), "");
}

TEST(QvJsonDocument, ValuesKeepTheirText)
{
    QvJsonDocument document(R"({"s":"x\ny","q":"a\"b","n":[10,-3,1.0,1e5,2E-3,-0.5],"t":true,"z":null})");
    ASSERT_TRUE(document.IsValid());
    const QvJsonNode* root = document.GetRoot();
    EXPECT_EQ(root->GetMember("s")->GetValue(), "x\\ny");
    EXPECT_EQ(root->GetMember("s")->GetType(), QvJsonNode::String);
    EXPECT_EQ(root->GetMember("q")->GetValue(), "a\\\"b");
    const QvJsonNode* numbers = root->GetMember("n");
    const int types[] = {1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(numbers->GetChild(i)->GetType(), types[i]) << numbers->GetChild(i)->GetValue();
    EXPECT_EQ(numbers->GetChild(6), nullptr);
    EXPECT_EQ(numbers->GetChild(-1), nullptr);
    EXPECT_EQ(root->GetMember("t")->GetType(), QvJsonNode::Boolean);
    EXPECT_EQ(root->GetMember("z")->GetValue(), "null");
    EXPECT_EQ(root->GetMember("missing"), nullptr);
    EXPECT_EQ(numbers->GetMember("s"), nullptr);
    EXPECT_EQ(document.ToString(), R"({"n":[10,-3,1.0,1e5,2E-3,-0.5],"q":"a\"b","s":"x\ny","t":true,"z":null})");
}

TEST(QvJsonDocument, SettersWriteTheirText)
{
    QvJsonDocument document(R"({"a":1,"list":[true]})");
    QvJsonNode* root = document.GetRoot();
    root->SetMember("a", "7");          // replaced: stays a number
    root->SetMember("new", "hello");    // made: a string
    root->GetMember("list")->SetChild(0, "false");
    root->GetMember("list")->SetChild(5, "added");
    EXPECT_EQ(document.ToString(), R"({"a":7,"list":[false,"added"],"new":"hello"})");
}

TEST(QvJsonDocument, DeepNestingIsRefusedWithoutCrashing)
{
    QvJsonDocument deep(std::string(100000, '['));
    EXPECT_FALSE(deep.IsValid());

    const int limit = QvJsonDocument::kMaxDepth;
    std::string atLimit = std::string(limit, '[') + std::string(limit, ']');
    EXPECT_TRUE(QvJsonDocument(atLimit).IsValid());
    std::string overLimit = std::string(limit + 1, '[') + std::string(limit + 1, ']');
    EXPECT_FALSE(QvJsonDocument(overLimit).IsValid());
}

// A value refused at the nesting bound, or failing there, leaves a tree that writes back
// a text that reads back (the fuzz target's property): the arrays and members built
// below the bound stay, the refused value's node does not.
TEST(QvJsonDocument, ATreeRefusedAtTheNestingBoundWritesBackValid)
{
    const int limit = QvJsonDocument::kMaxDepth;
    std::string members;
    for (int i = 0; i < limit; ++i)
        members += R"({"a":)";
    const std::string arrays(limit, '['), closed(limit, ']');
    std::string closedMembers;
    for (int i = 0; i < limit - 1; ++i)
        closedMembers += R"({"a":)";
    closedMembers += "{}" + std::string(limit - 1, '}');
    const struct {
        const char* name;
        std::string text;
        std::string written;
    } cases[] = {
        {"an array past the bound", arrays + "[", arrays + closed},
        {"an object past the bound", arrays + "{", arrays + closed},
        {"a broken literal at the bound", arrays + "tru", arrays + closed},
        {"an element after one at the bound", arrays + "1,[", arrays.substr(1) + "[1" + closed},
        {"a member past the bound", members + "[", closedMembers},
        {"a member without its value at the bound", members, closedMembers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvJsonDocument document(c.text);
        EXPECT_FALSE(document.IsValid());
        const std::string written = document.ToString();
        // Told by where its nesting turns: hundreds of brackets either side are alike.
        const auto turn = [](const std::string& text) { return text.substr(text.find_first_of("]}") - 6, 12); };
        EXPECT_TRUE(written == c.written) << "written " << written.size() << " bytes, turning at " << turn(written)
                                          << "; expected " << c.written.size() << ", at " << turn(c.written);
        QvJsonDocument again(written);
        EXPECT_TRUE(again.IsValid()) << again.GetError();
    }
}

TEST(QvJsonDocument, ScanningStepsStayInsideTheText)
{
    QvJsonDocument document("{}");
    // The steps work on the text being parsed; after parsing it is empty, so every
    // step must stop at its end.
    EXPECT_FALSE(document.MatchLiteral("rue"));
    EXPECT_EQ(document.NextChar(), 0);
    EXPECT_FALSE(document.SkipString());
}

// Every cut of a document is refused; flipped bytes may still read, and whatever reads
// writes valid JSON.
TEST(QvJsonDocument, SurvivesTruncationAndByteFlips)
{
    const std::string bytes = R"({"a":[1,-2.5e3,true,null,"x\n\u00e9\ud83d\ude00"],"b":{"c":{},"d":"中"}})";
    qvtest::ExpectReaderSurvivesDamage(bytes, [](std::istream& in) {
        QvJsonDocument document{std::string(std::istreambuf_iterator<char>(in), {})};
        return document.IsValid() && QvJsonDocument(document.ToString()).IsValid();
    });
}

} // namespace
