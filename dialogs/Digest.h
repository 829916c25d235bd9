// The password digest shared by the engine's password prompt and the
// packaging tool: the tool stores DigestPassword(password) as the settings
// value "AlignmentX", the engine compares the digest of the typed text with
// it. Platform-free. The constants in Digest.cpp are fixed for good: packages
// and engines must agree on them.
#pragma once

#include <cstdint>
#include <string>

// The digest of the password prompt's Cancel sentinel (the byte 0x01, the
// letters "CanCel" and the byte 0x0E); the same as the digest of the bare
// letters "CanCel", because the digest ignores bytes up to 0x20 at both ends.
constexpr uint32_t CancelDigest = 0xE8BC5169u;

// The 32-bit digest of a text. Bytes 0x00 to 0x20 at either end do not count;
// inner bytes do, each by its unsigned value.
uint32_t DigestPassword(const std::string& text);

// The texts the packers take as a new password: printable ASCII (the space
// to the tilde) and not blanks alone. Their bytes are the same in every code
// page and in UTF-8, so the digest stored on any machine is the one the
// movie's prompt computes on any other. Digests stored before keep working:
// the prompt digests whatever is typed.
bool IsPortablePassword(const std::string& text);
// What the packers tell an author whose password breaks that rule.
constexpr const char* PortablePasswordRule =
    "A password is made of ASCII letters, digits, signs and spaces, and not of spaces alone: other characters "
    "have other bytes on other computers, where the movie would refuse the password.";

// The digest as the settings value "AlignmentX" takes it: the engine reads the
// value as a signed 32-bit decimal, so a digest with its top bit set is
// written negative (an unsigned decimal of 2147483648 or more would not read).
std::string DigestSettingText(const std::string& text);
