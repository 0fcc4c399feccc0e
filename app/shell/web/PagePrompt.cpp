// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/web/PagePrompt.h"

#include "app/platform/PlainText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

std::optional<QString> AskPagePrompt(const QString& message, const QString& defaultAnswer)
{
    QDialog box;
    box.setObjectName(QStringLiteral("pagePrompt"));
    box.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&box);

    // The engine hands over at most 10,240 characters, laid out here in milliseconds.
    QLabel* text = platform::PlainLabel(message);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A scroll area's own size stops at a few dozen lines: a long text scrolls and the
    // line and the buttons stay on the screen.
    auto* scroll = new QScrollArea(&box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(text);
    layout->addWidget(scroll);

    // A default longer than any text shown is shown bounded (a line lays out a million letters
    // in seconds); left untouched it answers whole. One that fits stays as it came, with no
    // break put into it, so that what the doctor types onto it answers as they see it.
    auto* line = new QLineEdit(defaultAnswer.size() > platform::kShownTextChars ? platform::ShownText(defaultAnswer)
                                                                               : defaultAnswer,
                               &box);
    line->setObjectName(QStringLiteral("pagePromptLine"));
    line->setMinimumWidth(300);
    layout->addWidget(line);

    auto* buttons = new QDialogButtonBox(&box);
    QPushButton* sure = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    sure->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);

    line->setFocus();
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return line->isModified() ? line->text() : defaultAnswer;
}
