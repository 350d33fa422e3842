// The work of every relay pass: taking the ready keys and translating them.
#include "keyboard/key_translation.h"
#include "terminal/screen_modes.h"
#include "keyboard/key_ring.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

namespace {

// A constant time keeps the cost of reading a real clock out of the ring benchmarks.
std::int64_t FixedClock()
{
    return 1000;
}

void Translate(benchmark::State& state, const std::string& batch)
{
    std::string work;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        // Copied afresh so that each pass translates the same input; the copy is part of the time
        // measured.
        work = batch;
        dorvik::TranslateKeys(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(batch.size()));
}

std::string Paste()
{
    std::string text;
    // The sentence has 45 characters, so 91 copies make 4095 bytes and a 92nd is added; the cut
    // from 4140 to 4096 then ends in mid-sentence.
    while (text.size() < 4096) {
        text += "The quick brown fox jumps over the lazy dog. ";
    }
    text.resize(4096);
    return text;
}

BENCHMARK_CAPTURE(Translate, Empty, std::string());
BENCHMARK_CAPTURE(Translate, OneByte, std::string("a"));
// Plain bytes with the sequence ESC O P among them, so one batch holds both kinds of input.
BENCHMARK_CAPTURE(Translate, TypicalWithF1, std::string("ls -la\x1bOP /tmp\r"));
BENCHMARK_CAPTURE(Translate, Paste4KiB, Paste());

// A full-screen program's output: the text with an escape sequence every 80 bytes.
std::string Screenful()
{
    constexpr std::array<std::string_view, 4> kSequences{"\x1b[12;40H", "\x1b[1;33m", "\x1b[0m", "\x1b[?25l"};
    std::string text = Paste();
    // Overwrites instead of inserting, so the size stays 4096 and compares directly with the plain
    // text. The last sequence starts at 4080, where 16 bytes are left, and the longest takes 8.
    for (std::size_t at = 0, i = 0; at < text.size(); at += 80, ++i) {
        const std::string_view sequence = kSequences.at(i % kSequences.size());
        text.replace(at, sequence.size(), sequence);
    }
    return text;
}

// Every chunk the relay shows is followed for the modes it switches.
void FollowScreenModes(benchmark::State& state, const std::string& output)
{
    // Not a multiple of the 80-byte spacing, so sequences may be split: the one at 2800 is six
    // bytes long, and the chunk boundary at 2805 cuts off its last byte. The modes object
    // therefore has to live across chunks.
    constexpr std::size_t kChunk = 255;
    dorvik::ScreenModes modes;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        for (std::size_t at = 0; at < output.size(); at += kChunk) {
            modes.Follow(std::string_view(output).substr(at, kChunk));
        }
        benchmark::DoNotOptimize(modes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(output.size()));
}

BENCHMARK_CAPTURE(FollowScreenModes, Text4KiB, Paste());
BENCHMARK_CAPTURE(FollowScreenModes, EscapeEvery80Bytes4KiB, Screenful());

void TakeFromEmptyRing(benchmark::State& state)
{
    dorvik::KeyRing ring;
    std::string pending;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        pending.clear();
        dorvik::TakeKeyBatch(ring, pending, FixedClock());
        benchmark::DoNotOptimize(pending.data());
    }
}
BENCHMARK(TakeFromEmptyRing);

void Take255ReadyBytes(benchmark::State& state)
{
    dorvik::KeyRing ring;
    std::string pending;
    pending.reserve(256);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        state.PauseTiming();
        for (int i = 0; i < 255; ++i) {
            dorvik::PushKey(ring, static_cast<std::uint8_t>('a' + (i % 26)), FixedClock);
        }
        pending.clear();
        state.ResumeTiming();
        dorvik::TakeKeyBatch(ring, pending, FixedClock());
        benchmark::DoNotOptimize(pending.data());
    }
}
BENCHMARK(Take255ReadyBytes);

} // namespace

BENCHMARK_MAIN();
