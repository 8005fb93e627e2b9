#pragma once
// The one reader of every typed value that goes into a field of the state blocks or of a
// request. The trimmed text must be a number (either decimal separator) that fits the field;
// otherwise a message box (string 11000) shows the text and the field's range, and the caller
// stores and sends nothing.
//
// Threads: user-interface thread (it may show a message box).

#include <QString>

#include <cstdint>

class QWidget;

// True when the trimmed text is a whole number text: sign, digits, one "." or "," with
// digits, an exponent. No message.
bool IsNumberText(const QString& text);

// A number of any size (a threshold, a reference concentration); false otherwise, after a
// message box (string 13601) that says a number is expected.
bool ReadNumber(QWidget* owner, const QString& text, double& value);
// A number within [minimum, maximum]; false (after the message box) otherwise.
bool ReadFieldValue(QWidget* owner, const QString& text, double minimum, double maximum, double& value);
// The same for an integer field: a fraction is refused too.
bool ReadFieldInteger(QWidget* owner, const QString& text, int64_t minimum, int64_t maximum, int64_t& value);
