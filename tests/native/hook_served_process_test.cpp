// Which processes the hook library serves, and how it finds its instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hooklib/ServedProcess.h"

namespace {

TEST(HookInstanceTag, MappingNameComesFromTheLibraryDirectory)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\users\\root\\Temp\\Tbl_Rt\\vellorun0.dll", "HalvaneRunnerMapping_TBL_RT"},
        {"C:\\users\\root\\Temp\\Tbl_Rt3\\vellorun3.dll", "HalvaneRunnerMapping_TBL_RT3"},
        {"C:\\Temp\\tbl_rt12\\vellorun12.dll", "HalvaneRunnerMapping_TBL_RT12"},
        {"Z:/tmp/Tbl_Rt7/vellorun7.dll", "HalvaneRunnerMapping_TBL_RT7"},
        {"Tbl_Rt4\\vellorun4.dll", "HalvaneRunnerMapping_TBL_RT4"},
        {"C:\\vellorun.dll", ""},
        {"vellorun.dll", ""},
        {"\\vellorun.dll", ""},
        {"C:\\Temp\\\\vellorun.dll", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char name[64];
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(MappingNameForLibraryPath(c.path, name, sizeof name), c.name[0] != '\0') << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

// The library asks for its own path in the wide form: folders above the
// workspace may have names in any script, the workspace's own name is ASCII.
TEST(HookInstanceTag, MappingNameFromAWidePath)
{
    char name[64];
    EXPECT_TRUE(MappingNameForLibraryPath(L"C:\\Users\\\u65E5\u672C\\\u0395\u03BB\\Tbl_Rt2\\vellorun2.dll", name, sizeof name));
    EXPECT_STREQ(name, "HalvaneRunnerMapping_TBL_RT2");
    std::memset(name, 'x', sizeof name);
    EXPECT_FALSE(MappingNameForLibraryPath(L"C:\\Temp\\Tbl_R\u00E9\\vellorun.dll", name, sizeof name));
    EXPECT_STREQ(name, "");
}

// The name must fit with its NUL; a buffer one short gets nothing.
TEST(HookInstanceTag, MappingNameThatDoesNotFit)
{
    const char* path = "C:\\Temp\\Tbl_Rt3\\vellorun3.dll";
    const std::string full = "HalvaneRunnerMapping_TBL_RT3";
    std::vector<char> name(full.size() + 1, 'x');
    EXPECT_TRUE(MappingNameForLibraryPath(path, name.data(), name.size()));
    EXPECT_EQ(std::string(name.data()), full);
    std::vector<char> tight(full.size(), 'x');
    EXPECT_FALSE(MappingNameForLibraryPath(path, tight.data(), tight.size()));
    EXPECT_EQ(tight[0], '\0');
    char none = 'x';
    EXPECT_FALSE(MappingNameForLibraryPath(path, &none, 0));
    EXPECT_EQ(none, 'x');
}

TEST(HookInstanceTag, ProcessIdVariable)
{
    EXPECT_EQ(ParseProcessId("1234"), 1234u);
    EXPECT_EQ(ParseProcessId("4294967295"), 4294967295u);
    EXPECT_EQ(ParseProcessId("4294967296"), 0u);
    EXPECT_EQ(ParseProcessId("12a"), 0u);
    EXPECT_EQ(ParseProcessId(" 12"), 0u);
    EXPECT_EQ(ParseProcessId(""), 0u);
    EXPECT_EQ(ParseProcessId(nullptr), 0u);
}

TEST(HookServedProcess, RoleFromTheBlock)
{
    const uint32_t engine = 100, projector = 200, other = 300;
    // A process loading the library, by default with a blank block and no
    // engine id variable.
    struct Case {
        explicit Case(const char* what) : what(what) {}
        // The block as the engine fills it: Word88 set, then its own id and
        // the projector's as far as they are stored.
        Case Block(uint32_t engineIdStored, uint32_t projectorIdStored) const {
            Case c = *this;
            c.word88 = 1;
            c.engineId = engineIdStored;
            c.projectorId = projectorIdStored;
            return c;
        }
        Case In(uint32_t processId) const {
            Case c = *this;
            c.process = processId;
            return c;
        }
        Case WithVariable(const char* engineIdText) const {
            Case c = *this;
            c.variable = engineIdText;
            return c;
        }
        Case Serves(ServedRole expected) const {
            Case c = *this;
            c.role = expected;
            return c;
        }

        const char* what;
        uint32_t word88 = 0, engineId = 0, projectorId = 0;
        uint32_t process = 0;
        const char* variable = nullptr;
        ServedRole role = ServedRole::None;
    };
    const Case cases[] = {
        Case("blank block: the engine's own LoadLibrary").In(other).Serves(ServedRole::Engine),
        Case("hooks going in, engine id not yet stored").Block(0, 0).In(other).Serves(ServedRole::None),
        Case("hooks going in, stray variable").Block(0, 0).In(other).WithVariable("0").Serves(ServedRole::None),
        Case("the engine itself").Block(engine, 0).In(engine).Serves(ServedRole::Engine),
        Case("the engine while the projector runs").Block(engine, projector).In(engine).Serves(ServedRole::Engine),
        Case("the projector by its id").Block(engine, projector).In(projector).Serves(ServedRole::Projector),
        Case("a child of the projector")
            .Block(engine, projector)
            .In(other)
            .WithVariable("100")
            .Serves(ServedRole::None),
        Case("the projector before its id is stored")
            .Block(engine, 0)
            .In(projector)
            .WithVariable("100")
            .Serves(ServedRole::Projector),
        Case("a child of another engine").Block(engine, 0).In(other).WithVariable("101").Serves(ServedRole::None),
        Case("a process without the variable").Block(engine, 0).In(other).Serves(ServedRole::None),
        Case("a bystander").Block(engine, projector).In(other).Serves(ServedRole::None),
    };
    for (const auto& c : cases) {
        ControlBlock block;
        std::memset(&block, 0, sizeof block);
        block.Word88 = c.word88;
        block.EngineProcessId = c.engineId;
        block.ProjectorProcessId = c.projectorId;
        EXPECT_EQ(DecideRole(block, c.process, c.variable), c.role) << c.what;
    }
}

} // namespace
