// Where the module is found without --module: the working directory, beside the executable, then
// the data folder relative to it; the first readable regular file wins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "show/module_lookup.h"

namespace fs = std::filesystem;
using halvora::show::chooseModule;
using halvora::show::executablePath;
using halvora::show::lookForModule;
using halvora::show::ModuleLookup;
using halvora::show::Options;

namespace {

// A temporary tree: work/ (the working directory), prefix/bin/halvora, prefix/share/halvora/.
class ModuleLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("halvora-lookup-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(work());
        fs::create_directories(bin());
        fs::create_directories(data());
        std::ofstream(exe()) << "";
        previous = fs::current_path();
        fs::current_path(work());
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(root);
    }
    fs::path work() const { return root / "work"; }
    fs::path bin() const { return root / "prefix" / "bin"; }
    fs::path data() const { return root / "prefix" / "share" / "halvora"; }
    fs::path exe() const { return bin() / "halvora"; }
    static void put(const fs::path& folder) { std::ofstream(folder / "wenmoor.it") << "IMPM"; }
    ModuleLookup look() const { return lookForModule("wenmoor.it", exe().string(), "../share/halvora"); }

    fs::path root, previous;
};

TEST_F(ModuleLookupTest, TheFirstPlaceHoldingTheFileWins) {
    const struct {
        const char* what;
        std::vector<fs::path> holders;
        std::string expected;  // "" = none found
        size_t looked;         // how many places were looked in
    } cases[] = {
        {"only installed", {data()}, (data() / "wenmoor.it").string(), 3},
        {"only beside the executable", {bin()}, (bin() / "wenmoor.it").string(), 2},
        {"beside the executable before installed", {bin(), data()}, (bin() / "wenmoor.it").string(), 2},
        {"the working directory before both, by its plain name", {work(), bin(), data()}, "wenmoor.it", 1},
        {"nowhere", {}, "", 3},
    };
    const std::vector<std::string> all = {work().string(), bin().string(), data().string()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& folder : {work(), bin(), data()}) fs::remove(folder / "wenmoor.it");
        for (const fs::path& folder : c.holders) put(folder);
        const ModuleLookup found = look();
        EXPECT_EQ(found.path, c.expected);
        EXPECT_EQ(found.places, std::vector<std::string>(all.begin(), all.begin() + c.looked));
    }
}

TEST_F(ModuleLookupTest, AFolderOrAMissingDataFolderIsNoModule) {
    fs::create_directories(work() / "wenmoor.it");  // a folder of that name is passed over
    fs::remove_all(data());
    EXPECT_EQ(look().path, "");
    put(bin());
    EXPECT_EQ(look().path, (bin() / "wenmoor.it").string());
}

TEST_F(ModuleLookupTest, AnEmptyFileInTheWorkingDirectoryStillWins) {
    std::ofstream(work() / "wenmoor.it").flush();  // not a module: its load fails, the installed one is not tried
    put(data());
    EXPECT_EQ(look().path, "wenmoor.it");
}

TEST_F(ModuleLookupTest, EachPlaceIsNamedOnce) {
    // The executable in the working directory: that folder is named once.
    const ModuleLookup here = lookForModule("wenmoor.it", (work() / "halvora").string(), "../share/halvora");
    EXPECT_EQ(here.places, (std::vector<std::string>{work().string(), (root / "share" / "halvora").string()}));
    // No executable known (as in a browser): only the working directory.
    EXPECT_EQ(lookForModule("wenmoor.it", "", "../share/halvora").places, std::vector<std::string>{work().string()});
}

TEST_F(ModuleLookupTest, ChoiceNamesThePlacesOrTakesModuleAsGiven) {
    Options options;  // no --module; neither this directory nor the test executable's folders hold one
    const std::string folder = fs::path(executablePath()).parent_path().string();
    const std::string failure = chooseModule(options).failure;
    EXPECT_EQ(chooseModule(options).path, "");
    EXPECT_EQ(failure.rfind("File not found. Looked for wenmoor.it in " + work().string() + ", " + folder + ", ", 0), 0u)
        << failure;
    EXPECT_EQ(failure.find('\n'), std::string::npos);

    options.modulePath = "/no/such/file.it";  // --module: as given, never looked for elsewhere
    options.moduleGiven = true;
    EXPECT_EQ(chooseModule(options).path, "/no/such/file.it");
    EXPECT_EQ(chooseModule(options).failure, "");
}

TEST(ExecutablePath, IsThisProgram) {
    const std::string self = executablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(fs::path(self).filename(), "install_tests");
    EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe"));
}

}  // namespace
