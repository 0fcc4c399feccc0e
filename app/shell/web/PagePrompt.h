// SPDX-License-Identifier: GPL-3.0-or-later
// A page's prompt() in the program's own box, not the engine's: the engine escapes the
// page's text and then lets Qt guess whether it is HTML, so "王 & 李" showed as
// "王 &amp; 李", with English buttons. GUI thread.
#pragma once

#include <QString>

#include <optional>

// Runs an application-modal box with the page's text as it wrote it (plain text,
// scrolling where it is larger than the box), a line holding the page's default answer
// (bounded as platform::ShownText bounds it when longer than its bound), "确定" and "取消".
// Answers for "确定" (Return presses it) the line as the doctor edited it, the whole default
// when they left it untouched; none for "取消", Escape or the box closed. The box is named "pagePrompt",
// its line "pagePromptLine".
std::optional<QString> AskPagePrompt(const QString& message, const QString& defaultAnswer);
