// SPDX-License-Identifier: GPL-3.0-or-later
// A small JSON tree that keeps every value exactly as written: strings keep their
// escapes undecoded and numbers their digits, so a parsed and rewritten document
// changes only whitespace and member order. Reading follows RFC 8259 strictly
// (UTF-8 only, no text after the root); writing never emits text that is not JSON,
// whatever the tree holds. Standard C++ only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class QvJsonNode {
public:
    enum Type : int32_t { Null = 0, Integer = 1, Real = 2, String = 3, Boolean = 4, Array = 5, Object = 6 };

    QvJsonNode() = default;
    QvJsonNode(const QvJsonNode&) = delete;
    QvJsonNode& operator=(const QvJsonNode&) = delete;

    std::string& GetValue() { return m_value; }
    const std::string& GetValue() const { return m_value; }
    int32_t GetType() const { return m_type; }
    const std::vector<QvJsonNode*>& Children() const { return m_children; }
    const std::map<std::string, QvJsonNode*>& Members() const { return m_members; }

    // Null when the key is absent (every node other than an object has no members).
    QvJsonNode* GetMember(const std::string& key);
    const QvJsonNode* GetMember(const std::string& key) const;
    // Null for an index outside 0 .. count - 1.
    QvJsonNode* GetChild(int32_t index);
    const QvJsonNode* GetChild(int32_t index) const;

    // Replace the text of an existing member or child (its type stays); otherwise add
    // a string node holding the text (a child is appended at the end).
    void SetMember(const std::string& key, const std::string& value);
    void SetChild(int32_t index, const std::string& value);

private:
    friend class QvJsonDocument;

    std::string m_value;
    std::vector<QvJsonNode*> m_children;
    std::map<std::string, QvJsonNode*> m_members;
    int32_t m_type = Object;
};

// Owns the tree parsed from one text. A failed parse keeps what it built up to the
// failure, so the tree can still be read and written; it is then only not valid. The
// node of a value that failed at the nesting bound is not kept: written, it would be
// nested past the bound, and a kept tree always writes a text that reads back.
// The root must be an array or an object; a duplicate key keeps its last value
// (keys compare as written, escapes undecoded).
class QvJsonDocument {
public:
    // Nesting deeper than this makes the document not valid (and bounds the recursion).
    static constexpr int kMaxDepth = 512;

    explicit QvJsonDocument(const std::string& text);
    ~QvJsonDocument();
    QvJsonDocument(const QvJsonDocument&) = delete;
    QvJsonDocument& operator=(const QvJsonDocument&) = delete;

    QvJsonNode* GetRoot() { return m_root; }
    const QvJsonNode* GetRoot() const { return m_root; }
    // True when the text parsed and its root is an array or an object.
    bool IsValid() const { return m_valid; }
    // Why a document is not valid, and the byte offset in the text where the fault
    // was found; an empty message and -1 for a valid document.
    const std::string& GetError() const { return m_error; }
    int32_t GetErrorPosition() const { return m_errorPosition; }
    // Compact JSON, members in key order; empty when there is no root. A string whose
    // text is not a valid string body is written with its faults escaped (a stray
    // backslash or quote, a control character) or replaced by U+FFFD (bytes that are
    // not UTF-8, a lone surrogate escape); a number, boolean or null whose text is not
    // one is written as a string holding that text.
    std::string ToString();

    // Scanning steps of the tokenizer, on the text at the read position.
    void SkipWhitespace();
    // The character at the position, then advance; 0 at the end of the text.
    char NextChar();
    // From just after an opening quote: past the closing quote. False, with the
    // position at the fault, for a string without its closing quote, a bad escape, a
    // raw control character or bytes that are not UTF-8.
    bool SkipString();
    // From a number's first character: past the number. False, with the position at
    // the fault, when the characters do not follow the JSON number grammar.
    bool SkipNumber();
    // Types the number text [begin, end) on the node at the top of the stack.
    void SetNumberType(int32_t begin, int32_t end);
    // Matches the literal's remaining letters; advances by their length either way
    // (never past the end of the text).
    bool MatchLiteral(const char* rest);

private:
    enum class Token { None, ObjectStart, ObjectEnd, ArrayStart, ArrayEnd, Colon, Comma, String, Number, True, False, Null, Error };

    Token NextToken(int32_t& begin, int32_t& end);
    bool ParseValue(int depth);
    bool ParseObject(int depth);
    bool ParseArray(int depth);
    // Records the first fault only; always false.
    bool Fail(int32_t position, const char* what);
    void Write(const QvJsonNode& node);
    void WriteString(const std::string& body);

    int32_t m_position = 0;
    std::string m_text;
    QvJsonNode* m_root = nullptr;
    std::deque<QvJsonNode*> m_stack;
    bool m_valid = false;
    std::string m_error;
    int32_t m_errorPosition = -1;
    // Set by the tokenizer for an error token whose fault it has already recorded.
    bool m_tokenFault = false;
};
