// The two file classes' ownership, the same on both sides of the seam: a
// file is closed when its owner goes, and a move hands the open file over.
#include "package/FileAccess.h"

#include <utility>

InputFile::~InputFile() { Close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidHandle)), size_(other.size_), position_(other.position_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, InvalidHandle);
        size_ = other.size_;
        position_ = other.position_;
    }
    return *this;
}

OutputFile::~OutputFile() { Close(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidHandle)),
      path_(std::move(other.path_)),
      complete_(other.complete_),
      error_(other.error_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, InvalidHandle);
        path_ = std::move(other.path_);
        complete_ = other.complete_;
        error_ = other.error_;
    }
    return *this;
}
