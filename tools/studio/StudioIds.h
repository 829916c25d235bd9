// The packager window's template and control ids, shared by its resource
// script and its code.
#pragma once

// Numbers the window templates, controls and menu commands so that resource script and code agree;
// every value is distinct, so an id alone tells which item is meant.
#define IDD_STUDIO 100
#define IDC_OUTPUT 1001
#define IDC_OUTPUT_BROWSE 1002
#define IDC_ENGINE 1003
#define IDC_ENGINE_BROWSE 1004
#define IDC_ICON_PATH 1005
#define IDC_ICON_BROWSE 1006
#define IDC_VERSION 1007
#define IDC_FILES 1010
#define IDC_FILE_ADD 1011
#define IDC_FILE_REMOVE 1012
#define IDC_FILE_UP 1013
#define IDC_FILE_DOWN 1014
#define IDC_FILE_ROLE 1015
#define IDC_FILE_SUBDIR 1016
#define IDC_SETTINGS 1020
#define IDC_SETTING_VALUE 1021
#define IDC_SETTING_HELP 1022
#define IDC_PASSWORD_SET 1023
#define IDC_CHECK 1030
#define IDC_NEW 1040
#define IDC_OPEN 1041
#define IDC_SAVE 1042
#define IDC_SAVE_AS 1043
#define IDC_PACK 1044
#define IDC_PACK_PLAY 1045
#define IDC_PROGRESS 1046
#define IDC_RECENT 1047
// Lies above every control id here, so commands counted up from 2000 cannot collide with them.
#define IDM_RECENT_FIRST 2000

#define IDD_PASSWORD 200
#define IDC_PASSWORD 1101
#define IDC_PASSWORD_AGAIN 1102
