#pragma once
// The operation codes of the workbench's group operations. The detector link reports its long
// procedures under these codes in PROCEDURE_INFO::operation (WM_MV_PROCEDURE), and the
// workbench runs its group operations by them; both include this header, so the link never
// includes a workbench header. The values are the ones the workbench stores and compares.

enum MV_GROUP_OP : int {
    GOP_CALIBRATE = 0,            // calibration procedure
    GOP_RESET_CALIBRATION = 1,    // reset of the coefficient sets
    GOP_FIRMWARE_UPDATE = 2,      // firmware update through the bootloader
    GOP_MIPEX_REPEAT = 3,         // repeating terminal action of a page
    GOP_SET_UNITS_VERIFY = 4,     // setting the units with a read-back check
    GOP_READ_LOG = 5,             // log download
    GOP_POLLING = 6,              // polling
    GOP_ALARM_TEST = 7,           // the alarm test's procedure kind (one reader only)
    GOP_SEND_COEF_O2 = 8,
    GOP_SEND_COEF_CO = 9,
    GOP_SEND_COEF_CH4 = 10,
    GOP_SEND_COEF_H2S = 11,
    GOP_SEND_ACCEL = 12,
    GOP_SEND_SENSOR_STATUS = 13,
    GOP_SEND_GAS_RANGE = 14,
    GOP_SEND_VOLT_RANGE = 15,
    GOP_SET_LOG_PERIOD = 16,
    GOP_SET_DEVICE_MODE = 17,
    GOP_SEND_THRESHOLDS = 18,
    GOP_ALARM_OFF = 19,
    GOP_REFRESH_INFO = 20,
    GOP_SET_UNITS = 21,
    GOP_READ_ALL_COEF = 22,
    GOP_SEND_SETTINGS_BLOCK = 23,
    GOP_SET_DECIMALS = 24,
    GOP_MIPEX_COMMAND = 25,
    GOP_SET_AUTOZERO = 26,
};
