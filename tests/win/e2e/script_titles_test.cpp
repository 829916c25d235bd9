// Titles in any script: the engine window and its dialogs are Unicode
// windows, so a title whose characters the ANSI code page lacks (Wine's
// default locale has a Western one) keeps every character, whether it comes
// from the executable's name or from a settings file in UTF-16 or UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

const std::string NightInTokyo = "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C";  // "東京の夜"
const std::string FilmExeName = "\xE6\x98\xA0\xE7\x94\xBB.exe";                       // "映画.exe"
const std::string Utf8Mark = "\xEF\xBB\xBF";

// The text as a UTF-16 LE file with its byte-order mark.
std::string Utf16File(const std::string& utf8) {
    const std::wstring wide = e2e::Wide(utf8);
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

std::string TitledSettings() { return std::string(e2e::PlainSettings) + "Vello Screen Name=" + NightInTokyo + "\r\n"; }

struct TitleCase {
    const char* Name;
    std::string Settings;
    bool RenameToFilm;  // the executable is renamed to 映画.exe
    std::string Title;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.Name; }

const TitleCase TitleCases[] = {
    {"ExecutableName", e2e::PlainSettings, true, "\xE6\x98\xA0\xE7\x94\xBB"},
    {"Utf16Settings", Utf16File(TitledSettings()), false, NightInTokyo},
    {"Utf8Settings", Utf8Mark + TitledSettings(), false, NightInTokyo},
};

class TitlesInAnyScript : public testing::TestWithParam<TitleCase> {};

TEST_P(TitlesInAnyScript, TheEngineWindowShowsTheWholeTitle) {
    const TitleCase& c = GetParam();
    Movie movie(std::string("title-") + c.Name, c.Settings);
    ASSERT_TRUE(movie.Packed());
    if (c.RenameToFilm) {
        ASSERT_TRUE(movie.MoveExeTo(movie.Dir() + FilmExeName));
    }
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    EXPECT_EQ(e2e::TextOf(movie.EngineWindow()), c.Title);
    EXPECT_TRUE(IsWindowUnicode(movie.EngineWindow()));
    // A peer that reads the title as ANSI text gets the code page's form.
    char ansi[64] = {};
    GetWindowTextA(movie.EngineWindow(), ansi, sizeof ansi);
    EXPECT_EQ(std::string(ansi).size(), e2e::Wide(c.Title).size()) << ansi;
    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    EXPECT_TRUE(movie.Boxes().empty()) << movie.Boxes().front().Text;
}

INSTANTIATE_TEST_SUITE_P(Sources, TitlesInAnyScript, testing::ValuesIn(TitleCases),
                         [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.Name); });

// Title commands still reach the engine through the Unicode window, from an
// ANSI sender and from a Unicode one, and leave the title alone.
TEST(TitlesInAnyScriptCommands, ATitleCommandIsACommandWhateverTheSenderSpeaks) {
    Movie movie("title-commands", Utf8Mark + TitledSettings());
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    const HWND engine = movie.EngineWindow();
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutA(engine, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("VCOMMANDW:noop"), SMTO_ABORTIFHUNG,
                                    5000, &result));
    EXPECT_EQ(result, 1u);
    ASSERT_TRUE(SendMessageTimeoutW(engine, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"vcommandw:noop"),
                                    SMTO_ABORTIFHUNG, 5000, &result));
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(e2e::TextOf(engine), NightInTokyo);
    // Any other text is a title, kept whole.
    const std::wstring other = e2e::Wide("vcommand\xE3\x81\xAE:" + NightInTokyo);
    ASSERT_TRUE(SendMessageTimeoutW(engine, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(other.c_str()), SMTO_ABORTIFHUNG,
                                    5000, &result));
    EXPECT_EQ(e2e::TextOf(engine), "vcommand\xE3\x81\xAE:" + NightInTokyo);
    PostMessageA(engine, WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
}

}  // namespace
