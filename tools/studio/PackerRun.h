// One run of tumblet-pack.exe on a saved project, for the packager window:
// started without a window of its own, its output read through a pipe (the
// progress lines as percentages, the other lines as its message), stopped
// on request. What the run ended with comes from the packer's exit code and
// the output file's state, never from what the window asked for.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class PackerRun {
public:
    enum class End {
        Running,
        Packed,   // exit code 0 and the output is in place
        Failed,   // the packer refused or failed; Message says why
        Stopped,  // ended on request before it finished: its partial file is gone
    };

    PackerRun() = default;
    ~PackerRun();
    PackerRun(const PackerRun&) = delete;
    PackerRun& operator=(const PackerRun&) = delete;

    // Starts packer on the project that writes output; false, with error
    // saying why, when it cannot be started.
    bool Start(const std::wstring& packer, const std::string& project, const std::string& output, std::string& error);
    // The process, signalled when the packer has ended.
    HANDLE Process() const { return process_; }
    // Reads what the packer has written, telling each progress line's
    // percentage; once the packer has ended, takes its result. Returns the
    // run's state.
    End Poll(const std::function<void(int)>& percent);
    // Ends a packer that is still running and deletes the partial file it
    // leaves; a packer that has finished keeps what it wrote.
    void Stop();

    End State() const { return end_; }
    const std::string& Message() const { return message_; }
    const std::string& Output() const { return output_; }

private:
    void Take(const std::string& bytes, const std::function<void(int)>& percent);
    void Finish(End how);
    // Whether the output was written since the run started: a file other
    // than the one there before (the packer puts a new file in its place).
    bool OutputWritten() const;

    HANDLE process_ = nullptr;
    HANDLE pipe_ = nullptr;
    std::string output_;
    std::string pending_, message_;
    End end_ = End::Running;
    ULONGLONG before_ = 0;  // the identity of the output before the run; 0: none
};
