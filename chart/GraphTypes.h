#pragma once
// The chart's window messages, its owner-notification codes and records, and the readout
// record of the main marker. Widget-free: the chart window and its hosts share them.
//
// The message numbers keep their values: a host that dispatches by number (through
// platform/Messages.h) reaches the same handlers as one that calls CGraph's methods. No
// message sent by the chart needs an answer.

#include "platform/WinTypes.h"

#include <cstdint>

class CGraph;

// To a chart (wParam and lParam as the handlers in CGraphCore describe).
constexpr UINT WM_GRAPH_HIGHLIGHTPOINT = 0x400;   // CCurve* or 0, int[4] selection
constexpr UINT WM_GRAPH_SETMAINMARKER = 0x428;    // double* x, mode (-1 force, 1 empty)
constexpr UINT WM_GRAPH_SETEXTRAMARKER = 0x42A;   // double* x, mode (-1 force, 1 hide)
constexpr UINT WM_GRAPH_SETTITLE = 0x42B;         // QString*, ignored
constexpr UINT WM_GRAPH_SETLEVEL1 = 0x431;        // double* y, 1 hide
constexpr UINT WM_GRAPH_SETLEVEL2 = 0x432;        // double* y, 1 hide
constexpr UINT WM_GRAPH_SETVLINE = 0x434;         // double* x, mode (-1 force, 1 hide)

// From a chart.
constexpr UINT WM_GRAPH_DELETECHART = 0x400;      // to the parent: CGraph*, 0
constexpr UINT WM_GRAPH_CLICKED = 0x429;          // to the parent: CGraph*, 0
constexpr UINT WM_GRAPH_CURSORVALUE = 0x42C;      // to the main window: double[2]*, 1
constexpr UINT WM_GRAPH_STATUSTEXT = 0x42D;       // to the main window: QString*, 0
constexpr UINT WM_GRAPH_GETDRAWTOOL = 0x42E;      // to the main window: int*, 0
constexpr UINT WM_GRAPH_RECTSTARTED = 0x42F;      // to the main window: 0, 0
constexpr UINT WM_GRAPH_NOTIFY = 0x430;           // to the notify window: GRAPH_NOTIFY*, 0
constexpr UINT WM_GRAPH_HMARKER = 0x433;          // to the main window: CGraph*, 0

// Owner notification codes (GRAPH_NOTIFY::code); 11 is not used.
enum GraphNotifyCode : int {
    GN_ACTIVATE = 1,
    GN_TITLECHANGED = 2,
    GN_CURVENAMECHANGED = 3,   // p1 curve, p2 new name
    GN_CURVESELECTED = 4,      // p1 curve
    GN_CURVEHIDDEN = 5,        // p1 curve
    GN_CURVEADDED = 6,         // p1 curve
    GN_CURVEDELETING = 7,      // p1 curve
    GN_LIMITSCHANGED = 8,
    GN_CURVESCHANGED = 9,
    GN_AREADELETED = 10,       // p1 the removed x range
    GN_DBLCLK = 12,
    GN_DESTROY = 13,
    GN_LBUTTONDOWN = 14,
    GN_MOUSEMOVE = 15,
    GN_POINTDBLCLK = 16,       // p1 curve index, p2 point index
};

// The record of WM_GRAPH_NOTIFY; it lives on the sender's stack for the time of the send.
struct GRAPH_NOTIFY {
    int code = 0;
    CGraph* sender = nullptr;
    void* p1 = nullptr;
    void* p2 = nullptr;
};

// One readout under the main marker.
struct GLOBAL_MARKER_INTERSECTION {
    double value = 0;
    int curve = 0;      // index into the chart's m_curves
    int yAxis = 0;      // 0 or 1; also where the label goes
    int cross = 0;      // 1: a curve with its own limits, drawn as a cross at the intersection
    int column = 0;     // written while drawing
    int row = 0;        // written while drawing
    BYTE state = 0;     // 0 no value ("n/d"), 1 value, 2 no label
};

constexpr BYTE READOUT_NO_VALUE = 0;
constexpr BYTE READOUT_VALUE = 1;
constexpr BYTE READOUT_NO_LABEL = 2;
