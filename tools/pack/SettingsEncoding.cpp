#include "tools/pack/SettingsEncoding.h"

#include <cstdint>
#include <stdexcept>

#include "base/Unicode.h"

namespace {

const std::string Utf8Mark = "\xEF\xBB\xBF";
const std::string Utf16LeMark = "\xFF\xFE";
const std::string Utf16BeMark = "\xFE\xFF";

bool StartsWith(const std::string& bytes, const std::string& mark) { return bytes.compare(0, mark.size(), mark) == 0; }

std::u16string FromUtf16(const std::string& bytes, size_t from, bool bigEndian) {
    std::u16string text;
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        const uint16_t first = static_cast<uint8_t>(bytes[i]);
        const uint16_t second = static_cast<uint8_t>(bytes[i + 1]);
        text.push_back(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
    }
    return text;
}

std::string ToUtf16Le(const std::u16string& text) {
    std::string bytes = Utf16LeMark;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace

SettingsEncoding SettingsEncodingOf(const std::string& bytes) {
    if (StartsWith(bytes, Utf8Mark)) return SettingsEncoding::Utf8;
    if (StartsWith(bytes, Utf16LeMark)) return SettingsEncoding::Utf16Le;
    if (StartsWith(bytes, Utf16BeMark)) return SettingsEncoding::Utf16Be;
    return SettingsEncoding::CodePage;
}

SettingsForm ReadSettingsForm(const std::string& bytes) {
    SettingsForm form;
    if (StartsWith(bytes, Utf8Mark)) {
        form.Encoding = SettingsEncoding::Utf8;
        form.Text = bytes.substr(Utf8Mark.size());
        std::u16string wide;
        size_t bad = 0;
        if (!Utf8ToUtf16(form.Text, wide, bad))
            throw std::runtime_error("it begins with the UTF-8 byte-order mark but is not UTF-8 text (byte " +
                                     std::to_string(bad + Utf8Mark.size()) + "): save it again as UTF-8, or as UTF-16");
    } else if (StartsWith(bytes, Utf16LeMark) || StartsWith(bytes, Utf16BeMark)) {
        const bool bigEndian = StartsWith(bytes, Utf16BeMark);
        form.Encoding = bigEndian ? SettingsEncoding::Utf16Be : SettingsEncoding::Utf16Le;
        if (bytes.size() % 2 != 0)
            throw std::runtime_error("it begins with a UTF-16 byte-order mark but holds an odd number of bytes");
        form.Text = Utf16ToUtf8(FromUtf16(bytes, Utf16LeMark.size(), bigEndian));
    } else {
        form.Text = bytes;
    }
    return form;
}

std::string PackagedSettingsBytes(const SettingsForm& form) {
    if (form.Encoding == SettingsEncoding::CodePage) return form.Text;
    std::u16string wide;
    size_t bad = 0;
    // The text came from a Unicode file or from the packer's own edits: it reads.
    if (!Utf8ToUtf16(form.Text, wide, bad)) throw std::runtime_error("the settings text is not UTF-8");
    return ToUtf16Le(wide);
}

std::string PackagedSettingsBytes(const std::string& bytes) {
    const SettingsForm form = ReadSettingsForm(bytes);
    if (form.Encoding == SettingsEncoding::CodePage || form.Encoding == SettingsEncoding::Utf16Le) return bytes;
    return PackagedSettingsBytes(form);
}

std::string SettingsTextOf(const std::string& bytes) {
    if (StartsWith(bytes, Utf16LeMark) || StartsWith(bytes, Utf16BeMark))
        return Utf16ToUtf8(FromUtf16(bytes, Utf16LeMark.size(), StartsWith(bytes, Utf16BeMark)));
    if (!StartsWith(bytes, Utf8Mark)) return bytes;
    std::u16string wide;
    size_t bad = 0;
    const std::string text = bytes.substr(Utf8Mark.size());
    return Utf8ToUtf16(text, wide, bad) ? text : Utf16ToUtf8(wide) + "\xEF\xBF\xBD";
}
