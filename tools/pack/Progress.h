// The progress line of long packings, extractions and checks: percent and
// speed, redrawn in place on a terminal. Nothing is shown on a pipe or a
// file, for small jobs, or when the user asked for quiet. A program that
// runs the tool (the packager window) asks for lines instead: "progress N"
// on standard output, N the percent, whatever the job's size.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Jobs of this many bytes or fewer finish before a line would help.
constexpr uint64_t ProgressThresholdBytes = 4u << 20;
// What each progress line of the lines form begins with.
constexpr const char* ProgressLinePrefix = "progress ";

class ProgressLine {
public:
    // Shows progress when quiet is false, total is above the threshold and
    // standard error is a terminal; with lines, always as lines.
    ProgressLine(const std::string& label, uint64_t total, bool quiet, bool lines = false);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Shown() const { return shown_; }
    // done of total bytes so far; redrawn at most ten times a second.
    void Update(uint64_t done);
    // Draws 100% and ends the line.
    void Finish();

private:
    void Draw(uint64_t done);

    std::string label_;
    uint64_t total_;
    bool lines_;
    bool shown_;
    bool finished_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

// Whether standard error is a terminal (a console window on Windows).
bool StandardErrorIsTerminal();
