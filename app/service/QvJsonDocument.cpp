// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QvJsonDocument.h"

#include <cstring>
#include <limits>

// Nodes reach their children only through the document, which frees them; a node's
// own destructor therefore frees nothing.
QvJsonNode* QvJsonNode::GetMember(const std::string& key)
{
    // A lookup through find never adds a node, so asking for a missing key leaves the tree as it
    // was.
    auto it = m_members.find(key);
    return it == m_members.end() ? nullptr : it->second;
}

const QvJsonNode* QvJsonNode::GetMember(const std::string& key) const
{
    auto it = m_members.find(key);
    return it == m_members.end() ? nullptr : it->second;
}

QvJsonNode* QvJsonNode::GetChild(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_children.size())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

const QvJsonNode* QvJsonNode::GetChild(int32_t index) const
{
    // Casting away const is sound here because the other overload only reads.
    return const_cast<QvJsonNode*>(this)->GetChild(index);
}

void QvJsonNode::SetMember(const std::string& key, const std::string& value)
{
    // An existing member keeps its type and gets only new text, so an integer set to "7" is still
    // written as a bare 7. For a member that is an array or object the writer uses the children,
    // not this text.
    if (QvJsonNode* member = GetMember(key)) {
        member->m_value = value;
        return;
    }
    // A new node is a string so that the writer writes its text.
    auto* node = new QvJsonNode;
    node->m_value = value;
    node->m_type = String;
    // The lookup above found no such key, so this insertion takes the node and the tree becomes
    // its owner.
    m_members.emplace(key, node);
}

void QvJsonNode::SetChild(int32_t index, const std::string& value)
{
    // Any index without a child, negative ones included, appends at the end: setting index 7 of a
    // two-element array creates element 2.
    if (QvJsonNode* child = GetChild(index)) {
        child->m_value = value;
        return;
    }
    auto* node = new QvJsonNode;
    node->m_value = value;
    node->m_type = String;
    m_children.push_back(node);
}

namespace {

// Iterative, so that a deeply nested tree is freed without deep recursion.
void DeleteTree(QvJsonNode* root)
{
    std::vector<QvJsonNode*> work;
    if (root)
        work.push_back(root);
    while (!work.empty()) {
        QvJsonNode* node = work.back();
        work.pop_back();
        // The children are queued before their parent is deleted, since its lists go with it. Each
        // node must hang under one parent only, or it would be deleted twice.
        for (const auto& [key, member] : node->Members())
            work.push_back(member);
        for (QvJsonNode* child : node->Children())
            work.push_back(child);
        delete node;
    }
}

// Plain char may be signed, in which case a byte such as 0xC3 would compare as negative; the cast
// gives 0 to 255.
unsigned Byte(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Length of the well-formed UTF-8 sequence at i (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when the bytes there are not one.
size_t Utf8Length(const std::string& s, size_t i)
{
    const unsigned c = Byte(s, i);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    // The first byte narrows this range for four leads: E0 and F0 raise the low end against
    // overlong forms, ED lowers the high end to keep surrogates out, and F4 lowers it to stop at
    // U+10FFFF. Leads C0 and C1 could only start overlong forms and match no branch.
    unsigned low = 0x80, high = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // This test must come before the reads below, for a sequence may be cut off by the end of the
    // text.
    if (i + length > s.size())
        return 0;
    if (Byte(s, i + 1) < low || Byte(s, i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (Byte(s, i + k) < 0x80 || Byte(s, i + k) > 0xBF)
            return 0;
    return length;
}

// The four hexadecimal digits at i as a number; -1 when they are not there.
int Hex4(const std::string& s, size_t i)
{
    if (i + 4 > s.size())
        return -1;
    // Four digits give at most 65535, so -1 is free to mean failure. "00e9" adds up to 14 * 16 + 9
    // = 233.
    int value = 0;
    for (size_t k = i; k < i + 4; ++k) {
        const char c = s[k];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Length of the valid escape starting with the backslash at i: 2 for a one-letter
// escape, 6 for \uXXXX, 12 for a surrogate pair; 0 for anything else, a lone
// surrogate included (it stands for no character, so no UTF-8 reader can take it).
size_t EscapeLength(const std::string& s, size_t i)
{
    if (i + 1 >= s.size())
        return 0;
    switch (s[i + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return 2;
    case 'u': {
        const int unit = Hex4(s, i + 2);
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
            return 0;
        if (unit < 0xD800 || unit > 0xDBFF)
            return 6;
        if (i + 7 >= s.size() || s[i + 6] != '\\' || s[i + 7] != 'u')
            return 0;
        const int second = Hex4(s, i + 8);
        return second >= 0xDC00 && second <= 0xDFFF ? 12 : 0;
    }
    default:
        return 0;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the start of s; the offset of the fault, negated and
// less one, when the grammar fails: -(offset + 1).
int64_t NumberLength(const std::string& s, size_t begin)
{
    size_t i = begin;
    const size_t size = s.size();
    // The extra one keeps a fault at offset 0 apart from a length: in "12.x" the fault is at
    // offset 3 and the answer is -4.
    const auto fault = [&](size_t at) { return -static_cast<int64_t>(at - begin) - 1; };
    if (i < size && s[i] == '-')
        ++i;
    if (i >= size || !IsDigit(s[i]))
        return fault(i);
    if (s[i] == '0') {
        ++i;
        if (i < size && IsDigit(s[i]))
            return fault(i); // leading zero
    } else {
        while (i < size && IsDigit(s[i]))
            ++i;
    }
    if (i < size && s[i] == '.') {
        ++i;
        if (i >= size || !IsDigit(s[i]))
            return fault(i);
        while (i < size && IsDigit(s[i]))
            ++i;
    }
    if (i < size && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < size && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (i >= size || !IsDigit(s[i]))
            return fault(i);
        while (i < size && IsDigit(s[i]))
            ++i;
    }
    return static_cast<int64_t>(i - begin);
}

bool IsJsonNumber(const std::string& text)
{
    // The number must fill the whole text: "12 " has a number of length 2 in a text of size 3 and
    // is refused. A fault is negative and so never equals the size.
    return !text.empty() && NumberLength(text, 0) == static_cast<int64_t>(text.size());
}

} // namespace

// Parses at once, into a tree under m_root, with a copy of the text that is dropped afterwards.
// When parsing fails, the nodes made so far stay in the tree and m_valid tells the difference.
QvJsonDocument::QvJsonDocument(const std::string& text)
{
    if (text.empty()) {
        Fail(0, "empty text");
        return;
    }
    if (text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        Fail(0, "text longer than 2 GiB");
        return; // positions are 32-bit
    }
    m_position = 0;
    m_text = text;
    m_root = new QvJsonNode;
    // The top of the stack is the node that ParseValue fills. The root stays at the bottom
    // throughout, so the parsing methods can call back() without a test.
    m_stack.push_back(m_root);
    bool parsed = ParseValue(0);
    if (parsed) {
        // One value must account for the whole text; only white space may follow. "[1] x" fails at
        // byte 4.
        SkipWhitespace();
        if (m_position < static_cast<int32_t>(m_text.size()))
            parsed = Fail(m_position, "text after the root value");
    }
    if (parsed && m_root->m_type != QvJsonNode::Array && m_root->m_type != QvJsonNode::Object)
        parsed = Fail(0, "the root is neither an array nor an object");
    m_valid = parsed;
    m_text.clear();
    m_position = 0;
}

QvJsonDocument::~QvJsonDocument()
{
    // The root owns every node below it, so this one call frees the tree. The stack entry left by
    // the constructor is a plain pointer to the root and frees nothing.
    DeleteTree(m_root);
    if (!m_stack.empty())
        m_stack.pop_back();
}

bool QvJsonDocument::Fail(int32_t position, const char* what)
{
    // Only the first fault is recorded, the one nearest to the cause; callers further out that
    // fail as a result cannot overwrite it. The constant false lets them report and return in one
    // statement.
    if (m_errorPosition < 0) {
        m_errorPosition = position;
        m_error = std::string(what) + " at byte " + std::to_string(position);
    }
    return false;
}

void QvJsonDocument::SkipWhitespace()
{
    const auto size = static_cast<int32_t>(m_text.size());
    while (m_position < size) {
        const char c = m_text[static_cast<size_t>(m_position)];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            break;
        ++m_position;
    }
}

char QvJsonDocument::NextChar()
{
    // A zero byte in the text would look the same as this answer, so NextToken tests for the end
    // before it calls.
    if (m_position >= static_cast<int32_t>(m_text.size()))
        return 0;
    return m_text[static_cast<size_t>(m_position++)];
}

bool QvJsonDocument::SkipString()
{
    // Starts behind the opening quote and ends just behind the closing one. On a fault the
    // position is moved to the offending byte, which the error then names.
    const size_t size = m_text.size();
    size_t i = static_cast<size_t>(m_position);
    const auto stop = [&](const char* what) {
        m_position = static_cast<int32_t>(i);
        return Fail(m_position, what);
    };
    while (i < size) {
        const unsigned c = Byte(m_text, i);
        if (c == '"') {
            m_position = static_cast<int32_t>(i + 1);
            return true;
        }
        size_t length = 1;
        if (c == '\\') {
            length = EscapeLength(m_text, i);
            if (length == 0)
                return stop("invalid escape in a string");
        } else if (c < 0x20) {
            return stop("control character in a string");
        } else if (c >= 0x80) {
            length = Utf8Length(m_text, i);
            if (length == 0)
                return stop("invalid UTF-8");
        }
        // Stepping over an escape as a whole is what keeps an escaped quote from ending the
        // string.
        i += length;
    }
    return stop("string without its closing quote");
}

bool QvJsonDocument::SkipNumber()
{
    const int64_t length = NumberLength(m_text, static_cast<size_t>(m_position));
    if (length < 0) {
        // Undoes the coding of NumberLength: -4 becomes offset 3, counted from the number's first
        // character.
        m_position += static_cast<int32_t>(-length - 1);
        return Fail(m_position, "invalid number");
    }
    m_position += static_cast<int32_t>(length);
    return true;
}

void QvJsonDocument::SetNumberType(int32_t begin, int32_t end)
{
    if (m_stack.empty())
        return;
    bool real = false;
    // The spelling decides, not the value: 1.0 and 1e3 are real, -5 is an integer. The grammar has
    // been checked by now, so a minus after the first character can only belong to an exponent.
    for (int32_t i = begin; i < end; ++i) {
        const char c = m_text[static_cast<size_t>(i)];
        if (c == '+' || c == '.' || c == 'E' || c == 'e' || (c == '-' && i != begin))
            real = true;
    }
    m_stack.back()->m_type = real ? QvJsonNode::Real : QvJsonNode::Integer;
}

bool QvJsonDocument::MatchLiteral(const char* rest)
{
    // The caller has consumed the first letter, hence "rue" for true. The position advances even
    // on a mismatch, but not past the end. What follows is not looked at: in "[truex]" the literal
    // matches, and the x at byte 5 then fails where a comma or bracket is due.
    const size_t length = std::strlen(rest);
    const size_t left = m_text.size() - static_cast<size_t>(m_position);
    const size_t take = length < left ? length : left;
    const bool match = take == length && m_text.compare(static_cast<size_t>(m_position), length, rest) == 0;
    m_position += static_cast<int32_t>(take);
    return match;
}

QvJsonDocument::Token QvJsonDocument::NextToken(int32_t& begin, int32_t& end)
{
    SkipWhitespace();
    begin = end = m_position;
    // Tells callers that a string or number fault has already been recorded with its exact
    // position. For other bad tokens the flag stays false, and they report what they expected at
    // begin.
    m_tokenFault = false;
    if (m_position >= static_cast<int32_t>(m_text.size()))
        return Token::None;
    const char c = NextChar();
    Token token = Token::Error;
    switch (c) {
    case '{': token = Token::ObjectStart; break;
    case '}': token = Token::ObjectEnd; break;
    case '[': token = Token::ArrayStart; break;
    case ']': token = Token::ArrayEnd; break;
    case ':': token = Token::Colon; break;
    case ',': token = Token::Comma; break;
    case '"':
        token = SkipString() ? Token::String : Token::Error;
        m_tokenFault = token == Token::Error;
        break;
    case 't': token = MatchLiteral("rue") ? Token::True : Token::Error; break;
    case 'f': token = MatchLiteral("alse") ? Token::False : Token::Error; break;
    case 'n': token = MatchLiteral("ull") ? Token::Null : Token::Error; break;
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            // Steps back to the first character, because the number grammar has to see the sign or
            // leading digit itself.
            m_position = begin;
            token = SkipNumber() ? Token::Number : Token::Error;
            m_tokenFault = token == Token::Error;
        }
        break;
    }
    end = m_position;
    return token;
}

namespace {

const char* Expected(const char* what, bool atEnd) { return atEnd ? "unexpected end of text" : what; }

// A value that failed leaves its node as it was made, an empty object; at the nesting
// bound that object would be one level past it, and the kept tree would write a text
// that does not read back.
bool PastTheBound(const QvJsonNode& node, int depth)
{
    return depth >= QvJsonDocument::kMaxDepth && node.GetType() == QvJsonNode::Object;
}

} // namespace

// Fills the node on top of the stack from the next token. Each container goes down with depth + 1
// and is refused at kMaxDepth, which bounds the parser's recursion and that of Write over the
// parsed tree.
bool QvJsonDocument::ParseValue(int depth)
{
    int32_t begin = 0;
    int32_t end = 0;
    QvJsonNode* node = m_stack.back();
    const Token token = NextToken(begin, end);
    switch (token) {
    case Token::ObjectStart:
        return depth < kMaxDepth ? ParseObject(depth + 1) : Fail(begin, "nesting too deep");
    case Token::ArrayStart:
        return depth < kMaxDepth ? ParseArray(depth + 1) : Fail(begin, "nesting too deep");
    case Token::String:
        node->m_type = QvJsonNode::String;
        // The token includes both quotes, so a string from 5 to 9 yields two characters from 6.
        // Escapes are kept as spelled; WriteString expects them in that form.
        node->m_value.assign(m_text, static_cast<size_t>(begin + 1), static_cast<size_t>(end - begin - 2));
        return true;
    case Token::Number:
        // Keeping the digits as text means that a number is written back as it was read, with no
        // loss of precision: 1.10 stays 1.10.
        node->m_value.assign(m_text, static_cast<size_t>(begin), static_cast<size_t>(end - begin));
        SetNumberType(begin, end);
        return true;
    case Token::True:
    case Token::False:
        node->m_type = QvJsonNode::Boolean;
        node->m_value.assign(m_text, static_cast<size_t>(begin), static_cast<size_t>(end - begin));
        return true;
    case Token::Null:
        node->m_type = QvJsonNode::Null;
        node->m_value = "null";
        return true;
    default:
        return m_tokenFault ? false : Fail(begin, Expected("a value expected", token == Token::None));
    }
}

bool QvJsonDocument::ParseObject(int depth)
{
    QvJsonNode* object = m_stack.back();
    object->m_type = QvJsonNode::Object;
    int32_t begin = 0;
    int32_t end = 0;
    Token token = NextToken(begin, end);
    if (token == Token::ObjectEnd)
        return true;
    for (;;) {
        // A closing brace is accepted only directly after the opening one or after a value. In
        // {"a":1,} the brace arrives here in place of a key and fails.
        if (token != Token::String)
            return m_tokenFault ? false : Fail(begin, Expected("a key expected", token == Token::None));
        std::string key(m_text, static_cast<size_t>(begin + 1), static_cast<size_t>(end - begin - 2));
        token = NextToken(begin, end);
        if (token != Token::Colon)
            return m_tokenFault ? false : Fail(begin, Expected("':' expected", token == Token::None));
        auto* member = new QvJsonNode;
        // The node joins the tree before its value is parsed, so a failure further down leaves
        // nothing without an owner.
        auto [it, inserted] = object->m_members.try_emplace(std::move(key), member);
        if (!inserted) {
            DeleteTree(it->second); // the last value of a duplicate key wins
            it->second = member;
        }
        m_stack.push_back(member);
        const bool parsed = ParseValue(depth);
        // Popped before the result is tested, so the stack is balanced on the failing path as
        // well.
        m_stack.pop_back();
        if (!parsed) {
            if (PastTheBound(*member, depth)) {
                object->m_members.erase(it);
                // A plain delete is enough: at this depth containers are refused, so the node has
                // no children.
                delete member;
            }
            return false;
        }
        token = NextToken(begin, end);
        if (token == Token::ObjectEnd)
            return true;
        if (token != Token::Comma)
            return m_tokenFault ? false : Fail(begin, Expected("',' or '}' expected", token == Token::None));
        token = NextToken(begin, end);
    }
}

bool QvJsonDocument::ParseArray(int depth)
{
    QvJsonNode* array = m_stack.back();
    array->m_type = QvJsonNode::Array;
    SkipWhitespace();
    if (m_position >= static_cast<int32_t>(m_text.size()))
        return Fail(m_position, "unexpected end of text");
    // Looks at the character without consuming a token, because ParseValue must read the first
    // element's token itself. The test runs once, before the loop, so in "[1,]" the bracket at
    // byte 3 fails as a missing value.
    if (m_text[static_cast<size_t>(m_position)] == ']') {
        ++m_position;
        return true;
    }
    for (;;) {
        auto* element = new QvJsonNode;
        array->m_children.push_back(element);
        m_stack.push_back(element);
        const bool parsed = ParseValue(depth);
        m_stack.pop_back();
        if (!parsed) {
            if (PastTheBound(*element, depth)) {
                array->m_children.pop_back();
                delete element;
            }
            return false;
        }
        int32_t begin = 0;
        int32_t end = 0;
        const Token token = NextToken(begin, end);
        if (token == Token::ArrayEnd)
            return true;
        if (token != Token::Comma)
            return m_tokenFault ? false : Fail(begin, Expected("',' or ']' expected", token == Token::None));
    }
}

std::string QvJsonDocument::ToString()
{
    if (!m_root)
        return {};
    // The buffer that held the input during parsing collects the output here, so two calls on one
    // document must not overlap. The validity flag is not consulted: after a failed parse this
    // writes the part of the tree that was kept.
    m_text.clear();
    Write(*m_root);
    std::string result = m_text;
    m_text.clear();
    return result;
}

void QvJsonDocument::WriteString(const std::string& body)
{
    static const char kHex[] = "0123456789abcdef";
    m_text += '"';
    const size_t size = body.size();
    for (size_t i = 0; i < size;) {
        const unsigned c = Byte(body, i);
        if (c == '\\') {
            // Parsed text still has its escapes, so valid ones are copied and not doubled. Text
            // from the setters is read the same way: a backslash followed by n means a line break,
            // while in "C:\dir" the pair \d is no escape and the backslash is doubled.
            const size_t length = EscapeLength(body, i);
            if (length > 0) {
                m_text.append(body, i, length);
                i += length;
            } else if (i + 1 < size && body[i + 1] == 'u' && Hex4(body, i + 2) >= 0) {
                m_text += "\\ufffd"; // a lone surrogate
                i += 6;
            } else {
                m_text += "\\\\"; // a backslash that starts no escape stands for itself
                ++i;
            }
        } else if (c == '"') {
            // A bare quote can only come from a setter, since in parsed text it would have ended
            // the string.
            m_text += "\\\"";
            ++i;
        } else if (c < 0x20) {
            switch (c) {
            case '\b': m_text += "\\b"; break;
            case '\f': m_text += "\\f"; break;
            case '\n': m_text += "\\n"; break;
            case '\r': m_text += "\\r"; break;
            case '\t': m_text += "\\t"; break;
            default:
                m_text += "\\u00";
                m_text += kHex[c >> 4];
                m_text += kHex[c & 15];
                break;
            }
            ++i;
        } else {
            const size_t length = Utf8Length(body, i);
            if (length > 0) {
                m_text.append(body, i, length);
                i += length;
            } else {
                // One replacement for each bad byte, then a new try at the next, so that a valid
                // character right behind the fault survives.
                m_text += "\\ufffd";
                ++i;
            }
        }
    }
    m_text += '"';
}

void QvJsonDocument::Write(const QvJsonNode& node)
{
    switch (node.m_type) {
    case QvJsonNode::String:
        WriteString(node.m_value);
        break;
    case QvJsonNode::Array: {
        m_text += '[';
        bool first = true;
        for (const QvJsonNode* child : node.m_children) {
            if (!first)
                m_text += ',';
            first = false;
            Write(*child);
        }
        m_text += ']';
        break;
    }
    case QvJsonNode::Object: {
        m_text += '{';
        bool first = true;
        for (const auto& [key, member] : node.m_members) {
            if (!first)
                m_text += ',';
            first = false;
            // Keys pass through the same writer as values, so a key given to a setter is escaped
            // as well.
            WriteString(key);
            m_text += ':';
            Write(*member);
        }
        m_text += '}';
        break;
    }
    case QvJsonNode::Null:
    case QvJsonNode::Integer:
    case QvJsonNode::Real:
    case QvJsonNode::Boolean: {
        // The setters take any text; only a literal of the node's kind is written bare.
        const std::string& text = node.m_value;
        // A node changed through a setter may no longer fit its type: an integer set to "12a" is
        // written as a quoted string, which keeps the output valid JSON. Both number types share
        // one test, so an integer set to "1.5" is still written bare.
        const bool literal = node.m_type == QvJsonNode::Null      ? text == "null"
                             : node.m_type == QvJsonNode::Boolean ? text == "true" || text == "false"
                                                                  : IsJsonNumber(text);
        if (literal)
            m_text += text;
        else
            WriteString(text);
        break;
    }
    default:
        break;
    }
}
