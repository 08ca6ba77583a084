// Ids of the window tests' resources.
#pragma once

#define IDI_APP 128
#define IDI_GREEN 129
#define IDI_RED 130
#define IDS_ABOUT 101

#define IDD_PANEL 200
#define IDD_SMALL 201
#define IDD_BROKEN 203
#define IDD_MNEMONICS 204
#define IDD_SMALL_EX 205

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
#define IDC_NAME_LABEL 1100
#define IDC_GO 1101
#define IDC_APPLY 1102
#define IDC_LEFT 1103
#define IDC_RIGHT 1104
#define IDC_SIDE_GROUP 1105
