// Resource and control ids of the Windows window (plexor.rc and the dialog procedure).
#pragma once

#define IDI_PLEXOR 128       // the program's icon
#define IDI_HINT 135         // the small warning triangle beside the hint line
#define IDD_PLEXOR 140       // the main dialog
#define IDR_ROW_MENU 141     // the list's row menu
#define IDD_DETAILS 142      // a failed game's details

// String table: the list's column titles.
#define IDS_COL_NAME 108
#define IDS_COL_SOURCE 107
#define IDS_COL_TARGET 110
#define IDS_COL_ID 154
#define IDS_COL_STATE 155

// Controls of the main dialog.
#define IDC_SYNC 1035
#define IDC_LABEL_SOURCE 1036
#define IDC_SOURCE 1037
#define IDC_LABEL_DEPTH 1038
#define IDC_DEPTH 1039
#define IDC_DEPTH_SPIN 1040
#define IDC_LABEL_TARGET 1041
#define IDC_TARGET 1042
#define IDC_SCAN 1044
#define IDC_LIST 1046
#define IDC_SPEED 1047
#define IDC_HINT 1048
#define IDC_HINT_ICON 1049
#define IDC_OVERALL 1050       // a run's overall progress
#define IDC_STATUS 1051        // a run's progress in words, then its summary
#define IDC_SCAN_PROGRESS 1052 // the scan's band: the bar
#define IDC_SCAN_PERCENT 1053  // the scan's band: the percentage above it

// Commands of the row menu.
#define IDM_ALLOW 32794
#define IDM_FORBID 32795
#define IDM_SYNC_SELECTED 32796
#define IDM_RETRY_FAILED 32797
#define IDM_VERIFY_REPAIR 32798

// Controls of the details box (labels have no id of their own).
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#define IDC_DETAIL_GAME 1101
#define IDC_DETAIL_SOURCE 1102
#define IDC_DETAIL_TARGET 1103
#define IDC_DETAIL_ERROR 1104
#define IDC_DETAIL_COPY 1105
