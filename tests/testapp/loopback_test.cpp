// End to end on a board with the loopback cable: bits set by clicking port A's LEDs come back on
// port B's LEDs at the next poll, as a person sees them on the screen.

#include "dialog_fixture.h"

#include <QImage>
#include <QWidget>

namespace ambrel::test {
namespace {

using ntsim::test::ClickControl;

const QRgb kLit = qRgb(0x00, 0xFF, 0x00);
const QRgb kUnlit = qRgb(0xFF, 0x00, 0x00);

// The colour at the centre of a control, in the grabbed image of its dialog.
QRgb ColourAt(const QImage &image, HWND dialog, int id)
{
    QWidget *control = ntsim::test::WidgetOf(::GetDlgItem(dialog, id));
    QPoint centre = control->mapTo(ntsim::test::WidgetOf(dialog), control->rect().center());
    return (image.pixel(centre) & 0xFFFFFF) | 0xFF000000;
}

TEST_F(DialogTest, BitsClickedOnPortAShowOnPortBAtTheNextPoll)
{
    Reboot(MACHINE_DIR "/loopback.toml");
    RecordBus();
    RunDialog([&](HWND dialog) {
        ASSERT_TRUE(ntsim::test::WaitExposed(dialog));
        ClickControl(dialog, IDC_PORTA_OUTPUT);
        ClickControl(dialog, IDC_SET_DIRECTION);
        ASSERT_EQ(StatusText(dialog), "OnSetPortDirection()  - 8b");
        ClickControl(dialog, IDC_START);
        TakeBus();

        const uint8_t pattern = 0xA5;
        for (int bit = 0; bit < 8; ++bit)
            if (pattern & (1 << bit))
                ClickControl(dialog, IDC_LED_A0 + bit);
        std::vector<PortAccess> writes = Writes(TakeBus());
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), (PortAccess{true, 0, pattern}));
        EXPECT_EQ(LedRow(dialog, IDC_LED_B0), 0x00) << "port B shows the poll made at Start until the next";

        clock_.Advance(5500);
        EXPECT_EQ(StatusText(dialog), "Port_A(a5), Port_B(a5), Port_C(ff)");

        QImage image = ntsim::test::Grab(dialog);
        ASSERT_FALSE(image.isNull());
        image.save(ARTIFACT_DIR "/ambrel_loopback.png");
        for (int bit = 0; bit < 8; ++bit) {
            QRgb expected = (pattern & (1 << bit)) ? kLit : kUnlit;
            EXPECT_EQ(ColourAt(image, dialog, IDC_LED_A0 + bit), expected) << "A" << bit;
            EXPECT_EQ(ColourAt(image, dialog, IDC_LED_B0 + bit), expected) << "B" << bit;
            EXPECT_EQ(ColourAt(image, dialog, IDC_LED_C0 + bit), kLit) << "C" << bit;
        }
    });
    EXPECT_TRUE(boxes_.Calls().empty());
}

} // namespace
} // namespace ambrel::test
