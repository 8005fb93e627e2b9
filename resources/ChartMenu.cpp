/*
 * Lays out the chart's popup menus as constant arrays, so nothing is built at run time. Each list
 * of items is a flat array; a submenu item holds a span over another array, and the popup table at
 * the end pairs a name with a span over each top-level list. A span only points at its items, so a
 * nested array has to be defined above the list that uses it. Callers get the whole table and walk
 * down through the spans.
 */
#include "resources/ChartMenu.h"

namespace {

// Copied by value into the lists. A submenu item has id 0 too, so the kind, not the id, tells the
// two apart.
constexpr ResMenuItem kSeparator{0, "", RESMENU_SEPARATOR, {}};

constexpr ResMenuItem kAxis[] = {
    {32774, "Ось", RESMENU_GREYED, {}},
    kSeparator,
    {32771, "Свойства", RESMENU_ITEM, {}},
    {32840, "", RESMENU_ITEM, {}},
};

// Item 32772 stands both here and directly in kCurve, so a search of the curve popup by id can
// meet it twice.
constexpr ResMenuItem kCurveView[] = {
    {32772, "Скрыть", RESMENU_ITEM, {}},
    {32824, "1", RESMENU_ITEM, {}},
    {32826, "1", RESMENU_ITEM, {}},
    {32834, "Тип точки", RESMENU_ITEM, {}},
};

constexpr ResMenuItem kCurve[] = {
    {0, "Вид", RESMENU_SUBMENU, kCurveView},
    {32772, "Скрыть", RESMENU_ITEM, {}},
    {32781, "Копировать", RESMENU_ITEM, {}},
    {32795, "Удалить", RESMENU_ITEM, {}},
    {32780, "\"Свои пределы\"", RESMENU_ITEM, {}},
    {32864, "Имя кривой", RESMENU_ITEM, {}},
    kSeparator,
    {40006, "", RESMENU_ITEM, {}},
    kSeparator,
    {32776, "Установить основной маркер", RESMENU_ITEM, {}},
    {32823, "Добавить линию тренда", RESMENU_ITEM, {}},
    kSeparator,
    {32778, "Назначить фильтр", RESMENU_ITEM, {}},
    kSeparator,
    {32773, "Свойства", RESMENU_ITEM, {}},
    {40002, "Данные", RESMENU_ITEM, {}},
};

// Equal texts do not mean equal commands: "Скрыть" is 32782 here, 32772 for a curve and 32798 in
// the legend.
constexpr ResMenuItem kGraph[] = {
    {32779, "Двигать", RESMENU_ITEM, {}},
    {32782, "Скрыть", RESMENU_ITEM, {}},
    {32796, "Удалить", RESMENU_ITEM, {}},
    {32783, "Вставить", RESMENU_ITEM, {}},
    kSeparator,
    {32797, "Показать легенду", RESMENU_ITEM, {}},
    {32815, "Показать все кривые", RESMENU_ITEM, {}},
    {40003, "Горизонтальный маркер", RESMENU_ITEM, {}},
    {40004, "Фиксированные пределы по Y", RESMENU_ITEM, {}},
    {32841, "Скрыть маркеры", RESMENU_ITEM, {}},
    kSeparator,
    {32775, "Развернуть", RESMENU_ITEM, {}},
    {32807, "Автомасштаб", RESMENU_ITEM, {}},
    {32818, "Размах", RESMENU_ITEM, {}},
    kSeparator,
    {32866, "Назначить фильтр", RESMENU_ITEM, {}},
    {32822, "Связать с", RESMENU_ITEM, {}},
    kSeparator,
    {32844, "Отменить", RESMENU_ITEM, {}},
};

constexpr ResMenuItem kLegend[] = {
    {32798, "Скрыть", RESMENU_ITEM, {}},
    {32831, "Настройки точек", RESMENU_ITEM, {}},
    {32799, "Шрифт", RESMENU_ITEM, {}},
    {32800, "Установить по умолчанию", RESMENU_ITEM, {}},
};

constexpr ResMenuItem kScaling[] = {
    {32827, "Увеличить", RESMENU_ITEM, {}},
    {32878, "Увеличить все", RESMENU_ITEM, {}},
    {32828, "Отмена", RESMENU_ITEM, {}},
    kSeparator,
    {32858, "Удалить выбранную область", RESMENU_ITEM, {}},
    {32859, "Только выбранная область", RESMENU_ITEM, {}},
    {32862, "Удалить со сдвигом влево", RESMENU_ITEM, {}},
};

// The ids do not follow the order of the items: 32873 stands between 32867 and 32868, and the last
// three start again at 32784. A unit cannot be worked out as an offset from the first id.
constexpr ResMenuItem kUnits[] = {
    {32867, "Авто", RESMENU_ITEM, {}},
    {32873, "Секунды", RESMENU_ITEM, {}},
    {32868, "Минуты", RESMENU_ITEM, {}},
    {32869, "Часы", RESMENU_ITEM, {}},
    {32870, "Дни", RESMENU_ITEM, {}},
    {32871, "Недели", RESMENU_ITEM, {}},
    {32872, "Месяцы", RESMENU_ITEM, {}},
    {32784, "Годы", RESMENU_ITEM, {}},
    {32785, "ppb", RESMENU_ITEM, {}},
    {32786, "ppm", RESMENU_ITEM, {}},
};

constexpr ResMenuItem kTitles[] = {
    {32832, "", RESMENU_ITEM, {}},
    kSeparator,
    {32833, "Подпись оси", RESMENU_ITEM, {}},
    {32835, "Размерность", RESMENU_ITEM, {}},
    {0, "Стандартные размерности", RESMENU_SUBMENU, kUnits},
    kSeparator,
    {32787, "Показать дополнительные линии", RESMENU_ITEM, {}},
    {32788, "Логарифмический масштаб", RESMENU_ITEM, {}},
};

constexpr ResMenuItem kCurveMove[] = {
    {32843, "Переместить кривую", RESMENU_ITEM, {}},
};

// The place in this array is the address that callers use: a popup put in before "legend" would
// move "scaling" from 4 to 5.
constexpr ResMenuPopup kPopups[] = {
    {"axis", kAxis},     {"curve", kCurve},   {"graph", kGraph},          {"legend", kLegend},
    {"scaling", kScaling}, {"Titles", kTitles}, {"Curve move", kCurveMove},
};

}   // namespace

std::span<const ResMenuPopup> ChartMenuPopups()
{
    // The span covers static storage and stays valid for the whole run; an index into it must stay
    // below 7.
    return kPopups;
}
