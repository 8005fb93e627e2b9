#pragma once
// ScriptedAnswers: the technician's answers to the questions a test's window or owner asks,
// given in advance. Every question is kept in asked; each takes the next of answers, and IDNO
// once none is left.
//
// Threads: the test's (interface) thread.

#include "framework/ui/Window.h"

#include <QString>
#include <QStringList>

#include <deque>

struct ScriptedAnswers {
    int Answer(const QString& text)
    {
        asked.append(text);
        if (answers.empty())
            return IDNO;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QStringList asked;
    std::deque<int> answers;
};
