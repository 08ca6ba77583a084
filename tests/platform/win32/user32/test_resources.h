// Ids of the window tests' resources.
#pragma once

#define IDI_APP 128
#define IDI_GREEN 129
#define IDI_RED 130
#define IDS_ABOUT 101

#define IDD_PANEL 200
#define IDD_SMALL 201
#define IDD_BROKEN 203

#define IDC_A_INPUT 1000
#define IDC_A_OUTPUT 1001
#define IDC_A_GROUP 1002
#define IDC_B_GROUP 1003
#define IDC_B_INPUT 1004
#define IDC_B_OUTPUT 1005
#define IDC_MESSAGE 1009
#define IDC_LED 1010
#define IDC_STATUS 1018
#define IDC_OTHER 1036
