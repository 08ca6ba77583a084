// Ambrel with no X server, on a host, driven from outside by `ntsim ui` as a person would drive
// it: its radio buttons and buttons pressed, its status line read and waited for, its LEDs seen
// in a picture and clicked, its message box answered, and its end.
#include "up_host_test.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "resource.h"

namespace {

using namespace std::chrono_literals;
using ntsim::test::Environment;
using ntsim::test::Outcome;

class DrivenAmbrel : public UpHostTest {
protected:
    void StartOn(Environment hostEnvironment, const std::vector<std::string> &hostOptions = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartHost(hostEnvironment, hostOptions));
        Environment environment = host_->Clients();
        environment["QT_QPA_PLATFORM"] = "offscreen";
        environment["NTSIM_MACHINE"] = std::nullopt;
        ambrel_ = std::make_unique<Process>(std::vector<std::string>{AMBREL_PROGRAM}, environment, dir_ / "ambrel.err");
        // The program is reachable once its first window is.
        for (int attempt = 0; attempt < 200; ++attempt) {
            Outcome listed = Ui({"list"});
            if (listed.out.find("  0x") != std::string::npos)
                return;
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "Ambrel's windows never came to the host: " << ReadWholeFile(dir_ / "ambrel.err");
    }

    void TearDown() override
    {
        if (ambrel_)
            ambrel_.reset(); // killed if it still runs
        UpHostTest::TearDown();
    }

    Outcome Ui(std::vector<std::string> words)
    {
        words.insert(words.begin(), {NTSIM_PROGRAM, "ui"});
        return Ntsim(words);
    }
    Outcome Ntsim(std::vector<std::string> argv)
    {
        if (argv.front() != NTSIM_PROGRAM)
            argv.insert(argv.begin(), NTSIM_PROGRAM);
        return ntsim::test::RunToEnd(argv, host_->Clients(), dir_ / ("run" + std::to_string(++runs_) + ".err"));
    }
    std::string Status() { return Ui({"text", std::to_string(IDC_STATUS)}).out; }

    std::unique_ptr<Process> ambrel_;
    int runs_ = 0;
};

// Whether each LED of a row shows green (a 1 bit) in the picture, bit 0 first.
std::vector<bool> GreenLeds(const QImage &picture, const QJsonObject &tree, int firstId)
{
    std::vector<bool> green;
    for (int id = firstId; id < firstId + 8; ++id)
        for (const QJsonValue &control : tree["controls"].toArray())
            if (control["id"].toInt() == id) {
                const QJsonObject at = control["pixels"].toObject();
                const QColor colour = picture.pixelColor(at["x"].toInt() + at["width"].toInt() / 2,
                                                         at["y"].toInt() + at["height"].toInt() / 2);
                green.push_back(colour.green() > colour.red());
            }
    return green;
}

TEST_F(DrivenAmbrel, APortIsSetReadPicturedAndWrittenAndTheProgramClosedFromOutside)
{
    StartOn({});
    ASSERT_EQ(Ui({"click", "1001"}).status, 0); // port A's Output
    EXPECT_EQ(Ui({"state", "1001"}).out, "checked,enabled,visible,focused\n");
    ASSERT_EQ(Ui({"click", "Set Port Direction"}).status, 0);
    EXPECT_EQ(Status(), "OnSetPortDirection()  - 8b\n");

    ASSERT_EQ(Ui({"click", "Start"}).status, 0);
    ASSERT_EQ(Ntsim({"set", "B=0x5a"}).status, 0);
    const Outcome waited = Ui({"wait", std::to_string(IDC_STATUS), "--text", "Port_B\\(5a\\)", "--timeout", "20s"});
    ASSERT_EQ(waited.status, 0) << waited.err;

    ASSERT_EQ(Ui({"shot", (dir_ / "dialog.png").string()}).status, 0);
    const QImage picture(QString::fromStdString((dir_ / "dialog.png").string()));
    ASSERT_EQ(picture.size(), QSize(303, 340));
    const QJsonObject tree = QJsonDocument::fromJson(QByteArray::fromStdString(Ui({"tree", "--json"}).out)).object();
    EXPECT_EQ(GreenLeds(picture, tree, IDC_LED_B0),
              (std::vector<bool>{false, true, false, true, true, false, true, false})); // 0x5a, bit 0 first

    // A click on A0's LED flips the bit and writes the port.
    ASSERT_EQ(Ui({"click", std::to_string(IDC_LED_A0), "--at", "3,3"}).status, 0);
    const std::string lines = Ntsim({"lines"}).out;
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(\bA0 +output +0 +1 +1 +board)")).match(QString::fromStdString(lines)).hasMatch())
        << lines;

    ASSERT_EQ(Ui({"click", "Close"}).status, 0);
    EXPECT_EQ(ambrel_->Wait(10s), 0);
    EXPECT_EQ(host_->Errors().find("files open"), std::string::npos) << host_->Errors();
    // The host forgets the program once its connection's end reaches it.
    std::string listed;
    for (int attempt = 0; attempt < 100 && !(listed = Ui({"list"}).out).empty(); ++attempt)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(listed, "");
}

// The read strobes of board 0 in a dump: how many rise in each millisecond that has any.
std::map<uint64_t, int> ReadsByMillisecond(const std::string &dump)
{
    const size_t named = dump.find(" board0_rd $end");
    const size_t var = dump.rfind("$var wire 1 ", named) + 12;
    const std::string rise = "1" + dump.substr(var, dump.find(' ', var) - var);
    std::map<uint64_t, int> reads;
    uint64_t time = 0;
    std::istringstream lines(dump.substr(dump.find("$enddefinitions")));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#"))
            time = std::stoull(line.substr(1));
        else if (line == rise)
            ++reads[time / 1000];
    }
    return reads;
}

// On a virtual clock the poll comes exactly when the clock reaches it, and an advance returns with
// its read done and its status line written. A record of 5.5 s of the machine's time holds the
// reads of the first poll and of the second, and none between.
TEST_F(DrivenAmbrel, OnAVirtualClockThePollComesWhenTheClockReachesIt)
{
    StartOn({}, {"--clock", "virtual"});
    ASSERT_EQ(Ntsim({"set", "B=0x5a"}).status, 0);
    const fs::path trace = dir_ / "polls.vcd";
    Process record({NTSIM_PROGRAM, "record", "--vcd", trace.string(), "--seconds", "5.5"}, host_->Clients(),
                   dir_ / "record.err");
    ASSERT_TRUE(ntsim::test::AwaitText(dir_ / "record.err", "ntsim: recording to ")) << ReadWholeFile(dir_ / "record.err");
    ASSERT_EQ(Ui({"click", "Start"}).status, 0); // the first read, at once
    EXPECT_EQ(Status(), "Port_A(ff), Port_B(5a), Port_C(ff)\n");
    ASSERT_EQ(Ntsim({"set", "B=0x11"}).status, 0);
    // A pulse that ends when the poll falls due: at one due time the host's stimulus comes before
    // the programs' timers, so the poll reads what the pulse gave back.
    ASSERT_EQ(Ntsim({"pulse", "B=0x33", "--for", "5.5s"}).status, 0);

    const Outcome early = Ntsim({"clock", "advance", "5.499s"});
    EXPECT_EQ(early.out, "5.499000000 s virtual, next due at 5.500000000 s\n") << early.err;
    EXPECT_EQ(Status(), "Port_A(ff), Port_B(5a), Port_C(ff)\n") << "no second read before the period is up";
    const Outcome due = Ntsim({"clock", "advance", "0.001s"});
    EXPECT_EQ(due.out, "5.500000000 s virtual, next due at 11.000000000 s\n") << due.err;
    EXPECT_EQ(Status(), "Port_A(ff), Port_B(11), Port_C(ff)\n")
        << "the second read, done when the advance returned, after the pulse's end of the same time";
    ASSERT_EQ(record.Wait(10s), 0) << ReadWholeFile(dir_ / "record.err");
    const std::map<uint64_t, int> reads = ReadsByMillisecond(ReadWholeFile(trace));
    ASSERT_EQ(reads.size(), 2u) << ReadWholeFile(trace);
    EXPECT_EQ(reads.begin()->first, 0u);
    EXPECT_EQ(reads.rbegin()->first, 5500u);
    EXPECT_EQ(reads.begin()->second, reads.rbegin()->second) << "a poll reads what the one before read";

    // Twenty polls of machine time at once.
    ASSERT_EQ(Ntsim({"set", "B=0x22"}).status, 0);
    EXPECT_EQ(Ntsim({"clock", "advance", "110s"}).out, "115.500000000 s virtual, next due at 121.000000000 s\n");
    EXPECT_EQ(Status(), "Port_A(ff), Port_B(22), Port_C(ff)\n");
    ASSERT_EQ(Ui({"click", "Close"}).status, 0);
    EXPECT_EQ(ambrel_->Wait(10s), 0);
}

// On a virtual clock a ui wait is the machine's too: one for the text that the poll at 5.5 s
// writes returns with the advance that reaches the poll and not before, and a timeout of 8 s
// ends with the advance that reaches 8 s, however much real time went by.
TEST_F(DrivenAmbrel, OnAVirtualClockAUiWaitReturnsWithTheAdvanceThatBringsItsTextOrItsTimeout)
{
    StartOn({}, {"--clock", "virtual"});
    ASSERT_EQ(Ui({"click", "Start"}).status, 0); // the first read, at 0 s
    ASSERT_EQ(Ntsim({"set", "B=0x11"}).status, 0);
    const Environment environment = host_->Clients();
    Process text({NTSIM_PROGRAM, "ui", "wait", std::to_string(IDC_STATUS), "--text", "Port_B\\(11\\)", "--timeout",
                  "60s"},
                 environment, dir_ / "text.err");
    Process timeout({NTSIM_PROGRAM, "ui", "wait", std::to_string(IDC_STATUS), "--text", "never", "--timeout", "8s"},
                    environment, dir_ / "timeout.err");
    std::this_thread::sleep_for(1s); // for the waits to reach the program

    ASSERT_EQ(Ntsim({"clock", "advance", "5.499s"}).status, 0);
    EXPECT_EQ(text.Wait(300ms), -1) << "the text came before the poll: " << ReadWholeFile(dir_ / "text.err");
    ASSERT_EQ(Ntsim({"clock", "advance", "1ms"}).status, 0);
    // Its answer is out when the advance returns (a wait is judged at each change of text): no more
    // than the moment it takes to come, while real time would take seconds.
    EXPECT_EQ(text.Wait(3s), 0) << ReadWholeFile(dir_ / "text.err");

    ASSERT_EQ(Ntsim({"clock", "advance", "2.499s"}).status, 0);
    EXPECT_EQ(timeout.Wait(300ms), -1) << "ended before its time: " << ReadWholeFile(dir_ / "timeout.err");
    ASSERT_EQ(Ntsim({"clock", "advance", "1ms"}).status, 0);
    EXPECT_EQ(timeout.Wait(3s), 1);
    EXPECT_NE(ReadWholeFile(dir_ / "timeout.err").find("timed out after 8 s: the text is"), std::string::npos)
        << ReadWholeFile(dir_ / "timeout.err");
    ASSERT_EQ(Ui({"click", "Close"}).status, 0);
    EXPECT_EQ(ambrel_->Wait(10s), 0);
}

TEST_F(DrivenAmbrel, ABoxWaitsForItsAnswerFromOutsideAndSaysItselfOnStandardError)
{
    StartOn({});
    ASSERT_EQ(Ui({"key", "F1"}).status, 0); // help, which the program has not: a box says so
    const std::string listed = Ui({"list"}).out;
    EXPECT_NE(listed.find("message box  modal,enabled,visible  \"No help is available.\"  [OK]"), std::string::npos)
        << listed;
    EXPECT_NE(ReadWholeFile(dir_ / "ambrel.err").find(": No help is available.\n"), std::string::npos);
    // The dialog under the box takes no input while it is up.
    const Outcome refused = Ui({"click", "--window", "Zarn Test Application", "Start"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is open over it"), std::string::npos) << refused.err;

    ASSERT_EQ(Ui({"click", "OK"}).status, 0);
    EXPECT_EQ(Ui({"text"}).out, "Zarn Test Application\n");
    ASSERT_EQ(Ui({"click", "Start"}).status, 0);
    const Outcome polling = Ui({"wait", std::to_string(IDC_STATUS), "--text", "^Port_A", "--timeout", "20s"});
    EXPECT_EQ(polling.status, 0) << polling.err;
    ASSERT_EQ(Ui({"close"}).status, 0);
    EXPECT_EQ(ambrel_->Wait(10s), 0);
}

TEST_F(DrivenAmbrel, KeysNavigateTheDialog)
{
    StartOn({});
    // Tab goes from Close to the next tab stops; Space presses the button that has the focus,
    // and Escape is Cancel, which ends the program.
    ASSERT_EQ(Ui({"key", "Tab"}).status, 0);
    const QJsonObject focused =
        QJsonDocument::fromJson(QByteArray::fromStdString(Ui({"state", "Set Port Direction", "--json"}).out)).object();
    EXPECT_TRUE(focused["focused"].toBool());
    ASSERT_EQ(Ui({"key", "Tab Space"}).status, 0); // Start
    const Outcome polling = Ui({"wait", std::to_string(IDC_STATUS), "--text", "^Port_A", "--timeout", "20s"});
    EXPECT_EQ(polling.status, 0) << polling.err;
    // The system menu by the keyboard: its About item opens the About box over the dialog, and
    // Enter answers it with its default button.
    ASSERT_EQ(Ui({"key", "Alt+Space Up Enter"}).status, 0);
    EXPECT_EQ(Ui({"text"}).out, "About Ambrel\n");
    ASSERT_EQ(Ui({"key", "Enter"}).status, 0);
    EXPECT_EQ(Ui({"text"}).out, "Zarn Test Application\n");
    ASSERT_EQ(Ui({"key", "Escape"}).status, 0);
    EXPECT_EQ(ambrel_->Wait(10s), 0);
}

TEST_F(DrivenAmbrel, FailuresSayWhatWentWrongWithTheirOwnStatus)
{
    StartOn({});
    const struct {
        std::vector<std::string> words;
        int status;
        const char *said;
    } cases[] = {
        {{"click", "9999"}, 1, "no control 9999 in the window \"Zarn Test Application\""},
        {{"text", "--window", "Nothing"}, 1, "no window titled \"Nothing\""},
        {{"text", "--program", "99999999"}, 3, "no program 99999999 with windows"},
        {{"text", "--program", "Other"}, 3, "--program Other: no program of that name"},
        {{"key", "Tab Hyper"}, 1, "\"Hyper\" names no key"},
        {{"wait", "--text", "x", "--checked"}, 2, "one of --text"},
        {{"wait", "--exists", "--timeout", "soon"}, 2, "--timeout soon"},
        {{"wait", "1018", "--text", "never", "--timeout", "100ms"}, 1, "timed out after 0.1 s: the text is"},
        {{"click", "1037"}, 1, "the click did nothing: the control 1037 is disabled"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        const Outcome outcome = Ui(c.words);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }

    // A program that ends while a wait is in flight ends the wait with a clear failure.
    Environment environment = host_->Clients();
    Process waiting({NTSIM_PROGRAM, "ui", "wait", "1018", "--text", "never", "--timeout", "60s"}, environment,
                    dir_ / "waiting.err");
    std::this_thread::sleep_for(1s); // for the wait to reach the program
    ASSERT_EQ(Ui({"click", "Close"}).status, 0);
    EXPECT_EQ(waiting.Wait(20s), 1);
    EXPECT_NE(ReadWholeFile(dir_ / "waiting.err").find(") ended before it answered"), std::string::npos)
        << ReadWholeFile(dir_ / "waiting.err");
    EXPECT_EQ(ambrel_->Wait(10s), 0);
}

} // namespace
