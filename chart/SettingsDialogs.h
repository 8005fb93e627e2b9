#pragma once
// The chart's two tabbed settings dialogs: CCurveSettings (a curve's limits and axis crossings,
// its colour, width and line style) and CGNetSettings (both axes, the grid lines, arrows,
// borders, fonts and colours of the net). Colour and font choices reach the chart at once, the
// other fields at Apply or OK; Cancel puts back what the dialog edits from copies taken at
// opening: the net, and the curve's limits and pen. A curve's points and per-point colours are
// never put back, so points that the host appended while the dialog was open stay.
//
// The dialogs hold the chart by a guarded pointer and the curve by its serial id; when either
// is gone at Apply, OK, Cancel or a live change, they write nothing and close with IDCANCEL.
// Handlers can be called without exec() (see ChartDialogs.h).
//
// Threads: the user-interface thread only.

#include "chart/ChartDialogs.h"
#include "chart/GraphNet.h"

#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

// A pen-style list: five items whose data are the pen styles 0 to 4, each drawn as a line of
// its style in the list's colour.
class CPenStyleCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CPenStyleCombo(QWidget* parent = nullptr);
    void SetColour(COLORREF colour);
    // Shows a style; a style beyond 0 .. 4 leaves no item selected.
    void SetStyle(UINT style);
    // The style of the selected item, or the given one when none is selected.
    UINT StyleOr(UINT fallback) const;
};

// A button filled with a colour.
class CColourButton : public QToolButton {
    Q_OBJECT
public:
    explicit CColourButton(QWidget* parent = nullptr);
    void SetColour(COLORREF colour);
    COLORREF Colour() const { return m_colour; }

private:
    COLORREF m_colour = 0;
};

// ---- Curve settings ----

class CGLimitsSettings : public QWidget {
    Q_OBJECT
public:
    CGLimitsSettings(CGraph* graph, const CCurve* curve, QWidget* parent = nullptr);
    bool OnInitDialog();
    // False when refused (equal limits, after the message) or the curve is gone.
    bool Apply();
    // Buttons 1032 (0, X), 1033 (1, Y) and 1034 (2, both).
    void OnFit(int axis);
    void toControls();
    void fromControls();

    double m_dXMin = 0, m_dYMin = 0, m_dXMax = 0, m_dYMax = 0, m_dCrossX = 0, m_dCrossY = 0;
    QLineEdit* Edit(int id) const;

private:
    ChartCurveRef m_curve;
};

class CCurveType : public QWidget {
    Q_OBJECT
public:
    CCurveType(CGraph* graph, const CCurve* curve, QWidget* parent = nullptr);
    bool OnInitDialog();
    // Button 1022: the colour choice, written to the curve at once.
    void OnColour();
    bool Apply();

    CPenStyleCombo* StyleList() const { return m_style; }
    QLineEdit* WidthEdit() const { return m_width; }

private:
    ChartCurveRef m_curve;
    CColourButton* m_colour = nullptr;
    QLineEdit* m_width = nullptr;
    CPenStyleCombo* m_style = nullptr;
};

class CCurveSettings : public QDialog {
    Q_OBJECT
public:
    CCurveSettings(CGraph* graph, const CCurve* curve, QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    void OnTabChanged(int index);
    void OnApply();
    void OnOK();
    void OnCancel();

    int m_nFirstPage = 0;
    int m_nPageShown = 0;
    CGLimitsSettings* LimitsPage() const { return m_limits; }
    CCurveType* LookPage() const { return m_look; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    void RedrawChart();
    ChartCurveRef m_curve;
    CGraphNet m_savedNet;
    GRAPH_LIMITS m_savedLimits;
    LOGPEN m_savedPen;
    QTabWidget* m_tabs = nullptr;
    CGLimitsSettings* m_limits = nullptr;
    CCurveType* m_look = nullptr;
};

// ---- Net settings ----

class CAxisSettings : public QWidget {
    Q_OBJECT
public:
    CAxisSettings(CGraph* graph, int axis, QWidget* parent = nullptr);
    bool OnInitDialog();
    void OnColour();
    bool Apply();
    void toControls();
    void fromControls();

    BOOL m_bAxisLine = 0, m_bLabels = 0, m_bTicks = 0, m_bStepAuto = 0;
    int m_nWidth = 0, m_nStyle = -1, m_nDigits = 0, m_nTickLen = 0, m_nGridLines = 0;
    double m_dStep = 0;
    QWidget* Control(int id) const;

private:
    QPointer<CGraph> m_pGraph;
    int m_nAxis;
};

class CGridSettings : public QWidget {
    Q_OBJECT
public:
    explicit CGridSettings(CGraph* graph, QWidget* parent = nullptr);
    bool OnInitDialog();
    // vertical: the X grid (button 1023), else the Y grid (1024).
    void OnColour(bool vertical);
    bool Apply();
    QWidget* Control(int id) const;

private:
    QPointer<CGraph> m_pGraph;
};

class CSpecialGraphSettings : public QWidget {
    Q_OBJECT
public:
    explicit CSpecialGraphSettings(CGraph* graph, QWidget* parent = nullptr);
    bool OnInitDialog();
    // Buttons 1015 (scale font) and 1017 (title font).
    void OnFont(bool title);
    // Buttons 1025 (scale colour) and 1027 (its background).
    void OnColour(bool background);
    bool Apply();
    QWidget* Control(int id) const;

private:
    QPointer<CGraph> m_pGraph;
};

class CGNetSettings : public QDialog {
    Q_OBJECT
public:
    explicit CGNetSettings(CGraph* graph, QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    void OnTabChanged(int index);
    void OnApply();
    void OnOK();
    void OnCancel();
    // Button 4: Apply, then the net's look becomes its graph type's default.
    void OnSaveAsDefault();

    int m_nFirstPage = 0;
    int m_nPageShown = 0;
    CAxisSettings* AxisPage(int axis) const { return m_axes[axis]; }
    CGridSettings* GridPage() const { return m_grid; }
    CSpecialGraphSettings* SpecialPage() const { return m_special; }
    QPushButton* DefaultButton() const { return m_default; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    bool ApplyPages();
    void RedrawChart();
    QPointer<CGraph> m_pGraph;
    CGraphNet m_savedNet;
    QTabWidget* m_tabs = nullptr;
    CAxisSettings* m_axes[2] = {};
    CGridSettings* m_grid = nullptr;
    CSpecialGraphSettings* m_special = nullptr;
    QPushButton* m_default = nullptr;
};
