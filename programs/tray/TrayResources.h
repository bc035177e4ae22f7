#pragma once
// Resource identifiers of taveno-tray: its icons (one per state) and its two
// dialogs. Shared by Tray.rc and the code.
#define IDI_TRAY_CONNECTED 101
#define IDI_TRAY_WAITING 102
#define IDI_TRAY_PAUSED 103
#define IDI_TRAY_REFUSED 104
// The program's own icon, as Explorer shows it: the first one.
#define IDI_TRAY_PROGRAM IDI_TRAY_CONNECTED

#define IDD_PASSWORD 201
#define IDC_PASSWORD_INTRO 202
#define IDC_PASSWORD_LABEL 203
#define IDC_PASSWORD 204
#define IDC_PASSWORD_RESULT 205

#define IDD_CONNECT 301
#define IDC_CONNECT_INTRO 302
#define IDC_ADDRESSES 303
#define IDC_SHOW_QR 304
#define IDC_FIREWALL 305
#define IDC_ALLOW_PHONES 306
#define IDC_OPEN_HERE 307
