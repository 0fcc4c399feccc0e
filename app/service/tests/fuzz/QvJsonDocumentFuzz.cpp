// SPDX-License-Identifier: GPL-3.0-or-later
// Any text: the reader never crashes and says where it stopped; whatever tree it
// built, valid or not, and whatever text the setters put in, the writer emits JSON
// that reads back as valid. A valid document writes back unchanged after one
// rewrite; any other after two (its repaired keys may sort elsewhere).
#include "app/service/QvJsonDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// exact: the tree is as the reader built it from a valid text.
void RequireWritesValidJson(QvJsonDocument& document, bool exact)
{
    const QvJsonNode* root = document.GetRoot();
    if (!root || (root->GetType() != QvJsonNode::Array && root->GetType() != QvJsonNode::Object))
        return;
    const std::string written = document.ToString();
    QvJsonDocument again(written);
    Require(again.IsValid());
    const std::string rewritten = again.ToString();
    Require(!exact || rewritten == written);
    Require(QvJsonDocument(rewritten).ToString() == rewritten);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QvJsonDocument document(text);
    Require(document.IsValid() == (document.GetErrorPosition() < 0));
    Require(document.IsValid() == document.GetError().empty());
    Require(document.GetErrorPosition() <= static_cast<std::int32_t>(size));
    RequireWritesValidJson(document, document.IsValid());
    if (document.IsValid())
        Require(document.ToString().size() <= size); // only whitespace and repeated keys go

    // The same bytes as a number's, a string's and a key's text.
    QvJsonDocument probe(R"({"n":1,"s":"","b":true,"l":[null]})");
    QvJsonNode* root = probe.GetRoot();
    root->SetMember("n", text);
    root->SetMember("s", text);
    root->SetMember("b", text);
    root->SetMember(text, text);
    root->GetMember("l")->SetChild(0, text);
    root->GetMember("l")->SetChild(1, text);
    RequireWritesValidJson(probe, false);
    return 0;
}
