// The installed SDK as a user meets it: a tree installed and then moved, a program built from it
// with pkg-config alone, run with no environment of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitStatus;
    std::string output; // standard output and standard error
};

Outcome RunCommand(const std::string &command)
{
    Outcome outcome{-1, {}};
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return outcome;
    char chunk[4096];
    size_t length;
    while ((length = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        outcome.output.append(chunk, length);
    int status = pclose(pipe);
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string Quoted(const fs::path &path)
{
    std::string quoted(1, '\'');
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

// Where ldd says that `library` is loaded from, or nothing when it is not loaded.
fs::path LoadedFrom(const std::string &lddOutput, const std::string &library)
{
    size_t line = lddOutput.find("\t" + library + " => ");
    if (line == std::string::npos)
        return {};
    size_t start = lddOutput.find("=> ", line) + 3;
    fs::path path = lddOutput.substr(start, lddOutput.find(" (", start) - start);
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

class ZarnSdk : public ::testing::Test {
protected:
    // The tree and the program, made once for all the cases that run in this process.
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "zarn-sdk-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            setupFailure_ = "no temporary directory";
            return;
        }
        dir_ = pattern;
        fs::path installed = dir_ / "installed";
        Outcome install = RunCommand(std::string(CMAKE_PROGRAM) + " --install " + Quoted(BUILD_TREE) +
                                     " --prefix " + Quoted(installed));
        if (install.exitStatus != 0) {
            setupFailure_ = "install: " + install.output;
            return;
        }
        // Where the tree was installed is of no account: it works from where it now lies.
        prefix_ = dir_ / "moved";
        fs::rename(installed, prefix_);

        program_ = dir_ / "prog";
        Outcome build = RunCommand("export PKG_CONFIG_PATH=" + Quoted(prefix_ / LIBDIR / "pkgconfig") + "; " CXX_COMPILER
                                   " " SANITIZE_FLAGS " " + Quoted(PROGRAM_SOURCE) +
                                   " $(pkg-config --cflags --libs zarn) -o " + Quoted(program_));
        if (build.exitStatus != 0)
            setupFailure_ = "build: " + build.output;
    }

    static void TearDownTestSuite()
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    void SetUp() override { ASSERT_EQ(setupFailure_, ""); }

    // The program with an environment holding nothing but `environment`. With ZARN_TEST_HOSTED
    // set, the same program runs on a host of the tree's (`ntsim run`), which boots the machine
    // that the environment names.
    static Outcome RunProgram(const std::string &environment = "")
    {
        std::string host = getenv("ZARN_TEST_HOSTED") != nullptr ? Quoted(prefix_ / "bin/ntsim") + " run -- " : "";
        return RunCommand("env -i " + environment + " " + host + Quoted(program_));
    }

    static inline std::string setupFailure_;
    static inline fs::path dir_;
    static inline fs::path prefix_;
    static inline fs::path program_;
};

TEST_F(ZarnSdk, TreeHoldsTheHeadersThatZarnHNeedsAndNoTestSupport)
{
    for (const char *file : {"include/zarn/Zarn.h", "include/zarn/windows.h", "include/zarn/windef.h",
                             "include/zarn/winbase.h", "include/zarn/winerror.h", "include/zarn/winuser.h"})
        EXPECT_TRUE(fs::exists(prefix_ / file)) << file;
    for (const char *file : {"pkgconfig/zarn.pc", "libZarn.so", "zarn/libkernel32.so", "zarn/libntdll.so",
                             "zarn/libuser32.so", "zarn/libuser32_desktop.so", "zarn/libntoskrnl.so", "zarn/libhal.so",
                             "zarn/Zarn.sys"})
        EXPECT_TRUE(fs::exists(prefix_ / LIBDIR / file)) << file;
    EXPECT_FALSE(fs::exists(prefix_ / "include/zarn/ntsim"));
}

TEST_F(ZarnSdk, ProgramRunsOnTheDefaultMachineFromTheTreeAlone)
{
    Outcome run = RunProgram();
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, "slot 1 base 0x300 port B 0xa5\n");

    // Every library of the platform, the kernel's among them, comes from the moved tree.
    Outcome libraries = RunCommand("env -i ldd " + Quoted(program_));
    ASSERT_EQ(libraries.exitStatus, 0) << libraries.output;
    for (const char *library : {"libZarn.so.1", "zarn/libkernel32.so", "zarn/libntdll.so", "zarn/libuser32.so",
                                "zarn/libntoskrnl.so", "zarn/libhal.so"}) {
        fs::path path = fs::path(library);
        EXPECT_EQ(LoadedFrom(libraries.output, path.filename()), fs::canonical(prefix_ / LIBDIR / path))
            << libraries.output;
    }
    // A program that opens no window loads no Qt.
    EXPECT_EQ(libraries.output.find("libQt6"), std::string::npos) << libraries.output;
    EXPECT_EQ(libraries.output.find("libuser32_desktop"), std::string::npos) << libraries.output;
}

TEST_F(ZarnSdk, ProgramRunsOnTheMachineThatNtsimMachineNames)
{
    fs::path machine = dir_ / "machine.toml";
    std::ofstream(machine) << "[[slot]]\nnumber = 5\npos = [0x51, 0x2A, 0x00, 0x00]\n";
    Outcome run = RunProgram("NTSIM_MACHINE=" + Quoted(machine));
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, "slot 6 base 0x2a00 port B 0xa5\n");
}

TEST_F(ZarnSdk, ProgramOnAMachineWithoutABoardIsToldSo)
{
    fs::path machine = dir_ / "empty.toml";
    std::ofstream(machine) << "translation = \"io\"\n";
    fs::path messages = dir_ / "messages.log";
    Outcome run = RunProgram("NTSIM_MACHINE=" + Quoted(machine) + " NTSIM_MSGLOG=" + Quoted(messages));
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("no board 0, error 2\n"), std::string::npos) << run.output; // ERROR_FILE_NOT_FOUND
    std::ifstream log(messages);
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "Zarn_OpenBoard()\tError opening device.");
}

} // namespace
