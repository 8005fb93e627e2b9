#pragma once
// The one reader of every typed value that goes into a field of the state blocks or of a
// request. The trimmed text must be a number (either decimal separator) that fits the field;
// otherwise a message box says that a number is expected (string 13601) or shows the text and
// the field's range (string 11000), and the caller stores and sends nothing.
//
// Threads: user-interface thread (it may show a message box).

#include <QString>

#include <cstdint>

class QWidget;

// True when the trimmed text is a whole number text: sign, digits, one "." or "," with
// digits, an exponent. No message.
bool IsNumberText(const QString& text);

// The finite number the trimmed text holds (IsNumberText; "1e999" is none); false otherwise.
// No message.
bool ParseNumber(const QString& text, double& value);

// A typed value times a field's scale (the detector's step is 1 / scale), cut toward zero. The
// product of a decimal and its scale misses a whole number by the binary error of the decimal
// ("1.15" is 1.1499999999999999 and 115 comes out as 114.99999999999999): a product within a
// few units of the last place of a whole number is that number, so a value with no more
// decimals than the step is kept exactly.
double ScaledTypedValue(double typed, double scale);

// A number of any size (a threshold, a reference concentration); false otherwise, after a
// message box (string 13601) that says a number is expected.
bool ReadNumber(QWidget* owner, const QString& text, double& value);
// A number within [minimum, maximum]; false (after the message box) otherwise.
bool ReadFieldValue(QWidget* owner, const QString& text, double minimum, double maximum, double& value);
// The same for an integer field: a fraction is refused too.
bool ReadFieldInteger(QWidget* owner, const QString& text, int64_t minimum, int64_t maximum, int64_t& value);
