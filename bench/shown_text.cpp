// SPDX-License-Identifier: GPL-3.0-or-later
// A text from outside laid out as the plan list lays out a plan's content (a document at
// 300 pixels, wrapping): bounded by platform::ShownText at a million characters, and,
// side by side, as it came at lengths a layout still finishes, which show how the cost of
// a run without a break opportunity grows. The bounded figure includes the bounding.
// Run with QT_QPA_PLATFORM=offscreen.
#include "app/platform/PlainText.h"
#include "bench/BenchMain.h"

#include <QApplication>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

enum Kind { Letters, Digits, Words, Cjk };

QString Text(int kind, qsizetype size)
{
    switch (kind) {
    case Letters:
        return QString(size, QLatin1Char('C'));
    case Digits:
        return QString(size, QLatin1Char('7'));
    case Words:
        return QStringLiteral("abcdefg ").repeated(size / 8);
    default:
        return QString(size, QChar(0x738B));
    }
}

double LayOut(const QString& text)
{
    QFont font;
    font.setPixelSize(15);
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setPlainText(text);
    document.setTextWidth(300);
    return document.size().height();
}

void Label(benchmark::State& state, const char* size)
{
    static const char* const kinds[] = {"letters", "digits", "words of 8", "CJK"};
    state.SetLabel(std::string(kinds[state.range(0)]) + ", " + size);
}

void BM_Bounded(benchmark::State& state)
{
    const QString text = Text(int(state.range(0)), 1'000'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(LayOut(platform::ShownText(text)));
    Label(state, "1,000,000");
}
BENCHMARK(BM_Bounded)->DenseRange(Letters, Cjk)->Unit(benchmark::kMillisecond);

void BM_AsItCame(benchmark::State& state)
{
    const QString text = Text(int(state.range(0)), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(LayOut(text));
    Label(state, std::to_string(state.range(1)).c_str());
}
BENCHMARK(BM_AsItCame)
    ->ArgsProduct({{Letters, Digits, Words, Cjk}, {4'000, 20'000, 100'000}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return benchmain::RunWithKeptHeap(argc, argv);
}
