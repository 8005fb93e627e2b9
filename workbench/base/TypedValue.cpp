/*
 * Checks typed text in two stages: IsNumberText decides on the form, then ParseNumber converts and
 * refuses what is not finite. The Read functions build on ParseNumber, add the field's limits and
 * show the message themselves, so their callers need only stop on false. The output value is
 * written on success alone and keeps its old content otherwise.
 */
#include "workbench/base/TypedValue.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/MessageBox.h"
#include "workbench/base/AppDialogs.h"

#include <QRegularExpression>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

void ShowRangeMessage(QWidget* owner, const QString& text, const QString& minimum, const QString& maximum)
{
    AppMessageBox(owner, FillPlaceholders(LoadStr(11000), {text.trimmed(), minimum, maximum}), MB_OK | MB_ICONWARNING);
}

void ShowNotNumberMessage(QWidget* owner, const QString& text)
{
    AppMessageBox(owner, LoadStr(13601).replace(QStringLiteral("%s"), text.trimmed()), MB_OK | MB_ICONWARNING);
}

}  // namespace

bool IsNumberText(const QString& text)
{
    // Accepts "5", "5.", ",5" and "1,5e3"; refuses an empty text, a lone "." and "1.2.3". The
    // pattern is static, so it is built once.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text.trimmed()).hasMatch();
}

bool ParseNumber(const QString& text, double& value)
{
    if (!IsNumberText(text))
        return false;
    const double parsed = TextToDouble(text.trimmed());
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

double ScaledTypedValue(double typed, double scale)
{
    const double product = typed * scale;
    // With 1.157 and scale 100 the product 115.7 is far from 116 and is cut to 115; -1.157 gives
    // -115.
    const double whole = std::round(product);
    // The typed decimal and the product each carry half a unit of the last place at most.
    if (std::fabs(product - whole) <= 4 * DBL_EPSILON * std::max(1.0, std::fabs(whole)))
        return whole;
    return std::trunc(product);
}

bool ReadNumber(QWidget* owner, const QString& text, double& value)
{
    double parsed = 0;
    if (!ParseNumber(text, parsed)) {
        ShowNotNumberMessage(owner, text);
        return false;
    }
    value = parsed;
    return true;
}

bool ReadFieldValue(QWidget* owner, const QString& text, double minimum, double maximum, double& value)
{
    double parsed = 0;
    if (!ParseNumber(text, parsed)) {
        ShowNotNumberMessage(owner, text);
        return false;
    }
    // Both limits belong to the range.
    if (parsed < minimum || parsed > maximum) {
        ShowRangeMessage(owner, text, NumberToText(minimum, -1, -1), NumberToText(maximum, -1, -1));
        return false;
    }
    value = parsed;
    return true;
}

bool ReadFieldInteger(QWidget* owner, const QString& text, int64_t minimum, int64_t maximum, int64_t& value)
{
    double parsed = 0;
    if (!ParseNumber(text, parsed)) {
        ShowNotNumberMessage(owner, text);
        return false;
    }
    // The test is on the value and not on how it is written: "2.0" and "1e2" pass as 2 and 100,
    // while "2.5" gets the range message. It stands before the cast, which would drop the
    // fraction.
    if (parsed != std::trunc(parsed) || parsed < double(minimum) || parsed > double(maximum)) {
        ShowRangeMessage(owner, text, QString::number(minimum), QString::number(maximum));
        return false;
    }
    value = int64_t(parsed);
    return true;
}
