/*
 * Gives dialog tests a chart with known limits and a queue of scripted answers. SetUp installs
 * hooks that capture this fixture: a dialog run takes the front entry of answers, a message box
 * leaves its text in messages, and the colour and font choices return fixed values. Tests queue
 * entries with Answer, in the order in which the dialogs will run, before they trigger the code
 * that opens them.
 */
#pragma once
// A chart on a parent widget, and dialog hooks that answer the chart's dialogs and boxes in
// the test's own code instead of a modal loop.

#include "ChartFixture.h"
#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "framework/ui/Window.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ChartDialogFixture : public ChartFixture {
protected:
    void SetUp() override
    {
        ChartFixture::SetUp();
        parent = std::make_unique<QWidget>();
        parent->resize(700, 500);
        graph = new CGraph(parent.get());
        graph->setGeometry(0, 0, 600, 400);
        graph->m_net.Setup(graph, RECT{0, 0, 600, 400}, GRAPH_LIMITS{0, 100, 0, 100});
        graph->m_curves.clear();
        ChartDialogHooks hooks;
        // A run with no queued answer is still counted and returns IDCANCEL, so an unexpected
        // dialog cannot block the test.
        hooks.run = [this](QDialog& dialog) -> int {
            ++dialogsRun;
            if (answers.empty())
                return int(IDCANCEL);
            auto answer = answers.front();
            // The entry leaves the queue before it is called, so an answer that itself runs a
            // dialog takes the next one.
            answers.erase(answers.begin());
            return answer(dialog);
        };
        hooks.message = [this](const QString& text, const QString&, UINT) -> int {
            messages.push_back(text);
            return IDOK;
        };
        hooks.chooseColour = [this](COLORREF& c) {
            c = chosenColour;
            return true;
        };
        hooks.chooseFont = [](LOGFONTA& f) {
            f.lfHeight = -20;
            return true;
        };
        SetChartDialogHooks(hooks);
    }
    void TearDown() override
    {
        // The installed hooks hold this fixture's address, so they are replaced before the fixture
        // goes.
        SetChartDialogHooks(ChartDialogHooks{});
        parent.reset();
        ChartFixture::TearDown();
    }
    CCurve& AddCurve(const char* name, int points)
    {
        CCurve c;
        c.m_strName = QString::fromUtf8(name);
        c.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
        // Three points give (0, 10), (10, 11) and (20, 12).
        for (int i = 0; i < points; ++i)
            c.m_Points.push_back(CURVE_POINT{double(i * 10), double(10 + i), -2});
        graph->m_curves.push_back(c);
        // Use the reference before the curve list changes again.
        return graph->m_curves.back();
    }
    // The next dialog run answers with the function's result.
    template <typename Dialog>
    void Answer(std::function<int(Dialog&)> answer)
    {
        answers.push_back([answer](QDialog& d) -> int {
            // A dialog of another type fails the test and is answered with IDCANCEL.
            auto* dialog = dynamic_cast<Dialog*>(&d);
            EXPECT_NE(dialog, nullptr);
            return dialog ? answer(*dialog) : int(IDCANCEL);
        });
    }

    std::unique_ptr<QWidget> parent;
    CGraph* graph = nullptr;   // owned by parent
    std::vector<std::function<int(QDialog&)>> answers;
    std::vector<QString> messages;
    int dialogsRun = 0;
    COLORREF chosenColour = 0x00FF00;
};
