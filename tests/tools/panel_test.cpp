// The switch panel on an X server of its own, against a fake board: a real click on a switch
// drives its line, the lamps follow the board and show on the screen, and a board that cannot
// be reached leaves no switch to click.
#include "fake_panel_board.h"
#include "panel_window.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using ntsim::LineSource;
using ntsim::OutsideDrive;
using ntsim::panel::PanelWindow;
using ntsim::test::FakeBoard;
using ntsim::panel::SwitchPosition;

// Runs the event loop until `done` holds, for at most five seconds.
bool Eventually(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        QTest::qWait(5);
    }
    return true;
}

class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<PanelWindow>(board_);
        window_->move(40, 40);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    bool Click(QWidget *widget)
    {
        QPoint centre = widget->mapToGlobal(widget->rect().center());
        return ntsim::test::ClickAt(centre.x(), centre.y());
    }

    // The lamp's colour as the X server shows it.
    QColor OnScreen(QWidget *lamp)
    {
        QPoint centre = lamp->mapTo(window_.get(), lamp->rect().center());
        QImage shot = window_->screen()->grabWindow(window_->winId()).toImage();
        return shot.pixelColor(centre);
    }

    // How many of the lamp's pixels on the X server are the red of a line fought over.
    int RedPixels(QWidget *lamp)
    {
        const QRect area(lamp->mapTo(window_.get(), QPoint(0, 0)), lamp->size());
        QImage shot = window_->screen()->grabWindow(window_->winId()).toImage();
        int red = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                QColor colour = shot.pixelColor(x, y);
                red += colour.red() > 180 && colour.green() < 90 && colour.blue() < 90;
            }
        return red;
    }

    FakeBoard board_;
    std::unique_ptr<PanelWindow> window_;
};

TEST_F(Panel, AClickedSwitchGoesFromOpenToLowToHighAndBack)
{
    auto *cell = window_->Cell(1, 3);
    ASSERT_EQ(cell->Position(), SwitchPosition::Open);
    ASSERT_TRUE(cell->Switch()->isEnabled());

    struct Step {
        uint8_t levels;
        bool release;
        SwitchPosition after;
        uint8_t level;
    };
    const Step steps[] = {
        {0x00, false, SwitchPosition::Low, 0},
        {0x08, false, SwitchPosition::High, 1},
        {0xFF, true, SwitchPosition::Open, 1},
    };
    for (const Step &step : steps) {
        size_t before = board_.drives.size();
        ASSERT_TRUE(Click(cell->Switch()));
        ASSERT_TRUE(Eventually([&] { return board_.drives.size() > before; }));
        ASSERT_EQ(board_.drives.size(), before + 1);
        const OutsideDrive &drive = board_.drives.back();
        EXPECT_EQ(drive.port, 1u);
        EXPECT_EQ(drive.mask, 0x08);
        EXPECT_EQ(drive.levels, step.levels);
        EXPECT_EQ(drive.release, step.release);
        EXPECT_EQ(cell->Position(), step.after);
        EXPECT_EQ(cell->Lamp()->Lit(), step.level == 1);
    }
    // Only the line clicked was driven.
    for (unsigned index = 0; index < ntsim::kLineCount; ++index) {
        if (index != 8 + 3) {
            EXPECT_EQ(board_.lines[index].source, LineSource::PullUp) << index;
        }
    }
}

TEST_F(Panel, LampsFollowTheBoardOnTheScreenAndItsLinesTakeNoSwitch)
{
    // A program makes port A an output and writes 0x5a.
    for (unsigned bit = 0; bit < 8; ++bit) {
        uint8_t level = (0x5A >> bit) & 1;
        board_.lines[bit] = {level, LineSource::Board, level,
                             {0, ntsim::Ppi8255::Direction::Output, ntsim::Ppi8255::Signal::Data}};
    }
    board_.lines[16 + 2] = {0, LineSource::Outside, 0, {}};
    ASSERT_TRUE(Eventually([&] { return window_->Cell(0, 1)->Lamp()->Lit() && !window_->Cell(0, 0)->Lamp()->Lit(); }));
    for (unsigned bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(window_->Cell(0, bit)->Lamp()->Lit(), ((0x5A >> bit) & 1) == 1) << bit;
        EXPECT_FALSE(window_->Cell(0, bit)->Switch()->isEnabled()) << bit;
    }
    EXPECT_EQ(window_->Cell(2, 2)->Position(), SwitchPosition::Low);
    EXPECT_FALSE(window_->Cell(2, 2)->Lamp()->Lit());

    QTest::qWait(50); // the repaint reaches the server
    QColor lit = OnScreen(window_->Cell(0, 1)->Lamp());
    QColor dark = OnScreen(window_->Cell(0, 0)->Lamp());
    QColor input = OnScreen(window_->Cell(1, 0)->Lamp());
    EXPECT_GT(lit.green(), 150) << lit.name().toStdString();
    EXPECT_LT(lit.red(), 100) << lit.name().toStdString();
    EXPECT_LT(dark.value(), 80) << dark.name().toStdString();
    EXPECT_GT(input.red(), 200) << input.name().toStdString(); // amber: pulled up from outside

    // Clicking an output's place changes nothing.
    ASSERT_TRUE(Click(window_->Cell(0, 0)->Switch()));
    QTest::qWait(100);
    EXPECT_TRUE(board_.drives.empty());
}

// Port A's outputs driven against port B's through the cable: A3 and B3 drive different levels.
TEST_F(Panel, ALineFoughtOverIsMarkedInItsLampAndSaidInItsText)
{
    const ntsim::Ppi8255::LineRole output{0, ntsim::Ppi8255::Direction::Output, ntsim::Ppi8255::Signal::Data};
    for (unsigned index : {0u, 8u})
        for (unsigned bit = 0; bit < 8; ++bit)
            board_.lines[index + bit] = {0, LineSource::Board, 0, output};
    board_.lines[3] = {0, LineSource::Board, 1, output, true};
    board_.lines[8 + 3] = {0, LineSource::Board, 0, output, true};
    ASSERT_TRUE(Eventually([&] { return window_->Cell(0, 3)->Lamp()->FoughtOver(); }));
    EXPECT_TRUE(window_->Cell(1, 3)->Lamp()->FoughtOver());
    EXPECT_FALSE(window_->Cell(0, 2)->Lamp()->FoughtOver());
    EXPECT_NE(window_->Cell(0, 3)->Lamp()->accessibleDescription().toStdString().find("set by the board, fought over"),
              std::string::npos);

    QTest::qWait(50); // the repaint reaches the server
    EXPECT_GT(RedPixels(window_->Cell(0, 3)->Lamp()), 20);
    EXPECT_EQ(RedPixels(window_->Cell(0, 2)->Lamp()), 0);

    // Once the fight is over the mark goes.
    board_.lines[3] = {0, LineSource::Board, 0, output};
    ASSERT_TRUE(Eventually([&] { return !window_->Cell(0, 3)->Lamp()->FoughtOver(); }));
    QTest::qWait(50);
    EXPECT_EQ(RedPixels(window_->Cell(0, 3)->Lamp()), 0);
}

// The names are asked for again when the board answers after a while out of reach: a host that
// came back may run another machine file.
TEST_F(Panel, NamesStandBesideTheirLinesAndPortsOfTheHostThatAnswers)
{
    EXPECT_EQ(window_->Cell(0, 0)->Name().toStdString(), "");
    EXPECT_EQ(window_->PortHeader(1).toStdString(), "<b>B</b>");
    board_.names.lines[0] = "motor";
    board_.names.lines[8 + 7] = "a-name-far-too-long-for-its-cell";
    board_.names.ports[1] = "<sensors>";
    board_.gone = true;
    ASSERT_TRUE(Eventually([&] { return !window_->Cell(0, 0)->Lamp()->Known(); }));
    board_.gone = false;
    ASSERT_TRUE(Eventually([&] { return window_->Cell(0, 0)->Lamp()->Known(); }));
    EXPECT_EQ(window_->Cell(0, 0)->Name().toStdString(), "motor");
    EXPECT_EQ(window_->Cell(0, 0)->Lamp()->accessibleName().toStdString(), "A0 (motor)");
    EXPECT_EQ(window_->Cell(0, 0)->Lamp()->toolTip().toStdString().rfind("A0 (motor): input, mode 0, level 1", 0), 0u);
    EXPECT_EQ(window_->Cell(0, 1)->Lamp()->accessibleName().toStdString(), "A1");
    EXPECT_EQ(window_->PortHeader(1).toStdString(), "<b>B</b><br>&lt;sensors&gt;");
    // A long name is cut short in its cell and whole in its tooltip.
    auto labels = window_->Cell(1, 7)->findChildren<QLabel *>();
    auto shown = std::find_if(labels.begin(), labels.end(), [](QLabel *label) { return label->toolTip().size() > 0; });
    ASSERT_NE(shown, labels.end());
    EXPECT_EQ((*shown)->toolTip().toStdString(), "a-name-far-too-long-for-its-cell");
    EXPECT_NE((*shown)->text(), (*shown)->toolTip());
    EXPECT_LE((*shown)->fontMetrics().horizontalAdvance((*shown)->text()), (*shown)->width());
}

TEST_F(Panel, ABoardOutOfReachSaysWhyAndTakesNoClicks)
{
    board_.gone = true;
    ASSERT_TRUE(Eventually([&] { return !window_->Cell(1, 0)->Switch()->isEnabled(); }));
    EXPECT_EQ(window_->StatusText().toStdString(), "ntsim panel: no host on /tmp/x.sock");
    // Nothing of the board is shown as current: no lamp lit or dark, no port's value.
    for (unsigned port = 0; port < 3; ++port)
        for (unsigned bit = 0; bit < 8; ++bit)
            EXPECT_FALSE(window_->Cell(port, bit)->Lamp()->Known()) << port << bit;
    QTest::qWait(50);
    QColor grey = OnScreen(window_->Cell(0, 1)->Lamp());
    EXPECT_LT(std::abs(grey.red() - grey.green()), 20) << grey.name().toStdString();
    EXPECT_GT(grey.value(), 120) << grey.name().toStdString();
    EXPECT_LT(grey.value(), 180) << grey.name().toStdString();
    ASSERT_TRUE(Click(window_->Cell(1, 0)->Switch()));
    QTest::qWait(100);
    EXPECT_TRUE(board_.drives.empty());

    board_.gone = false;
    ASSERT_TRUE(Eventually([&] { return window_->Cell(1, 0)->Switch()->isEnabled(); }));
    EXPECT_EQ(window_->windowTitle().toStdString(), "ntsim panel: board0");
}

} // namespace
