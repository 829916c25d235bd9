#include "tools/pack/Progress.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

ProgressLine::ProgressLine(const std::string& label, uint64_t total, bool quiet, bool lines)
    : label_(label), total_(total), lines_(lines),
      shown_(lines || (!quiet && total > ProgressThresholdBytes && StandardErrorIsTerminal())),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

ProgressLine::~ProgressLine() {
    // A job that failed leaves its last line standing; the message goes below it.
    if (shown_ && !finished_ && !lines_) std::fputc('\n', stderr);
}

void ProgressLine::Update(uint64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    Draw(done);
}

void ProgressLine::Finish() {
    if (!shown_ || finished_) return;
    Draw(total_);
    if (!lines_) std::fputc('\n', stderr);
    finished_ = true;
}

void ProgressLine::Draw(uint64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double megabytes = static_cast<double>(done) / (1024.0 * 1024.0);
    const unsigned percent = total_ ? static_cast<unsigned>(std::min<uint64_t>(done, total_) * 100 / total_) : 100;
    if (lines_) {
        std::printf("%s%u\n", ProgressLinePrefix, percent);
        std::fflush(stdout);
        return;
    }
    std::fprintf(stderr, "\r%s %3u%%  %.1f MB/s ", label_.c_str(), percent, seconds > 0 ? megabytes / seconds : 0.0);
    std::fflush(stderr);
}
