// WM_SETTEXT with random texts sent to a real engine window while its movie
// plays: texts of 0 to 100,000 bytes, with and without the title command
// prefixes in any letter case, near misses, bytes of every value, wParam 0
// and not 0. The engine must stay alive and answer each text as designed (a
// title command: 0 at once for the immediate form, 1 for the waiting form,
// the title kept; any other text: the title set), and the movie must go on
// playing. TUMBLET_RANDOM_SECONDS / TUMBLET_RANDOM_SEED as in RandomBudget.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win/RandomBudget.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

std::string Lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string RandomCase(Random& r, std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z' && r.Below(2)) c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string RandomText(Random& r) {
    static const char* const heads[] = {"vcommand:", "vcommandw:", "vcommand", "vcommandw", "vcommand ", " vcommand:",
                                        "vcomman:", "vcommandx:", "v", ""};
    std::string text = r.Below(4) == 0 ? std::string() : RandomCase(r, heads[r.Below(10)]);
    int length;
    switch (r.Below(6)) {
    case 0: length = 0; break;
    case 1: length = 100 + r.Below(2000); break;
    case 2: length = r.Below(8) == 0 ? 100000 : r.Below(100000); break;
    default: length = r.Below(40); break;
    }
    // Bytes 1 to 255; now and then a NUL, where the sent text ends.
    text += r.Bytes(length, 1, 255);
    if (r.Below(20) == 0 && !text.empty()) text[r.Below(static_cast<int>(text.size()))] = '\0';
    return text;
}

std::string TitleOf(HWND window) {
    const int length = GetWindowTextLengthA(window);
    std::vector<char> buffer(static_cast<size_t>(length) + 2, '\0');
    const int got = GetWindowTextA(window, buffer.data(), length + 1);
    return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

TEST(TitleRandom, EngineAnswersEveryTextAndTheMovieGoesOn) {
    const auto workspacesBefore = e2e::Workspaces();

    e2e::Movie movie("title-random", e2e::PlainSettings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    const HWND engine = movie.EngineWindow();
    ASSERT_NE(engine, nullptr);

    // The time budget starts once the movie plays.
    const RandomBudget budget = RandomBudget::FromEnvironment(2);
    Random random(budget.Seed);
    std::string title = TitleOf(engine);
    int rounds = 0, commands = 0;
    for (; !budget.Spent(); ++rounds) {
        SCOPED_TRACE("seed " + std::to_string(budget.Seed) + ", round " + std::to_string(rounds));
        const std::string text = RandomText(random);
        const WPARAM wParam = random.Below(10) == 0 ? 1 + random.Below(1000) : 0;
        // What the window receives ends at the first NUL.
        const std::string sent = text.substr(0, text.find('\0'));
        const std::string head = Lowered(sent.substr(0, 10));
        const bool waiting = head.compare(0, 10, "vcommandw:") == 0;
        const bool command = wParam == 0 && (waiting || head.compare(0, 9, "vcommand:") == 0);

        DWORD_PTR result = 12345;
        const LRESULT sentOk = SendMessageTimeoutA(engine, WM_SETTEXT, wParam, reinterpret_cast<LPARAM>(text.c_str()),
                                                   SMTO_NORMAL | SMTO_ABORTIFHUNG, 10000, &result);
        ASSERT_NE(sentOk, 0) << "no answer to a text of " << sent.size() << " bytes";
        if (command) {
            ++commands;
            EXPECT_EQ(result, waiting ? 1u : 0u) << sent.substr(0, 40);
        } else {
            EXPECT_EQ(result, 1u) << "default processing sets the title";  // DefWindowProc's TRUE
            title = sent;
        }
        const std::string now = TitleOf(engine);
        EXPECT_EQ(now.size(), title.size());
        EXPECT_TRUE(now == title) << "the title is not the one expected";
        if (HasFailure()) break;
    }
    RecordProperty("rounds", rounds);
    RecordProperty("commands", commands);

    // The movie plays on in its window.
    EXPECT_TRUE(movie.Engine().Running());
    EXPECT_EQ(movie.ProjectorWindow() != nullptr, true);
    EXPECT_FALSE(movie.LogHas("close")) << movie.Log();
    PostMessageA(engine, WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly());
    EXPECT_TRUE(movie.Boxes().empty());
    EXPECT_EQ(e2e::Workspaces(), workspacesBefore);
}

}  // namespace
