// `ntsim panel` itself, on a host of `ntsim up` and an X server of the test's own: a switch
// flipped by a real click changes what the library reads, and the library's write lights the
// lamp on the screen.
#include "fake_panel_board.h"
#include "panel_window.h"
#include "up_host_test.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <sstream>

namespace {

using namespace std::chrono_literals;
using ntsim::test::Environment;

std::string Output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

struct WindowPlace {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The shown window with exactly this title, where the X server has it.
std::optional<WindowPlace> FindWindow(const std::string &title)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string id = Output(std::string(XDOTOOL) + " search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        if (!id.empty()) {
            WindowPlace place;
            place.id = std::stoul(id);
            std::istringstream shell(Output(std::string(XDOTOOL) + " getwindowgeometry --shell " + id));
            for (std::string line; std::getline(shell, line);) {
                size_t equals = line.find('=');
                std::string name = line.substr(0, equals);
                int value = std::atoi(line.c_str() + equals + 1);
                if (name == "X")
                    place.x = value;
                else if (name == "Y")
                    place.y = value;
                else if (name == "WIDTH")
                    place.width = value;
                else if (name == "HEIGHT")
                    place.height = value;
            }
            return place;
        }
        QTest::qWait(100);
    }
    return std::nullopt;
}

class PanelOnHost : public UpHostTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartHost());
        panel_ = std::make_unique<Process>(std::vector<std::string>{NTSIM_PROGRAM, "panel"},
                                           Environment{{"NTSIM_HOST", socket_}}, dir_ / "panel.err");
        auto place = FindWindow("ntsim panel: board0");
        ASSERT_TRUE(place) << ReadWholeFile(dir_ / "panel.err");
        place_ = *place;
        // The same window on a board of the test's own, at the same size, tells where each
        // switch and lamp of the program's window is.
        reference_ = std::make_unique<ntsim::panel::PanelWindow>(fake_);
        reference_->resize(place_.width, place_.height);
        // Beside the program's window, not over it: clicks and grabs are the program's.
        reference_->move(place_.x + place_.width + 40, place_.y);
        reference_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(reference_.get()));
        ASSERT_EQ(reference_->size(), QSize(place_.width, place_.height));
    }

    void TearDown() override
    {
        panel_->Signal(SIGTERM);
        EXPECT_EQ(panel_->Wait(), 0) << ReadWholeFile(dir_ / "panel.err");
        UpHostTest::TearDown();
    }

    QPoint OnScreen(QWidget *widget) const
    {
        QPoint inWindow = widget->mapTo(reference_.get(), widget->rect().center());
        return {place_.x + inWindow.x(), place_.y + inWindow.y()};
    }

    std::string Library(const std::vector<std::string> &steps)
    {
        std::vector<std::string> argv{BOARD_CLIENT, "open", "0"};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return ntsim::test::RunToEnd(argv, host_->Clients(), dir_ / "client.err").out;
    }

    // The lamp's colour in the program's window, as the X server shows it.
    QColor LampColour(unsigned port, unsigned bit) const
    {
        QWidget *lamp = reference_->Cell(port, bit)->Lamp();
        QPoint centre = lamp->mapTo(reference_.get(), lamp->rect().center());
        QImage shot = QGuiApplication::primaryScreen()->grabWindow(place_.id).toImage();
        return shot.pixelColor(centre);
    }

    std::unique_ptr<Process> panel_;
    WindowPlace place_;
    ntsim::test::FakeBoard fake_;
    std::unique_ptr<ntsim::panel::PanelWindow> reference_;
};

TEST_F(PanelOnHost, AClickedSwitchChangesWhatTheLibraryReads)
{
    ASSERT_EQ(Library({"read", "1"}), "open ok\nread 1 0xff\n");
    QPoint b3 = OnScreen(reference_->Cell(1, 3)->Switch());
    ASSERT_TRUE(ntsim::test::ClickAt(b3.x(), b3.y()));
    std::string read;
    for (int attempt = 0; attempt < 50 && (read = Library({"read", "1"})) != "open ok\nread 1 0xf7\n"; ++attempt)
        QTest::qWait(100);
    EXPECT_EQ(read, "open ok\nread 1 0xf7\n") << ReadWholeFile(dir_ / "panel.err");

    // The next click drives it high, and the one after lets it go.
    ASSERT_TRUE(ntsim::test::ClickAt(b3.x(), b3.y()));
    QTest::qWait(300);
    ASSERT_TRUE(ntsim::test::ClickAt(b3.x(), b3.y()));
    QTest::qWait(300);
    EXPECT_EQ(Library({"read", "1"}), "open ok\nread 1 0xff\n");
}

TEST_F(PanelOnHost, ALibraryWriteLightsTheLamp)
{
    EXPECT_GT(LampColour(0, 0).red(), 200); // an input, pulled up: amber
    // Port A an output, B and C inputs.
    ASSERT_EQ(Library({"dir", "0x8b", "write", "0", "0x01"}), "open ok\ndir ok\nwrite ok\n");
    QColor lit;
    // Until the panel has asked again, the lamp may still be amber, or dark (A an output, its latch 0).
    auto green = [](const QColor &colour) { return colour.green() > 150 && colour.red() < 100; };
    for (int attempt = 0; attempt < 50 && !green(lit = LampColour(0, 0)); ++attempt)
        QTest::qWait(50);
    EXPECT_GT(lit.green(), 150) << lit.name().toStdString();
    EXPECT_LT(lit.red(), 100) << lit.name().toStdString();
    EXPECT_LT(LampColour(0, 1).value(), 80); // written 0
    EXPECT_GT(LampColour(1, 0).red(), 200);  // still an input, pulled up
}

TEST_F(PanelOnHost, AStoppedHostLeavesNothingShownAsCurrentAndASignalEndsThePanel)
{
    ASSERT_EQ(host_->Stop().status, 0);
    // Grey where the lamps were amber: nothing of the board is current without its host. (Port
    // A's row: the status's longer words may move the rows below it.)
    auto grey = [](const QColor &colour) {
        return std::abs(colour.red() - colour.green()) < 20 && colour.value() > 120 && colour.value() < 180;
    };
    QColor lamp;
    for (int attempt = 0; attempt < 50 && !grey(lamp = LampColour(0, 0)); ++attempt)
        QTest::qWait(100);
    EXPECT_TRUE(grey(lamp)) << lamp.name().toStdString();
    EXPECT_EQ(panel_->Wait(std::chrono::milliseconds(0)), -1) << "the panel goes on, for a host to come back";
    panel_->Signal(SIGTERM);
    EXPECT_EQ(panel_->Wait(), 0);
}

} // namespace
