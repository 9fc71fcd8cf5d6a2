// The choice of the configuration file from the whole command line.
#include <gtest/gtest.h>

#include "appcore/ConfigChoice.h"
#include "tests/support/TestSupport.h"

namespace {

// Each row of a table gives a command line and the files that exist, and the configuration file
// that has to be chosen or refused. The single parameterised test creates those files in a fresh
// directory, makes it the current one and compares the whole answer. The files have to exist
// before the choice is made, because the names are relative and their presence decides the result.
struct Case {
    const char* label;
    std::string commandLine;
    std::vector<std::string> present; // files in the current directory
    bool ok;
    // Compared for refused cases too: the rejected name is still reported, and is empty when
    // nothing follows the option.
    std::string fileName;
    std::string message; // when refused
};

// Names the case in test listings (instead of a dump of its bytes).
void PrintTo(const Case& value, std::ostream* out)
{
    *out << value.label;
}

// Builds a name of exactly the given length, ending included: 127 gives 123 letters and ".cfg".
// The length must be at least 4, since the unsigned subtraction would wrap below that.
std::string nameOf(size_t length)
{
    return std::string(length - 4, 'c') + ".cfg";
}

// The table is built on the first call and lives until the program ends, so the reference handed
// out stays valid.
const std::vector<Case>& cases()
{
    // Without the option verify.cfg wins if present, and patch.cfg is chosen otherwise, even when
    // it does not exist. With the option neither is considered: a missing file is a refusal and
    // not a fall back. The option's name runs from the first character after any blanks to the
    // next blank, and quotes do not hold it together, so "my patch.cfg" in quotes yields a quote
    // and "my". The length limit is tested on both sides, 127 accepted and 128 refused although
    // that file exists.
    static const std::vector<Case> table = {
        {"NoOptionNoFiles", "Patch.exe Quillet.exe", {}, true, "patch.cfg", ""},
        {"NoOptionPatchOnly", "Patch.exe Quillet.exe", {"patch.cfg"}, true, "patch.cfg", ""},
        {"NoOptionVerifyPreferred",
         "Patch.exe Quillet.exe",
         {"patch.cfg", "verify.cfg"},
         true,
         "verify.cfg",
         ""},
        {"OptionWithSpace",
         "Patch.exe Quillet.exe -c other.cfg",
         {"other.cfg", "verify.cfg"},
         true,
         "other.cfg",
         ""},
        {"OptionAgainstName", "Patch.exe Quillet.exe -cother.cfg", {"other.cfg"}, true, "other.cfg", ""},
        {"OptionWithTabsAndSpaces", "Patch.exe -c \t  other.cfg rest", {"other.cfg"}, true, "other.cfg", ""},
        {"FirstOccurrenceWins",
         "Patch.exe -c first.cfg -c other.cfg",
         {"other.cfg"},
         false,
         "first.cfg",
         "Cannot find the supplied configuration file: first.cfg"},
        {"NameCutAtSpace",
         "Patch.exe -c my patch.cfg",
         {"my patch.cfg"},
         false,
         "my",
         "Cannot find the supplied configuration file: my"},
        {"QuotedNameKeepsQuote",
         "Patch.exe -c \"my patch.cfg\"",
         {"my patch.cfg"},
         false,
         "\"my",
         "Cannot find the supplied configuration file: \"my"},
        {"OptionAtTheEnd",
         "Patch.exe Quillet.exe -c",
         {"patch.cfg"},
         false,
         "",
         "Cannot find the supplied configuration file: "},
        // "-c" counts only after the program's name, the first word (quotes
        // respected, as the Windows runtime reads it).
        {"OptionInsideProgramPath", "C:\\x-cfg\\Patch.exe Quillet.exe", {"patch.cfg"}, true, "patch.cfg", ""},
        {"OptionInsideUnixProgramPath", "/opt/poker-client/Quillet", {"patch.cfg"}, true, "patch.cfg", ""},
        {"OptionInsideQuotedProgramPath",
         "\"C:\\Program Files\\my-casino\\Quillet.exe\"",
         {"verify.cfg"},
         true,
         "verify.cfg",
         ""},
        {"OptionAfterQuotedProgramPath",
         "\"C:\\Program Files\\my-casino\\Quillet.exe\" -c other.cfg",
         {"other.cfg"},
         true,
         "other.cfg",
         ""},
        {"OptionAfterUnixPathWithBlank",
         "\"/home/me/my games/poker-client/Patch\" Quillet.exe -c other.cfg",
         {"other.cfg"},
         true,
         "other.cfg",
         ""},
        {"QuoteInsideProgramName",
         "C:\\Games\\\"my-casino\"\\Quillet.exe -c other.cfg",
         {"other.cfg"},
         true,
         "other.cfg",
         ""},
        {"ProgramNameUpToTheFirstBlank",
         "/opt/my-casino/Quillet\t-c other.cfg",
         {"other.cfg"},
         true,
         "other.cfg",
         ""},
        {"OptionRightAfterProgramName", "Quillet -cother.cfg", {"other.cfg"}, true, "other.cfg", ""},
        {"UnclosedQuoteMakesAllTheProgramName",
         "\"C:\\my-casino\\Quillet.exe -c other.cfg",
         {"other.cfg", "patch.cfg"},
         true,
         "patch.cfg",
         ""},
        {"OptionOnlyInProgramNameOfEmptyLine", "", {}, true, "patch.cfg", ""},
        {"UpperCaseIsNoOption", "Patch.exe -C other.cfg", {"patch.cfg"}, true, "patch.cfg", ""},
        {"LongestName", "Patch.exe -c " + nameOf(127), {nameOf(127)}, true, nameOf(127), ""},
        {"NameTooLong",
         "Patch.exe -c " + nameOf(128),
         {nameOf(128)},
         false,
         nameOf(128),
         "The supplied configuration file name is longer than 127 characters: " + nameOf(128)},
    };
    return table;
}

// Empty because it only binds the parameter type; each test sets up its own directory.
class ConfigChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConfigChoiceTest, ChoosesOrRefuses)
{
    const Case& c = GetParam();
    testsupport::TempDir dir;
    // Only the files' presence matters here; the contents are the same for every name.
    for (const std::string& name : c.present)
        testsupport::writeFile(dir / name, "KEY=value\n");
    // Declared after the directory and therefore destroyed before it, so the change of current
    // directory ends while the directory object still exists.
    testsupport::ScopedCwd cwd(dir.path());

    const ConfigChoice choice = chooseConfigFile(c.commandLine);
    EXPECT_EQ(choice.ok, c.ok);
    EXPECT_EQ(choice.fileName, c.fileName);
    // An accepted choice has to leave the message empty, which the rows state as "".
    EXPECT_EQ(choice.failureMessage, c.message);
}

// The label becomes part of the test's name, so GoogleTest needs every label to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(CommandLines, ConfigChoiceTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
