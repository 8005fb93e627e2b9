#include "workbench/base/TypedValue.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/MessageBox.h"
#include "workbench/base/AppDialogs.h"

#include <QRegularExpression>

#include <cmath>

namespace {

void ShowRangeMessage(QWidget* owner, const QString& text, const QString& minimum, const QString& maximum)
{
    QString message = LoadStr(11000);
    message.replace(message.indexOf(QStringLiteral("%s")), 2, text.trimmed());
    message.replace(message.indexOf(QStringLiteral("%s")), 2, minimum);
    message.replace(message.indexOf(QStringLiteral("%s")), 2, maximum);
    AppMessageBox(owner, message, MB_OK | MB_ICONWARNING);
}

}  // namespace

bool IsNumberText(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text.trimmed()).hasMatch();
}

bool ReadNumber(QWidget* owner, const QString& text, double& value)
{
    const double parsed = IsNumberText(text) ? TextToDouble(text.trimmed()) : std::nan("");
    if (!std::isfinite(parsed)) {
        AppMessageBox(owner, LoadStr(13601).replace(QStringLiteral("%s"), text.trimmed()), MB_OK | MB_ICONWARNING);
        return false;
    }
    value = parsed;
    return true;
}

bool ReadFieldValue(QWidget* owner, const QString& text, double minimum, double maximum, double& value)
{
    const double parsed = IsNumberText(text) ? TextToDouble(text.trimmed()) : std::nan("");
    if (!std::isfinite(parsed) || parsed < minimum || parsed > maximum) {
        ShowRangeMessage(owner, text, NumberToText(minimum, -1, -1), NumberToText(maximum, -1, -1));
        return false;
    }
    value = parsed;
    return true;
}

bool ReadFieldInteger(QWidget* owner, const QString& text, int64_t minimum, int64_t maximum, int64_t& value)
{
    const double parsed = IsNumberText(text) ? TextToDouble(text.trimmed()) : std::nan("");
    if (!std::isfinite(parsed) || parsed != std::trunc(parsed) || parsed < double(minimum) || parsed > double(maximum)) {
        ShowRangeMessage(owner, text, QString::number(minimum), QString::number(maximum));
        return false;
    }
    value = int64_t(parsed);
    return true;
}
