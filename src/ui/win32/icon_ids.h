/* Resource numbers of the client's icons, shared by the resource script and
   the tray. Plain defines: the resource compiler reads this file too. */
#pragma once
#define QZ_ICON_APP 1
#define QZ_ICON_TRAY_IDLE 101
#define QZ_ICON_TRAY_DIALLING_1 102
#define QZ_ICON_TRAY_DIALLING_2 103
#define QZ_ICON_TRAY_DIALLING_3 104
#define QZ_ICON_TRAY_CONNECTED 105
