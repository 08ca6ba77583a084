#include "dialog_fixture.h"

namespace ambrel::test {

std::string StatusText(HWND dialog)
{
    char text[512] = {};
    ::GetDlgItemTextA(dialog, IDC_STATUS, text, sizeof text);
    return text;
}

bool Checked(HWND dialog, int id)
{
    return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

bool Enabled(HWND dialog, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}

int LedPicture(HWND dialog, int id)
{
    HICON shown = (HICON)::SendDlgItemMessageA(dialog, id, BM_GETIMAGE, IMAGE_ICON, 0);
    if (shown != NULL && shown == theApp.LoadIcon(IDI_LED_ON))
        return 1;
    if (shown != NULL && shown == theApp.LoadIcon(IDI_LED_OFF))
        return 0;
    return -1;
}

int LedRow(HWND dialog, int firstId)
{
    int row = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int picture = LedPicture(dialog, firstId + bit);
        if (picture < 0)
            return -1;
        row |= picture << bit;
    }
    return row;
}

} // namespace ambrel::test

namespace ambrel::test {

std::vector<PortAccess> PortAccesses(const std::vector<ntsim::BusAccess> &bus)
{
    std::vector<PortAccess> accesses;
    for (const ntsim::BusAccess &access : bus) {
        bool isIo = access.kind == ntsim::BusAccess::Kind::IoRead ||
                    access.kind == ntsim::BusAccess::Kind::IoWrite;
        if (!isIo || access.address < kPortBase || access.address >= kPortBase + 16)
            continue;
        accesses.push_back({access.kind == ntsim::BusAccess::Kind::IoWrite,
                            unsigned(access.address - kPortBase), access.value});
    }
    return accesses;
}

std::vector<PortAccess> Writes(const std::vector<ntsim::BusAccess> &bus)
{
    std::vector<PortAccess> writes;
    for (const PortAccess &access : PortAccesses(bus))
        if (access.write)
            writes.push_back(access);
    return writes;
}

size_t Reads(const std::vector<ntsim::BusAccess> &bus)
{
    size_t reads = 0;
    for (const PortAccess &access : PortAccesses(bus))
        reads += !access.write;
    return reads;
}

} // namespace ambrel::test
