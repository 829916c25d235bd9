// Setting a value in the text of an INI file, the way the system's
// private-profile service reads it back: section and key names without regard
// to case, blanks around a key ignored, the first line of a key counting.
#pragma once

#include <string>

// Returns text with key=value in the section: the key's first line in the
// section is replaced, or a line is added after the section's last entry, or
// the section is added at the end. Other lines are kept byte for byte; new
// lines end like the text's lines ("\r\n" unless the text uses bare "\n").
std::string SetIniValue(const std::string& text, const std::string& section, const std::string& key,
                        const std::string& value);
